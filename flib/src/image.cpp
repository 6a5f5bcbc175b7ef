// The native image file: opening, the header, its setters and getters, user fields, author and date.
#include "flib/image.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <string>

#include "flib/bytes.h"
#include "flib/chunk.h"
#include "flib/error.h"
#include "flib/zoom.h"
#include "image_internal.h"

namespace fl_image_impl {

// Everything that sizes or walks a row reads these derived fields, so this must run again after
// the channels, width, depth or packing change and before rows are handled. Example: colour with
// alpha, 2 bytes in memory, gives 4 channels, 8 bytes per pixel and 800 bytes for a row of 100
// pixels.
void compute_layout(fl_image *img) {
  uint32_t ch = img->header.channels;
  bool packed = img->image_flags & FL_IMG_PACKED;
  unsigned m;
  if (!packed) {
    // Unpacked pixels take four slots whatever the image holds; the mask only records which slots
    // carry data. Colour with alpha gives 0b1111, grey without alpha 0b0100.
    m = (ch & FL_CH_NO_COLOUR) ? 0u : (ch & FL_CH_COLOUR) ? 0b1110u : 0b0100u;
    if (ch & FL_CH_ALPHA) m |= 1;
    img->channels_per_pixel = 4;
  } else {
    // Packed, each set bit is one stored channel, so alpha is shifted in below the others and the
    // bits are counted: grey with alpha is 0b1 * 2 + 1 = 0b11, two channels.
    m = (ch & FL_CH_NO_COLOUR) ? 0u : (ch & FL_CH_COLOUR) ? 0b111u : 0b1u;
    if (ch & FL_CH_ALPHA) m = m * 2 + 1;
    img->channels_per_pixel = std::popcount(m);
  }
  img->mask = m;
  // When reading, a 16-bit file is delivered at 8 bits unless FL_IMG_DEEP asks for both bytes;
  // when writing, memory has the depth of the header.
  if (img->image_flags & FL_IMG_READING)
    img->memory_bytes = (img->header.bytes == 2 && (img->image_flags & FL_IMG_DEEP)) ? 2 : 1;
  else
    img->memory_bytes = img->header.bytes;
  img->bytes_per_pixel = img->channels_per_pixel * img->memory_bytes;
  img->bytes_per_row = size_t(img->header.width) * size_t(img->bytes_per_pixel);
}

// With a known limit the size is checked against what is left before the buffer is allocated in
// one go. Without one the size can't be checked, so the buffer grows only as data really arrives
// and a false size fails early.
int read_chunk_bytes(fl_stream *s, int64_t n, std::vector<uint8_t> &out) {
  if (n < 0) return fl_set_error(FL_BAD_SIZE);
  if (s->limit != FL_UNKNOWN) {
    if (n > s->limit - fl_tell(s)) return fl_set_error(FL_INCOMPLETE);
    out.resize(size_t(n));
    // The stream's own error is kept where there is one; a short read that set none becomes
    // FL_INCOMPLETE.
    if (n && fl_read_data(s, out.data(), n) != n)
      return fl_get_error() ? fl_get_error() : fl_set_error(FL_INCOMPLETE);
    return 0;
  }
  constexpr int64_t piece = int64_t(1) << 20;
  out.clear();
  for (int64_t done = 0; done < n;) {
    // A chunk of 2.5 MiB is read as 1, 1 and 0.5 MiB.
    int64_t want = std::min(piece, n - done);
    out.resize(size_t(done + want));
    if (fl_read_data(s, out.data() + done, want) != want)
      return fl_get_error() ? fl_get_error() : fl_set_error(FL_INCOMPLETE);
    done += want;
  }
  return 0;
}

}  // namespace fl_image_impl

using namespace fl_image_impl;

fl_image::~fl_image() = default;

