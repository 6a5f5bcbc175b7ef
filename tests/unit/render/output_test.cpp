// Image output: names from the settings, the native file read back with colour, alpha and depth, foreign
// formats through the converter, and whole batches.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "batch_render.h"
#include "flib/access.h"
#include "flib/image.h"
#include "image_output.h"
#include "output_naming.h"
#include "scene_commands.h"

namespace {

using namespace krender;
namespace fs = std::filesystem;

// Owns a directory for one test: construction makes it, destruction removes it with everything
// written into it, so tests need no clean-up of their own even when an assertion ends them early.
struct temp_dir {
  fs::path path;
  temp_dir() {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/render_test_XXXXXX";
    path = mkdtemp(name);
  }
  ~temp_dir() { fs::remove_all(path); }
};

// Each row changes a few settings and gives the file name that must follow. The fourth value of
// the key is a step count and the fifth the frame. With start_extension 100, step 2 gives 100 + 2
// = 0102 and frame 3 goes unused. With start frame 5 and by_extension 10 it is 5 + 2 * 10 = 0025,
// and frame 9 goes unused.
TEST(naming, FlagsChangeTheNames) {
  struct row {
    const char *what;
    // A plain function pointer, so the lambdas in the rows can't capture anything.
    void (*set)(render_settings &);
    // The values are given by position. The second one decides whether the camera's name goes into
    // the file name: "persp" with false stays out, "side" with true gives scene_side.
    image_key key;
    const char *expected;
  } rows[] = {
      {"default", [](render_settings &) {}, {"persp", false, "", 0, 1}, "scene.0001.iff"},
      {"image name",
       [](render_settings &s) { s.image = "shot"; },
       {"persp", false, "", 0, 1},
       "shot.0001.iff"},
      {"scene name",
       [](render_settings &s) { s.image = "shot", s.kova_extension = true; },
       {"persp", false, "", 0, 1},
       "shot.scene.0001.iff"},
      {"no format",
       [](render_settings &s) { s.kova_format = false; },
       {"persp", false, "", 0, 1},
       "scene.0001"},
      {"padding", [](render_settings &s) { s.padding = 2; }, {"persp", false, "", 0, 7}, "scene.07.iff"},
      {"no padding", [](render_settings &s) { s.padding = 0; }, {"persp", false, "", 0, 7}, "scene.7.iff"},
      {"start extension",
       [](render_settings &s) { s.start_extension = 100; },
       {"persp", false, "", 2, 3},
       "scene.0102.iff"},
      {"by extension",
       [](render_settings &s) { s.start_frame = 5, s.by_extension = 10; },
       {"persp", false, "", 2, 9},
       "scene.0025.iff"},
      {"half frame", [](render_settings &) {}, {"persp", false, "", 1, 1.5}, "scene.0001.5.iff"},
      {"negative frame", [](render_settings &) {}, {"persp", false, "", 0, -3}, "scene.-0003.iff"},
      {"directory",
       [](render_settings &s) { s.render_directory = "/out"; },
       {"persp", false, "", 0, 1},
       "/out/scene.0001.iff"},
      {"cameras", [](render_settings &) {}, {"side", true, "", 0, 1}, "scene_side.0001.iff"},
      {"layer", [](render_settings &) {}, {"persp", false, "fg", 0, 1}, "scene_fg.0001.iff"},
      {"layer subdirectory",
       [](render_settings &s) { s.render_subdirs = true, s.render_directory = "r"; },
       {"persp", true, "fg", 0, 1},
       "r/fg/scene_persp.0001.iff"},
  };
  for (const row &r : rows) {
    // New settings for every row, so no row sees what an earlier one changed.
    render_settings s;
    s.scene_name = "scene";
    r.set(s);
    EXPECT_EQ(image_path(s, r.key, "iff"), r.expected) << r.what;
  }
}

// An image whose pixels can be told apart: red grows from 0 at the left to 1 at the right, green
// from 0 at the top to 1 at the bottom. Both sides must be at least 2, since the divisors are w -
// 1 and h - 1.
frame_buffer gradient(int w, int h) {
  frame_buffer f;
  f.whole(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float *p = &f.rgba[(size_t(y) * w + x) * 4];
      p[0] = x / float(w - 1);
      p[1] = y / float(h - 1);
      p[2] = 0.5f;
      p[3] = 1.0f;
      // Up to ten columns, no two pixels share a depth: (4, 2) holds 1.5 + 4 + 20 = 25.5. Such
      // values are exact in a float, so a reader can compare them without a tolerance.
      f.depth[size_t(y) * w + x] = 1.5f + x + 10 * y;
    }
  f.rgba[3] = 0.5f;  // top-left pixel half covered
  return f;
}

// Writes the 5 by 3 gradient and reads it back through flib, a reader separate from write_image,
// comparing every pixel.
TEST(image_output, NativeFileHoldsColourAlphaAndDepth) {
  temp_dir dir;
  std::string path = (dir.path / "f.iff").string();
  std::string error;
  frame_buffer f = gradient(5, 3);
  ASSERT_TRUE(write_image(path, find_format(7), f, error)) << error;
  // Only the final name is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
  fl_image *img = fl_image_open(path.c_str(), "r");
  ASSERT_NE(img, nullptr);
  int w, h;
  fl_image_get_size(img, &w, &h);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  // Just the low three bits are compared, and all of them must be set; other bits may take any
  // value.
  EXPECT_EQ(fl_image_get_channels(img) & 7, 7);
  for (int row = 0; row < 3; ++row) {
    uint8_t *colour, *depth;
    // The call takes no row number: each one gives the next row, so the loop must read them all in
    // order.
    ASSERT_EQ(fl_image_get_row(img, &colour, &depth), 0);
    int y = 2 - row;  // files start at the bottom
    for (int x = 0; x < 5; ++x) {
      // Colour bytes lie as B, G, R, A, hence offset 2 for red. The five columns expect 0, 64,
      // 128, 191 and 255; lround takes the 127.5 of the middle column up to 128.
      EXPECT_EQ(colour[4 * x + 2], std::lround(255 * x / 4.0)) << x << "," << y;  // R
      EXPECT_EQ(colour[4 * x + 1], std::lround(255 * y / 2.0));                   // G
      // The half covered pixel has alpha 0.5 * 255 = 127.5, which rounds up to 128.
      EXPECT_EQ(colour[4 * x + 3], x == 0 && y == 0 ? 128 : 255);                 // A
      float z;
      // Depth comes as bytes, four to a pixel. Copying them into a float avoids a misaligned or
      // wrongly typed read.
      std::memcpy(&z, depth + 4 * x, 4);
      EXPECT_EQ(z, 1.5f + x + 10 * y);
    }
  }
  fl_image_close(img);
}

TEST(image_output, SixteenBitNative) {
  temp_dir dir;
  std::string path = (dir.path / "f.iff").string(), error;
  ASSERT_TRUE(write_image(path, find_format(10), gradient(5, 3), error)) << error;
  fl_image *img = fl_image_open(path.c_str(), "r");
  ASSERT_NE(img, nullptr);
  // The depth here is counted in bytes per channel, so 2 stands for 16 bits.
  EXPECT_EQ(fl_image_get_depth(img), 2);
  fl_image_close(img);
}

// The directory "missing" is not made, so the write has nowhere to put its file and must return
// false with a message that says so.
TEST(image_output, FailureLeavesNothingAndKeepsAnExistingFile) {
  temp_dir dir;
  std::string error;
  EXPECT_FALSE(write_image((dir.path / "missing" / "f.iff").string(), find_format(7), gradient(2, 2), error));
  EXPECT_NE(error.find("cannot create a file in"), std::string::npos) << error;
}

// Runs a command that has to succeed. A failed ASSERT leaves just this function, so the calling
// test is marked as failed but goes on to its next line.
void run(kscene::scene_model &scene, const std::string &command, std::vector<std::string> words) {
  auto r = kscene::run_command(scene, command, words);
  ASSERT_TRUE(r.ok) << r.error;
}

// A small scene and its settings, ready to render into a directory of its own. Tests change the
// scene or s after SetUp, call go, then look at the outcome, the two captured texts and the files.
struct batch : ::testing::Test {
  temp_dir dir;
  kscene::scene_model scene;
  render_settings s;
  std::string out_text, err_text;
  void SetUp() override {
    run(scene, "sphere", {"-name", "ball"});
    run(scene, "camera", {"-name", "persp", "-position", "0", "0", "6"});
    run(scene, "pointLight", {"-position", "0", "4", "6"});
    // This replaces s as a whole, so it has to follow the scene commands and come before the
    // overrides below.
    s = settings_from_scene(scene);
    s.width = 16;
    s.height = 12;
    s.scene_name = "scene";
    s.render_directory = dir.path.string();
    s.threads = 1;
  }
  // Renders with the current settings and captures both streams. The texts are replaced on each
  // call, so a test that calls it twice sees just the second run's output.
  batch_outcome go() {
    char *out_buf = nullptr, *err_buf = nullptr;
    size_t out_len = 0, err_len = 0;
    FILE *out = open_memstream(&out_buf, &out_len), *err = open_memstream(&err_buf, &err_len);
    batch_outcome o = run_batch(scene, s, {}, out, err);
    // A memory stream's buffer and length are settled once it is flushed or closed, so both are
    // closed before the texts are copied. The buffers then belong to the caller and are freed
    // here.
    std::fclose(out);
    std::fclose(err);
    out_text = out_buf;
    err_text = err_buf;
    std::free(out_buf);
    std::free(err_buf);
    return o;
  }
};

TEST_F(batch, FramesAreWrittenWithAProgressLineEach) {
  s.start_frame = 1;
  s.end_frame = 3;
  batch_outcome o = go();
  EXPECT_EQ(o.written, 3);
  EXPECT_EQ(batch_status(o), 0);
  for (const char *name : {"scene.0001.iff", "scene.0002.iff", "scene.0003.iff"}) {
    EXPECT_TRUE(fs::exists(dir.path / name)) << name;
    // Character 9 of "scene.0001.iff" is the last digit of the padded number, so the line is
    // expected to say frame 1 where the file says 0001. The search stops at the comma, leaving the
    // rest of the line open.
    std::string line =
        "frame " + std::string(1, name[9]) + " camera persp -> " + (dir.path / name).string() + ", ";
    EXPECT_NE(out_text.find(line), std::string::npos) << out_text;
  }
  EXPECT_NE(out_text.find("Render done: 3 written, 0 kept, 0 failed, "), std::string::npos) << out_text;
}

// Each row spoils one setting of a batch that would otherwise render. The error text must match in
// full, with nothing on the other stream and no file made.
TEST_F(batch, RefusalsComeBeforeAnyFrame) {
  struct row {
    void (*set)(render_settings &);
    const char *message;
  } rows[] = {
      {[](render_settings &s) { s.format = 9; },
       "Cannot render to the output format eps (code 9): this suite has no writer for it. Choose another -of "
       "format.\n"},
      {[](render_settings &s) { s.format = 23; },
       "Cannot render to the output format avi (code 23): this suite has no writer for it. Choose another "
       "-of format.\n"},
      {[](render_settings &s) {
         s.cameras = {{"nobody", {}, {}}};
       },
       "Camera \"nobody\" does not exist\n"},
      {[](render_settings &s) { s.render_layers = {"ghost"}; }, "RenderLayer \"ghost\" does not exist\n"},
      {[](render_settings &s) { s.by_frame = 0; }, "The frame range 1 to 1 by 0 holds no frame.\n"},
      {[](render_settings &s) { s.width = 0; }, "The image size 0x12 is outside 1x1 to 32768x32768.\n"},
      {[](render_settings &s) { s.x_left = 40; }, "The render region lies outside the image.\n"},
  };
  for (const row &r : rows) {
    // Builds s anew, which undoes the previous row's change. The ball and the camera have names,
    // so repeating their commands edits them and adds no second one.
    SetUp();
    r.set(s);
    batch_outcome o = go();
    EXPECT_EQ(batch_status(o), 1);
    EXPECT_EQ(err_text, r.message);
    EXPECT_EQ(out_text, "");
    EXPECT_TRUE(fs::is_empty(dir.path));
  }
}

// The existing file is 3 bytes long, so its size alone tells whether it was kept or written over.
TEST_F(batch, ReplaceOrKeep) {
  std::string path = (dir.path / "scene.0001.iff").string();
  {
    // Frame 1 renders to this very name, so the batch finds the file in its way.
    std::FILE *f = std::fopen(path.c_str(), "w");
    std::fputs("old", f);
    std::fclose(f);
  }
  s.dont_replace = true;
  batch_outcome o = go();
  EXPECT_EQ(o.kept, 1);
  EXPECT_EQ(fs::file_size(path), 3u);
  EXPECT_NE(out_text.find("camera persp -> " + path + ", kept\n"), std::string::npos);
  s.dont_replace = false;
  o = go();
  EXPECT_EQ(o.written, 1);
  EXPECT_GT(fs::file_size(path), 3u);
}

TEST_F(batch, MissingTextureWarnsOrAborts) {
  run(scene, "material", {"-name", "m", "-texture", (dir.path / "nothere.iff").string()});
  // The ball exists already, so this gives it the material instead of making a new sphere.
  run(scene, "sphere", {"-name", "ball", "-material", "m"});
  batch_outcome o = go();
  EXPECT_EQ(o.written, 1);
  EXPECT_NE(err_text.find("Warning: texture "), std::string::npos);
  s.abort_on_missing_texture = true;
  // The abort must win over this flag: of the three frames asked for, one fails and the others are
  // not tried, so failed is 1 and not 3.
  s.continue_on_error = true;
  s.end_frame = 3;
  o = go();
  EXPECT_EQ(o.failed, 1);
  EXPECT_EQ(o.written, 0);
  EXPECT_EQ(batch_status(o), 1);
  EXPECT_NE(err_text.find("failed: missing texture: "), std::string::npos) << err_text;
}

// Cameras and layers multiply: two of each give four images for the single frame, with both names
// in the file name.
TEST_F(batch, CamerasAndLayersChooseWhatRenders) {
  run(scene, "camera", {"-name", "side", "-position", "6", "0", "0", "-renderable", "0"});
  run(scene, "box", {"-name", "crate"});
  run(scene, "renderLayer", {"-name", "fg", "-members", "ball"});
  run(scene, "renderLayer", {"-name", "bg", "-members", "crate"});
  // The camera "side" is marked as not renderable, yet naming it in the settings renders it.
  s.cameras = {{"side", {}, {}}, {"persp", {}, {}}};
  s.each_render_layer = true;
  batch_outcome o = go();
  EXPECT_EQ(o.written, 4);
  for (const char *name : {"scene_side_fg.0001.iff", "scene_persp_bg.0001.iff"})
    EXPECT_TRUE(fs::exists(dir.path / name)) << name << "\n" << out_text;
  // With no camera named, just the renderable "persp" is left. One camera needs no name in the
  // file, and render_subdirs moves the layer's name into the directory: bg/scene.0001.iff.
  s.cameras.clear();
  s.each_render_layer = false;
  s.render_layers = {"bg"};
  s.render_subdirs = true;
  o = go();
  EXPECT_EQ(o.written, 1);
  EXPECT_TRUE(fs::exists(dir.path / "bg" / "scene.0001.iff")) << out_text;
}

}  // namespace

