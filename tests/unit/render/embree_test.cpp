// Casting through Embree against the reference tracer that tests every primitive: the same silhouettes,
// depths and colours; meshes shaded smoothly across shared edges and flat across creases.
#include <gtest/gtest.h>

#include <cmath>

#include "embree_accel.h"
#include "frame_render.h"
#include "scene_commands.h"
#include "world.h"

namespace {

using namespace krender;
using words = std::vector<std::string>;

struct command {
  const char *name;
  words args;
};

kscene::scene_model scene_of(const std::vector<command> &commands) {
  kscene::scene_model scene;
  for (const command &c : commands) {
    auto r = kscene::run_command(scene, c.name, c.args);
    EXPECT_TRUE(r.ok) << r.error;
  }
  return scene;
}

struct picture {
  frame_buffer reference, embree, direct;
};

// The scene through the reference tracer, through Embree, and through the direct tests of small worlds.
picture both(const kscene::scene_model &scene, const camera_view &cam, int size, int samples = 1) {
  texture_cache textures;
  auto all = [](const std::string &) { return true; };
  world plain = build_world(scene, 0, all, textures, nullptr);
  world fast = build_world(scene, 0, all, textures, nullptr, false);
  world small = build_world(scene, 0, all, textures, nullptr, false);
  embree_context context;
  embree_accel accel(context, fast, cam.eye, true);
  embree_accel direct(context, small, cam.eye);
  frame_request q;
  q.width = q.height = size;
  q.samples = samples;
  q.threads = 2;
  picture p;
  render_frame(q, {time_slice{&plain, cam}}, p.reference);
  render_frame(q, {time_slice{&fast, cam}}, p.embree);
  render_frame(q, {time_slice{&small, cam}}, p.direct);
  return p;
}

const std::vector<command> lit = {
    {"pointLight", {"-position", "2", "5", "8"}},
    {"directionalLight", {"-direction", "-1", "-1", "-0.5"}},
};

std::vector<command> with_light(std::vector<command> c) {
  c.insert(c.end(), lit.begin(), lit.end());
  return c;
}

// Every scene the reference tracer renders: the same picture through Embree, but for the few pixels along
// edges where single-precision casting may fall on the other side.
TEST(embree, PicturesMatchTheReferenceTracer) {
  struct row {
    const char *what;
    std::vector<command> scene;
    vec3 eye, aim;
  } rows[] = {
      {"sphere", with_light({{"sphere", {"-name", "ball"}}}), {0, 0, 6}, {0, 0, 0}},
      {"plane to the horizon",
       with_light({{"plane", {"-name", "ground", "-point", "0", "-1", "0"}}}),
       {0, 0, 6},
       {0, -0.5, 0}},
      {"box", with_light({{"box", {"-name", "crate", "-size", "2", "1", "3"}}}), {3, 2, 5}, {0, 0, 0}},
      {"mesh",
       with_light({{"mesh",
                    {"-name", "tri", "-vertices", "-1", "-1", "0", "1", "-1", "0", "0", "1", "0", "-faces",
                     "0", "1", "2"}}}),
       {0, 0, 4},
       {0, 0, 0}},
      {"ball shadowing the ground beside a crate",
       with_light({{"plane", {"-name", "ground", "-point", "0", "-1", "0"}},
                   {"sphere", {"-name", "ball", "-center", "0", "0.5", "0"}},
                   {"box", {"-name", "crate", "-center", "2", "0", "-2", "-size", "1", "2", "1"}}}),
       {0, 2, 8},
       {0, 0, 0}},
      {"mirror floor",
       with_light({{"material", {"-name", "mirror", "-reflectivity", "0.8"}},
                   {"plane", {"-name", "floor", "-point", "0", "-1", "0", "-material", "mirror"}},
                   {"sphere", {"-name", "ball"}}}),
       {0, 1, 6},
       {0, 0, 0}},
  };
  for (const row &r : rows) {
    kscene::scene_model scene = scene_of(r.scene);
    picture p = both(scene, make_camera(r.eye, r.aim, 50, 1), 48);
    int coverage_differs = 0, colour_differs = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        const float *a = p.reference.colour_at(x, y), *b = p.embree.colour_at(x, y), *c = p.direct.colour_at(x, y);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], c[k], 1e-4) << r.what << " tested directly at " << x << "," << y;
        if (a[3] != b[3]) {
          ++coverage_differs;
          continue;
        }
        float za = *p.reference.depth_at(x, y), zb = *p.embree.depth_at(x, y);
        EXPECT_NEAR(za, zb, 1e-3 * std::max(1.0f, za)) << r.what << " depth at " << x << "," << y;
        for (int k = 0; k < 3; ++k)
          if (std::fabs(a[k] - b[k]) > 0.02f) ++colour_differs;
      }
    // Edges and shadow borders only: a handful of pixels of the 2304.
    EXPECT_LE(coverage_differs, 6) << r.what;
    EXPECT_LE(colour_differs, 12) << r.what;
  }
}