namespace {

// The flag serves both directions: write_header sets it once the chunks are out, the reading side
// once the header has been parsed or has failed. Setters that test it therefore also refuse on a
// reading image after that point.
bool header_written(const fl_image *img) {
  return img->image_flags & FL_IMG_HEADER;
}
bool reading(const fl_image *img) {
  return img->image_flags & FL_IMG_READING;
}

// The element width of a field's data, from its tag; 1 means bytes copied as they are.
int element_width(uint32_t tag) {
  // The low four bits of the tag give the width: a tag ending in hex 4 holds 4-byte elements, one
  // ending in 3 plain bytes.
  int w = int(tag & 0xF);
  return (w == 2 || w == 4 || w == 8) ? w : 1;
}

// Turns the elements of a field between file order (big-endian) and memory order.
void swap_elements(uint8_t *p, size_t length, int width) {
  // Reversing is its own inverse, so the same call serves reading and writing. A partial element
  // at the end stays untouched: 10 bytes of width 4 swap bytes 0 to 7 and leave the last two.
  if (width == 1 || std::endian::native == std::endian::big) return;
  for (size_t i = 0; i + size_t(width) <= length; i += size_t(width)) std::reverse(p + i, p + i + width);
}

// Tile size chosen by the writer from the image width and height.
struct tile_rule {
  uint32_t max_width;   // rule applies up to this width
  uint32_t max_height;  // and up to this height (0: any)
  int width, height;
};
// The first rule that fits wins, so the order matters: 4096 x 4096 gets 64 x 64 tiles, while 4096
// x 5000 fails the height of the first rule and gets 512 x 128. The last rule accepts any width,
// so a size is always found.
constexpr tile_rule tile_rules[] = {
    {4096, 4096, 64, 64}, {4096, 0, 512, 128},       {8192, 0, 256, 64},
    {16384, 0, 1024, 32}, {0xFFFFFFFF, 0, 2048, 32},
};

void choose_tile_size(fl_image *img) {
  for (const tile_rule &r : tile_rules) {
    if (img->header.width <= r.max_width && (r.max_height == 0 || img->header.height <= r.max_height)) {
      img->tile_width = r.width;
      img->tile_height = r.height;
      return;
    }
  }
}

// Partial tiles at the right and bottom edges count as whole ones: 100 x 70 pixels in 64 x 64
// tiles need 2 * 2 = 4. Both tile sides must be nonzero, since they divide.
uint32_t tile_count(const fl_image *img) {
  uint32_t across = (img->header.width + uint32_t(img->tile_width) - 1) / uint32_t(img->tile_width);
  uint32_t down = (img->header.height + uint32_t(img->tile_height) - 1) / uint32_t(img->tile_height);
  return across * down;
}

// Each field is a little-endian tag, a big-endian length and the data padded to a multiple of
// four; an all-zero entry ends the list. No chunk is written when there are no fields.
int write_fields(fl_image *img) {
  if (img->fields.empty()) return 0;
  // The first 8 bytes are for the closing entry. A single 5-byte field makes 8 + 8 + 8 = 24 bytes.
  size_t total = 8;
  for (const fl_image_field &f : img->fields) total += 8 + ((f.data.size() + 3) & ~size_t(3));
  if (total > size_t(INT32_MAX)) return fl_set_error(FL_BAD_SIZE);
  // The zero fill supplies both the padding and the closing entry, which the loop never writes.
  std::vector<uint8_t> out(total, 0);
  uint8_t *p = out.data();
  for (const fl_image_field &f : img->fields) {
    fl_put_le32(p, f.tag);
    fl_put_be32(p + 4, uint32_t(f.data.size()));
    std::copy(f.data.begin(), f.data.end(), p + 8);
    // Only the copy is swapped; img->fields stays in memory order for fl_image_get_field.
    swap_elements(p + 8, f.data.size(), element_width(f.tag));
    p += 8 + ((f.data.size() + 3) & ~size_t(3));
  }
  return fl_put_chunk(img, FL_ID_FLDS, int32_t(total), out.data());
}

// asctime_r ends its text with a newline, which is dropped here. If the time can't be converted
// the text is empty and the date chunk is written with size 0.
std::string date_text() {
  time_t now = time(nullptr);
  char buf[64];
  struct tm tm_now;
  if (!localtime_r(&now, &tm_now) || !asctime_r(&tm_now, buf)) return "";
  std::string text = buf;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The header of a written image as TBHD packs it.
void pack_header(const fl_tbhd &h, uint8_t *p) {
  fl_put_be32(p, h.width);
  fl_put_be32(p + 4, h.height);
  fl_put_be16(p + 8, h.pair_p);
  fl_put_be16(p + 10, h.pair_q);
  fl_put_be32(p + 12, h.channels);
  // The depth is stored less one: 0 for 8-bit samples, 1 for 16-bit ones.
  fl_put_be16(p + 16, uint16_t(h.bytes - 1));
  fl_put_be16(p + 18, h.tiles);
  fl_put_be32(p + 20, h.compression);
  fl_put_be32(p + 24, h.origin_x);
  fl_put_be32(p + 28, h.origin_y);
}

void unpack_header(const uint8_t *p, fl_tbhd &h) {
  h.width = fl_get_be32(p);
  h.height = fl_get_be32(p + 4);
  h.pair_p = fl_get_be16(p + 8);
  h.pair_q = fl_get_be16(p + 10);
  h.channels = fl_get_be32(p + 12);
  // The sum is cut to 16 bits, so a stored 0xFFFF becomes 0, which read_header then rejects along
  // with every depth but 1 and 2.
  h.bytes = uint16_t(fl_get_be16(p + 16) + 1);
  h.tiles = fl_get_be16(p + 18);
  h.compression = fl_get_be32(p + 20);
  h.origin_x = fl_get_be32(p + 24);
  h.origin_y = fl_get_be32(p + 28);
}

// The list ends at a zero tag, a zero length or when fewer than 8 bytes remain, so a missing
// closing entry is no error. A field longer than the remaining data is.
int parse_fields(fl_image *img, const std::vector<uint8_t> &data) {
  size_t off = 0;
  while (off + 8 <= data.size()) {
    uint32_t tag = fl_get_le32(&data[off]);
    uint32_t length = fl_get_be32(&data[off + 4]);
    if (tag == 0 || length == 0) return 0;
    // The loop condition guarantees off + 8 <= data.size(), so the subtraction can't wrap below
    // zero.
    if (length > data.size() - off - 8) return fl_set_error(FL_BAD_HEADER);
    fl_image_field f;
    f.tag = tag;
    f.data.assign(data.begin() + long(off + 8), data.begin() + long(off + 8 + length));
    swap_elements(f.data.data(), f.data.size(), element_width(tag));
    img->fields.push_back(std::move(f));
    // This may step past the end when the last field lacks its padding; the loop condition then
    // stops.
    off += 8 + ((size_t(length) + 3) & ~size_t(3));
  }
  return 0;
}

// Skips chunks until TBHD, noting the version on the way, then takes the user fields if they
// follow directly. The sizes are checked last, so a failure can leave the header and fields filled
// in; fl_image_header remembers the error for later calls.
int read_header(fl_image *img) {
  // Stands when no FVER chunk comes before TBHD.
  img->version = FL_IMAGE_OLD_VERSION;
  uint32_t id;
  int32_t size;
  for (;;) {
    int st = fl_next(img, &id, &size);
    if (st == 1 || st == FL_GROUP_READ) return fl_set_error(FL_NO_HEADER);
    if (st != 0) return st;
    if (id == FL_ID_TBHD) break;
    if (id == FL_ID_FVER && size >= 4) {
      uint8_t v[4];
      if (fl_read_data(img, v, 4) != 4) return fl_get_error();
      img->version = fl_get_be32(v);
    }
    if (int e = fl_skip(img)) return e;
  }
  // A header chunk shorter than 32 bytes leaves its missing values zero; the excess of a longer
  // one is passed over by fl_skip below.
  uint8_t raw[32] = {};
  int64_t n = std::min<int64_t>(size, 32);
  if (n > 0 && fl_read_data(img, raw, n) != n)
    return fl_get_error() ? fl_get_error() : fl_set_error(FL_INCOMPLETE);
  unpack_header(raw, img->header);
  img->image_flags |= FL_IMG_HEADER;
  if (int e = fl_skip(img)) return e;

  // Only the chunk right after TBHD is tried for fields. Any other chunk is neither read nor
  // skipped here, and the end of the group is accepted too.
  int st = fl_next(img, &id, &size);
  if (st == 0 && id == FL_ID_FLDS) {
    std::vector<uint8_t> data;
    if (int e = read_chunk_bytes(img, size, data)) return e;
    if (int e = parse_fields(img, data)) return e;
    if (int e = fl_skip(img)) return e;
  } else if (st != 0 && st != 1 && st != FL_GROUP_READ) {
    return st;
  }

  // Sizes the rest of the library can rely on: rows and tiles are bounded by them.
  const fl_tbhd &h = img->header;
  if (h.width < 1 || h.width > uint32_t(FL_IMAGE_MAX_SIZE) || h.height < 1 ||
      h.height > uint32_t(FL_IMAGE_MAX_SIZE))
    return fl_set_error(FL_BAD_IMAGE_SIZE);
  if (h.bytes != 1 && h.bytes != 2) return fl_set_error(FL_BAD_HEADER);
  return 0;
}

}  // namespace

// Runs once; later calls return at once. The order of the chunks is binding: read_header stops
// looking for FVER at TBHD, and finds FLDS only directly behind it.
int fl_image_impl::write_header(fl_image *img) {
  if (img->image_flags & FL_IMG_HEADER) return 0;
  fl_tbhd &h = img->header;
  if (img->tile_width == 0 || img->tile_height == 0) choose_tile_size(img);
  // A count given through fl_image_set_tile_count is kept as it is; otherwise it follows from the
  // final sizes.
  if (!img->tile_count_set) {
    // The count field has 16 bits: a tile size that needs more tiles cannot be described.
    uint32_t count = tile_count(img);
    if (count > 0xFFFF) return fl_set_error(FL_BAD_IMAGE_SIZE);
    h.tiles = uint16_t(count);
  }
  compute_layout(img);
  int64_t tw = std::min<int64_t>(img->tile_width, h.width),
          th = std::min<int64_t>(img->tile_height, h.height);
  // One whole tile, at no less than 4 bytes a pixel plus 8 bytes, must fit a signed 32-bit chunk
  // size with 16 bytes to spare. The product is formed in 64 bits so that it can't overflow before
  // the test.
  if (8 + tw * th * std::max(img->bytes_per_pixel, 4) > int64_t(INT32_MAX) - 16)
    return fl_set_error(FL_BAD_IMAGE_SIZE);

  uint8_t v[4];
  fl_put_be32(v, img->version);
  if (int e = fl_put_chunk(img, FL_ID_FVER, 4, v)) return e;
  uint8_t packed[32];
  pack_header(h, packed);
  if (int e = fl_put_chunk(img, FL_ID_TBHD, 32, packed)) return e;
  if (int e = write_fields(img)) return e;
  const char *author = fl_image_author();
  if (int e = fl_put_chunk(img, FL_ID_AUTH, int32_t(strlen(author)), author)) return e;
  std::string date = date_text();
  if (int e = fl_put_chunk(img, FL_ID_DATE, int32_t(date.size()), date.data())) return e;
  // Set only after every chunk has been accepted; from here on the setters refuse changes to the
  // header.
  img->image_flags |= FL_IMG_HEADER;
  return fl_flush(img);
}

namespace {

// Form handler that stops the parse inside the first 4- or 8-byte-aligned image group.
int find_image_group(fl_stream *s, uint32_t id, int32_t type) {
  // Groups of other types let the parse go on. For an image group only FOR4 and FOR8 give
  // FL_BREAK, the one result fl_image_find takes as success.
  if (uint32_t(type) != FL_ID_CIMG) return 0;
  if (id == FL_ID("FORM")) return FL_ALIGNMENT;
  if (id == FL_ID("FOR4") || id == FL_ID("FOR8")) return FL_BREAK;
  return FL_END;
}

}  // namespace

// Built once, on the first call, and kept until the program ends, so the pointer stays valid and
// later changes of user or host don't show.
const char *fl_image_author() {
  static const std::string author = [] {
    std::string user, host;
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
      user = pw->pw_name;
    else if (const char *login = getlogin(); login && *login)
      user = login;
    char name[256] = {};
    // The buffer is zeroed and one byte is held back, so a host name cut to fit is still
    // terminated.
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) host = name;
    // The stamp keeps the widths the format has always used: 49 and 15 characters.
    user = user.empty() ? "Unknown" : user.substr(0, 49);
    host = host.empty() ? "Unknown" : host.substr(0, 15);
    return user + " on " + host;
  }();
  return author.c_str();
}