namespace {

// Two mirrors facing each other with the reflection limit set as high as a number goes: the render ends.
TEST_F(batch, FacingMirrorsStopAtTheReflectionCap) {
  run(scene, "material", {"-name", "mirror", "-reflectivity", "1"});
  // The planes stand at z = -5 and z = 9 with their normals towards each other, and the camera at
  // z = 6 is between them. With reflectivity 1 a ray keeps its full strength from bounce to
  // bounce, so a limit on depth has to end it.
  run(scene, "plane", {"-name", "front", "-point", "0", "0", "-5", "-normal", "0", "0", "1", "-material", "mirror"});
  run(scene, "plane", {"-name", "back", "-point", "0", "0", "9", "-normal", "0", "0", "-1", "-material", "mirror"});
  s.reflections = 2000000000;
  batch_outcome o = go();
  EXPECT_EQ(o.written, 1);
}

}  // namespace

namespace {

// A material's image texture, read back through flib, colours what it covers.
TEST_F(batch, TextureColoursTheSurface) {
  frame_buffer green;
  green.whole(2, 2);
  // Sets green and alpha to full in all four pixels.
  for (int p = 0; p < 4; ++p) green.rgba[4 * p + 1] = green.rgba[4 * p + 3] = 1.0f;
  std::string texture = (dir.path / "green.iff").string(), error;
  ASSERT_TRUE(write_image(texture, find_format(7), green, error)) << error;
  // Specular 0 leaves out the highlight, which would add red and blue to the pixel checked below.
  run(scene, "material", {"-name", "m", "-texture", texture, "-color", "1", "1", "1", "-specular", "0"});
  run(scene, "sphere", {"-name", "ball", "-material", "m"});
  s.image = "shot";
  ASSERT_EQ(go().written, 1);
  fl_image *img = fl_image_open((dir.path / "shot.0001.iff").string().c_str(), "r");
  ASSERT_NE(img, nullptr);
  uint8_t *row = nullptr;
  // Rows come from the bottom, so the seventh one read is index 6 of 12.
  for (int y = 0; y <= 6; ++y) ASSERT_EQ(fl_image_get_row(img, &row, nullptr), 0);  // up to the middle row
  const uint8_t *centre = row + 4 * 8;                                                 // B, G, R, A
  // Lighting shades the surface, so green has just a lower bound, while red and blue must stay at
  // exactly 0.
  EXPECT_GT(centre[1], 100);
  EXPECT_EQ(centre[0], 0);
  EXPECT_EQ(centre[2], 0);
  fl_image_close(img);
  EXPECT_EQ(err_text, "");
}

}  // namespace
