// Icon names resolve against the installation the way the icon picker opens them.
#include "icon_name.h"

#include <gtest/gtest.h>

#include <set>

namespace {
TEST(IconName, SplitsAtEitherSeparator) {
  EXPECT_EQ(split_icon_name("a.xpm"), (icon_choice{"a.xpm", ""}));
  EXPECT_EQ(split_icon_name("dir/sub/a.xpm"), (icon_choice{"a.xpm", "dir/sub"}));
  EXPECT_EQ(split_icon_name("dir\\a.xpm"), (icon_choice{"a.xpm", "dir"}));
  EXPECT_EQ(split_icon_name("/a.xpm"), (icon_choice{"a.xpm", "/"}));
  EXPECT_EQ(split_icon_name("./a.xpm"), (icon_choice{"a.xpm", "."}));
}

TEST(IconName, UserFormTurnsXpmIntoBmpInAnyCase) {
  EXPECT_EQ(user_icon_name("sphere.xpm"), "USERsphere.bmp");
  EXPECT_EQ(user_icon_name("sphere.XPM"), "USERsphere.bmp");
  EXPECT_EQ(user_icon_name("sphere.bmp"), "USERsphere.bmp");
  EXPECT_EQ(user_icon_name("sphere.png"), "USERsphere.png");
  EXPECT_EQ(user_icon_name("sphere"), "USERsphere");
}

struct resolve_case {
  const char *name;
  const char *location;
  std::set<std::string> existing;
  icon_choice result;
};

const resolve_case resolve_cases[] = {
    // Without an installation the name stays as it is, "." meaning no folder.
    {"pics/a.xpm", nullptr, {}, {"a.xpm", "pics"}},
    {"./a.xpm", nullptr, {"./a.xpm"}, {"a.xpm", ""}},
    // The given folder first, then the installed icons, then the user form among the extras.
    {"pics/a.xpm", "/k", {"pics/a.xpm", "/k/icons/a.xpm"}, {"a.xpm", "pics"}},
    {"pics/a.xpm", "/k", {"/k/icons/a.xpm", "/k/extras/icons/USERa.bmp"}, {"a.xpm", "/k/icons"}},
    {"a.xpm", "/k", {"/k/extras/icons/USERa.bmp"}, {"USERa.bmp", "/k/extras/icons"}},
    {"a.xpm", "/k", {"/k/extras/icons/a.xpm"}, {"a.xpm", ""}},
    // A bare name is not looked for in the current directory.
    {"a.xpm", "/k", {"a.xpm"}, {"a.xpm", ""}},
    // "." stands for the extras folder.
    {"./a.xpm", "/k", {"/k/extras/icons/a.xpm"}, {"a.xpm", "/k/extras/icons"}},
    {"./a.xpm", "/k", {}, {"a.xpm", "/k/extras/icons"}},
    // Nothing found: the dialog opens on the name as given.
    {"pics/b.bmp", "/k", {}, {"b.bmp", "pics"}},
};

TEST(IconName, ResolvesAgainstTheInstallation) {
  for (const auto &c : resolve_cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + (c.location ? c.location : "(unset)"));
    auto got = resolve_icon_name(c.name, c.location, [&](const std::string &f) { return c.existing.count(f) > 0; });
    EXPECT_EQ(got.file, c.result.file);
    EXPECT_EQ(got.folder, c.result.folder);
  }
}

TEST(IconName, DefaultFolderIsTheInstalledIcons) {
  EXPECT_EQ(default_icon_folder("/k"), "/k/icons");
  EXPECT_EQ(default_icon_folder(nullptr), ".");
}
}  // namespace
