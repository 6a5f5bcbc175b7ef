// The windows that the layout script makes: main windows holding previews of the current scene.
#include "main_window.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
// The generic dialog builds on the declarations above.
#include <wx/generic/msgdlgg.h>

#include <vector>

#include "command_engine.h"
#include "command_window.h"
#include "event_handler.h"
#include "interface_prefs.h"
#include "progress_window.h"
#include "project_paths.h"
#include "scene.h"
#include "scene_module.h"
#include "ui_inventory.h"

namespace {
// Counted up from wxID_HIGHEST, so it stays clear of the ids wxWidgets reserves for itself.
constexpr int kShowCommandWindow = wxID_HIGHEST + 40;

// The previews open in this process, refreshed at idle time.
std::vector<TscenePreview *> &previews() {
  // Holds plain pointers and owns none of them: each preview adds itself when constructed and
  // takes itself out when destroyed.
  static std::vector<TscenePreview *> list;
  return list;
}
// The window that scenePreview adds to when no parent is named: the last one made.
TkovaMainWindow *last_window = nullptr;

rgb_colour background() {
  // The colour is looked up on each call, so a changed "background" is noticed at the next
  // refresh; the fixed grey serves until one is set.
  return TdisplayRGBColorAction::colour("background").value_or(rgb_colour{0.36, 0.38, 0.42});
}

// Key names as hotkeys know them: letters and digits as typed, "F1".."F12", a few named keys.
std::string key_name(const wxKeyEvent &event) {
  int code = event.GetKeyCode();
  // The function key codes are consecutive, so WXK_F5 gives 5 - 1 + 1 = 5 and the name "F5".
  if (code >= WXK_F1 && code <= WXK_F12) return "F" + std::to_string(code - WXK_F1 + 1);
  switch (code) {
    case WXK_HOME:
      return "Home";
    case WXK_END:
      return "End";
    case WXK_DELETE:
      return "Delete";
    case WXK_SPACE:
      return "Space";
  }
  int ch = event.GetUnicodeKey();
  // Accepts printable ASCII without the space, which has its own name above. Other keys give an
  // empty name, and onKey then passes the key on.
  if (ch > 32 && ch < 127) return std::string(1, char(ch));
  return {};
}

// Flags of the layout commands: name -> values taken (from a table, one place for all three commands).
struct layout_args {
  std::string title, camera, parent, name;
  // Zero means that no size was given; the commands or the window's constructor then put in their
  // defaults.
  int width = 0, height = 0;
};

// Returns 0 when all arguments were understood, otherwise the status of ctx.fail, which the
// callers return at once. An argument that is not a flag is the name, and a second one is refused.
int parse_layout_args(TcommandContext &ctx, layout_args &out) {
  const struct {
    const char *shortName, *longName;
    // Each row sets one of the two member pointers and leaves the other null; that choice decides
    // whether the value is read as a number or as text.
    int layout_args::*number;
    std::string layout_args::*text;
  } flags[] = {
      {"-t", "-title", nullptr, &layout_args::title},   {"-c", "-camera", nullptr, &layout_args::camera},
      {"-p", "-parent", nullptr, &layout_args::parent}, {"-w", "-width", &layout_args::width, nullptr},
      {"-h", "-height", &layout_args::height, nullptr},
  };
  const auto &a = ctx.args;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != TkslValue::kFlag) {
      if (!out.name.empty()) return ctx.fail("Too many names for " + ctx.name + ".");
      out.name = a[i].asText();
      continue;
    }
    bool known = false;
    for (const auto &f : flags) {
      if (a[i].s != f.shortName && a[i].s != f.longName) continue;
      if (i + 1 >= a.size()) return ctx.fail("Flag " + a[i].s + " needs a value.");
      ++i;
      if (f.number)
        out.*f.number = int(a[i].asInt());
      else
        out.*f.text = a[i].asText();
      known = true;
    }
    if (!known) return ctx.fail("Invalid flag " + a[i].s + " for " + ctx.name + ".");
  }
  return 0;
}