// A strip of two quads folded along the shared edge x = 0, seen from the front, lit from the side. Smoothly
// shaded, the light changes little across the fold; at a crease the two faces differ as flat faces do.
TEST(embree, SmoothAcrossASharedEdgeFlatAcrossACrease) {
  struct row {
    double fold_degrees;
    bool smooth;
  } rows[] = {{20, true}, {30, true}, {100, false}};
  for (const row &r : rows) {
    double t = std::tan(r.fold_degrees / 2 * M_PI / 180);  // each half turns away by half the fold
    auto num = [](double v) { return std::to_string(v); };
    kscene::scene_model scene = scene_of({
        {"mesh",
         {"-name", "strip", "-vertices", "-1", "-1", num(-t), "0", "-1", "0",     "1",      "-1", num(-t),
          "-1",    "1",     num(-t),     "0",  "1",  "0",     "1", "1",  num(-t), "-faces", "0",  "1",
          "4",     "0",     "4",         "3",  "1",  "2",     "5", "1",  "5",     "4"}},
        {"material", {"-name", "matte", "-specular", "0", "-ambient", "0"}},
        {"directionalLight", {"-direction", "-1", "0", "-1"}},
    });
    auto set = kscene::run_command(scene, "mesh", {"-name", "strip", "-material", "matte"});
    ASSERT_TRUE(set.ok);
    picture p = both(scene, make_camera({0, 0, 6}, {0, 0, 0}, 30, 1), 64);
    // The columns either side of the fold, in the middle row.
    double left = p.embree.colour_at(31, 32)[0], right = p.embree.colour_at(32, 32)[0];
    double flat_left = p.reference.colour_at(31, 32)[0], flat_right = p.reference.colour_at(32, 32)[0];
    EXPECT_GT(std::fabs(flat_left - flat_right), 0.05) << r.fold_degrees;  // the reference shades flat
    if (r.smooth)
      EXPECT_LT(std::fabs(left - right), 0.1 * std::fabs(flat_left - flat_right)) << r.fold_degrees;
    else
      EXPECT_NEAR(left - right, flat_left - flat_right, 0.01) << r.fold_degrees;
  }
}

}  // namespace

