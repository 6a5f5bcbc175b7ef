// The "savePrefs" command's save steps and the messages it shows for their outcomes.
#include "save_prefs_report.h"

// Filters the steps by the group mask, runs what is left in order, and turns each outcome into a
// message while counting successes and failures for a closing summary.
std::vector<pref_message> run_save_steps(std::span<const save_step> steps, unsigned groups,
                                         const std::function<std::string(int)> &message,
                                         const std::function<std::string(const std::string &, const std::string &)> &format) {
  std::vector<pref_message> out;
  int successes = 0, failures = 0;
  for (const auto &step : steps) {
    if (!(groups & step.group)) continue;
    std::string text;  // each save fills the common text afresh
    if (!step.run(text)) {
      out.push_back({true, format(message(msg_save_failed), text)});
      ++failures;
      continue;
    }
    if (step.shown == save_shown::never || (step.shown == save_shown::when_text && text.empty())) continue;
    out.push_back({false, message(step.success_message) + text});
    ++successes;
  }
  // A summary needs two outcomes of one kind: a lone success adds nothing, and three successes
  // with one failure add neither line. Steps that stayed silent are not counted.
  if (failures == 0 && successes > 1) out.push_back({false, message(msg_saves_done)});
  if (failures > 1) out.push_back({true, message(msg_saves_failed)});
  return out;
}
