// Renderer on tiny images: silhouettes and coverage, shadows, depth, reflections, filters, threads.
#include "tracer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "frame_render.h"
#include "pixel_filter.h"
#include "scene_commands.h"
#include "world.h"

namespace {

using namespace krender;

void run(kscene::scene_model &scene, const std::string &command, std::vector<std::string> words) {
  auto r = kscene::run_command(scene, command, words);
  ASSERT_TRUE(r.ok) << r.error;
}

world world_of(const kscene::scene_model &scene, double time = 0) {
  texture_cache textures;
  return build_world(
      scene, time, [](const std::string &) { return true; }, textures, nullptr);
}

frame_buffer render(const world &w, const camera_view &cam, frame_request q) {
  frame_buffer out;
  render_frame(q, {time_slice{&w, cam}}, out);
  return out;
}

float alpha(const frame_buffer &f, int x, int y) {
  return f.rgba[(size_t(y) * f.width + x) * 4 + 3];
}
float depth(const frame_buffer &f, int x, int y) {
  return f.depth[size_t(y) * f.width + x];
}

// A unit sphere at the origin seen from z = 10 with a field of view that makes it 16 of 32 pixels wide.
struct sphere_view : ::testing::Test {
  kscene::scene_model scene;
  world w;
  camera_view cam;
  frame_request q;
  void SetUp() override {
    run(scene, "sphere", {"-name", "ball", "-radius", "1"});
    run(scene, "pointLight", {"-position", "0", "0", "10"});
    w = world_of(scene);
    // tan(fov / 2) = 2 / 10 at distance 10 puts the sphere's edge (about 1.005 across) at a quarter of the
    // width.
    cam = make_camera({0, 0, 10}, {0, 0, 0}, 2 * std::atan(0.2) * 180 / M_PI, 1);
    q.width = q.height = 32;
  }
};

TEST_F(sphere_view, SilhouetteAndCoverage) {
  frame_buffer one = render(w, cam, q);
  EXPECT_EQ(alpha(one, 16, 16), 1.0f);
  EXPECT_EQ(alpha(one, 0, 0), 0.0f);
  EXPECT_EQ(alpha(one, 31, 16), 0.0f);
  EXPECT_EQ(alpha(one, 9, 16), 1.0f);  // inside the silhouette, 16 +- 8 pixels
  EXPECT_EQ(alpha(one, 6, 16), 0.0f);  // outside it
  // Colour is premultiplied: nothing where nothing was hit, lit where the sphere faces the light.
  EXPECT_EQ(one.rgba[0], 0.0f);
  EXPECT_GT(one.rgba[(16 * 32 + 16) * 4], 0.5f);

  q.samples = 16;
  frame_buffer many = render(w, cam, q);
  // Pixels on the outline are partly covered, and only those.
  int partial = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      float a = alpha(many, x, y);
      if (a > 0 && a < 1) {
        ++partial;
        double r = std::hypot(x + 0.5 - 16, y + 0.5 - 16);
        EXPECT_NEAR(r, 8.04, 1.0) << x << "," << y;
      }
    }
  EXPECT_GT(partial, 30);
  EXPECT_EQ(alpha(many, 16, 16), 1.0f);
}

TEST_F(sphere_view, DepthIsDistanceAlongTheCameraAxis) {
  frame_buffer f = render(w, cam, q);
  EXPECT_NEAR(depth(f, 16, 16), 9.0, 0.01);  // the sphere's front at z = 1, seen from z = 10
  EXPECT_EQ(depth(f, 0, 0), 0.0f);
}

TEST_F(sphere_view, RegionLeavesTheRestEmpty) {
  q.x_left = 16;
  q.x_right = 31;
  q.y_low = 0;
  q.y_high = 15;  // the bottom right quarter
  frame_buffer f = render(w, cam, q);
  EXPECT_EQ(alpha(f, 10, 16), 0.0f);  // covered by the sphere but left of the region
  EXPECT_EQ(alpha(f, 17, 17), 1.0f);  // row 17 from the top is row 14 from the bottom
  EXPECT_EQ(alpha(f, 17, 14), 0.0f);  // above the region
}

TEST_F(sphere_view, ThreadCountDoesNotChangeThePicture) {
  q.samples = 4;
  q.filter = make_filter(4, true);
  q.threads = 1;
  frame_buffer a = render(w, cam, q);
  q.threads = 3;
  q.band_rows = 3;
  frame_buffer b = render(w, cam, q);
  EXPECT_EQ(a.rgba, b.rgba);
  EXPECT_EQ(a.depth, b.depth);
}

// Two moments of the shutter with the ball at x = -0.5 and x = +0.5: where only one of them has it, half the
// samples see it.
TEST_F(sphere_view, MotionBlurSpreadsCoverageOverTheShutter) {
  kscene::scene_model moving;
  run(moving, "sphere", {"-name", "ball"});
  run(moving, "setKey", {"ball.translateX", "-t", "0", "-v", "-0.5"});
  run(moving, "setKey", {"ball.translateX", "-t", "1", "-v", "0.5"});
  world early = world_of(moving, 0), late = world_of(moving, 1);
  q.samples = 64;
  frame_buffer out;
  render_frame(q, {time_slice{&early, cam}, time_slice{&late, cam}}, out);
  EXPECT_EQ(alpha(out, 16, 16), 1.0f);           // covered at both moments
  EXPECT_NEAR(alpha(out, 6, 16), 0.5f, 0.01f);   // only while the ball is left
  EXPECT_NEAR(alpha(out, 25, 16), 0.5f, 0.01f);  // only while it is right
  EXPECT_EQ(alpha(out, 0, 0), 0.0f);
}

