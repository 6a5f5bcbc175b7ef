// The start-up picture follows the Vanta plug-in along the plug-in path.
#include "startup_picture.h"

#include <gtest/gtest.h>

#include <set>

namespace {
// existing acts as the whole file system for a case, and candidates lists the expected paths in
// search order, whether or not they exist.
struct picture_case {
  const char *path;
  std::set<std::string> existing;
  std::vector<std::string> candidates;
  startup_picture picture;
};

// An empty path gives no candidates at all, while the empty entry after the semicolon in "/a;"
// gives the bare name. A trailing slash is not doubled: "/opt/plug/" and "/opt/plug" lead to the
// same file.
const picture_case picture_cases[] = {
    {"", {}, {}, startup_picture::ubr},
    {"/opt/plug", {}, {"/opt/plug/vtEditor.kll"}, startup_picture::ubr},
    {"/opt/plug", {"/opt/plug/vtEditor.kll"}, {"/opt/plug/vtEditor.kll"}, startup_picture::vanta},
    {"/opt/plug/", {"/opt/plug/vtEditor.kll"}, {"/opt/plug/vtEditor.kll"}, startup_picture::vanta},
    // An empty entry tries the plug-in name alone, relative to the current directory.
    {"/a;;/b", {"vtEditor.kll"}, {"/a/vtEditor.kll", "vtEditor.kll", "/b/vtEditor.kll"}, startup_picture::vanta},
    {"/a;/b", {"/b/vtEditor.kll"}, {"/a/vtEditor.kll", "/b/vtEditor.kll"}, startup_picture::vanta},
    {"/a;", {}, {"/a/vtEditor.kll", "vtEditor.kll"}, startup_picture::ubr},
    // ":" is not a separator of this list.
    {"/a:/b", {"/b/vtEditor.kll"}, {"/a:/b/vtEditor.kll"}, startup_picture::ubr},
};

TEST(StartupPicture, FollowsThePlugInAlongThePath) {
  for (const auto &c : picture_cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(vanta_plug_in_candidates(c.path), c.candidates);
    // The lookup is passed in and answers from the case's set, so the result doesn't depend on the
    // files of the machine running the test.
    EXPECT_EQ(choose_startup_picture(c.path, [&](const std::string &f) { return c.existing.count(f) > 0; }),
              c.picture);
  }
}

// The fields are C strings, so STREQ is needed to compare their characters; EXPECT_EQ would
// compare pointers.
TEST(StartupPicture, ResourcesNameTheShippedFiles) {
  EXPECT_STREQ(startup_picture_resource_of(startup_picture::ubr).file, "KovaUbrStartupImage.xpm");
  EXPECT_STREQ(startup_picture_resource_of(startup_picture::ubr).key, "startupImageUbr");
  EXPECT_STREQ(startup_picture_resource_of(startup_picture::vanta).file, "KovaUbrVantaStartupImage.xpm");
  EXPECT_STREQ(startup_picture_resource_of(startup_picture::vanta).control, "KovaStartupWndImageVanta");
}
}  // namespace
