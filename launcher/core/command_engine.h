// The command engine of the core: values, results, command registration and the calls that run command text.
//
// The language: statements end with ";"; the command form `name -flag value "text" 12 3.5;` and the call form
// `name("text", 2);` mean the same; strings know \" \\ \n \t; "//" starts a comment; `$name = value;` sets a
// variable, where value is a literal, a variable, a call `name(...)` or a backquoted command `` `name ...`
// ``, and `$name` stands for its value in arguments.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tstring.h"

// One argument or variable value. In the command form an unquoted word that begins with "-" and a letter is a
// flag; quoted texts are never flags.
struct TkslValue {
  enum Kind { kInt, kFloat, kString, kStringArray, kFlag };
  Kind kind = kString;
  long long i = 0;
  double f = 0;
  std::string s;               // kString, kFlag (the flag word with its "-")
  std::vector<std::string> a;  // kStringArray

  static TkslValue integer(long long v);
  static TkslValue number(double v);
  static TkslValue text(std::string v);
  static TkslValue texts(std::vector<std::string> v);
  static TkslValue flag(std::string word);

  bool isFlag(const char *word) const { return kind == kFlag && s == word; }
  bool isNumber() const { return kind == kInt || kind == kFloat; }
  std::string asText() const;  // numbers in their shortest form, arrays joined with spaces
  long long asInt() const;     // texts read like atoi
  double asFloat() const;      // texts read like atof
  // The value written back as language source: strings quoted and escaped, arrays as {"a", "b"}.
  std::string source() const;
};
using TkslArgs = std::vector<TkslValue>;

// A command's result: nothing, an int, a float, a text or a text array.
class TkslCmdResult {
 public:
  enum Type { kNone, kInt, kFloat, kString, kStringArray };
  Type resultType() const { return fType; }
  bool getResult(int &v) const;  // false unless the type is kInt
  bool getResult(double &v) const;
  bool getResult(Tstring &v) const;
  bool getResult(TstringArray &v) const;

  void set(int v);
  void set(double v);
  void set(const Tstring &v);
  void set(const TstringArray &v);
  void clear() { fType = kNone; }
  TkslValue asValue() const;
  std::string display() const;  // what the prompt shows after "// Result: "

 private:
  Type fType = kNone;
  long long fInt = 0;
  double fFloat = 0;
  std::string fText;
  std::vector<std::string> fArray;
};

class TcommandEngine;

// What a running command sees: its arguments, the engine, and the result it sets.
struct TcommandContext {
  TcommandEngine &engine;
  const std::string &name;
  const TkslArgs &args;
  TkslCmdResult result;

  // Reports msg as an error at the statement's file and line and returns the failure status (1).
  int fail(const std::string &msg);
  void warn(const std::string &msg);
};

// Returns 0 on success, anything else is a failure (the engine stops the script that ran it).
using TcommandFn = std::function<int(TcommandContext &)>;

// What a command may do beyond the engine's own state, so that untrusted text can be run with it refused.
enum TcommandAccess : unsigned {
  kCmdPure = 0,
  kCmdFiles = 1,      // reads or writes files
  kCmdProcesses = 2,  // starts programs or ends this one
};

// Registers (or replaces) a command for every engine, present and future. help_line is what "help" shows.
void registerCommand(const std::string &name, TcommandFn fn, unsigned access = kCmdPure,
                     const std::string &help_line = "");
bool commandIsRegistered(const std::string &name);
std::vector<std::string> registeredCommandNames();  // sorted

// Flag syntax of a command object: short and long names and the kind of argument each flag takes.
class Tsyntax {
 public:
  enum ArgType { kNoArg = 0, kBoolArg = 1, kIntArg = 2, kDoubleArg = 3, kStringArg = 5 };
  void addFlag(const char *shortName, const char *longName, int argType = kNoArg);
  struct Flag {
    std::string shortName, longName;
    int argType;
  };
  const std::vector<Flag> &flags() const { return fFlags; }

 private:
  std::vector<Flag> fFlags;
};

// The arguments of one call parsed against a syntax. create() reports a bad flag or a missing flag argument
// through the context and returns null.
class TargParser {
 public:
  static std::unique_ptr<TargParser> create(const Tsyntax &syntax, TcommandContext &ctx, bool strict);
  bool isFlagSet(const char *name) const;  // either name of the flag
  bool flagArgument(const char *name, TkslValue &value) const;
  bool flagArgument(const char *name, Tstring &value) const;
  const TkslArgs &positional() const { return fPositional; }
  bool anyFlagSet() const { return !fSet.empty(); }

