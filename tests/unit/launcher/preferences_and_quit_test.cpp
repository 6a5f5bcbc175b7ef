// Preferences saved by savePrefs and read back at the next start, the version check of the preference file,
// and the quit check.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "application.h"
#include "command_engine.h"
#include "launcher_test_util.h"
#include "prefs.h"
#include "scene.h"

namespace {

// Tests saving and reading of preferences, and quitting, on an application brought up to the end
// of initGeneral with its files in a temporary HOME. Preferences are written by the savePrefs
// command and read by readUserPrefs; between the two the option variable store is emptied to stand
// for a new start. The quit tests look at the return value of quit, the reason it gives and
// quitRequested. gBatchMode belongs to the whole process, so a test that turns it off turns it on
// again before it ends.
std::string read_file(const std::filesystem::path &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An application made as kovabatch makes it, up to the end of initGeneral.
struct App {
  // Declared before the application, so HOME points to the temporary directory while the
  // application is constructed and until it has been destroyed.
  TempHome home;
  TkovaApp app;
  App() {
    reset_launch_state();
    // The preference manager is shared by the process; this drops what an earlier test left before
    // create and initGeneral run.
    TglobalPrefMgr::cleanUp();
    app.create(true);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // EXPECT and not ASSERT, because Google Test's fatal assertions cannot be used in a
    // constructor. The captures around it keep start-up messages out of the test's own output.
    EXPECT_TRUE(app.initGeneral());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
  }
  std::filesystem::path prefs() const { return home.dir / ".kova/prefs/userPrefs.ksl"; }
};

TEST(Preferences, SavedByThePreferenceCommandAndReadAtTheNextStart) {
  App a;
  // Repeating -sva with the same name appends, so list gets two elements. The quotes inside the
  // first one must survive being written as a command and read again.
  executeCommand(Tstring("optionVar -iv \"count\" 3 -fv \"gain\" 1.5 -sv \"ProjectsDir\" \"\" -sva \"list\" "
                         "\"x \\\"y\\\"\" -sva \"list\" \"z\";"),
                 false, true, nullptr, 1, 0);
  // In batch mode savePrefs only warns, so the flag is off just for this command.
  gBatchMode = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(executeCommand(Tstring("savePrefs -g;"), false, true, nullptr, 1, 0), 0);
  std::string info = testing::internal::GetCapturedStdout();
  gBatchMode = true;
  EXPECT_EQ(info, "General preferences saved: " + a.prefs().string() + "\n");
  std::string text = read_file(a.prefs());
  // rfind with position 0 can match only at the start of the text, so this tests for a prefix.
  EXPECT_EQ(text.rfind("//Kova Ubrant Edition Preference 5.00 (Release 1)\n//\n//\n", 0), 0u) << text;
  EXPECT_NE(text.find("optionVar -iv \"count\" 3;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("optionVar -sva \"list\" \"x \\\"y\\\"\";\n"), std::string::npos) << text;

  // The next start: a fresh store, filled from the file.
  TglobalPrefMgr::optionVars()->removeAllVars();
  a.app.readUserPrefs();
  TprefOptionVars *vars = TglobalPrefMgr::optionVars();
  ASSERT_NE(vars->getVar("count"), nullptr);
  EXPECT_EQ(vars->getVar("count")->asInt(), 3);
  EXPECT_EQ(vars->getVar("gain")->asFloat(), 1.5);
  // Both the order of the elements and the unescaped quotes must come back from the file.
  EXPECT_EQ(vars->getVar("list")->a, (std::vector<std::string>{"x \"y\"", "z"}));
}

TEST(Preferences, BatchModeOnlyWarns) {
  App a;
  testing::internal::CaptureStderr();
  // The warning is not a failure: the status stays 0 and no file is created.
  EXPECT_EQ(executeCommand(Tstring("savePrefs;"), false, true, nullptr, 1, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "// Warning: savePrefs has nothing to save in batch mode.\n");
  EXPECT_FALSE(std::filesystem::exists(a.prefs()));
}

TEST(Preferences, VersionOfTheFileDecidesWhetherItIsRead) {
  struct Row {
    const char *first_line;
    bool sourced;
    const char *error;
  };
  // 5.000001 is read like 5.00, so a tiny difference does not matter, while 5.1 is refused as
  // newer and 4.9 as older. Without a recognized header nothing is sourced either.
  const Row rows[] = {
      {"//Kova Ubrant Edition Preference 5.00 (Release 1)", true, ""},
      {"//Kova Ubrant Edition Preference 5.000001 (Release 1)", true, ""},
      {"//Kova Ubrant Edition Preference 5.1 (Release 1)", false,
       "// Error: The preference file was written by a newer version of Kova. Preferences were not read from "
       "userPrefs.ksl\n"},
      {"//Kova Ubrant Edition Preference 4.9 (Release 1)", false,
       "// Error: The preference file was written by an older version of Kova and cannot be read by this "
       "one. "
       "Preferences were not read from userPrefs.ksl\n"},
      {"// some other file", false,
       "// Error: The first line of the preference file is not a Kova preference header; preferences were "
       "not "
       "read.\n"},
  };
  App a;
  for (auto &row : rows) {
    // The marker variable is the evidence: after readUserPrefs it exists only if the rest of the
    // file was sourced.
    std::ofstream(a.prefs()) << row.first_line << "\noptionVar -iv \"marker\" 1;\n";
    // Without this, a marker from an earlier row would make a refused file look as if it had been
    // read.
    TglobalPrefMgr::optionVars()->removeAllVars();
    testing::internal::CaptureStderr();
    a.app.readUserPrefs();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.error) << row.first_line;
    EXPECT_EQ(TglobalPrefMgr::optionVars()->getVar("marker") != nullptr, row.sourced) << row.first_line;

    // Saving never writes over a file that was refused: the preferences go beside it, said once.
    std::filesystem::remove(a.prefs().string() + ".new");
    std::string before = read_file(a.prefs());
    gBatchMode = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Two saves in one text: each reports where it wrote, while the warning about the refused file
    // may appear only once.
    EXPECT_EQ(executeCommand(Tstring("savePrefs -g; savePrefs -g;"), false, true, nullptr, 1, 0), 0);
    std::string info = testing::internal::GetCapturedStdout();
    std::string warning = testing::internal::GetCapturedStderr();
    gBatchMode = true;
    std::string written = row.sourced ? a.prefs().string() : a.prefs().string() + ".new";
    EXPECT_EQ(info, "General preferences saved: " + written + "\nGeneral preferences saved: " + written + "\n");
    EXPECT_EQ(read_file(written).rfind("//Kova Ubrant Edition Preference 5.00", 0), 0u) << row.first_line;
    if (!row.sourced) {
      EXPECT_EQ(read_file(a.prefs()), before) << row.first_line;
      // The comparison is by address, which works because row is a reference into the array.
      // rows[2] is the first refused file; the warning is given there and not repeated for later
      // rows, as the same application serves them all.
      EXPECT_EQ(warning, &row != &rows[2] ? std::string()
                                          : "// Warning: " + a.prefs().string() +
                                                " was not read at start-up and is kept as it is; the preferences "
                                                "are saved in " + written + ".\n");
    } else {
      EXPECT_EQ(warning, "") << row.first_line;
    }
  }
}

TEST(Preferences, ProjectsDirectoryFromTheOptionVariable) {
  App a;
  std::string dir = (a.home.dir / "projects/one").string();
  TglobalPrefMgr::optionVars()->addVar("ProjectsDir", TkslValue::text(dir));
  setenv("KOVA_PROJECTS_DIR", "", 1);
  a.app.initProjectsDir();
  EXPECT_FALSE(std::filesystem::exists(dir));  // the variable, even empty, wins
  unsetenv("KOVA_PROJECTS_DIR");
  // With the variable gone, the directory named by ProjectsDir is created together with its
  // missing parent, projects.
  a.app.initProjectsDir();
  EXPECT_TRUE(std::filesystem::is_directory(dir));
}

// quit returns 1 when the request is accepted, 0 when the user cancels and -1 when it is refused
// with a reason. Batch mode has nobody to ask, so a changed scene is refused at once unless the
// scene check is skipped.
TEST(Quit, BatchRefusesAChangedSceneUnlessForced) {
  App a;
  Tscene::current()->setChanged(true);
  Tstring reason;
  EXPECT_EQ(a.app.quit(Tapplication::kQuitNormal, &reason), -1);
  EXPECT_EQ(reason.str(), "The scene has unsaved changes; save it or quit with -force.");
  EXPECT_FALSE(a.app.quitRequested());
  EXPECT_EQ(a.app.quit(Tapplication::kQuitNoSceneCheck, &reason), 1);
  EXPECT_TRUE(a.app.quitRequested());
}

TEST(Quit, ForcedQuitIgnoresABusyApplication) {
  App a;
  gBatchMode = false;
  // The application stays busy for both requests, so the force asked for is the only difference
  // between them.
  a.app.busy();
  Tstring reason;
  EXPECT_EQ(a.app.quit(Tapplication::kQuitNormal, &reason), -1);
  EXPECT_EQ(reason.str(), "Kova is busy and cannot quit now.");
  EXPECT_EQ(a.app.quit(Tapplication::kQuitForced, &reason), 1);
  gBatchMode = true;
}

TEST(Quit, SecondRequestWhileAskingIsRefusedAndCancelKeepsRunning) {
  App a;
  gBatchMode = false;
  Tscene::current()->setChanged(true);
  // Static, so the lambda can use them without capturing anything.
  static Tstring inner;
  static int inner_result;
  // Stands in for the question about the changed scene. It runs inside the first quit, so its own
  // request arrives while that one is still undecided and must be refused.
  registerCommand("saveChanges", [](TcommandContext &ctx) {
    inner_result = gTheApplication->quit(Tapplication::kQuitNormal, &inner);
    ctx.result.set(0);  // the user cancels
    return 0;
  });
  Tstring reason;
  EXPECT_EQ(a.app.quit(Tapplication::kQuitNormal, &reason), 0);
  EXPECT_EQ(inner_result, -1);
  EXPECT_EQ(inner.str(), "Kova is already quitting.");
  EXPECT_FALSE(a.app.quitRequested());
  gBatchMode = true;
}

}  // namespace

// During start-up a quit from a busy application is kept instead of refused. Both requests return
// 1, the notice is printed once, and quitRequested stays false until the kept quit is carried out.
TEST(Quit, AskedWhileStartingIsDoneWhenTheStartUpEnds) {
  App a;
  gBatchMode = false;
  a.app.busy();
  a.app.fStarting = true;
  Tstring reason;
  testing::internal::CaptureStdout();
  EXPECT_EQ(a.app.quit(Tapplication::kQuitNormal, &reason), 1);
  EXPECT_EQ(a.app.quit(Tapplication::kQuitNoSceneCheck, &reason), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Kova quits when its start-up ends.\n");
  EXPECT_FALSE(a.app.quitRequested());
  // The start-up ends with a changed scene: the kept quit has the strongest force asked, so nothing is asked.
  Tscene::current()->setChanged(true);
  // The busy and starting states end before quitIfAsked, since those states are what caused the
  // request to be put off.
  a.app.notBusy();
  a.app.fStarting = false;
  testing::internal::CaptureStdout();
  a.app.quitIfAsked();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(a.app.quitRequested());
  gBatchMode = true;
}
