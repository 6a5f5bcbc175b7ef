// The launchers' command line: the pre-scans, the main flag scan of startUp, the -optimizeRender sub-parser.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "environment.h"
#include "journal.h"
#include "kova_app.h"
#include "launcher_commands.h"
#include "services.h"
#include "usage_text.h"

namespace {
bool is(const char *word, const char *flag) {
  return strcmp(word, flag) == 0;
}
std::string slashes(std::string s) {
  for (auto &c : s)
    if (c == '\\') c = '/';
  return s;
}
// "-proj" copies its directory into a buffer of this size; a longer one is refused.
constexpr size_t kProjBufferSize = 1024;
}  // namespace

// Looks at every word, even one that is another flag's argument, and only ever sets the global.
void prescanKovabatch(int argc, char **argv) {
  for (int i = 0; i < argc; ++i)
    if (is(argv[i], "-builder") || is(argv[i], "-interactor")) impersonateBuilder = true;
}

// Has to run before startUp, whose own flag scan does not set gBatchMode yet tests it before
// opening the GUI. A match counts wherever the word stands, and nothing is cleared when no word
// matches. The prompt pointer may be null.
void prescanKova(int argc, char **argv, bool *prompt) {
  for (int i = 0; i < argc; ++i) {
    if (is(argv[i], "-render") || is(argv[i], "-prompt") || is(argv[i], "-batch")) gBatchMode = true;
    if (is(argv[i], "-prompt") && prompt) *prompt = true;
    if (is(argv[i], "-builder") || is(argv[i], "-interactor")) impersonateBuilder = true;
  }
}

// The widths are minimums filled with zeros: parts 8, 5, 12 and 34 give "000805120034". Four parts
// of 65535 make 20 characters, well within the buffer.
std::string formatCutIdentifier(const unsigned short parts[4]) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04d%02d%02d%04d", parts[0], parts[1], parts[2], parts[3]);
  return buf;
}

TkovaApp::TkovaApp(Program program) : fProgram(program) {
  registerLauncherCommands();
}
TkovaApp::~TkovaApp() = default;

// Rendering must be there for -render and -optimizeRender: met in-process, or by loading the renderer.
bool TkovaApp::ensureRendering() {
  if (Tcondition::find("RenderingExists", false)) return true;
  if (!TdynamicLoadManager::sDynamicLoad("libRenderSlice.so")) {
    // Reported even before the engine exists: a run that ends with status 1 says why.
    fflush(stdout);
    fprintf(stderr, "// Error: %s (%s)\n", coreMessageText(4176), TdynamicLoadManager::lastError().c_str());
    fflush(stderr);
    return false;
  }
  TdependGraph::sReloadRegistry();
  return true;
}

