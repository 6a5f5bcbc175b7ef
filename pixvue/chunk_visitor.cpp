// The visitor of plain chunks inside an image form: header, tiles, texts and the analysis lines.
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis.h"
#include "flib/bytes.h"
#include "flib/image.h"
#include "load_session.h"
#include "reader_codes.h"
#include "sound_chunks.h"
#include "viewer_state.h"

namespace {

// Handles one plain chunk at a time: visit_chunk looks its id up in CHUNK_TABLE and passes the
// chunk to a reader that stores state in pv, places a tile or prints an analysis line. The header
// has to come before the fields and colour tiles, because read_header sets pv.header_seen and
// resets the per-image state. Tile data goes through read_chunk_data into the session's buffer,
// which is reused from tile to tile. A result of 0 means success; other codes go back to the
// caller.
constexpr size_t FIRST_PIECE = size_t(1) << 20;
constexpr uint32_t MAX_IMAGE_SIDE = 32768;
constexpr size_t TBHD_READ = 24;
constexpr size_t TEXT_LIMIT = 256;
constexpr size_t FIELDS_LIMIT = size_t(1) << 16;  // user fields read for the record; larger ones are skipped

enum chunk_action { TEXT, TBHD, FLDS, RGBA, ZBUF, RGB2, ABUF, ZPLC, COMM, SSND, ICON, USER };

struct chunk_row {
  uint32_t id;
  chunk_action action;
};

constexpr chunk_row CHUNK_TABLE[] = {
    {fourcc("NAME"), TEXT}, {fourcc("DATE"), TEXT}, {fourcc("AUTH"), TEXT}, {fourcc("ANNO"), TEXT},
    {fourcc("VERS"), TEXT}, {fourcc("HIST"), TEXT}, {fourcc("(c) "), TEXT}, {fourcc("TBHD"), TBHD},
    {fourcc("RGBA"), RGBA}, {fourcc("ZBUF"), ZBUF}, {fourcc("RGB2"), RGB2}, {fourcc("ABUF"), ABUF},
    {fourcc("ZPLC"), ZPLC}, {fourcc("COMM"), COMM}, {fourcc("SSND"), SSND}, {fourcc("ICON"), ICON},
    {fourcc("USER"), USER}, {fourcc("FLDS"), FLDS},
};

bool printing() { return pv.verbose && !pv.reload_mode; }
// While reloading, only the form whose number equals frame_to_select is decoded; otherwise the
// test lets each form through.
bool form_selected() { return !pv.reload_mode || pv.form_count == pv.frame_to_select; }

void maybe_print(const reader_context &ctx, const char *description) {
  if (printing()) print_chunk(ctx, description);
}

int read_header(reader_context &ctx) {
  uint8_t b[TBHD_READ];
  if (int r = reader_read_bounded(ctx, b, sizeof b)) return r;
  image_header h;
  h.width = fl_get_be32(b);
  h.height = fl_get_be32(b + 4);
  h.pair_p = fl_get_be16(b + 8);
  h.pair_q = fl_get_be16(b + 10);
  h.flags = fl_get_be32(b + 12);
  h.bytes_minus_one = fl_get_be16(b + 16);
  h.tile_count = fl_get_be16(b + 18);
  h.compression = fl_get_be32(b + 20);
  // Both checks come before pv.header is written, so a rejected header leaves the earlier one in
  // place. A side of exactly 32768 still passes.
  if (h.width == 0 || h.height == 0) return RC_BAD_HEADER;
  if (h.width > MAX_IMAGE_SIDE || h.height > MAX_IMAGE_SIDE) return RC_BAD_IMAGE_SIZE;
  pv.header = h;
  pv.header_seen = true;
  pv.straight = false;
  pv.tiles_kept = h.tile_count < TILE_LIST_SIZE + 1;
  pv.tiles_listed = 0;
  std::memset(pv.entropy_counts, 0, sizeof pv.entropy_counts);
  pv.entropy_total = 0;
  static_cast<load_session *>(ctx.client)->sized = false;
  maybe_print(ctx, header_summary(h).c_str());
  return 0;
}

// The user fields: only the record of straight colour matters here. Entries are a little-endian tag, a
// big-endian length and the data padded to 4; a zero tag or length ends them.
int read_fields(reader_context &ctx) {
  if (!pv.header_seen) return 0;
  if (size_is_unknown(ctx.size) || ctx.size > FIELDS_LIMIT) {
    maybe_print(ctx, nullptr);
    return 0;
  }
  std::vector<uint8_t> b(ctx.size);
  if (int r = reader_read_bounded(ctx, b.data(), b.size())) return r;
  for (size_t at = 0; at + 8 <= b.size();) {
    uint32_t tag = fl_get_le32(&b[at]), length = fl_get_be32(&b[at + 4]);
    // Since at + 8 <= b.size() holds here, the subtraction cannot wrap; a length reaching past the
    // buffer ends the walk before the data is touched.
    if (tag == 0 || length == 0 || length > b.size() - at - 8) break;
    if (tag == FL_TAG_STRAIGHT) pv.straight = b[at + 8] != 0;
    // The length is rounded up to a multiple of 4: 5 data bytes take 8, so at moves on by 16.
    at += 8 + ((size_t(length) + 3) & ~size_t(3));
  }
  maybe_print(ctx, pv.straight ? "straight colour" : nullptr);
  return 0;
}

int print_tile_bounds(reader_context &ctx) {
  if (!pv.print_tile_bounds) return 0;
  uint8_t b[8];
  if (int r = reader_read_bounded(ctx, b, sizeof b)) return r;
  maybe_print(ctx, tile_bounds_text(b).c_str());
  return 0;
}

int visit_text(reader_context &ctx, int32_t id) {
  if (size_is_unknown(ctx.size) || ctx.size >= TEXT_LIMIT) {
    maybe_print(ctx, nullptr);
    return 0;
  }
  // The size is at most 255 here, so the zeroed buffer keeps a terminator after the text.
  char text[TEXT_LIMIT + 1] = {};
  if (int r = reader_read_bounded(ctx, text, ctx.size)) return r;
  if (uint32_t(id) == fourcc("NAME")) pv.name_text = text;
  maybe_print(ctx, text);
  return 0;
}

// Entropy counting takes precedence over display: its tiles are counted and not placed. With both
// off, the data is not loaded and at most the bounds are read.
int visit_colour_tile(reader_context &ctx, load_session &s) {
  if (!pv.header_seen) return RC_NO_HEADER;
  if (!pv.entropy && !pv.display_enabled) return print_tile_bounds(ctx);
  size_t n;
  if (int r = read_chunk_data(ctx, s.chunk, n)) return r;
  if (pv.entropy) {
    // The first 8 bytes hold the tile bounds and are not counted, so a 108-byte chunk adds 100.
    // The test on n below keeps a shorter chunk from wrapping the unsigned difference.
    for (size_t i = 8; i < n; i++) pv.entropy_counts[s.chunk[i]]++;
    pv.entropy_total += n > 8 ? n - 8 : 0;
    return 0;
  }
  return place_colour_tile(s, s.chunk.data(), n);
}

// The display test comes first, so listing the bounds needs no header. With display on and load_z
// off, the tile is left unread.
int visit_depth_tile(reader_context &ctx, load_session &s) {
  if (!pv.display_enabled) return print_tile_bounds(ctx);
  if (!pv.load_z) return 0;
  if (!pv.header_seen) return RC_NO_HEADER;
  size_t n;
  if (int r = read_chunk_data(ctx, s.chunk, n)) return r;
  return place_depth_tile(s, s.chunk.data(), n);
}

int visit_zplc(reader_context &ctx) {
  uint8_t b[8];
  if (int r = reader_read_bounded(ctx, b, sizeof b)) return r;
  float v[2];
  // These words are little-endian, unlike the header's. Their bits are copied into the floats
  // unchanged, so the bytes 00 00 80 3F print as 1.000000.
  uint32_t w0 = fl_get_le32(b), w1 = fl_get_le32(b + 4);
  std::memcpy(&v[0], &w0, 4);
  std::memcpy(&v[1], &w1, 4);
  char text[128];
  std::snprintf(text, sizeof text, "%f %f", double(v[0]), double(v[1]));
  maybe_print(ctx, text);
  return 0;
}

int visit_icon(reader_context &ctx) {
  uint8_t b[4];
  if (int r = reader_read_bounded(ctx, b, sizeof b)) return r;
  char text[64];
  std::snprintf(text, sizeof text, "%dx%d icon, 24 bits", fl_get_be16(b), fl_get_be16(b + 2));
  maybe_print(ctx, text);
  return 0;
}

}  // namespace