namespace {

// A large mesh is built once and only moved between moments: a ray finds it where it is at each.
TEST(embree, ALargeMeshMovesBetweenMoments) {
  krender::embree_context context;
  kscene::scene_model scene;
  // A flat grid of 48 x 48 quads (4608 triangles) in the plane z = 0, two units across.
  std::vector<std::string> args = {"-name", "grid", "-vertices"};
  for (int y = 0; y <= 48; ++y)
    for (int x = 0; x <= 48; ++x)
      for (double c : {x / 24.0 - 1, y / 24.0 - 1, 0.0}) args.push_back(std::to_string(c));
  args.push_back("-faces");
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      int a = y * 49 + x;
      for (int i : {a, a + 1, a + 50, a, a + 50, a + 49}) args.push_back(std::to_string(i));
    }
  ASSERT_TRUE(kscene::run_command(scene, "mesh", args).ok);
  ASSERT_TRUE(kscene::run_command(scene, "setKey", {"grid.translateX", "-t", "0", "-v", "0"}).ok);
  ASSERT_TRUE(kscene::run_command(scene, "setKey", {"grid.translateX", "-t", "1", "-v", "5"}).ok);
  krender::texture_cache textures;
  for (double t : {0.0, 1.0}) {
    krender::world w = krender::build_world(
        scene, t, [](const std::string &) { return true; }, textures, nullptr, false);
    krender::embree_accel accel(context, w);
    krender::hit_record hit;
    double x = 5 * t + 0.5;
    EXPECT_TRUE(accel.intersect({{x, 0.3, 4}, {0, 0, -1}}, 1e-9, 1e9, hit)) << t;
    EXPECT_NEAR(hit.distance, 4, 1e-5);
    EXPECT_NEAR(std::fabs(hit.normal.z), 1, 1e-5);
    EXPECT_FALSE(accel.intersect({{5 * (1 - t) + 0.5, 0.3, 4}, {0, 0, -1}}, 1e-9, 1e9, hit)) << t;
  }
}

}  // namespace

namespace {

// Texture footprints need to know how (u, v) change along the surface and how curved it is: a hit found
// through Embree describes the surface exactly as the reference tracer's hit does, or filtered textures
// would fall back to plain lookups.
TEST(embree, HitsDescribeTheSurfaceAsTheReferenceDoes) {
  using krender::vec3;
  struct row {
    const char *what;
    std::vector<command> scene;
    vec3 origin, direction;
  } rows[] = {
      {"sphere", {{"sphere", {"-name", "ball", "-radius", "1.5"}}}, {0.3, 0.4, 6}, {0, 0, -1}},
      {"plane far off",
       {{"plane", {"-name", "floor", "-point", "0", "-1", "0"}}},
       {0.2, 1, 5},
       {0.1, -0.2, -1}},
      {"box side", {{"box", {"-name", "crate", "-size", "2", "1", "3"}}}, {4, 0.1, 0.3}, {-1, 0.05, 0.02}},
      {"box top", {{"box", {"-name", "crate", "-size", "2", "1", "3"}}}, {0.2, 4, 0.3}, {0.01, -1, 0.03}},
      {"mesh",
       {{"mesh",
         {"-name", "tri", "-vertices", "-1", "-1", "0", "1", "-1", "0", "0", "1", "0", "-faces", "0", "1",
          "2"}}},
       {0.1, 0.2, 4},
       {0, 0, -1}},
  };
  for (const row &r : rows) {
    kscene::scene_model scene = scene_of(r.scene);
    krender::texture_cache textures;
    auto all = [](const std::string &) { return true; };
    krender::world plain = krender::build_world(scene, 0, all, textures, nullptr);
    krender::world fast = krender::build_world(scene, 0, all, textures, nullptr, false);
    krender::embree_context context;
    krender::embree_accel accel(context, fast);
    krender::ray ray{r.origin, krender::normalize(r.direction)};
    krender::hit_record want, got;
    ASSERT_TRUE(krender::intersect(plain, ray, 1e-9, 1e9, want)) << r.what;
    ASSERT_TRUE(krender::intersect(fast, ray, 1e-9, 1e9, got)) << r.what;
    EXPECT_GT(krender::length(want.grad_u) + krender::length(want.grad_v), 0) << r.what;
    const std::pair<vec3, vec3> vectors[] = {
        {want.normal, got.normal}, {want.grad_u, got.grad_u}, {want.grad_v, got.grad_v}};
    for (const auto &[a, b] : vectors) EXPECT_LT(krender::length(a - b), 1e-4) << r.what;
    EXPECT_NEAR(want.u, got.u, 1e-4) << r.what;
    EXPECT_NEAR(want.v, got.v, 1e-4) << r.what;
    EXPECT_NEAR(want.curvature, got.curvature, 1e-9) << r.what;
  }
}

}  // namespace