// A mode starting with 'w' opens the image group for writing; any other searches the file for the
// first image.
fl_image *fl_image_create(const char *name, const char *mode) {
  auto *img = static_cast<fl_image *>(fl_open_object(new fl_image, name, mode));
  if (!img) return nullptr;
  int e = (mode[0] == 'w') ? fl_image_start_write(img, 0) : fl_image_find(img);
  if (e) {
    fl_close(img);
    // Set again after closing, so that the caller finds the reason for the failure and not what
    // fl_close left behind.
    fl_set_error(e);
    return nullptr;
  }
  return img;
}

// The header is reset to its defaults here, so the setters must be called afterwards. Compression
// starts as 1, except for a sequential stream without a driver whose caller did not ask for it.
int fl_image_start_write(fl_image *img, int compress_sequential) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (int e = fl_begin_group(img, FL_ID("FOR4"), FL_ID_CIMG)) return e;
  img->header = fl_tbhd{};
  uint32_t sf = img->flags();
  img->header.compression = (!(sf & FL_F_SEQUENTIAL) || (sf & FL_F_DRIVER) || compress_sequential) ? 1 : 0;
  img->version = FL_IMAGE_VERSION;
  img->image_flags &= ~FL_IMG_READING;
  return 0;
}

// Only marks the image as reading; the header is parsed by the first call that needs it, through
// fl_image_header.
int fl_image_start_read(fl_image *img) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  img->image_flags |= FL_IMG_READING;
  img->pending.clear();
  return 0;
}

