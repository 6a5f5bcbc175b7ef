// The core's built-in commands: scripts, output, option variables, scene files, and the start-up and
// shutdown commands the launchers run.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "application.h"
#include "command_engine.h"
#include "file_write.h"
#include "prefs.h"
#include "scene.h"
#include "scene_open.h"

// Gives scripts their basic commands, each a function that reads its arguments from a
// TcommandContext, may store a result there and returns 0 or a failure status.
// registerBuiltinCommands puts them in the registry with access bits and a help line, and the
// engine finds them there by name. Scene commands work on the current scene, which scene() makes
// when there is none; requires and fileInfo mark it changed, so that file refuses to drop it
// without -force. source and saveChanges run further text through the same engine and pass its
// failure status on, while evalDeferred only queues it.
std::string registeredCommandHelp(const std::string &name);

namespace {

// Makes a scene when there is none, so the commands below need no null check. Call it again after
// a scene is made or opened instead of keeping the reference.
Tscene &scene() {
  if (!Tscene::current()) Tscene::makeNew();
  return *Tscene::current();
}

// Counts only the arguments that are not flags: with n = 2, -q "key" counts as 1 and fails.
// Returns 0 when there are enough and otherwise the nonzero status of fail, so a caller can return
// it directly.
int need_args(TcommandContext &ctx, size_t n, const char *usage) {
  size_t plain = 0;
  for (auto &a : ctx.args) plain += a.kind != TkslValue::kFlag;
  if (plain < n) return ctx.fail(std::string("Usage: ") + usage);
  return 0;
}

// Booleans as the commands take them: on/off, true/false, yes/no or a number.
bool bool_word(const TkslValue &v) {
  if (v.isNumber()) return v.asInt() != 0;
  std::string w = v.asText();
  for (auto &c : w) c = char(tolower(static_cast<unsigned char>(c)));
  if (w == "on" || w == "true" || w == "yes") return true;
  if (w == "off" || w == "false" || w == "no") return false;
  // Other words count by their leading number: "3" is true, and a word without one, such as
  // "maybe", is false rather than an error.
  return atoi(w.c_str()) != 0;
}

int cmd_source(TcommandContext &ctx) {
  if (int s = need_args(ctx, 1, "source \"script.ksl\"")) return s;
  // The script's status becomes this command's, so a failing script also stops the one that
  // sourced it.
  return ctx.engine.source(ctx.args[0].asText());
}

int cmd_print(TcommandContext &ctx) {
  std::string out;
  // Nothing is put between or after the values: print "a" 1 writes a1 with no line end.
  for (auto &a : ctx.args) out += a.asText();
  fputs(out.c_str(), stdout);
  fflush(stdout);
  return 0;
}

int cmd_error(TcommandContext &ctx) {
  std::string msg;
  for (auto &a : ctx.args) msg += a.asText();
  return ctx.fail(msg);
}

int cmd_warning(TcommandContext &ctx) {
  std::string msg;
  for (auto &a : ctx.args) msg += a.asText();
  ctx.warn(msg);
  return 0;
}

// optionVar -iv/-fv/-sv/-sva name value, -ca/-rm/-q/-ex name, -l; several flags in one call.
int cmd_option_var(TcommandContext &ctx) {
  TprefOptionVars *vars = TglobalPrefMgr::optionVars();
  if (!vars) return ctx.fail("There are no option variables.");
  const TkslArgs &a = ctx.args;
  struct Flag {
    const char *shortName, *longName;
    // 1 means a name and a value, 0 a name alone, and -1 a flag that stands by itself.
    int values;  // arguments after the name
  };
  static const Flag flags[] = {{"-iv", "-intValue", 1},    {"-fv", "-floatValue", 1},
                               {"-sv", "-stringValue", 1}, {"-sva", "-stringValueAppend", 1},
                               {"-ca", "-clearArray", 0},  {"-rm", "-remove", 0},
                               {"-q", "-query", 0},        {"-ex", "-exists", 0},
                               {"-l", "-list", -1}};
  if (a.empty()) return ctx.fail("Usage: optionVar -iv|-fv|-sv|-sva name value | -q|-ex|-rm|-ca name | -l");
  // Flags take effect from left to right, so those before a faulty one have already changed the
  // variables when the call fails. A later -q, -ex or -l replaces the result of an earlier one.
  for (size_t k = 0; k < a.size();) {
    const Flag *f = nullptr;
    for (auto &g : flags)
      if (a[k].isFlag(g.shortName) || a[k].isFlag(g.longName)) f = &g;
    if (!f) return ctx.fail("Invalid argument \"" + a[k].asText() + "\" for optionVar.");
    if (f->values < 0) {
      std::vector<std::string> names;
      for (auto &[n, v] : vars->vars()) names.push_back(n);
      ctx.result.set(TstringArray(names.begin(), names.end()));
      ++k;
      continue;
    }
    // Checks that the last argument this flag needs exists: for -iv at k = 0 that is index 2, so a
    // size of 2 fails and 3 passes.
    if (k + 1 + size_t(f->values) >= a.size())
      return ctx.fail(std::string("Flag ") + f->shortName + " of optionVar needs " +
                      (f->values ? "a name and a value." : "a name."));
    std::string name = a[k + 1].asText();
    const TkslValue *value = f->values ? &a[k + 2] : nullptr;
    // The short name stands for both spellings, so -intValue also takes the -iv branch.
    std::string which = f->shortName;
    if (which == "-iv")
      vars->addVar(name, TkslValue::integer(value->asInt()));
    else if (which == "-fv")
      vars->addVar(name, TkslValue::number(value->asFloat()));
    else if (which == "-sv")
      vars->addVar(name, TkslValue::text(value->asText()));
    else if (which == "-sva")
      vars->appendToArray(name, value->asText());
    else if (which == "-ca")
      vars->addVar(name, TkslValue::texts({}));
    else if (which == "-rm")
      vars->removeVar(name);
    else if (which == "-ex")
      ctx.result.set(vars->getVar(name) ? 1 : 0);
    else if (which == "-q") {
      // A missing variable answers 0, just like an integer variable that holds 0; -ex tells the
      // two apart.
      const TkslValue *v = vars->getVar(name);
      if (!v)
        ctx.result.set(0);
      else if (v->kind == TkslValue::kInt)
        ctx.result.set(int(v->asInt()));
      else if (v->kind == TkslValue::kFloat)
        ctx.result.set(v->f);
      else if (v->kind == TkslValue::kStringArray)
        ctx.result.set(TstringArray(v->a.begin(), v->a.end()));
      else
        ctx.result.set(Tstring(v->s));
    }
    k += 2 + size_t(f->values);
  }
  return 0;
}

const Tsyntax &file_syntax() {
  // Built once and kept for the whole run, because TargParser stores a pointer to the syntax and
  // not a copy.
  static Tsyntax s = [] {
    Tsyntax x;
    x.addFlag("f", "force");
    x.addFlag("o", "open");
    x.addFlag("new", "newFile");
    x.addFlag("s", "save");
    x.addFlag("ea", "exportAll");
    x.addFlag("typ", "type", Tsyntax::kStringArg);
    x.addFlag("rn", "rename", Tsyntax::kStringArg);
    x.addFlag("q", "query");
    x.addFlag("sn", "sceneName");
    x.addFlag("mf", "modified");
    return x;
  }();
  return s;
}

// file: -new, -o path, -s, -ea path [-type kovaUbr], -rn path, -q -sn|-mf; -f forces past unsaved changes.
int cmd_file(TcommandContext &ctx) {
  auto args = TargParser::create(file_syntax(), ctx, true);
  if (!args) return 1;
  Tscene &sc = scene();
  std::string path = args->positional().empty() ? "" : args->positional()[0].asText();
  bool force = args->isFlagSet("f");
  // Queries come first and return, so other flags in the same call do no work.
  if (args->isFlagSet("q")) {
    if (args->isFlagSet("sn"))
      ctx.result.set(Tstring(sc.fileName()));
    else if (args->isFlagSet("mf"))
      ctx.result.set(sc.isChanged() ? 1 : 0);
    else
      return ctx.fail("file -q needs -sceneName or -modified.");
    return 0;
  }
  // Only these two replace the scene, so only they are held back by unsaved changes. With both
  // given, -new wins.
  bool opening = args->isFlagSet("o"), making = args->isFlagSet("new");
  if ((opening || making) && sc.isChanged() && !force)
    return ctx.fail("The current scene has unsaved changes; use -force to discard them.");
  if (making) {
    Tscene::makeNew();
    ctx.result.set(Tstring(""));
    return 0;
  }
  if (opening) {
    if (path.empty()) return ctx.fail("file -o needs the name of the scene to open.");
    std::string error;
    if (!openSceneFile(ctx.engine, path, error)) return ctx.fail(error);
    // Asked afresh, since sc was taken before the open and may no longer be the current scene.
    ctx.result.set(Tstring(Tscene::current()->fileName()));
    return 0;
  }
  // A rename without -s is finished here; with -s it goes on, so file -rn "b.ksl" -s writes the
  // scene under its new name. The new name stays even if that write fails.
  if (Tstring to; args->flagArgument("rn", to)) {
    sc.setFileName(to.str());
    ctx.result.set(to);
    if (!args->isFlagSet("s")) return 0;
  }
  bool saving = args->isFlagSet("s"), exporting = args->isFlagSet("ea");
  if (!saving && !exporting)
    return ctx.fail("file needs one of -new, -open, -save, -exportAll, -rename or -query.");
  if (Tstring type; args->flagArgument("type", type) && type.str() != "kovaUbr")
    return ctx.fail("Unknown file type \"" + type.str() + "\"; the scene type is kovaUbr.");
  // -s wins over -ea when both are given and ignores the path; an export uses the first positional
  // argument and leaves the scene's own name alone.
  std::string target = saving ? sc.fileName() : path;
  if (target.empty())
    return ctx.fail(saving ? "The scene has no name yet; use -rename first." : "file -ea needs a file name.");
  std::string error;
  if (!writeWholeFile(target, sc.writeScript(), error))
    return ctx.fail("Cannot write \"" + target + "\": " + error + ".");
  // Reached only after a successful write. An export is a copy, so the scene still counts as
  // changed.
  if (saving) sc.setChanged(false);
  ctx.result.set(Tstring(target));
  return 0;
}

int cmd_eval_deferred(TcommandContext &ctx) {
  if (int s = need_args(ctx, 1, "evalDeferred \"command\"")) return s;
  // The text runs after the outermost execute has finished its statements, so its failure cannot
  // change the status of the script that queued it.
  ctx.engine.defer(ctx.args[0].asText());
  return 0;
}

// pluginInfo: this core loads no plug-ins; what a scene requires is what it says with "requires".
int cmd_plugin_info(TcommandContext &ctx) {
  bool query = false;
  // Looked for in advance, so that -q works on either side of the flag it belongs to.
  for (auto &a : ctx.args) query |= a.isFlag("-q") || a.isFlag("-query");
  for (auto &a : ctx.args) {
    if (a.isFlag("-pluginsInUse") || a.isFlag("-pu")) {
      if (!query) return ctx.fail("pluginInfo -pluginsInUse is a query (-q).");
      TstringArray pairs;
      // A flat list of name and version in turn: one requirement of "p" at "1.0" gives {"p",
      // "1.0"}.
      for (auto &[p, v] : scene().requirements()) pairs.push_back(Tstring(p)), pairs.push_back(Tstring(v));
      ctx.result.set(pairs);
    } else if (a.isFlag("-listPlugins") || a.isFlag("-ls")) {
      ctx.result.set(TstringArray{});
    } else if (!(a.isFlag("-q") || a.isFlag("-query") || a.isFlag("-loadPluginPrefs") || a.isFlag("-lpp") ||
                 a.isFlag("-savePluginPrefs") || a.isFlag("-spp"))) {
      return ctx.fail("Invalid argument \"" + a.asText() + "\" for pluginInfo.");
    }
  }
  return 0;
}

int cmd_undo_info(TcommandContext &ctx) {
  // Null without an application or after deleteUndoManager; the query then answers 0 and a setting
  // is dropped.
  TundoManager *undo = gTheApplication ? gTheApplication->undoManager() : nullptr;
  const TkslArgs &a = ctx.args;
  bool query = false;
  for (auto &v : a) query |= v.isFlag("-q") || v.isFlag("-query");
  for (size_t k = 0; k < a.size(); ++k) {
    if (!(a[k].isFlag("-st") || a[k].isFlag("-state"))) continue;
    if (query) {
      ctx.result.set(undo && undo->enabled() ? 1 : 0);
    } else {
      if (k + 1 >= a.size()) return ctx.fail("undoInfo -state needs on or off.");
      if (undo) undo->setEnabled(bool_word(a[++k]));
    }
  }
  return 0;
}

// The documentation server: its state only; this core serves no pages.
bool doc_server_running = false;
// The state outlives the call and is shared by the whole process. Arguments apply in order, so
// docServer -start -q answers 1.
int cmd_doc_server(TcommandContext &ctx) {
  for (auto &a : ctx.args) {
    if (a.isFlag("-start"))
      doc_server_running = true;
    else if (a.isFlag("-stop"))
      doc_server_running = false;
    else if (a.isFlag("-q") || a.isFlag("-query"))
      ctx.result.set(doc_server_running ? 1 : 0);
    else
      return ctx.fail("Invalid argument \"" + a.asText() + "\" for docServer.");
  }
  return 0;
}

// Commands whose work does not exist in this core: they succeed and count nothing done.
int cmd_nothing_to_do(TcommandContext &ctx) {
  ctx.result.set(0);
  return 0;
}
int cmd_succeed(TcommandContext &) {
  return 0;
}

// saveChanges "cmd": the console has no one to ask, so the answer is "go on" (1) and the command runs.
int cmd_save_changes(TcommandContext &ctx) {
  if (!ctx.args.empty() && !ctx.args[0].asText().empty()) {
    // Passing the current file keeps error messages of the inner text tied to the script that
    // called. A failure is returned before the result is set to 1.
    if (int s = ctx.engine.execute(ctx.args[0].asText(), ctx.engine.currentFile())) return s;
  }
  ctx.result.set(1);
  return 0;
}

int cmd_delete_ui(TcommandContext &ctx) {
  if (int s = need_args(ctx, 1, "deleteUI \"name\"")) return s;
  return ctx.fail("There is no window \"" + ctx.args[0].asText() + "\" in a console run.");
}

int cmd_quit(TcommandContext &ctx) {
  int force = Tapplication::kQuitNormal;
  for (auto &a : ctx.args) {
    // max keeps the stronger level whatever the order: -abort -force stays at kQuitForced (2) and
    // does not drop to 1.
    if (a.isFlag("-f") || a.isFlag("-force"))
      force = std::max(force, int(Tapplication::kQuitNoSceneCheck));
    else if (a.isFlag("-a") || a.isFlag("-abort"))
      force = Tapplication::kQuitForced;
    else
      return ctx.fail("Invalid argument \"" + a.asText() + "\" for quit.");
  }
  if (!gTheApplication) {
    ctx.engine.stopRequested = true;
    return 0;
  }
  Tstring reason;
  // An answer of -1 is turned into an error with the text from reason; the base quit answers 1 and
  // leaves reason untouched.
  int r = gTheApplication->quit(force, &reason);
  if (r == -1) return ctx.fail(reason.str());
  if (r == 0) ctx.result.set(0);  // the user chose to stay
  return 0;
}

int cmd_help(TcommandContext &ctx) {
  if (!ctx.args.empty()) {
    std::string name = ctx.args[0].asText();
    // Checked first because registeredCommandHelp gives an empty string both for an unknown name
    // and for a command without a help line.
    if (!commandIsRegistered(name)) return ctx.fail("Unknown command \"" + name + "\".");
    std::string line = registeredCommandHelp(name);
    ctx.result.set(Tstring(line.empty() ? name : line));
    printf("%s\n", line.empty() ? name.c_str() : line.c_str());
    return 0;
  }
  TstringArray names;
  for (auto &n : registeredCommandNames()) {
    names.push_back(Tstring(n));
    printf("%s\n", n.c_str());
  }
  fflush(stdout);
  ctx.result.set(names);
  return 0;
}

int cmd_requires(TcommandContext &ctx) {
  if (int s = need_args(ctx, 2, "requires \"plugin\" \"version\"")) return s;
  scene().addRequirement(ctx.args[0].asText(), ctx.args[1].asText());
  // Without this, file -new or -o would drop the new requirement without asking for -force.
  scene().setChanged(true);
  return 0;
}

int cmd_file_info(TcommandContext &ctx) {
  const TkslArgs &a = ctx.args;
  if (!a.empty() && (a[0].isFlag("-q") || a[0].isFlag("-query"))) {
    if (a.size() < 2) return ctx.fail("Usage: fileInfo -q \"key\"");
    // An unknown key is not an error: the status is 0 and the result stays unset.
    for (auto &[k, v] : scene().fileInfo())
      if (k == a[1].asText()) ctx.result.set(Tstring(v));
    return 0;
  }
  if (int s = need_args(ctx, 2, "fileInfo \"key\" \"value\"")) return s;
  scene().setFileInfo(a[0].asText(), a[1].asText());
  scene().setChanged(true);
  return 0;
}

struct Builtin {
  const char *name;
  TcommandFn fn;
  unsigned access;
  const char *help;
};

}  // namespace

