// The main window: menus, the status bar with its key indicators, and the canvas of the view.
#include "main_frame.h"

#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "about_dlg.h"
#include "weftor_app.h"
#include "weftor_doc.h"
#include "weftor_view.h"

namespace {

// Status bar: the message field, then CAP, NUM and SCRL.
constexpr int status_fields = 4;
// A negative width is a share of the space left over, so the message field takes whatever the
// three 48-pixel indicator fields leave.
const int status_widths[status_fields] = {-1, 48, 48, 48};

constexpr const char *help_text =
    "Weftor builds video frames from two sequences of field images.\n\n"
    "For every frame number it reads one image of the odd field sequence and one of the even field "
    "sequence, which must have the same size, and writes an image of twice the height whose rows "
    "alternate between the two fields.\n\n"
    "Edit > Change Settings... defines the three sequences. In a file name, # stands for the frame "
    "number; Browse... picks the first file of a sequence and finds its step and its last frame. "
    "Go or Edit > Assemble starts a run; the log shows the frames that could not be assembled.\n\n"
    "File > Save Settings keeps the three sequences in a settings file for later runs.\n\n"
    "From a shell: Weftor <odd> <even> <output> assembles the sequences that start with these three "
    "files and quits; when no display can be opened no window opens. The exit status is 1 when a frame "
    "failed or a field was missing. A run whose output would write over one of its own fields, or whose "
    "output name has no frame number, is refused before it writes anything. Every frame is written beside "
    "its final name and takes that name only once it is whole.";

}  // namespace

