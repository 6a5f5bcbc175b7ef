// The OpenEXR reader: a layer or view chosen, its channels decoded by the OpenEXR library band by band as
// floats, or as the file's own halves; luminance/chroma parts through the library's RGBA interface, which
// rebuilds the colour.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "exr_internal.h"
#include "exr_scanlines.h"

namespace fl_exr {

namespace {

// The file's bytes as the library's stream, read in place.
class memory_stream : public Imf::IStream {
 public:
  // Keeps only a view of the bytes, so the buffer must outlive the stream.
  memory_stream(std::span<const uint8_t> in, const std::string &name) : Imf::IStream(name.c_str()), in_(in) {}
  // Tells the library that it may ask for pointers into the file through readMemoryMapped instead
  // of having bytes copied.
  bool isMemoryMapped() const override { return true; }
  // False means that this read ended exactly at the end of the file, not that it failed; a read
  // that does not fit throws in take.
  bool read(char c[], int n) override {
    std::memcpy(c, take(n), size_t(n));
    return pos_ < in_.size();
  }
  // The cast only satisfies the library's signature: the pointer leads into the caller's constant
  // bytes, which must not be written.
  char *readMemoryMapped(int n) override {
    return const_cast<char *>(reinterpret_cast<const char *>(take(n)));
  }
  uint64_t tellg() override { return pos_; }
  // The end itself is a valid position. Refusing anything beyond it keeps pos_ within the file,
  // which the subtraction in take depends on.
  void seekg(uint64_t pos) override {
    if (pos > in_.size()) throw bad_file("OpenEXR: an offset lies past the end of the file");
    pos_ = size_t(pos);
  }

 private:
  // The one place where the position advances by reading. A negative count is refused before it is
  // converted, and the rest is compared with the bytes left, so no sum can overflow.
  const uint8_t *take(int n) {
    if (n < 0 || size_t(n) > in_.size() - pos_)
      throw bad_file("OpenEXR: file truncated (at byte " + std::to_string(pos_) + " of " +
                     std::to_string(in_.size()) + ")");
    const uint8_t *p = in_.data() + pos_;
    pos_ += size_t(n);
    return p;
  }
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

// Indexed by the compression number from the header, so the order matters; the reader's
// constructor checks the range before it looks here.
const char *const compression_names[] = {"none",  "rle", "zips", "zip",  "piz",
                                         "pxr24", "b44", "b44a", "dwaa", "dwab"};

// The format must consume exactly two long long values; a longer result is cut to fit the buffer.
std::string format(const char *fmt, long long a, long long b) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// The layer of a channel name: what comes before its last '.'.
std::string layer_of(const std::string &name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(0, dot);
}
// The counterpart of layer_of: diffuse.left.R splits into the layer diffuse.left and the base R,
// and a name without a dot is all base.
std::string base_of(const std::string &name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}
// Puts the two halves back together; the empty layer adds no dot, so its channels keep their bare
// names.
std::string in_layer(const std::string &layer, const char *base) {
  return layer.empty() ? base : layer + "." + base;
}
std::string shown(const std::string &layer) {
  return layer.empty() ? "(default)" : layer;
}

// R, G, B and A must stay 0 to 3: the values also serve as component positions within an
// interleaved pixel. The last enumerator is the number of roles.
enum role_index { R, G, B, A, Y, RY, BY, Z, roles };
const char *const role_names[roles] = {"R", "G", "B", "A", "Y", "RY", "BY", "Z"};

// The thread count is a setting of the whole library, so it is made once. hardware_concurrency may
// return 0 when it does not know, which the clamp raises to 1.
void once_per_process() {
  static std::once_flag once;
  std::call_once(
      once, [] { Imf::setGlobalThreadCount(int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u))); });
}

}  // namespace

// Holds all the state of one open picture. The constructor fills it in a fixed order: part, layer,
// roles, sizes, then the library's objects. After that the read methods decode one band at a time
// and copy display rows out of it.
struct reader::impl {
  std::span<const uint8_t> file;
  std::string name;
  part_header part;
  shape info;
  // Pointers into part.channels, null where a role is absent, so that vector must not change once
  // the roles are chosen.
  const channel_header *role[roles] = {};
  std::string layer;
  bool luminance_chroma = false;
  int band = 16;  // rows of the data window decoded together

