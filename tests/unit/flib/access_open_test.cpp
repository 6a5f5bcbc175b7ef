// Opening images by name: native recognition, input converters, output filters, the image search list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "flib/access.h"
#include "flib/error.h"
#include "flib/path.h"
#include "test_files.h"

namespace {

using rows = std::vector<std::vector<uint8_t>>;

constexpr int width = 64, height = 2;

// A small native image written by the image layer alone; returns its rows as they will be read back.
rows write_native(const std::string &name, uint8_t seed) {
  rows written;
  fl_image *img = fl_image_create(name.c_str(), "w");
  EXPECT_NE(img, nullptr) << name;
  if (!img) return written;
  fl_image_set_size(img, width, height);
  for (int y = 0; y < height; y++) {
    std::vector<uint8_t> row(width * 4);
    for (size_t i = 0; i < row.size(); i++) row[i] = uint8_t(seed + y * 16 + i);
    EXPECT_EQ(fl_image_put_row(img, row.data(), nullptr), 0);
    written.push_back(row);
  }
  fl_close(img);
  return written;
}

rows read_rows(fl_image *img) {
  rows got;
  int w = 0, h = 0;
  EXPECT_EQ(fl_image_get_size(img, &w, &h), 0);
  for (int y = 0; y < h; y++) {
    std::vector<uint8_t> row(size_t(w) * 4);
    if (fl_image_read_row(img, row.data(), nullptr) != 0) break;
    got.push_back(row);
  }
  return got;
}

std::string text_of(const std::string &name) {
  std::vector<uint8_t> b = read_file(name);
  return std::string(b.begin(), b.end());
}

// A stand-in converter: records its arguments in <script>.args and, unless it was given a file by name,
// its standard input in <script>.input; then writes `output` (a file, or "$0.input" to echo its input).
std::string fake_converter(const std::string &path, const std::string &output) {
  write_file(path,
             "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
             "if [ \"$3\" != stdout ]; then /bin/cat > \"$0.input\"; fi\n/bin/cat " +
                 output + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Records its arguments and passes its input through.
std::string fake_filter(const std::string &path) {
  write_file(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexec /bin/cat\n");
  chmod(path.c_str(), 0755);
  return path;
}

const std::string foreign_text = "this is no image, only text\n";

// Converter tests change process-wide state (the default-converter mark, PATH, $ILICVT) and must not find the
// suite's programs beside this test program. Each runs in a fresh process started from a copy of the program
// in a directory of its own; there the test body runs. Returns true in that process.
bool in_fresh_process() {
  if (getenv("FL_ACCESS_CHILD")) return true;
  static scratch_dir home;
  static std::string copy;
  if (copy.empty()) {
    copy = home / "access_child";
    std::filesystem::copy_file("/proc/self/exe", copy);
    chmod(copy.c_str(), 0755);
  }
  const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
  std::string test = std::string(t->test_suite_name()) + "." + t->name();
  std::string out = home / "child.out";
  std::string command =
      "FL_ACCESS_CHILD=1 " + copy + " --gtest_filter=" + test + " >" + out + " 2>&1 </dev/null";
  int status = system(command.c_str());
  std::string output = text_of(out);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  return false;
}

// The converter tests' world: a scratch directory with a bin/ directory that alone (with the system's)
// is on PATH, a foreign file and a native image for the stand-in converters to write.
struct converter_world {
  scratch_dir dir;
  std::string bin = dir / "bin";
  std::string native = dir / "native.img";
  std::string foreign = dir / "in.xyz";
  rows picture;

  converter_world() {
    std::filesystem::create_directory(bin);
    picture = write_native(native, 40);
    write_file(foreign, foreign_text);
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    unsetenv("ILICVT");
    unsetenv("ILOCVT");
  }
  std::string pelk() { return fake_converter(bin + "/pelk", native); }
  std::string trasko() { return fake_filter(bin + "/trasko"); }
};

TEST(ImageOpen, NativeImageIsReadAsItIs) {
  scratch_dir dir;
  rows picture = write_native(dir / "a.img", 1);
  fl_image *img = fl_image_open((dir / "a.img").c_str(), "r");
  ASSERT_NE(img, nullptr) << fl_get_error();
  EXPECT_TRUE(img->image_flags & FL_IMG_READING);
  EXPECT_EQ(read_rows(img), picture);
  EXPECT_EQ(fl_image_close(img), 0);
}

TEST(ImageOpen, ContainersWithoutAUsableImage) {
  scratch_dir dir;
  // A 2-byte-aligned image group is refused during the parse (error 22) and not converted: 101.
  write_file(dir / "form.iff", std::string("FORM\0\0\0\4CIMG", 12));
  // A container whose only group is of another type holds no image: 100.
  write_file(dir / "other.iff", std::string("FOR4\0\0\0\4XXXX", 12));
  struct {
    const char *name;
    int error;
  } cases[] = {{"form.iff", FL_NOT_IMAGE}, {"other.iff", FL_NO_IMAGE}};
  for (auto c : cases) {
    EXPECT_EQ(fl_image_open((dir / c.name).c_str(), "r"), nullptr);
    EXPECT_EQ(fl_get_error(), c.error) << c.name;
  }
}

TEST(ImageOpen, BareNamesAreFoundThroughTheImageSearchList) {
  scratch_dir dir;
  std::filesystem::create_directories(dir / "graph/image");
  std::filesystem::create_directories(dir / "graph/tex");
  rows in_image = write_native(dir / "graph/image/seq.1.img", 5);
  rows in_tex = write_native(dir / "graph/tex/brick.img", 9);
  std::string old_graph = fl_graph_dir();
  fl_set_dirs((dir / "graph").c_str(), nullptr);
  fl_path *before = fl_path_active();

  for (auto [name, picture] : {std::pair{"seq.1.img", in_image}, std::pair{"brick.img", in_tex}}) {
    fl_image *img = fl_image_open(name, "r");
    ASSERT_NE(img, nullptr) << name << " " << fl_get_error();
    EXPECT_EQ(read_rows(img), picture);
    fl_image_close(img);
  }
  EXPECT_EQ(fl_path_active(), before);  // only active while an image is opened
  EXPECT_EQ(fl_image_open("absent.img", "r"), nullptr);
  fl_set_dirs(old_graph.c_str(), nullptr);
}

TEST(ImageOpen, EmptyInputIsNoImage) {
  scratch_dir dir;
  write_file(dir / "empty.iff", std::string());
  EXPECT_EQ(fl_image_open((dir / "empty.iff").c_str(), "r"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_NO_IMAGE);
  EXPECT_EQ(fl_image_open((dir / "absent.iff").c_str(), "r"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_SYSTEM);
}

TEST(ImageOpen, SameFileUnderAnotherName) {
  scratch_dir dir;
  std::filesystem::create_directories(dir / "graph/image");
  write_native(dir / "graph/image/a.img", 3);
  write_native(dir / "b.img", 3);
  std::filesystem::create_symlink(dir / "graph/image/a.img", dir / "link.img");
  std::string old_graph = fl_graph_dir();
  fl_set_dirs((dir / "graph").c_str(), nullptr);
  // The input is found as an open would find it: here through the image search list.
  EXPECT_TRUE(fl_image_same_file("a.img", (dir / "link.img").c_str()));
  EXPECT_TRUE(fl_image_same_file("a.img", (dir / "graph/image/../image/a.img").c_str()));
  EXPECT_FALSE(fl_image_same_file("a.img", (dir / "b.img").c_str()));
  EXPECT_FALSE(fl_image_same_file("a.img", (dir / "new.img").c_str()));
  EXPECT_FALSE(fl_image_same_file("stdin", "stdout"));
  EXPECT_FALSE(fl_image_same_file("a.img", "|cat > a.img"));
  fl_set_dirs(old_graph.c_str(), nullptr);
}

TEST(ImageOpen, MemoryNamesFromOutsideAreRefused) {
  uint8_t buffer[64] = {};
  std::string name = fl_mem_name(buffer, sizeof buffer);
  for (const char *mode : {"r", "w"}) {
    EXPECT_EQ(fl_image_open(name.c_str(), mode), nullptr);
    EXPECT_EQ(fl_get_error(), FL_BAD_NAME);
  }
}

TEST(ImageOpen, NativeWritingNeedsNoConverter) {
  scratch_dir dir;
  unsetenv("ILOCVT");
  fl_image *out = fl_image_open((dir / "out.img").c_str(), "w");
  ASSERT_NE(out, nullptr) << fl_get_error();
  EXPECT_FALSE(out->image_flags & FL_IMG_READING);
  EXPECT_EQ(fl_image_get_compression(out), 1);  // a seekable file
  fl_image_set_size(out, width, height);
  std::vector<uint8_t> row(width * 4, 0x5A);
  for (int y = 0; y < height; y++) ASSERT_EQ(fl_image_put_row(out, row.data(), nullptr), 0);
  ASSERT_EQ(fl_image_close(out), 0);

  fl_image *in = fl_image_open((dir / "out.img").c_str(), "r");
  ASSERT_NE(in, nullptr) << fl_get_error();
  EXPECT_EQ(read_rows(in), rows(height, row));
  fl_image_close(in);
}

TEST(ImageOpen, ReopenPointsTheSameImageAtAnotherFile) {
  scratch_dir dir;
  rows a = write_native(dir / "a.img", 1);
  rows b = write_native(dir / "b.img", 100);
  fl_image *img = fl_image_open((dir / "a.img").c_str(), "r");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(read_rows(img).front(), a.front());
  fl_image *again = fl_image_reopen((dir / "b.img").c_str(), "r", img);
  ASSERT_EQ(again, img);
  EXPECT_EQ(read_rows(img), b);
  EXPECT_EQ(fl_image_reopen((dir / "absent.img").c_str(), "r", img), nullptr);  // closes the image
}

// Input conversion.

TEST(ImageConversion, ForeignFileIsConvertedByPelkReadingItByName) {
  if (!in_fresh_process()) return;
  converter_world w;
  std::string pelk = w.pelk();
  fl_image *img = fl_image_open(w.foreign.c_str(), "r");
  ASSERT_NE(img, nullptr) << fl_get_error();
  EXPECT_EQ(read_rows(img), w.picture);
  EXPECT_EQ(img->name, w.foreign);
  fl_image_close(img);
  EXPECT_EQ(text_of(pelk + ".args"), "-s\n" + w.foreign + "\nstdout\n");
  EXPECT_EQ(fl_current_input_converter(), "pelk -s " + w.foreign + " stdout");

  // A bare name found through the search list reaches pelk as the path that was opened.
  std::filesystem::create_directories(w.dir / "graph/image");
  write_file(w.dir / "graph/image/found.xyz", foreign_text);
  fl_set_dirs((w.dir / "graph").c_str(), nullptr);
  img = fl_image_open("found.xyz", "r");
  ASSERT_NE(img, nullptr) << fl_get_error();
  fl_image_close(img);
  EXPECT_EQ(text_of(pelk + ".args"), "-s\n" + (w.dir / "graph/image/found.xyz") + "\nstdout\n");
}

TEST(ImageConversion, MissingPelkIsReportedWithTheFileName) {
  if (!in_fresh_process()) return;
  converter_world w;
  fl_set_program_name("trasko");
  EXPECT_EQ(fl_image_open(w.foreign.c_str(), "r"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_NO_CONVERTER);
  int saved = dup(2);
  int fd = open((w.dir / "report").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  dup2(fd, 2);
  fl_report(w.foreign.c_str());
  dup2(saved, 2);
  close(fd);
  close(saved);
  EXPECT_EQ(text_of(w.dir / "report"), "trasko, file in.xyz : (111) image converter not found\n");
}

TEST(ImageConversion, UserConverterReadsTheUnchangedDataOnItsInput) {
  if (!in_fresh_process()) return;
  converter_world w;
  // Long enough that the converter reads past what the recognition read and gave back.
  std::vector<uint8_t> data = pattern_bytes(5000);
  write_file(w.foreign, data);
  std::string conv = fake_converter(w.bin + "/conv", w.native);
  setenv("ILICVT", conv.c_str(), 1);
  fl_image *img = fl_image_open(w.foreign.c_str(), "r");
  ASSERT_NE(img, nullptr) << fl_get_error();
  EXPECT_EQ(read_rows(img), w.picture);
  fl_image_close(img);
  EXPECT_EQ(read_file(conv + ".input"), data);
  EXPECT_EQ(text_of(conv + ".args"), "\n");
  EXPECT_EQ(fl_current_input_converter(), conv);
}

TEST(ImageConversion, PipedDataGoesToPelkWithTheExtensionHint) {
  if (!in_fresh_process()) return;
  converter_world w;
  std::string pelk = w.pelk();
  std::string fifo = w.dir / "clip.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<uint8_t> data = pattern_bytes(3000, 7);
  data[0] = 0x89;  // not a chunk identifier: the recognition stops after the first 8 bytes
  // Close-on-exec, so that the converter started meanwhile does not keep the pipe's writing end open.
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    close(fd);
  });
  fl_image *img = fl_image_open(fifo.c_str(), "r");
  writer.join();
  ASSERT_NE(img, nullptr) << fl_get_error();
  EXPECT_EQ(read_rows(img), w.picture);
  fl_image_close(img);
  EXPECT_EQ(text_of(pelk + ".args"), "-sf\npng\n");
  EXPECT_EQ(read_file(pelk + ".input"), data);
  EXPECT_EQ(fl_current_input_converter(), std::string("pelk -sf png"));
}

TEST(ImageConversion, ConverterFailuresAndOutputsThatAreNoImage) {
  if (!in_fresh_process()) return;
  converter_world w;
  std::string not_executable = w.bin + "/plain";
  write_file(not_executable, "#!/bin/sh\n");
  chmod(not_executable.c_str(), 0644);
  // The converter echoes the data, and so does the default converter tried after it: still no image.
  std::string echo = fake_converter(w.bin + "/echo", "\"$0.input\"");
  fake_converter(w.bin + "/pelk", "\"$0.input\"");
  struct {
    std::string converter;
    int error;
  } cases[] = {
      {"/bin/true", FL_NOT_IMAGE},  // writes nothing
      {echo, FL_NOT_IMAGE},
      {not_executable, FL_UNKNOWN_IMAGE_FORMAT},
      {w.bin + "/absent", FL_NO_CONVERTER},
  };
  for (const auto &c : cases) {
    setenv("ILICVT", c.converter.c_str(), 1);
    EXPECT_EQ(fl_image_open(w.foreign.c_str(), "r"), nullptr) << c.converter;
    EXPECT_EQ(fl_get_error(), c.error) << c.converter;
  }
  // The default converter was the second and last conversion: fed the echo's output, without a hint.
  EXPECT_EQ(text_of(w.bin + "/pelk.args"), "-s\n");
  EXPECT_EQ(text_of(w.bin + "/pelk.input"), foreign_text);
}

TEST(ImageConversion, NamesNeverReachAShellUnquoted) {
  if (!in_fresh_process()) return;
  converter_world w;
  std::string pelk = w.pelk();
  std::string hostile = w.dir / "it's $(touch pwned) `touch pwned`; touch pwned |x.xyz";
  write_file(hostile, foreign_text);
  ASSERT_EQ(chdir(w.dir.path.c_str()), 0);
  fl_image *img = fl_image_open(hostile.c_str(), "r");
  ASSERT_NE(img, nullptr) << fl_get_error();
  fl_image_close(img);
  EXPECT_EQ(text_of(pelk + ".args"), "-s\n" + hostile + "\nstdout\n");

  // The user's own command keeps its shell; the name added to it is quoted.
  std::string conv = fake_converter(w.bin + "/conv", w.native);
  setenv("ILICVT", (conv + " -q 2>/dev/null").c_str(), 1);
  img = fl_image_open(hostile.c_str(), "r");
  ASSERT_NE(img, nullptr) << fl_get_error();
  fl_image_close(img);
  EXPECT_EQ(text_of(conv + ".args"), "-q\n" + hostile + "\nstdout\n");
  EXPECT_FALSE(std::filesystem::exists(w.dir / "pwned"));
}

// Output filters.

TEST(ImageOutput, ForeignExtensionsAreWrittenThroughTheConverterFilterForm) {
  if (!in_fresh_process()) return;
  converter_world w;
  std::string trasko = w.trasko();
  struct {
    const char *name, *word;
  } cases[] = {{"out.tga", "tga"}, {"a.tga.rgb", "rgb"}, {"x.tiff", "tiff"},
               {"x.tif,3", "tif"}, {"shot.png", "png"},  {"s.jpeg", "jpeg"},
               {"logo.rgb.tga", "tga"}, {"out.tga.0001", "tga"}};  // a final format word decides
  for (auto c : cases) {
    std::string name = w.dir / c.name;
    fl_image *out = fl_image_open(name.c_str(), "w");
    ASSERT_NE(out, nullptr) << c.name << " " << fl_get_error();
    EXPECT_EQ(fl_image_get_compression(out), 0) << c.name;  // a pipe to the filter is sequential
    fl_image_set_size(out, width, height);
    for (const auto &row : w.picture) ASSERT_EQ(fl_image_put_row(out, row.data(), nullptr), 0);
    ASSERT_EQ(fl_image_close(out), 0);
    EXPECT_EQ(text_of(trasko + ".args"), std::string("-st\n") + c.word + "\n") << c.name;
    // The stand-in passes the native image through: read it back from the file it wrote.
    fl_image *back = fl_image_open(name.c_str(), "r");
    ASSERT_NE(back, nullptr) << c.name;
    EXPECT_EQ(read_rows(back), w.picture) << c.name;
    fl_image_close(back);
  }

  fl_image_options(FL_OPT_COMPRESS_SEQUENTIAL, 1);
  fl_image *out = fl_image_open((w.dir / "c.tga").c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(fl_image_get_compression(out), 1);
  fl_image_close(out);
}

TEST(ImageOutput, PipesAreCheckedOnlyWhenAsked) {
  if (!in_fresh_process()) return;
  converter_world w;
  std::string trasko = w.trasko();
  std::string pipe = "pipe:/bin/cat >" + (w.dir / "p.tga");
  fl_image *out = fl_image_open(pipe.c_str(), "w");
  ASSERT_NE(out, nullptr) << fl_get_error();
  fl_image_close(out);
  EXPECT_FALSE(std::filesystem::exists(trasko + ".args"));
  EXPECT_EQ(text_of(w.dir / "p.tga").substr(0, 4), "FOR4");

  fl_image_options(FL_OPT_CHECK_PIPES, 1);
  out = fl_image_open(pipe.c_str(), "w");
  ASSERT_NE(out, nullptr) << fl_get_error();
  fl_image_close(out);
  EXPECT_EQ(text_of(trasko + ".args"), "-st\ntga\n");
}

TEST(ImageOutput, OutputConverterFromTheEnvironmentUnlessSwitchedOff) {
  if (!in_fresh_process()) return;
  converter_world w;
  std::string conv = fake_filter(w.bin + "/conv");
  setenv("ILOCVT", (conv + " -z").c_str(), 1);
  fl_image *out = fl_image_open((w.dir / "a.img").c_str(), "w");
  ASSERT_NE(out, nullptr) << fl_get_error();
  fl_image_close(out);
  EXPECT_EQ(text_of(conv + ".args"), "-z\n");

  std::filesystem::remove(conv + ".args");
  fl_image_options(FL_OPT_NO_OUTPUT_CONVERTER, 1);
  out = fl_image_open((w.dir / "b.img").c_str(), "w");
  ASSERT_NE(out, nullptr) << fl_get_error();
  fl_image_close(out);
  EXPECT_FALSE(std::filesystem::exists(conv + ".args"));

  // The override takes the place of the environment.
  fl_image_options(FL_OPT_NO_OUTPUT_CONVERTER, 0);
  fl_set_output_converter((w.bin + "/absent").c_str());
  EXPECT_EQ(fl_image_open((w.dir / "c.img").c_str(), "w"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_NO_CONVERTER);
}

TEST(ImageOutput, MissingTraskoFailsTheOpen) {
  if (!in_fresh_process()) return;
  converter_world w;
  EXPECT_EQ(fl_image_open((w.dir / "out.tga").c_str(), "w"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_NO_CONVERTER);
}

}  // namespace
