// Files whose headers ask for huge pictures or point past their end are refused by the library-backed
// readers before the libraries take the memory they ask for.
#include <zlib.h>

#include <cstdio>
// libjpeg's headers need stdio first.
#include <jpeglib.h>

#include "pelk/pelk_test_util.h"

using pelk_test::file_bytes;

namespace {

// The limits come last and have a default, so a row names them only when its refusal depends on a
// tighter bound.
struct hostile_case {
  const char *name;
  const char *word;
  std::vector<uint8_t> bytes;
  const char *message;  // a part of the expected complaint
  pelk::limits lim = {};
};

// ---- PNG, chunk by chunk ----

void png_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data,
               uint32_t declared_length = 0) {
  file_bytes f;
  f.be32_at(0, declared_length ? declared_length : uint32_t(data.size())).text(type);
  f.v.insert(f.v.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the length, so it starts 4 bytes in and
  // still matches them when the length is false.
  uint32_t crc = uint32_t(crc32(0, f.v.data() + 4, uInt(f.v.size() - 4)));
  f.be32_at(f.v.size(), crc);
  out.insert(out.end(), f.v.begin(), f.v.end());
}

std::vector<uint8_t> png_start(uint32_t w, uint32_t h, int depth, int colour_type) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  file_bytes ihdr;
  ihdr.be32_at(0, w).be32_at(4, h).u8({depth, colour_type, 0, 0, 0});
  png_chunk(out, "IHDR", ihdr.v);
  return out;
}

// A whole PNG: rows of zero bytes (filter 0) compressed by zlib.
std::vector<uint8_t> png_file(uint32_t w, uint32_t h, int depth, int colour_type, int channels) {
  std::vector<uint8_t> out = png_start(w, h, depth, colour_type);
  // Each row is one filter byte plus its samples: 30000 pixels of 4 channels at 16 bits give
  // 240001 bytes. The division by 8 is exact only when a row fills whole bytes.
  std::vector<uint8_t> raw(size_t(h) * (1 + size_t(w) * channels * depth / 8), 0);
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(size);
  compress(z.data(), &size, raw.data(), uLong(raw.size()));
  // compress has replaced size with the length it really used, so the spare room from
  // compressBound is cut off before the chunk is made.
  z.resize(size);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", {});
  return out;
}

// The header, a stub of image data and the end: enough for a decoder to decide on the declared size.
std::vector<uint8_t> png_header_only(uint32_t w, uint32_t h, int depth, int colour_type) {
  std::vector<uint8_t> out = png_start(w, h, depth, colour_type);
  // A zlib header followed by an empty final block, so the stream holds no rows whatever size the
  // header declares.
  png_chunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00});
  png_chunk(out, "IEND", {});
  return out;
}

// Adds a chunk with four real data bytes and a chosen length. With 0x76000000 it claims 1979711488
// bytes.
std::vector<uint8_t> with_chunk(std::vector<uint8_t> v, const char *type, uint32_t declared_length) {
  png_chunk(v, type, {0, 0, 0, 0}, declared_length);
  return v;
}

// ---- TIFF, little-endian, one directory of SHORT and LONG entries ----

struct tiff_entry {
  uint16_t tag, type;
  uint32_t count, value;
};

// Entries start at 10 and take 12 bytes each. Eight of them end at 106, the next-directory offset
// ends at 110, and the 64 default pixel bytes bring the file to 174. Entries are written in the
// order given, and TIFF wants them in ascending tag order.
std::vector<uint8_t> tiff_file(std::vector<tiff_entry> entries, size_t pixel_bytes = 64) {
  file_bytes f;
  f.text("II").le16_at(2, 42).le32_at(4, 8);
  f.le16_at(8, uint16_t(entries.size()));
  size_t at = 10;
  for (const tiff_entry &e : entries) {
    f.le16_at(at, e.tag).le16_at(at + 2, e.type).le32_at(at + 4, e.count);
    // A single SHORT sits in the first two bytes of the value field. Otherwise the field takes all
    // four bytes, holding a LONG or, when the values do not fit, the offset where they are stored.
    if (e.type == 3 && e.count == 1)
      f.le16_at(at + 8, uint16_t(e.value));
    else
      f.le32_at(at + 8, e.value);
    at += 12;
  }
  // A zero offset says that no further directory follows.
  f.le32_at(at, 0);
  f.grow(at + 4 + pixel_bytes);
  return f.v;
}

