// Resampled reading: a 3840x2160 RGBA picture shrunk to 720x405 with "sinc", and 720x405 grown to 3840x2160
// with "box", read row by row from native files. "--once <shrink|grow> <dir>" makes one pass (for the
// comparison script); otherwise Google Benchmark runs both.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flib/error.h"
#include "flib/image.h"
#include "flib/zoom.h"

namespace {

std::string bench_dir() {
  const char *d = getenv("ZOOM_BENCH_DIR");
  return d ? d : "/tmp/zoom_bench";
}

// A picture with gradients and texture, so that neither the codec nor the filter has it easy.
uint8_t value(int x, int y, int c) {
  return uint8_t((x * (3 + c) + y * 5 + ((x * y) >> (6 + c))) & 0xFF);
}

// Writes the picture as a native file and as a PAM file (for the other program), unless both exist.
void make_input(const std::string &dir, int w, int h) {
  std::string base = dir + "/in_" + std::to_string(w) + "x" + std::to_string(h);
  struct stat st {};
  if (stat((base + ".iff").c_str(), &st) == 0 && stat((base + ".pam").c_str(), &st) == 0) return;
  mkdir(dir.c_str(), 0755);
  fl_image *img = fl_image_create((base + ".iff").c_str(), "w");
  FILE *pam = fopen((base + ".pam").c_str(), "wb");
  if (!img || !pam) {
    fprintf(stderr, "zoom_bench: cannot write %s\n", base.c_str());
    exit(1);
  }
  fprintf(pam, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
  fl_image_set_size(img, w, h);
  std::vector<uint8_t> row(size_t(w) * 4), rgba(size_t(w) * 4);
  // The native file holds rows bottom first; PAM top first: the PAM row written at y is native row h-1-y.
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 4; c++) row[size_t(x) * 4 + size_t(c)] = value(x, h - 1 - y, c);
    fl_image_put_row(img, row.data(), nullptr);
  }
  fl_close(img);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const uint8_t b = value(x, y, 0), g = value(x, y, 1), r = value(x, y, 2), a = value(x, y, 3);
      uint8_t *p = &rgba[size_t(x) * 4];
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
    fwrite(rgba.data(), 1, rgba.size(), pam);
  }
  fclose(pam);
}

// One pass: open, attach, read every row. Returns a checksum so that nothing is optimised away.
uint64_t run_once(const std::string &dir, bool shrink) {
  std::string name = dir + (shrink ? "/in_3840x2160.iff" : "/in_720x405.iff");
  fl_image *img = fl_image_create(name.c_str(), "r");
  if (!img) {
    fprintf(stderr, "zoom_bench: cannot read %s\n", name.c_str());
    exit(1);
  }
  int w = shrink ? 720 : 3840, h = shrink ? 405 : 2160;
  if (fl_zoom_attach(img, shrink ? "sinc" : "box", w, h, 0, 0, 0.5f, 0.5f) != 0) {
    fprintf(stderr, "zoom_bench: attach failed with error %d\n", fl_get_error());
    exit(1);
  }
  uint64_t sum = 0;
  for (int y = 0; y < h; y++) {
    uint8_t *c = nullptr;
    if (fl_image_get_row(img, &c, nullptr) != 0 || !c) exit(1);
    sum += c[(y * 13) % (w * 4)];
  }
  fl_close(img);
  return sum;
}

void inputs() {
  make_input(bench_dir(), 3840, 2160);
  make_input(bench_dir(), 720, 405);
}

void BM_shrink_sinc(benchmark::State &state) {
  inputs();
  for (auto _ : state) benchmark::DoNotOptimize(run_once(bench_dir(), true));
}
BENCHMARK(BM_shrink_sinc)->Unit(benchmark::kMillisecond);

void BM_grow_box(benchmark::State &state) {
  inputs();
  for (auto _ : state) benchmark::DoNotOptimize(run_once(bench_dir(), false));
}
BENCHMARK(BM_grow_box)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[1], "--prepare") == 0) {
    setenv("ZOOM_BENCH_DIR", argv[2], 1);
    inputs();
    return 0;
  }
  if (argc >= 4 && strcmp(argv[1], "--once") == 0) {
    printf("%llu\n", (unsigned long long)run_once(argv[3], strcmp(argv[2], "shrink") == 0));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
