// The command engine: values, results, the command registry, argument parsing and running statements.
#include "command_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "environment.h"
#include "ksl_parser.h"

// ---- values

TkslValue TkslValue::integer(long long v) {
  TkslValue x;
  x.kind = kInt;
  x.i = v;
  return x;
}
TkslValue TkslValue::number(double v) {
  TkslValue x;
  x.kind = kFloat;
  x.f = v;
  return x;
}
TkslValue TkslValue::text(std::string v) {
  TkslValue x;
  x.kind = kString;
  x.s = std::move(v);
  return x;
}
TkslValue TkslValue::texts(std::vector<std::string> v) {
  TkslValue x;
  x.kind = kStringArray;
  x.a = std::move(v);
  return x;
}
TkslValue TkslValue::flag(std::string word) {
  TkslValue x;
  x.kind = kFlag;
  x.s = std::move(word);
  return x;
}

// Builds the text from the shortest digits that read back as v: 12.5 comes as 1.25e+01, so the
// digits are 125 and the exponent 1, giving 12.5; 1500 has digits 15 and exponent 3, giving
// 1.5e+03.
static std::string float_text(double v) {
  // The shortest form that reads back the same, written as "%.<digits>g" writes it: the fewest
  // significant digits come from to_chars, and the %g rule (scientific below 1e-4 or from 10^digits on,
  // fixed otherwise) is applied to them here, without a printf per number.
  char sci[64];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  if (r.ec != std::errc() || !std::isfinite(v)) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
  }
  std::string_view text(sci, size_t(r.ptr - sci));
  size_t e = text.find('e');
  std::string out = text[0] == '-' ? "-" : "";
  std::string digits;
  for (char c : text.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so the + is stepped over.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  int count = int(digits.size());
  // A round number can land here too: 100 has one digit and exponent 2, so it is written 1e+02.
  if (exponent < -4 || exponent >= count) {
    out += digits[0];
    if (count > 1) out += "." + digits.substr(1);
    char exp[16];
    snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + exp;
  }
  // The exponent is -1 to -4 here: 0.0012 has digits 12 and exponent -3, so two zeros follow the
  // point.
  if (exponent < 0) return out + "0." + std::string(size_t(-exponent - 1), '0') + digits;
  out += digits.substr(0, size_t(exponent) + 1);
  if (count > exponent + 1) out += "." + digits.substr(size_t(exponent) + 1);
  return out;
}

std::string TkslValue::asText() const {
  switch (kind) {
    case kInt:
      return std::to_string(i);
    case kFloat:
      return float_text(f);
    case kStringArray: {
      std::string out;
      // Items are joined by one space without quotes, so the borders between items that contain
      // spaces are lost; source() keeps them.
      for (size_t k = 0; k < a.size(); ++k) out += (k ? " " : "") + a[k];
      return out;
    }
    default:
      return s;
  }
}

// Converting a double outside the range of long long is undefined, so values near and beyond the
// limits are pinned; 9.2e18 lies a little inside the limit of about 9.22e18. NaN gives 0, and
// fractions are cut toward zero: -2.7 gives -2.
static long long clamp_to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<long long>::max();
  if (v <= -9.2e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(v);
}

long long TkslValue::asInt() const {
  if (kind == kInt) return i;
  if (kind == kFloat) return clamp_to_int(f);
  // Text counts by its leading number: "12px" gives 12 and "px" gives 0. An array is read through
  // its joined text, so {"3", "4"} gives 3.
  return atoll(asText().c_str());
}

double TkslValue::asFloat() const {
  if (kind == kInt) return double(i);
  if (kind == kFloat) return f;
  return atof(asText().c_str());
}