CMainFrame::CMainFrame(wxDocManager *manager)
    : wxDocParentFrame(manager, nullptr, wxID_ANY, "Weftor", wxDefaultPosition, wxSize(640, 480)),
      indicator_timer_(this) {
  file_menu_ = new wxMenu;
  file_menu_->Append(wxID_NEW, "&New Sequence...\tCtrl+N", "Create a new document");
  file_menu_->Append(wxID_OPEN, "&Open Settings...\tCtrl+O", "Open an existing document");
  file_menu_->Append(wxID_SAVE, "&Save Settings\tCtrl+S", "Save the active document");
  file_menu_->Append(wxID_SAVEAS, "Save Settings &As...", "Save the active document with a new name");
  file_menu_->AppendSeparator();
  // Exit must stay the last item, because show_recent_files finds its insertion point by counting
  // back from the end of the menu.
  file_menu_->Append(wxID_EXIT, "E&xit", "Quit the application; prompts to save documents");

  auto *edit = new wxMenu;
  edit->Append(ID_CHANGE_SETTINGS, "&Change Settings...", "Change the settings for this sequence");
  edit->Append(ID_ASSEMBLE, "&Assemble", "Begin process of assembling field images");

  auto *view = new wxMenu;
  view->AppendCheckItem(ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar");

  auto *help = new wxMenu;
  help->Append(wxID_ABOUT, "&About Weftor...", "Display program information, version number and copyright");
  help->Append(wxID_HELP, "Help Topics...", "List Help topics");

  auto *bar = new wxMenuBar;
  bar->Append(file_menu_, "&File");
  bar->Append(edit, "&Edit");
  bar->Append(view, "&View");
  bar->Append(help, "&Help");
  SetMenuBar(bar);

  CreateStatusBar(status_fields);
  SetStatusWidths(status_fields, status_widths);
  SetStatusText("Ready");
  // The status bar starts visible but a new check item starts clear, so the tick is set here to
  // match.
  bar->Check(ID_VIEW_STATUS_BAR, true);

  canvas_ = new log_canvas(this);

  // New, Open, Save, Save As and Exit are not bound here: they carry standard ids, which the
  // wxWidgets document framework handles.
  Bind(wxEVT_MENU, &CMainFrame::on_change_settings, this, ID_CHANGE_SETTINGS);
  Bind(wxEVT_MENU, &CMainFrame::on_assemble, this, ID_ASSEMBLE);
  Bind(wxEVT_MENU, &CMainFrame::on_status_bar, this, ID_VIEW_STATUS_BAR);
  Bind(wxEVT_MENU, &CMainFrame::on_about, this, wxID_ABOUT);
  Bind(wxEVT_MENU, &CMainFrame::on_help, this, wxID_HELP);
  Bind(wxEVT_TIMER, [this](wxTimerEvent &) { update_indicators(); });
  indicator_timer_.Start(250);
  update_indicators();
}

// Rebuilds the whole block on each call: the old file items and their separator go first, then the
// current history is inserted. An empty history leaves just the fixed separator before Exit.
void CMainFrame::show_recent_files(const wxFileHistory &history) {
  for (int id = wxID_FILE1; id <= wxID_FILE9; id++)
    if (file_menu_->FindItem(id) != nullptr) file_menu_->Destroy(id);
  if (recent_separator_ != nullptr) file_menu_->Destroy(recent_separator_);
  recent_separator_ = nullptr;
  const size_t count = history.GetCount();
  if (count == 0) return;
  // Exit is the last item and a separator stands before it: the files go between that separator and Exit.
  size_t at = file_menu_->GetMenuItemCount() - 1;
  // With no files listed the menu has six items and Exit is at index 5. Two files then take 5 and
  // 6, the new separator takes 7 and Exit moves to 8. Consecutive ids from wxID_FILE1 let
  // wxWidgets map an item back to its history entry.
  for (size_t i = 0; i < count; i++) {
    const wxString name = wxFileName(history.GetHistoryFile(i)).GetFullName();
    wxString label = wxString::Format("&%zu ", i + 1);
    // A single & would mark a shortcut letter and vanish from the label, so a&b is passed as a&&b.
    for (const wxUniChar c : name) label += c == '&' ? wxString("&&") : wxString(c);
    // The full path goes in as the help text, which tells apart files of the same name in
    // different directories.
    file_menu_->Insert(at++, wxID_FILE1 + int(i), label, history.GetHistoryFile(i));
  }
  recent_separator_ = file_menu_->InsertSeparator(at);
}

void CMainFrame::on_change_settings(wxCommandEvent &) {
  if (CWeftorDoc *doc = wxGetApp().document()) doc->show_settings();
}

void CMainFrame::on_assemble(wxCommandEvent &) {
  // This only starts the run. The application's idle handler then steps it one frame at a time, so
  // the window can handle events between frames.
  if (CWeftorDoc *doc = wxGetApp().document()) doc->start_run();
}

void CMainFrame::on_status_bar(wxCommandEvent &event) {
  GetStatusBar()->Show(event.IsChecked());
  // Showing or hiding the bar does not lay the frame out again by itself; the size event does.
  SendSizeEvent();
}

void CMainFrame::on_about(wxCommandEvent &) {
  CAboutDlg dialog(this);
  dialog.ShowModal();
}

void CMainFrame::on_help(wxCommandEvent &) {
  wxMessageBox(help_text, "Weftor Help Topics", wxOK | wxICON_INFORMATION, this);
}

// The lock keys' indicators show their names while the lock is on.
void CMainFrame::update_indicators() {
  wxStatusBar *bar = GetStatusBar();
  // The timer keeps running while the bar is hidden, so the indicators catch up at the next tick
  // after it is shown.
  if (bar == nullptr || !bar->IsShown()) return;
  const struct {
    wxKeyCode key;
    const char *text;
  } locks[] = {{WXK_CAPITAL, "CAP"}, {WXK_NUMLOCK, "NUM"}, {WXK_SCROLL, "SCRL"}};
  for (int i = 0; i < 3; i++) {
    const wxString text = wxGetKeyState(locks[i].key) ? locks[i].text : "";
    // Field 0 holds messages, so lock i belongs to field i + 1. Writing only on a change avoids a
    // redraw at every timer tick.
    if (bar->GetStatusText(i + 1) != text) bar->SetStatusText(text, i + 1);
  }
}