// Counts up from 1 until the name is free, so with "window1" taken the result is "window2". Both
// lookups are needed: previews are panels that are never added to the inventory here, and only the
// search by window name finds them.
std::string unique_name(const std::string &base) {
  for (int n = 1;; ++n) {
    std::string name = base + std::to_string(n);
    if (!gUIInventory.find(name) && !wxWindow::FindWindowByName(name)) return name;
  }
}

int cmd_window(TcommandContext &ctx) {
  layout_args args;
  if (int s = parse_layout_args(ctx, args)) return s;
  if (args.name.empty()) args.name = unique_name("window");
  if (gUIInventory.find(args.name)) return ctx.fail("A window named \"" + args.name + "\" exists already.");
  // A width or height of 0 is passed on as it is; the constructor chooses the size.
  auto *w = new TkovaMainWindow(args.name, args.title.empty() ? "Kova" : args.title, args.width, args.height);
  // The new window becomes the top window if there is none yet or if the present one is not in the
  // inventory. This matters later, because closing the top window quits while closing another main
  // window only hides it.
  if (wxTheApp && (!wxTheApp->GetTopWindow() ||
                   !gUIInventory.contains(dynamic_cast<wxTopLevelWindow *>(wxTheApp->GetTopWindow()))))
    wxTheApp->SetTopWindow(w);
  ctx.result.set(Tstring(args.name));
  return 0;
}

int cmd_scene_preview(TcommandContext &ctx) {
  layout_args args;
  if (int s = parse_layout_args(ctx, args)) return s;
  TkovaMainWindow *parent = last_window;
  // The cast also gives null for a window of another kind, so that case ends in the same "No
  // window named" message as an unknown name.
  if (!args.parent.empty()) parent = dynamic_cast<TkovaMainWindow *>(gUIInventory.find(args.parent));
  if (!parent)
    return ctx.fail(args.parent.empty() ? "scenePreview needs a window; make one with \"window\"."
                                        : "No window named \"" + args.parent + "\".");
  if (args.name.empty()) args.name = unique_name("scenePreview");
  // The parent window owns the preview and deletes it with its other children, so nothing here has
  // to.
  auto *preview = new TscenePreview(parent, args.name, args.camera, args.width > 0 ? args.width : 320,
                                    args.height > 0 ? args.height : 240);
  parent->add(preview);
  // Hands in the first render now instead of waiting for the next idle pass.
  preview->refreshIfChanged();
  ctx.result.set(Tstring(args.name));
  return 0;
}

int cmd_show_window(TcommandContext &ctx) {
  if (ctx.args.size() != 1) return ctx.fail("Usage: showWindow name;");
  wxTopLevelWindow *w = gUIInventory.find(ctx.args[0].asText());
  if (!w) return ctx.fail("No window named \"" + ctx.args[0].asText() + "\".");
  w->Show();
  w->Raise();
  return 0;
}

// Works through the names in order and stops at the first unknown one; windows named before it are
// already deleted by then.
int cmd_delete_ui(TcommandContext &ctx) {
  if (ctx.args.empty()) return ctx.fail("Usage: deleteUI name...;");
  for (const auto &a : ctx.args) {
    const std::string name = a.asText();
    if (name.empty()) continue;  // no such window to delete (the teardown passes the main window's name)
    wxTopLevelWindow *w = gUIInventory.find(name);
    if (!w) return ctx.fail("No window named \"" + name + "\".");
    if (gUIInventory.ignoresDeleteUICmd(w)) continue;
    // Destroy may delete a frame only later, at idle time. Taking it out of the inventory first
    // means the name no longer finds a window that is going away.
    gUIInventory.remove(w);
    // Keeps the application from holding on to a top window that is about to be deleted.
    if (wxTheApp && wxTheApp->GetTopWindow() == w) wxTheApp->SetTopWindow(nullptr);
    w->Destroy();
  }
  return 0;
}