int fl_image_find(fl_image *img) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  fl_set_form_handler(img, find_image_group);
  int r = fl_parse(img);
  fl_set_form_handler(img, nullptr);
  if (r == FL_BREAK) {
    // Stopping the parse inside the image was intended, so the error state is cleared.
    fl_set_error(0);
    return fl_image_start_read(img);
  }
  if (r == FL_BAD_ROOT || r == FL_BAD_SIZE || fl_get_error()) return fl_set_error(FL_NOT_IMAGE);
  return fl_set_error(FL_NO_IMAGE);
}

// Parses the header on the first call and afterwards repeats the result, error included, so
// getters can call it freely. A writing image returns 0 at once, and its getters show the values
// set so far.
int fl_image_header(fl_image *img) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (!reading(img)) return 0;
  if (header_written(img) || img->header_error)
    return img->header_error ? fl_set_error(img->header_error) : 0;
  int e = read_header(img);
  if (e) {
    img->header_error = e;
    // Marks the header as dealt with even after a failure, as the stream has already moved on and
    // can't be parsed again from here.
    img->image_flags |= FL_IMG_HEADER;
    return fl_set_error(e);
  }
  return 0;
}

// Setters.

int fl_image_set_size(fl_image *img, int width, int height) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (width < 1 || width > FL_IMAGE_MAX_SIZE || height < 1 || height > FL_IMAGE_MAX_SIZE)
    return fl_set_error(FL_BAD_IMAGE_SIZE);
  if (reading(img)) {
    // Read at another size: the resampler's own failure stays the current error, the call succeeds.
    fl_zoom_attach(img, nullptr, width, height, 0, 0, 0.5f, 0.5f);
    return 0;
  }
  if (header_written(img)) return fl_set_error(FL_HEADER_WRITTEN);
  img->header.width = uint32_t(width);
  img->header.height = uint32_t(height);
  return 0;
}

