// The farm command line: a table of options, each a name, whether it takes a value, and its setter.
#include "farm_command_line.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the argument vector into one farm_command_line, or into a refusal with its reason. The
// first word picks a command from command_table; commands that act on existing runs take their few
// words directly, while render and convert read farm options through option_table up to "--" and
// keep the rest unread as work_args. Each setter both checks and stores its value, so a false
// return is all the parser needs to build the message from the row. A refusal is a fresh object,
// so no half-filled line is returned with an error.
bool whole_number(const std::string &text, int low, int high, int &out) {
  if (text.empty() || text.size() > 12) return false;
  char *end = nullptr;
  // strtol shows overflow through errno and does not clear it on success, so an old value would
  // make a good number fail.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  // The end test refuses trailing text: "10x" stops at the x. The range is tested while the value
  // is still a long, before it narrows to int, and out keeps its old value on failure.
  if (*end != '\0' || errno != 0 || v < low || v > high) return false;
  out = int(v);
  return true;
}

// Values handed to Slurm as one argument each: printable, no spaces, not empty.
bool plain_value(const std::string &text) {
  if (text.empty() || text.size() > 200) return false;
  // The unsigned type matters: bytes of non-ASCII text then compare as 128 and up and are refused,
  // where a signed char would be negative.
  for (unsigned char c : text)
    if (c <= ' ' || c >= 127) return false;
  return true;
}

// A run name becomes part of file and job names: letters, digits, '.', '_' and '-'.
bool run_name(const std::string &text) {
  // Barring a leading dot also excludes "." and "..", which would name directories when used in a
  // path; a leading '-' could be taken for an option.
  if (text.empty() || text.size() > 64 || text[0] == '.' || text[0] == '-') return false;
  for (unsigned char c : text)
    if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

using setter = bool (*)(farm_options &, const std::string &);

// One farm option. The setter must leave its field alone and return false for a bad value; options
// that take none are handed an empty string, which their setters ignore.
struct option_row {
  const char *name;
  bool takes_value;
  setter set;
  const char *expects;  // what the value must be, for the message
};

// The form "check && (field = v, true)" assigns only after the check has passed, and the comma
// makes the result true whatever was assigned. A repeated option overwrites its earlier value,
// except -sbatch, which adds to it.
const option_row option_table[] = {
    {"-chunk", true,
     [](farm_options &o, const std::string &v) { return whole_number(v, 1, 1000000, o.chunk); },
     "a number of frames from 1"},
    {"-retries", true,
     [](farm_options &o, const std::string &v) { return whole_number(v, 0, 100, o.retries); },
     "a number from 0 to 100"},
    {"-partition", true,
     [](farm_options &o, const std::string &v) { return plain_value(v) && (o.partition = v, true); },
     "a partition name"},
    {"-time", true,
     [](farm_options &o, const std::string &v) { return plain_value(v) && (o.time = v, true); },
     "a time limit such as 30 or 1:00:00"},
    {"-mem", true, [](farm_options &o, const std::string &v) { return plain_value(v) && (o.mem = v, true); },
     "a memory size such as 2G"},
    {"-cpus", true, [](farm_options &o, const std::string &v) { return whole_number(v, 1, 4096, o.cpus); },
     "a number of CPUs from 1"},
    {"-logs", true, [](farm_options &o, const std::string &v) { return !v.empty() && (o.logs = v, true); },
     "a directory"},
    {"-name", true, [](farm_options &o, const std::string &v) { return run_name(v) && (o.name = v, true); },
     "a name of letters, digits, '.', '_' and '-'"},
    {"-after", true, [](farm_options &o, const std::string &v) { return !v.empty() && (o.after = v, true); },
     "a run (its name or job id)"},
    {"-sbatch", true,
     [](farm_options &o, const std::string &v) {
       std::string ignored;
       std::vector<std::string> words;
       // Splitting into a local list first means an unclosed quote adds nothing to the options. A
       // value of blanks alone gives no words and is refused too.
       if (!split_words(v, words, ignored) || words.empty()) return false;
       o.sbatch.insert(o.sbatch.end(), words.begin(), words.end());
       return true;
     },
     "sbatch options in one argument, such as \"--qos=high --nice=10\""},
    {"-frames", true,
     [](farm_options &o, const std::string &v) { return !v.empty() && (o.frames = v, true); },
     "a frame list such as 1-10,15,20-30x2"},
    {"-local", false, [](farm_options &o, const std::string &) { return o.local = true; }, ""},
    {"-wait", false, [](farm_options &o, const std::string &) { return o.wait = true; }, ""},
    {"-retries-cancelled", false,
     [](farm_options &o, const std::string &) { return o.retries_cancelled = true; }, ""},
};

struct command_row {
  const char *word;
  farm_command command;
};

// Several spellings may share a command, as the help forms do. A new command that is neither
// handled early in the parser nor render or convert would fall through to the farm option loop.
const command_row command_table[] = {
    {"render", farm_command::render},
    {"convert", farm_command::convert},
    {"status", farm_command::status},
    {"wait", farm_command::wait},
    {"cancel", farm_command::cancel},
    {"requeue", farm_command::requeue},
    {"clean", farm_command::clean},
    {"help", farm_command::help},
    {"-help", farm_command::help},
    {"--help", farm_command::help},
    {"-h", farm_command::help},
    // Run by Slurm: kovafarm is the interpreter of its own job scripts.
    {"_job", farm_command::job},
};

// The command stays at its default, usage, which is how a caller tells a refused line from an
// accepted one.
farm_command_line refuse(std::string message) {
  farm_command_line line;
  line.error = std::move(message);
  return line;
}

}  // namespace

