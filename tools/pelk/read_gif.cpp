// GIF reader through giflib: the first image of the file, on its logical screen, transparency as alpha.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {

struct gif_source {
  bytes_in in;
  size_t pos = 0;
};

int on_read(GifFileType *gif, GifByteType *buf, int n) {
  auto *s = static_cast<gif_source *>(gif->UserData);
  size_t avail = s->in.size() - s->pos;
  size_t take = n < 0 ? 0 : (size_t(n) < avail ? size_t(n) : avail);
  std::memcpy(buf, s->in.data() + s->pos, take);
  s->pos += take;
  return int(take);
}

struct gif_handle {
  GifFileType *gif = nullptr;
  ~gif_handle() {
    int err;
    if (gif) DGifCloseFile(gif, &err);
  }
};

// giflib has no text for some of its codes.
[[noreturn]] void fail(int code) {
  const char *text = GifErrorString(code);
  throw bad_input(text ? std::string("GIF: ") + text : format_text("GIF: decoding error %d", code));
}

}  // namespace

bool is_gif(bytes_in in) {
  return in.size() >= 6 &&
         (std::memcmp(in.data(), "GIF87a", 6) == 0 || std::memcmp(in.data(), "GIF89a", 6) == 0);
}

picture read_gif(bytes_in in, const limits &lim) {
  gif_source src{in};
  int err = 0;
  gif_handle h;
  h.gif = DGifOpen(&src, on_read, &err);
  if (!h.gif) fail(err);
  GifFileType *gif = h.gif;

  int transparent = -1;
  GifRecordType type;
  for (;;) {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) fail(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) throw bad_input("GIF: the file holds no image");
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType *ext;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) fail(gif->Error);
      while (ext) {
        // Graphic control: the transparent index applies to the image that follows.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) fail(gif->Error);
      }
    }
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) fail(gif->Error);
  const GifImageDesc &d = gif->Image;
  const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map) throw bad_input("GIF: the image has no colour map");
  if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0) throw bad_input("GIF: bad image bounds");
  // Sizes from the screen and image descriptors are checked before any buffer is made for them.
  if (uint32_t(gif->SWidth) > lim.max_side || uint32_t(gif->SHeight) > lim.max_side ||
      uint32_t(d.Width) > lim.max_side || uint32_t(d.Height) > lim.max_side)
    throw bad_input(format_text("GIF: screen %dx%d or image %dx%d larger than %u per side", gif->SWidth,
                                gif->SHeight, d.Width, d.Height, lim.max_side));
  uint32_t fw = uint32_t(d.Width), fh = uint32_t(d.Height);
  uint32_t w = std::max<uint32_t>(uint32_t(gif->SWidth), uint32_t(d.Left) + fw);
  uint32_t h2 = std::max<uint32_t>(uint32_t(gif->SHeight), uint32_t(d.Top) + fh);
  bool alpha = transparent >= 0;

  picture pic;
  allocate(pic, w, h2, true, alpha, 1, lim);
  pic.straight = true;  // a transparent pixel keeps its palette colour
  // Outside the first image the screen shows its background colour, or nothing when it has transparency.
  uint8_t bg[4] = {0, 0, 0, 0};
  if (!alpha && gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
    const GifColorType &c = gif->SColorMap->Colors[gif->SBackGroundColor];
    bg[0] = c.Red, bg[1] = c.Green, bg[2] = c.Blue;
  }
  size_t px = pic.pixel_bytes();

  std::vector<GifPixelType> line(fw);
  auto put_line = [&](uint32_t y) {
    if (DGifGetLine(gif, line.data(), int(fw)) == GIF_ERROR) fail(gif->Error);
    uint8_t *out = pic.row(uint32_t(d.Top) + y) + size_t(d.Left) * px;
    for (uint32_t x = 0; x < fw; x++) {
      int i = line[x];
      if (i >= map->ColorCount)
        throw bad_input(
            format_text("GIF: colour index %d outside the palette of %d entries", i, map->ColorCount));
      const GifColorType &c = map->Colors[i];
      *out++ = c.Red, *out++ = c.Green, *out++ = c.Blue;
      if (alpha) *out++ = i == transparent ? 0 : 255;
    }
  };
  if (d.Interlace) {
    static const uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++)
      for (uint32_t y = start[pass]; y < fh; y += step[pass]) put_line(y);
  } else {
    for (uint32_t y = 0; y < fh; y++) put_line(y);
  }
  // The screen around the image is filled only once the image has decoded: a file that claims a huge screen
  // and then ends touches no more memory than its data covers.
  for (uint32_t y = 0; y < h2; y++) {
    bool inside = y >= uint32_t(d.Top) && y < uint32_t(d.Top) + fh;
    for (uint32_t x = 0; x < w; x++) {
      if (inside && x == uint32_t(d.Left)) x += fw;
      if (x < w) std::memcpy(pic.row(y) + x * px, bg, px);
    }
  }
  return pic;
}

// The blocks ahead of the first image are walked; its codes take at most 12 bits for each pixel and each
// clear code, which a writer sends at most once per pixel.
uint64_t need_gif(bytes_in head) {
  byte_reader r(head);
  r.seek(10);
  uint8_t flags = r.u8();
  r.skip(2);
  if (flags & 0x80) r.skip(3u << ((flags & 7) + 1));
  for (;;) {
    uint8_t kind = r.u8();
    if (kind == 0x3B) return r.pos();
    if (kind == 0x21) {
      r.u8();
      for (uint8_t n = r.u8(); n; n = r.u8()) r.skip(n);
      continue;
    }
    if (kind != 0x2C) throw bad_input(format_text("GIF: unknown block 0x%02X", kind));
    r.skip(4);
    uint64_t w = r.le16(), h = r.le16();
    uint8_t local = r.u8();
    if (local & 0x80) r.skip(3u << ((local & 7) + 1));
    uint64_t codes = w * h * 3;
    return r.pos() + 1 + codes + codes / 255 + 4096;
  }
}

}  // namespace pelk
