// The viewer's menu bar and its commands, the open and save dialogs, the remembered folder, the animation
// pattern of a chosen file and the help and about boxes.
#pragma once

#include <functional>
#include <string>

// Command numbers of the menu items.
enum menu_command : int {
  cmd_open_image = 40001,
  cmd_open_animation = 40002,
  cmd_red = 40003,
  cmd_blue = 40004,
  cmd_green = 40005,
  cmd_alpha = 40006,
  cmd_all_channels = 40007,
  cmd_exit = 40008,
  cmd_luminance = 40009,
  cmd_save_image = 40010,
  cmd_save_animation = 40011,
  cmd_revert = 40012,
  cmd_about = 40013,
  cmd_help_keyboard = 40014,
  cmd_help_command_line = 40015,
  cmd_help_animation = 40016,
  cmd_help_open_save = 40017,
  cmd_help_lookup = 40018,
  cmd_help_mouse = 40019,
  // The View menu's displays and views of the colour configuration, in its order.
  cmd_first_display_view = 40100,
};
constexpr int max_display_views = 800;

// The animation of a chosen file: its last digit run becomes '#', the step and end found from the files
// there. exists(name) says whether a frame's file is there.
struct animation_pattern {
  std::string pattern;
  int start = 0, end = 0, step = 0, width = 1;
};
animation_pattern pattern_from_name(const std::string &path, int end_frame,
                                    const std::function<bool(const std::string &)> &exists);

// The save dialog's file types: the format word of entry `index` (1-based), empty for "All Files".
std::string save_format_word(int index);
// The format word of a name's extension when a save type lists it ("x.tga": "tga"), else empty.
std::string word_of_extension(const std::string &path);

// What a name typed in the save dialog writes, with the word of the type chosen there (empty for "All
// Files"): the path and format word to write (empty word: the viewer's own format), or a question to ask
// first when the typed extension is no known format (the answer Yes writes the path and word given).
struct save_choice {
  std::string path, word, question;
};
save_choice choose_save(const std::string &typed, const std::string &chosen_word);

// A file chosen in an open dialog, waiting to be loaded.
struct pending_open {
  std::string name;
  int start = 0, end = 0, step = 0, width = 1;
  int zoom = 1, shrink = 1;
};
bool take_pending_open(pending_open &out);
// Loads the files chosen in open dialogs, one after the other, while new ones are chosen; returns how many
// failed.
int load_pending_opens();

// Gives the window its menu bar and command handler.
void install_menus();
// Runs a menu command (the window calls it with the picture saved).
void menu_command_run(int command);

// The folder remembered for the file dialogs ("LastFolder" of the pixvue settings).
std::string read_last_folder();
void write_last_folder(const std::string &folder);