// Fills buf from its start and sets size to the number of valid bytes. buf grows but is never
// shrunk, so after a larger tile buf.size() exceeds size and callers must go by size.
int read_chunk_data(reader_context &ctx, std::vector<uint8_t> &buf, size_t &size) {
  int64_t want = reader_chunk_remaining(ctx);
  if (size_is_unknown(ctx.size)) return RC_BAD_SIZE;
  size = 0;
  // Pieces that double: a lying size never makes us take more memory than the data that really comes.
  while (int64_t(size) < want) {
    // A chunk of 5 MiB comes in pieces of 1, 1, 2 and 1 MiB: each is as large as what has already
    // arrived, capped by what is left.
    size_t piece = size_t(std::min<int64_t>(want - int64_t(size), size ? int64_t(size) : int64_t(FIRST_PIECE)));
    try {
      if (buf.size() < size + piece) buf.resize(size + piece);
    } catch (const std::bad_alloc &) {
      return RC_NO_MEMORY;
    }
    // A chunk that breaks off after at least one whole piece gives RC_PARTIAL, and size leaves out
    // the broken piece. A break in the first piece returns the reader's own code.
    if (int r = reader_read_bounded(ctx, buf.data() + size, piece)) return size && r == RC_INCOMPLETE ? RC_PARTIAL : r;
    size += piece;
  }
  return 0;
}

