// The launch command line: the main scan of startUp, the optimize sub-parser, the modes and the cut number.
#include <gtest/gtest.h>

#include <functional>

#include "application.h"
#include "journal.h"
#include "launcher_test_util.h"
#include "usage_text.h"

namespace {

// Puts launch words through TkovaApp::startUp and checks the return value, the error text, the
// error mark and the fields the scan filled in. One table feeds a parameterized test, and separate
// tests cover journal recovery, the cut number, the launch modes and the early prescan. In the
// expectations 0 means the launch goes on, 1 that it ends after help, version or a bad command
// line, and -1 that recovery failed. Because the scan also changes globals and the environment,
// each startUp test resets the launch state before it constructs the application.
enum Usage { kNoUsage, kGeneral, kRender, kOptimize };

struct Case {
  const char *name;
  std::vector<std::string> words;
  int result;
  const char *message;  // stderr before any usage text ("" nothing)
  Usage usage;
  // Kept apart from result because help and version also return 1 without being mistakes.
  bool error;  // a bad command line (kovabatch then ends with status 1)
  // Null when the result and the messages already say enough.
  std::function<void(const TkovaApp &)> check;
};

// A flag does not take a following flag as its missing argument: "-proj -prompt" reports the
// missing directory and still turns on interactive mode, and "-recover -batch" copies nothing.
// Words left over after flags have taken their arguments are scene names; the first is used and a
// later one is only reported.
std::vector<Case> cases() {
  // Longer than the scan accepts for a project directory. The row that uses it expects the same
  // message as for a missing argument, and KOVA_PROJECT left unset.
  const std::string long_dir(1100, 'd');
  return {
      {"scene_as_first_word",
       {"s\\a.ksl"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) {
         EXPECT_TRUE(a.fSceneFileGiven);
         // The typed backslash has become a slash, as it also does for script and render scene
         // paths.
         EXPECT_EQ(a.fSceneFile.str(), "s/a.ksl");
       }},
      {"scene_after_batch_is_taken",
       {"-batch", "a.ksl"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) { EXPECT_EQ(a.fSceneFile.str(), "a.ksl"); }},
      {"scene_after_proj_is_taken",
       {"-proj", "p", "a.ksl"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) {
         // The word p belongs to -proj, so a.ksl is the first free word and becomes the scene.
         EXPECT_EQ(a.fSceneFile.str(), "a.ksl");
         EXPECT_STREQ(getenv("KOVA_PROJECT"), "p");
       }},
      {"flag_arguments_are_never_the_scene",
       {"-command", "print 1", "-log", "l.txt", "-script", "s.ksl", "-archive", "x.ksl"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) { EXPECT_FALSE(a.fSceneFileGiven); }},
      {"second_scene_word_is_not_used",
       {"a.ksl", "-batch", "b.ksl"},
       0,
       "kovabatch: the word \"b.ksl\" was not used; the scene is a.ksl.\n",
       kNoUsage,
       false,
       [](const TkovaApp &a) { EXPECT_EQ(a.fSceneFile.str(), "a.ksl"); }},
      {"file_flag",
       {"-batch", "-file", "a.ksl"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) { EXPECT_EQ(a.fSceneFile.str(), "a.ksl"); }},
      {"command_and_script",
       {"-command", "print 1", "-script", "d\\s.ksl"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) {
         // A command and a script can be given together; neither replaces the other.
         EXPECT_TRUE(a.fCommandGiven && a.fScriptGiven);
         EXPECT_EQ(a.fCommand.str(), "print 1");
         EXPECT_EQ(a.fScriptPath.str(), "d/s.ksl");
       }},
      {"command_text_beginning_with_dash", {"-command", "-x"}, 1, "", kGeneral, true, nullptr},
      {"unknown_flag", {"-bogus"}, 1, "", kGeneral, true, nullptr},
      {"help_alone", {"-help"}, 1, "", kGeneral, false, nullptr},
      {"help_then_render", {"-help", "-render", "s"}, 1, "", kRender, false, nullptr},
      {"version_stops_the_scan", {"-v", "-bogus"}, 1, "", kNoUsage, false, nullptr},
      {"prompt",
       {"-prompt"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) { EXPECT_TRUE(a.interactive() && a.fConsoleFlag); }},
      {"archive_clears_interactive",
       {"-prompt", "-archive", "a.ksl"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) {
         // The later -archive takes back the interactive state that -prompt had set.
         EXPECT_FALSE(a.interactive());
         EXPECT_TRUE(a.fArchiveGiven);
         EXPECT_EQ(a.fArchiveFile.str(), "a.ksl");
       }},
      {"switches",
       {"-baseUI", "-nosplash", "-default", "-builder"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) {
         EXPECT_FALSE(a.fLoadLayout);
         EXPECT_FALSE(a.fShowSplash);
         EXPECT_TRUE(a.keepDefaults());
         EXPECT_TRUE(gKovaInBaseUIMode && impersonateBuilder);
       }},
      {"proj_missing_then_flag_examined",
       {"-proj", "-prompt"},
       1,
       "No character string argument supplied for \"-proj\" flag.\n",
       kGeneral,
       true,
       [](const TkovaApp &a) { EXPECT_TRUE(a.interactive()); }},
      {"proj_too_long",
       {"-proj", long_dir},
       1,
       "No character string argument supplied for \"-proj\" flag.\n",
       kGeneral,
       true,
       [](const TkovaApp &) { EXPECT_EQ(getenv("KOVA_PROJECT"), nullptr); }},
      {"missing_command",
       {"-c"},
       1,
       "No command string supplied for \"-command\" flag.\n",
       kGeneral,
       true,
       nullptr},
      {"missing_script",
       {"-script"},
       1,
       "No script name supplied for \"-script\" flag.\n",
       kGeneral,
       true,
       nullptr},
      {"missing_log", {"-log"}, 1, "No file name supplied for \"-log\" flag.\n", kGeneral, true, nullptr},
      {"missing_file", {"-data"}, 1, "No file name supplied for \"-file\" flag.\n", kGeneral, true, nullptr},
      {"missing_archive",
       {"-archive"},
       1,
       "No file name supplied for \"-archive\" flag.\n",
       kGeneral,
       true,
       nullptr},
      {"missing_port", {"-A"}, 1, "No portID supplied for \"-A\" flag.\n", kGeneral, true, nullptr},
      {"recover_copy_fails",
       {"-recover", "/no/such/journal"},
       -1,
       "Cannot recover from journal file /no/such/journal\n",
       kNoUsage,
       true,
       [](const TkovaApp &a) { EXPECT_TRUE(a.fRecover); }},
      {"recover_followed_by_flag_copies_nothing",
       {"-recover", "-batch"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) { EXPECT_TRUE(a.fRecover); }},
      {"render_mode",
       {"-prompt", "-render", "-x", "4", "a\\s.ksl"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) {
         // Words after -render follow the render flag language, so "-x 4" is accepted here
         // although the general scan has no such case. Entering the mode also clears the
         // interactive state set by -prompt.
         EXPECT_TRUE(a.fRenderMode);
         EXPECT_FALSE(a.interactive());
         EXPECT_EQ(a.fSceneFile.str(), "a/s.ksl");
       }},
      {"render_help_is_not_an_error", {"-render", "-help"}, 1, "", kRender, false, nullptr},
      {"optimize",
       {"-optimizeRender", "-noCleanup", "-botRes", "256", "-botLoca", "bot", "-tessFreeze", "1", "10", "2",
        "in\\a.ksl", "out.ksl"},
       0,
       "",
       kNoUsage,
       false,
       [](const TkovaApp &a) {
         // Flags take their arguments first: -tessFreeze uses 1, 10 and 2, with 10 as the end. The
         // two words that remain are the input and then the output; when only one remains after
         // the flags, the input is reported missing.
         EXPECT_TRUE(a.fOptimizeMode && a.fConsoleFlag);
         EXPECT_FALSE(a.fCleanUpScene);
         EXPECT_EQ(a.fBotResolution, 256);
         EXPECT_EQ(a.fBotLocation.str(), "bot");
         EXPECT_TRUE(a.fTessFreezeGiven);
         EXPECT_EQ(a.fTessEnd, 10);
         EXPECT_EQ(a.fSceneFile.str(), "in/a.ksl");
         EXPECT_EQ(a.fOptimizeOutputFile.str(), "out.ksl");
       }},
      {"optimize_flag_before_one_name",
       {"-optimizeRender", "-noBOT", "out.ksl"},
       1,
       "Missing input file for optimizeRender option.\n",
       kOptimize,
       true,
       nullptr},
      {"optimize_no_output",
       {"in.ksl", "-optimizeRender"},
       1,
       "Missing output file for optimizeRender option.\n",
       kOptimize,
       true,
       nullptr},
      {"optimize_bot_res_missing",
       {"-optimizeRender", "-botRes"},
       1,
       "No integer argument supplied for \"-botRes\" flag.\n",
       kOptimize,
       true,
       nullptr},
      {"optimize_bot_loca_missing",
       {"-optimizeRender", "-botLoca"},
       1,
       "No string argument supplied for \"-botLoca\" flag.\n",
       kOptimize,
       true,
       nullptr},
      {"optimize_tess_short",
       {"-optimizeRender", "-tessFreeze", "1", "2"},
       1,
       "Incorrect arguments specified for \"-tessFreeze\" flag.\n",
       kOptimize,
       true,
       nullptr},
      {"optimize_unknown",
       {"-optimizeRender", "-fast", "a", "b"},
       1,
       "Unknown optimizeRender flag '-fast'\n",
       kOptimize,
       true,
       nullptr},
      {"optimize_help", {"-optimizeRender", "-help"}, 1, "", kOptimize, false, nullptr},
  };
}

// The fixture holds nothing itself; it only carries the Case parameter.
class StartUp : public ::testing::TestWithParam<Case> {};

// The home, the reset and the installed words come before the application, so its constructor and
// the scan both see this row's state.
TEST_P(StartUp, ScanTheWords) {
  const Case &c = GetParam();
  TempHome home;
  reset_launch_state();
  // install passes pointers into these strings, so args is declared before the application and
  // outlives it.
  Argv args(c.words);
  args.install();
  TkovaApp app;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  int result = app.startUp();
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, c.result);
  // Indexed by Usage, so the order here must match the enumerators; kNoUsage selects the empty
  // string.
  const std::string usages[] = {"", generalUsageText(), renderUsageText(false), optimizeUsageText()};
  // The message followed by the usage text must be the whole of stderr, so a stray extra line
  // fails the row.
  EXPECT_EQ(err, c.message + usages[c.usage]);
  EXPECT_EQ(app.fCommandLineError, c.error);
  // Only the version row has its stdout compared; for it the scan also stops before -bogus, which
  // would otherwise bring up the general usage text.
  if (c.words[0] == "-v")
    EXPECT_EQ(out, std::string("Kova Ubrant Edition 5.0, Cut Number ") + gCutIdentifier + "\n");
  if (c.check) c.check(app);
}