farm_command_line parse_farm_command_line(int argc, const char *const *argv) {
  // With no subcommand there is nothing to complain about, so the error is empty and only the
  // usage command tells.
  if (argc < 2) return refuse("");
  const std::string word = argv[1];
  const command_row *command = nullptr;
  for (const command_row &row : command_table)
    if (word == row.word) command = &row;
  if (!command) return refuse("unknown command \"" + word + "\"");
  farm_command_line line;
  line.command = command->command;
  // Help returns before any argument count is checked, so words after it are ignored.
  if (line.command == farm_command::help) return line;

  if (line.command == farm_command::status && argc == 2) return line;  // the list of runs
  if (line.command == farm_command::requeue) {
    if (argc < 3 || argc > 4 || argv[2][0] == '\0') return refuse("requeue needs a run and may name frames");
    line.target = argv[2];
    // An absent list leaves frames empty, which means the missing frames. An explicit "" is
    // refused so that it is not mistaken for that, for instance when a script's variable was
    // unset.
    if (argc == 4) {
      line.frames = argv[3];
      if (line.frames.empty()) return refuse("requeue needs a frame list such as 1-10,15, not \"\"");
    }
    return line;
  }
  if (line.command == farm_command::clean) {
    // Without -older the field keeps its -1, which stays distinct from a given 0.
    if (argc == 2) return line;
    if (argc == 4 && std::string(argv[2]) == "-older" && whole_number(argv[3], 0, 100000, line.older_days))
      return line;
    return refuse("clean takes only -older DAYS (a whole number of days)");
  }
  if (line.command == farm_command::status || line.command == farm_command::wait ||
      line.command == farm_command::cancel || line.command == farm_command::job) {
    if (argc != 3 || argv[2][0] == '\0') return refuse(word + " needs one run (its name or job id)");
    line.target = argv[2];
    return line;
  }

  int i = 2;
  // The loop ends either on "--" or at argc, and the test after it tells the two apart by i.
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") break;
    const option_row *row = nullptr;
    for (const option_row &r : option_table)
      if (a == r.name) row = &r;
    if (!row)
      return refuse("unknown farm option \"" + a + "\" (the " +
                    (line.command == farm_command::render ? "kovabatch" : "trasko") +
                    " arguments follow \"--\")");
    std::string value;
    // The next word is taken as the value whatever it looks like: in "-logs -- x" the "--" becomes
    // the directory and no longer ends the options.
    if (row->takes_value) {
      if (i + 1 >= argc) return refuse(a + " needs " + row->expects);
      value = argv[++i];
    }
    if (!row->set(line.options, value))
      return refuse(a + " needs " + row->expects + ", not \"" + value + "\"");
  }
  if (i >= argc)
    return refuse(word + " needs \"--\" and then the " +
                  (line.command == farm_command::render ? "kovabatch -render" : "trasko") + " arguments");
  // The increment steps over the first "--"; a later one is passed on as an ordinary work
  // argument.
  for (++i; i < argc; ++i) line.work_args.push_back(argv[i]);
  if (line.work_args.empty()) return refuse("nothing after \"--\"");
  // Setters do not know the command, so an option valid for one of the two is checked here, once
  // everything is read.
  if (!line.options.frames.empty() && line.command != farm_command::render)
    return refuse("-frames is for renders; a conversion takes its frames from trasko's -n or -r");
  return line;
}

