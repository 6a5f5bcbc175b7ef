// Which hidden temporaries count as a run's own partial files, for renders and conversions.
#include "partial_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Checks which hidden file remove_partial_files deletes after a run, one case at a time. Each case
// builds a run in a fresh temporary folder: names.txt lists the outputs the run was to write, and
// a single file named by leaf lies in the output folder. A file counts as the run's own when its
// name is a dot, a listed name, another dot and a six-character suffix as mkstemp makes it. The
// same rule is tried for renders and conversions.
struct partial_case {
  const char *kind;
  const char *names;  // names.txt, relative names under the output folder
  const char *leaf;
  bool removed;
};

class partial_files : public testing::TestWithParam<partial_case> {};

TEST_P(partial_files, only_the_runs_own_names_go) {
  const partial_case &c = GetParam();
  char templ[] = "/tmp/farm_partialXXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  // The blank in the folder's name checks that a path with one survives names.txt.
  const std::string root = templ, out = root + "/out dir";
  fs::create_directories(out);
  run_record run;
  run.dir = root;
  run.fields["kind"] = c.kind;
  std::string text, names = c.names, error;
  // Splits the names at single blanks and writes one escaped full path per line. After the last
  // name start passes the end of the string, which stops the loop.
  for (size_t start = 0; start < names.size();) {
    size_t end = names.find(' ', start);
    if (end == std::string::npos) end = names.size();
    text += escape_field(out + "/" + names.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  ASSERT_TRUE(write_file_atomic(root + "/names.txt", text, error)) << error;
  std::ofstream(out + "/" + c.leaf) << "partial";
  // The count returned and the file on disk are checked apart, so a wrong count cannot hide behind
  // a right deletion.
  EXPECT_EQ(remove_partial_files(run), c.removed ? 1 : 0);
  EXPECT_EQ(fs::exists(out + "/" + c.leaf), !c.removed);
  fs::remove_all(root);
}

// Most cases change one part of a matching name: the frame, the extension, the stem, a suffix of
// four characters instead of six, or extra text after it.
INSTANTIATE_TEST_SUITE_P(
    cases, partial_files,
    testing::Values(partial_case{"render", "shot.0001.exr shot.0002.exr", ".shot.0002.exr.aB3dE9", true},
                    partial_case{"render", "shot.0001.exr shot.0002.exr", ".shot.0003.exr.aB3dE9",
                                 false},  // not a frame of it
                    partial_case{"render", "shot.0001.exr shot.0002.exr", ".shot.0002.tga.aB3dE9",
                                 false},  // another format's
                    partial_case{"render", "shot.0001.exr shot.0002.exr", ".other.0002.exr.aB3dE9", false},
                    partial_case{"render", "shot.0001.exr shot.0002.exr", ".shot.0002.exr.aB3d",
                                 false},  // not mkstemp's
                    partial_case{"render", "shot.0001.exr shot.0002.exr", "shot.0002.exr",
                                 false},  // a finished frame
                    partial_case{"convert", "pic.0001.tga pic.0002.tga", ".pic.0002.tga.Zz9Yy8", true},
                    partial_case{"convert", "pic.0001.tga pic.0002.tga", ".pic.0003.tga.Zz9Yy8", false},
                    partial_case{"convert", "pic.0001.tga", ".pic.0001.tga.Zz9Yy8.x", false}));

}  // namespace
