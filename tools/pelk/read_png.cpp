// PNG reader through libpng: every colour type, 8 and 16 bits, palettes and tRNS, interlaced or not.
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {

struct png_source {
  bytes_in in;
  size_t pos = 0;
  std::string error;
};

void on_read(png_structp png, png_bytep out, png_size_t n) {
  auto *src = static_cast<png_source *>(png_get_io_ptr(png));
  if (n > src->in.size() - src->pos) {
    src->error = "file truncated";
    png_longjmp(png, 1);
  }
  std::memcpy(out, src->in.data() + src->pos, n);
  src->pos += n;
}

void on_error(png_structp png, png_const_charp msg) {
  auto *src = static_cast<png_source *>(png_get_error_ptr(png));
  if (src->error.empty()) src->error = msg;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng's own memory (chunk buffers, rows, zlib state) comes out of a fixed allowance: a hostile length
// field gets a refusal instead of gigabytes.
struct png_budget {
  uint64_t allowance = 0;
  uint64_t in_use = 0;
  uint64_t refused = 0;  // the request that did not fit, 0 when none
};

// Each block carries its size in front, so that freeing gives it back to the budget.
constexpr size_t block_head = alignof(std::max_align_t);

png_voidp on_malloc(png_structp png, png_alloc_size_t n) {
  auto *b = static_cast<png_budget *>(png_get_mem_ptr(png));
  if (n > b->allowance - b->in_use) {
    if (!b->refused) b->refused = n;
    return nullptr;
  }
  auto *p = static_cast<uint8_t *>(std::malloc(block_head + n));
  if (!p) return nullptr;
  std::memcpy(p, &n, sizeof n);
  b->in_use += n;
  return p + block_head;
}

void on_free(png_structp png, png_voidp ptr) {
  if (!ptr) return;
  auto *b = static_cast<png_budget *>(png_get_mem_ptr(png));
  uint8_t *p = static_cast<uint8_t *>(ptr) - block_head;
  png_alloc_size_t n;
  std::memcpy(&n, p, sizeof n);
  b->in_use -= n;
  std::free(p);
}

// Ancillary chunks that the picture does not use are skipped unread; tRNS is kept.
const png_byte ignored_chunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

// Everything that must survive the longjmp lives outside the function that calls setjmp.
struct png_state {
  png_budget budget;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;
  ~png_state() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

bool decode(png_state &st, png_source &src, picture &pic, const limits &lim) {
  if (setjmp(png_jmpbuf(st.png))) return false;
  png_set_read_fn(st.png, &src, on_read);
  png_set_user_limits(st.png, lim.max_side, lim.max_side);
  png_set_chunk_malloc_max(st.png, png_alloc_size_t(lim.library_bytes));
  png_set_keep_unknown_chunks(st.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(st.png, PNG_HANDLE_CHUNK_NEVER, ignored_chunks, int(sizeof ignored_chunks / 5));
  png_read_info(st.png, st.info);
  png_uint_32 w = png_get_image_width(st.png, st.info), h = png_get_image_height(st.png, st.info);
  int type = png_get_color_type(st.png, st.info);
  int depth = png_get_bit_depth(st.png, st.info);
  bool trns = png_get_valid(st.png, st.info, PNG_INFO_tRNS);

  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(st.png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(st.png);
  if (trns) png_set_tRNS_to_alpha(st.png);
  if (depth == 16) png_set_swap(st.png);  // host order, little-endian here
  png_set_interlace_handling(st.png);
  png_read_update_info(st.png, st.info);

  int out_type = png_get_color_type(st.png, st.info);
  int out_depth = png_get_bit_depth(st.png, st.info);
  bool colour = out_type & PNG_COLOR_MASK_COLOR;
  bool alpha = out_type & PNG_COLOR_MASK_ALPHA;
  try {
    allocate(pic, w, h, colour, alpha, out_depth == 16 ? 2 : 1, lim);
    pic.straight = true;  // PNG colour is never multiplied by alpha
  } catch (const bad_input &e) {
    src.error = e.what();
    return false;
  }
  if (png_get_rowbytes(st.png, st.info) != pic.row_bytes()) {
    src.error = "unexpected row layout";
    return false;
  }
  st.rows.resize(h);
  for (png_uint_32 y = 0; y < h; y++) st.rows[y] = pic.row(y);
  png_read_image(st.png, st.rows.data());
  png_read_end(st.png, nullptr);  // a file cut short after its pixel data still counts as truncated
  return true;
}

}  // namespace

bool is_png(bytes_in in) {
  return in.size() >= 8 && png_sig_cmp(in.data(), 0, 8) == 0;
}

picture read_png(bytes_in in, const limits &lim) {
  png_source src;
  src.in = in;
  png_state st;
  st.budget.allowance = lim.library_bytes;
  st.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &src, on_error, on_warning, &st.budget, on_malloc,
                                    on_free);
  if (!st.png) throw bad_input("cannot set up the PNG decoder");
  st.info = png_create_info_struct(st.png);
  if (!st.info) throw bad_input("cannot set up the PNG decoder");
  picture pic;
  if (decode(st, src, pic, lim)) return pic;
  if (st.budget.refused)
    throw bad_input(
        format_text("PNG: the file asks the decoder for %llu bytes, more than its allowance of %llu",
                    (unsigned long long)st.budget.refused, (unsigned long long)lim.library_bytes));
  throw bad_input("PNG: " + src.error);
}

// Filtered rows (interlaced passes add at most a filter byte per row and pass), stored deflate blocks at
// worst, and the chunk framing around them.
uint64_t need_png(bytes_in head) {
  byte_reader r(head);
  r.seek(16);
  uint64_t w = r.be32(), h = r.be32();
  unsigned depth = r.u8(), type = r.u8();
  static const unsigned samples[7] = {1, 0, 3, 1, 2, 0, 4};
  uint64_t per_pixel = uint64_t(type < 7 && samples[type] ? samples[type] : 4) * (depth ? depth : 16);
  uint64_t raw = h * (1 + (w * per_pixel + 7) / 8) + 8 * h;
  return 33 + raw + raw / 8 + 4096;
}

}  // namespace pelk