// Scans once, building the current word from plain, escaped and quoted pieces until an unquoted
// blank ends it. Words are appended to the caller's list, and those before an unclosed quote are
// already in it when the result is false.
bool split_words(const std::string &text, std::vector<std::string> &words, std::string &error) {
  std::string word;
  // Kept apart from word being empty, so that '' still yields an empty word while a run of blanks
  // yields none.
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
    } else if (c == '\'' || c == '"') {
      // Inside double quotes a backslash keeps the quote or backslash after it.
      std::string inner;
      size_t k = i + 1;
      for (; k < text.size() && text[k] != c; ++k) {
        // Before other characters the backslash stays, so "\n" in double quotes remains two
        // characters; in single quotes it is always literal.
        if (c == '"' && text[k] == '\\' && k + 1 < text.size() && (text[k + 1] == '"' || text[k + 1] == '\\'))
          ++k;
        inner += text[k];
      }
      if (k >= text.size()) return error = std::string("an unclosed ") + c + " quote", false;
      // The quoted piece joins the word in progress: --comment="a b"c becomes the single word
      // --comment=a bc. Setting i to the closing quote lets the loop's own increment step past it.
      word += inner;
      i = k;
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return true;
}

// The defaults quoted here are plain text, so they need changing together with farm_options and
// the limits in option_table.
std::string farm_usage_text() {
  return "Usage: kovafarm render [farm options] -- <kovabatch -render arguments>\n"
         "       kovafarm convert [farm options] -- <trasko arguments with -n start end step>\n"
         "       kovafarm status [RUN] | wait RUN | cancel RUN | requeue RUN [FRAMES] | clean [-older DAYS]\n"
         "Farm options:\n"
         "  -chunk N       frames per task (default: the frames shared out over the farm's task slots)\n"
         "  -retries K     resubmissions of a chunk whose frames are missing (default 2)\n"
         "  -retries-cancelled  also resubmit tasks Slurm cancelled (scancel, time limit); node failures\n"
         "                 are always resubmitted\n"
         "  -partition P   Slurm partition\n"
         "  -time T        Slurm time limit per task\n"
         "  -mem M         Slurm memory per task\n"
         "  -cpus C        CPUs per task (also kovabatch's -n; default 1)\n"
         "  -logs DIR      where the task logs go (default: the run's folder)\n"
         "  -name NAME     the run's name (default: from the scene or the output)\n"
         "  -local         run on this machine even when a Slurm controller answers\n"
         "  -wait          on Slurm, wait for the run to end and return its status\n"
         "  -after RUN     start when RUN has finished with every frame made\n"
         "  -sbatch ARGS   further sbatch options, such as \"--qos=high --account=show\"\n"
         "  -frames LIST   render these frames (such as 1-10,15,20-30x2) in place of the range\n"
         "RUN is the run name kovafarm printed, its folder, or a Slurm job id of the run.\n"
         "Without a reachable Slurm controller the chunks run here as parallel processes.\n";
}
