// The viewer's menu bar: File, View and Help items, the open dialog (with end frame, zoom and shrink for
// animations), the save dialog with its file types, the remembered folder, the help and about boxes.
#include "menus.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/wx.h>

#include <cstdio>
#include <optional>

#include "colour_view.h"
#include "display/display.h"
#include "help_texts.h"
#include "loader.h"
#include "loop_state.h"
#include "save.h"
#include "viewer_state.h"

namespace {

// Builds the menu bar from tables and carries out the commands chosen from it. install_menus hands
// two hooks to the display module: one makes the bar, the other is menu_command_run, which turns a
// command into a queued key press, a help box or a dialog. Opening does not load at once:
// open_command stores the choice in pending and ends the wait or the running loop, then
// load_pending_opens takes it and loads it. Saving fills in sv and queues the W key. The tables
// are tied to each other by menu numbers, commands and positions, so their order matters.
struct menu_item {
  int menu;  // 0 File, 1 View, 2 Help
  const char *label;
  int command;  // 0: separator
};
// The entries appear in their menus in this order. The first number indexes both the menus made in
// install_menus and menu_titles.
constexpr menu_item menu_items[] = {
    {0, "&Open Image...", cmd_open_image},
    {0, "Open &Animation...", cmd_open_animation},
    {0, "&Revert", cmd_revert},
    {0, nullptr, 0},
    {0, "&Save Image...", cmd_save_image},
    {0, "Sa&ve Animation...", cmd_save_animation},
    {0, nullptr, 0},
    {0, "E&xit\t", cmd_exit},
    {1, "&Red Channel\tR", cmd_red},
    {1, "&Blue Channel\tB", cmd_blue},
    {1, "&Green Channel\tG", cmd_green},
    {1, "&Alpha Channel\tA", cmd_alpha},
    {1, "All &Channels\tC", cmd_all_channels},
    {1, nullptr, 0},
    {1, "&Luminance\tL", cmd_luminance},
    {2, "Manipulations...", cmd_help_lookup},
    {2, "Opening/Saving Images...", cmd_help_open_save},
    {2, "Animation Controls...", cmd_help_animation},
    {2, "Command Line...", cmd_help_command_line},
    {2, "Mouse Controls...", cmd_help_mouse},
    {2, "Keyboard...", cmd_help_keyboard},
    {2, nullptr, 0},
    {2, "&About...", cmd_about},
};
const char *const menu_titles[] = {"&File", "&View", "&Help"};

struct key_command {
  int command, key;
};
// These commands are sent as key presses, so the menu and the keyboard share one path.
constexpr key_command key_commands[] = {{cmd_red, 'R'},   {cmd_blue, 'B'},         {cmd_green, 'G'},
                                        {cmd_alpha, 'A'}, {cmd_all_channels, 'C'}, {cmd_luminance, 'L'},
                                        {cmd_revert, 'U'}};

struct help_command {
  int command;
  help_text_id text;
};
// The help on opening and saving is not listed, because show_open_save_help puts it together from
// the two texts below.
constexpr help_command help_commands[] = {{cmd_help_keyboard, HELP_KEYBOARD},
                                          {cmd_help_command_line, HELP_COMMAND_LINE},
                                          {cmd_help_animation, HELP_ANIMATION},
                                          {cmd_help_lookup, HELP_LOOKUP},
                                          {cmd_help_mouse, HELP_MOUSE}};

// The patterns are separated by semicolons. The word names the format and is also the extension
// that choose_save adds; it is empty for All Files.
struct save_type {
  const char *label, *patterns, *word;
};
// The position counts: the filter index of the save dialog is turned into a word by
// save_format_word, and save_command preselects an entry by its index.
constexpr save_type save_types[] = {
    {"Windows Bitmap", "*.bmp;*.dib", "bmp"},
    {"Kova Image", "*.iff", "iff"},
    {"Qergon", "*.qrg;*.rgb", "qrg"},
    {"Ostra", "*.ost", "ost"},
    {"Targa", "*.tga", "tga"},
    {"TIFF", "*.tif", "tif"},
    {"GIF", "*.gif", "gif"},
    {"RLA", "*.rla", "rla"},
    {"PPM", "*.ppm", "ppm"},
    {"Kodak Cineon", "*.cin", "cin"},
    {"JPEG", "*.jpg;*.jpeg", "jpg"},
    {"SoftImage", "*.pic", "pic"},
    // The converter writes these too; they follow the original list so that its entries keep their places.
    {"PNG", "*.png", "png"},
    {"OpenEXR", "*.exr", "exr"},
    {"TIFF, LZW compressed", "*.tiff", "tiff"},
    {"Pixibox PXB", "*.pxb", "pxb"},
    {"Prisms", "*.lff;*.pri", "lff"},
    {"Abekas video", "*.yuv;*.qtl", "yuv"},
    {"All Files", "*.*", ""},
};

constexpr const char *open_filter =
    "Images|*.bmp;*.dib;*.iff;*.qrg;*.rgb;*.ost;*.tga;*.tif;*.png;*.gif;*.rla;*.ppm;*.cin;*.jpg;*.jpeg;*.pic*"
    ".0;*.1|"
    "All Files|*.*";

constexpr const char *open_save_help_title = "Help on Opening and Saving Images";
constexpr const char *saving_text =
    "For single files, go to the desired folder, and type the name of the file you want to write.\n\n"
    "For animations, a # in the name stands for the frame number: myanimation#.iff will become "
    "myanimation1.iff, myanimation2.iff, etc., and myanimation###.iff will become myanimation001.iff, "
    "myanimation002.iff, etc.\n\n"
    "Without a #, the frame number goes before the extension: myanimation.iff will become myanimation1.iff, "
    "myanimation2.iff, etc.";
constexpr const char *opening_text =
    "For a single image, select its file. For an animation, select its first file: a number in its name "
    "gives "
    "the pattern, and sequential images are searched with step sizes up to 10. The end frame, the zoom "
    "factor "
    "and the shrink factor can be given in the Open Animation dialog.";

// Holds one choice at most; a later one replaces it until take_pending_open empties it.
std::optional<pending_open> pending;
// The box now open, or null. The destroy handler of the box clears it, so it does not outlive the
// window.
wxDialog *help_box = nullptr;
wxPoint help_box_position = wxDefaultPosition;

// Gives null when there is no application object or top window; the dialogs then have no parent.
wxWindow *owner() {
  return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// Gives an empty string when getcwd fails, for instance on a path that does not fit the buffer.
std::string current_folder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Whatever stat can reach counts, folders too; a name it cannot reach counts as absent.
bool file_exists(const std::string &name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0;
}

// Modeless help box: a second one replaces the first at the place where the first was closed.
void show_help_box(const wxString &title, const wxString &text) {
  if (help_box) help_box->Destroy();
  auto *d = new wxDialog(owner(), wxID_ANY, title, help_box_position, wxDefaultSize,
                         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto *sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(d, 1000, text), 1, wxALL | wxEXPAND, 10);
  sizer->Add(d->CreateButtonSizer(wxOK), 0, wxALL | wxALIGN_CENTER, 10);
  d->SetSizerAndFit(sizer);
  auto close = [d](wxEvent &) { d->Destroy(); };
  // The box is modeless, where the default handling of these buttons would only hide it. The OK
  // button, Cancel and the window's close box therefore all destroy it.
  d->Bind(wxEVT_BUTTON, close, wxID_OK);
  d->Bind(wxEVT_BUTTON, close, wxID_CANCEL);
  d->Bind(wxEVT_CLOSE_WINDOW, close);
  d->Bind(wxEVT_DESTROY, [d](wxWindowDestroyEvent &e) {
    // Destroy events of child controls travel up to the dialog as well and must not be taken for
    // its own.
    if (e.GetWindow() == d) {
      help_box_position = d->GetPosition();
      // Destroy() on a top-level window can delete it later, when help_box already points to the
      // box that replaced it. That newer pointer must stay.
      if (help_box == d) help_box = nullptr;
    }
    e.Skip();
  });
  help_box = d;
  d->Show();
}

void show_open_save_help() {
  wxString text = wxString("Saving Files\n\n") + saving_text + "\n\nOpening Files\n\n" + opening_text;
  show_help_box(open_save_help_title, text);
}

void about_box() {
  wxMessageDialog d(owner(), "PixVue\nimage viewer and flipbook", "About PixVue", wxOK | wxCENTRE);
  d.ShowModal();
}

struct animation_extras {
  // The defaults also serve a single image, which is not asked for them. An end frame of 0 means
  // none was given, and pattern_from_name then looks for the last file itself.
  int end_frame = 0, zoom = 1, shrink = 1;
};

// End frame, zoom and shrink asked after the file of an animation was chosen.
bool ask_animation_extras(animation_extras &x) {
  wxDialog d(owner(), wxID_ANY, "Open Animation");
  auto *grid = new wxFlexGridSizer(2, 5, 10);
  auto *set_end = new wxCheckBox(&d, 1002, "Set End Frame");
  auto *end = new wxTextCtrl(&d, 1001, "0");
  // The field opens up with the check box; without the tick its text is not used below either.
  end->Enable(false);
  set_end->Bind(wxEVT_CHECKBOX, [end](wxCommandEvent &e) { end->Enable(e.IsChecked()); });
  auto *zoom = new wxTextCtrl(&d, 1003, "1");
  auto *shrink = new wxTextCtrl(&d, 1004, "1");
  grid->Add(set_end);
  grid->Add(end);
  grid->Add(new wxStaticText(&d, wxID_ANY, "Zoom Factor"));
  grid->Add(zoom);
  grid->Add(new wxStaticText(&d, wxID_ANY, "Shrink Factor"));
  grid->Add(shrink);
  auto *sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 0, wxALL, 10);
  sizer->Add(d.CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxALIGN_CENTER, 10);
  d.SetSizerAndFit(sizer);
  if (d.ShowModal() != wxID_OK) return false;
  long v = 0;
  // Text that is not a whole number counts as not given: the end becomes 0, zoom and shrink become
  // 1. Zoom is held to 1 through 8, so 12 becomes 8, while shrink has just the lower limit.
  x.end_frame = set_end->IsChecked() && end->GetValue().ToLong(&v) ? int(v) : 0;
  x.zoom = zoom->GetValue().ToLong(&v) ? int(std::clamp<long>(v, 1, 8)) : 1;
  x.shrink = shrink->GetValue().ToLong(&v) ? int(std::max<long>(v, 1)) : 1;
  return true;
}

void open_command(bool animation) {
  wxFileDialog d(owner(), animation ? "Open Animation" : "Open Image", read_last_folder(), "", open_filter,
                 wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_CHANGE_DIR);
  d.SetFilterIndex(0);
  if (d.ShowModal() != wxID_OK) return;
  animation_extras x;
  // Cancelling either dialog leaves the remembered folder and the pending choice untouched.
  if (animation && !ask_animation_extras(x)) return;
  std::string path = d.GetPath().ToStdString();
  size_t slash = path.rfind('/');
  write_last_folder(slash == std::string::npos ? current_folder() : path.substr(0, slash));
  pending_open p;
  p.name = path;
  p.zoom = x.zoom;
  p.shrink = x.shrink;
  if (animation) {
    // The name chosen becomes a pattern with a # for its number, and the files on disk give the
    // step and, if none was typed, the end.
    animation_pattern a = pattern_from_name(path, x.end_frame, file_exists);
    p.name = a.pattern;
    // An end typed below the start is swapped, as the command line does: the loop holds ranges upward only.
    p.start = std::min(a.start, a.end);
    p.end = std::max(a.start, a.end);
    // load_pending_opens takes a nonzero step as the mark of an animation.
    p.step = a.step;
    p.width = a.width;
  }
  pending = p;
  // A running viewing loop ends and the start-up code loads the name; the empty window just stops waiting.
  if (pv.loop_running)
    display::queue_event(display::dev_quit, 1);
  else
    display::events().quit_flag = true;
}

void save_command(bool animation) {
  wxString filter;
  // The filter string holds label and pattern pairs in table order, which keeps the dialog's index
  // in line with save_types.
  for (const save_type &t : save_types) {
    if (!filter.empty()) filter += "|";
    filter += wxString(t.label) + "|" + t.patterns;
  }
  wxFileDialog d(owner(), animation ? "Save Animation" : "Save Image", read_last_folder(), "", filter,
                 wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR);
  // The index counts from 0, so this preselects the second entry, the viewer's own format.
  d.SetFilterIndex(1);
  if (d.ShowModal() != wxID_OK) return;
  std::string typed = d.GetPath().ToStdString();
  // The dialog counts its filters from 0 and save_format_word from 1.
  save_choice c = choose_save(typed, save_format_word(d.GetFilterIndex() + 1));
  // The dialog asked about the name typed, not about the one with an extension added.
  if (c.question.empty() && c.path != typed && file_exists(c.path))
    c.question = c.path + " already exists.\n\nReplace it?";
  if (!c.question.empty()) {
    wxMessageDialog ask(owner(), wxString::FromUTF8(c.question), animation ? "Save Animation" : "Save Image",
                        wxYES_NO | wxICON_QUESTION);
    // A refusal ends here, before the folder or the save settings are changed.
    if (ask.ShowModal() != wxID_YES) return;
  }
  const std::string &path = c.path, &word = c.word;
  size_t slash = path.rfind('/');
  write_last_folder(slash == std::string::npos ? current_folder() : path.substr(0, slash));
  sv.save_name = path;
  sv.save_name_given = true;
  // The viewer's own format needs no converter.
  sv.format_word = word == "iff" ? "" : word;
  sv.save_animation = animation;
  // The W key event starts the writing, so the fields of sv must be set before it is queued.
  display::queue_event('W', 1);
}

}  // namespace

