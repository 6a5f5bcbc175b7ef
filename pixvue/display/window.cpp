// The viewer window on wxWidgets: toolkit start, frame and GL canvas, placement, timer, the message pump
// that feeds the event queue, and input polling.
#include <wx/evtloop.h>
#include <wx/glcanvas.h>
#include <wx/wx.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/display.h"
#include "display/key_map.h"
#include "display/window_record.h"

namespace display {

namespace {

// Process-wide window settings: timer rate of the next window, loop and menu state, quit flag.
int timer_rate = 1;
// While this is false, on_paint clears the window itself. Once it is true, on_paint leaves drawing
// to whoever reads the queue, except during a menu command.
bool loop_running = false;
bool window_being_created = false;
// A count rather than a flag, so that a command started while another is still running does not
// end the outer one's state when it returns.
int commands_running = 0;
menu_hooks menus;

class viewer_app : public wxApp {
 public:
  bool OnInit() override { return true; }
  // A failed toolkit check is reported on standard error rather than in a modal box that stops the viewer.
  void OnAssertFailure(const wxChar *file, int line, const wxChar *func, const wxChar *cond,
                       const wxChar *msg) override {
    std::fprintf(stderr, "pixvue: toolkit check failed: %s:%d: %s %s\n", wxString(file).utf8_str().data(),
                 line, wxString(cond).utf8_str().data(), wxString(msg ? msg : wxT("")).utf8_str().data());
  }
};

// Null until start_toolkit has succeeded. Its Run is not called here: pump_pending, read_event and
// message_loop dispatch from it piecemeal, so the viewer keeps control between events.
std::unique_ptr<wxGUIEventLoop> event_loop;

int start_toolkit() {
  static int state = 0;  // 0 not tried, 1 running, -1 failed
  if (state) return state;
  // Failure is recorded before anything is tried, so every early return below reports it and later
  // calls do not try again.
  state = -1;
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) return state;
  // The GL canvas speaks GLX, which needs the X11 backend of the toolkit.
  setenv("GDK_BACKEND", "x11", 1);
  // Static because the toolkit may hold on to the arguments after this function returns.
  static int argc = 1;
  static char name[] = "pixvue";
  static char *argv[] = {name, nullptr};
  // The application object must be in place before wxEntryStart, which would otherwise make a
  // plain one without the overrides above.
  wxApp::SetInstance(new viewer_app);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return state;
  event_loop = std::make_unique<wxGUIEventLoop>();
  // Toolkit code that asks for the active loop finds this one, although nothing has entered it
  // through Run.
  wxEventLoopBase::SetActive(event_loop.get());
  state = 1;
  return state;
}

// Handles what is waiting without blocking. Handlers run inside this call, so the window can close
// and record().frame become null before it returns.
void pump_pending() {
  if (!event_loop) return;
  while (event_loop->Pending()) event_loop->Dispatch();
  if (wxTheApp) {
    wxTheApp->ProcessPendingEvents();
    // Idle time is when closed windows are really deleted.
    wxTheApp->ProcessIdle();
  }
}

// The flag outlasts the queued event: quit_check queues another quit whenever the queue runs dry,
// until open_window makes a new frame and clears the flag.
void post_quit() {
  events().queue(dev_quit, 1);
  events().quit_flag = true;
}

// On GTK the raw key code is the X key symbol and the raw flags are the hardware key number, which
// is what key_press expects.
key_press key_of(const wxKeyEvent &e) {
  return {e.GetKeyCode(), static_cast<unsigned>(e.GetRawKeyCode()),
          static_cast<unsigned>(e.GetRawKeyFlags())};
}

}  // namespace