  // Declared before the library objects that read through it, so it is destroyed after them; input
  // likewise goes before multi.
  memory_stream stream;
  std::unique_ptr<Imf::MultiPartInputFile> multi;
  std::unique_ptr<Imf::InputPart> input;
  std::unique_ptr<Imf::RgbaInputFile> rgba_file;
  // The band held: rows [band_top, band_top + band) of the data window, one plane per role read.
  int band_top = 0;
  // The float band and the half band share band_top, so decoding either one clears both flags
  // first.
  bool band_held = false;
  std::vector<float> plane[roles];
  std::vector<Imf::Rgba> rgba_band;
  // The band as interleaved R, G, B, A halves (read_half), decoded by the library straight into place.
  bool half_band_held = false;
  std::vector<uint16_t> half_band;
  // Half scanline pictures in ZIP or plain chunks are decoded without the library (when no depth is asked).
  std::unique_ptr<half_scanlines> scanlines;

  impl(std::span<const uint8_t> in, const std::string &n) : file(in), name(n), stream(in, n) {}

  // Full name with its layer, compared exactly, case included.
  const channel_header *find(const std::string &full) const {
    for (const channel_header &c : part.channels)
      if (c.name == full) return &c;
    return nullptr;
  }

  bool has_colour(const std::string &layer) const {
    for (const char *b : {"R", "G", "B", "Y"})
      if (find(in_layer(layer, b))) return true;
    return false;
  }

  std::string channel_list() const {
    std::string s;
    for (const channel_header &c : part.channels) s += (s.empty() ? "" : " ") + c.name;
    return s.empty() ? "none" : s;
  }

  // The layers with colour in the order of the channel list (which the format keeps sorted by name).
  std::vector<std::string> colour_layers() const {
    std::vector<std::string> out;
    for (const channel_header &c : part.channels) {
      const std::string l = layer_of(c.name);
      // Keeps each layer once, at the place of its first channel, and skips layers that hold only
      // alpha, depth or other data.
      if (std::find(out.begin(), out.end(), l) == out.end() && has_colour(l)) out.push_back(l);
    }
    return out;
  }

  // Picks the layer to read and notes the choice. A layer asked for by name must exist and have
  // colour; otherwise the error lists what the file offers.
  std::string choose_layer(const std::string &asked) {
    const std::vector<std::string> layers = colour_layers();
    std::string all;
    for (const std::string &l : layers) all += (all.empty() ? "" : ", ") + shown(l);
    if (!asked.empty()) {
      if (std::find(layers.begin(), layers.end(), asked) == layers.end())
        throw bad_file("OpenEXR: no layer or view \"" + asked + "\" with colour channels (layers: " +
                       (all.empty() ? "none" : all) + "; channels: " + channel_list() + ")");
      info.notes.push_back("layer " + asked + " read, of " + all);
      return asked;
    }
    if (layers.empty()) return "";  // A or Z alone still make a picture; nothing at all is refused later
    // The unnamed layer comes first, then the file's default view, then the first layer in the
    // list. With left.R and right.R and views listed as right, left, the pick is right although
    // left sorts first.
    std::string pick = layers.front();
    const bool default_has = std::find(layers.begin(), layers.end(), "") != layers.end();
    if (default_has) {
      pick = "";
    } else if (!part.views.empty() &&
               std::find(layers.begin(), layers.end(), part.views.front()) != layers.end()) {
      pick = part.views.front();
    }
    // Says nothing when the unnamed layer is the only one, as there was no choice to report.
    if (layers.size() > 1 || !pick.empty())
      info.notes.push_back((part.views.empty() ? "layer " : "view ") + shown(pick) + " read, of " + all +
                           " (-layer NAME or EXR_LAYER chooses another)");
    return pick;
  }

