// The OpenEXR writer: the OpenEXR library over our output stream; half R, G, B (and A), float Z, every value
// of a float source kept.
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <half.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// The output as the library's stream. The library seeks back to fill in its offset table, so the stream is
// opened with "w+": pipes and standard output get a temporary copy that goes out when it is closed.
class stream_out : public Imf::OStream {
 public:
  explicit stream_out(fl_stream *s) : Imf::OStream("exr"), s_(s) {}
  void write(const char c[], int n) override {
    if (fl_write(s_, c, n) != n) throw std::runtime_error("write failed");
    size_ = std::max(size_, fl_tell(s_));
  }
  uint64_t tellp() override { return uint64_t(fl_tell(s_)); }
  void seekp(uint64_t pos) override {
    // A stream cannot seek past what it holds: a gap is filled with zeros.
    if (int64_t(pos) > size_) {
      if (fl_seek(s_, size_, SEEK_SET) != 0) throw std::runtime_error("seek failed");
      static const char zeros[4096] = {};
      for (int64_t left = int64_t(pos) - size_; left > 0;) {
        const int n = int(std::min<int64_t>(left, sizeof zeros));
        write(zeros, n);
        left -= n;
      }
    } else if (fl_seek(s_, int64_t(pos), SEEK_SET) != 0) {
      throw std::runtime_error("seek failed");
    }
  }

 private:
  fl_stream *s_;
  int64_t size_ = 0;
};

struct compression_word {
  const char *word;
  Imf::Compression value;
};

const compression_word compressions[] = {
    {"zip", Imf::ZIP_COMPRESSION}, {"piz", Imf::PIZ_COMPRESSION}, {"dwaa", Imf::DWAA_COMPRESSION},
    {"rle", Imf::RLE_COMPRESSION}, {"none", Imf::NO_COMPRESSION},
};

// -C, else EXR_COMPRESSION, else ZIP; a word that is none of the table's refuses the step.
std::optional<Imf::Compression> compression_of(const conversion &c, std::string &word) {
  const char *env = std::getenv("EXR_COMPRESSION");
  word = c.settings.tiff_compression ? *c.settings.tiff_compression : env && *env ? env : "zip";
  for (const compression_word &w : compressions)
    if (strcasecmp(w.word, word.c_str()) == 0) return w.value;
  return std::nullopt;
}

// Code values scaled to 0..1, as halves, for every 8- or 16-bit value: a lookup is cheaper than converting.
const std::vector<half> &half_table(int bytes) {
  static const auto make = [](int max) {
    std::vector<half> t(size_t(max) + 1);
    for (int v = 0; v <= max; ++v) t[size_t(v)] = half(float(v) / float(max));
    return t;
  };
  static const std::vector<half> eight = make(255), sixteen = make(65535);
  return bytes == 2 ? sixteen : eight;
}

// The input's rows as R, G, B, A halves: a float source's values as stored (above 1, negative), integer code
// values scaled to 0..1. False with the current error set when a row cannot be read.
class half_rows {
 public:
  half_rows(fl_image *input, const input_shape &in)
      : input_(input),
        floats_(fl_image_is_float(input) != 0),
        // Straight colour is multiplied by alpha as it is read: at 16 bits, so that 8-bit sources lose no
        // more.
        bytes_(in.depth == 2 || in.alpha() ? 2 : 1),
        table_(half_table(bytes_)),
        width_(size_t(in.width)) {
    if (floats_)
      colour_.resize(width_ * 4 * sizeof(float));
    else
      colour_.resize(width_ * 4 * size_t(bytes_));
    if (!floats_ && bytes_ == 2) fl_image_set_depth(input, 2);
  }
  bool next(half *out, float *depth) {
    if (floats_) {
      float *row = reinterpret_cast<float *>(colour_.data());
      if (fl_image_read_row_float(input_, row, depth) != 0) return false;
      for (size_t i = 0; i < width_ * 4; ++i) out[i] = half(row[i]);
      return true;
    }
    if (fl_image_read_row(input_, colour_.data(), depth) != 0) return false;
    // B, G, R, A in memory (16-bit values little-endian) to R, G, B, A.
    static const int place[4] = {2, 1, 0, 3};
    for (size_t x = 0; x < width_; ++x, out += 4) {
      const uint8_t *q = &colour_[x * 4 * size_t(bytes_)];
      for (int i = 0; i < 4; ++i) out[place[i]] = table_[bytes_ == 2 ? fl_get_le16(q + 2 * i) : q[i]];
    }
    return true;
  }