namespace {

// The label of the save type whose format word this is.
const char *label_of_word(const std::string &word) {
  // An empty word would match the All Files entry; choose_save puts iff in its place before it
  // asks for a label.
  for (const save_type &t : save_types)
    if (word == t.word) return t.label;
  return "";
}

// The extension of the name's last part, without its period; a frame number or frame mark there ("shot.#",
// "take.0001") is no extension.
std::string extension_of(const std::string &path) {
  size_t slash = path.find_last_of("/\\"), dot = path.rfind('.');
  // A period before the last slash belongs to a folder: "/a.b/shot" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  // A name that ends in a period leaves an empty string here and counts as having no extension
  // too.
  if (ext.find_first_not_of("0123456789#@") == std::string::npos) return "";
  return ext;
}

}  // namespace

// Settles path, format word and perhaps a question from the typed name and the chosen type. With
// tga chosen, "shot" becomes "shot.tga"; "shot.xyz" becomes "shot.xyz.tga" with a question. With
// iff chosen, "shot.tga" keeps its name and is written as tga. The caller must ask the question,
// if there is one, before using the result.
save_choice choose_save(const std::string &typed, const std::string &chosen_word) {
  save_choice c;
  c.path = typed;
  c.word = chosen_word;
  std::string ext = extension_of(typed);
  if (ext.empty()) {
    // No extension: the chosen type's is added, as a dialog's default extension would be.
    if (!chosen_word.empty()) c.path += "." + chosen_word;
    // With All Files chosen nothing is added and the word stays empty, which save_command treats
    // like iff.
    return c;
  }
  // A typed extension of a known type wins over the type chosen: a file named .tga holds a Targa.
  if (std::string known = word_of_extension(typed); !known.empty()) {
    c.word = known;
    return c;
  }
  // Any other extension would hide what the file holds: the chosen type's extension goes after it, if the
  // user agrees.
  std::string word = chosen_word.empty() ? "iff" : chosen_word;
  c.word = word;
  c.path = typed + "." + word;
  c.question = "\"." + ext + "\" is not the extension of an image format that pixvue writes.\n\nSave as " +
               label_of_word(word) + " under the name " + c.path + " instead?";
  return c;
}