int fl_image_set_origin(fl_image *img, int x, int y) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (header_written(img)) return fl_set_error(FL_HEADER_WRITTEN);
  // Negative origins survive the unsigned field: -5 is stored as 0xFFFFFFFB and
  // fl_image_get_origin turns it back into -5.
  img->header.origin_x = uint32_t(x);
  img->header.origin_y = uint32_t(y);
  return 0;
}

int fl_image_set_channels(fl_image *img, unsigned flags) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  // A reading image accepts the call without any effect.
  if (reading(img)) return 0;
  if (header_written(img)) return fl_set_error(FL_HEADER_WRITTEN);
  uint32_t v = flags & 0xF;
  if (flags & FL_CH_NO_COLOUR) v &= ~FL_CH_COLOUR;
  img->header.channels = v;
  return 0;
}

int fl_image_set_pair(fl_image *img, int p, int q) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (header_written(img)) return fl_set_error(FL_HEADER_WRITTEN);
  // A zero leaves that half of the pair as it was, so one can be set without the other.
  if (p) img->header.pair_p = uint16_t(p);
  if (q) img->header.pair_q = uint16_t(q);
  return 0;
}

int fl_image_set_depth(fl_image *img, int bytes) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (reading(img)) {
    if (bytes != 2) return 0;
    if (int e = fl_image_header(img)) return e;
    // The band layout is fixed once the tiles have started.
    if (img->image_flags & FL_IMG_TILES_OPEN) return 0;
    // A 16-bit file is delivered with both its bytes, an 8-bit one is widened. Either way a row of
    // 100 unpacked pixels takes 800 bytes in fl_image_row_bytes.
    img->image_flags |= img->header.bytes == 2 ? FL_IMG_DEEP : FL_IMG_DOUBLE;
    return 0;
  }
  if (header_written(img)) return fl_set_error(FL_HEADER_WRITTEN);
  if (bytes == 1 || bytes == 2) img->header.bytes = uint16_t(bytes);
  return 0;
}

