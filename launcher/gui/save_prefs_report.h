// The "savePrefs" command's save steps and the messages it shows for their outcomes.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "launcher_commands.h"

// How a step's success is shown: always (general, UI layout), only when the save filled its text (hotkeys,
// colours; an empty text does not count as a success either), or not at all (plug-ins).
enum class save_shown { always, when_text, never };

struct save_step {
  TsavePrefsGroup group;
  int success_message;  // message number shown before the text on success
  save_shown shown;
  // Runs the save; fills the text (what was saved, or why it failed) and answers success.
  std::function<bool(std::string &text)> run;
};

struct pref_message {
  bool warning;  // false: information
  std::string text;
  bool operator==(const pref_message &) const = default;
};

inline constexpr int msg_save_failed = 4240;    // formatted with the failure text
inline constexpr int msg_saves_failed = 4242;   // more than one save failed
inline constexpr int msg_saves_done = 4243;     // everything saved
// Runs the steps of the chosen groups in order, never stopping at a failure, and returns what to show.
// message(n) gives the text of message n; format(text, arg) puts arg into a message text.
std::vector<pref_message> run_save_steps(std::span<const save_step> steps, unsigned groups,
                                         const std::function<std::string(int)> &message,
                                         const std::function<std::string(const std::string &, const std::string &)> &format);