// Gives the format word for the extension of a path, or an empty string for an extension the table
// does not know.
std::string word_of_extension(const std::string &path) {
  size_t slash = path.rfind('/'), dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  // Written as a lower-case pattern to compare with the table: "shot.TGA" becomes "*.tga".
  wxString ext = wxString("*") + wxString(path.substr(dot)).Lower();
  for (const save_type &t : save_types) {
    // Whole patterns are compared, so tif and tiff stay two types. The test for an empty word
    // passes over All Files, whose pattern a name ending in ".*" would equal.
    wxStringTokenizer patterns(t.patterns, ";");
    while (patterns.HasMoreTokens())
      if (patterns.GetNextToken() == ext && *t.word) return t.word;
  }
  return "";
}

// Makes an animation pattern from the name of one frame. The last group of digits in the file name
// is the frame number, and exists is asked about neighbouring names to find the step and the end.
// For "a1b10.iff" with files 15 and 20 beside it, the pattern is "a1b#.iff" with start 10, step 5
// and end 20.
animation_pattern pattern_from_name(const std::string &path, int end_frame,
                                    const std::function<bool(const std::string &)> &exists) {
  animation_pattern a;
  size_t base = path.find_last_of("/\\");
  base = base == std::string::npos ? 0 : base + 1;
  size_t last = path.find_last_of("0123456789");
  // Digits in a folder name do not count. Without a number in the file name the whole path is the
  // pattern, and the other fields keep their defaults.
  if (last == std::string::npos || last < base) {
    a.pattern = path;
    return a;
  }
  size_t first = last;
  while (first > base && path[first - 1] >= '0' && path[first - 1] <= '9') first--;
  std::string digits = path.substr(first, last - first + 1);
  // A leading zero shows that the numbers are padded: "shot0007" gives width 4, "shot12" gives 1,
  // which pads nothing.
  a.width = digits[0] == '0' ? int(digits.size()) : 1;
  // Nine digits fit an int, so a longer number is cut before the conversion and cannot overflow.
  a.start = std::atoi(digits.substr(0, 9).c_str());
  a.pattern = path.substr(0, first) + "#" + path.substr(last + 1);
  a.step = 1;
  auto name_of = [&](int f) {
    char num[32];
    std::snprintf(num, sizeof num, "%0*d", a.width, f);
    return path.substr(0, first) + num + path.substr(last + 1);
  };
  // A typed end below the start makes the search run downward. The step stays positive, and
  // open_command puts the two ends in order afterwards.
  bool down = end_frame != 0 && end_frame < a.start;
  int dir = down ? -1 : 1;
  if (end_frame == a.start) {
    a.end = a.start;
    return a;
  }
  // The nearest neighbour that exists gives the step. The search also stops at the first offset
  // beyond a typed end, and that offset becomes the step. If no offset up to 9 fits, the step
  // stays 1.
  for (int j = 1; j <= 9; j++) {
    int f = a.start + dir * j;
    bool past = end_frame != 0 && (down ? f < end_frame : f > end_frame);
    if (past || exists(name_of(f))) {
      a.step = j;
      break;
    }
  }
  // A typed end is kept as it is, without looking for its file.
  if (end_frame != 0) {
    a.end = end_frame;
    return a;
  }
  a.end = a.start;
  // Follows the files until the first gap; the limit of a million frames ends the search in any
  // case.
  for (int f = a.start + a.step; f < a.start + 1000000 && exists(name_of(f)); f += a.step) a.end = f;
  return a;
}

