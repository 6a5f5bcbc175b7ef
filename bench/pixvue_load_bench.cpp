// Viewer loading: a 3840x2160 RGBA RLE image into the display buffers, next to flib's row reader on the same
// file, as decoded bytes per second; and the peak memory a load adds beyond the display buffers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "flib/image.h"
#include "flib/stream.h"
#include "loader.h"
#include "reader_input.h"
#include "viewer_state.h"

namespace {

constexpr int WIDTH = 3840, HEIGHT = 2160;
constexpr int64_t DECODED = int64_t(WIDTH) * HEIGHT * 4;

// A picture with smooth areas and noisy ones, as photographs and renderings have.
void fill_row(std::vector<uint8_t> &row, int y, uint32_t &seed) {
  for (size_t x = 0; x < size_t(WIDTH); x++) {
    uint8_t *p = &row[x * 4];
    if ((x / 256 + size_t(y) / 128) % 3 == 0) {
      seed = seed * 1664525u + 1013904223u;
      p[0] = uint8_t(seed >> 24), p[1] = uint8_t(seed >> 16), p[2] = uint8_t(seed >> 8);
    } else {
      p[0] = uint8_t(x / 16), p[1] = uint8_t(y / 8), p[2] = uint8_t((x + size_t(y)) / 32);
    }
    p[3] = uint8_t(x / 15);
  }
}

const std::string &picture() {
  static std::string path = [] {
    std::string p = std::string(fl_temp_dir()) + "/pixvue_load_bench_" + std::to_string(getpid()) + ".iff";
    fl_image *out = fl_image_create(p.c_str(), "w");
    fl_image_set_size(out, WIDTH, HEIGHT);
    fl_image_set_channels(out, 3);
    fl_image_set_compression(out, 1);
    std::vector<uint8_t> row(size_t(WIDTH) * 4);
    uint32_t seed = 1;
    for (int y = 0; y < HEIGHT; y++) {
      fill_row(row, y, seed);
      fl_image_put_row(out, row.data(), nullptr);
    }
    fl_close(out);
    std::atexit([] { std::remove(picture().c_str()); });
    return p;
  }();
  return path;
}

long status_kb(const char *field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

long g_peak_kb = 0;
int note_peak() {
  g_peak_kb = status_kb("RssAnon:");
  return 0;
}

void prepare_viewer() {
  pv.display_enabled = true;
  pv.screen_width = 32768;  // the whole picture, unshrunk
  pv.screen_height = 32768;
  set_image_ready_handler(note_peak);
}

int load_file(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY);
  fd_input in(fd);
  int r = load_from_input(in, path.c_str(), false);
  close(fd);
  return r;
}

void BM_pixvue_load(benchmark::State &state) {
  const std::string &path = picture();
  prepare_viewer();
  for (auto _ : state)
    if (load_file(path) != 0) state.SkipWithError("load failed");
  state.SetBytesProcessed(state.iterations() * DECODED);
}
BENCHMARK(BM_pixvue_load)->Unit(benchmark::kMillisecond);

void BM_flib_row_reader(benchmark::State &state) {
  const std::string &path = picture();
  std::vector<uint8_t> row(size_t(WIDTH) * 4);
  for (auto _ : state) {
    fl_image *in = fl_image_create(path.c_str(), "r");
    for (int y = 0; y < HEIGHT; y++) fl_image_read_row(in, row.data(), nullptr);
    fl_close(in);
  }
  state.SetBytesProcessed(state.iterations() * DECODED);
}
BENCHMARK(BM_flib_row_reader)->Unit(benchmark::kMillisecond);

// Memory a load holds at its peak, when the image is complete and every working buffer still allocated:
// the anonymous resident memory then, less that before the load, against the display buffers. It is
// measured in a fresh process (this program again), whose heap holds no memory of earlier loads.
constexpr const char *PEAK_CHILD = "PIXVUE_LOAD_BENCH_PEAK";

long load_peak_extra_kb(const std::string &path) {
  std::string cmd = std::string(PEAK_CHILD) + "='" + path + "' /proc/" + std::to_string(getpid()) + "/exe";
  FILE *child = popen(cmd.c_str(), "r");
  long extra = -1;
  if (child && std::fscanf(child, "%ld", &extra) != 1) extra = -1;
  if (child) pclose(child);
  return extra;
}

// In the measuring child: one load, then the answer on standard output, before the benchmarks start.
const int peak_child = [] {
  const char *path = std::getenv(PEAK_CHILD);
  if (!path) return 0;
  prepare_viewer();
  long before = status_kb("RssAnon:");
  g_peak_kb = -1;
  long extra = load_file(path) == 0 && g_peak_kb > 0 ? g_peak_kb - before : -1;
  std::printf("%ld\n", extra);
  std::fflush(stdout);
  _exit(0);
}();

void BM_pixvue_load_peak_memory(benchmark::State &state) {
  const std::string &path = picture();
  prepare_viewer();
  long extra = 0;
  for (auto _ : state) extra = load_peak_extra_kb(path);
  state.counters["peak_extra_MB"] = double(extra) / 1024;
  state.counters["display_MB"] = double(DECODED) / (1024 * 1024);
  state.counters["above_display_KB"] = double(extra) - double(DECODED) / 1024;
}
BENCHMARK(BM_pixvue_load_peak_memory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
