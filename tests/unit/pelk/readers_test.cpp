// Each reader of our own decodes small hand-made files to the expected pixels, layout and origin.
#include <functional>

#include "pelk/pelk_test_util.h"

using pelk_test::file_bytes;

namespace {

// Runs the readers over a table of files built in memory. Each row from good_cases() pairs a
// function that makes the bytes with the picture they should give; gtest turns the row into a
// test, which builds the file, decodes it through the reader named by the row and compares size,
// layout, origin and samples. The builders in between write the fixed header fields and pad to
// where the data starts, so a row can append its pixel bytes directly. The YUV test stands apart
// from the table and gets its reader through recognition.
struct good_case {
  // Becomes part of the gtest name, so it must be unique in the table and use nothing but letters,
  // digits and underscores.
  const char *name;
  const char *word;
  // A function and not a byte vector, so the file is built when its test runs and not when the
  // table is made.
  std::function<std::vector<uint8_t>()> make;
  uint32_t width, height;
  bool colour, alpha;
  // Bytes per sample, not per pixel: with 2, samples() reads the rows as 16-bit numbers and
  // expected values reach 65535.
  int bytes;
  int origin_x, origin_y;
  std::vector<unsigned> samples;  // top row first
};

// Takes the whole file. The 18-byte header comes first: origin in bytes 8 to 11, size in 12 to 15
// (low byte first), bits per pixel in 16, and row and column order in the bits of 17.
std::vector<uint8_t> tga(std::initializer_list<int> header_and_data) {
  return file_bytes().u8(header_and_data).v;
}

// The 740-byte RLA header for a w x h image with matte, 8 bits.
file_bytes rla_header(int w, int h, int matte, int bits) {
  file_bytes f;
  // Edges are inclusive, so a width of 2 is stored as 0 and 1.
  f.be16_at(0, 0).be16_at(2, uint16_t(w - 1)).be16_at(4, 0).be16_at(6, uint16_t(h - 1));
  f.be16_at(8, 0).be16_at(10, uint16_t(w - 1)).be16_at(12, 0).be16_at(14, uint16_t(h - 1));
  // Colour and matte have separate depths, at 658 and 662. Cases overwrite single fields
  // afterwards: 662 for a matte of another depth, 20 for grey.
  f.be16_at(20, 3).be16_at(22, uint16_t(matte)).be16_at(658, uint16_t(bits)).be16_at(662, uint16_t(bits));
  // The row offset table starts here, four bytes a row, counted from the start of the file: data
  // begins at 744 for one row and at 748 for two.
  f.grow(740);
  return f;
}

file_bytes pic_header(int w, int h) {
  file_bytes f;
  f.be32_at(0, 0x5380F634).text_at(88, "PICT").be16_at(92, uint16_t(w)).be16_at(94, uint16_t(h));
  f.be16_at(100, 3);
  // The last field ends at byte 102; the channel packets that the cases append must start at 104.
  f.grow(104);
  return f;
}

file_bytes cineon_header(int w, int h) {
  file_bytes f;
  f.be32_at(0, 0x802A5FD7).be32_at(4, 2048);
  // u8 appends, so the length must be exactly 193 for the 3 to land on byte 193. The 5 at byte 681
  // depends on the same preparation.
  f.v.resize(193);
  f.u8({3});
  for (int c = 0; c < 3; c++) {
    // Indexing v does not grow it, so the room must exist before the depth is set. The channel
    // records are 28 bytes apart: 196, 224, 252.
    f.grow(196 + 28 * c + 4);
    f.v[196 + 28 * c + 2] = 10;
    f.be32_at(196 + 28 * c + 4, uint32_t(w)).be32_at(196 + 28 * c + 8, uint32_t(h));
  }
  f.grow(681);
  f.v.resize(681);
  f.u8({5});
  f.be32_at(712, 7).be32_at(716, 9);
  f.grow(2048);
  return f;
}

file_bytes pxb_header(int w, int h) {
  file_bytes f;
  f.text("II").le16_at(2, 1024).le16_at(4, 2).le16_at(6, 1).le16_at(8, 8).le16_at(10, 4);
  // Width and height, then the origin 11, 12 that the case expects back.
  f.le16_at(14, uint16_t(w)).le16_at(16, uint16_t(h)).le16_at(18, 11).le16_at(20, 12);
  f.grow(1024);
  return f;
}

file_bytes lff_header(int w, int h) {
  file_bytes f;
  f.le32_at(0, 59627).le16_at(4, 1).text_at(134, "R8G8B8A8");
  // Height goes before width in both pairs.
  f.le16_at(460, uint16_t(h)).le16_at(462, uint16_t(w)).le16_at(464, uint16_t(h)).le16_at(466, uint16_t(w));
  f.le16_at(468, 15).le16_at(472, 1024).le32_at(512, 2048);
  f.grow(2048);
  return f;
}

std::vector<uint8_t> bmp(int bits, int compression, int w, int h, std::vector<uint8_t> palette,
                         std::initializer_list<int> data, int header_size = 40) {
  file_bytes f;
  // The pixel offset counts the 14-byte file header, the info header and the palette: 14 + 40 + 8
  // = 62 for two colours.
  f.text("BM").le32_at(10, uint32_t(14 + header_size + palette.size())).le32_at(14, uint32_t(header_size));
  // A negative h is stored as two's complement, -2 as 0xFFFFFFFE, which in a BMP means that the
  // top row comes first.
  f.le32_at(18, uint32_t(w)).le32_at(22, uint32_t(h)).le16_at(26, 1).le16_at(28, uint16_t(bits));
  f.le32_at(30, uint32_t(compression)).le32_at(46, uint32_t(palette.size() / 4));
  // The fields above stop at byte 50. Without this step the palette would start there, and the
  // pixel offset written at byte 10 would point past the real data.
  f.grow(14 + size_t(header_size));
  f.v.insert(f.v.end(), palette.begin(), palette.end());
  f.u8(data);
  // Comes last because the file size is known only after the palette and data are in.
  f.le32_at(2, uint32_t(f.v.size()));
  return f.v;
}

// A Targa file with a version 2 extension area whose attributes type is `type`, and the footer that finds it.
std::vector<uint8_t> tga_extended(std::vector<uint8_t> v, int type) {
  file_bytes f;
  f.v = std::move(v);
  size_t at = f.v.size();
  // The area opens with its own length, 495, so the attributes type at offset 494 is its last
  // byte.
  f.le16_at(at, 495);
  f.grow(at + 495);
  f.v[at + 494] = uint8_t(type);
  // The 26-byte footer must end the file: the extension area's offset, four zeros for a second
  // offset that is not used, the 17-character signature and a closing zero.
  f.le32_at(f.v.size(), uint32_t(at)).zeros(4).text("TRUEVISION-XFILE.").zeros(1);
  return f.v;
}

// A BMP with a version 5 header and the given bit masks (R, G, B, A).
std::vector<uint8_t> bmp_v5(int bits, int compression, std::initializer_list<int> data,
                            std::initializer_list<uint32_t> masks) {
  file_bytes f;
  f.v = bmp(bits, compression, 1, 1, {}, data, 124);
  // Masks sit right after the first 40 bytes of the info header, 14 + 40 = 54, so the four land on
  // 54, 58, 62 and 66, well before the pixels at 138.
  size_t at = 54;
  for (uint32_t m : masks) f.le32_at(at, m), at += 4;
  return f.v;
}

// Entries are four bytes, blue first, so {0, 0, 255, 0} decodes to 255, 0, 0.
const std::vector<uint8_t> two_colours = {0, 0, 255, 0, 0, 255, 0, 0};  // entry 0 red, entry 1 green

// Rows are filled by position: a field added in the middle of good_case has to be added to each
// row as well.
std::vector<good_case> good_cases() {
  return {
      {"tga_rle_true_colour_bottom_up_with_origin",
       "tga",
       [] {
         // Byte 17 is 0, so the first row in the file is the bottom one and its samples come last
         // in the expected list. A packet's low seven bits hold the count less one: 0x81 is a run
         // of 2, 0x01 a literal of 2. Pixels are stored blue first.
         return tga({0,    0,  10, 0,  0,  0,  0, 0, 3, 0, 4, 0, 2, 0, 2, 0, 24, 0,  // header
                     0x81, 1,  2,  3,                                                // bottom row: run of 2
                     0x01, 10, 20, 30, 40, 50, 60});                                 // top row: 2 literal
       },
       2,
       2,
       true,
       false,
       1,
       3,
       4,
       {30, 20, 10, 60, 50, 40, 3, 2, 1, 3, 2, 1}},
      {"tga_grey_run_across_rows_top_first",
       "tga",
       [] { return tga({0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 8, 0x20, 0x85, 127}); },
       3,
       2,
       false,
       false,
       1,
       0,
       0,
       {127, 127, 127, 127, 127, 127}},
      {"tga_colour_mapped_with_id_field",
       "tga",
       [] {
         // The first byte gives the id length, 2; a reader that did not skip 'i', 'd' would take
         // them for the start of the map. Indices 1, 0 then give green, red.
         return tga({2, 1, 1,   0, 0,   2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20, 'i', 'd',  // header, id
                     0, 0, 255, 0, 255, 0,  // map: red, green
                     1, 0});
       },
       2,
       1,
       true,
       false,
       1,
       0,
       0,
       {0, 255, 0, 255, 0, 0}},
      {"tga_32_bit_alpha",
       "tga",
       [] { return tga({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 0x28, 1, 2, 3, 4}); },
       1,
       1,
       true,
       true,
       1,
       0,
       0,
       {3, 2, 1, 4}},
      {"tga_15_bit_right_to_left",
       "tga",
       [] { return tga({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 16, 0x10, 0x00, 0x7C, 0x1F, 0x00}); },
       2,
       1,
       true,
       false,
       1,
       0,
       0,
       {0, 0, 255, 255, 0, 0}},
      {"bmp_24_bit_bottom_up_padded",
       "bmp",
       [] {
         // Three bytes of pixel are padded to four per row. The bottom row 1, 2, 3 comes first and
         // ends up last, as 3, 2, 1.
         return bmp(24, 0, 1, 2, {}, {1, 2, 3, 0, 4, 5, 6, 0});
       },
       1,
       2,
       true,
       false,
       1,
       0,
       0,
       {6, 5, 4, 3, 2, 1}},
      {"bmp_1_bit_top_down",
       "bmp",
       [] {
         // Height -2 keeps the file's row order. The highest bit is the leftmost pixel: 0x80 gives
         // entries 1, 0 (green, red) and 0x40 gives 0, 1. Rows are padded to four bytes.
         return bmp(1, 0, 2, -2, two_colours, {0x80, 0, 0, 0, 0x40, 0, 0, 0});
       },
       2,
       2,
       true,
       false,
       1,
       0,
       0,
       {0, 255, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0}},
      {"bmp_rle8",
       "bmp",
       [] {
         // A pair is count and index: two pixels of entry 1, then 0, 0 ends the row, two pixels of
         // entry 0, and 0, 1 ends the picture. Rows run from the bottom, so red is on top.
         return bmp(8, 1, 2, 2, two_colours, {2, 1, 0, 0, 2, 0, 0, 1});
       },
       2,
       2,
       true,
       false,
       1,
       0,
       0,
       {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0}},
      {"bmp_rle4_absolute_run",
       "bmp",
       [] {
         // After a zero, a count of 3 or more announces literal pixels. Three 4-bit indices, 1, 0,
         // 1, fill two bytes with the last half unused; 0, 1 then ends the picture.
         return bmp(4, 2, 3, 1, two_colours, {0, 3, 0x10, 0x10, 0, 1});
       },
       3,
       1,
       true,
       false,
       1,
       0,
       0,
       {0, 255, 0, 255, 0, 0, 0, 255, 0}},
      {"bmp_32_bit_alpha_bit_fields",
       "bmp",
       [] {
         file_bytes f;
         f.v = bmp(32, 3, 1, 1, {}, {0x11, 0x22, 0x33, 0x44}, 56);
         // The masks make red the lowest byte, the reverse of the usual BMP order, so the stored
         // bytes come back unswapped. The last mask ends at byte 70, exactly where the pixels of a
         // 56-byte header begin.
         f.le32_at(54, 0xFF).le32_at(58, 0xFF00).le32_at(62, 0xFF0000).le32_at(66, 0xFF000000u);
         return f.v;
       },
       1,
       1,
       true,
       true,
       1,
       0,
       0,
       {0x11, 0x22, 0x33, 0x44}},
      {"bmp_16_bit_555",
       "bmp",
       [] {
         // Without masks, 16 bits mean five per channel with blue lowest: 0x001F is blue 31,
         // scaled to 255. The two zeros pad the row.
         return bmp(16, 0, 1, 1, {}, {0x1F, 0x00, 0, 0});
       },
       1,
       1,
       true,
       false,
       1,
       0,
       0,
       {0, 0, 255}},
      {"bmp_24_bit_v5_header_with_alpha_mask_is_opaque",
       "bmp",
       [] { return bmp_v5(24, 0, {1, 2, 3, 0}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}); },
       1,
       1,
       true,
       false,
       1,
       0,
       0,
       {3, 2, 1}},
      {"bmp_32_bit_alpha_all_zero_is_opaque",
       "bmp",
       [] { return bmp_v5(32, 3, {1, 2, 3, 0}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}); },
       1,
       1,
       true,
       false,
       1,
       0,
       0,
       {3, 2, 1}},
      {"bmp_16_bit_v5_one_bit_alpha",
       "bmp",
       [] { return bmp_v5(16, 3, {0x1F, 0x80, 0, 0}, {0x7C00, 0x3E0, 0x1F, 0x8000}); },
       1,
       1,
       true,
       true,
       1,
       0,
       0,
       {0, 0, 255, 255}},
      {"tga_16_bit_attribute_bits_all_zero_is_opaque",
       "tga",
       [] { return tga({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 16, 0x21, 0x1F, 0x00, 0xE0, 0x03}); },
       2,
       1,
       true,
       false,
       1,
       0,
       0,
       {0, 0, 255, 0, 255, 0}},
      {"tga_16_bit_attribute_bit_is_alpha",
       "tga",
       [] { return tga({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 16, 0x21, 0x1F, 0x80, 0xE0, 0x03}); },
       2,
       1,
       true,
       true,
       1,
       0,
       0,
       {0, 0, 255, 255, 0, 255, 0, 0}},
      {"tga_32_bit_fourth_byte_is_alpha_without_attribute_bits",
       "tga",
       [] { return tga({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x20, 1, 2, 3, 4, 5, 6, 7, 0}); },
       2,
       1,
       true,
       true,
       1,
       0,
       0,
       {3, 2, 1, 4, 7, 6, 5, 0}},
      {"tga_32_bit_fourth_byte_zero_everywhere_is_opaque",
       "tga",
       [] { return tga({0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x28, 0x81, 1, 2, 3, 0}); },
       2,
       1,
       true,
       false,
       1,
       0,
       0,
       {3, 2, 1, 3, 2, 1}},
      {"tga_32_bit_alpha_although_extension_area_says_none",
       "tga",
       [] { return tga_extended(tga({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 0x28, 1, 2, 3, 4}), 2); },
       1,
       1,
       true,
       true,
       1,
       0,
       0,
       {3, 2, 1, 4}},
      {"tga_extension_area_says_alpha",
       "tga",
       [] { return tga_extended(tga({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 0x28, 1, 2, 3, 4}), 3); },
       1,
       1,
       true,
       true,
       1,
       0,
       0,
       {3, 2, 1, 4}},
      {"ppm_p6_with_comment",
       "ppm",
       [] {
         // The comment line lies between the magic word and the size. Exactly one whitespace
         // character follows 255; the next byte is already a sample.
         return file_bytes().text("P6\n# hi\n2 1\n255\n").u8({1, 2, 3, 4, 5, 6}).v;
       },
       2,
       1,
       true,
       false,
       1,
       0,
       0,
       {1, 2, 3, 4, 5, 6}},
      {"pgm_p5_16_bit",
       "ppm",
       [] {
         // A maximum above 255 means two bytes a sample, high byte first.
         return file_bytes().text("P5 1 1 65535 ").u8({0x12, 0x34}).v;
       },
       1,
       1,
       false,
       false,
       2,
       0,
       0,
       {0x1234}},
      {"ppm_p3_scaled_maximum",
       "ppm",
       [] { return file_bytes().text("P3 1 1 15\n15 0 5\n").v; },
       1,
       1,
       true,
       false,
       1,
       0,
       0,
       {255, 0, 85}},
      {"pbm_p1_and_p4",
       "ppm",
       [] { return file_bytes().text("P1\n2 1\n10").v; },
       2,
       1,
       false,
       false,
       1,
       0,
       0,
       {0, 255}},
      {"pbm_p4",
       "ppm",
       [] { return file_bytes().text("P4\n3 1\n").u8({0xA0}).v; },
       3,
       1,
       false,
       false,
       1,
       0,
       0,
       {0, 255, 0}},
      {"rgb_run_length_grey",
       "rgb",
       [] {
         file_bytes f;
         f.be16_at(0, 474).u8({1, 1});
         f.be16_at(4, 2).be16_at(6, 2).be16_at(8, 2).be16_at(10, 1);
         // Table of two row starts, then two row lengths. It ends at 512 + 16 = 528, where row 0
         // begins; that row takes 3 bytes, so row 1 starts at 531.
         f.be32_at(512, 528).be32_at(516, 531).be32_at(520, 3).be32_at(524, 4);
         f.grow(528);
         // Here a set high bit marks a literal and a clear one a run, the opposite of Targa; the
         // low seven bits are the plain count, and a zero ends the row.
         f.u8({0x02, 9, 0});     // row 0 (bottom): run of 2
         f.u8({0x82, 7, 8, 0});  // row 1 (top): literal of 2
         return f.v;
       },
       2,
       2,
       false,
       false,
       1,
       0,
       0,
       {7, 8, 9, 9}},
      {"rgb_verbatim_16_bit_colour",
       "rgb",
       [] {
         file_bytes f;
         f.be16_at(0, 474).u8({0, 2});
         f.be16_at(4, 3).be16_at(6, 1).be16_at(8, 1).be16_at(10, 3);
         // Verbatim files have no row table, so samples follow the 512-byte header at once, high
         // byte first.
         f.grow(512);
         f.u8({0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF});
         return f.v;
       },
       1,
       1,
       true,
       false,
       2,
       0,
       0,
       {0x100, 0x200, 0xFFFF}},
      {"ostra_runs_and_offset",
       "ost",
       [] {
         file_bytes f;
         f.be16_at(0, 2).be16_at(2, 2).be16_at(4, 5).be16_at(6, 0).be16_at(8, 24);
         // The count is not reduced by one: 2, 1, 2, 3 is two pixels, stored blue first, and fills
         // the top row with 3, 2, 1.
         f.u8({2, 1, 2, 3, 1, 4, 5, 6, 1, 7, 8, 9});
         return f.v;
       },
       2,
       2,
       true,
       false,
       1,
       5,
       1,
       {3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
      {"rla_8_bit_with_matte",
       "rla",
       [] {
         file_bytes f = rla_header(2, 1, 1, 8);
         f.be32_at(740, 744);
         // A channel's block starts with its length in two bytes. A control byte read as negative
         // is a literal of that many bytes, 0xFE being 2; otherwise it is a run of one more than
         // its value, so 0x01, 20 gives 20 twice.
         f.u8({0, 3, 0xFE, 10, 11}).u8({0, 2, 0x01, 20}).u8({0, 2, 0x01, 30}).u8({0, 3, 0xFE, 40, 41});
         return f.v;
       },
       2,
       1,
       true,
       true,
       1,
       0,
       0,
       {10, 20, 30, 40, 11, 20, 30, 41}},
      {"rla_16_bit_planes_high_first_bottom_row_first",
       "rla",
       [] {
         file_bytes f = rla_header(1, 2, 0, 16);
         // Three blocks of 5 bytes make a row 15 bytes long, hence 748 + 15 = 763. Row 0 is the
         // bottom one, so its 0x1234 is expected last.
         f.be32_at(740, 748).be32_at(744, 763);
         for (int row = 0; row < 2; row++)
           for (int c = 0; c < 3; c++) f.u8({0, 3, 0xFE, row ? 0x56 : 0x12, 0x34});
         return f.v;
       },
       1,
       2,
       true,
       false,
       2,
       0,
       0,
       {0x5634, 0x5634, 0x5634, 0x1234, 0x1234, 0x1234}},
      {"rla_10_bit_colour_8_bit_matte_go_to_16_bits",
       "rla",
       [] {
         file_bytes f = rla_header(2, 1, 1, 10);
         // The matte alone goes back to 8 bits. A picture has one sample size, so it is widened
         // with the colour: 128 becomes 128 * 257 = 32896, and the 10-bit 512 becomes 32800.
         f.be16_at(662, 8).be32_at(740, 744);
         // All high bytes come before all low bytes: 3, 2 and then 0xFF, 0 combine to 0x3FF and
         // 0x200.
         f.u8({0, 5, 0xFC, 0x03, 0x02, 0xFF, 0x00});  // R: 1023, 512
         f.u8({0, 4, 0x01, 0x00, 0x01, 0x01});        // G: 1, 1
         f.u8({0, 4, 0x01, 0x00, 0x01, 0x00});        // B: 0, 0
         f.u8({0, 3, 0xFE, 0xFF, 0x80});              // matte: 255, 128
         return f.v;
       },
       2,
       1,
       true,
       true,
       2,
       0,
       0,
       {65535, 64, 0, 65535, 32800, 64, 0, 32896}},
      {"rla_4_bit_grey_scaled_to_8_bits",
       "rla",
       [] {
         file_bytes f = rla_header(3, 1, 0, 4);
         f.be16_at(20, 1).be32_at(740, 744);
         // Samples take a whole byte each even at 4 bits. Scaling is by 255 / 15 = 17, so 7 gives
         // 119.
         f.u8({0, 4, 0xFD, 15, 0, 7});
         return f.v;
       },
       3,
       1,
       false,
       false,
       1,
       0,
       0,
       {255, 0, 119}},
      {"rla_float_colour_clamped_8_bit_matte",
       "rla",
       [] {
         file_bytes f = rla_header(4, 1, 1, 32);
         f.be16_at(18, 4).be16_at(662, 8).be32_at(740, 744);
         // R: 0.5, 2.0, -1.0, 0.25 as four planes of packets, most significant first.
         f.u8({0, 20, 0xFC, 0x3F, 0x40, 0xBF, 0x3E, 0xFC, 0x00, 0x00, 0x80, 0x80});
         // Completes the 20 bytes announced above, four planes of 5. Values are clamped to 0..1
         // and rounded: 0.5 gives 32768, 2.0 gives 65535, -1.0 gives 0.
         f.u8({0xFC, 0, 0, 0, 0, 0xFC, 0, 0, 0, 0});
         for (int c = 0; c < 2; c++) f.u8({0, 8, 0x03, 0x00, 0x03, 0x00, 0x03, 0x00, 0x03, 0x00});  // 0.0
         f.u8({0, 2, 0x03, 0xFF});
         return f.v;
       },
       4,
       1,
       true,
       true,
       2,
       0,
       0,
       {32768, 0, 0, 65535, 65535, 0, 0, 65535, 0, 0, 0, 65535, 16384, 0, 0, 65535}},
      {"rla_float_stored_as_plain_little_endian_values",
       "rla",
       [] {
         file_bytes f = rla_header(1, 1, 0, 32);
         f.be16_at(18, 4).be32_at(740, 744);
         // A length of 4 equals one pixel of four bytes, so the block holds the float itself, low
         // byte first: 0, 0, 0x80, 0x3F is 0x3F800000, or 1.0.
         f.u8({0, 4, 0, 0, 0x80, 0x3F}).u8({0, 4, 0, 0, 0, 0x3F}).u8({0, 4, 0, 0, 0, 0});  // 1.0, 0.5, 0.0
         return f.v;
       },
       1,
       1,
       true,
       false,
       2,
       0,
       0,
       {65535, 32768, 0}},
      {"rla_float_block_of_four_bytes_a_pixel_is_plain_even_when_it_reads_as_packets",
       "rla",
       [] {
         file_bytes f = rla_header(1, 1, 0, 32);
         f.be16_at(18, 4).be32_at(740, 744);
         // R also reads as one run of four 0x3F bytes (0.747); G is 1.0; B also reads as two runs of zero.
         f.u8({0, 4, 0x03, 0x3F, 0x80, 0}).u8({0, 4, 0, 0, 0x80, 0x3F}).u8({0, 4, 0, 0, 0, 0});
         return f.v;
       },
       1,
       1,
       true,
       false,
       2,
       0,
       0,
       {0, 65535, 0}},
      {"rla_float_big_endian_only_where_little_endian_makes_no_picture",
       "rla",
       [] {
         file_bytes f = rla_header(1, 1, 0, 32);
         f.be16_at(18, 4).be32_at(740, 744);
         // R read little-endian is 1.7e38; big-endian, R is 0.5 and G 1.0 (G alone would read either way).
         f.u8({0, 4, 0x3F, 0, 0, 0x7F}).u8({0, 4, 0x3F, 0x80, 0, 0}).u8({0, 4, 0, 0, 0, 0});
         return f.v;
       },
       1,
       1,
       true,
       false,
       2,
       0,
       0,
       {32768, 65535, 0}},
      {"pic_chained_alpha_mixed_runs",
       "pic",
       [] {
         file_bytes f = pic_header(3, 1);
         // Two packets of four bytes; the leading 1 says another follows, the 0 that this is the
         // last. The first covers red, green and blue, the second alpha.
         f.u8({1, 8, 2, 0xE0, 0, 8, 2, 0x10});
         // 0x80 puts the count in the next two bytes. Above it, the run is the byte less 127, so
         // 0x82 below is 3; under it, the byte plus one is a literal count.
         f.u8({0x80, 0, 2, 1, 2, 3, 0x00, 4, 5, 6});  // long run of 2, literal of 1
         f.u8({0x82, 9});                             // alpha: run of 3
         return f.v;
       },
       3,
       1,
       true,
       true,
       1,
       0,
       0,
       {1, 2, 3, 9, 1, 2, 3, 9, 4, 5, 6, 9}},
      {"pic_uncompressed_and_pure_runs",
       "pic",
       [] {
         file_bytes f = pic_header(2, 1);
         f.u8({1, 8, 0, 0xC0, 0, 8, 1, 0x20});
         // A row holds the first packet's channels for its whole width, then the second's: red and
         // green pairs raw, then blue as a plain count 2 and value 7.
         f.u8({1, 2, 3, 4}).u8({2, 7});
         return f.v;
       },
       2,
       1,
       true,
       false,
       1,
       0,
       0,
       {1, 2, 7, 3, 4, 7}},
      {"cineon_10_bit_to_16",
       "cin",
       [] {
         file_bytes f = cineon_header(2, 1);
         // Three 10-bit samples fill a word from the top, at shifts 22, 12 and 2, with the lowest
         // two bits unused. So 512 is red and 1 is green.
         f.be32_at(2048, 0xFFFFFFFC).be32_at(2052, uint32_t(512) << 22 | uint32_t(1) << 12);
         return f.v;
       },
       2,
       1,
       true,
       false,
       2,
       7,
       9,
       {65535, 65535, 65535, 32800, 64, 0}},
      {"pxb_runs_bottom_row_first",
       "pxb",
       [] {
         file_bytes f = pxb_header(3, 2);
         // A count of 0 repeats the pixel to the end of the row: one pixel here, three in the top
         // row. The fourth byte is inverted alpha, so 255 gives 0 and 127 gives 128.
         f.u8({2, 1, 2, 3, 255, 0, 4, 5, 6, 0});  // bottom row
         f.u8({0, 7, 8, 9, 127});                 // top row
         return f.v;
       },
       3,
       2,
       true,
       true,
       1,
       11,
       12,
       {7, 8, 9, 128, 7, 8, 9, 128, 7, 8, 9, 128, 1, 2, 3, 0, 1, 2, 3, 0, 4, 5, 6, 255}},
      {"lff_runs_and_literals_across_rows",
       "lff",
       [] {
         file_bytes f = lff_header(2, 2);
         // Pixels are stored alpha first and fill the tile from the bottom row. The run of 3
         // covers that row and the left pixel above it; the literal takes the last place, top
         // right.
         f.u8({0x00, 0x20, 2, 255, 3, 2, 1});  // run packet, one record of 3 pixels
         f.u8({0x00, 0x10, 128, 6, 5, 4});     // literal packet of 1
         f.u8({0, 0});
         f.grow(2048 + 1024);
         return f.v;
       },
       2,
       2,
       true,
       true,
       1,
       0,
       0,
       {1, 2, 3, 255, 4, 5, 6, 128, 1, 2, 3, 255, 1, 2, 3, 255}},
  };
}

class reader_good : public ::testing::TestWithParam<good_case> {};

TEST_P(reader_good, decodes_to_expected_picture) {
  const good_case &c = GetParam();
  // No exception is caught here, so a reader that refuses the file fails the test through gtest.
  pelk::picture p = pelk_test::decode(c.word, c.make());
  EXPECT_EQ(p.width, c.width);
  EXPECT_EQ(p.height, c.height);
  EXPECT_EQ(p.colour, c.colour);
  EXPECT_EQ(p.alpha, c.alpha);
  EXPECT_EQ(p.bytes, c.bytes);
  EXPECT_EQ(p.origin_x, c.origin_x);
  EXPECT_EQ(p.origin_y, c.origin_y);
  // samples() walks the decoded size, so a wrong size also shows up here as a list of another
  // length.
  EXPECT_EQ(pelk_test::samples(p), c.samples);
}

INSTANTIATE_TEST_SUITE_P(pelk, reader_good, ::testing::ValuesIn(good_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// YUV frames are recognised by size; black and white come back at the ends of the range.
TEST(yuv_reader, black_and_white_frames_by_size) {
  for (int lines : {486, 576}) {
    // 720 pixels a line at two bytes each.
    std::vector<uint8_t> frame(size_t(1440) * lines);
    // Four bytes carry two pixels that share the colour bytes at 0 and 2, here neutral 128.
    // Brightness 16 is black and 235 white, so samples 0 to 2 should be 0 and 3 to 5 should be
    // 255.
    for (size_t i = 0; i < frame.size(); i += 4)
      frame[i] = 128, frame[i + 1] = 16, frame[i + 2] = 128, frame[i + 3] = 235;
    const pelk::reader_entry *r = pelk::recognise(frame, "");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "yuv");
    pelk::picture p = r->read(frame, {});
    EXPECT_EQ(p.width, 720u);
    EXPECT_EQ(p.height, uint32_t(lines));
    // The last row is checked because a frame decoded only in part would go wrong there.
    EXPECT_EQ(p.row(lines - 1)[0], 0);
    EXPECT_EQ(p.row(lines - 1)[3], 255);
    EXPECT_EQ(p.row(lines - 1)[5], 255);
  }
}

}  // namespace
