// Search lists, file lookup through the active list, and the standard directory list.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "flib/error.h"
#include "flib/path.h"
#include "test_files.h"

namespace {

TEST(SearchList, BuiltFromText) {
  fl_path *p = fl_path_new(".;C:/img/;D:/tex", false);
  std::vector<std::string> want = {"./", "C:/img/", "D:/tex/"};
  EXPECT_EQ(p->prefixes, want);
  fl_path_add(p, "\t;a//\tb");
  want.insert(want.end(), {"a/", "b/"});
  EXPECT_EQ(p->prefixes, want);
  fl_set_error(0);
  fl_path_add(p, (std::string(261, 'x') + ";c").c_str());  // too long: skipped, the rest still used
  EXPECT_EQ(fl_get_error(), FL_SYSTEM);
  EXPECT_EQ(p->prefixes.back(), "c/");
  fl_path_free(p);
}

TEST(SearchList, FindsThroughTheActiveList) {
  scratch_dir d;
  std::filesystem::create_directories(d.path / "img");
  std::filesystem::create_directories(d.path / "here/a.img");  // a directory does not qualify
  write_file(d / "img/a.img", std::string("A"));
  fl_path *list = fl_path_new(((d / "here") + ";" + (d / "img")).c_str(), false);
  fl_path *old = fl_path_swap(list);
  const char *prefix = fl_path_find("a.img", "r");
  ASSERT_NE(prefix, nullptr);
  EXPECT_EQ(std::string(prefix), d / "img/");
  EXPECT_EQ(fl_path_find("b.img", "r"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_SYSTEM);
  EXPECT_EQ(errno, ENOENT);
  // A folder of that name says so, although the later prefixes do not have the name at all.
  std::filesystem::create_directories(d.path / "here/folder");
  EXPECT_EQ(fl_path_find("folder", "r"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  // Absolute names and drive-letter names are checked as given.
  prefix = fl_path_find((d / "img/a.img").c_str(), "r");
  ASSERT_NE(prefix, nullptr);
  EXPECT_STREQ(prefix, "");
  EXPECT_EQ(fl_path_find("C:a.img", "r"), nullptr);
  EXPECT_EQ(fl_path_find("", "r"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_BAD_NAME);
  EXPECT_EQ(fl_path_find("a.img", "w"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_BAD_MODE);
  fl_path_swap(old);
  fl_path_free(list);
}

TEST(StandardDirs, OrderAndValues) {
  unsetenv("HOME");
  unsetenv("FLIB");
  unsetenv("TOLVEK");
  char buf[4096];
  fl_std_dirs(buf, "drivers");
  EXPECT_EQ(std::string(buf).rfind(". /.flib/drivers /.tolvek/drivers ./flib/drivers ./tolvek/drivers /drivers "
                                   "/drivers /usr/lib/flib/drivers",
                                   0),
            0u)
      << buf;
  fl_set_dirs("/g", "/p");
  EXPECT_STREQ(fl_graph_dir(), "/g");
  EXPECT_STREQ(getenv("GRAPH"), "/g");
  EXPECT_STREQ(getenv("PROJ"), "/p");
  fl_std_dirs(buf, "filters");
  EXPECT_NE(std::string(buf).find("/g/flib/filters /g/tolvek/filters"), std::string::npos);
  fl_set_dirs(".", ".");
}

}  // namespace