INSTANTIATE_TEST_SUITE_P(Table, StartUp, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Help makes the result 1 but the scan goes on, so the -proj after it still reaches the
// environment, with its backslash turned into a slash.
TEST(StartUp, HelpDoesNotStopLaterFlags) {
  TempHome home;
  reset_launch_state();
  Argv args({"-help", "-proj", "C:\\work"});
  args.install();
  TkovaApp app;
  testing::internal::CaptureStderr();
  EXPECT_EQ(app.startUp(), 1);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(getenv("KOVA_PROJECT"), nullptr);
  EXPECT_STREQ(getenv("KOVA_PROJECT"), "C:/work");
}

TEST(StartUp, RecoverCopiesTheJournalIntoPlace) {
  TempHome home;
  reset_launch_state();
  auto old = home.dir / "old.journal";
  FILE *f = fopen(old.c_str(), "w");
  fputs("print \"again\";\n", f);
  // Closing flushes the text, so startUp copies a complete journal.
  fclose(f);
  Argv args({"-recover", old.string()});
  args.install();
  TkovaApp app;
  EXPECT_EQ(app.startUp(), 0);
  EXPECT_TRUE(Tjournal::recovering());
  // The copy is looked for at the journal's regular path, which shows that the old file was put in
  // place and not merely read.
  FILE *j = fopen(Tjournal::fileName().c_str(), "r");
  ASSERT_NE(j, nullptr);
  // Starts empty, so a failed read shows up as a text mismatch and not as a comparison of unset
  // memory.
  char line[64] = "";
  fgets(line, sizeof line, j);
  fclose(j);
  EXPECT_STREQ(line, "print \"again\";\n");
}

TEST(StartUp, CutNumberFromTheProductVersion) {
  // The four parts are padded with zeros to widths 4, 2, 2 and 4: 2003, 07, 17 and 1003 join to
  // 200307171003, and 5, 0, 0, 1 give 0005, 00, 00 and 0001.
  const unsigned short version[4] = {2003, 7, 17, 1003};
  EXPECT_EQ(formatCutIdentifier(version), "200307171003");
  const unsigned short small[4] = {5, 0, 0, 1};
  EXPECT_EQ(formatCutIdentifier(small), "000500000001");
}

// Each mode as the table of launch modes gives it: gBatchMode, the console flag passed to create,
// interactive.
TEST(StartUp, ModeTable) {
  struct Mode {
    std::vector<std::string> words;
    // console is what batch() must return after the scan. Among these modes -prompt alone is
    // interactive, though it still runs on the console.
    bool console, interactive;
  };
  const Mode modes[] = {
      {{"-batch"}, true, false},           {{"-prompt"}, true, true},
      {{"-render", "s.ksl"}, true, false}, {{"-optimizeRender", "a", "b"}, true, false},
      {{"-archive", "a"}, true, false},
  };
  for (auto &m : modes) {
    // Home, launch state and application are made anew for each mode, because one mode's globals
    // would otherwise reach the next.
    TempHome home;
    reset_launch_state();
    Argv args(m.words);
    args.install();
    TkovaApp app;
    EXPECT_EQ(app.startUp(), 0) << m.words[0];
    // The reset has already turned gBatchMode on, so this checks that no mode turns it off.
    EXPECT_TRUE(gBatchMode) << m.words[0];
    EXPECT_EQ(app.batch(), m.console) << m.words[0];
    EXPECT_EQ(app.interactive(), m.interactive) << m.words[0];
  }
}

// The prescan matches whole words with their exact case, at any position: "-b" and "-Batch" change
// nothing, while "-prompt" after another word sets both batch and prompt.
TEST(StartUp, KovaPrescan) {
  struct Row {
    std::vector<std::string> words;
    bool batch, prompt, builder;
  };
  const Row rows[] = {{{"-b"}, false, false, false},         {{"-batch"}, true, false, false},
                      {{"x", "-prompt"}, true, true, false}, {{"-render"}, true, false, false},
                      {{"-interactor"}, false, false, true}, {{"-Batch"}, false, false, false}};
  for (auto &r : rows) {
    // Starts at false, unlike reset_launch_state, so that a true value afterwards can only come
    // from the prescan.
    gBatchMode = false;
    impersonateBuilder = false;
    bool prompt = false;
    Argv args(r.words);
    prescanKova(args.argc(), args.argv(), &prompt);
    EXPECT_EQ(gBatchMode, r.batch) << r.words.back();
    EXPECT_EQ(prompt, r.prompt) << r.words.back();
    EXPECT_EQ(impersonateBuilder, r.builder) << r.words.back();
  }
}

}  // namespace