// Uncompressed 8-bit grey in a single strip, since the rows per strip equal the height. The order
// matters beyond TIFF's own rule: the offset-table case replaces entry 5, the strip offset.
std::vector<tiff_entry> tiff_grey(uint32_t w, uint32_t h, uint32_t strip_bytes) {
  return {{256, 4, 1, w}, {257, 4, 1, h},   {258, 3, 1, 8},    {259, 3, 1, 1},
          {262, 3, 1, 1}, {273, 4, 1, 200}, {278, 4, 1, h},    {279, 4, 1, strip_bytes}};
}

// ---- JPEG, made by libjpeg and then given another frame size ----

std::vector<uint8_t> jpeg_file(bool progressive) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *buf = nullptr;
  unsigned long size = 0;
  // With a null buffer and zero size libjpeg allocates the output itself, and the caller has to
  // free it.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = 16, c.image_height = 16, c.input_components = 1, c.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on the input colour space, so that is set first. The progressive script
  // comes after them because it replaces the scan settings they make.
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(16, 128);
  while (c.next_scanline < 16) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // buf and size are final only after jpeg_finish_compress, so the copy waits for it. Destroying
  // the compressor does not release buf, hence the separate free.
  std::vector<uint8_t> out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

// Finds the first baseline (0xC0) or progressive (0xC2) frame marker and rewrites its size in
// place, leaving the scans of the 16x16 picture as they were. Past the marker come two length
// bytes and one precision byte, then height before width, high byte first. Without a marker the
// bytes come back unchanged.
std::vector<uint8_t> jpeg_resized(std::vector<uint8_t> v, uint16_t w, uint16_t h) {
  for (size_t i = 2; i + 8 < v.size(); i++)
    if (v[i] == 0xFF && (v[i + 1] == 0xC0 || v[i + 1] == 0xC2)) {
      v[i + 5] = uint8_t(h >> 8), v[i + 6] = uint8_t(h), v[i + 7] = uint8_t(w >> 8), v[i + 8] = uint8_t(w);
      break;
    }
  return v;
}

// Cut in the first scan, a few bytes after its header.
std::vector<uint8_t> jpeg_cut_in_first_scan(std::vector<uint8_t> v) {
  for (size_t i = 2; i + 4 < v.size(); i++)
    if (v[i] == 0xFF && v[i + 1] == 0xDA) {
      // The scan header's length counts its own two bytes but not the marker. For one component it
      // is 8, so the file keeps i + 12 bytes: marker, header and two bytes of coded data.
      v.resize(i + 2 + (size_t(v[i + 2]) << 8 | v[i + 3]) + 2);
      break;
    }
  return v;
}

// ---- GIF: header, screen descriptor, image descriptor, a minimal code stream ----

std::vector<uint8_t> gif_file(uint16_t sw, uint16_t sh, uint16_t iw, uint16_t ih) {
  file_bytes f;
  f.text("GIF89a").le16_at(6, sw).le16_at(8, sh).u8({0x80, 0, 0});  // global map of 2 entries
  f.u8({0, 0, 0, 255, 255, 255});
  // Each position is the current end of the file, so it has to be read after the previous call has
  // appended. C++17 guarantees that order for chained calls; without it the fields could overwrite
  // each other.
  f.u8({0x2C}).le16_at(f.v.size(), 0).le16_at(f.v.size(), 0).le16_at(f.v.size(), iw).le16_at(f.v.size(), ih);
  // The code size of 2 makes the first codes 3 bits wide, read from the low bit up: 0x4C, 0x01
  // gives 4 (clear), 1 (the pixel) and 5 (end).
  f.u8({0, 2, 2, 0x4C, 0x01, 0, 0x3B});  // clear, one pixel, end: then the file ends
  return f.v;
}

// ---- OpenEXR: a single-part scanline header, attribute by attribute ----

