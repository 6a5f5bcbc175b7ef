// OpenEXR reader through the OpenEXR library: scanline and tiled parts, every compression the library reads,
// half, float and unsigned channels; colour to 16 bits clamped to 0..1, Z to the depth buffer.
#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <ImfTileDescriptionAttribute.h>
#include <ImfVersion.h>
#include <openexr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "flib/bytes.h"
#include "readers.h"

namespace pelk {

namespace {

// The input bytes as the library's stream; they are in memory already, so the library may read in place.
class memory_stream : public Imf::IStream {
 public:
  explicit memory_stream(bytes_in in) : Imf::IStream("exr"), in_(in) {}
  bool isMemoryMapped() const override { return true; }
  bool read(char c[], int n) override {
    std::memcpy(c, take(n), size_t(n));
    return pos_ < in_.size();
  }
  char *readMemoryMapped(int n) override {
    return const_cast<char *>(reinterpret_cast<const char *>(take(n)));
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override {
    if (pos > in_.size())
      throw bad_input(
          format_text("OpenEXR: offset %llu lies past the end of the file", (unsigned long long)pos));
    pos_ = size_t(pos);
  }

 private:
  const uint8_t *take(int n) {
    if (n < 0 || size_t(n) > in_.size() - pos_)
      throw bad_input(format_text("OpenEXR: file truncated (at byte %zu of %zu)", pos_, in_.size()));
    const uint8_t *p = in_.data() + pos_;
    pos_ += size_t(n);
    return p;
  }
  bytes_in in_;
  size_t pos_ = 0;
};

const char *const compression_names[] = {"none",  "rle", "zips", "zip",  "piz",
                                         "pxr24", "b44", "b44a", "dwaa", "dwab"};

std::string compression_name(Imf::Compression c) {
  return size_t(c) < std::size(compression_names) ? compression_names[c] : "unknown";
}

// The channel a role takes: its exact name, or for Z also a layer's ".Z" (the first in the list).
const Imf::Channel *find_channel(const Imf::ChannelList &list, const char *name, std::string &found) {
  if (const Imf::Channel *c = list.findChannel(name)) {
    found = name;
    return c;
  }
  if (std::strcmp(name, "Z") != 0) return nullptr;
  for (auto it = list.begin(); it != list.end(); ++it) {
    std::string n = it.name();
    if (n.size() > 2 && n.compare(n.size() - 2, 2, ".Z") == 0) {
      found = n;
      return &it.channel();
    }
  }
  return nullptr;
}

// One channel of the part, read as floats for a band of rows of the data window.
struct role {
  std::string name;
  const Imf::Channel *channel = nullptr;
  std::vector<float> band;
};

// The C++ library allocates an attribute's declared size before it reads it; the core library of the same
// project checks every header against the bytes that are really there first, so it reads the headers here.
struct core_source {
  bytes_in in;
  std::string problem;
};

int64_t core_read(exr_const_context_t, void *user, void *buffer, uint64_t n, uint64_t offset,
                  exr_stream_error_func_ptr_t) {
  const bytes_in in = static_cast<core_source *>(user)->in;
  if (offset >= in.size()) return 0;
  const uint64_t k = std::min<uint64_t>(n, in.size() - offset);
  std::memcpy(buffer, in.data() + offset, size_t(k));
  return int64_t(k);
}

int64_t core_size(exr_const_context_t, void *user) {
  return int64_t(static_cast<core_source *>(user)->in.size());
}

void core_error(exr_const_context_t, exr_result_t, const char *message) {
  (void)message;  // the result code says it well enough; the core library prints nothing of its own here
}

void check_headers(bytes_in in, const limits &lim) {
  core_source src{in, {}};
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.user_data = &src;
  init.read_fn = core_read;
  init.size_fn = core_size;
  init.error_handler_fn = core_error;
  init.max_image_width = init.max_image_height = int(lim.max_side);
  init.max_tile_width = init.max_tile_height = 4096;
  exr_context_t ctx = nullptr;
  exr_result_t r = exr_start_read(&ctx, "exr", &init);
  if (ctx) exr_finish(&ctx);
  if (r != EXR_ERR_SUCCESS) throw bad_input(std::string("OpenEXR: ") + exr_get_default_error_message(r));
}

void once_per_process() {
  static bool done = [] {
    unsigned n = std::thread::hardware_concurrency();
    Imf::setGlobalThreadCount(int(std::clamp(n, 1u, 8u)));
    return true;
  }();
  (void)done;
}

picture decode(bytes_in in, const limits &lim) {
  once_per_process();
  Imf::Header::setMaxImageSize(int(lim.max_side), int(lim.max_side));
  Imf::Header::setMaxTileSize(4096, 4096);
  check_headers(in, lim);
  memory_stream stream(in);
  Imf::MultiPartInputFile file(stream, Imf::globalThreadCount());
  picture pic;
  if (file.parts() > 1)
    pic.notes.push_back(format_text("a file of %d parts: the first part is read", file.parts()));
  const Imf::Header &header = file.header(0);
  if (header.hasType() && Imf::isDeepData(header.type()))
    throw bad_input("OpenEXR: deep data is not supported");

  const Imath::Box2i display = header.displayWindow(), data = header.dataWindow();
  const int64_t dw = int64_t(display.max.x) - display.min.x + 1,
                dh = int64_t(display.max.y) - display.min.y + 1;
  const int64_t w = int64_t(data.max.x) - data.min.x + 1, h = int64_t(data.max.y) - data.min.y + 1;
  if (dw <= 0 || dh <= 0 || dw > lim.max_side || dh > lim.max_side)
    throw bad_input(format_text("OpenEXR: bad display window %lldx%lld", (long long)dw, (long long)dh));
  if (w <= 0 || h <= 0 || w > lim.max_side || h > lim.max_side)
    throw bad_input(format_text("OpenEXR: bad data window %lldx%lld", (long long)w, (long long)h));

  // Every chunk of the data window costs at least its offset and a chunk header in the file.
  const bool tiled = header.hasTileDescription();
  int64_t chunks;
  int64_t band_rows = 16;
  if (tiled) {
    const Imf::TileDescription &t = header.tileDescription();
    if (t.xSize == 0 || t.ySize == 0) throw bad_input("OpenEXR: tiles of size 0");
    chunks = (w + t.xSize - 1) / t.xSize * ((h + t.ySize - 1) / t.ySize);
    band_rows = int64_t(t.ySize);
  } else {
    int lines = 1;
    switch (header.compression()) {
      case Imf::ZIP_COMPRESSION:
      case Imf::PXR24_COMPRESSION:
        lines = 16;
        break;
      case Imf::PIZ_COMPRESSION:
      case Imf::B44_COMPRESSION:
      case Imf::B44A_COMPRESSION:
      case Imf::DWAA_COMPRESSION:
        lines = 32;
        break;
      case Imf::DWAB_COMPRESSION:
        lines = 256;
        break;
      default:
        break;
    }
    chunks = (h + lines - 1) / lines;
    band_rows = std::max<int64_t>(lines, 16);
  }
  if (uint64_t(chunks) * 16 > in.size())
    throw bad_input(
        format_text("OpenEXR: file truncated (a %lldx%lld data window needs %lld chunks, the file "
                    "has %zu bytes)",
                    (long long)w, (long long)h, (long long)chunks, in.size()));

  const Imf::ChannelList &channels = header.channels();
  role r, g, b, a, y, z;
  r.channel = find_channel(channels, "R", r.name);
  g.channel = find_channel(channels, "G", g.name);
  b.channel = find_channel(channels, "B", b.name);
  a.channel = find_channel(channels, "A", a.name);
  y.channel = find_channel(channels, "Y", y.name);
  z.channel = find_channel(channels, "Z", z.name);
  const bool colour = r.channel || g.channel || b.channel;
  std::vector<role *> used;
  for (role *x : {&r, &g, &b, &a, &y, &z})
    if (x->channel && (colour || x != &r)) used.push_back(x);
  if (colour) y.channel = nullptr;
  for (role *x : used)
    if (x->channel->xSampling != 1 || x->channel->ySampling != 1)
      throw bad_input("OpenEXR: subsampled channel " + x->name + " is not supported");
  if (uint64_t(w) * uint64_t(band_rows) * used.size() * 4 > lim.library_bytes)
    throw bad_input(
        format_text("OpenEXR: a band of %lld rows of the data window needs more than the allowance "
                    "of %llu bytes",
                    (long long)band_rows, (unsigned long long)lim.library_bytes));

  // Pixels of the display window outside the data window are transparent black.
  const bool covered = data.min.x <= display.min.x && data.min.y <= display.min.y &&
                       data.max.x >= display.max.x && data.max.y >= display.max.y;
  allocate(pic, uint32_t(dw), uint32_t(dh), colour, a.channel || !covered, 2, lim);
  std::memset(pic.data.get(), 0, pic.row_bytes() * pic.height);
  if (z.channel) {
    pic.depth.reset(new (std::nothrow) float[size_t(dw) * size_t(dh)]);
    if (!pic.depth) throw bad_input("OpenEXR: out of memory for the depth buffer");
    std::fill_n(pic.depth.get(), size_t(dw) * size_t(dh), 0.0f);
  }

  Imf::InputPart part(file, 0);
  const int ch = pic.channels();
  uint64_t clamped = 0;
  auto to16 = [&clamped](float v) -> uint16_t {
    if (!(v >= 0.0f)) {  // also NaN
      clamped++;
      return 0;
    }
    if (v > 1.0f) {
      clamped++;
      return 65535;
    }
    return uint16_t(v * 65535.0f + 0.5f);
  };
  const int64_t x0 = std::max<int64_t>(data.min.x, display.min.x),
                x1 = std::min<int64_t>(data.max.x, display.max.x);
  for (int64_t top = data.min.y; top <= data.max.y; top += band_rows) {
    const int64_t bottom = std::min<int64_t>(top + band_rows - 1, data.max.y);
    const size_t rows = size_t(bottom - top + 1);
    Imf::FrameBuffer fb;
    for (role *x : used) {
      x->band.assign(size_t(w) * rows, 0.0f);
      // The slice's base is where pixel (0, 0) would lie, so that the band's first pixel is (data.min.x,
      // top).
      char *base =
          reinterpret_cast<char *>(x->band.data()) - (int64_t(data.min.x) + top * w) * int64_t(sizeof(float));
      fb.insert(x->name, Imf::Slice(Imf::FLOAT, base, sizeof(float), size_t(w) * sizeof(float)));
    }
    part.setFrameBuffer(fb);
    part.readPixels(int(top), int(bottom));
    for (int64_t yy = std::max<int64_t>(top, display.min.y); yy <= std::min<int64_t>(bottom, display.max.y);
         yy++) {
      uint16_t *out = pic.row16(uint32_t(yy - display.min.y));
      const size_t band_row = size_t(yy - top) * size_t(w);
      for (int64_t xx = x0; xx <= x1; xx++) {
        const size_t i = band_row + size_t(xx - data.min.x);
        uint16_t *p = out + size_t(xx - display.min.x) * ch;
        if (colour) {
          p[0] = r.channel ? to16(r.band[i]) : 0;
          p[1] = g.channel ? to16(g.band[i]) : 0;
          p[2] = b.channel ? to16(b.band[i]) : 0;
        } else {
          p[0] = y.channel ? to16(y.band[i]) : 0;
        }
        if (pic.alpha) p[ch - 1] = a.channel ? to16(a.band[i]) : 65535;
        if (z.channel)
          pic.depth[size_t(yy - display.min.y) * size_t(dw) + size_t(xx - display.min.x)] = z.band[i];
      }
    }
  }

  std::string kinds;
  for (role *x : used) kinds += (kinds.empty() ? "" : " ") + x->name;
  pic.notes.push_back(
      format_text("OpenEXR %s %lldx%lld (data window %lldx%lld), channels %s, %s compression; %llu "
                  "samples clamped to 0..1",
                  tiled ? "tiled" : "scanline", (long long)dw, (long long)dh, (long long)w, (long long)h,
                  kinds.empty() ? "none" : kinds.c_str(), compression_name(header.compression()).c_str(),
                  (unsigned long long)clamped));
  return pic;
}

}  // namespace

bool is_exr(bytes_in in) {
  return in.size() >= 4 && Imf::isImfMagic(reinterpret_cast<const char *>(in.data()));
}

picture read_exr(bytes_in in, const limits &lim) {
  try {
    return decode(in, lim);
  } catch (const bad_input &) {
    throw;
  } catch (const std::exception &e) {
    throw bad_input(std::string("OpenEXR: ") + e.what());
  }
}

// The headers of every part, then for each part its offset table and at worst twice the raw size of its data
// window and its levels in chunks (no coding of the library expands more), with the chunk headers.
uint64_t need_exr(bytes_in head) {
  try {
    check_headers(head, limits{});
    memory_stream stream(head);
    char magic[8];
    stream.read(magic, 8);
    int version = int(fl_get_le32(reinterpret_cast<const uint8_t *>(magic) + 4));
    const bool multi = Imf::isMultiPart(version);
    std::vector<Imf::Header> headers;
    do {
      headers.emplace_back();
      headers.back().readFrom(stream, version);
      if (!multi) break;
      if (stream.tellg() >= head.size()) throw bad_input("OpenEXR: file truncated in its headers");
      if (head[stream.tellg()] == 0) break;
    } while (headers.size() < 1024);
    uint64_t total = stream.tellg() + 1;
    for (const Imf::Header &h : headers) {
      const Imath::Box2i d = h.dataWindow();
      const uint64_t w = uint64_t(std::max<int64_t>(0, int64_t(d.max.x) - d.min.x + 1));
      const uint64_t ht = uint64_t(std::max<int64_t>(0, int64_t(d.max.y) - d.min.y + 1));
      uint64_t pixel = 0;
      for (auto it = h.channels().begin(); it != h.channels().end(); ++it)
        pixel += it.channel().type == Imf::HALF ? 2 : 4;
      // Mip-map and rip-map levels of a tiled part add up to three times the first level.
      total += 4 * w * ht * pixel + 32 * ht + 65536;
    }
    return total;
  } catch (const bad_input &) {
    throw;
  } catch (const std::exception &e) {
    throw bad_input(std::string("OpenEXR: ") + e.what());
  }
}

}  // namespace pelk