// Saves the changed scene: under its name, or under one the user chooses.
bool save_scene(wxWindow *parent) {
  Tscene *scene = Tscene::current();
  if (!scene) return true;
  if (scene->fileName().empty()) {
    wxFileDialog ask(parent, "Save Scene As", "", "untitled.ksl", "Kova scenes (*.ksl)|*.ksl",
                     wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (ask.ShowModal() != wxID_OK) return false;
    return executeCommand(Tstring("file -rn \"^1s\" -s;").format(ask.GetPath().utf8_string()), true, true,
                          nullptr, 1, 0) == 0;
  }
  return executeCommand("file -s;", true, true, nullptr, 1, 0) == 0;
}

// saveChanges "command": asks whether to save a changed scene; 0 when the user cancels, else 1 after the
// command ran.
int cmd_save_changes(TcommandContext &ctx) {
  Tscene *scene = Tscene::current();
  if (scene && scene->isChanged(true, nullptr)) {
    // Lasts to the end of this block, so it covers the question and the save but is over before
    // the command below runs.
    TidleSuspension quiet;
    wxWindow *parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    std::string name = scene->fileName().empty() ? "untitled scene" : scene->fileName();
    // The generic dialog draws the same everywhere, with or without a window manager.
    wxGenericMessageDialog ask(parent, wxString::FromUTF8("Save changes to " + name + "?"), "Save Changes",
                               wxYES_NO | wxCANCEL | wxICON_QUESTION);
    ask.SetYesNoCancelLabels("Save", "Don't Save", "Cancel");
    int answer = ask.ShowModal();
    // "Don't Save" falls through to the command. A save that failed counts as a cancel, so the
    // command cannot go on to discard the unsaved scene.
    if (answer == wxID_CANCEL || (answer == wxID_YES && !save_scene(parent))) {
      ctx.result.set(0);
      return 0;
    }
  }
  if (!ctx.args.empty() && !ctx.args[0].asText().empty())
    if (int s = ctx.engine.execute(ctx.args[0].asText(), ctx.engine.currentFile())) return s;
  ctx.result.set(1);
  return 0;
}
}  // namespace

// The callback given to the worker only wakes the idle loop. The picture itself is fetched by
// refreshIfChanged in the interface's idle pass, so the callback touches no window.
TscenePreview::TscenePreview(wxWindow *parent, const std::string &name, const std::string &camera, int width,
                             int height)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(width, height), wxBORDER_NONE,
              wxString::FromUTF8(name)),
      fCamera(camera),
      fWidth(width),
      fHeight(height),
      fWorker(std::make_unique<preview_worker>([] { wxWakeUpIdle(); })) {
  SetMinSize(wxSize(width, height));
  // wxAutoBufferedPaintDC requires this style; onPaint then draws the whole area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &TscenePreview::onPaint, this);
  // Gives onPaint a plain picture to show until the first render arrives.
  fill_background(fPicture, fWidth, fHeight, background());
  previews().push_back(this);
}

TscenePreview::~TscenePreview() {
  // Without this, refreshPreviews would call into a deleted preview at the next idle pass.
  std::erase(previews(), this);
}

