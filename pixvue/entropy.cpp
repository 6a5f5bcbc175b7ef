// The entropy analyser window: 532 x 320, centred, the counts of each byte value as white bars scaled to the
// largest, and a red line of each count's share of the total. Escape ends the program.
//
// The toolkit draws on the main thread only, so each analyser is a window of its own on the main thread's
// event loop rather than a thread: it takes a copy of the counts, the title and its placement, so the next
// file starts a fresh histogram while the window stays. Its events go to its own handlers and never reach
// the viewer's queue, and the program waits for open analyser windows before it ends.
#include "entropy.h"

#include <wx/dcbuffer.h>
#include <wx/evtloop.h>
#include <wx/wx.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "display/display.h"
#include "reader_codes.h"
#include "viewer_state.h"

namespace {

int open_windows = 0;

class entropy_frame : public wxFrame {
 public:
  entropy_frame(const std::string &title, const uint64_t *counts, uint64_t total)
      : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title), wxDefaultPosition, wxDefaultSize,
                wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)),
        total_(total) {
    std::copy(counts, counts + 256, counts_.begin());
    SetClientSize(532, 320);
    Centre();
    auto *panel = new wxPanel(this);
    panel->SetBackgroundStyle(wxBG_STYLE_PAINT);
    panel->Bind(wxEVT_PAINT, [this, panel](wxPaintEvent &) { draw(panel); });
    panel->Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent &e) {
      if (e.GetKeyCode() == WXK_ESCAPE) std::exit(0);
      e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &) { Destroy(); });
    open_windows++;
    Show();
    panel->SetFocus();
  }
  ~entropy_frame() override { open_windows--; }

 private:
  void draw(wxPanel *panel) {
    wxAutoBufferedPaintDC dc(panel);
    int h = panel->GetClientSize().y;
    dc.SetBackground(wxBrush(wxColour(32, 32, 32)));
    dc.Clear();
    uint64_t largest = *std::max_element(counts_.begin(), counts_.end());
    // Rows count upward from the bottom of the window.
    auto y_of = [h](double v) { return h - 1 - int(v); };
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    for (int j = 0; j < 256; j++) {
      if (!counts_[size_t(j)]) continue;
      double top = 10.0 + double(counts_[size_t(j)]) * 300.0 / double(largest);
      dc.DrawRectangle(10 + 2 * j, y_of(top), 2, y_of(10) - y_of(top) + 1);
    }
    if (!total_) return;
    dc.SetPen(*wxRED_PEN);
    wxPoint points[256];
    for (int j = 0; j < 256; j++)
      points[j] = wxPoint(10 + 2 * j, y_of(10.0 + double(counts_[size_t(j)]) * 300.0 / double(total_)));
    dc.DrawLines(256, points);
  }

  std::array<uint64_t, 256> counts_{};
  uint64_t total_;
};

}  // namespace

void show_entropy_window() {
  if (!display::available()) return;
  // Tiles are not placed in this mode, so the name comes from the file read (or the pipe's NAME text).
  std::string name = !pv.reload_name.empty() ? base_name(pv.reload_name.c_str())
                     : !pv.name_text.empty() ? pv.name_text
                                             : pv.image_name;
  new entropy_frame("Entropy analyzer : " + name, pv.entropy_counts, pv.entropy_total);
}

void wait_for_entropy_windows() {
  if (open_windows <= 0) return;
  wxEventLoopBase *active = wxEventLoopBase::GetActive();
  wxEventLoop own;
  std::unique_ptr<wxEventLoopActivator> activate;
  if (!active) {
    activate = std::make_unique<wxEventLoopActivator>(&own);
    active = &own;
  }
  while (open_windows > 0) active->DispatchTimeout(50);
}