  // Assigns file channels to roles within the chosen layer, then drops the roles that the kind of
  // picture does not use. The later code goes by these pointers alone.
  void choose_channels(const std::string &layer) {
    for (int k = 0; k < roles; k++) role[k] = find(in_layer(layer, role_names[k]));
    // Depth is often shared between layers, so the search widens: the layer's own Z, the unnamed
    // layer's Z, then the first Z of any named layer.
    if (!role[Z]) role[Z] = find("Z");
    if (!role[Z])
      for (const channel_header &c : part.channels)
        if (base_of(c.name) == "Z" && !layer_of(c.name).empty()) {
          role[Z] = &c;
          break;
        }
    const bool rgb = role[R] || role[G] || role[B];
    // Colour wins over luminance: Y beside R, G, B is left alone.
    if (rgb) role[Y] = role[RY] = role[BY] = nullptr;
    // Y needs at least one chroma channel to count as luminance/chroma; Y alone is read as grey,
    // and chroma without Y is dropped on the next line.
    luminance_chroma = !rgb && role[Y] && (role[RY] || role[BY]);
    if (!luminance_chroma) role[RY] = role[BY] = nullptr;
    if (!rgb && !role[Y] && !role[A] && !role[Z])
      throw bad_file("OpenEXR: no colour, alpha or depth channel (R, G, B, Y, A, Z); channels found: " +
                     channel_list());
    // The frame buffers used for ordinary channels expect one sample per pixel. Luminance/chroma
    // pictures are exempt, because the library's RGBA interface brings the chroma to full size.
    for (int k = 0; k < roles; k++)
      if (role[k] && (role[k]->x_sampling != 1 || role[k]->y_sampling != 1) && !luminance_chroma)
        throw bad_file("OpenEXR: subsampled channel " + role[k]->name + " is not supported");
    if (luminance_chroma && role[Z] && (role[Z]->x_sampling != 1 || role[Z]->y_sampling != 1))
      role[Z] = nullptr;
    if (luminance_chroma) info.notes.push_back("luminance/chroma channels converted to RGB");
    // A picture with only Y is not colour, which lowers its sample count in check_sizes and rules
    // out reading it as halves.
    info.colour = rgb || luminance_chroma;
    info.depth = role[Z] != nullptr;
    // The widest float format among the channels read counts, integers adding 0; depth is left
    // out, so a float Z does not turn a half picture into a 32-bit one.
    for (int k : {R, G, B, A, Y, RY, BY})
      if (role[k])
        info.float_bits = std::max(info.float_bits, role[k]->type == 2 ? 32 : role[k]->type == 1 ? 16 : 0);
    for (int k = 0; k < roles; k++)
      if (role[k]) info.channels += (info.channels.empty() ? "" : " ") + role[k]->name;
  }

  // Needs the roles, info.colour, info.alpha and info.depth to be set. It runs before the library
  // opens the file, so oversized pictures are refused before its decoders allocate for them.
  void check_sizes(const limits &lim) {
    // 64-bit sizes, since the width of a window between extreme int corners does not fit an int.
    const int64_t dw = part.display.width(), dh = part.display.height();
    const int64_t w = part.data.width(), h = part.data.height();
    if (dw <= 0 || dh <= 0 || dw > lim.max_side || dh > lim.max_side)
      throw bad_file(format("OpenEXR: bad display window %lldx%lld", dw, dh));
    if (w <= 0 || h <= 0 || w > lim.max_side || h > lim.max_side)
      throw bad_file(format("OpenEXR: bad data window %lldx%lld", w, h));
    // Every chunk of the file costs at least its offset and a chunk header.
    if (uint64_t(part.chunks) * 16 > file.size())
      throw bad_file("OpenEXR: file truncated (" + std::to_string(part.chunks) +
                     " chunks declared, the file has " + std::to_string(file.size()) + " bytes)");
    // The picture as a 16-bit image, every plane counted, Z too.
    const uint64_t samples = (info.colour ? 3 : 1) + (info.alpha ? 1 : 0);
    // A 1000 by 500 picture with colour, alpha and depth takes 4 * 2 + 4 = 12 bytes a pixel,
    // 6000000 in all.
    const uint64_t picture = uint64_t(dw) * uint64_t(dh) * (samples * 2 + (info.depth ? 4 : 0));
    if (picture > lim.max_bytes)
      throw bad_file("OpenEXR: a " + std::to_string(dw) + "x" + std::to_string(dh) + " picture of " +
                     info.channels + " needs " + std::to_string(picture) + " bytes, more than the limit of " +
                     std::to_string(lim.max_bytes));
    // What the library holds to decode one chunk, and the band of floats we hold.
    if (part.unpacked_chunk > lim.library_bytes)
      throw bad_file("OpenEXR: a chunk of " + std::to_string(part.unpacked_chunk) +
                     " bytes needs more than the decoding allowance of " + std::to_string(lim.library_bytes));
    int planes = 0;
    for (int k = 0; k < roles; k++) planes += role[k] ? 1 : 0;
    // The fewest rows worth decoding at once: a row of tiles, or one scanline chunk. A smaller
    // band would decode the same chunk repeatedly.
    const int unit = part.tiled ? part.tile_height : part.chunk_lines;
    // The RGBA interface yields four halves, 8 bytes a pixel; otherwise each role has a plane of
    // 4-byte floats.
    const uint64_t per_row = uint64_t(w) * (luminance_chroma ? 8 : 4 * uint64_t(std::max(planes, 1)));
    if (per_row * uint64_t(unit) > lim.library_bytes)
      throw bad_file("OpenEXR: a band of " + std::to_string(unit) +
                     " rows needs more than the decoding allowance of " + std::to_string(lim.library_bytes));
    // A whole number of units, up to 64 rows where the allowance permits. Units of 16 rows give 4
    // * 16 = 64; tiles of 256 rows give 64 / 256 = 0, which max raises to one unit, so 256.
    band = unit * std::max<int>(1, int(std::min<uint64_t>(64 / unit, lim.library_bytes / (per_row * unit))));
  }

