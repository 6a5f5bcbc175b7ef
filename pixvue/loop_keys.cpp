// Key and mouse dispatch of the viewing loop: stepping and playing, in/out points, rates, scrolling and
// zooming, scrubbing and panning, and the release handling. Keys of the lookup, view, tool and writing
// modules reach them through the key hook.
#include <algorithm>

#include "display/display.h"
#include "loop_layout.h"
#include "loop_state.h"
#include "viewer_state.h"

namespace {

using namespace display;

// Turns input events into changes of the shared viewer state. An event enters at dispatch_event,
// which settles modifiers, redraw requests and pointer moves itself, offers what is left to the
// hook and then splits it by value into press and release. The handlers write to lp and pv and ask
// for a redraw; they draw nothing themselves. Changes to the direction, the step or the in and out
// points are followed by update_decode_ahead, because the frames wanted next depend on them. The
// left button starts a scrub or a pan, pointer_moved carries it on and release ends it.
key_hook outside_keys = nullptr;

void reset_clock() {
  lp.clock.reset(now_ms());
}

// Takes out releases as well as presses, since the value of the event is not compared.
void drop_repeats(int code) {
  events().drop_if([code](const event &e) { return e.code == code; });
}

// The direction is set before update_decode_ahead, which works out the wanted frames from it.
void start_playing(int direction) {
  lp.play.direction = direction;
  lp.play.paused = false;
  reset_clock();
  update_decode_ahead();
}

void play_key(bool backward) {
  if (!pv.animation) return;
  if (lp.any_shift()) {
    // Shift sets the in or out point at the current frame; pressed there again it goes back to the range end.
    int &point = backward ? lp.play.in : lp.play.out;
    int whole = backward ? pv.start : pv.end;
    point = point == pv.current_frame ? whole : pv.current_frame;
    // The points stay in order whichever was set. With in 5 and out 10, setting in at frame 15
    // gives in 15 and out 10, swapped to 10 and 15.
    if (lp.play.in > lp.play.out) std::swap(lp.play.in, lp.play.out);
    update_decode_ahead();
    request_redraw();
    return;
  }
  // Alt plays the range once and starts from its far side: backward from the out point, forward
  // from the in point.
  if (lp.any_alt()) {
    lp.play.once = true;
    scrub_to(backward ? lp.play.out : lp.play.in);
  } else {
    lp.play.once = false;
  }
  start_playing(backward ? dir_backward : dir_forward);
  request_redraw();
}

// Steps the rate by 1, with Shift by 2, with Alt by 5 and with both by 10. Control by itself goes
// back to the reset rate.
void rate_key(bool up) {
  int step = 1;
  if (lp.any_alt())
    step = lp.any_shift() ? 10 : 5;
  else if (lp.any_shift())
    step = 2;
  if (lp.any_control() && !lp.any_alt() && !lp.any_shift())
    pv.play_rate = pv.reset_rate;
  else
    pv.play_rate += up ? step : -step;
  // Each key enforces just the limit it moves towards: 3 lowered by 5 gives -2 and becomes 1, 298
  // raised by 5 becomes 300. A rate already above 300 is thus lowered step by step, without a
  // jump.
  if (!up) pv.play_rate = std::max(pv.play_rate, 1);
  if (up) pv.play_rate = std::min(pv.play_rate, 300);
  reset_clock();
  request_redraw();
}

// Control gives 0, so a keypad key held with it leaves the offset where it is.
int scroll_amount() {
  if (lp.any_control()) return 0;
  if (lp.any_alt()) return lp.any_shift() ? 20 : 10;
  return lp.any_shift() ? 5 : 1;
}

void scroll_by(int dx, int dy) {
  int s = scroll_amount();
  pv.scroll_x += float(dx * s);
  pv.scroll_y += float(dy * s);
  request_redraw();
}

void visible_size(int &w, int &h) {
  window_size(w, h);
  w -= 2 * pv.margin_x;
  h -= 2 * pv.margin_y;
}

void zoom(int to) {
  int m = pv.magnification;
  // Zooming out ends at the file's own magnification. Leaving here also skips the needless clear
  // and redraw.
  if (to < lp.start_magnification || to == m || to < 1) return;
  int w, h;
  visible_size(w, h);
  // Both offsets are worked out from the old magnification, so pv.magnification is changed after
  // them.
  pv.scroll_x = zoom_scroll(pv.scroll_x, w, m, to);
  pv.scroll_y = zoom_scroll(pv.scroll_y, h, m, to);
  pv.magnification = to;
  lp.clear_requested = true;
  request_redraw();
}

void pointer_moved() {
  // Only the newest position counts.
  events().drop_if([](const event &e) { return e.code == dev_pointer_x || e.code == dev_pointer_y; },
                   [](const event &e) {
                     // X and Y come as separate events, so an event taken from the queue updates
                     // just its own axis.
                     if (e.code == dev_pointer_x)
                       lp.pointer_x = e.value;
                     else
                       lp.pointer_y = e.value;
                   });
  if (lp.scrubbing) {
    int ppf = scrub_pixels_per_frame(pv.window_image_width, lp.base_margin_x, lp.play.step, pv.start, pv.end);
    // The frame is counted from the press point and the press frame, not from the last move, so
    // rounding does not add up over a long drag.
    int f = scrub_frame(lp.press_frame, lp.pointer_x - lp.press_x, ppf, lp.play.step, lp.play.in,
                        last_grid_frame(lp.play.in, lp.play.out, lp.play.step));
    // A U that follows a scrubbing move takes its frame from the cache.
    if (lp.cache) lp.cache_mark = true;
    scrub_to(f);
  } else if (lp.panning) {
    // Dividing by the magnification turns window pixels into image pixels, and the picture follows
    // the pointer. At magnification 4, moving 8 pixels left adds 2 to the offset; with Alt it adds
    // 8.
    float m = lp.any_alt() ? 1.0f : float(pv.magnification);
    pv.scroll_x += float(lp.press_x - lp.pointer_x) / m;
    pv.scroll_y += float(lp.press_y - lp.pointer_y) / m;
    // The press point moves along, so the next event adds only the distance since this one.
    lp.press_x = lp.pointer_x;
    lp.press_y = lp.pointer_y;
    request_redraw();
  }
}

void left_button_down() {
  lp.press_x = lp.pointer_x;
  lp.press_y = lp.pointer_y;
  // A plain press scrubs an animation. With a modifier, or on a single image, the same button
  // pans.
  if (pv.animation && !lp.any_shift() && !lp.any_control() && !lp.any_alt()) {
    lp.scrubbing = true;
    lp.press_frame = pv.current_frame;
    lp.press_direction = lp.play.direction;
    // Playback stands still during the scrub; release() puts the saved direction back.
    lp.play.direction = dir_stopped;
  } else {
    lp.panning = true;
  }
}

void release(int code) {
  if (code == dev_left_button) {
    // press_direction is set when a scrub begins, so after a pan it must not be copied back.
    if (lp.scrubbing) lp.play.direction = lp.press_direction;
    lp.scrubbing = lp.panning = false;
    reset_clock();
    update_decode_ahead();
    return;
  }
  if (code == dev_right_button) lp.painting = false;
  // Nothing is drawn on the front buffer, so no release has a picture to give back.
}

void press(int code) {
  // The digits set the frame step directly; 0 stands for 10 and is handled in the switch.
  if (code >= '1' && code <= '9') {
    lp.play.step = code - '0';
    update_decode_ahead();
    return;
  }
  switch (code) {
    case key_right:
    case key_left:
      step_arrow(code == key_left, true);
      return;
    case 'U':
      reload_key();
      return;
    case '0':
      lp.play.step = 10;
      update_decode_ahead();
      return;
    // A punctuation key is learned by the first character it gives: pressed first with Shift, the period
    // and comma keys give '>' and '<' (on the usual layouts), and must still play.
    case key_char('.'):
    case key_char('>'):
      play_key(false);
      return;
    case key_char(','):
    case key_char('<'):
      play_key(true);
      return;
    case key_space:
      lp.play.paused = !lp.play.paused;
      // Pausing or resuming also withdraws a write that was asked for.
      lp.write_requested = lp.write_animation = false;
      reset_clock();
      update_decode_ahead();
      request_redraw();
      return;
    case 'S':
      if (pv.animation) lp.play.swing = !lp.play.swing;
      request_redraw();
      return;
    case 'T':
      if (pv.animation) lp.play.real_time = !lp.play.real_time;
      reset_clock();
      request_redraw();
      return;
    case key_add:
    case key_subtract:
      rate_key(code == key_add);
      return;
    case 'C':
      lp.view = view_colour;
      lp.last_view_key = 'C';
      pv.view_picture.reset();
      request_redraw();
      return;
    case 'F':
      if (double_buffered())
        set_single_buffer();
      else
        set_double_buffer();
      // The drawing set-up is made again after the switch of buffering.
      setup_gl();
      lp.clear_requested = true;
      // Further F events already in the queue would switch the buffering straight back.
      drop_repeats('F');
      request_redraw();
      return;
    case 'Q':
    case 'E':
      set_dither(code == 'E');
      request_redraw();
      return;
    // The keypad keys scroll by their place on the pad. Key 4 raises the horizontal offset and 2
    // the vertical one; the corner keys change both.
    case key_pad4:
      scroll_by(1, 0);
      return;
    case key_pad6:
      scroll_by(-1, 0);
      return;
    case key_pad2:
      scroll_by(0, 1);
      return;
    case key_pad8:
      scroll_by(0, -1);
      return;
    case key_pad1:
      scroll_by(1, 1);
      return;
    case key_pad3:
      scroll_by(-1, 1);
      return;
    case key_pad7:
      scroll_by(1, -1);
      return;
    case key_pad9:
      scroll_by(-1, -1);
      return;
    case key_pad5:
      if (lp.any_control()) {
        pv.scroll_x = pv.scroll_y = 0;
        pv.magnification = lp.start_magnification;
        lp.clear_requested = true;
        request_redraw();
      }
      return;
    case key_pad0:
      zoom(pv.magnification - 1);
      return;
    case key_decimal:
      zoom(pv.magnification + 1);
      return;
    case dev_left_button:
      left_button_down();
      return;
    case dev_timer:
      // Timer events that piled up are dropped together; they change no state here.
      drop_repeats(dev_timer);
      return;
    default:
      return;
  }
}

}  // namespace

void dispatch_event(int code, int value) {
  // Recorded before the hook is asked, so the handlers behind it see the current modifiers. The
  // event itself still goes on.
  if (code >= key_lshift && code <= key_ralt) set_modifier_state(code, value);
  if (code == dev_redraw) {
    lp.clear_requested = true;
    request_redraw();
    return;
  }
  if (code == dev_pointer_x || code == dev_pointer_y) {
    (code == dev_pointer_x ? lp.pointer_x : lp.pointer_y) = value;
    pointer_moved();
    return;
  }
  // The hook comes before the keys of this module, releases and mouse buttons included, and can
  // replace what they do by returning true.
  if (outside_keys && outside_keys(code, value)) return;
  if (value == 0)
    release(code);
  else
    press(code);
}

void set_modifier_state(int code, int value) {
  // The codes run in left and right pairs in the order shift, control, alt. Code 163 is 3 past the
  // first: 3 / 2 = 1 picks control and 3 % 2 = 1 its right key.
  int side = (code - key_lshift) % 2;
  bool down = value != 0;
  bool *states[] = {lp.shift, lp.control, lp.alt};
  states[(code - key_lshift) / 2][side] = down;
}

void set_key_hook(key_hook hook) {
  outside_keys = hook;
}