class viewer_canvas : public wxGLCanvas {
 public:
  viewer_canvas(wxWindow *parent, const wxGLAttributes &attrs)
      : wxGLCanvas(parent, attrs, wxID_ANY, wxDefaultPosition, parent->GetClientSize(),
                   wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS) {
    Bind(wxEVT_PAINT, &viewer_canvas::on_paint, this);
    // Swallows background erasing, so that the toolkit does not paint over the GL picture.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent &) {});
    Bind(wxEVT_SIZE, &viewer_canvas::on_size, this);
    Bind(wxEVT_KEY_DOWN, &viewer_canvas::on_key_down, this);
    Bind(wxEVT_KEY_UP, &viewer_canvas::on_key_up, this);
    // Characters are dropped because on_key_down already hands punctuation keys theirs.
    Bind(wxEVT_CHAR, [](wxKeyEvent &) {});
    Bind(wxEVT_MOTION, &viewer_canvas::on_motion, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent &) { button(dev_left_button, true); });
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent &) { button(dev_right_button, true); });
    Bind(wxEVT_MIDDLE_DOWN, [this](wxMouseEvent &) { button(dev_middle_button, true); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent &) { button(dev_left_button, false); });
    Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent &) { button(dev_right_button, false); });
    Bind(wxEVT_MIDDLE_UP, [this](wxMouseEvent &) { button(dev_middle_button, false); });
    // The capture is already gone here, so ReleaseMouse must not be called. button() then ignores
    // the late release, as HasCapture is false.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent &) { held_button_ = 0; });
    // Keys let go while another window has the focus send no key-up here, so all are marked
    // released now to keep them from seeming stuck.
    Bind(wxEVT_KILL_FOCUS, [](wxFocusEvent &e) {
      keys().release_all();
      e.Skip();
    });
  }

 private:
  void on_paint(wxPaintEvent &) {
    // A paint handler must create this object even when it draws nothing, or the area may stay
    // marked for repainting.
    wxPaintDC validate(this);
    window_record &r = record();
    if (!r.gl) return;
    if (!loop_running) {
      if (make_current()) {
        // With no loop running nobody may come to swap buffers, so the clear goes straight to the
        // visible buffer. The draw buffer chosen before is then selected again.
        glDrawBuffer(GL_FRONT);
        clear();
        glFlush();
        select_draw_buffer(r.front_mode);
      }
    } else if (commands_running > 0) {
      // on_menu saved the picture before starting the command, so parts uncovered by a closing
      // menu or dialog can be put back at once.
      restore_picture();
    }
    events().queue(dev_redraw, 1);
  }

  void on_size(wxSizeEvent &e) {
    if (record().gl && make_current()) {
      wxSize s = GetClientSize();
      glViewport(0, 0, s.x, s.y);
    }
    e.Skip();
  }

  void on_key_down(wxKeyEvent &e) {
    // Alt+F4 closes the window as the system menu would.
    if (e.AltDown() && e.GetKeyCode() == WXK_F4) {
      GetParent()->Close();
      return;
    }
    // Alt with F and V opens the File and View menus.
    if (e.AltDown() && (e.GetKeyCode() == 'F' || e.GetKeyCode() == 'V') &&
        static_cast<wxFrame *>(GetParent())->GetMenuBar()) {
      // Skip hands the key to the toolkit, which opens the menu; the viewer gets no event for the
      // letter. Without a menu bar these combinations are ordinary keys.
      e.Skip();
      return;
    }
    key_press k = key_of(e);
    // An unlearned punctuation key only becomes pending here. For ';' (59) the character call
    // below then stores dev_char + 59 for that hardware key and queues it as down. Once learned,
    // key_down queues the code itself and the character call returns early, as nothing is pending.
    keys().key_down(k, events());
    // The toolkit already reports a punctuation key by its unshifted character: learn it at once.
    if (to_virtual_key(k).code == punctuation) keys().character(e.GetKeyCode(), events());
  }

  void on_key_up(wxKeyEvent &e) { keys().key_up(key_of(e), events()); }

  void on_motion(wxMouseEvent &e) {
    events().queue(dev_pointer_x, e.GetX());
    // The toolkit counts y down from the top and the viewer up from the bottom: in a canvas 600
    // high, y 10 becomes 590.
    events().queue(dev_pointer_y, GetClientSize().y - e.GetY());
  }

  void button(int code, bool down) {
    if (down) {
      // Capturing the mouse keeps motion and release events coming when a drag leaves the canvas.
      if (!HasCapture()) CaptureMouse();
      held_button_ |= code;
      events().queue(code, 1);
    } else if (HasCapture()) {
      held_button_ &= ~code;
      if (!held_button_) ReleaseMouse();
      events().queue(code, 0);
    }
  }

  int held_button_ = 0;
};