int fl_image_set_compression(fl_image *img, int id) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (header_written(img)) return fl_set_error(FL_HEADER_WRITTEN);
  img->header.compression = uint32_t(id);
  return 0;
}

int fl_image_set_tile_size(fl_image *img, int width, int height) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (header_written(img)) return fl_set_error(FL_HEADER_WRITTEN);
  if (width > FL_IMAGE_MAX_SIZE || height > FL_IMAGE_MAX_SIZE) return fl_set_error(FL_BAD_IMAGE_SIZE);
  // Each side is at least 16 but no more than the picture's, so a picture 10 pixels wide gets
  // tiles 10 wide. The picture size must be set first, as the limit and the count both come from
  // it.
  img->tile_width = std::min(std::max(width, 16), int(img->header.width));
  img->tile_height = std::min(std::max(height, 16), int(img->header.height));
  // Capped at 65535 for now; write_header counts again and refuses a larger number, unless the
  // caller has set the count.
  img->header.tiles = uint16_t(std::min<uint32_t>(tile_count(img), 0xFFFF));
  img->image_flags |= FL_IMG_TILE_SET;
  return 0;
}

int fl_image_set_tile_count(fl_image *img, int count) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (header_written(img)) return fl_set_error(FL_HEADER_WRITTEN);
  img->header.tiles = uint16_t(count);
  img->tile_count_set = true;
  img->image_flags |= FL_IMG_TILE_SET;
  return 0;
}

int fl_image_set_flags(fl_image *img, uint32_t bits, int on) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  // The lower sixteen bits of the flag word can't be changed through this call.
  bits &= ~uint32_t(0xFFFF);
  // Row order and packing are fixed once rows have started, because the buffers and the row
  // counting already follow them.
  if (img->image_flags & (FL_IMG_TILES_OPEN | FL_IMG_BANDS)) bits &= ~(FL_IMG_TOP_FIRST | FL_IMG_PACKED);
  if (on)
    img->image_flags |= bits;
  else
    img->image_flags &= ~bits;
  return 0;
}

// Getters.

int fl_image_get_size(fl_image *img, int *width, int *height) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  // A resampled image reports the size it is delivered at, not the size in the file.
  if (img->resampling) {
    img->resampling->get_size(width, height);
    return 0;
  }
  if (int e = fl_image_header(img)) return e;
  if (width) *width = int(img->header.width);
  if (height) *height = int(img->header.height);
  return 0;
}

int fl_image_get_origin(fl_image *img, int *x, int *y) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (int e = fl_image_header(img)) return e;
  if (x) *x = int(img->header.origin_x);
  if (y) *y = int(img->header.origin_y);
  return 0;
}

int fl_image_get_channels(fl_image *img) {
  if (!img || fl_image_header(img)) return -1;
  return int(img->header.channels & 0x1F);
}

int fl_image_get_pair(fl_image *img, int *p, int *q) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (int e = fl_image_header(img)) return e;
  if (p) *p = img->header.pair_p;
  if (q) *q = img->header.pair_q;
  return 0;
}

int fl_image_get_depth(fl_image *img) {
  if (!img || fl_image_header(img)) return -1;
  // A 16-bit file reports 2 even while its rows are still delivered at 8 bits; a widened 8-bit
  // file reports 2 as well.
  return (img->image_flags & FL_IMG_DOUBLE) ? 2 : img->header.bytes;
}

int fl_image_get_compression(fl_image *img) {
  if (!img || fl_image_header(img)) return -1;
  return int(img->header.compression);
}

int fl_image_get_tile_count(fl_image *img) {
  if (!img || fl_image_header(img)) return -1;
  return img->header.tiles;
}