  // Opens just one of two interfaces: rgba_file for luminance/chroma, otherwise multi and input.
  // The decoding methods branch on the same flag, so the unused pointers stay null.
  void open_library() {
    if (luminance_chroma) {
      rgba_file = std::make_unique<Imf::RgbaInputFile>(stream, layer, Imf::globalThreadCount());
      return;
    }
    multi = std::make_unique<Imf::MultiPartInputFile>(stream, Imf::globalThreadCount());
    input = std::make_unique<Imf::InputPart>(*multi, 0);
  }

  // Decodes the band of the data window that holds data row y (absolute).
  void decode_band(int y) {
    // Bands are counted from the top of the data window, so their edges match those of the chunks.
    // With y0 = 10 and a band of 64, row 100 gives 10 + 90 / 64 * 64 = 74. The row must not lie
    // above the window.
    const int top = part.data.y0 + (y - part.data.y0) / band * band;
    if (band_held && top == band_top) return;
    // Cleared before anything is overwritten, so a decode that throws leaves no band marked as
    // held.
    band_held = half_band_held = false;
    // The last band may be shorter. The sum is made in 64 bits because the window may end near the
    // largest int.
    const int bottom = int(std::min<int64_t>(int64_t(top) + band - 1, part.data.y1));
    const size_t w = size_t(part.data.width()), rows = size_t(bottom - top + 1);
    if (luminance_chroma) {
      rgba_band.assign(w * rows, Imf::Rgba());
      // The library addresses pixels by absolute coordinates, so the base is moved back until (x0,
      // top) lands on element 0. With x0 = 5, top = 20 and w = 100 it moves by 2005, and 5 + 20 *
      // 100 - 2005 = 0.
      Imf::Rgba *base = rgba_band.data() - (int64_t(part.data.x0) + int64_t(top) * int64_t(w));
      // This interface takes its strides in pixels, while the Slice strides below are in bytes.
      rgba_file->setFrameBuffer(base, 1, w);
      rgba_file->readPixels(top, bottom);
    } else {
      Imf::FrameBuffer fb;
      for (int k = 0; k < roles; k++) {
        if (!role[k]) continue;
        plane[k].assign(w * rows, 0.0f);
        char *base = reinterpret_cast<char *>(plane[k].data()) -
                     (int64_t(part.data.x0) + int64_t(top) * int64_t(w)) * int64_t(sizeof(float));
        // Asking for FLOAT makes the library convert half and integer channels on the way.
        fb.insert(role[k]->name, Imf::Slice(Imf::FLOAT, base, sizeof(float), w * sizeof(float)));
      }
      input->setFrameBuffer(fb);
      input->readPixels(top, bottom);
    }
    band_top = top;
    band_held = true;
  }

