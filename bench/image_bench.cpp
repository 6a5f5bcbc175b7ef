// Image file benchmarks: 3840x2160 through a file against raw bytes; peak memory of a 32768x32768 image.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "flib/image.h"
#include "flib/stream.h"

namespace {

// Times whole write-and-read round trips through temporary files and reports them as counters. The
// speed benchmark alternates image_round and raw_round, which generate identical rows with
// fill_row, so the difference between them is the cost of the image layer. The memory benchmark
// does its round trip in a forked child, which checks the rows it reads back and reports through
// its exit status. Paths carry the process id, so that runs side by side do not share a file.
std::string temp_path(const char *what) {
  return std::string(fl_temp_dir()) + "/image_bench_" + std::to_string(getpid()) + "_" + what;
}

// A picture with smooth areas and noisy ones, as photographs and renderings have.
void fill_row(std::vector<uint8_t> &row, int y, uint32_t &seed) {
  size_t n = row.size() / 4;
  for (size_t x = 0; x < n; x++) {
    uint8_t *p = &row[x * 4];
    // Blocks of 256 x 128 pixels, every third one noisy, shifted by one block per band: x = 512, y
    // = 128 gives (2 + 1) % 3 == 0, so noise.
    if ((x / 256 + size_t(y) / 128) % 3 == 0) {
      // The seed carries over from row to row, so the noise does not repeat; the top bytes are
      // used because the low bits of such a generator cycle quickly.
      seed = seed * 1664525u + 1013904223u;
      p[0] = uint8_t(seed >> 24), p[1] = uint8_t(seed >> 16), p[2] = uint8_t(seed >> 8);
    } else {
      p[0] = uint8_t(x / 16), p[1] = uint8_t(y / 8), p[2] = uint8_t((x + size_t(y)) / 32);
    }
    p[3] = 255;
  }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Writes and reads width x height through an image file; returns the seconds taken.
double image_round(const std::string &path, int width, int height, int compression) {
  std::vector<uint8_t> row(size_t(width) * 4);
  uint32_t seed = 1;
  auto t0 = std::chrono::steady_clock::now();
  fl_image *out = fl_image_create(path.c_str(), "w");
  if (!out) return -1;
  fl_image_set_size(out, width, height);
  fl_image_set_compression(out, compression);
  for (int y = 0; y < height; y++) {
    fill_row(row, y, seed);
    fl_image_put_row(out, row.data(), nullptr);
  }
  // The writer is closed before the file is opened again, so the reader finds it complete.
  fl_close(out);
  fl_image *in = fl_image_create(path.c_str(), "r");
  if (!in) return -1;
  uint8_t *c = nullptr;
  uint64_t sum = 0;
  for (int y = 0; y < height; y++) {
    if (fl_image_get_row(in, &c, nullptr) != 0) break;
    // Touching each row and handing the sum to DoNotOptimize keeps the reads from being discarded
    // as unused.
    sum += c[0];
  }
  benchmark::DoNotOptimize(sum);
  fl_close(in);
  return seconds_since(t0);
}

// The same rows as raw bytes through the same kind of stream.
double raw_round(const std::string &path, int width, int height) {
  std::vector<uint8_t> row(size_t(width) * 4);
  // The same starting seed as in image_round, hence the same rows and the same generating cost.
  uint32_t seed = 1;
  auto t0 = std::chrono::steady_clock::now();
  fl_stream *out = fl_open(path.c_str(), "w");
  if (!out) return -1;
  for (int y = 0; y < height; y++) {
    fill_row(row, y, seed);
    fl_write(out, row.data(), int64_t(row.size()));
  }
  fl_close(out);
  fl_stream *in = fl_open(path.c_str(), "r");
  if (!in) return -1;
  uint64_t sum = 0;
  for (int y = 0; y < height; y++) {
    fl_read(in, row.data(), int64_t(row.size()));
    sum += row[0];
  }
  benchmark::DoNotOptimize(sum);
  fl_close(in);
  return seconds_since(t0);
}

void BM_image_4k_file_vs_raw(benchmark::State &state) {
  const int compression = int(state.range(0));
  std::string path = temp_path("4k");
  double image = 0, raw = 0;
  for (auto _ : state) {
    image += image_round(path, 3840, 2160, compression);
    raw += raw_round(path, 3840, 2160);
  }
  unlink(path.c_str());
  state.counters["image_s"] = image / double(state.iterations());
  state.counters["raw_s"] = raw / double(state.iterations());
  // Both times include generating the rows, which pulls this ratio towards 1.
  state.counters["image_over_raw"] = image / raw;
}
BENCHMARK(BM_image_4k_file_vs_raw)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

// Peak resident memory of a child that writes and reads a 32768 x 32768 image row by row.
void BM_image_32k_peak_memory(benchmark::State &state) {
  std::string path = temp_path("32k");
  long peak_kib = 0;
  double secs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    // The child leaves only through _exit, so it never returns into the benchmark loop or flushes
    // output buffers copied from the parent.
    if (pid == 0) {
      std::vector<uint8_t> row(size_t(32768) * 4);
      fl_image *out = fl_image_create(path.c_str(), "w");
      if (!out) _exit(1);
      fl_image_set_size(out, 32768, 32768);
      for (int y = 0; y < 32768; y++) {
        for (size_t x = 0; x < 32768; x++) {
          row[x * 4] = uint8_t(x / 64 + size_t(y)), row[x * 4 + 1] = uint8_t(y),
                  row[x * 4 + 2] = uint8_t(x / 512);
          row[x * 4 + 3] = 255;
        }
        if (fl_image_put_row(out, row.data(), nullptr) != 0) _exit(2);
      }
      if (fl_close(out) != 0) _exit(3);
      fl_image *in = fl_image_create(path.c_str(), "r");
      if (!in) _exit(4);
      uint8_t *c = nullptr;
      // Channel 1 was written as the row number modulo 256, so row 300 must read back 44; this
      // catches lost or swapped rows unless they lie a multiple of 256 apart.
      for (int y = 0; y < 32768; y++)
        if (fl_image_get_row(in, &c, nullptr) != 0 || c[1] != uint8_t(y)) _exit(5);
      fl_close(in);
      _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this child alone, so the parent's own memory peak stays out of the
    // figure.
    wait4(pid, &status, 0, &usage);
    secs += seconds_since(t0);
    // The exit code means something only after a normal exit; a child killed by a signal fails the
    // first test.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("the 32768 x 32768 round trip failed");
    // Linux gives ru_maxrss in KiB, hence the division by 1024 below. The raw pixels alone would
    // take 4 GiB.
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
  }
  unlink(path.c_str());
  state.counters["peak_MiB"] = double(peak_kib) / 1024.0;
  state.counters["seconds"] = secs / double(state.iterations());
}
BENCHMARK(BM_image_32k_peak_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