class viewer_frame : public wxFrame {
 public:
  viewer_frame(const wxString &title, wxPoint pos, wxSize client)
      : wxFrame(nullptr, wxID_ANY, title, pos, wxDefaultSize,
                wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxBORDER_SIMPLE),
        timer_(this) {
    // The menu bar is attached before the client size is set because it takes room in the frame;
    // the canvas in turn copies the finished client size.
    if (menus.make_bar)
      if (wxMenuBar *bar = menus.make_bar()) SetMenuBar(bar);
    SetClientSize(client);
    wxGLAttributes attrs;
    attrs.PlatformDefaults().RGBA().DoubleBuffer().MinRGBA(8, 8, 8, 0).EndList();
    // The frame owns the canvas as its child window and deletes it, so the pointer in the record
    // is only borrowed.
    canvas = new viewer_canvas(this, attrs);
    Bind(wxEVT_TIMER, [](wxTimerEvent &) { events().queue(dev_timer, 1); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &) {
      detach();
      Destroy();
    });
    Bind(wxEVT_MENU, &viewer_frame::on_menu, this);
  }

  // Covers a frame deleted without a close event; after a normal close this second detach stops at
  // the check of r.frame.
  ~viewer_frame() override { detach(); }

  // The window is gone for the viewer from the moment it closes: the quit event follows.
  void detach() {
    timer_.Stop();
    window_record &r = record();
    // Makes a repeated call harmless. It also matters when an old frame is deleted in idle time
    // after a new one has been recorded: the new one's context and canvas stay untouched.
    if (r.frame != this) return;
    // Must come before the canvas is cleared, since make_current needs it to free the display
    // lists.
    close_gl();
    r.frame = nullptr;
    r.canvas = nullptr;
    post_quit();
  }

  // The rate is in ticks per second: 25 gives an interval of 40 ms, and zero or a negative rate
  // counts as 1, giving 1000 ms.
  void start_timer(int rate) { timer_.Start(1000 / (rate > 0 ? rate : 1)); }

  viewer_canvas *canvas = nullptr;

 private:
  void on_menu(wxCommandEvent &e) {
    if (!menus.command) return;
    // Saved before the command runs, because on_paint draws from this copy for as long as
    // commands_running is above zero.
    save_picture();
    commands_running++;
    menus.command(menu_command(e.GetId()));
    commands_running--;
  }

  wxTimer timer_;
};

// Each thread gets its own record, created on first use, whereas the menu hooks, timer rate and
// loop flag are shared by the process.
window_record &record() {
  thread_local window_record r;
  return r;
}

bool make_current() {
  window_record &r = record();
  if (!r.gl || !r.canvas) return false;
  return r.canvas->SetCurrent(*r.gl);
}

bool available() {
  return start_toolkit() > 0;
}

// Creates the pending placement on first use as 320 x 240 in the middle of the screen: on 1920 x
// 1080 that is left 800, top 420. It collects settings until open_window or apply_placement uses
// and drops it.
static placement &make_placement() {
  window_record &r = record();
  if (!r.place) {
    r.place = std::make_unique<placement>();
    wxRect area = wxGetClientDisplayRect();
    r.place->left = (area.width - 320) / 2;
    r.place->top = (area.height - 240) / 2;
    r.place->right = r.place->left + 320;
    r.place->bottom = r.place->top + 240;
  }
  return *r.place;
}

