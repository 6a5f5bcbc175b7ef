// Texture filtering and the sky: mip-map levels chosen for footprints, filtered colours against the true
// average, footprints of slanted views, and directions into the environment picture.
#include <gtest/gtest.h>

#include <cmath>

#include "footprint.h"
#include "mip_map.h"
#include "render_settings.h"
#include "scene_commands.h"
#include "sky.h"
#include "texture.h"

namespace {

using namespace krender;

// A grey texture whose texels the function gives, with its mip-map.
template <typename F>
texture make_texture(int width, int height, F value) {
  texture t;
  t.width = width;
  t.height = height;
  t.texels.assign(width, height, texel_kind::f32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float v = float(value(x, y)), rgb[3] = {v, v, v};
      t.texels.set(size_t(y) * width + x, rgb);
    }
  t.build_mips();
  return t;
}

TEST(mip_map, LevelAndProbesForAKnownFootprint) {
  // A 256x256 picture has nine levels; footprints in texels of the full size.
  struct row {
    double along_u, along_v;  // the two axes: (along_u, 0) and (0, along_v) texels
    double level;
    int probes;
  } rows[] = {
      {1, 1, 0, 1},        {0.25, 0.25, 0, 1},  // a texel or less: the full picture
      {4, 4, 2, 1},        {16, 16, 4, 1},      // a square of 2^n texels: level n
      {2048, 2048, 8, 1},                       // more than the picture: its last level
      {16, 2, 1, 8},       {2, 16, 1, 8},       // 8:1 either way: eight probes of 2 texels
      {256, 1, 4, 16},                          // past the most probes: each covers 16 texels
      {8, 0, 0, 16},                            // a line
  };
  for (const row &r : rows) {
    uv_footprint f;
    f.ua = r.along_u / 256;
    f.vb = r.along_v / 256;
    lookup_plan plan = plan_lookup(256, 256, 9, f);
    EXPECT_NEAR(plan.level, r.level, 1e-9) << r.along_u << " x " << r.along_v;
    EXPECT_EQ(plan.probes, r.probes) << r.along_u << " x " << r.along_v;
  }
}

TEST(mip_map, EveryLevelKeepsTheMeanAtOddSizes) {
  texture t = make_texture(7, 5, [](int x, int y) { return (x * 3 + y * 5) % 7 / 6.0; });
  auto mean_of = [](const image_level &l) {
    double sum = 0;
    for (size_t i = 0; i < size_t(l.width) * l.height; ++i) {
      float p[3];
      l.get(i, p);
      sum += p[0] + p[1] + p[2];
    }
    return sum / (3.0 * l.width * l.height);
  };
  const double mean = mean_of(t.texels);
  ASSERT_EQ(t.mips.size(), 2u);  // 3x2, then 1x1
  for (const image_level &l : t.mips) EXPECT_NEAR(mean_of(l), mean, 1e-5) << l.width << "x" << l.height;
  EXPECT_EQ(t.mips.back().width, 1);
  EXPECT_EQ(t.mips.back().height, 1);
}

TEST(mip_map, FilteredColourIsTheAverageOverTheFootprint) {
  // Single-texel checks average to 0.5 over anything wider than a few texels; a point sample is 0 or 1.
  texture checks = make_texture(64, 64, [](int x, int y) { return (x + y) % 2; });
  // Columns: only u changes. Rows: only v changes.
  texture columns = make_texture(64, 64, [](int x, int) { return x % 2; });
  texture rows = make_texture(64, 64, [](int, int y) { return y % 2; });
  double centre_u = 10.5 / 64, centre_v = 20.5 / 64;  // a texel's centre: point value exact
  struct row {
    const texture *t;
    double ua, va, ub, vb;  // footprint axes in texels
    double expected, tolerance;
  } cases[] = {
      {&checks, 8, 0, 0, 8, 0.5, 0.02},
      {&checks, 0, 0, 0, 0, 0, 1e-6},     // no footprint: the texel itself
      {&columns, 16, 0, 0, 1, 0.5, 0.05},  // long across the columns: averaged
      {&rows, 16, 0, 0, 1, 0, 0.1},        // long along the rows: stays sharp, where trilinear would blur
      {&checks, 11, 11, -11, 11, 0.5, 0.03},  // a slanted square
  };
  for (const row &c : cases) {
    uv_footprint f{c.ua / 64, c.va / 64, c.ub / 64, c.vb / 64};
    vec3 got = c.t->filtered(centre_u, centre_v, f);
    EXPECT_NEAR(got.x, c.expected, c.tolerance) << c.ua << " " << c.va << " " << c.ub << " " << c.vb;
    EXPECT_NEAR(got.y, got.x, 1e-6);
  }
}

TEST(footprint, SlantedViewsStretchTheFootprintAlongTheSurface) {
  vec3 up{0, 1, 0}, gu{1, 0, 0}, gv{0, 0, 1};
  // Straight down: a circle of the cone's width.
  uv_footprint head_on = surface_footprint({0, -1, 0}, up, gu, gv, 0.1);
  EXPECT_NEAR(std::hypot(head_on.ua, head_on.va), 0.1, 1e-9);
  EXPECT_NEAR(std::hypot(head_on.ub, head_on.vb), 0.1, 1e-9);
  // At 30 degrees above the floor along -z: twice as long along v, as wide along u.
  vec3 slant = normalize({0, -0.5, -std::sqrt(0.75)});
  uv_footprint f = surface_footprint(slant, up, gu, gv, 0.1);
  EXPECT_NEAR(std::fabs(f.va), 0.2, 1e-9);
  EXPECT_NEAR(f.ua, 0, 1e-9);
  EXPECT_NEAR(std::fabs(f.ub), 0.1, 1e-9);
  // A thin ray has no footprint.
  uv_footprint none = surface_footprint(slant, up, gu, gv, 0);
  EXPECT_EQ(none.ua + none.va + none.ub + none.vb, 0);
}

TEST(sky, DirectionsIntoTheLatitudeLongitudePicture) {
  struct row {
    vec3 direction;
    double u, v;
  } rows[] = {
      {{0, 0, -1}, 0.5, 0.5},  {{1, 0, 0}, 0.75, 0.5}, {{-1, 0, 0}, 0.25, 0.5},
      {{0, 1, 0}, 0.5, 1.0},   {{0, -1, 0}, 0.5, 0.0}, {{0, 1, -1}, 0.5, 0.75},
  };
  for (const row &r : rows) {
    double u, v;
    environment_uv(r.direction, u, v);
    EXPECT_NEAR(u, r.u, 1e-9) << r.direction.x << " " << r.direction.y << " " << r.direction.z;
    EXPECT_NEAR(v, r.v, 1e-9) << r.direction.x << " " << r.direction.y << " " << r.direction.z;
  }
  // Behind the camera is the picture's left and right edge alike.
  double u, v;
  environment_uv({0, 0, 1}, u, v);
  EXPECT_NEAR(std::fabs(u - 0.5), 0.5, 1e-9);
}

TEST(sky, BackgroundOrPictureAndThePolesDoNotWrap) {
  // Top half white, bottom half black.
  texture picture = make_texture(8, 4, [](int, int y) { return y >= 2 ? 1.0 : 0.0; });
  sky plain{{0.2, 0.4, 0.6}, nullptr, true};
  vec3 c = plain.seen({{0, 0, 0}, {0, 1, 0}});
  EXPECT_DOUBLE_EQ(c.z, 0.6);
  sky pictured{{0.2, 0.4, 0.6}, &picture, true};
  EXPECT_NEAR(pictured.seen({{0, 0, 0}, {0, 1, 0}}).x, 1, 1e-6);  // straight up: the top row only
  EXPECT_NEAR(pictured.seen({{0, 0, 0}, {0, -1, 0}}).x, 0, 1e-6);
  // A wide cone at the horizon averages both halves.
  EXPECT_NEAR(pictured.seen({{0, 0, 0}, {0, 0, -1}, 0, 1.0}).x, 0.5, 0.1);
}

TEST(scene_words, SkyAndFilterSettingsAndTheSceneWrittenBack) {
  kscene::scene_model scene;
  render_settings fresh = settings_from_scene(scene);
  EXPECT_TRUE(fresh.texture_filter);
  EXPECT_EQ(fresh.background[0] + fresh.background[1] + fresh.background[2], 0);
  EXPECT_EQ(fresh.environment, "");
  auto r = kscene::run_command(scene, "renderGlobals",
                               {"-textureFilter", "off", "-background", "0.1", "0.2", "0.3", "-environment", "my sky.ppm"});
  ASSERT_TRUE(r.ok) << r.error;
  render_settings s = settings_from_scene(scene);
  EXPECT_FALSE(s.texture_filter);
  EXPECT_EQ(s.background[2], 0.3);
  EXPECT_EQ(s.environment, "my sky.ppm");
  EXPECT_EQ(kscene::run_command(scene, "getAttr", {"defaultRenderGlobals.environment"}).text, "my sky.ppm");
  EXPECT_EQ(scene.archive_list(), std::vector<std::string>{"my sky.ppm"});
  // The scene written out reads back the same.
  std::string script = scene.to_script();
  EXPECT_NE(script.find(" -environment \"my sky.ppm\""), std::string::npos) << script;
  EXPECT_NE(script.find(" -textureFilter 0"), std::string::npos) << script;
  EXPECT_NE(script.find(" -backgroundB 0.3"), std::string::npos) << script;
  // A wrong count of colour values is refused.
  r = kscene::run_command(scene, "renderGlobals", {"-background", "1", "1"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "renderGlobals: flag \"-background\" takes three numbers");
}

}  // namespace
