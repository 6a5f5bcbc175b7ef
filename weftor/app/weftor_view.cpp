// The view: a progress line and the word-wrapped log of the run, in a scrolled canvas of the main frame.
#include "weftor_view.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/time.h>

#include <algorithm>

#include "main_frame.h"
#include "weftor_doc.h"
#include "word_wrap.h"

wxIMPLEMENT_DYNAMIC_CLASS(CWeftorView, wxView);

namespace {
const wxColour progress_background(0, 0, 128);  // dark blue

// A log text as shown: UTF-8, or byte by byte for names that are not.
wxString display_text(const std::string &s) {
  const wxString text = wxString::FromUTF8(s);
  return text.empty() && !s.empty() ? wxString::From8BitData(s.data(), s.size()) : text;
}
constexpr int update_interval_ms = 100;
}  // namespace

log_canvas::log_canvas(wxWindow *parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxVSCROLL | wxFULL_REPAINT_ON_RESIZE) {
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  Bind(wxEVT_SIZE, [this](wxSizeEvent &e) {
    update_scroll_size();
    Refresh();
    e.Skip();
  });
}

void log_canvas::OnDraw(wxDC &dc) {
  if (view != nullptr) view->OnDraw(&dc);
}

void log_canvas::update_scroll_size() {
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  const int line = dc.GetCharHeight();
  int height = 0;
  if (view != nullptr) {
    if (!view->progress_text().empty()) height += line;
    height += int(view->log_lines(dc, GetClientSize().x).size()) * line;
  }
  SetScrollRate(0, line);
  SetVirtualSize(GetClientSize().x, height);
}

bool CWeftorView::OnCreate(wxDocument *doc, long flags) {
  if (!wxView::OnCreate(doc, flags)) return false;
  auto *frame = wxDynamicCast(wxTheApp->GetTopWindow(), CMainFrame);
  if (frame == nullptr) return false;
  SetFrame(frame);
  canvas_ = frame->canvas();
  canvas_->view = this;
  Activate(true);
  OnChangeFilename();
  canvas_->update_scroll_size();
  canvas_->Refresh();
  return true;
}

bool CWeftorView::OnClose(bool delete_window) {
  if (!wxView::OnClose(delete_window)) return false;
  Activate(false);
  if (canvas_ != nullptr) {
    canvas_->view = nullptr;
    canvas_->Refresh();
  }
  return true;
}

wxString CWeftorView::progress_text() const {
  auto *doc = wxDynamicCast(GetDocument(), CWeftorDoc);
  if (doc == nullptr || doc->run.frames == 0) return {};
  return wxString::Format(doc->run.running ? "Converting Frame %d" : "Converted %d Frames", doc->run.frames);
}

const std::vector<std::string> &CWeftorView::log_lines(wxDC &dc, int width) {
  static const std::vector<std::string> none;
  auto *doc = wxDynamicCast(GetDocument(), CWeftorDoc);
  if (doc == nullptr) return none;
  return wrapped_.update(doc->run.log, doc->run.log_generation, width, [this, &dc](const std::string &s) {
    // Each character's width is measured once and summed: whole-text measures cost as much as the text
    // is long, and the toolkit's partial extents do not add up within a line. The bytes of a UTF-8
    // character share its width; a name that is not UTF-8 is shown byte by byte.
    wxString text = wxString::FromUTF8(s);
    const bool utf8 = !text.empty() || s.empty();
    if (!utf8) text = display_text(s);
    std::vector<int> widths(s.size());
    int sum = 0;
    size_t byte = 0;
    for (const wxUniChar c : text) {
      auto known = char_widths_.find(c.GetValue());
      if (known == char_widths_.end())
        known = char_widths_.emplace(c.GetValue(), dc.GetTextExtent(wxString(c)).x).first;
      sum += known->second;
      do widths[byte++] = sum;
      while (utf8 && byte < s.size() && (static_cast<unsigned char>(s[byte]) & 0xC0) == 0x80);
    }
    return widths;
  });
}

void CWeftorView::OnDraw(wxDC *dc) {
  if (canvas_ == nullptr) return;
  dc->SetFont(canvas_->GetFont());
  const int width = canvas_->GetClientSize().x, line = dc->GetCharHeight();
  int y = 0;
  const wxString progress = progress_text();
  if (!progress.empty()) {
    dc->SetPen(*wxTRANSPARENT_PEN);
    dc->SetBrush(wxBrush(progress_background));
    dc->DrawRectangle(0, 0, width, line);
    dc->SetTextForeground(*wxWHITE);
    dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc->DrawText(progress, (width - dc->GetTextExtent(progress).x) / 2, 0);
    y = line;
  }
  dc->SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  // Only the lines in sight are drawn: the log of a long run has thousands.
  const std::vector<std::string> &lines = log_lines(*dc, width);
  int view_x = 0, view_y = 0, unit_x = 0, unit_y = 0;
  canvas_->GetViewStart(&view_x, &view_y);
  canvas_->GetScrollPixelsPerUnit(&unit_x, &unit_y);
  const int top = view_y * unit_y, bottom = top + canvas_->GetClientSize().y;
  const size_t first = line > 0 && top > y ? size_t((top - y) / line) : 0;
  for (size_t i = first; i < lines.size(); i++) {
    const int at = y + int(i) * line;
    if (at > bottom) break;
    dc->DrawText(display_text(lines[i]), 0, at);
  }
}

void CWeftorView::OnChangeFilename() {
  wxDocument *doc = GetDocument();
  wxWindow *frame = GetFrame();
  if (doc == nullptr || frame == nullptr) return;
  const wxString name = doc->GetDocumentSaved() ? doc->GetUserReadableName() : wxString("Untitled");
  frame->SetLabel(name + " - Weftor");
}

void CWeftorView::OnUpdate(wxView *sender, wxObject *hint) {
  if (canvas_ == nullptr) return;
  // While a run goes on the window is brought up to date a few times a second, not after every frame:
  // each repaint holds up the next idle turn by a screen refresh, which would set the pace of the run.
  auto *doc = wxDynamicCast(GetDocument(), CWeftorDoc);
  const wxLongLong now = wxGetLocalTimeMillis();
  if (doc != nullptr && doc->run.running && doc->run.frames > 0 && now - last_update_ < update_interval_ms)
    return;
  last_update_ = now;
  canvas_->update_scroll_size();
  canvas_->Refresh();
}