TEST(tracer, PlaneDepthIsTheSameAcrossTheImage) {
  kscene::scene_model scene;
  run(scene, "plane", {"-name", "ground"});
  world w = world_of(scene);
  camera_view cam = make_camera({0, 5, 0}, {0, 0, 0}, 60, 1);
  frame_request q;
  q.width = q.height = 8;
  frame_buffer f = render(w, cam, q);
  for (int y : {0, 3, 7})
    for (int x : {0, 4, 7}) EXPECT_NEAR(depth(f, x, y), 5.0, 1e-4) << x << "," << y;
}

// Light slants down along +x: the ball at height 2 shades the ground around x = 2.
TEST(tracer, ShadowFallsWhereTheLightIsBlocked) {
  kscene::scene_model scene;
  run(scene, "plane", {"-name", "ground"});
  run(scene, "sphere", {"-name", "ball", "-center", "0", "2", "0", "-radius", "0.5"});
  run(scene, "directionalLight", {"-name", "sun", "-direction", "1", "-1", "0"});
  world w = world_of(scene);
  trace_options o;
  auto down_at = [&](double x) { return trace(w, {{x, 10, 0}, {0, -1, 0}}, o).x; };
  EXPECT_LT(down_at(2), 0.1);
  EXPECT_GT(down_at(-2), 0.4);
  EXPECT_GT(down_at(4), 0.4);
  o.shadows = false;
  EXPECT_GT(trace(w, {{2, 10, 0}, {0, -1, 0}}, o).x, 0.4);
  // Lights can leave shadows out on their own.
  run(scene, "directionalLight", {"-name", "sun", "-shadows", "off"});
  o.shadows = true;
  world unshadowed = world_of(scene);
  EXPECT_GT(trace(unshadowed, {{2, 10, 0}, {0, -1, 0}}, o).x, 0.4);
}

TEST(tracer, ReflectionsNeedRayTracingAndStopAtTheLimit) {
  kscene::scene_model scene;
  run(scene, "material",
      {"-name", "mirror", "-color", "0", "0", "0", "-reflectivity", "1", "-specular", "0"});
  run(scene, "material",
      {"-name", "red", "-color", "1", "0", "0", "-ambient", "1", "-diffuse", "0", "-specular", "0"});
  run(scene, "plane", {"-name", "floor", "-material", "mirror"});
  run(scene, "sphere", {"-name", "ball", "-center", "0", "3", "0", "-material", "red"});
  world w = world_of(scene);
  trace_options o;
  ray down{{0, 1, 0}, {0, -1, 0}};  // looks at the mirror under the ball, which shows the ball
  EXPECT_NEAR(trace(w, down, o).x, 1.0, 1e-6);
  o.reflections = false;
  EXPECT_NEAR(trace(w, down, o).x, 0.0, 1e-6);
  o.reflections = true;
  o.reflection_limit = 0;
  EXPECT_NEAR(trace(w, down, o).x, 0.0, 1e-6);
}

TEST(tracer, BoxesAndMeshesAreHit) {
  kscene::scene_model scene;
  run(scene, "box", {"-name", "crate", "-center", "0", "0", "0", "-size", "2", "2", "2"});
  run(scene, "mesh",
      {"-name", "tri", "-vertices", "-1", "-1", "5", "1", "-1", "5", "0", "1", "5", "-faces", "0", "1", "2"});
  world w = world_of(scene);
  hit_record hit;
  ASSERT_TRUE(intersect(w, {{0, 0, 10}, {0, 0, -1}}, 1e-9, 1e9, hit));
  EXPECT_NEAR(hit.distance, 5.0, 1e-9);  // the triangle at z = 5 comes first
  ASSERT_TRUE(intersect(w, {{0.9, 0.9, 10}, {0, 0, -1}}, 1e-9, 1e9, hit));
  EXPECT_NEAR(hit.distance, 9.0, 1e-9);  // beside the triangle: the box's face at z = 1
  EXPECT_NEAR(hit.normal.z, 1.0, 1e-9);
  EXPECT_FALSE(intersect(w, {{3, 0, 10}, {0, 0, -1}}, 1e-9, 1e9, hit));
}

TEST(pixel_filter, Weights) {
  struct row {
    int code;
    double at, expected;
  } rows[] = {
      {0, 0.0, 1}, {0, 0.49, 1},   {0, 0.51, 0},  {2, 0.0, 1},       {2, 0.5, 0.5}, {2, 1.0, 0},
      {1, 0.0, 1}, {1, 1.0, 0},    {1, 2.0, 0},   {1, 1.5, -0.0625}, {3, 0.0, 1},   {3, 1.0, 0},
      {3, 3.0, 0}, {5, 0.0, 0.75}, {5, 0.5, 0.5}, {5, 1.5, 0},       {4, 1.5, 0},
  };
  for (const row &r : rows)
    EXPECT_NEAR(make_filter(r.code, true).weight(r.at), r.expected, 1e-9) << r.code << " " << r.at;
  pixel_filter g = make_filter(4, true);
  EXPECT_GT(g.weight(0.0), g.weight(0.5));
  EXPECT_GT(g.weight(0.5), g.weight(1.0));
  // Without -ufil every filter is the single-pixel box; the plug-in filter falls back to it.
  EXPECT_EQ(make_filter(4, false).radius, 0.5);
  EXPECT_EQ(make_filter(6, true).type, filter_type::box);
}

}  // namespace