// First takes over a picture the worker has ready, then submits a new job if something the picture
// depends on has changed. Returns true when this call changed what is shown; submitting a job
// alone does not count, since its picture comes in a later call.
bool TscenePreview::refreshIfChanged() {
  bool shown = false;
  if (auto done = fWorker->take()) {
    fPicture = std::move(done->image);
    fError = done->error;
    // A picture without its textures says so, in the preview and once in the command output.
    if (done->finished)
      for (const std::string &note : fPicture.notes)
        displayWarning(Tstring("Texture not found for the preview: " + note));
    Refresh(false);
    shown = true;
  }

  // Only an edit of the scene (its revision), another scene or file name or another background can change
  // the picture: anything else costs nothing here. The copy of the scene is all the interface pays.
  Tscene *scene = Tscene::current();
  const kscene::scene_model *model = kscene::current_scene_model();
  unsigned long long revision = model ? model->revision : 0;
  std::string file = scene ? scene->fileName() : std::string();
  rgb_colour bg = background();
  // The text serves both the comparison below and the job's fingerprint. The default background
  // becomes "0.360000 0.380000 0.420000".
  std::string bg_text = std::to_string(bg.r) + " " + std::to_string(bg.g) + " " + std::to_string(bg.b);
  if (scene == fScene && model == fModel && revision == fRevision && file == fSceneFile &&
      bg_text == fBackground)
    return shown;
  // Remembered when the job is submitted, not when its picture arrives; otherwise each idle pass
  // during a render would submit the same job again.
  fScene = scene;
  fModel = model;
  fRevision = revision;
  fSceneFile = file;
  fBackground = bg_text;

  if (!model) {  // nothing to render: the background alone
    fill_background(fPicture, fWidth, fHeight, bg);
    fError.clear();
    Refresh(false);
    return true;
  }
  preview_worker::job job;
  // The worker gets its own constant copy, so the user can go on editing the scene while it
  // renders.
  job.scene = std::make_shared<const kscene::scene_model>(*model);
  job.request.camera = fCamera;
  job.request.width = fWidth;
  job.request.height = fHeight;
  job.request.background = bg;
  if (scene) job.request.texture_dirs = relativeNameDirs(scene->fileName());
  // Puts the inputs other than the scene into one string: with no camera, 320 by 240 and the
  // default background it starts "|320x240|0.360000 0.380000 0.420000", followed by each texture
  // directory. A new input to the picture belongs here and in the comparison above.
  job.fingerprint = fCamera + "|" + std::to_string(fWidth) + "x" + std::to_string(fHeight) + "|" + bg_text;
  for (const std::string &dir : job.request.texture_dirs) job.fingerprint += "|" + dir;
  fWorker->submit(std::move(job));
  return shown;
}

void TscenePreview::onPaint(wxPaintEvent &) {
  wxAutoBufferedPaintDC dc(this);
  // The sizer may make the panel larger than the picture, which keeps its fixed size; the parent's
  // colour fills the rest.
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  if (fPicture.rgb.empty()) return;
  // The last argument marks the pixels as static data: the image borrows the buffer of fPicture
  // and must not free it.
  wxImage image(fPicture.width, fPicture.height, fPicture.rgb.data(), true);
  dc.DrawBitmap(wxBitmap(image), 0, 0);
  dc.SetFont(wxFont(wxFontInfo(12).FaceName(TstringIdNumber(4178).asChar())));
  dc.SetTextForeground(*wxWHITE);
  // An error takes the place of the camera name; an empty camera is labelled "persp".
  dc.DrawText(wxString::FromUTF8(fError.empty() ? (fCamera.empty() ? "persp" : fCamera) : fError), 6, 4);
  if (!fPicture.notes.empty()) {
    std::string note = "Texture not found: " + fPicture.notes.front();
    // Only the first missing texture is named; with three notes the line ends in "(and 2 more)".
    if (fPicture.notes.size() > 1) note += " (and " + std::to_string(fPicture.notes.size() - 1) + " more)";
    dc.SetTextForeground(wxColour(255, 200, 60));
    // Sits 4 pixels above the picture's lower edge: with a height of 240 and 15 pixel text, y is
    // 240 - 15 - 4 = 221.
    dc.DrawText(wxString::FromUTF8(note), 6, fPicture.height - dc.GetCharHeight() - 4);
  }
}