int visit_chunk(reader_context &ctx, int32_t id) {
  auto &s = *static_cast<load_session *>(ctx.client);
  const chunk_row *row = nullptr;
  for (const chunk_row &c : CHUNK_TABLE)
    if (c.id == uint32_t(id)) row = &c;
  // An id that is not in the table is no error: its line is printed and its data is not read here.
  if (!row) {
    maybe_print(ctx, nullptr);
    return 0;
  }
  switch (row->action) {
    case TEXT: return visit_text(ctx, id);
    case TBHD: return form_selected() ? read_header(ctx) : 0;
    case FLDS: return form_selected() ? read_fields(ctx) : 0;
    case RGBA: return form_selected() ? visit_colour_tile(ctx, s) : 0;
    case ZBUF: return form_selected() ? visit_depth_tile(ctx, s) : 0;
    case RGB2:
      if (!pv.header_seen) return RC_NO_HEADER;
      return print_tile_bounds(ctx);
    case ABUF: return print_tile_bounds(ctx);
    case ZPLC: return visit_zplc(ctx);
    case COMM: return visit_comm(ctx, printing());
    case SSND:
      if (!pv.display_enabled) {
        maybe_print(ctx, nullptr);
        return 0;
      }
      // visit_ssnd reports success as RC_COMPLETE, which becomes 0 here to match the other cases.
      if (int r = visit_ssnd(ctx, printing()); r != RC_COMPLETE) return r;
      return 0;
    case ICON: return visit_icon(ctx);
    case USER: maybe_print(ctx, "User block"); return 0;
  }
  return 0;
}