void set_preferred_position(int x1, int x2, int y1, int y2) {
  if (!available()) return;
  placement &p = make_placement();
  p.left = x1;
  p.right = x2;
  p.top = y1;
  p.bottom = y2;
}

void border_off() {
  if (available()) make_placement().flags_a = 0;
}

void lock_size() {
  if (available()) make_placement().flags_b = 1;
}

// The whole window (menu bar included) stays on the screen: one that would run over an edge moves back, and
// one larger than the screen keeps its top-left corner on it.
static void keep_on_screen(viewer_frame *f) {
  wxRect area = wxGetClientDisplayRect();
  wxRect r = f->GetScreenRect();
  // The lower bound is applied last, so it wins for an oversized window: 2000 wide at x 100 on a
  // 1920 screen gives min(100, -80) = -80, then max(0, -80) = 0.
  int x = std::max(area.x, std::min(r.x, area.x + area.width - r.width));
  int y = std::max(area.y, std::min(r.y, area.y + area.height - r.height));
  if (x != r.x || y != r.y) {
    f->Move(x, y);
    pump_pending();
  }
}

// Places the frame so that its client area covers the rectangle.
static void place_frame(viewer_frame *f, const placement &p, bool move) {
  // An empty or reversed rectangle still gives a client area of at least 1 x 1.
  wxSize client(std::max(1, p.right - p.left), std::max(1, p.bottom - p.top));
  f->SetClientSize(client);
  if (f->canvas) f->canvas->SetSize(f->GetClientSize());
  if (move) {
    // The client area (below the menu bar) goes to the rectangle: the frame sits above and left of it by
    // what its decorations and menu bar take.
    f->Move(p.left, p.top);
    // The first move has to take effect before the offset between frame and canvas can be
    // measured.
    pump_pending();
    if (f->canvas) {
      wxPoint inside = f->canvas->GetScreenPosition() - f->GetScreenPosition();
      // If the canvas sits 1 right of and 50 below the frame's corner, a rectangle at (100, 100)
      // puts the frame at (99, 50) and the canvas at (100, 100).
      if (inside.x || inside.y) f->Move(p.left - inside.x, p.top - inside.y);
    }
  }
  pump_pending();
  keep_on_screen(f);
  f->Refresh();
}

void apply_placement() {
  window_record &r = record();
  // Without a window the placement is kept for the next open_window.
  if (!r.frame || !r.place) return;
  place_frame(r.frame, *r.place, true);
  r.place.reset();
  pump_pending();
}

void set_timer_rate(int rate) {
  timer_rate = rate;
}

// Returns 0 on failure. An existing frame is reused: it is resized, but not moved to the
// rectangle, and loses its GL context and queued events, so setup_gl has to follow in both cases.
int open_window(const std::string &title) {
  if (!available()) return 0;
  window_record &r = record();
  placement &p = make_placement();
  window_being_created = true;
  if (r.frame) {
    close_gl();
    reset_queue();
    set_title(title);
    place_frame(r.frame, p, false);
  } else {
    // A window whose top would be above the screen moves down to the top edge, keeping its height.
    if (p.top < 0) {
      // Bottom is shifted while top still holds the old value: top -30 and bottom 450 become 0 and
      // 480.
      p.bottom -= p.top;
      p.top = 0;
    }
    r.frame = new viewer_frame(wxString::FromUTF8(title), wxPoint(p.left, p.top),
                               wxSize(std::max(1, p.right - p.left), std::max(1, p.bottom - p.top)));
    r.canvas = r.frame->canvas;
    // The quit flag left by an earlier window would otherwise end the loops of this one at once.
    events().quit_flag = false;
    r.frame->Show();
    place_frame(r.frame, p, true);
    r.canvas->SetFocus();
    // The GL context needs the canvas on screen.
    for (int i = 0; i < 200 && !r.canvas->IsShownOnScreen(); i++) event_loop->DispatchTimeout(10);
    pump_pending();
    r.canvas->SetCursor(wxCursor(r.cross_cursor ? wxCURSOR_CROSS : wxCURSOR_ARROW));
  }
  window_being_created = false;
  r.frame->start_timer(timer_rate);
  r.place.reset();
  // The low bits of the pointer serve as a positive handle; setting the last bit keeps it from
  // ever being 0, which means failure.
  return int(reinterpret_cast<uintptr_t>(r.frame) & 0x7fffffff) | 1;
}

