// The native writer: rows of the neutral picture become B, G, R, A rows of a flib image, top row first.
#include "write_native.h"

#include <vector>

#include "flib/bytes.h"
#include "flib/error.h"
#include "flib/image.h"

namespace pelk {

namespace {

// One picture row into flib's default layout: B, G, R, A per pixel; grey sits in G; absent alpha is full.
void to_native_row(const picture &pic, uint32_t y, uint8_t *out) {
  const int ch = pic.channels();
  const uint32_t w = pic.width;
  if (pic.bytes == 1) {
    const uint8_t *in = pic.row(y);
    for (uint32_t x = 0; x < w; x++, in += ch, out += 4) {
      if (pic.colour) {
        out[0] = in[2], out[1] = in[1], out[2] = in[0];
      } else {
        out[0] = out[1] = out[2] = in[0];
      }
      out[3] = pic.alpha ? in[ch - 1] : 255;
    }
    return;
  }
  const uint16_t *in = reinterpret_cast<const uint16_t *>(pic.row(y));
  for (uint32_t x = 0; x < w; x++, in += ch, out += 8) {
    uint16_t r = in[0], g = pic.colour ? in[1] : in[0], b = pic.colour ? in[2] : in[0];
    fl_put_le16(out, b);
    fl_put_le16(out + 2, g);
    fl_put_le16(out + 4, r);
    fl_put_le16(out + 6, pic.alpha ? in[ch - 1] : 0xFFFF);
  }
}

}  // namespace

int write_native(const picture &pic, const char *stream_name) {
  fl_image *img = fl_image_create(stream_name, "w");
  if (!img) return fl_get_error();
  unsigned channels = (pic.colour ? unsigned(FL_CH_COLOUR) : 0u) | (pic.alpha ? unsigned(FL_CH_ALPHA) : 0u) |
                      (pic.depth ? unsigned(FL_CH_DEPTH) : 0u);
  int err = fl_image_set_size(img, int(pic.width), int(pic.height));
  if (!err) err = fl_image_set_origin(img, pic.origin_x, pic.origin_y);
  if (!err) err = fl_image_set_channels(img, channels);
  if (!err) err = fl_image_set_depth(img, pic.bytes);
  if (!err) err = fl_image_set_flags(img, FL_IMG_TOP_FIRST, 1);
  // Straight colour stays as the file has it, recorded as such: a writer of a straight format copies it
  // unchanged, one of an associated format multiplies it.
  if (!err && pic.alpha && pic.straight) err = fl_image_set_alpha_mode(img, FL_ALPHA_STRAIGHT);
  // Tiles go out as they are: the caller reads them from a pipe at once, where coding them would only cost
  // time (and a pipe gets no coding by default anyway).
  if (!err) err = fl_image_set_compression(img, 0);
  std::vector<uint8_t> row(size_t(pic.width) * 4 * pic.bytes);
  for (uint32_t y = 0; !err && y < pic.height; y++) {
    to_native_row(pic, y, row.data());
    err = fl_image_put_row(img, row.data(), pic.depth ? pic.depth.get() + size_t(y) * pic.width : nullptr);
  }
  if (!err) err = fl_image_end(img);
  int close_err = fl_close(img);
  if (!err) err = close_err;
  if (err) fl_set_error(err);
  return err;
}

}  // namespace pelk
