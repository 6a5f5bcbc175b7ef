// What "savePrefs" shows for each outcome of its saves.
#include "save_prefs_report.h"

#include <gtest/gtest.h>

namespace {
// The bracketed number stands in for the message text, so an expected string shows which message
// was chosen: 4244 with the step's text "g" gives "<4244>g".
std::string message(int n) { return "<" + std::to_string(n) + ">"; }
std::string format(const std::string &text, const std::string &arg) { return text + "(" + arg + ")"; }

// What one fake save returns: text is the success message when ok is true and the failure reason
// when it is false.
struct outcome {
  bool ok;
  const char *text;
};

// One step per reporting kind, in the order the command runs them.
std::vector<save_step> steps_with(const std::vector<outcome> &outcomes, std::vector<int> &ran) {
  // Outcome i is paired with row i, so a case may list fewer than six outcomes but not more. The
  // two hotkey rows share a group and run or stay out together.
  const struct {
    TsavePrefsGroup group;
    int msg;
    save_shown shown;
  } table[] = {{kSaveGeneral, 4244, save_shown::always},   {kSaveUiLayout, 4245, save_shown::always},
               {kSaveHotkeys, 4246, save_shown::when_text}, {kSaveHotkeys, 4247, save_shown::when_text},
               {kSaveColors, 4249, save_shown::when_text},  {kSavePlugins, 0, save_shown::never}};
  std::vector<save_step> steps;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    auto o = outcomes[i];
    // The callback outlives the loop pass, so o and i are copied; ran is held by reference and
    // must outlive the returned steps.
    steps.push_back({table[i].group, table[i].msg, table[i].shown, [o, i, &ran](std::string &text) {
                       ran.push_back(int(i));
                       text = o.text;
                       return o.ok;
                     }});
  }
  return steps;
}

// ran holds row indexes of the steps expected to run, in order; the flag in each shown message is
// true for a warning.
struct report_case {
  const char *what;
  unsigned groups;
  std::vector<outcome> outcomes;
  std::vector<int> ran;
  std::vector<pref_message> shown;
};

// The closing 4243 needs more than one reported success and no failure; a single failure
// suppresses it, and two failures end with 4242 instead.
const std::vector<report_case> report_cases = {
    {"all saved",
     kSaveAllGroups,
     {{true, "g"}, {true, "u"}, {true, "h1"}, {true, ""}, {true, "c"}, {true, ""}},
     {0, 1, 2, 3, 4, 5},
     {{false, "<4244>g"}, {false, "<4245>u"}, {false, "<4246>h1"}, {false, "<4249>c"}, {false, "<4243>"}}},
    {"one success alone gets no summary", kSaveGeneral, {{true, "g"}}, {0}, {{false, "<4244>g"}}},
    {"a save with nothing to say neither shows nor counts",
     kSaveHotkeys | kSaveColors,
     {{true, "g"}, {true, "u"}, {true, ""}, {true, "h2"}, {true, ""}},
     {2, 3, 4},
     {{false, "<4247>h2"}}},
    {"one failure warns once and goes on",
     kSaveAllGroups,
     {{false, "disk full"}, {true, "u"}, {true, "h1"}},
     {0, 1, 2},
     {{true, "<4240>(disk full)"}, {false, "<4245>u"}, {false, "<4246>h1"}}},
    {"two failures add the summary warning",
     kSaveGeneral | kSaveUiLayout | kSaveColors,
     {{false, "a"}, {false, "b"}, {true, "h"}, {true, "h"}, {true, "c"}},
     {0, 1, 4},
     {{true, "<4240>(a)"}, {true, "<4240>(b)"}, {false, "<4249>c"}, {true, "<4242>"}}},
    {"colours only", kSaveColors, {{true, "g"}, {true, "u"}, {true, "h"}, {true, "h"}, {true, "c"}}, {4},
     {{false, "<4249>c"}}},
};

TEST(SavePrefsReport, ShowsEachOutcomeAndTheSummary) {
  for (const auto &c : report_cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> ran;
    auto steps = steps_with(c.outcomes, ran);
    // This call fills ran through the callbacks, so ran can be compared only afterwards.
    EXPECT_EQ(run_save_steps(steps, c.groups, message, format), c.shown);
    EXPECT_EQ(ran, c.ran);
  }
}

}  // namespace