 private:
  fl_image *input_;
  bool floats_;
  int bytes_;
  const std::vector<half> &table_;
  size_t width_;
  std::vector<uint8_t> colour_;
};

void set_threads() {
  static const bool done = [] {
    Imf::setGlobalThreadCount(int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
    return true;
  }();
  (void)done;
}

}  // namespace

void write_exr(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return report(c, c.input_name);
  std::string word;
  const std::optional<Imf::Compression> compression = compression_of(c, word);
  if (!compression) {
    if (!c.settings.silent)
      std::fprintf(stderr, "%s : unknown EXR compression %s (zip, piz, dwaa, rle or none)\n", c.program,
                   word.c_str());
    return fail(c);
  }
  set_threads();
  const bool alpha = in.alpha(), depth = in.channels & FL_CH_DEPTH;
  fl_image_set_flags(c.input, FL_IMG_TOP_FIRST, 1);

  fl_stream *stream = fl_open(c.output_name.c_str(), "w+");
  if (!stream) return report(c, c.output_name);
  verbose_line(c, "OpenEXR %s %dx%d\n", word.c_str(), in.width, in.height);

  const size_t w = size_t(in.width);
  half_rows source(c.input, in);
  std::vector<float> z(w);
  try {
    stream_out out(stream);
    Imf::Header header(in.width, in.height);
    header.compression() = *compression;
    for (const char *name : {"R", "G", "B"}) header.channels().insert(name, Imf::Channel(Imf::HALF));
    if (alpha) header.channels().insert("A", Imf::Channel(Imf::HALF));
    if (depth) header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
    Imf::OutputFile file(out, header);

    // Rows go to the library a chunk of scanlines at a time, so that its threads code them side by side.
    const int band = 32;
    std::vector<half> pixels(w * 4 * band);
    std::vector<float> zs(depth ? w * band : 0);
    for (int top = 0; top < in.height && !c.failed; top += band) {
      const int rows = std::min(band, in.height - top);
      for (int k = 0; k < rows; ++k) {
        if (!source.next(&pixels[size_t(k) * w * 4], depth ? z.data() : nullptr)) {
          report(c, c.input_name);
          break;
        }
        if (depth) std::copy(z.begin(), z.end(), zs.begin() + ptrdiff_t(size_t(k) * w));
      }
      if (c.failed) break;
      Imf::FrameBuffer fb;
      char *base = reinterpret_cast<char *>(pixels.data()) - size_t(top) * w * 4 * sizeof(half);
      const size_t xs = 4 * sizeof(half), ys = w * 4 * sizeof(half);
      fb.insert("R", Imf::Slice(Imf::HALF, base, xs, ys));
      fb.insert("G", Imf::Slice(Imf::HALF, base + sizeof(half), xs, ys));
      fb.insert("B", Imf::Slice(Imf::HALF, base + 2 * sizeof(half), xs, ys));
      if (alpha) fb.insert("A", Imf::Slice(Imf::HALF, base + 3 * sizeof(half), xs, ys));
      if (depth)
        fb.insert(
            "Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(zs.data()) - size_t(top) * w * sizeof(float),
                            sizeof(float), w * sizeof(float)));
      file.setFrameBuffer(fb);
      file.writePixels(rows);
    }
  } catch (const std::exception &) {
    if (!c.failed) report(c, c.output_name);
  }
  // A file cut short is no picture: the step fails and the stage removes it.
  if (fl_close(stream) != 0 && !c.failed) report(c, c.output_name);
}
