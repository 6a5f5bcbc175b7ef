// The render flag language: each row gives words after "-render" and what they must set or report.
#include <gtest/gtest.h>

#include <functional>

#include "launcher_test_util.h"
#include "render_globals_overrides.h"

namespace {

// Feeds words to TkovaApp::parseRenderFlags and checks the result, the usage request, the error
// text and what was stored. Values go into the shared TrenderGlobalsOverrides record, where an
// overridden mark tells a given value from an untouched one, while the scene name goes into the
// application. In the expectations -1 means an unknown flag, a second scene or an invalid
// directory; a missing argument only sets the usage request, and parsing goes on with result 0.
// Separate tests cover directories on disk, the environment and repeated parses.
struct Case {
  const char *name;
  std::vector<std::string> words;
  int result;
  // Expected in the bool passed by reference. It is independent of the result: a missing argument
  // gives 0 with usage, an invalid directory -1 without it.
  bool usage;
  const char *stderr_text;  // expected in full ("" means nothing written); null: not checked
  std::function<void(const TrenderGlobalsOverrides &, const TkovaApp &)> check;
};

using O = const TrenderGlobalsOverrides &;
using A = const TkovaApp &;

// A number may begin with a dash but a text may not: "-x -512" stores -512, whereas "-im -x"
// reports a missing text. Unknown words are treated differently from flag to flag: "-of webp" and
// "-pft lanczos" leave the value unset, while "-eaa best" marks it overridden and stores 0. In all
// three cases the message lists the accepted words and the result stays 0.
std::vector<Case> cases() {
  return {
      {"frames_and_numbers",
       {"-s", "1", "-e", "24.5", "-b", "2", "-pad", "3", "-se", "10", "-be", "5", "s.ksl"},
       0,
       false,
       "",
       [](O o, A a) {
         // The mark is checked as well as the number, because only the mark shows that the flag
         // was given.
         EXPECT_TRUE(o.startFrame.overridden);
         EXPECT_EQ(o.startFrame.value, 1);
         EXPECT_EQ(o.endFrame.value, 24.5);
         EXPECT_EQ(o.byFrame.value, 2);
         EXPECT_EQ(o.extensionPadding.value, 3);
         EXPECT_EQ(o.startExtension.value, 10.f);
         EXPECT_EQ(o.byExtension.value, 5.f);
         EXPECT_EQ(a.fSceneFile.str(), "s.ksl");
         EXPECT_TRUE(a.fSceneFileGiven);
       }},
      {"negative_number_is_an_argument",
       {"-x", "-512", "s.ksl"},
       0,
       false,
       "",
       [](O o, A) { EXPECT_EQ(o.xResolution.value, -512); }},
      {"booleans_any_case_and_numbers",
       {"-mb", "ON", "-me", "no", "-mf", "7", "-ifg", "False", "s"},
       0,
       false,
       "",
       [](O o, A) {
         // Boolean words match in any case, and a number other than 0, here 7, counts as true.
         EXPECT_TRUE(o.motionBlur.value);
         EXPECT_FALSE(o.kovaExtension.value);
         EXPECT_TRUE(o.kovaFormat.overridden && o.kovaFormat.value);
         EXPECT_FALSE(o.ignoreFilmGate.value);
       }},
      {"flags_are_case_sensitive",
       {"-MB", "on", "s"},
       -1,
       true,
       "Unknown Kova Render Flag '-MB'\n    Remember to place a space between flags and their arguments.\n",
       nullptr},
      {"text_backslashes_become_slashes",
       {"-im", "a\\b", "-p", "c\\d", "s\\t.ksl"},
       0,
       false,
       "",
       [](O o, A a) {
         // -im and -p fill the same field, so the later one wins: c/d replaces a/b.
         EXPECT_EQ(o.image.value, "c/d");
         EXPECT_EQ(a.fSceneFile.str(), "s/t.ksl");
       }},
      {"text_refuses_a_flag_word",
       {"-im", "-x", "5", "s"},
       0,
       true,
       "No character string argument supplied for \"-im\" flag.\n",
       [](O o, A) {
         // The refused word is not consumed. -x is then read as a flag of its own and takes 5, so
         // one mistake does not shift the words that follow.
         EXPECT_FALSE(o.image.overridden);
         EXPECT_EQ(o.xResolution.value, 5);
       }},
      {"missing_numbers",
       {"s", "-g"},
       0,
       true,
       "No floating point argument supplied for \"-g\" flag.\n",
       nullptr},
      {"missing_int", {"s", "-ss"}, 0, true, "No integer argument supplied for \"-ss\" flag.\n", nullptr},
      {"missing_bool", {"s", "-mb"}, 0, true, "No boolean argument supplied for \"-mb\" flag.\n", nullptr},
      {"missing_bool_or_names", {"s", "-rl"}, 0, true, "No argument supplied for \"-rl\" flag.\n", nullptr},
      {"two_layers_and_scene",
       {"-l", "a", "b", "s.ksl"},
       0,
       false,
       "",
       [](O o, A a) {
         // Names are collected as long as a word remains for the scene: of a, b and s.ksl the
         // first two are layers and the last is the scene.
         EXPECT_EQ(o.displayLayers, (std::vector<std::string>{"a", "b"}));
         EXPECT_EQ(a.fSceneFile.str(), "s.ksl");
       }},
      {"one_layer_and_scene",
       {"-l", "a", "s.ksl"},
       0,
       false,
       "",
       [](O o, A a) {
         EXPECT_EQ(o.displayLayers, (std::vector<std::string>{"a"}));
         EXPECT_EQ(a.fSceneFile.str(), "s.ksl");
       }},
      {"layer_takes_the_only_name",
       {"-l", "s.ksl"},
       0,
       true,
       "No file name supplied for \"-render\" flag.\n",
       [](O o, A a) {
         // The first word after -l is taken as a layer even when it is the only one. Nothing is
         // left for the scene, which causes the missing file message.
         EXPECT_EQ(o.displayLayers, (std::vector<std::string>{"s.ksl"}));
         EXPECT_FALSE(a.fSceneFileGiven);
       }},
      {"layer_without_name",
       {"-l", "-x", "3", "s"},
       0,
       true,
       "No string argument supplied for \"-l\" flag.\n",
       nullptr},
      {"render_layers_boolean",
       {"-rl", "on", "s"},
       0,
       false,
       "",
       [](O o, A) {
         // -rl takes either a boolean or a list of names. The word on is a boolean, so the switch
         // is set and no names are recorded; 1 is treated the same way.
         EXPECT_TRUE(o.renderLayers.value);
         EXPECT_FALSE(o.renderLayersByName);
       }},
      {"render_layers_one_is_true",
       {"-rl", "1", "s"},
       0,
       false,
       "",
       [](O o, A) { EXPECT_TRUE(o.renderLayers.value && !o.renderLayersByName); }},
      {"render_layers_by_name",
       {"-rl", "fg", "bg", "s"},
       0,
       false,
       "",
       [](O o, A a) {
         // fg is not a boolean word, so names are collected as for -l, and the last word is again
         // kept for the scene.
         EXPECT_TRUE(o.renderLayersByName);
         EXPECT_EQ(o.renderLayerNames, (std::vector<std::string>{"fg", "bg"}));
         EXPECT_EQ(a.fSceneFile.str(), "s");
       }},
      {"render_passes_by_name",
       {"-rp", "diffuse", "s"},
       0,
       false,
       "",
       [](O o, A) { EXPECT_EQ(o.renderPassNames, (std::vector<std::string>{"diffuse"})); }},
      {"cameras",
       {"-cam", "a", "-ar", "1.5", "-cam", "b", "-sa", "90", "-im", "x", "s"},
       0,
       false,
       "",
       [](O o, A) {
         // A new camera goes to the front of the list, so b, typed last, comes first. The ASSERT
         // leaves this lambda before a null pointer could be followed.
         ASSERT_NE(o.cameras, nullptr);
         EXPECT_EQ(o.cameras->name, "b");
         EXPECT_TRUE(o.cameras->shutterAngle.overridden);
         // -ar was typed while a was the latest camera, so b must not have it; -sa came after b
         // and belongs there.
         EXPECT_FALSE(o.cameras->aspectRatio.overridden);
         ASSERT_NE(o.cameras->next, nullptr);
         EXPECT_EQ(o.cameras->next->name, "a");
         EXPECT_EQ(o.cameras->next->aspectRatio.value, 1.5);
         // After a -cam, -ar goes to that camera and leaves the global value alone. Without a
         // camera the same flag sets the global one.
         EXPECT_FALSE(o.aspectRatio.overridden);
         // -im is not a camera setting, so it reaches the global record even after -cam.
         EXPECT_EQ(o.image.value, "x");
       }},
      {"camera_without_name",
       {"s", "-cam"},
       0,
       true,
       "No character string argument supplied for \"-cam\" flag.\n",
       [](O o, A) { EXPECT_EQ(o.cameras, nullptr); }},
      {"global_aspect_without_camera",
       {"-ar", "2", "s"},
       0,
       false,
       "",
       [](O o, A) { EXPECT_EQ(o.aspectRatio.value, 2); }},
      {"ipr_then_processors",
       {"-ipr", "-n", "4", "s"},
       0,
       false,
       "Multi-threaded rendering does not work with IPR.  Turning off Multi-threading.\n"
       "Multi-threaded rendering does not work with IPR.  Turning off Multi-threading.\n",
       [](O o, A) { EXPECT_EQ(o.numberOfProcessors, 1); }},
      {"processors_then_ipr",
       {"-n", "4", "-ipr", "s"},
       0,
       false,
       "Multi-threaded rendering does not work with IPR.  Turning off Multi-threading.\n",
       [](O o, A) { EXPECT_EQ(o.numberOfProcessors, 1); }},
      {"processors_without_ipr",
       {"-n", "3", "s"},
       0,
       false,
       "",
       [](O o, A) {
         // The count is kept only without -ipr. With it, either order ends at 1 processor; the
         // message is written twice when -ipr comes first and once when -n does.
         EXPECT_EQ(o.numberOfProcessors, 3);
         EXPECT_FALSE(o.iprFile.overridden);
       }},
      {"format_any_case",
       {"-of", "TIF", "s"},
       0,
       false,
       "",
       [](O o, A) { EXPECT_EQ(o.outputFormat.value, 3); }},
      {"format_quicktime",
       {"-of", "QuickTime", "s"},
       0,
       false,
       "",
       [](O o, A) { EXPECT_EQ(o.outputFormat.value, 22); }},
      {"format_exr",
       {"-of", "EXR", "s"},
       0,
       false,
       "",
       [](O o, A) { EXPECT_EQ(o.outputFormat.value, 25); }},
      {"number_words",
       {"-s", "abc", "-x", "12px", "-g", "2e0", "s"},
       0,
       false,
       "Warning: the word \"abc\" after \"-s\" is not a number; 0 is used.\n"
       "Warning: the word \"12px\" after \"-x\" is not a whole number; 12 is used.\n",
       [](O o, A) {
         // A word without a leading number becomes 0 and still counts as given; "12px" gives its
         // leading 12. Both bring a warning but no usage text, while "2e0" is a complete number
         // and passes silently.
         EXPECT_TRUE(o.startFrame.overridden && o.startFrame.value == 0);
         EXPECT_EQ(o.xResolution.value, 12);
         EXPECT_EQ(o.gamma.value, 2);
       }},
      {"format_unknown",
       {"-of", "webp", "s"},
       0,
       false,
       "Unrecognized output format: `webp'.\n"
       "Please use one of: gif si soft softimage rla qwv quellmark tiff tif tiff16 tif16\n"
       "                   qrg rgb qrg16 rgb16 ostra ost pix iff vrx ondrel jpeg jpg eps\n"
       "                   kova16 iff16 cineon cin fido qtl quantel tga targa bmp\n"
       "\t\t\t\t\tqrgmv mv qt Quicktime QuickTime AVI avi\n"
       "                   exr png\n",
       [](O o, A) { EXPECT_FALSE(o.outputFormat.overridden); }},
      {"filter",
       {"-pft", "Gaussian", "s"},
       0,
       false,
       "",
       [](O o, A) { EXPECT_EQ(o.pixelFilterType.value, 4); }},
      {"filter_unknown",
       {"-pft", "lanczos", "s"},
       0,
       false,
       "Unrecognized filter type: `lanczos'.\nPlease use one of: box catmullrom triangle sinc gaussian "
       "quadraticbspline plugin\n",
       [](O o, A) { EXPECT_FALSE(o.pixelFilterType.overridden); }},
      {"antialiasing",
       {"-eaa", "MEDIUM", "s"},
       0,
       false,
       "",
       [](O o, A) { EXPECT_EQ(o.edgeAntiAliasing.value, 2); }},
      {"antialiasing_unknown",
       {"-eaa", "best", "s"},
       0,
       false,
       "Unrecognized Edge Antialiasing Mode best\nPlease use one of: highest high medium low\n",
       [](O o, A) { EXPECT_TRUE(o.edgeAntiAliasing.overridden && o.edgeAntiAliasing.value == 0); }},
      {"no_argument_flags",
       {"-amt", "-rep", "-keepPreImage", "-cont", "-at", "-tm", "s"},
       0,
       false,
       "",
       [](O o, A a) {
         EXPECT_TRUE(o.abortOnMissingTexture.value && o.dontReplaceRendering.value && o.keepPreImage.value);
         // -cont is kept in the application and not in the overrides record. -at and -tm need only
         // be accepted without a message.
         EXPECT_TRUE(a.fContinueOnRenderErrors);
       }},
      {"verbose_and_region",
       {"-verbose", "on", "-xl", "1", "-xr", "2", "-yl", "3", "-yh", "4", "s"},
       0,
       false,
       "",
       [](O o, A) {
         EXPECT_TRUE(o.verbose);
         // One sum checks four edges: 1 + 2*10 + 3*100 + 4*1000 = 4321. Each edge has its own
         // decimal place, so two swapped values would change the total.
         EXPECT_EQ(o.xLeft.value + o.xRight.value * 10 + o.yLow.value * 100 + o.yHigh.value * 1000, 4321);
       }},
      {"two_scenes",
       {"a.ksl", "b.ksl"},
       -1,
       true,
       "More than one scene file specified: a.ksl and b.ksl\n",
       nullptr},
      {"no_scene", {"-x", "5"}, 0, true, "No file name supplied for \"-render\" flag.\n", nullptr},
      {"help_returns_at_once",
       {"-x", "5", "-help", "-bogus"},
       0,
       true,
       "",
       [](O o, A a) {
         // What came before -help is kept, and the parse ends there: -bogus is not reported, nor
         // is the absent scene.
         EXPECT_EQ(o.xResolution.value, 5);
         EXPECT_FALSE(a.fSceneFileGiven);
       }},
      {"port_flag", {"-Afoo", "1234", "s"}, 0, false, "", nullptr},
      {"port_flag_missing",
       {"s", "-A"},
       0,
       true,
       "No character string argument supplied for \"-A\" flag.\n",
       nullptr},
      {"render_directory_absolute_as_typed",
       {"-rd", "/no/such/dir/", "s"},
       0,
       false,
       "",
       [](O o, A) { EXPECT_EQ(o.renderDirectory.value, "/no/such/dir/"); }},
      {"render_directory_drive_as_typed",
       {"-rd", "C:\\out\\", "s"},
       0,
       false,
       "",
       [](O o, A) { EXPECT_EQ(o.renderDirectory.value, "C:/out/"); }},
      {"render_directory_relative_invalid", {"-rd", "no-such-subdir", "s"}, -1, false, nullptr, nullptr},
  };
}

// Holds no state; it gives the table's Case to the test body.
class RenderFlags : public ::testing::TestWithParam<Case> {};

TEST_P(RenderFlags, ParseIntoOverrides) {
  const Case &c = GetParam();
  // Clears KOVA_PROJECT and the mode flags before the application is constructed. The overrides
  // need no reset here, since every parse begins with a fresh record.
  reset_launch_state();
  Argv args(c.words);
  TkovaApp app;
  bool usage = false;
  testing::internal::CaptureStderr();
  // The words are passed directly, without installing them in the environment. Index 1 skips the
  // program name that Argv puts in front.
  int result = app.parseRenderFlags(args.argc(), args.argv(), 1, usage, "-proj");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(usage, c.usage);
  // A null text skips the comparison. The row with an invalid relative directory needs this
  // because its message contains the current directory, which depends on where the tests run.
  if (c.stderr_text) EXPECT_EQ(err, c.stderr_text);
  // The record is fetched after the parse, so the checks see what this row stored.
  if (c.check) c.check(TrenderGlobalsOverrides::theInstance(), app);
}

INSTANTIATE_TEST_SUITE_P(Table, RenderFlags, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A relative directory is completed from the working directory and must exist. Absolute and drive
// paths are kept as typed instead, as the table shows with /no/such/dir/, which does not have to
// exist and keeps its last slash.
TEST(RenderFlags, RelativeDirectoryIsMadeAbsoluteAndChecked) {
  TempHome home;
  std::filesystem::create_directory(home.dir / "images");
  auto cwd = std::filesystem::current_path();
  // Makes the temporary home the base for relative paths, so "images/" names the directory just
  // created.
  std::filesystem::current_path(home.dir);
  Argv args({"-rd", "images/", "s"});
  TkovaApp app;
  bool usage = false;
  EXPECT_EQ(app.parseRenderFlags(args.argc(), args.argv(), 1, usage, "-proj"), 0);
  // canonical resolves symbolic links in the temporary path, so the comparison holds where /tmp is
  // itself a link. The slash typed after images is dropped.
  EXPECT_EQ(TrenderGlobalsOverrides::theInstance().renderDirectory.value,
            std::filesystem::canonical(home.dir).string() + "/images");

  Argv bad({"-rd", "missing", "s"});
  testing::internal::CaptureStderr();
  // The message names the completed path, not the word as typed, which shows the user where the
  // directory was looked for.
  EXPECT_EQ(app.parseRenderFlags(bad.argc(), bad.argv(), 1, usage, "-proj"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Invalid directory for the -rd renderFlag : " + std::filesystem::canonical(home.dir).string() +
                "/missing\n");
  // The working directory belongs to the whole process, and the home is deleted when this test
  // ends, so the old one is restored first.
  std::filesystem::current_path(cwd);
}

TEST(RenderFlags, ProjectGoesIntoTheEnvironment) {
  // Unsets KOVA_PROJECT, so the value found below can only come from this parse.
  reset_launch_state();
  Argv args({"-proj", "C:\\p", "s"});
  TkovaApp app;
  bool usage = false;
  EXPECT_EQ(app.parseRenderFlags(args.argc(), args.argv(), 1, usage, "-proj"), 0);
  ASSERT_NE(getenv("KOVA_PROJECT"), nullptr);
  EXPECT_STREQ(getenv("KOVA_PROJECT"), "C:/p");
}

TEST(RenderFlags, EachParseStartsFromAFreshRecord) {
  TkovaApp app;
  bool usage = false;
  Argv first({"-x", "5", "-cam", "c", "s"});
  // Leaves a resolution and a camera in the shared record. The second parse names neither, so both
  // must be gone afterwards; otherwise settings would leak from one parse into the next.
  app.parseRenderFlags(first.argc(), first.argv(), 1, usage, "-proj");
  Argv second({"s"});
  app.parseRenderFlags(second.argc(), second.argv(), 1, usage, "-proj");
  EXPECT_FALSE(TrenderGlobalsOverrides::theInstance().xResolution.overridden);
  EXPECT_EQ(TrenderGlobalsOverrides::theInstance().cameras, nullptr);
}

}  // namespace