void set_title(const std::string &title) {
  if (record().frame) record().frame->SetTitle(wxString::FromUTF8(title));
}

bool window_exists() {
  return record().frame != nullptr;
}

void destroy_window() {
  window_record &r = record();
  if (r.frame) {
    // Copied because detach sets r.frame to null.
    viewer_frame *f = r.frame;
    f->detach();
    f->Destroy();
    pump_pending();
  }
}

// The context is made only once, but the state below is reset on every call, so calling again
// returns GL to known settings.
void setup_gl() {
  window_record &r = record();
  if (!r.canvas) return;
  if (!r.gl) {
    r.gl = new wxGLContext(r.canvas);
    if (!r.gl->IsOK()) {
      delete r.gl;
      r.gl = nullptr;
      error_box("Unable to open opengl device.");
      return;
    }
    if (!make_current()) {
      delete r.gl;
      r.gl = nullptr;
      error_box("Unable to open opengl device.");
      return;
    }
    glDisable(GL_DITHER);
    // Atomic because records are per thread while this count is shared; each new context gets its
    // own number.
    static std::atomic<unsigned> contexts{0};
    r.gl_serial = ++contexts;
  }
  make_current();
  wxSize s = r.canvas->GetClientSize();
  glViewport(0, 0, s.x, s.y);
  for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_DEPTH_TEST, GL_LIGHTING, GL_FOG, GL_COLOR_LOGIC_OP,
                     GL_STENCIL_TEST, GL_TEXTURE_1D, GL_TEXTURE_2D})
    glDisable(cap);
  // Map, scale and bias are made neutral so that pixel transfers leave values unchanged.
  glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
  for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE})
    glPixelTransferf(scale, 1);
  for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS}) glPixelTransferf(bias, 0);
  // Rows are tightly packed: 5 RGB byte pixels take 15 bytes, where the default alignment of 4
  // would step 16 and skew the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  select_draw_buffer(false);
}

void close_gl() {
  window_record &r = record();
  if (!r.gl) return;
  // Display lists can only be freed while their context is current, hence before the delete.
  if (make_current() && r.font_base) glDeleteLists(r.font_base, 256);
  r.font_base = 0;
  delete r.gl;
  r.gl = nullptr;
  r.saved.clear();
  r.saved.shrink_to_fit();
  r.picture_saved = false;
}

// Acts only on an empty queue, so events queued before the quit are read first.
static void quit_check() {
  if (events().empty() && events().quit_flag) events().queue(dev_quit, 1);
}

// Blocks until there is an event. The wait is cut into 20 ms slices so that pending events, idle
// work and the quit flag are looked at in between.
event read_event() {
  pump_pending();
  quit_check();
  while (events().empty()) {
    // Without a toolkit nothing could ever arrive, so a quit is queued instead of waiting forever.
    if (!event_loop) {
      post_quit();
      break;
    }
    event_loop->DispatchTimeout(20);
    pump_pending();
    quit_check();
  }
  return events().take();
}

// Looks at the next event without waiting or removing it; read_event takes it.
int test_event() {
  pump_pending();
  quit_check();
  return events().peek();
}

void queue_event(int code, int value) {
  events().queue(code, value);
}
void reset_queue() {
  events().reset();
}

void message_loop() {
  if (!event_loop) return;
  while (!events().quit_flag && record().frame) {
    event_loop->DispatchTimeout(50);
    pump_pending();
  }
}