size_t fl_image_row_bytes(fl_image *img) {
  if (!img || fl_image_header(img)) return 0;
  if (img->resampling) {
    int width = 0;
    img->resampling->get_size(&width, nullptr);
    // Resampled rows have four channels a pixel, whatever the packing flag says.
    return size_t(width) * 4 * ((img->image_flags & (FL_IMG_DEEP | FL_IMG_DOUBLE)) ? 2 : 1);
  }
  // Flags may still change before the rows start, so the layout is worked out afresh; after that
  // it must stay as the open buffers were sized.
  if (!(img->image_flags & (FL_IMG_TILES_OPEN | FL_IMG_BANDS))) compute_layout(img);
  // The layout of a widened image counts the file's single byte per sample, hence the doubling.
  return img->bytes_per_row * ((img->image_flags & FL_IMG_DOUBLE) ? 2 : 1);
}

// Straight or associated colour.

int fl_image_impl::stored_alpha_mode(fl_image *img) {
  // The stored field describes the file's own pixels and is passed over for resampled ones. The
  // header isn't parsed here, so the caller must have done that for the fields to be present.
  if (img->resampling) return FL_ALPHA_ASSOCIATED;
  for (const fl_image_field &f : img->fields)
    if (f.tag == FL_TAG_STRAIGHT)
      return !f.data.empty() && f.data[0] ? FL_ALPHA_STRAIGHT : FL_ALPHA_ASSOCIATED;
  return FL_ALPHA_ASSOCIATED;
}

int fl_image_set_alpha_mode(fl_image *img, int mode) {
  if (!img || (mode != FL_ALPHA_ASSOCIATED && mode != FL_ALPHA_STRAIGHT)) return fl_set_error(FL_BAD_CALL);
  if (reading(img)) {
    img->alpha_delivery = mode;
    return 0;
  }
  const uint8_t one = 1;
  // Associated colour is the default and needs no field: length 0 removes one set earlier, while
  // straight colour stores a single byte 1.
  return fl_image_set_field(img, FL_TAG_STRAIGHT, mode == FL_ALPHA_STRAIGHT ? 1 : 0, &one);
}

int fl_image_get_alpha_mode(fl_image *img) {
  if (!img || fl_image_header(img)) return -1;
  if (reading(img) && img->alpha_delivery >= 0) return img->alpha_delivery;
  return stored_alpha_mode(img);
}

// User fields.

int fl_image_set_field(fl_image *img, uint32_t tag, int length, const void *data) {
  if (!img || length < 0 || (length > 0 && !data)) return fl_set_error(FL_BAD_CALL);
  if (header_written(img)) return fl_set_error(FL_HEADER_WRITTEN);
  // Tag 0 or an empty field would end the list in the file and lose the fields behind it.
  if (tag == 0) return fl_set_error(FL_BAD_CALL);
  // A tag occurs once in the list; setting it again replaces the data and keeps its place in the
  // order.
  auto it = std::find_if(img->fields.begin(), img->fields.end(),
                         [&](const fl_image_field &f) { return f.tag == tag; });
  if (length == 0) {
    if (it != img->fields.end()) img->fields.erase(it);
    return 0;
  }
  const auto *p = static_cast<const uint8_t *>(data);
  if (it == img->fields.end()) it = img->fields.insert(img->fields.end(), fl_image_field{tag, {}});
  it->data.assign(p, p + length);
  return 0;
}

// The pointer leads into the image's own storage and holds until the field is changed or removed
// or the image goes away. A null data asks for the length alone; 0 means there is no such field or
// the header failed.
int fl_image_get_field(fl_image *img, uint32_t tag, const void **data) {
  if (data) *data = nullptr;
  if (!img || fl_image_header(img)) return 0;
  for (const fl_image_field &f : img->fields) {
    if (f.tag == tag) {
      if (data) *data = f.data.data();
      return int(f.data.size());
    }
  }
  return 0;
}

int fl_image_copy_fields(fl_image *out, fl_image *in) {
  if (!out || !in) return fl_set_error(FL_BAD_CALL);
  if (header_written(out)) return fl_set_error(FL_HEADER_WRITTEN);
  if (int e = fl_image_header(in)) return e;
  for (const fl_image_field &f : in->fields) {
    // Only tags with bit 0x10 set are carried over, and never the alpha mode, which the output has
    // to state for itself. A failure stops the loop with the earlier fields already copied.
    if (!(f.tag & 0x10) || f.tag == FL_TAG_STRAIGHT) continue;
    if (int e = fl_image_set_field(out, f.tag, int(f.data.size()), f.data.data())) return e;
  }
  return 0;
}