 private:
  const Tsyntax *fSyntax = nullptr;
  std::map<std::string, TkslValue> fSet;  // by long name
  TkslArgs fPositional;
  const Tsyntax::Flag *find(const char *name) const;
};

// A command object: constructing one (usually as a global) registers it under its name.
class TmetaCommand {
 public:
  TmetaCommand(const char *name, int id);
  virtual ~TmetaCommand() = default;
  virtual const Tsyntax &syntax() = 0;
  virtual int doIt(TcommandContext &ctx) = 0;
  virtual unsigned access() const { return kCmdPure; }
  const std::string &name() const { return fName; }

 private:
  std::string fName;
};

// A command statement in canonical one-line source form, as the journal and scene writers keep it.
std::string commandSource(const std::string &name, const TkslArgs &args);

// The engine: variables, the deferred queue, where it is reading, and who hears each top-level statement.
class TcommandEngine {
 public:
  TcommandEngine();
  ~TcommandEngine();

  // Runs text. file names where it came from (empty for top level); journal records each statement of
  // top-level text through the recorder. Returns 0 when every statement succeeded; stops at the first error.
  // first_line numbers the text's first line in error reports.
  int execute(std::string_view text, const std::string &file = "", bool journal = false,
              TkslCmdResult *result = nullptr, bool reportErrors = true, int first_line = 1);
  // Sources a script: a name without "/" is looked up on the script path. Returns 0 on success.
  int source(const std::string &path);
  // Runs the file of exactly that name (relative to the working directory). Returns 0 on success.
  int runFile(const std::string &file);
  // Runs the deferred statements (evalDeferred) queued so far, and those they queue, up to a bound.
  void runDeferred();

  // Untrusted text runs with these refused (for fuzzing and checking scripts).
  void setAllowed(unsigned access) { fAllowed = access; }
  unsigned allowed() const { return fAllowed; }

  void setVariable(const std::string &name, TkslValue v) { fVariables[name] = std::move(v); }
  const TkslValue *variable(const std::string &name) const;

  // The journal hears each recorded statement in canonical form.
  std::function<void(const std::string &statement)> recorder;
  // Every statement run at any depth, for tests and tracing (name, file).
  std::function<void(const std::string &name, const std::string &file)> observer;

  // Set by "quit" (and the application) to stop the statements still to run.
  bool stopRequested = false;
  // The engine's loading state (set while managers are created at start-up).
  bool loading = false;

  const std::string &currentFile() const { return fFile; }
  int currentLine() const { return fLine; }
  // The line of the statement that failed in the last text that failed (0: the file could not be read).
  int failedLine() const { return fFailedLine; }
  std::string where() const;  // "file line N: " or "line N: "
  void defer(std::string text) { fDeferred.push_back(std::move(text)); }
  int depth() const { return fDepth; }
  std::vector<std::string> &sourcedFiles() { return fSourced; }  // every file sourced, for archive lists

 private:
  friend struct TcommandContext;
  std::map<std::string, TkslValue> fVariables;
  std::vector<std::string> fDeferred;
  std::vector<std::string> fSourced;
  std::string fFile;
  int fLine = 0;
  int fFailedLine = 0;
  int fDepth = 0;
  unsigned fAllowed = kCmdFiles | kCmdProcesses;
};

// The text as it may go to a terminal: control bytes (other than line end and tab) and bytes that are no
// UTF-8 shown as \xNN, so that a file of garbage cannot drive the terminal.
std::string terminalText(std::string_view text);

// Registers the core's built-in commands (source, print, file, optionVar, quit, help...). Safe to repeat.
void registerBuiltinCommands();

// The engine the application works with (null when none exists).
TcommandEngine *theCommandEngine();
void setTheCommandEngine(TcommandEngine *engine);

// The calls the launchers make (arguments as the launchers pass them). journal: record in the journal;
// reportErrors: show errors. undoable and echo are accepted for the callers' sake.
int executeCommand(const Tstring &text, bool journal, bool reportErrors, TkslCmdResult *result, int undoable,
                   int echo);
// A new result object (the caller deletes it), or null when the text failed.
TkslCmdResult *executeCommandWithResult(const Tstring &text, bool journal, bool reportErrors);
int sourceFile(const Tstring &path, int flags);
// Whether name exists on the script path; found receives the full name.
bool searchScriptPathForFile(const Tstring &name, Tstring *found = nullptr);
void displayError(const Tstring &text);
void displayWarning(const Tstring &text, bool showLocation = false);
void displayWarning(int messageId, bool showLocation);
void displayInfo(const Tstring &text);
void setResult(const Tstring &text);  // the result of the command running now