TkovaMainWindow::TkovaMainWindow(const std::string &name, const std::string &title, int width, int height)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, wxString::FromUTF8(name)) {
  // Must be set before the first add(), which puts the previews into this sizer.
  SetSizer(new wxBoxSizer(wxVERTICAL));
  SetBackgroundColour(wxColour(40, 40, 44));
  // The Window menu brings back the command window once it was closed.
  auto *windows = new wxMenu;
  windows->Append(kShowCommandWindow, "&Command Window\tCtrl+Shift+C", "Show the command window");
  auto *bar = new wxMenuBar;
  bar->Append(windows, "&Window");
  SetMenuBar(bar);
  Bind(
      wxEVT_MENU,
      [](wxCommandEvent &) {
        if (auto *w = TcommandWindow::theCommandWindow()) w->unStow();
      },
      kShowCommandWindow);
  // A remembered place wins over the size asked for in the command. It describes the whole frame,
  // while the other branch sizes only the area inside it.
  if (auto place = gTheWindowManager->place(name)) {
    SetSize(place->left, place->top, place->width, place->height);
  } else {
    // The size asked is the room for the previews, below the menu bar.
    SetClientSize(width > 0 ? width : 660, height > 0 ? height : 520);
    Move(20, 20);
  }
  Bind(wxEVT_CLOSE_WINDOW, &TkovaMainWindow::onClose, this);
  Bind(wxEVT_CHAR_HOOK, &TkovaMainWindow::onKey, this);
  // From here on the layout commands can find the window by its name.
  gUIInventory.add(this);
  last_window = this;
}

TkovaMainWindow::~TkovaMainWindow() {
  gUIInventory.remove(this);
  // No earlier window takes over, so scenePreview needs -parent until another window is made.
  if (last_window == this) last_window = nullptr;
}

void TkovaMainWindow::add(wxWindow *child) {
  // Equal proportions let several previews share the height of the window evenly, while wxEXPAND
  // gives each the full width.
  GetSizer()->Add(child, 1, wxEXPAND | wxALL, 4);
  Layout();
}

void TkovaMainWindow::onClose(wxCloseEvent &event) {
  // A close that cannot be refused has to destroy the window; asking about the scene is no longer
  // possible.
  if (!event.CanVeto()) {
    Destroy();
    return;
  }
  // Closing the main window is quitting; quit asks about a changed scene and may be refused.
  event.Veto();
  if (wxTheApp && wxTheApp->GetTopWindow() == this) {
    // Queued so that quit runs from the event loop after this handler has returned, not while the
    // window is still handling its own close event.
    CallAfter([] { executeCommand("quit", false, true, nullptr, 1, 0); });
  } else {
    // The window and its previews stay alive, and showWindow can bring it back.
    Hide();
  }
}

void TkovaMainWindow::onKey(wxKeyEvent &event) {
  std::string key = key_name(event);
  // A key is consumed only when a hotkey took it. Skip passes the others on, so menu shortcuts and
  // the focused control still get them.
  if (key.empty() || !ThotkeyManager::current() || !ThotkeyManager::current()->dispatch(key)) event.Skip();
}

bool refreshPreviews() {
  // Walks a copy of the list, because a preview made or destroyed during a refresh would change
  // the original under the loop.
  for (TscenePreview *p : std::vector<TscenePreview *>(previews())) p->refreshIfChanged();
  // False asks for no further idle time; the worker's wake-up brings the next pass when a picture
  // is ready.
  return false;
}

// startGui calls this once the window system is up, which these commands need for making windows
// and dialogs.
void registerLayoutCommands() {
  registerCommand("window", cmd_window, kCmdPure,
                  "window [-title t] [-width w] [-height h] [name]: a main window");
  registerCommand(
      "scenePreview", cmd_scene_preview, kCmdPure,
      "scenePreview [-camera c] [-width w] [-height h] [-parent window] [name]: a preview of the scene");
  registerCommand("showWindow", cmd_show_window, kCmdPure, "showWindow name: shows a window");
  registerCommand("deleteUI", cmd_delete_ui, kCmdPure, "deleteUI name...: deletes windows");
  registerCommand("saveChanges", cmd_save_changes, kCmdPure,
                  "saveChanges \"command\": asks to save a changed scene, then runs the command");
}
