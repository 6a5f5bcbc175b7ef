// The main window's preview: the scene through a camera, over the background, hidden layers left out.
#include "preview_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "preview_worker.h"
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
  std::vector<int> reported;
  std::vector<unsigned char> first_band;
  request.band_done = [&](const preview_image &so_far, int rows) {
    if (reported.empty()) first_band = so_far.rgb;
    reported.push_back(rows);
  };
  ASSERT_TRUE(render_preview(scene, request, banded, error));
  EXPECT_EQ(banded.rgb, whole.rgb);
  ASSERT_GT(reported.size(), 1u);
  EXPECT_EQ(reported.back(), 90);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  // The first band shows before the rest: rows below it are still the background.
  size_t below = size_t(reported.front()) * 50 * 3;
  EXPECT_TRUE(std::equal(first_band.begin(), first_band.begin() + below, whole.rgb.begin()));
  preview_image background;
  fill_background(background, 50, 90, request.background);
  EXPECT_TRUE(std::equal(first_band.begin() + below, first_band.end(), background.rgb.begin() + below));

  // A picture no longer wanted stops at the next band, with no message.
  reported.clear();
  request.cancelled = [&] { return !reported.empty(); };
  EXPECT_FALSE(render_preview(scene, request, banded, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(reported.size(), 1u);
}

TEST(PreviewWorker, TheNewestSceneIsTheOneShown) {
  std::atomic<int> wakes = 0;
  preview_worker worker([&] { ++wakes; });
  auto job_of = [](const kscene::scene_model &scene) {
    preview_worker::job j;
    j.scene = std::make_shared<const kscene::scene_model>(scene);
    j.request.width = 40;
    j.request.height = 30;
    return j;
  };
  // What is there to pick up once the worker is idle: the last picture made.
  auto finished = [&] {
    while (worker.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::optional<preview_worker::picture> p = worker.take();
    EXPECT_TRUE(p && p->finished);
    return p.value_or(preview_worker::picture{});
  };
  kscene::scene_model scene;
  run(scene, "pointLight", {"-position", "10", "10", "10"});
  worker.submit(job_of(scene));  // an empty stage: dropped or shown, the box below is what stays
  run(scene, "box", {"-size", "3", "2", "1", "-name", "crate"});
  worker.submit(job_of(scene));
  preview_worker::picture shown = finished();
  EXPECT_TRUE(shown.rendered);
  preview_request alone;
  alone.width = 40;
  alone.height = 30;
  preview_image expected;
  std::string error;
  ASSERT_TRUE(render_preview(scene, alone, expected, error));
  EXPECT_EQ(shown.image.rgb, expected.rgb);

  // The same scene again makes no new picture.
  int before = wakes;
  worker.submit(job_of(scene));
  while (worker.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(worker.take().has_value());
  EXPECT_EQ(wakes, before);

  // A scene without the camera asked says why.
  preview_worker::job bad = job_of(scene);
  bad.request.camera = "nowhere";
  bad.fingerprint = "nowhere";
  worker.submit(std::move(bad));
  preview_worker::picture refused = finished();
  EXPECT_FALSE(refused.rendered);
  EXPECT_EQ(refused.error, "No camera named \"nowhere\".");
}
}  // namespace

namespace {
// The preview looks at the scene again only when its revision moves: every edit moves it, questions do not.
TEST(PreviewRender, SceneRevisionMovesWithEveryEditOnly) {
  kscene::scene_model scene;
  struct Step {
    const char *command;
    std::vector<std::string> words;
    bool edits;
  };
  const Step steps[] = {
      {"sphere", {"-name", "ball"}, true},
      {"getAttr", {"ball.translateX"}, false},
      {"ls", {}, false},
      {"select", {"ball"}, false},
      {"setAttr", {"ball.translateX", "2"}, true},
      {"setKey", {"-attribute", "ball.translateY", "-time", "2", "-value", "1"}, true},
      {"delete", {"ball"}, true},
  };
  for (const Step &step : steps) {
    unsigned long long before = scene.revision;
    run(scene, step.command, step.words);
    EXPECT_EQ(scene.revision != before, step.edits) << step.command;
  }
  unsigned long long before = scene.revision;
  scene.changed = false;  // saved: nothing seen changes
  EXPECT_EQ(scene.revision, before);
  scene.reset();
  EXPECT_NE(scene.revision, before);
}
}  // namespace