void registerBuiltinCommands() {
  static const Builtin table[] = {
      {"source", cmd_source, kCmdFiles, "source \"script.ksl\": runs a script found on the script path"},
      {"print", cmd_print, kCmdPure,
       "print value...: writes the values to standard output, one after the other"},
      {"error", cmd_error, kCmdPure, "error \"text\": reports an error and stops the script"},
      {"warning", cmd_warning, kCmdPure, "warning \"text\": reports a warning"},
      {"optionVar", cmd_option_var, kCmdPure,
       "optionVar -iv|-fv|-sv|-sva name value | -q|-ex|-rm|-ca name | -l"},
      {"file", cmd_file, kCmdFiles,
       "file [-f] -new | -o scene.ksl | -s | -ea out.ksl [-type kovaUbr] | -rn name | -q -sn|-mf"},
      {"evalDeferred", cmd_eval_deferred, kCmdPure,
       "evalDeferred \"command\": runs the command once the current one ends"},
      {"pluginInfo", cmd_plugin_info, kCmdPure,
       "pluginInfo -q -pluginsInUse | -loadPluginPrefs | -savePluginPrefs"},
      {"undoInfo", cmd_undo_info, kCmdPure, "undoInfo -st on|off | -q -st"},
      {"docServer", cmd_doc_server, kCmdPure, "docServer -start | -stop | -q"},
      {"cleanUpScene", cmd_nothing_to_do, kCmdPure, "cleanUpScene level: removes unused data from the scene"},
      {"botifyAll", cmd_nothing_to_do, kCmdPure, "botifyAll ...: converts file textures to BOT files"},
      {"tessellationFreeze", cmd_nothing_to_do, kCmdPure, "tessellationFreeze -start s -end e -by b"},
      {"saveChanges", cmd_save_changes, kCmdPure,
       "saveChanges \"command\": asks to save a changed scene, then runs the command"},
      {"deleteUI", cmd_delete_ui, kCmdPure, "deleteUI \"window\": deletes a window"},
      {"hotBox", cmd_succeed, kCmdPure, "hotBox -release"},
      {"quit", cmd_quit, kCmdProcesses, "quit [-force] [-abort]: ends the application"},
      {"syncPreferencesOptVars", cmd_succeed, kCmdPure, "syncPreferencesOptVars \"syncOptToCurrent\""},
      {"syncGlobalOptVars", cmd_succeed, kCmdPure, "syncGlobalOptVars"},
      {"saveToolSettings", cmd_succeed, kCmdPure, "saveToolSettings"},
      {"saveOutlinerSettings", cmd_succeed, kCmdPure, "saveOutlinerSettings"},
      {"help", cmd_help, kCmdPure, "help [command]: lists the commands, or shows how to use one"},
      {"requires", cmd_requires, kCmdPure, "requires \"plugin\" \"version\": a plug-in the scene needs"},
      {"fileInfo", cmd_file_info, kCmdPure,
       "fileInfo \"key\" \"value\" | -q \"key\": notes kept with the scene"},
  };
  // A name that is already registered keeps its function, so a launcher can supply its own
  // beforehand, and a second call changes nothing.
  for (auto &b : table)
    if (!commandIsRegistered(b.name)) registerCommand(b.name, b.fn, b.access, b.help);
}