static int screen_height() {
  return wxGetDisplaySize().y;
}

// Pointer values are screen coordinates with y counted from the bottom, unlike the canvas
// coordinates on_motion queues. Key states come from key events already dispatched, so they are as
// fresh as the last pump.
int poll_device(int code) {
  if (!available()) return 0;
  if (code == dev_pointer_x) return wxGetMousePosition().x;
  if (code == dev_pointer_y) return screen_height() - wxGetMousePosition().y;
  wxMouseState m = wxGetMouseState();
  if (code == dev_left_button) return m.LeftIsDown();
  if (code == dev_right_button) return m.RightIsDown();
  if (code == dev_middle_button) return m.MiddleIsDown();
  return keys().held(code) ? 1 : 0;
}

void poll_devices(int n, const int *codes, int *values) {
  for (int i = 0; i < n; i++) {
    int c = codes[i];
    // Codes from 256 up read as 0 here, apart from the two pointer axes.
    values[i] = (c < 256 || c == dev_pointer_x || c == dev_pointer_y) ? poll_device(c) : 0;
  }
}

int screen_property(int which) {
  switch (which) {
    case 1:
      return available() ? wxGetDisplaySize().x : 0;
    case 2:
      return available() ? wxGetDisplaySize().y : 0;
    case 3:
    case 4:
      return 24;
    default:
      return 0;
  }
}

void window_size(int &width, int &height) {
  window_record &r = record();
  width = height = 0;
  if (!r.canvas) return;
  wxSize s = r.canvas->GetClientSize();
  width = s.x;
  height = s.y;
}

void window_origin(int &x, int &y) {
  window_record &r = record();
  x = y = 0;
  if (!r.canvas) return;
  wxPoint p = r.canvas->GetScreenPosition();
  x = p.x;
  // Gives the canvas's lower edge measured from the screen's bottom: on a screen 1080 high, a
  // canvas at 100 and 600 high gives 380.
  y = screen_height() - (p.y + r.canvas->GetClientSize().y);
}

void set_cursor(bool cross) {
  window_record &r = record();
  // Remembered even without a window; open_window applies it to a new canvas.
  r.cross_cursor = cross;
  if (r.canvas) r.canvas->SetCursor(wxCursor(cross ? wxCURSOR_CROSS : wxCURSOR_ARROW));
}

void error_box(const std::string &title) {
  // Read first, since later calls may change errno.
  int err = errno;
  std::string text = err ? std::strerror(err) : "The operation failed.";
  message_box(title, text);
}

void message_box(const std::string &title, const std::string &text) {
  if (!available()) return;
  wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(title), wxOK, record().frame);
}

void set_loop_running(bool running) {
  loop_running = running;
}

void set_menu_hooks(menu_hooks hooks) {
  // make_bar is consulted only while a frame is constructed, so the hooks must be set before
  // open_window for the bar to appear.
  menus = std::move(hooks);
}

}  // namespace display

namespace display {

void swap() {
  window_record &r = record();
  if (!r.canvas || !make_current()) return;
  glFlush();
  // The saved copy no longer matches once a new picture is shown.
  r.picture_saved = false;
  r.canvas->SwapBuffers();
}

}  // namespace display

namespace display {

// Menu commands are numbered from 40001 up; the toolkit takes item ids below 0x7fff only.
constexpr int first_command = 40000, first_item_id = wxID_HIGHEST + 1;

// With wxID_HIGHEST at 5999, command 40001 becomes item 6001. Only 40001 to 40999 are shifted;
// other numbers pass unchanged, and menu_command reverses the shift.
int menu_item_id(int command) {
  return command > first_command && command < first_command + 1000 ? first_item_id + command - first_command
                                                                   : command;
}

int menu_command(int item_id) {
  return item_id > first_item_id && item_id < first_item_id + 1000 ? first_command + item_id - first_item_id
                                                                   : item_id;
}

}  // namespace display
