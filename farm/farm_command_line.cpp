// The farm command line: a table of options, each a name, whether it takes a value, and its setter.
#include "farm_command_line.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool whole_number(const std::string &text, int low, int high, int &out) {
  if (text.empty() || text.size() > 12) return false;
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < low || v > high) return false;
  out = int(v);
  return true;
}

// Values handed to Slurm as one argument each: printable, no spaces, not empty.
bool plain_value(const std::string &text) {
  if (text.empty() || text.size() > 200) return false;
  for (unsigned char c : text)
    if (c <= ' ' || c >= 127) return false;
  return true;
}

// A run name becomes part of file and job names: letters, digits, '.', '_' and '-'.
bool run_name(const std::string &text) {
  if (text.empty() || text.size() > 64 || text[0] == '.' || text[0] == '-') return false;
  for (unsigned char c : text)
    if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

using setter = bool (*)(farm_options &, const std::string &);

struct option_row {
  const char *name;
  bool takes_value;
  setter set;
  const char *expects;  // what the value must be, for the message
};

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
    {"-local", false, [](farm_options &o, const std::string &) { return o.local = true; }, ""},
    {"-wait", false, [](farm_options &o, const std::string &) { return o.wait = true; }, ""},
};

struct command_row {
  const char *word;
  farm_command command;
};

const command_row command_table[] = {
    {"render", farm_command::render},
    {"convert", farm_command::convert},
    {"status", farm_command::status},
    {"wait", farm_command::wait},
    {"cancel", farm_command::cancel},
    {"help", farm_command::help},
    {"-help", farm_command::help},
    {"--help", farm_command::help},
    {"-h", farm_command::help},
    // Run by Slurm: kovafarm is the interpreter of its own job scripts.
    {"_job", farm_command::job},
};

farm_command_line refuse(std::string message) {
  farm_command_line line;
  line.error = std::move(message);
  return line;
}

}  // namespace

farm_command_line parse_farm_command_line(int argc, const char *const *argv) {
  if (argc < 2) return refuse("");
  const std::string word = argv[1];
  const command_row *command = nullptr;
  for (const command_row &row : command_table)
    if (word == row.word) command = &row;
  if (!command) return refuse("unknown command \"" + word + "\"");
  farm_command_line line;
  line.command = command->command;
  if (line.command == farm_command::help) return line;

  if (line.command == farm_command::status || line.command == farm_command::wait ||
      line.command == farm_command::cancel || line.command == farm_command::job) {
    if (argc != 3 || argv[2][0] == '\0') return refuse(word + " needs one run (its name or job id)");
    line.target = argv[2];
    return line;
  }

  int i = 2;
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
  for (++i; i < argc; ++i) line.work_args.push_back(argv[i]);
  if (line.work_args.empty()) return refuse("nothing after \"--\"");
  return line;
}

std::string farm_usage_text() {
  return "Usage: kovafarm render [farm options] -- <kovabatch -render arguments>\n"
         "       kovafarm convert [farm options] -- <trasko arguments with -n start end step>\n"
         "       kovafarm status RUN | wait RUN | cancel RUN\n"
         "Farm options:\n"
         "  -chunk N       frames per task (default: the frames shared out over the farm's task slots)\n"
         "  -retries K     resubmissions of a chunk whose frames are missing (default 2)\n"
         "  -partition P   Slurm partition\n"
         "  -time T        Slurm time limit per task\n"
         "  -mem M         Slurm memory per task\n"
         "  -cpus C        CPUs per task (also kovabatch's -n; default 1)\n"
         "  -logs DIR      where the task logs go (default: the run's folder)\n"
         "  -name NAME     the run's name (default: from the scene or the output)\n"
         "  -local         run on this machine even when a Slurm controller answers\n"
         "  -wait          on Slurm, wait for the run to end and return its status\n"
         "RUN is the run name kovafarm printed, its folder, or a Slurm job id of the run.\n"
         "Without a reachable Slurm controller the chunks run here as parallel processes.\n";
}
