// Frames assembled from two fields through ROK: the row order in both orientations, the output
// description, and every way a frame can fail.
#include "field_assembly.h"

#include "assembly_run.h"
#include "weftor_fixture.h"

namespace {

using namespace weftor_test;

// Checks assemble_frame on pairs of field files, and assembly_run on numbered sequences of such
// pairs. The tests write fields into the scratch directory, with field 0 as the odd one and field
// 1 as the even one, assemble them, then look at the result code, standard error and the files
// left on disk. Expected pixels are recomputed from field, line and column by field_pixel, so no
// reference image is needed. The run tests set the three sequences first, then call start, then
// call step until it returns false.
class WeftorFieldAssembly : public scratch {
 protected:
  // Assembles and checks that line 2t is the odd field's line t and line 2t + 1 the even field's.
  void expect_interleaved(const std::string &odd, const std::string &even, const std::string &out, int w,
                          int h) {
    // A successful assembly must be silent, so the capture encloses just this one call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(assemble_frame(path(odd), path(even), path(out)), ASSEMBLED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    int ow = 0, oh = 0;
    const auto lines = read_lines(path(out), &ow, &oh);
    // These assertions guard the indexing below. Being fatal inside a helper, they leave only the
    // helper, and the calling test carries on.
    ASSERT_EQ(ow, w);
    ASSERT_EQ(oh, 2 * h);
    ASSERT_EQ(int(lines.size()), 2 * h);
    for (int t = 0; t < 2 * h; t++) {
      for (int x : {0, w / 2, w - 1}) {
        uint8_t want[4];
        field_pixel(t % 2, t / 2, x, want);
        ASSERT_EQ(
            std::vector<uint8_t>(want, want + 4),
            std::vector<uint8_t>(lines[size_t(t)].begin() + x * 4, lines[size_t(t)].begin() + x * 4 + 4))
            << "line " << t << " column " << x;
      }
    }
  }

  // Assembles expecting a failure with the given result and exact messages.
  void expect_failure(const std::string &odd, const std::string &even, const std::string &out, int result,
                      const std::string &messages) {
    // Names are taken as given here, not placed in the scratch directory as in expect_interleaved,
    // so a test can also pass an empty output name.
    testing::internal::CaptureStderr();
    EXPECT_EQ(assemble_frame(odd, even, out), result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), messages);
  }
};

TEST_F(WeftorFieldAssembly, NativeFieldsRowZeroAtTheBottom) {
  write_native_field(path("odd.iff"), 0, 720, 243);
  write_native_field(path("even.iff"), 1, 720, 243);
  expect_interleaved("odd.iff", "even.iff", "frame.iff", 720, 243);
}

TEST_F(WeftorFieldAssembly, PlainFieldsRowZeroAtTheTop) {
  write_ppm_field(path("odd.ppm"), 0, 720, 243);
  write_ppm_field(path("even.ppm"), 1, 720, 243);
  expect_interleaved("odd.ppm", "even.ppm", "frame.ppm", 720, 243);
}

// Each field has to be read by its own row order; applying the odd field's order to both would
// turn the even one upside down.
TEST_F(WeftorFieldAssembly, FieldsOfDifferentRowOrdersStillPair) {
  write_native_field(path("odd.iff"), 0, 64, 9);
  write_ppm_field(path("even.ppm"), 1, 64, 9);
  expect_interleaved("odd.iff", "even.ppm", "frame.iff", 64, 9);
  write_ppm_field(path("odd.ppm"), 0, 64, 9);
  write_native_field(path("even.iff"), 1, 64, 9);
  expect_interleaved("odd.ppm", "even.iff", "frame.ppm", 64, 9);
}

TEST_F(WeftorFieldAssembly, PixelAspectIsHalvedUnlessSquare) {
  // The expected pair follows from doubling the number of lines: 9/10 becomes 9/20 and 4/3 becomes
  // 4/6, which is 2/3. Only 1/1 is kept.
  struct row {
    int p, q, out_p, out_q;
  } rows[] = {{1, 1, 1, 1}, {9, 10, 9, 20}, {4, 3, 2, 3}};
  for (const row &r : rows) {
    write_native_field(path("odd.iff"), 0, 16, 4, r.p, r.q);
    write_native_field(path("even.iff"), 1, 16, 4, r.p, r.q);
    ASSERT_EQ(assemble_frame(path("odd.iff"), path("even.iff"), path("frame.iff")), ASSEMBLED);
    fl_image *img = fl_image_create(path("frame.iff").c_str(), "r");
    ASSERT_NE(img, nullptr);
    int p = 0, q = 0;
    fl_image_get_pair(img, &p, &q);
    fl_image_close(img);
    // Cross products compare the ratios, so an unreduced pair passes too: 4/6 against 2/3 gives 4
    // * 3 = 6 * 2.
    EXPECT_EQ(p * r.out_q, q * r.out_p) << r.p << "/" << r.q << " gave " << p << "/" << q;
  }
}

