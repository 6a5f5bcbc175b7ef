// The plug-in listing ROK starts with: skipped names, directories, libraries without a key or of another
// maker, files that are no library, and a directory that is missing.
#include <filesystem>
#include <fstream>

#include "rok_startup.h"
#include "weftor_fixture.h"

namespace {

using namespace weftor_test;

// Checks how the plug-in directory is derived from the program's path, and how plugin_listing
// walks such a directory. A listing is opened first, then next is called until it returns false.
// Rejected entries still count as steps, with a null module and name, while hidden names are
// passed over.
TEST(WeftorPluginDirectory, NextToTheProgram) {
  EXPECT_EQ(plugin_directory_of("/opt/suite/bin/Weftor"), "/opt/suite/bin/plug-ins/image/");
  // A backslash also ends the directory part, but the added path uses forward slashes.
  EXPECT_EQ(plugin_directory_of("C:\\Kova\\bin\\Weftor.exe"), "C:\\Kova\\bin/plug-ins/image/");
  EXPECT_EQ(plugin_directory_of("Weftor"), "./plug-ins/image/");
}

TEST(WeftorPluginListing, MissingDirectory) {
  plugin_listing listing;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(listing.open("/nonexistent/plug-ins/image/"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ROK plugin path invalid: /nonexistent/plug-ins/image/\n");
}

TEST(WeftorPluginListing, EveryKindOfEntry) {
  // The process id keeps test runs at the same time apart; the removal below clears what an
  // earlier process with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("weftor-listing-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "adir");
  const std::string plugins = std::string(FL_BIN_DIR) + "/plug-ins/image/";
  fs::copy_file(plugins + "ppm.so", dir / "good.so");
  fs::copy_file(test_plugin_dir() + "/nokey.so", dir / "nokey.so");
  fs::copy_file(test_plugin_dir() + "/nokey.so", dir / ".hidden.so");  // never loaded: no message
  fs::copy_file(test_plugin_dir() + "/othermaker.so", dir / "other.so");
  std::ofstream(dir / "readme.txt") << "not a library\n";
  // The target is never created, so the name is listed but leads nowhere.
  fs::create_symlink(dir / "gone", dir / "dangling.so");

  plugin_listing listing;
  ASSERT_TRUE(listing.open(dir.string()));
  testing::internal::CaptureStderr();
  std::vector<std::string> valid;
  int entries = 0;
  void *module;
  const char *name;
  while (listing.next(&module, &name)) {
    entries++;
    // Module and name are null together. A null module means a skipped entry, not the end of the
    // listing.
    EXPECT_EQ(module == nullptr, name == nullptr);
    if (module != nullptr) valid.push_back(name);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string d = dir.string() + "/";
  EXPECT_EQ(entries, 6);  // adir, dangling, good, nokey, other, readme
  EXPECT_EQ(valid, std::vector<std::string>{d + "good.so"});
  EXPECT_NE(err.find("File " + d + "adir is a directory.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Plugin " + d + "dangling.so not found.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Error; plugin " + d + "nokey.so has no key.\n"), std::string::npos) << err;
  // The rest of the line is the reason for the failed load, which varies by system, so only the
  // start is compared.
  EXPECT_NE(err.find("Cannot open plugin " + d + "readme.txt: "), std::string::npos) << err;
  // The other maker's library is among the six entries, yet must cause no message.
  EXPECT_EQ(err.find("other.so"), std::string::npos) << err;
  EXPECT_EQ(err.find("hidden"), std::string::npos) << err;
  fs::remove_all(dir);
}

TEST(WeftorPluginListing, EmptyDirectoryEndsAtOnce) {
  const fs::path dir = fs::temp_directory_path() / ("weftor-empty-" + std::to_string(getpid()));
  fs::create_directories(dir);
  plugin_listing listing;
  ASSERT_TRUE(listing.open(dir.string()));
  void *module;
  const char *name;
  EXPECT_FALSE(listing.next(&module, &name));
  fs::remove_all(dir);
}

}  // namespace