// Reads the words held in TbatchGlobals, which must be set beforehand, and calls create only if
// the result is still 0 after the scan. -render and -optimizeRender hand the rest of the line to
// their own parsers and end the scan, so main flags such as -log must stand before them to be
// handled here.
int TkovaApp::startUp() {
  unsigned short version[4];
  productVersion(version);
  std::string cut = formatCutIdentifier(version);
  snprintf(gCutIdentifier, sizeof gCutIdentifier, "%s", cut.c_str());

  int argc = TbatchGlobals::fArgc;
  char **argv = TbatchGlobals::fArgv;
  bool usage = false;
  fConsoleFlag = fProgram == kKovabatch;
  int result = 0;
  // Records the error but does not stop the scan; the caller chooses. A bad -proj goes on to the
  // next word, while the other flags that use this break out.
  auto missing = [&](const char *message) {
    fputs(message, stderr);
    usage = true;
    fCommandLineError = true;
  };
  // Words read as a flag's argument: examined again by the scan, but never taken as the scene.
  std::vector<bool> flag_argument(size_t(argc > 0 ? argc : 0) + 1, false);
  // Marks the following word without moving the scan on, so calling it twice for one flag is
  // harmless. Null means the flag was the last word.
  auto next = [&](int i) -> const char * {
    if (i + 1 >= argc) return nullptr;
    flag_argument[size_t(i) + 1] = true;
    return argv[i + 1];
  };

  for (int i = 1; i < argc; ++i) {
    const char *w = argv[i];
    if (is(w, "-v")) {
      printf("Kova Ubrant Edition %s, Cut Number %s\n", gApplicationVersionString, gCutIdentifier);
      fflush(stdout);
      result = 1;
      break;
    } else if (is(w, "-proj")) {
      const char *dir = next(i);
      // The longest directory accepted has 1023 characters, which leaves room for the ending NUL.
      // A refused word is not stepped over: in "-proj -render" the scan still acts on -render.
      if (!dir || dir[0] == '-' || strlen(dir) >= kProjBufferSize) {
        missing("No character string argument supplied for \"-proj\" flag.\n");
        continue;
      }
      KovaPutEnv(("KOVA_PROJECT=" + slashes(dir)).c_str());
      // Steps over the directory, so the scan does not examine it again as it does the arguments
      // of the other flags.
      ++i;
    } else if (is(w, "-render") || is(w, "-optimizeRender")) {
      bool render = is(w, "-render");
      if (render) fRenderMode = true;
      if (!ensureRendering()) {
        if (Tconsole::fpConsole) Tconsole::fpConsole->WaitForShutdown();
        exit(1);
      }
      if (render) {
        TdependGraph::setInGraph(true);
        // After -help or an earlier bad -proj the render flags are not parsed. fRenderMode is
        // already set by then, so the usage printed at the end is the render one.
        if (!usage) {
          setInteractive(false);
          fConsoleFlag = true;
          TbaseAccessor::appSetRenderBatchMode(true);
          result = parseRenderFlags(argc, argv, i + 1, usage, "-proj");
        }
      } else {
        fOptimizeMode = true;
        fConsoleFlag = true;
        result = runOptimizeParser(argc, argv, i + 1);
      }
      break;
    } else if (is(w, "-help")) {
      // The scan goes on, since a later -render changes which usage text is printed. Asking for
      // help is not marked as a command-line error, though the result is still 1.
      usage = true;
    } else if (is(w, "-b") || is(w, "-batch")) {
      fConsoleFlag = true;
    } else if (is(w, "-prompt")) {
      fConsoleFlag = true;
      setInteractive(true);
    } else if (is(w, "-baseUI")) {
      gKovaInBaseUIMode = true;
      fLoadLayout = false;
    } else if (is(w, "-nosplash")) {
      fShowSplash = false;
    } else if (is(w, "-default")) {
      setKeepDefaults(true);
    } else if (is(w, "-c") || is(w, "-command")) {
      if (!next(i)) {
        missing("No command string supplied for \"-command\" flag.\n");
        break;
      }
      fCommandGiven = true;
      fCommand = Tstring(next(i));
    } else if (is(w, "-script")) {
      if (!next(i)) {
        missing("No script name supplied for \"-script\" flag.\n");
        break;
      }
      fScriptGiven = true;
      fScriptPath = Tstring(slashes(next(i)));
    } else if (is(w, "-log")) {
      if (!next(i)) {
        missing("No file name supplied for \"-log\" flag.\n");
        break;
      }
      if (Tconsole::fpConsole) Tconsole::fpConsole->setLogFile(next(i));
    } else if (is(w, "-data") || is(w, "-file")) {
      if (!next(i)) {
        missing("No file name supplied for \"-file\" flag.\n");
        break;
      }
      fSceneFileGiven = true;
      fSceneFile = Tstring(slashes(next(i)));
    } else if (is(w, "-recover")) {
      Tjournal::recoverOnCreation();
      fRecover = true;
      // The journal name is optional: with no word after the flag, or one that starts with a dash,
      // recovery is just switched on. Any other word is taken as the journal, even if it was meant
      // as the scene.
      const char *journal = next(i);
      if (journal && journal[0] != '-' && !Tjournal::copyIntoPlace(journal)) {
        fprintf(stderr, "Cannot recover from journal file %s\n", journal);
        fCommandLineError = true;
        result = -1;
      }
    } else if (is(w, "-archive")) {
      setInteractive(false);
      fConsoleFlag = true;
      if (!next(i)) {
        missing("No file name supplied for \"-archive\" flag.\n");
        break;
      }
      fArchiveGiven = true;
      fArchiveFile = Tstring(next(i));
    } else if (is(w, "-A")) {
      if (!next(i)) {
        missing("No portID supplied for \"-A\" flag.\n");
        break;
      }
      TbaseAccessor::setRenderSendSignals(true, next(i));
    } else if (is(w, "-builder") || is(w, "-interactor")) {
      impersonateBuilder = true;
    } else if (w[0] == '-') {
      // The dash is tested before flag_argument, so an unknown dash word is refused even as an
      // argument: "-log -x" sets the log file and then fails here on -x.
      usage = true;
      fCommandLineError = true;
      break;
    } else if (flag_argument[size_t(i)]) {
      // the argument of the flag before it
    } else if (!fSceneFileGiven) {
      // The scene, wherever it stands ("kova -proj DIR scene.ksl" as much as "kova scene.ksl").
      fSceneFileGiven = true;
      // A later plain word is reported and ignored, but a later -file replaces this name: "a.ksl
      // -file b.ksl" leaves b.ksl as the scene.
      fSceneFile = Tstring(slashes(w));
    } else {
      fprintf(stderr, "%s: the word \"%s\" was not used; the scene is %s.\n",
              fProgram == kKova ? "kova" : "kovabatch", w, fSceneFile.asChar());
    }
  }

  // Usage replaces whatever result the scan had with 1, so create is not reached.
  if (usage) {
    fflush(stdout);
    fputs(fRenderMode ? renderUsageText(TbaseAccessor::strokeRenderLinked()).c_str()
                      : generalUsageText().c_str(),
          stderr);
    fflush(stderr);
    result = 1;
  }
  if (result != 0) return result;
  result = create(fConsoleFlag);
  if (result == 0 && fProgram == kKova && !gBatchMode) initGUI();
  return result;
}