struct exr_header {
  // Builds a header in call order: the constructor writes the magic number and version, attr
  // appends, and end or exr_one_chunk closes the list with a zero byte. Attributes added after
  // that byte would no longer belong to the header.
  file_bytes f;
  exr_header() { f.u8({0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0}); }
  // An attribute whose declared size may differ from its value's.
  exr_header &attr(const std::string &name, const std::string &type, const std::vector<uint8_t> &value,
                   int64_t declared = -1) {
    f.text(name).u8({0}).text(type).u8({0});
    // A negative declared means the real size of the value. The 64-bit parameter leaves room for
    // that mark beside the sizes that fit the 32-bit field.
    f.le32_at(f.v.size(), uint32_t(declared < 0 ? int64_t(value.size()) : declared));
    f.v.insert(f.v.end(), value.begin(), value.end());
    return *this;
  }
  static std::vector<uint8_t> le32s(std::initializer_list<uint32_t> values) {
    file_bytes b;
    for (uint32_t x : values) b.le32_at(b.v.size(), x);
    return b.v;
  }
  static std::vector<uint8_t> channels(std::initializer_list<const char *> names) {
    file_bytes b;
    // After the name's zero byte come pixel type 1 (half, two bytes a sample), the linear flag
    // with its padding, and sampling steps of 1 in x and y.
    for (const char *n : names) b.text(n).u8({0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    b.u8({0});
    return b.v;
  }
  // The attributes every file needs, with a data window and a display window.
  exr_header &required(const std::vector<uint8_t> &chlist, uint32_t data_side, uint32_t display_side) {
    attr("channels", "chlist", chlist);
    attr("compression", "compression", {0});
    // Window corners are inclusive, so a side of 1 is stored as 0 to 0.
    attr("dataWindow", "box2i", le32s({0, 0, data_side - 1, data_side - 1}));
    attr("displayWindow", "box2i", le32s({0, 0, display_side - 1, display_side - 1}));
    attr("lineOrder", "lineOrder", {0});
    attr("pixelAspectRatio", "float", le32s({0x3f800000}));
    attr("screenWindowCenter", "v2f", le32s({0, 0}));
    return attr("screenWindowWidth", "float", le32s({0x3f800000}));
  }
  // Closes the header and adds zeros for an offset table of 8 bytes per entry plus 64 more, so the
  // offsets themselves are all zero.
  std::vector<uint8_t> end(size_t offsets) {
    f.u8({0});
    f.zeros(offsets * 8 + 64);
    return f.v;
  }
};

std::vector<uint8_t> exr_channel_list_shorter_than_its_attribute() {
  // One channel, the list's end, then what reads as a 1.8 GB attribute to a reader that stops at that end.
  std::vector<uint8_t> list = exr_header::channels({"R"});
  exr_header inner;
  // Drops the magic number and version that the constructor wrote, leaving only the attribute to
  // be appended to the channel list.
  inner.f.v.clear();
  inner.attr("x", "opaque", {}, 0x6E000000);
  list.insert(list.end(), inner.f.v.begin(), inner.f.v.end());
  return exr_header().required(list, 1, 1).end(1);
}

// A header with a 1x1 data window, then its one uncompressed chunk holding `bytes` bytes.
std::vector<uint8_t> exr_one_chunk(exr_header h, uint32_t bytes) {
  h.f.u8({0});
  // Taken after the closing zero byte, this is the position just past the 8-byte table, where the
  // chunk starts.
  const uint32_t chunk = uint32_t(h.f.v.size() + 8);
  h.f.le32_at(h.f.v.size(), chunk).le32_at(h.f.v.size(), 0);       // the offset table: one 64-bit offset
  h.f.le32_at(h.f.v.size(), 0).le32_at(h.f.v.size(), bytes).zeros(bytes);  // the chunk: row 0
  return h.f.v;
}

// Allows the decoder 65536 bytes, less than one 240000-byte row of the 30000-pixel PNG that uses
// it.
pelk::limits small_library() {
  pelk::limits l;
  l.library_bytes = 64 << 10;
  return l;
}

// A 32768x32768 grey picture takes 1 GiB at one byte a pixel, which is below the default limit of
// 2147483648 but above the 256 MiB set here.
pelk::limits small_pictures() {
  pelk::limits l;
  l.max_bytes = 256 << 20;
  return l;
}

std::vector<hostile_case> cases() {
  std::vector<uint8_t> png_ok = png_start(4, 4, 8, 2);
  // In the last row the single chunk is right, 5 channels of 2 bytes for one pixel, so only the
  // display window is at fault: 16383 x 16383 pixels at 12 bytes each make the 3220832268 in the
  // message.
  return {
      {"png_width_beyond_any_limit", "png", png_header_only(0x7FFFFFFF, 1, 8, 0), "PNG: "},
      {"png_huge_declared_picture", "png", png_header_only(32768, 32768, 16, 6), "more than the limit"},
      {"png_text_chunk_of_two_gigabytes", "png", with_chunk(png_ok, "iTXt", 0x76000000),
       "PNG: file truncated"},
      {"png_unknown_chunk_past_the_end", "png", with_chunk(png_ok, "abCd", 0x7FFFFF00),
       "PNG: file truncated"},
      {"png_image_data_past_the_end", "png", with_chunk(png_ok, "IDAT", 0x10000000), "PNG: file truncated"},
      {"png_rows_beyond_the_decoder_allowance", "png", png_file(30000, 1, 16, 6, 4), "asks the decoder for",
       small_library()},
      {"tiff_width_beyond_any_limit", "tiff", tiff_file(tiff_grey(0xFFFFFFFF, 1, 1)), "bad image size"},
      {"tiff_huge_declared_picture", "tiff", tiff_file(tiff_grey(32768, 32768, 1)), "more than the limit",
       small_pictures()},
      {"tiff_strip_past_the_end", "tiff", tiff_file(tiff_grey(20000, 20000, 400000000)), "TIFF: "},
      {"tiff_offset_table_of_a_gigabyte", "tiff",
       [] {
         std::vector<tiff_entry> e = tiff_grey(16, 16, 256);
         // A count of 0x10000000 LONGs claims a 1 GiB table, and because the count is no longer 1,
         // the value 200 is now the table's offset and not the strip's.
         e[5] = {273, 4, 0x10000000, 200};
         return tiff_file(e);
       }(),
       "TIFF: "},
      {"tiff_tiles_larger_than_the_picture", "tiff",
       tiff_file({{256, 4, 1, 16},
                  {257, 4, 1, 16},
                  {258, 3, 1, 8},
                  {259, 3, 1, 1},
                  {262, 3, 1, 1},
                  {322, 4, 1, 0x10000},
                  {323, 4, 1, 0x10000},
                  {324, 4, 1, 200},
                  {325, 4, 1, 256}}),
       "TIFF: "},
      {"jpeg_huge_frame", "jpeg", jpeg_resized(jpeg_file(false), 65500, 65500), "too large"},
      {"jpeg_progressive_frame_far_larger_than_its_scans", "jpeg",
       jpeg_resized(jpeg_file(true), 30000, 30000), "file truncated"},
      {"jpeg_progressive_frame_cut_short", "jpeg",
       jpeg_cut_in_first_scan(jpeg_resized(jpeg_file(true), 8000, 8000)), "file truncated"},
      {"gif_huge_screen", "gif", gif_file(65535, 65535, 1, 1), "larger than 32768 per side"},
      {"gif_huge_image", "gif", gif_file(1, 1, 40000, 2), "larger than 32768 per side"},
      {"gif_large_screen_data_cut_short", "gif", gif_file(20000, 20000, 20000, 20000), "GIF: "},
      {"exr_channel_list_shorter_than_its_attribute", "exr", exr_channel_list_shorter_than_its_attribute(),
       "OpenEXR: attribute channels (chlist) does not fill its attribute"},
      {"exr_attribute_of_two_gigabytes", "exr",
       exr_header().required(exr_header::channels({"R"}), 1, 1).attr("big", "opaque", {}, 0x7FFFFF00).end(1),
       "OpenEXR: file truncated in its headers"},
      {"exr_preview_larger_than_its_attribute", "exr",
       exr_header()
           .required(exr_header::channels({"R"}), 1, 1)
           .attr("preview", "preview", exr_header::le32s({30000, 30000}))
           .end(1),
       "OpenEXR: attribute preview (preview) does not fill its attribute"},
      {"exr_float_of_the_wrong_size", "exr",
       exr_header()
           .required(exr_header::channels({"R"}), 1, 1)
           .attr("gain", "float", std::vector<uint8_t>(100))
           .end(1),
       "OpenEXR: attribute gain (float) has the wrong size"},
      {"exr_uncompressed_chunk_short_of_its_pixels", "exr",
       exr_one_chunk(exr_header().required(exr_header::channels({"R"}), 1, 1), 1),
       "OpenEXR: an uncompressed chunk of 1 bytes where its pixels take 2"},
      {"exr_huge_display_window_around_one_pixel", "exr",
       exr_one_chunk(exr_header().required(exr_header::channels({"A", "B", "G", "R", "Z"}), 1, 16383), 10),
       "picture of R G B A Z needs 3220832268 bytes, more than the limit of 2147483648"},
  };
}

class hostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(hostile, refused_with_message) {
  const hostile_case &c = GetParam();
  // The row's own limits are passed along, since some refusals appear only under them.
  std::string why = pelk_test::refusal(c.word, c.bytes, c.lim);
  EXPECT_NE(why.find(c.message), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(pelk, hostile, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