  // True only for R, G, B colour whose present channels, alpha included, are all halves. Missing
  // channels do no harm, since they are filled in.
  bool halves() const {
    if (luminance_chroma || !info.colour) return false;
    for (int k : {R, G, B, A})
      if (role[k] && role[k]->type != 1) return false;
    return true;
  }

  // The band holding data row y as halves: colour and alpha interleaved, missing ones filled by the library
  // (0 for colour, 1 for alpha), depth as floats when asked for.
  void decode_half_band(int y, bool want_depth) {
    const int top = part.data.y0 + (y - part.data.y0) / band * band;
    // An empty depth plane means that the held band was decoded without depth; when depth is now
    // wanted, the same band has to be decoded again.
    if (half_band_held && top == band_top && (!want_depth || !role[Z] || !plane[Z].empty())) return;
    band_held = half_band_held = false;
    const int bottom = int(std::min<int64_t>(int64_t(top) + band - 1, part.data.y1));
    const size_t w = size_t(part.data.width()), rows = size_t(bottom - top + 1);
    const int64_t origin = int64_t(part.data.x0) + int64_t(top) * int64_t(w);
    half_band.resize(w * rows * 4);
    // Emptied each time, because the test above takes a filled plane as the sign that depth
    // belongs to this band.
    plane[Z].clear();
    // The direct decoder delivers colour and alpha only, so a request for depth goes through the
    // library.
    if (scanlines && !(want_depth && role[Z])) {
      scanlines->decode(top, bottom, half_band.data());
      band_top = top;
      half_band_held = true;
      return;
    }
    Imf::FrameBuffer fb;
    // Moved back as in decode_band, here in bytes: four halves make 8 bytes a pixel.
    char *base = reinterpret_cast<char *>(half_band.data()) - origin * 8;
    for (int k : {R, G, B, A}) {
      // A missing channel is still asked for, under the name it would have in this layer, so that
      // the library writes the fill value into its place.
      const std::string name = role[k] ? role[k]->name : in_layer(layer, role_names[k]);
      fb.insert(name, Imf::Slice(Imf::HALF, base + 2 * k, 8, w * 8, 1, 1, k == A ? 1.0 : 0.0));
    }
    if (want_depth && role[Z]) {
      plane[Z].resize(w * rows);
      char *zbase = reinterpret_cast<char *>(plane[Z].data()) - origin * int64_t(sizeof(float));
      fb.insert(role[Z]->name, Imf::Slice(Imf::FLOAT, zbase, sizeof(float), w * sizeof(float)));
    }
    input->setFrameBuffer(fb);
    input->readPixels(top, bottom);
    band_top = top;
    half_band_held = true;
  }

  // Reads display rows, first counted from the top of the display window. The step thins out
  // pixels across a row only, so a caller that wants fewer rows asks for fewer. Either output may
  // be null.
  void read_half(int first, int count, uint16_t *rgba, float *depth, int step) {
    const int dw = int(part.display.width());
    // Rounded up: 10 pixels with a step of 4 give 3, from columns 0, 4 and 8.
    const int out_w = (dw + step - 1) / step;
    for (int r = 0; r < count; r++) {
      uint16_t *out = rgba ? rgba + size_t(r) * size_t(out_w) * 4 : nullptr;
      float *z = depth ? depth + size_t(r) * size_t(out_w) : nullptr;
      // Whatever the data window does not cover stays zero, transparent black; rows above or below
      // the window are left at that.
      if (out) std::fill_n(out, size_t(out_w) * 4, uint16_t(0));
      if (z) std::fill_n(z, size_t(out_w), 0.0f);
      const int y = part.display.y0 + first + r;
      if (y < part.data.y0 || y > part.data.y1) continue;
      decode_half_band(y, z != nullptr);
      const int64_t x0 = std::max(part.data.x0, part.display.x0),
                    x1 = std::min(part.data.x1, part.display.x1);
      // The first output pixel on the grid at or after x0.
      const int64_t first_out = (x0 - part.display.x0 + step - 1) / step;
      // The offset in pixels of this row within the band; the band starts at band_top, not at the
      // top of the window.
      const size_t row = size_t(y - band_top) * size_t(part.data.width());
      if (out) {
        const uint16_t *in = half_band.data() + row * 4;
        if (step == 1) {
          std::memcpy(out + size_t(x0 - part.display.x0) * 4, in + size_t(x0 - part.data.x0) * 4,
                      size_t(x1 - x0 + 1) * 8);
        } else {
          // With the data starting 5 pixels into the display and a step of 4, first_out is (5 + 3)
          // / 4 = 2: output pixel 2 takes column 8, and pixels 0 and 1 stay zero.
          for (int64_t o = first_out, x = part.display.x0 + o * step; x <= x1; o++, x += step)
            std::memcpy(out + size_t(o) * 4, in + size_t(x - part.data.x0) * 4, 8);
        }
      }
      if (z && role[Z])
        for (int64_t o = first_out, x = part.display.x0 + o * step; x <= x1; o++, x += step)
          z[o] = plane[Z][row + size_t(x - part.data.x0)];
    }
  }