std::string save_format_word(int index) {
  // The index counts from 1; one outside the table gives an empty word.
  if (index < 1 || index > int(std::size(save_types))) return "";
  return save_types[index - 1].word;
}

// Hands the choice over and clears it, so that it is loaded once. Returns false and leaves out
// untouched when nothing waits.
bool take_pending_open(pending_open &out) {
  if (!pending) return false;
  out = *pending;
  pending.reset();
  return true;
}

std::string read_last_folder() {
  wxConfig config("pixvue");
  wxString v;
  if (!config.Read("LastFolder", &v)) return "";
  // A missing entry gives an empty string; a stored folder is cut to 2047 bytes.
  return v.ToStdString().substr(0, 2047);
}

void write_last_folder(const std::string &folder) {
  wxConfig config("pixvue");
  config.Write("LastFolder", wxString(folder));
  config.Flush();
}

namespace {

// The View menu's displays and views: one radio item per view of each display of the configuration.
struct display_view {
  std::string display, view;
};
// The position in this list is the command number of a view less cmd_first_display_view. The bar
// and choose_display_view both build the list here, so they must get the same order.
std::vector<display_view> display_views() {
  std::vector<display_view> out;
  for (const std::string &d : colour_displays())
    for (const std::string &v : colour_views(d)) out.push_back({d, v});
  return out;
}

void choose_display_view(size_t index) {
  auto all = display_views();
  // An index past the list, or a choice that colour_choose turns down, leaves the picture as it
  // is.
  if (index >= all.size() || !colour_choose(all[index].display, all[index].view)) return;
  // The view on screen is made again through the new transform.
  display::queue_event(lp.last_view_key, 1);
}

}  // namespace

