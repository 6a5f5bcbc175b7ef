// The main window's preview: the scene through a camera, over the background, hidden layers left out.
#include "preview_render.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "scene_commands.h"

namespace {
const rgb_colour background{0.2, 0.4, 0.6};
const unsigned char background_bytes[3] = {51, 102, 153};

void run(kscene::scene_model &scene, const std::string &command, std::vector<std::string> words) {
  ASSERT_TRUE(kscene::run_command(scene, command, words).ok) << command;
}

std::array<unsigned char, 3> pixel(const preview_image &img, int x, int y) {
  const unsigned char *p = &img.rgb[(size_t(y) * img.width + x) * 3];
  return {p[0], p[1], p[2]};
}

bool is_background(const preview_image &img, int x, int y) {
  auto p = pixel(img, x, y);
  return p[0] == background_bytes[0] && p[1] == background_bytes[1] && p[2] == background_bytes[2];
}

preview_image render(const kscene::scene_model &scene, const std::string &camera = "") {
  preview_request request;
  request.camera = camera;
  request.width = 64;
  request.height = 48;
  request.background = background;
  preview_image img;
  std::string error;
  EXPECT_TRUE(render_preview(scene, request, img, error)) << error;
  return img;
}

TEST(PreviewRender, ShowsTheSceneOverTheBackground) {
  kscene::scene_model scene;
  run(scene, "pointLight", {"-position", "10", "10", "10"});
  run(scene, "material", {"-name", "red", "-color", "1", "0", "0"});
  run(scene, "sphere", {"-radius", "2", "-material", "red", "-name", "ball"});
  preview_image img = render(scene);
  ASSERT_EQ(img.width, 64);
  ASSERT_EQ(img.height, 48);
  auto centre = pixel(img, 32, 24);
  EXPECT_GT(centre[0], centre[1] + 60);  // red, with some white from the highlight
  EXPECT_EQ(centre[1], centre[2]);
  EXPECT_TRUE(is_background(img, 0, 0));
  EXPECT_TRUE(is_background(img, 63, 47));
}

TEST(PreviewRender, HiddenDisplayLayersDoNotShow) {
  kscene::scene_model scene;
  run(scene, "sphere", {"-radius", "2", "-name", "ball"});
  run(scene, "displayLayer", {"-members", "ball", "-visibility", "0", "-name", "hidden"});
  EXPECT_TRUE(is_background(render(scene), 32, 24));
}

TEST(PreviewRender, NamedCameraMustExist) {
  kscene::scene_model scene;
  preview_request request;
  request.camera = "top";
  preview_image img;
  std::string error;
  EXPECT_FALSE(render_preview(scene, request, img, error));
  EXPECT_EQ(error, "No camera named \"top\".");
  // Looking away from the sphere shows only the background.
  run(scene, "sphere", {"-radius", "1", "-name", "ball"});
  run(scene, "camera", {"-position", "0", "0", "10", "-aim", "0", "0", "20", "-name", "away"});
  EXPECT_TRUE(is_background(render(scene, "away"), 32, 24));
  EXPECT_FALSE(is_background(render(scene, "persp"), 32, 24));
}
}  // namespace

namespace {
TEST(PreviewRender, BandsWithProgressGiveTheSamePicture) {
  kscene::scene_model scene;
  run(scene, "pointLight", {"-position", "10", "10", "10"});
  run(scene, "box", {"-size", "3", "2", "1", "-name", "crate"});
  preview_request request;
  request.width = 50;
  request.height = 90;  // not a whole number of bands
  preview_image whole, banded;
  std::string error;
  ASSERT_TRUE(render_preview(scene, request, whole, error));
  std::vector<double> reported;
  request.progress = [&](double f) { reported.push_back(f); };
  ASSERT_TRUE(render_preview(scene, request, banded, error));
  EXPECT_EQ(banded.rgb, whole.rgb);
  ASSERT_FALSE(reported.empty());
  EXPECT_DOUBLE_EQ(reported.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
}
}  // namespace