// Returns 0 once both an input and an output file are known; otherwise prints the usage text and
// returns 1.
int TkovaApp::runOptimizeParser(int argc, char **argv, int first) {
  bool error = false;
  bool help = false;
  auto fail = [&](const std::string &message) {
    fputs(message.c_str(), stderr);
    error = true;
  };
  for (int k = first; k < argc && !error; ++k) {
    const char *w = argv[k];
    if (w[0] != '-') {
      // The two files are taken only as the last two words. In "kovabatch -optimizeRender -botRes
      // 512 in.ksl out.ksl" argc is 6 and in.ksl stands at index 4. A plain word elsewhere is
      // passed over without a message.
      if (k == argc - 2) {
        fSceneFileGiven = true;
        fSceneFile = Tstring(slashes(w));
        fOptimizeOutputFile = Tstring(slashes(argv[k + 1]));
        ++k;
      }
      continue;
    }
    if (is(w, "-help")) {
      // Setting error as well ends the loop and skips the missing-file message; help keeps the
      // request from being marked as a command-line error.
      help = error = true;
    } else if (is(w, "-noCleanup")) {
      fCleanUpScene = false;
    } else if (is(w, "-noBOT")) {
      fMakeBotFiles = false;
    } else if (is(w, "-botRes")) {
      if (k + 1 >= argc)
        fail("No integer argument supplied for \"-botRes\" flag.\n");
      else
        fBotResolution = atoi(argv[++k]);
    } else if (is(w, "-botLoca")) {
      if (k + 1 >= argc)
        fail("No string argument supplied for \"-botLoca\" flag.\n");
      else
        fBotLocation = Tstring(argv[++k]);
    } else if (is(w, "-tessFreeze")) {
      double *values[3] = {&fTessStart, &fTessEnd, &fTessBy};
      int read = 0;
      // Counts the words that convert, not the words taken: "1 10 x" uses up all three but leaves
      // read at 2, so the flag is refused. Start and end have been overwritten by then.
      for (int n = 0; n < 3 && k + 1 < argc; ++n) read += sscanf(argv[++k], "%lf", values[n]) == 1;
      if (read == 3)
        fTessFreezeGiven = true;
      else
        fail("Incorrect arguments specified for \"-tessFreeze\" flag.\n");
    } else {
      fail(std::string("Unknown optimizeRender flag '") + w + "'\n");
    }
  }
  if (!error && fSceneFileGiven && !fOptimizeOutputFile.isEmpty()) return 0;
  if (!error) {
    // The input may already be known from startUp, when a scene stood before -optimizeRender; then
    // it is the output that is reported missing.
    fputs(fSceneFileGiven ? "Missing output file for optimizeRender option.\n"
                          : "Missing input file for optimizeRender option.\n",
          stderr);
  }
  if (!help) fCommandLineError = true;
  fputs(optimizeUsageText().c_str(), stderr);
  fflush(stderr);
  return 1;
}