static std::string quote(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::string TkslValue::source() const {
  switch (kind) {
    case kInt:
      return std::to_string(i);
    case kFloat: {
      // The n in the set is for nan and inf, which must not get a .0 either; 5 becomes 5.0, while
      // 1e+02 stays as it is.
      std::string t = float_text(f);
      // Keep it a float when read back.
      if (t.find_first_of(".eEn") == std::string::npos) t += ".0";
      return t;
    }
    case kFlag:
      return s;
    case kStringArray: {
      std::string out = "{";
      for (size_t k = 0; k < a.size(); ++k) out += (k ? ", " : "") + quote(a[k]);
      return out + "}";
    }
    default:
      return quote(s);
  }
}

// ---- text for the terminal

std::string terminalText(std::string_view text) {
  // Lets printable text, line ends and tabs through and shows other ASCII control bytes and broken
  // UTF-8 as hex, so the byte 0x1b becomes the four characters \x1b.
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char c) {
    char hex[5];
    snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f)
        escape(c);
      else
        out += char(c);
      ++i;
      continue;
    }
    // A whole UTF-8 sequence passes (names in any script); anything else is shown byte by byte.
    size_t len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
    // Bytes from 0xf5 up fell into the 3-byte case above but start no valid sequence.
    if (c >= 0xf5) len = 0;
    bool whole = len > 0 && i + len <= text.size();
    // Each following byte must have the form 10xxxxxx; the length check before this keeps the
    // reads inside text.
    for (size_t k = 1; whole && k < len; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    if (whole && len == 3) {
      unsigned char d = static_cast<unsigned char>(text[i + 1]);
      whole = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0);  // no overlong form, no surrogate
    }
    if (whole && len == 4) {
      unsigned char d = static_cast<unsigned char>(text[i + 1]);
      // 0xf0 with a second byte below 0x90 is overlong, and 0xf4 with one from 0x90 on lies above
      // U+10FFFF.
      whole = !(c == 0xf0 && d < 0x90) && !(c == 0xf4 && d >= 0x90);
    }
    if (whole) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      escape(c);
      ++i;
    }
  }
  return out;
}

// ---- results

