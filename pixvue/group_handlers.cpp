// The loader's group handlers: image forms and their members, and the contents of CAT and LIST groups.
#include <cstdio>

#include "analysis.h"
#include "entropy.h"
#include "load_session.h"
#include "loader.h"
#include "reader_codes.h"
#include "viewer_state.h"

namespace {

constexpr uint32_t ID_TBMP = fourcc("TBMP");
constexpr uint32_t ID_CIMG = fourcc("CIMG");
constexpr uint32_t ID_AIFF = fourcc("AIFF");
constexpr uint32_t ID_AIFC = fourcc("AIFC");

int (*g_image_ready)() = run_viewing_loop;

bool printing() {
  return pv.verbose && !pv.reload_mode;
}

// Reads the members of a form: plain chunks go to the visitor, groups to their handlers.
int read_form_members(reader_context &ctx) {
  reader_context child;
  int r = reader_enter_group(ctx, child);
  if (r) return r;
  for (;;) {
    r = reader_dispatch(child);
    if (r == RC_INCOMPLETE && pv.wait) continue;
    if (r < 0) break;
    if (r == 0) continue;
    int v;
    do v = visit_chunk(child, r);
    while (v == RC_INCOMPLETE && pv.wait);
    if (v < 0) {
      r = v;
      break;
    }
  }
  reader_leave_group(ctx, child);
  return r;
}

}  // namespace

void image_form_done() {
  // The analyser counts coded bytes without decoding: its window stands in for the picture.
  if (pv.entropy && pv.header_seen) return show_entropy_window();
  if (!pv.header_seen || !pv.display_enabled || (!pv.colour && !pv.depth && !pv.half)) return;
  g_image_ready();
  if (!pv.sequence_mode) {
    pv.colour.reset();
    pv.depth.reset();
    pv.half.reset();
    pv.colour_capacity = pv.depth_capacity = 0;
  } else {
    pv.sequence_images++;
  }
}

void set_image_ready_handler(int (*handler)()) {
  g_image_ready = handler ? handler : run_viewing_loop;
}

int form_handler(reader_context &ctx) {
  if (printing()) std::fputs(chunk_line(ctx).c_str(), stdout);
  if (ctx.type == ID_TBMP && !pv.display_enabled && !pv.print_tile_bounds) return RC_IGNORED;
  bool image = ctx.type == ID_CIMG;
  if (image) {
    pv.form_count++;
    if (!pv.reload_mode && !pv.single_file)
      pv.frame_to_select = pv.form_count;
    else if (pv.form_count != pv.frame_to_select)
      return RC_IGNORED;
  }
  if (unsigned(ctx.depth) >= pv.nesting_limit) return RC_IGNORED;
  auto &s = *static_cast<load_session *>(ctx.client);
  if (ctx.type == ID_AIFF || ctx.type == ID_AIFC) s.sound = true;
  int r = read_form_members(ctx);
  if (image) {
    if (pv.header_seen) s.pictured = true;
    s.tile.clear();
    s.tile.shrink_to_fit();
    // A cut or corrupt image is told before what was read of it is shown, not after the window closes.
    if (r < 0 && r != RC_END && !pv.reload_mode) tell_read_failure(s, r);
    if (!pv.reload_mode) image_form_done();
  }
  pv.name_text.clear();
  if (r == RC_END || r == 0) return image && pv.single_file ? RC_END : 0;
  return r;
}

int cat_list_handler(reader_context &ctx) {
  if (printing()) std::fputs(chunk_line(ctx).c_str(), stdout);
  if (unsigned(ctx.depth) >= pv.nesting_limit) return RC_IGNORED;
  return reader_parse_group_contents(ctx);
}