  // The float counterpart of read_half, without a step. rgba needs room for four floats per
  // display pixel in each row; depth may be null.
  void read(int first, int count, float *rgba, float *depth) {
    const int dw = int(part.display.width());
    for (int r = 0; r < count; r++) {
      float *out = rgba + size_t(r) * dw * 4;
      float *z = depth ? depth + size_t(r) * dw : nullptr;
      // Zero alpha included, so display pixels outside the data window come out transparent, while
      // those inside get 1 when the file has no alpha channel.
      std::fill_n(out, size_t(dw) * 4, 0.0f);
      if (z) std::fill_n(z, size_t(dw), 0.0f);
      const int y = part.display.y0 + first + r;
      if (y < part.data.y0 || y > part.data.y1) continue;
      decode_band(y);
      // In 64 bits: a window may end at the largest int.
      const int64_t x0 = std::max(part.data.x0, part.display.x0),
                    x1 = std::min(part.data.x1, part.display.x1);
      const size_t row = size_t(y - band_top) * size_t(part.data.width());
      // Runs over the overlap of the two windows; i indexes the band by data column, p the output
      // by display column.
      for (int64_t x = x0; x <= x1; x++) {
        const size_t i = row + size_t(x - part.data.x0);
        float *p = out + size_t(x - part.display.x0) * 4;
        if (luminance_chroma) {
          const Imf::Rgba &c = rgba_band[i];
          p[0] = c.r, p[1] = c.g, p[2] = c.b;
          p[3] = role[A] ? float(c.a) : 1.0f;
        } else {
          // Colour first, then grey copied to all three components; with alpha or depth alone the
          // three stay zero.
          if (info.colour) {
            // The role number doubles as the component index, and a colour channel missing from
            // the file reads as 0.
            for (int k : {R, G, B}) p[k] = role[k] ? plane[k][i] : 0.0f;
          } else if (role[Y]) {
            p[0] = p[1] = p[2] = plane[Y][i];
          }
          p[3] = role[A] ? plane[A][i] : 1.0f;
          if (z && role[Z]) z[x - part.display.x0] = plane[Z][i];
        }
      }
    }
  }
};