TEST_F(WeftorFieldAssembly, FailuresAndTheirMessages) {
  write_native_field(path("odd.iff"), 0, 16, 4);
  write_native_field(path("even.iff"), 1, 16, 4);
  // One line more than the other fields, at the same width, so only the height can cause the
  // refusal.
  write_native_field(path("tall.iff"), 1, 16, 5);
  write_file(path("empty.ppm"), "P6\n0 0\n255\n");
  write_file(path("grey.ppm"), "P5\n16 4\n255\n" + std::string(64, 'x'));
  // Six bytes a pixel: three samples of two bytes each, as a maximum value of 65535 requires in a
  // PPM.
  write_file(path("deep.ppm"), "P6\n16 4\n65535\n" + std::string(16 * 4 * 6, 'x'));
  write_file(path("text.txt"), "just some words\n");
  // This header is what the read-only test plug-in recognises, followed by four bytes a pixel.
  write_file(path("odd.rdo"), "RDONLY 16 4\n" + std::string(16 * 4 * 4, 'x'));
  write_file(path("even.rdo"), "RDONLY 16 4\n" + std::string(16 * 4 * 4, 'y'));
  const std::string odd = path("odd.iff"), even = path("even.iff"), out = path("out.iff");
  expect_failure(path("none.iff"), even, out, MISSING_FIELD,
                 "Error in conversion of " + path("none.iff") +
                     ".\nFailed to stat the input file: No such file or directory\n");
  expect_failure(odd, path("none.iff"), out, MISSING_FIELD,
                 "Error in conversion of " + path("none.iff") +
                     ".\nFailed to stat the input file: No such file or directory\n");
  expect_failure(odd, path("text.txt"), out, ASSEMBLY_FAILED,
                 "ROK did not recognise image file " + path("text.txt") + ".\n");
  expect_failure(odd, path("tall.iff"), out, DIFFERENT_SIZES, "Images are different sizes.\n");
  // 0 x 0 also differs from 16 x 4, so this fixes which result wins: an empty image is reported as
  // empty, not as a different size.
  expect_failure(path("empty.ppm"), even, out, EMPTY_IMAGE, "Weftor: Empty image.\n");
  expect_failure(path("grey.ppm"), even, out, ASSEMBLY_FAILED,
                 "dorrin: only converts rgb images, which this is not.\n");
  // This message has no line end, and the comparison is exact, so adding one would fail here.
  expect_failure(path("deep.ppm"), even, out, ASSEMBLY_FAILED,
                 "dorrin a maximum of 32 bits per pixel is supported.");
  expect_failure(odd, even, path("no/such/dir/out.iff"), ASSEMBLY_FAILED,
                 "Failed to open output file " + path("no/such/dir/out.iff") + ".\n");
  expect_failure(odd, even, "", ASSEMBLY_FAILED, "Failed to open output file .\n");
  // Writing over a field would destroy input, so an output name equal to either field's name has
  // to be refused; the even field stands for both here.
  expect_failure(odd, even, even, ASSEMBLY_FAILED,
                 "Output file " + even + " is the input file " + even + ".\n");
  // The output name ends in .iff, yet the refusal concerns a type that cannot be written by rows,
  // which is the type of the two fields.
  expect_failure(path("odd.rdo"), path("even.rdo"), out, ASSEMBLY_FAILED,
                 "vasket: Output type can not be written by scanlines.\n");
  // One check after all the cases is enough, because nothing above deletes the file if a failed
  // assembly creates it.
  EXPECT_FALSE(fs::exists(out));
  for (const auto &entry : fs::directory_iterator(dir))  // no temporary file stays behind
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST(WeftorOutputExtension, FromTheLastDot) {
  EXPECT_EQ(output_extension("frames\\out.0001"), ".0001");
  // Without a dot the whole name comes back, not an empty string.
  EXPECT_EQ(output_extension("frames\\out"), "frames\\out");
  EXPECT_EQ(output_extension("out."), "out.");  // the search starts before the last character
  EXPECT_EQ(output_extension("a.b.iff"), ".iff");
  EXPECT_EQ(output_extension(""), "");
}

class WeftorAssemblyRun : public scratch {};

TEST_F(WeftorAssemblyRun, FailuresAreLoggedAndTheRunGoesOn) {
  for (int f = 1; f <= 3; f++) {
    write_native_field(path("odd." + std::to_string(f) + ".iff"), 0, 16, 4);
    // Only pair 2 fails: its even field has 5 lines against 4.
    write_native_field(path("even." + std::to_string(f) + ".iff"), 1, 16, f == 2 ? 5 : 4);
  }
  assembly_run run;
  run.set_from_names(path("odd.1.iff"), path("even.1.iff"), path("frame.0001.iff"));
  // The end was found by looking at the files: there is no odd.4.iff.
  EXPECT_EQ(run.odd().end, 3);
  run.start(std::string(FL_BIN_DIR) + "/Weftor");
  // The size mismatch also prints to standard error; that text is dropped, since the log is what
  // counts here.
  testing::internal::CaptureStderr();
  int steps = 0;
  while (run.step()) steps++;
  testing::internal::GetCapturedStderr();
  // The failed pair counts as a step and as a frame, so both totals are 3 with 1 failure.
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(run.frames, 3);
  EXPECT_EQ(run.failures, 1);
  EXPECT_FALSE(run.running);
  EXPECT_EQ(run.log, path("odd.2.iff") + " and " + path("even.2.iff") + " are different sizes.\n");
  EXPECT_TRUE(fs::exists(path("frame.0001.iff")));
  EXPECT_FALSE(fs::exists(path("frame.0002.iff")));
  EXPECT_TRUE(fs::exists(path("frame.0003.iff")));
}

TEST_F(WeftorAssemblyRun, LogLines) {
  // The result code does not tell which field was empty, hence "a or b".
  EXPECT_EQ(log_line(EMPTY_IMAGE, "a", "b"), "a or b is an empty image.\n");
  EXPECT_EQ(log_line(DIFFERENT_SIZES, "a", "b"), "a and b are different sizes.\n");
  EXPECT_EQ(log_line(ASSEMBLY_FAILED, "a", "b"), "Unknown failure assembling a and b\n");
  EXPECT_EQ(log_line(ASSEMBLED, "a", "b"), "");
}

TEST_F(WeftorAssemblyRun, AnUnboundedFieldSequenceEndsWithItsFiles) {
  for (int f = 1; f <= 2; f++) {
    write_native_field(path("odd." + std::to_string(f) + ".iff"), 0, 16, 4);
    write_native_field(path("even." + std::to_string(f) + ".iff"), 1, 16, 4);
  }
  assembly_run run;
  // Set directly, because set_from_names would look for the files and fill in an end. An end of 0
  // means no limit, and the last value marks the output.
  run.odd() = CSequence{path("odd.#.iff"), 1, 0, 1, 0, 0};
  run.even() = CSequence{path("even.#.iff"), 1, 0, 1, 0, 0};
  run.output() = CSequence{path("frame.#.iff"), 1, 0, 1, 0, 1};
  run.start(std::string(FL_BIN_DIR) + "/Weftor");
  // The bound of 10 in the loop keeps a run that fails to notice the missing third pair from going
  // on forever.
  int steps = 0;
  while (run.step() && steps < 10) steps++;
  EXPECT_EQ(steps, 2);
  // Running out of files is the normal end of an unbounded sequence, neither a failure nor worth a
  // log line.
  EXPECT_EQ(run.failures, 0);
  EXPECT_EQ(run.log, "");
}

TEST_F(WeftorAssemblyRun, AnOutputWithoutNumberIsRefusedBeforeTheRun) {
  for (int f = 1; f <= 2; f++) {
    write_native_field(path("odd." + std::to_string(f) + ".iff"), 0, 16, 4);
    write_native_field(path("even." + std::to_string(f) + ".iff"), 1, 16, 4);
  }
  assembly_run run;
  // Two pairs exist but the output name has no number, so the frames could not get names of their
  // own.
  run.set_from_names(path("odd.1.iff"), path("even.1.iff"), path("frame.iff"));
  EXPECT_FALSE(run.start(std::string(FL_BIN_DIR) + "/Weftor"));
  EXPECT_FALSE(run.running);
  // A refused start leaves nothing to step through.
  EXPECT_FALSE(run.step());
  EXPECT_EQ(run.log, run.refusal + "\n");
  EXPECT_NE(run.refusal.find(path("frame.iff") + " has no digits"), std::string::npos) << run.refusal;
  EXPECT_FALSE(fs::exists(path("frame.iff")));
}

}  // namespace
