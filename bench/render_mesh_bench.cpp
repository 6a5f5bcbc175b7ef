// Renderer against bare Embree on a generated 1,000,000-triangle mesh at 1920x1080, 1 sample, with shadows:
// the renderer's rays per second on 1 and 2 threads next to the same rays cast through Embree alone.
// The mesh comes from tools/make_mesh.py (RENDER_BENCH_PLY names it; the script makes it when unset).
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

#include "embree_accel.h"
#include "frame_render.h"
#include "scene_commands.h"
#include "world.h"

namespace {

using namespace krender;

constexpr int width = 1920, height = 1080;

struct fixture {
  kscene::scene_model scene;
  texture_cache textures;
  world w;
  embree_context context;
  std::unique_ptr<embree_accel> accel;
  camera_view camera;
  vec3 to_light;
  std::atomic<long> rays{0};  // primary and shadow rays of one frame, counted by the bare run

  fixture() {
    const char *ply = std::getenv("RENDER_BENCH_PLY");
    std::string path = ply ? ply : "/tmp/render_bench_mesh.ply";
    if (!ply) {
      std::string make = "python3 " FL_SOURCE_ROOT "/tools/make_mesh.py --triangles 1000000 " + path;
      if (std::system(make.c_str()) != 0) std::abort();
    }
    auto run = [&](const char *command, std::vector<std::string> words) {
      auto r = kscene::run_command(scene, command, words);
      if (!r.ok) std::fprintf(stderr, "%s\n", r.error.c_str()), std::abort();
    };
    run("importPly", {"-file", path, "-name", "torus"});
    run("plane", {"-name", "ground", "-point", "0", "-0.5", "0"});
    run("directionalLight", {"-name", "sun", "-direction", "-0.5", "-1", "-0.6"});
    w = build_world(
        scene, 0, [](const std::string &) { return true; }, textures, nullptr, false);
    accel = std::make_unique<embree_accel>(context, w);
    camera = make_camera({0, 2.2, 3}, {0, 0, 0}, 45, double(width) / height);
    to_light = normalize(vec3{0.5, 1, 0.6});
  }
};

fixture &the() {
  static fixture f;
  return f;
}

void renderer(benchmark::State &state) {
  fixture &f = the();
  frame_request q;
  q.width = width;
  q.height = height;
  q.threads = int(state.range(0));
  q.options.reflections = false;
  frame_buffer out;
  for (auto _ : state) render_frame(q, {time_slice{&f.w, f.camera}}, out);
  state.counters["rays/s"] =
      benchmark::Counter(double(f.rays.load()), benchmark::Counter::kIsIterationInvariantRate);
}

// The same rays as the renderer casts: one through each pixel's centre, a shadow ray from each hit that
// faces the light.
void bare_embree(benchmark::State &state) {
  fixture &f = the();
  int threads = int(state.range(0));
  double across = std::tan(45 * M_PI / 360), up = across * height / width;
  for (auto _ : state) {
    std::atomic<int> next{0};
    std::atomic<long> rays{0};
    auto work = [&] {
      RTCIntersectContext context;
      rtcInitIntersectContext(&context);
      long count = 0;
      for (int y; (y = next.fetch_add(1)) < height;)
        for (int x = 0; x < width; ++x) {
          double u = ((x + 0.5) / width * 2 - 1) * across, v = (1 - (y + 0.5) / height * 2) * up;
          vec3 d = normalize(f.camera.forward + f.camera.right * u + f.camera.up * v);
          RTCRayHit rh{};
          rh.ray = {float(f.camera.eye.x),
                    float(f.camera.eye.y),
                    float(f.camera.eye.z),
                    1e-9f,
                    float(d.x),
                    float(d.y),
                    float(d.z),
                    0,
                    std::numeric_limits<float>::infinity(),
                    ~0u,
                    0,
                    0};
          rh.hit.geomID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
          rtcIntersect1(f.accel->scene(), &context, &rh);
          ++count;
          if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
          // Only surfaces facing the light send a shadow ray, as in the renderer.
          vec3 n{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
          if (dot(n, d) > 0) n = -n;
          if (dot(n, f.to_light) <= 0) continue;
          vec3 p = f.camera.eye + d * rh.ray.tfar;
          RTCRay shadow{float(p.x),
                        float(p.y),
                        float(p.z),
                        1e-4f,
                        float(f.to_light.x),
                        float(f.to_light.y),
                        float(f.to_light.z),
                        0,
                        std::numeric_limits<float>::infinity(),
                        ~0u,
                        0,
                        0};
          rtcOccluded1(f.accel->scene(), &context, &shadow);
          ++count;
        }
      rays += count;
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (auto &t : pool) t.join();
    f.rays = rays.load();
  }
  state.counters["rays/s"] =
      benchmark::Counter(double(f.rays.load()), benchmark::Counter::kIsIterationInvariantRate);
}

// Bare casts run first: they count the rays the renderer's figures are divided by.
BENCHMARK(bare_embree)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(renderer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