// Runs one menu command. The range of display views is tested first, then the tables of keys and
// help texts, then the commands with code of their own; an unknown command does nothing.
void menu_command_run(int command) {
  if (command >= cmd_first_display_view && command < cmd_first_display_view + max_display_views) {
    choose_display_view(size_t(command - cmd_first_display_view));
    return;
  }
  for (const key_command &k : key_commands)
    if (k.command == command) {
      // The value 1 marks a press for dispatch_event; no release follows.
      display::queue_event(k.key, 1);
      return;
    }
  for (const help_command &h : help_commands)
    if (h.command == command) {
      show_help_box("Pixvue Help", wxString::FromUTF8(shown_help_text(h.text)));
      return;
    }
  switch (command) {
    case cmd_exit:
      display::destroy_window();
      return;
    case cmd_about:
      about_box();
      return;
    case cmd_help_open_save:
      show_open_save_help();
      return;
    case cmd_open_image:
      open_command(false);
      return;
    case cmd_open_animation:
      open_command(true);
      return;
    case cmd_save_image:
      save_command(false);
      return;
    case cmd_save_animation:
      save_command(true);
      return;
    default:
      return;
  }
}

void install_menus() {
  display::menu_hooks hooks;
  // The bar is built when the display module calls this hook, so it shows the displays and views
  // known at that time.
  hooks.make_bar = [] {
    auto *bar = new wxMenuBar;
    wxMenu *menus[3] = {new wxMenu, new wxMenu, new wxMenu};
    for (const menu_item &i : menu_items) {
      if (i.command)
        menus[i.menu]->Append(display::menu_item_id(i.command), wxString::FromUTF8(i.label));
      else
        menus[i.menu]->AppendSeparator();
    }
    auto views = display_views();
    // The separator also starts a new radio group, so the views exclude each other and nothing
    // above them.
    if (!views.empty()) menus[1]->AppendSeparator();
    // Views beyond the maximum are left out, because menu_command_run would not recognise their
    // numbers.
    for (size_t k = 0; k < views.size() && k < size_t(max_display_views); k++) {
      std::string label = views[k].display + " - " + views[k].view;
      int id = display::menu_item_id(cmd_first_display_view + int(k));
      menus[1]->AppendRadioItem(id, wxString::FromUTF8(label));
      if (views[k].display == cv.display && views[k].view == cv.view) menus[1]->Check(id, true);
    }
    // The bar takes over the menus and deletes them with itself.
    for (int m = 0; m < 3; m++) bar->Append(menus[m], menu_titles[m]);
    return bar;
  };
  hooks.command = menu_command_run;
  display::set_menu_hooks(hooks);
}