bool TkslCmdResult::getResult(int &v) const {
  // Asked for strictly: a float result gives false and leaves v alone, while the double form also
  // takes integers.
  if (fType != kInt) return false;
  v = int(std::clamp<long long>(fInt, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  return true;
}
bool TkslCmdResult::getResult(double &v) const {
  if (fType != kFloat && fType != kInt) return false;
  v = fType == kInt ? double(fInt) : fFloat;
  return true;
}
bool TkslCmdResult::getResult(Tstring &v) const {
  if (fType != kString) return false;
  v = Tstring(fText);
  return true;
}
bool TkslCmdResult::getResult(TstringArray &v) const {
  if (fType != kStringArray) return false;
  v.assign(fArray.begin(), fArray.end());
  return true;
}
void TkslCmdResult::set(int v) {
  // fType alone says which member is valid; values set earlier in the others are left behind.
  fType = kInt;
  fInt = v;
}
void TkslCmdResult::set(double v) {
  fType = kFloat;
  fFloat = v;
}
void TkslCmdResult::set(const Tstring &v) {
  fType = kString;
  fText = v.str();
}
void TkslCmdResult::set(const TstringArray &v) {
  fType = kStringArray;
  fArray.clear();
  for (auto &s : v) fArray.push_back(s.str());
}

// A command that set no result gives empty text, so it can still be used as an argument or
// assigned to a variable.
TkslValue TkslCmdResult::asValue() const {
  switch (fType) {
    case kInt:
      return TkslValue::integer(fInt);
    case kFloat:
      return TkslValue::number(fFloat);
    case kStringArray:
      return TkslValue::texts(fArray);
    case kString:
      return TkslValue::text(fText);
    default:
      return TkslValue::text("");
  }
}

std::string TkslCmdResult::display() const {
  return asValue().asText();
}

// ---- registry

namespace {
struct Registered {
  TcommandFn fn;
  unsigned access;
  std::string help;
};
// The table is made on the first call, so commands registered from static objects find it ready
// whatever the order of initialization.
std::map<std::string, Registered> &registry() {
  static std::map<std::string, Registered> r;
  return r;
}
// Not owned: setTheCommandEngine stores the pointer, and the engine's destructor clears it if it
// is still the current one.
TcommandEngine *the_engine = nullptr;
TcommandContext *running = nullptr;  // the command running now (setResult)
// Limits nested execute calls; the check comes before fDepth is raised, so with 64 open the next
// is refused.
constexpr int kMaxSourceDepth = 64;
constexpr int kMaxDeferredRounds = 1000;
}  // namespace

void registerCommand(const std::string &name, TcommandFn fn, unsigned access, const std::string &help_line) {
  registry()[name] = Registered{std::move(fn), access, help_line};
}
bool commandIsRegistered(const std::string &name) {
  return registry().count(name) != 0;
}
std::vector<std::string> registeredCommandNames() {
  std::vector<std::string> names;
  for (auto &[n, r] : registry()) names.push_back(n);
  return names;
}
std::string registeredCommandHelp(const std::string &name) {
  auto it = registry().find(name);
  return it == registry().end() ? "" : it->second.help;
}

// The registered function keeps the this pointer, so the object must live as long as its command
// can be run.
TmetaCommand::TmetaCommand(const char *name, int) : fName(name) {
  // The access class is virtual: it is asked for when the command runs, once the object is whole.
  registerCommand(fName, [this](TcommandContext &ctx) {
    // Nonzero when access() has a bit that allowed() lacks: 6 against 2 leaves 4, and the command
    // is refused.
    if ((access() & ~ctx.engine.allowed()) != 0) return ctx.fail("\"" + fName + "\" is not allowed here.");
    return doIt(ctx);
  });
}

// ---- syntax and argument parsing

void Tsyntax::addFlag(const char *shortName, const char *longName, int argType) {
  fFlags.push_back({shortName, longName, argType});
}

const Tsyntax::Flag *TargParser::find(const char *name) const {
  std::string n = name[0] == '-' ? name + 1 : name;
  for (auto &f : fSyntax->flags())
    if (f.shortName == n || f.longName == n) return &f;
  return nullptr;
}

// Sorts the arguments into flags and positional values in one pass. Problems are reported here
// through ctx.fail, so a caller that gets null only has to return a status. The parser keeps a
// pointer to syntax, which must outlive it.
std::unique_ptr<TargParser> TargParser::create(const Tsyntax &syntax, TcommandContext &ctx, bool strict) {
  auto p = std::unique_ptr<TargParser>(new TargParser);
  p->fSyntax = &syntax;
  const TkslArgs &args = ctx.args;
  for (size_t k = 0; k < args.size(); ++k) {
    if (args[k].kind != TkslValue::kFlag) {
      p->fPositional.push_back(args[k]);
      continue;
    }
    const Tsyntax::Flag *f = p->find(args[k].s.c_str());
    if (!f) {
      // A lenient parse skips the unknown flag alone; a value after it is then taken as
      // positional.
      if (!strict) continue;
      ctx.fail("Invalid flag \"" + args[k].s + "\" for " + ctx.name + ".");
      return nullptr;
    }
    TkslValue v = TkslValue::integer(1);
    if (f->argType != Tsyntax::kNoArg) {
      // Another flag is not accepted as a value, so in file -rn -s the rename is reported as
      // lacking its argument.
      if (k + 1 >= args.size() || args[k + 1].kind == TkslValue::kFlag) {
        ctx.fail("Flag \"" + args[k].s + "\" of " + ctx.name + " needs an argument.");
        return nullptr;
      }
      v = args[++k];
    }
    // Stored under the long name, so the short and long spellings share one entry and the last one
    // given wins.
    p->fSet[f->longName] = v;
  }
  return p;
}

bool TargParser::isFlagSet(const char *name) const {
  const Tsyntax::Flag *f = find(name);
  return f && fSet.count(f->longName);
}
bool TargParser::flagArgument(const char *name, TkslValue &value) const {
  const Tsyntax::Flag *f = find(name);
  if (!f) return false;
  auto it = fSet.find(f->longName);
  if (it == fSet.end()) return false;
  value = it->second;
  return true;
}
bool TargParser::flagArgument(const char *name, Tstring &value) const {
  TkslValue v;
  if (!flagArgument(name, v)) return false;
  value = Tstring(v.asText());
  return true;
}

// Spells a call as one statement: print with the text a and the integer 5 becomes print "a" 5;
// with the semicolon included.
std::string commandSource(const std::string &name, const TkslArgs &args) {
  std::string out = name;
  for (auto &a : args) out += " " + a.source();
  return out + ";";
}

// ---- context

int TcommandContext::fail(const std::string &msg) {
  // Standard output is flushed first so that earlier print text appears before the error when both
  // go to one terminal.
  fflush(stdout);
  fprintf(stderr, "// Error: %s%s\n", engine.where().c_str(), terminalText(msg).c_str());
  fflush(stderr);
  return 1;
}
void TcommandContext::warn(const std::string &msg) {
  fflush(stdout);
  fprintf(stderr, "// Warning: %s%s\n", engine.where().c_str(), terminalText(msg).c_str());
  fflush(stderr);
}

// ---- engine

TcommandEngine::TcommandEngine() = default;
TcommandEngine::~TcommandEngine() {
  if (the_engine == this) the_engine = nullptr;
}

const TkslValue *TcommandEngine::variable(const std::string &name) const {
  auto it = fVariables.find(name);
  return it == fVariables.end() ? nullptr : &it->second;
}

std::string TcommandEngine::where() const {
  if (fDepth == 0) return "";
  if (fFile.empty()) return fLine > 1 ? "line " + std::to_string(fLine) + ": " : "";
  return fFile + " line " + std::to_string(fLine) + ": ";
}

namespace {

// Runs statements against an engine; reports errors at their file and line.
class Runner {
 public:
  Runner(TcommandEngine &e, bool report) : e_(e), report_(report) {}

  // 0 on success; the value of the statement in result.
  int run(const KslStatement &st, TkslCmdResult &result, std::vector<std::string> &names) {
    // A plain value assignment names no command. The value is evaluated first, so a failure leaves
    // the old variable in place.
    if (st.assignValueOnly) {
      TkslValue v;
      if (!eval(st.args[0], v, names)) return 1;
      e_.setVariable(st.assignTo, std::move(v));
      result.clear();
      return 0;
    }
    TkslArgs args;
    // Arguments are evaluated before the command is looked up, so commands nested in them have
    // already run when the name proves unknown or not allowed.
    for (auto &a : st.args) {
      TkslValue v;
      if (!eval(a, v, names)) return 1;
      args.push_back(std::move(v));
    }
    auto it = registry().find(st.name);
    if (it == registry().end()) return error("Unknown command \"" + st.name + "\".");
    if ((it->second.access & ~e_.allowed()) != 0) return error("\"" + st.name + "\" is not allowed here.");
    if (e_.observer) e_.observer(st.name, e_.currentFile());
    TcommandFn fn = it->second.fn;  // a command may register others while it runs
    TcommandContext ctx{e_, st.name, args, {}};
    // Saved because commands nest: when an inner command ends, setResult must reach the outer one
    // again.
    TcommandContext *outer = running;
    running = &ctx;
    int status = fn(ctx);
    running = outer;
    result = ctx.result;
    if (status != 0) return status;
    if (!st.assignTo.empty()) e_.setVariable(st.assignTo, result.asValue());
    return 0;
  }

 private:
  int error(const std::string &msg) {
    // This silences only the messages made here; a command's own fail prints in either case.
    if (report_) {
      fflush(stdout);
      fprintf(stderr, "// Error: %s%s\n", e_.where().c_str(), terminalText(msg).c_str());
      fflush(stderr);
    }
    return 1;
  }

  bool eval(const KslExpr &x, TkslValue &out, std::vector<std::string> &names) {
    switch (x.kind) {
      case KslExpr::kLiteral:
        out = x.literal;
        return true;
      case KslExpr::kVariable: {
        const TkslValue *v = e_.variable(x.variable);
        if (!v) return error("Undefined variable \"$" + x.variable + "\"."), false;
        out = *v;
        return true;
      }
      case KslExpr::kCommand: {
        TkslCmdResult r;
        // A nested command goes through the same checks as a statement, and its result becomes the
        // value of the expression.
        if (run(*x.command, r, names) != 0) return false;
        out = r.asValue();
        return true;
      }
      case KslExpr::kArray: {
        std::vector<std::string> items;
        for (auto &i : x.items) {
          TkslValue v;
          if (!eval(i, v, names)) return false;
          items.push_back(v.asText());
        }
        out = TkslValue::texts(std::move(items));
        return true;
      }
    }
    return false;
  }

  TcommandEngine &e_;
  bool report_;
};

}  // namespace

int TcommandEngine::execute(std::string_view text, const std::string &file, bool journal,
                            TkslCmdResult *result, bool reportErrors, int first_line) {
  if (fDepth >= kMaxSourceDepth) {
    // Text that runs text (sourcing, saveChanges, deferred runs) can come back to itself: stop it here.
    if (reportErrors) {
      fflush(stdout);
      fprintf(stderr, "// Error: %sCommands run each other too deeply.\n", where().c_str());
      fflush(stderr);
    }
    return 1;
  }
  std::vector<KslStatement> statements;
  KslParseError perr;
  std::string outer_file = fFile;
  int outer_line = fLine;
  fFile = file;
  ++fDepth;
  int status = 0;
  // The whole text is parsed before a statement runs, so a syntax error in the last line keeps the
  // first from running.
  if (!parseKsl(text, statements, perr, first_line)) {
    fLine = perr.line;
    if (reportErrors) {
      fflush(stdout);
      fprintf(stderr, "// Error: %sSyntax error: %s\n", where().c_str(), terminalText(perr.message).c_str());
      fflush(stderr);
    }
    status = 1;
  }
  TkslCmdResult last;
  std::vector<std::string> names;
  // Ends at the first failure or once a quit sets stopRequested; a stop by itself leaves the
  // status as it is.
  for (size_t k = 0; status == 0 && k < statements.size() && !stopRequested; ++k) {
    const KslStatement &st = statements[k];
    fLine = st.line;
    // A quit in the journal would end its own replay.
    if (journal && fDepth == 1 && recorder && st.name != "quit") recorder(statementSource(st));
    Runner runner(*this, reportErrors);
    status = runner.run(st, last, names);
  }
  // The outermost text that failed names the line last, so a caller sees the line of its own file.
  if (status != 0) fFailedLine = fLine;
  --fDepth;
  fFile = outer_file;
  fLine = outer_line;
  if (result) *result = last;
  if (fDepth == 0) {
    int failed = fFailedLine;  // deferred text is not this text: its failures name no line of it
    runDeferred();
    fFailedLine = failed;
  }
  return status;
}

int TcommandEngine::source(const std::string &path) {
  std::string full = findScript(path);
  if (full.empty()) {
    fflush(stdout);
    fprintf(stderr, "// Error: %sCannot find script \"%s\".\n", where().c_str(), path.c_str());
    fflush(stderr);
    return 1;
  }
  return runFile(full);
}

int TcommandEngine::runFile(const std::string &full) {
  auto fail = [&](const std::string &msg) {
    fflush(stdout);
    fprintf(stderr, "// Error: %s%s\n", where().c_str(), terminalText(msg).c_str());
    fflush(stderr);
    return 1;
  };
  // Cleared so that a script that cannot be opened is not blamed on a line of an earlier run.
  fFailedLine = 0;
  if (fDepth >= kMaxSourceDepth) return fail("Scripts source each other too deeply (\"" + full + "\").");
  struct stat st;
  if (stat(full.c_str(), &st) != 0) return fail("Cannot open \"" + full + "\": " + strerror(errno) + ".");
  // Opening a pipe could block and a directory gives no text, so only regular files go on.
  if (!S_ISREG(st.st_mode)) return fail("\"" + full + "\" is not a file.");
  std::ifstream in(full, std::ios::binary);
  if (!in) return fail("Cannot open \"" + full + "\": " + strerror(errno) + ".");
  std::stringstream text;
  text << in.rdbuf();
  // An empty file is accepted: it sets the fail bit on text only, in.bad() stays false, and no
  // statement runs.
  if (in.bad()) return fail("Cannot read \"" + full + "\".");
  fSourced.push_back(full);
  return execute(text.str(), full, false, nullptr, true);
}

void TcommandEngine::runDeferred() {
  // The limit ends a command that keeps deferring itself; whatever is still queued after 1000
  // rounds or a stop is thrown away below.
  for (int round = 0; round < kMaxDeferredRounds && !fDeferred.empty() && !stopRequested; ++round) {
    std::vector<std::string> now;
    // Swapping empties the queue first, so text that defers more text adds to the next round and
    // not to the vector being walked.
    now.swap(fDeferred);
    for (auto &t : now) {
      ++fDepth;  // deferred text runs below the top level: not journaled again, no nested flush
      execute(t, "", false, nullptr, true);
      --fDepth;
    }
  }
  fDeferred.clear();
}

TcommandEngine *theCommandEngine() {
  return the_engine;
}
void setTheCommandEngine(TcommandEngine *engine) {
  the_engine = engine;
}

// ---- the launchers' calls

int executeCommand(const Tstring &text, bool journal, bool reportErrors, TkslCmdResult *result, int, int) {
  TcommandEngine *e = theCommandEngine();
  if (!e) return 1;
  return e->execute(text.str(), "", journal, result, reportErrors);
}

// Returns a new result that the caller must delete. Null means either that there is no engine or
// that the text failed.
TkslCmdResult *executeCommandWithResult(const Tstring &text, bool journal, bool reportErrors) {
  TcommandEngine *e = theCommandEngine();
  if (!e) return nullptr;
  auto *r = new TkslCmdResult;
  if (e->execute(text.str(), "", journal, r, reportErrors) != 0) {
    delete r;
    return nullptr;
  }
  return r;
}

int sourceFile(const Tstring &path, int) {
  TcommandEngine *e = theCommandEngine();
  if (!e) return 1;
  int status = e->source(path.str());
  // execute has already emptied the queue if the script ran from the top level; this covers a
  // script that was not found, when execute was never reached.
  if (e->depth() == 0) e->runDeferred();
  return status;
}

bool searchScriptPathForFile(const Tstring &name, Tstring *found) {
  std::string full = findScript(name.str());
  if (full.empty()) return false;
  if (found) *found = Tstring(full);
  return true;
}

void displayError(const Tstring &text) {
  fflush(stdout);
  std::string where = theCommandEngine() ? theCommandEngine()->where() : "";
  // Avoids a second line end when the text brings its own; the empty check comes first because
  // back() needs at least one character.
  bool ends = !text.isEmpty() && text.str().back() == '\n';
  fprintf(stderr, "// Error: %s%s%s", where.c_str(), terminalText(text.str()).c_str(), ends ? "" : "\n");
  fflush(stderr);
}

void displayWarning(const Tstring &text, bool) {
  fflush(stdout);
  std::string where = theCommandEngine() ? theCommandEngine()->where() : "";
  bool ends = !text.isEmpty() && text.str().back() == '\n';
  fprintf(stderr, "// Warning: %s%s%s", where.c_str(), terminalText(text.str()).c_str(), ends ? "" : "\n");
  fflush(stderr);
}

void displayWarning(int messageId, bool showLocation) {
  displayWarning(TstringIdNumber(messageId), showLocation);
}

void displayInfo(const Tstring &text) {
  fprintf(stdout, "%s\n", text.asChar());
  fflush(stdout);
}

void setResult(const Tstring &text) {
  // Goes to the innermost running command; outside a command the text is dropped.
  if (running) running->result.set(text);
}