reader::reader(std::span<const uint8_t> in, const std::string &name, const std::string &layer,
               const limits &lim)
    : p_(std::make_unique<impl>(in, name)) {
  // Set before the library opens any file, as open_library passes the global thread count on.
  once_per_process();
  try {
    headers h = parse_headers(in, name, lim, true);
    impl &m = *p_;
    // The library reads the offset table of every part when it opens the file: each offset is 8 bytes there.
    for (const part_header &ph : h.part)
      if (uint64_t(ph.chunks) * 8 > in.size())
        throw bad_file("OpenEXR: file truncated (" + std::to_string(ph.chunks) +
                       " chunks declared, the file has " + std::to_string(in.size()) + " bytes)");
    // Moved into place before the layer and roles are chosen, since the roles point into its
    // channel list. From here on only the part count and header size of h are used.
    m.part = std::move(h.part.front());
    if (h.parts > 1)
      m.info.notes.push_back("a file of " + std::to_string(h.parts) + " parts: the first part is read");
    if (m.part.deep) throw bad_file("OpenEXR: deep data is not supported");
    if (m.part.levels != 0) m.info.notes.push_back("a tiled file with levels: the full-size level is read");
    m.layer = m.choose_layer(layer);
    m.choose_channels(m.layer);
    if (m.luminance_chroma && h.parts > 1)
      throw bad_file("OpenEXR: luminance/chroma channels are read only from single-part files");
    const box &d = m.part.data, &v = m.part.display;
    // Where the data window leaves display pixels uncovered, those must be transparent, so the
    // picture gets alpha even without an A channel. This is settled before check_sizes, which
    // counts alpha in the picture's bytes.
    const bool covered = d.x0 <= v.x0 && d.y0 <= v.y0 && d.x1 >= v.x1 && d.y1 >= v.y1;
    m.info.alpha = m.role[A] || !covered;
    m.info.colour_note = m.part.colour;
    m.check_sizes(lim);
    m.info.width = int(v.width());
    m.info.height = int(v.height());
    // A data window far outside the display is as good as one just outside it.
    m.info.data_x = int(std::clamp<int64_t>(int64_t(d.x0) - v.x0, -(1 << 20), 1 << 20));
    m.info.data_y = int(std::clamp<int64_t>(int64_t(d.y0) - v.y0, -(1 << 20), 1 << 20));
    m.info.data_width = int(d.width());
    m.info.data_height = int(d.height());
    const int comp = m.part.compression;
    m.info.notes.push_back(std::string("OpenEXR ") + (m.part.tiled ? "tiled" : "scanline") + " " +
                           std::to_string(m.info.width) + "x" + std::to_string(m.info.height) +
                           " (data window " + std::to_string(m.info.data_width) + "x" +
                           std::to_string(m.info.data_height) + "), channels " +
                           (m.info.channels.empty() ? "none" : m.info.channels) + ", " +
                           (comp >= 0 && comp < 10 ? compression_names[comp] : "unknown") + " compression");
    // Comes after all the size checks, and after the layer is chosen, as the RGBA interface is
    // opened for that layer.
    m.open_library();
    int index[4];
    // Positions in the part's channel list, with -1 for a missing channel.
    for (int k : {R, G, B, A}) index[k] = m.role[k] ? int(m.role[k] - m.part.channels.data()) : -1;
    // The direct decoder is an optional shortcut: without it decode_half_band goes through the
    // library. It gets the header size from the walk as well as the file's bytes.
    if (m.halves() && half_scanlines::suits(m.part, h.parts, index))
      m.scanlines = std::make_unique<half_scanlines>(in, h.header_bytes, m.part, index);
  } catch (const bad_file &) {
    // Passed on unchanged, so its message does not get a second OpenEXR prefix from the handler
    // below.
    throw;
  } catch (const std::exception &e) {
    throw bad_file(std::string("OpenEXR: ") + e.what());
  }
}

// Defined here, where impl is a complete type, as destroying the unique_ptr requires.
reader::~reader() = default;

const shape &reader::info() const {
  return p_->info;
}

// The number of rows decoded together. Reading rows in order decodes each band once, while jumping
// back and forth decodes bands again, since a single one is held.
int reader::band_rows() const {
  return p_->band;
}

bool reader::halves() const {
  return p_->halves();
}

// Runs one read of rows: a failure forgets the bands held (they may be half written) and comes back as
// bad_file, naming OpenEXR when the library threw.
template <class Impl, class Read>
static void guarded_read(Impl &p, Read &&read) {
  try {
    read();
  } catch (const bad_file &) {
    p.band_held = p.half_band_held = false;
    throw;
  } catch (const std::exception &e) {
    p.band_held = p.half_band_held = false;
    throw bad_file(std::string("OpenEXR: ") + e.what());
  }
}

void reader::read_half(int top, int rows, uint16_t *rgba, float *depth, int step) {
  guarded_read(*p_, [&] {
    // Checked before any row is touched: the step is a divisor, and the half path has no handling
    // for grey or luminance/chroma pictures.
    if (step < 1 || !p_->halves()) throw bad_file("OpenEXR: the picture cannot be read as halves");
    p_->read_half(top, rows, rgba, depth, step);
  });
}

void reader::read(int top, int rows, float *rgba, float *depth) {
  guarded_read(*p_, [&] { p_->read(top, rows, rgba, depth); });
}

}  // namespace fl_exr
