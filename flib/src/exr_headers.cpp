// OpenEXR headers: every declared size walked against the bytes there, then parsed by the format's core
// library with its size limits, before any C++ reader of the library sees the file.
#include <openexr.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "exr_internal.h"
#include "flib/bytes.h"

namespace fl_exr {

namespace {

// Reads OpenEXR headers in two passes over the same bytes. The walk steps from attribute to
// attribute by declared size and throws bad_file as soon as a size, name or value does not fit.
// Only then does the core library parse them, through callbacks that serve the bytes from memory,
// and its answers are copied into plain structs, so nothing returned depends on the library's
// context. On request the chunks of the first part are checked too, and a size estimate can be
// made from the head of a file alone.
constexpr uint32_t tiled_flag = 0x200, long_names_flag = 0x400, deep_flag = 0x800, multi_part_flag = 0x1000;

// A bounded cursor over the header bytes: running out means the headers are cut short.
struct cursor {
  std::span<const uint8_t> in;
  size_t at = 0;

  // Compares with what is left instead of adding n to at, so a huge n cannot wrap around. This
  // relies on at never passing the end, which holds because each advance follows a check.
  void need(uint64_t n) const {
    if (n > in.size() - at) throw bad_file("OpenEXR: file truncated in its headers");
  }
  // Reads a zero-terminated string of at most most characters and steps over its terminator; k may
  // equal most, because the terminator can sit right after the longest name.
  std::string text(size_t most) {
    for (size_t k = 0; k <= most && at + k < in.size(); k++)
      if (in[at + k] == 0) {
        std::string s(reinterpret_cast<const char *>(in.data() + at), k);
        at += k + 1;
        return s;
      }
    // No terminator was found. With 20 bytes left and a limit of 31 the file simply ended, so
    // need(21) throws the truncation error; with more than 31 left the name itself is too long.
    if (in.size() - at <= most) need(in.size() - at + 1);
    throw bad_file("OpenEXR: attribute name or type longer than the format allows");
  }
  int32_t int32() {
    need(4);
    int32_t v = int32_t(fl_get_le32(in.data() + at));
    at += 4;
    return v;
  }
};

// The C++ reader reads most values by their type, not by the size the attribute declares, and allocates what
// a value declares inside it: every value must fill its attribute exactly as that reader will read it, or the
// two would part ways and the reader would take later bytes for sizes.
struct fixed_size {
  const char *type;
  uint32_t bytes;
};
const fixed_size fixed_sizes[] = {
    {"box2i", 16},
    {"box2f", 16},
    {"compression", 1},
    {"lineOrder", 1},
    {"envmap", 1},
    {"deepImageState", 1},
    {"int", 4},
    {"float", 4},
    {"double", 8},
    {"v2i", 8},
    {"v2f", 8},
    {"v2d", 16},
    {"v3i", 12},
    {"v3f", 12},
    {"v3d", 24},
    {"tiledesc", 9},
    {"chromaticities", 32},
    {"keycode", 28},
    {"timecode", 8},
    {"rational", 8},
    {"m33f", 36},
    {"m33d", 72},
    {"m44f", 64},
    {"m44d", 128},
};

// Expects the caller to have checked that the whole value is present. A type that is neither in
// the table nor handled below passes unchecked, whatever its size.
void check_value(const std::string &name, const std::string &type, std::span<const uint8_t> value) {
  // Does not return, so the code after a refused condition may rely on its opposite, such as end
  // not being null.
  auto refuse = [&](const char *why) {
    throw bad_file("OpenEXR: attribute " + name + " (" + type + ") " + why);
  };
  for (const fixed_size &f : fixed_sizes)
    if (type == f.type) {
      if (value.size() != f.bytes) refuse("has the wrong size");
      return;
    }
  if (type == "chlist") {
    // Entries up to an empty name: a name, then 16 bytes of type, linearity and sampling.
    size_t at = 0;
    for (;;) {
      // Once at has reached the end the search covers zero bytes and finds nothing, so a list
      // without its closing empty name is refused.
      const uint8_t *end = static_cast<const uint8_t *>(std::memchr(value.data() + at, 0, value.size() - at));
      if (!end) refuse("is cut short");
      const size_t name_length = size_t(end - (value.data() + at));
      at += name_length + 1;
      if (name_length == 0) break;
      if (name_length > 255 || value.size() - at < 16) refuse("is cut short");
      at += 16;
    }
    // Bytes after the closing empty name are refused too. A list holding just channel R takes 2 +
    // 16 + 1 = 19 bytes.
    if (at != value.size()) refuse("does not fill its attribute");
  } else if (type == "preview") {
    if (value.size() < 8) refuse("is cut short");
    const uint64_t w = fl_get_le32(value.data()), h = fl_get_le32(value.data() + 4);
    // Four bytes per pixel after two 4-byte dimensions: a 2 by 3 preview takes 2 * 3 * 4 + 8 = 32
    // bytes.
    if (w * h * 4 + 8 != value.size()) refuse("does not fill its attribute");
  } else if (type == "stringvector") {
    // Each string is a 4-byte length and its characters, without a terminator. The loop ends only
    // exactly at the end of the value, and an empty value is an empty list.
    for (size_t at = 0; at < value.size();) {
      if (value.size() - at < 4) refuse("is cut short");
      const int32_t n = int32_t(fl_get_le32(value.data() + at));
      at += 4;
      // The sign is tested first, since a negative length would turn into a huge unsigned one.
      if (n < 0 || uint64_t(n) > value.size() - at) refuse("holds a string longer than itself");
      at += size_t(n);
    }
  } else if (type == "floatvector") {
    if (value.size() % 4) refuse("does not fill its attribute");
  }
}

}  // namespace

size_t walk_headers(std::span<const uint8_t> in) {
  cursor c{in};
  // The magic number and the version word take four bytes each.
  c.need(8);
  if (!is_exr(in)) throw bad_file("OpenEXR: not an OpenEXR file");
  c.at = 4;
  const uint32_t version = uint32_t(c.int32());
  // The limit comes from the file's own flag and applies to attribute names and type names alike.
  const size_t name_most = (version & long_names_flag) ? 255 : 31;
  const bool multi = version & multi_part_flag;
  for (int part = 0;; part++) {
    if (part > 0 || multi) {
      c.need(1);
      if (in[c.at] == 0) {  // the empty header ending a multi-part list
        if (!multi || part == 0) throw bad_file("OpenEXR: a header without attributes");
        c.at++;
        break;
      }
    }
    std::unordered_set<std::string> names;  // the C++ reader keeps the last of two values, the core the first
    for (;;) {
      c.need(1);
      if (in[c.at] == 0) {
        c.at++;
        break;
      }
      const std::string name = c.text(name_most);
      if (!names.insert(name).second) throw bad_file("OpenEXR: attribute " + name + " appears twice in a header");
      const std::string type = c.text(name_most);
      const int32_t size = c.int32();
      if (size < 0) throw bad_file("OpenEXR: attribute of negative size");
      // Must come before subspan, which does not check its range itself.
      c.need(uint64_t(size));
      check_value(name, type, in.subspan(c.at, size_t(size)));
      c.at += size_t(size);
    }
    // A single-part file has one header and no empty header after it; a multi-part list goes on
    // until that empty header.
    if (!multi) break;
    if (part > 1024) throw bad_file("OpenEXR: more than 1024 parts");
  }
  (void)tiled_flag;
  (void)deep_flag;
  // The position just past the last header byte.
  return c.at;
}

namespace {

struct core_source {
  std::span<const uint8_t> in;
};

// Serves the core library from memory. A request that crosses the end is shortened: 10 bytes at
// offset 95 of 100 give 5, and an offset at or past the end gives 0.
int64_t core_read(exr_const_context_t, void *user, void *buffer, uint64_t n, uint64_t offset,
                  exr_stream_error_func_ptr_t) {
  const std::span<const uint8_t> in = static_cast<core_source *>(user)->in;
  if (offset >= in.size()) return 0;
  const uint64_t k = std::min<uint64_t>(n, in.size() - offset);
  std::memcpy(buffer, in.data() + offset, size_t(k));
  return int64_t(k);
}

int64_t core_size(exr_const_context_t, void *user) {
  return int64_t(static_cast<core_source *>(user)->in.size());
}

// Drops the library's messages; failures are reported through the result codes that check turns
// into bad_file.
void core_quiet(exr_const_context_t, exr_result_t, const char *) {}

void check(exr_result_t r, const char *what) {
  if (r != EXR_ERR_SUCCESS)
    throw bad_file(std::string("OpenEXR: ") + what + ": " + exr_get_default_error_message(r));
}

// Every chunk of the full-size level of the part that is read: where the offset table says, inside the file,
// and an uncompressed one exactly as large as its pixels (the C++ reader copies what it expects from it).
void check_first_part_chunks(exr_context_t ctx, const part_header &p) {
  if (p.deep) return;
  // Takes the chunk info by reference: the read call among the arguments fills it before this body
  // runs, and r is checked before any field is used.
  auto check_chunk = [&](exr_result_t r, const exr_chunk_info_t &ci) {
    check(r, "bad chunk");
    if (p.compression == EXR_COMPRESSION_NONE && ci.packed_size != ci.unpacked_size)
      throw bad_file("OpenEXR: an uncompressed chunk of " + std::to_string(ci.packed_size) + " bytes where its " +
                     "pixels take " + std::to_string(ci.unpacked_size));
  };
  exr_chunk_info_t ci;
  if (!p.tiled) {
    // Counted in 64 bits, because the step past the last row may exceed the largest int. Rows 0 to
    // 99 in chunks of 16 are asked for at 0, 16, and so on to 96.
    for (int64_t y = p.data.y0; y <= p.data.y1; y += p.chunk_lines)
      check_chunk(exr_read_scanline_chunk_info(ctx, 0, int(y), &ci), ci);
    return;
  }
  // Rounded up, so a partly filled last tile counts: a width of 100 with tiles of 64 gives (100 +
  // 63) / 64 = 2.
  const int64_t across = (p.data.width() + p.tile_width - 1) / p.tile_width;
  const int64_t down = (p.data.height() + p.tile_height - 1) / p.tile_height;
  for (int64_t ty = 0; ty < down; ty++)
    for (int64_t tx = 0; tx < across; tx++)
      check_chunk(exr_read_tile_chunk_info(ctx, 0, int(tx), int(ty), 0, 0, &ci), ci);
}

}  // namespace

headers parse_headers(std::span<const uint8_t> in, const std::string &name, const limits &lim,
                      bool check_chunks) {
  headers h;
  // Comes first, so the library is not started on headers that fail the walk.
  h.header_bytes = walk_headers(in);
  core_source src{in};
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.user_data = &src;
  init.read_fn = core_read;
  init.size_fn = core_size;
  init.error_handler_fn = core_quiet;
  init.max_image_width = init.max_image_height = int(lim.max_side);
  init.max_tile_width = init.max_tile_height = lim.max_tile;
  exr_context_t ctx = nullptr;
  // The result is kept and checked only after the closer exists, so a context left by a failed
  // start is finished as well.
  const exr_result_t started = exr_start_read(&ctx, name.c_str(), &init);
  // Finishes the context on every way out, exceptions included. It is declared after src, so it
  // runs while the bytes the callbacks read are still reachable.
  struct closer {
    exr_context_t &c;
    ~closer() {
      if (c) exr_finish(&c);
    }
  } close{ctx};
  check(started, "bad headers");
  check(exr_get_count(ctx, &h.parts), "bad part count");
  // Also guarantees that part.front() exists for the chunk check and for the reader.
  if (h.parts < 1) throw bad_file("OpenEXR: a file without parts");
  for (int p = 0; p < h.parts; p++) {
    part_header ph;
    exr_storage_t storage;
    check(exr_get_storage(ctx, p, &storage), "bad part type");
    ph.deep = storage == EXR_STORAGE_DEEP_SCANLINE || storage == EXR_STORAGE_DEEP_TILED;
    ph.tiled = storage == EXR_STORAGE_TILED || storage == EXR_STORAGE_DEEP_TILED;
    exr_attr_box2i_t d, v;
    check(exr_get_data_window(ctx, p, &d), "bad data window");
    check(exr_get_display_window(ctx, p, &v), "bad display window");
    ph.data = {d.min.x, d.min.y, d.max.x, d.max.y};
    ph.display = {v.min.x, v.min.y, v.max.x, v.max.y};
    exr_compression_t comp;
    check(exr_get_compression(ctx, p, &comp), "bad compression");
    ph.compression = int(comp);
    const exr_attr_chlist_t *list = nullptr;
    check(exr_get_channels(ctx, p, &list), "bad channel list");
    for (int i = 0; list && i < list->num_channels; i++) {
      const exr_attr_chlist_entry_t &e = list->entries[i];
      ph.channels.push_back({std::string(e.name.str, size_t(std::max(0, e.name.length))), int(e.pixel_type),
                             e.x_sampling, e.y_sampling});
    }
    if (ph.tiled) {
      uint32_t tx = 0, ty = 0;
      exr_tile_level_mode_t level;
      exr_tile_round_mode_t round;
      check(exr_get_tile_descriptor(ctx, p, &tx, &ty, &level, &round), "bad tile description");
      // Tile sizes are divisors later, in the tile counts and in the reader's band size.
      if (tx == 0 || ty == 0) throw bad_file("OpenEXR: tiles of size 0");
      ph.tile_width = int(tx);
      ph.tile_height = int(ty);
      ph.levels = int(level);
    } else if (!ph.deep) {
      int32_t lines = 1;
      check(exr_get_scanlines_per_chunk(ctx, p, &lines), "bad compression");
      // At least 1, since the chunk check steps through the rows by this amount.
      ph.chunk_lines = std::max(1, int(lines));
    }
    int32_t chunks = 0;
    check(exr_get_chunk_count(ctx, p, &chunks), "bad chunk count");
    ph.chunks = std::max(0, int(chunks));
    if (!ph.deep) check(exr_get_chunk_unpacked_size(ctx, p, &ph.unpacked_chunk), "bad chunk size");
    const exr_attribute_t *views = nullptr;
    // The attribute is optional, so a failed lookup is no error. The type is tested before the
    // pointer, because the attribute's value is a union.
    if (exr_get_attribute_by_name(ctx, p, "multiView", &views) == EXR_ERR_SUCCESS && views &&
        views->type == EXR_ATTR_STRING_VECTOR && views->stringvector)
      for (int i = 0; i < views->stringvector->n_strings; i++) {
        const exr_attr_string_t &s = views->stringvector->strings[i];
        ph.views.emplace_back(s.str, size_t(std::max(0, s.length)));
      }
    const exr_attribute_t *chroma = nullptr;
    if (exr_get_attribute_by_name(ctx, p, "chromaticities", &chroma) == EXR_ERR_SUCCESS && chroma &&
        chroma->type == EXR_ATTR_CHROMATICITIES && chroma->chromaticities) {
      const exr_attr_chromaticities_t &c = *chroma->chromaticities;
      ph.colour.chromaticities = {c.red_x,  c.red_y,  c.green_x, c.green_y,
                                  c.blue_x, c.blue_y, c.white_x, c.white_y};
    }
    // Names of a colour space that writers put in the header, the most specific first.
    for (const char *attr : {"colorSpace", "colorspace", "oiio:ColorSpace"}) {
      const exr_attribute_t *named = nullptr;
      // A missing, empty or differently typed attribute falls through to the next name; the first
      // usable one ends the search.
      if (exr_get_attribute_by_name(ctx, p, attr, &named) == EXR_ERR_SUCCESS && named &&
          named->type == EXR_ATTR_STRING && named->string && named->string->length > 0) {
        ph.colour.space.assign(named->string->str, size_t(named->string->length));
        break;
      }
    }
    h.part.push_back(std::move(ph));
  }
  if (check_chunks) check_first_part_chunks(ctx, h.part.front());
  return h;
}

// Fewer than four bytes are answered with false, not with an exception.
bool is_exr(std::span<const uint8_t> head) {
  return head.size() >= 4 && head[0] == 0x76 && head[1] == 0x2f && head[2] == 0x31 && head[3] == 0x01;
}

// Estimates the size of the whole file from its first bytes, which must hold the complete headers,
// or the walk throws. Chunks are not checked, since the head may end before them.
uint64_t bytes_needed(std::span<const uint8_t> head) {
  const size_t walked = walk_headers(head);
  const headers h = parse_headers(head, "header", limits{}, false);
  // For one 100 by 10 part with three half channels in 10 chunks, the headers gain 80 for offsets,
  // 4 * 1000 * 6 = 24000 for pixels, 320 for rows and 65536 of fixed allowance, 89936 in all.
  uint64_t total = walked;
  for (const part_header &p : h.part) {
    // Widened to 64 bits before subtracting, and an inverted window counts as empty.
    const uint64_t w = uint64_t(std::max<int64_t>(0, int64_t(p.data.x1) - p.data.x0 + 1));
    const uint64_t ht = uint64_t(std::max<int64_t>(0, int64_t(p.data.y1) - p.data.y0 + 1));
    uint64_t pixel = 0;
    for (const channel_header &c : p.channels) pixel += c.type == 1 ? 2 : 4;
    // Mip-map and rip-map levels of a tiled part add up to three times the first level; no coding of the
    // library expands more than twice the raw size.
    total += uint64_t(p.chunks) * 8 + 4 * w * ht * pixel + 32 * ht + 65536;
  }
  return total;
}

}  // namespace fl_exr
