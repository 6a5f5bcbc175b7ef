// Scene commands and the scene model: flags into attributes, keys and their interpolation, errors, the
// scene written back.
#include <gtest/gtest.h>

#include "scene_commands.h"

namespace {

using namespace kscene;

// Hands back the result without checking it, since some tests expect a refusal and read its error.
command_result run(scene_model &s, const std::string &command, std::vector<std::string> words) {
  return run_command(s, command, words);
}

TEST(scene, NewSceneHasRenderSettingsAndACamera) {
  scene_model s;
  ASSERT_NE(s.find("persp"), nullptr);
  EXPECT_EQ(s.globals().value("xResolution"), 320);
  // The nodes that a new scene starts with don't count as a change.
  EXPECT_FALSE(s.changed);
}

TEST(scene, KindCommandsSetAttributesAndNameNodes) {
  scene_model s;
  auto r = run(s, "sphere", {"-radius", "2", "-center", "1", "-2", "3.5"});
  ASSERT_TRUE(r.ok) << r.error;
  // A node made without a name gets its kind and a number, and the command's text returns that
  // name.
  EXPECT_EQ(r.text, "sphere1");
  const node *n = s.find("sphere1");
  EXPECT_EQ(n->value("radius"), 2);
  EXPECT_EQ(n->value("translateY"), -2);
  EXPECT_EQ(n->value("translateZ"), 3.5);
  EXPECT_TRUE(s.changed);
  // The same command on an existing name edits it.
  ASSERT_TRUE(run(s, "sphere", {"-name", "sphere1", "-radius", "3"}).ok);
  EXPECT_EQ(s.find("sphere1")->value("radius"), 3);
  // An edit touches just the attributes it names: the x set by -center earlier is still 1.
  EXPECT_EQ(s.find("sphere1")->value("translateX"), 1);
  ASSERT_TRUE(run(s, "renderGlobals",
                  {"-size", "64", "48", "-format", "tga", "-imageName", "shot", "-renderAll", "off"})
                  .ok);
  EXPECT_EQ(s.globals().value("xResolution"), 64);
  // Words become numbers on the way in: "tga" is stored as code 19 and "off" as 0.
  EXPECT_EQ(s.globals().value("outputFormat"), 19);
  EXPECT_EQ(s.globals().value("renderAll"), 0);
  EXPECT_EQ(s.globals().image, "shot");
}

// Each row runs on a new scene, and the error must match word for word. In the first mesh row
// three numbers make one vertex, so index 0 is the last that exists.
TEST(scene, BadCommandsAreRefusedAndChangeNothing) {
  struct row {
    const char *command;
    std::vector<std::string> words;
    const char *error;
  } rows[] = {
      {"sphere", {"-radius"}, "sphere: flag \"-radius\" takes one value"},
      {"sphere", {"-colour", "1"}, "sphere: unknown flag \"-colour\""},
      {"sphere", {"-center", "1", "2"}, "sphere: flag \"-center\" takes three numbers"},
      {"sphere", {"-name", "persp"}, "sphere: \"persp\" is not a sphere"},
      {"sphere", {"-name", "a.b"}, "sphere: a name may not hold '.', '\"' or white space: \"a.b\""},
      {"mesh", {"-vertices", "0", "0", "0", "-faces", "0", "0", "1"}, "mesh: face index 1 names no vertex"},
      {"mesh", {"-vertices", "0", "0"}, "mesh: flag \"-vertices\" takes x y z for each vertex"},
      {"setAttr", {"nobody.radius", "1"}, "setAttr: no object named \"nobody\""},
      {"setKey", {"persp.fov", "-value", "3"}, "setKey: expected -attribute object.attribute and -time"},
      {"setKey",
       {"-attribute", "persp.nothing", "-time", "1"},
       "setKey: \"persp.nothing\" is not a numeric attribute"},
      {"select", {"ghost"}, "select: no object named \"ghost\""},
      {"delete", {"defaultRenderGlobals"}, "delete: cannot delete \"defaultRenderGlobals\""},
  };
  for (const row &r : rows) {
    scene_model s;
    // The whole scene as a script, taken before and after, shows that a refused command leaves
    // nothing half done, such as a sphere created before its flag turned out to be wrong.
    std::string before = s.to_script();
    auto result = run(s, r.command, r.words);
    EXPECT_FALSE(result.ok) << r.command;
    EXPECT_EQ(result.error, r.error);
    EXPECT_EQ(s.to_script(), before) << r.command;
  }
}

// The keys are set at times 1, 11 and 5, out of order, so they must be sorted by time before
// values between them come out right.
TEST(scene, KeysInterpolateLinearlyAndHoldOutside) {
  scene_model s;
  ASSERT_TRUE(run(s, "sphere", {"-name", "ball"}).ok);
  ASSERT_TRUE(run(s, "setKey", {"-attribute", "ball.translateX", "-time", "1", "-value", "0"}).ok);
  // The attribute may also come without its flag, and -t and -v work like -time and -value.
  ASSERT_TRUE(run(s, "setKey", {"ball.translateX", "-t", "11", "-v", "10"}).ok);
  ASSERT_TRUE(run(s, "setKey", {"ball.translateX", "-t", "5", "-v", "-4"}).ok);
  const node *n = s.find("ball");
  struct row {
    double time, value;
  } rows[] = {{0, 0}, {1, 0}, {3, -2}, {5, -4}, {8, 3}, {11, 10}, {20, 10}};
  // Time 3 is halfway from 0 to -4, giving -2; time 8 is halfway from -4 to 10, giving 3. Before
  // the first key and after the last, the nearest key's value holds.
  for (const row &r : rows) EXPECT_DOUBLE_EQ(n->value("translateX", r.time), r.value) << r.time;
  EXPECT_EQ(run(s, "getAttr", {"ball.translateX", "-time", "8"}).text, "3");
  // A key at an existing time replaces it.
  ASSERT_TRUE(run(s, "setKey", {"ball.translateX", "-t", "5", "-v", "0"}).ok);
  // With 0 at both time 1 and time 5, the value between them is now 0 instead of -2.
  EXPECT_DOUBLE_EQ(s.find("ball")->value("translateX", 3), 0);
  // Still three keys: the new one took the place of the old one at time 5.
  EXPECT_EQ(s.find("ball")->keys[s.find("ball")->attr_index("translateX")].size(), 3u);
}

TEST(scene, ScriptAndArchiveList) {
  scene_model s;
  ASSERT_TRUE(
      run(s, "material", {"-name", "wood", "-texture", "tex/wood.iff", "-color", "1", "0.5", "0"}).ok);
  // A second material with the same texture, so that the archive list has a duplicate to drop.
  ASSERT_TRUE(run(s, "material", {"-name", "wood2", "-texture", "tex/wood.iff"}).ok);
  ASSERT_TRUE(run(s, "mesh",
                  {"-name", "m", "-vertices", "0", "0", "0", "1", "0", "0", "0", "1", "0", "-faces", "0", "1",
                   "2", "-material", "wood"})
                  .ok);
  ASSERT_TRUE(run(s, "displayLayer", {"-name", "L", "-members", "m", "-visibility", "0"}).ok);
  ASSERT_TRUE(run(s, "setKey", {"m.translateY", "-t", "2", "-v", "0.25"}).ok);
  std::string script = s.to_script();
  // The script has an order of its own: the texture came before the colour in the command and
  // follows it here, and -color is written as its three channels.
  EXPECT_NE(
      script.find("material -name \"wood\" -colorR 1 -colorG 0.5 -colorB 0 -texture \"tex/wood.iff\";\n"),
      std::string::npos)
      << script;
  EXPECT_NE(script.find("mesh -name \"m\" -material \"wood\" -vertices 0 0 0 1 0 0 0 1 0 -faces 0 1 2;\n"),
            std::string::npos);
  EXPECT_NE(script.find("displayLayer -name \"L\" -visibility 0 -members \"m\";\n"), std::string::npos);
  // Keys are written as setKey commands of their own, not as part of the mesh's line.
  EXPECT_NE(script.find("setKey -attribute \"m.translateY\" -time 2 -value 0.25;\n"), std::string::npos);
  EXPECT_EQ(s.archive_list(), std::vector<std::string>{"tex/wood.iff"});
}

// Case is ignored, several words may share a code ("TIF" and "Tiff" are both 3), a number stands
// for itself, and an unknown word gives -1.
TEST(scene, FormatAndFilterWords) {
  EXPECT_EQ(format_code("TIF"), 3);
  EXPECT_EQ(format_code("Tiff"), 3);
  EXPECT_EQ(format_code("targa"), 19);
  EXPECT_EQ(format_code("QuickTime"), 22);
  EXPECT_EQ(format_code("19"), 19);
  EXPECT_EQ(format_code("EXR"), 25);
  EXPECT_EQ(format_code("png"), 24);
  EXPECT_EQ(format_code("webp"), -1);
  EXPECT_EQ(filter_code("Gaussian"), 4);
  EXPECT_EQ(filter_code("lanczos"), -1);
}

}  // namespace