// Loads the choices made in the open dialogs one after another and returns how many failed; a
// failure does not end the loop.
int load_pending_opens() {
  int errors = 0;
  pending_open p;
  // A file opened from the menu while load() is running sets pending again and is loaded in the
  // next round.
  while (take_pending_open(p)) {
    // The empty start-up window ended its wait with the quit flag: the picture's loop must not see it.
    display::events().quit_flag = false;
    // The dialog's zoom and shrink are for this file only.
    int magnification = pv.magnification, shrink = pv.shrink;
    // load() may change the memory factor, and the depth setting is changed below; both are put
    // back so that the next file starts from the same settings.
    float memory = pv.memory_factor;
    bool load_z = pv.load_z;
    pv.animation = p.step != 0;
    if (pv.animation) {
      pv.start = pv.current_frame = p.start;
      pv.end = p.end;
      pv.step = p.step;
      pv.padding_width = p.width;
      // Animations go without depth unless it is forced.
      if (!pv.force_z) pv.load_z = false;
    } else {
      // A single image counts as a range of one frame, so start, end and step hold valid values
      // here too.
      pv.start = pv.end = pv.step = pv.current_frame = 1;
    }
    pv.magnification = p.zoom;
    pv.shrink = p.shrink;
    pv.fresh_setup = pv.file_is_new = true;
    if (load(p.name.c_str()) != 0) errors++;
    // Put back after a failed load as well, since the result is just counted.
    pv.magnification = magnification;
    pv.shrink = shrink;
    pv.memory_factor = memory;
    pv.load_z = load_z;
    pv.animation = false;
  }
  return errors;
}
