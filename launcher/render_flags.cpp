// The render flag language of "-render": argument readers, the flag table, and the override record it fills.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "environment.h"
#include "kova_app.h"
#include "project_paths.h"
#include "render_globals_overrides.h"
#include "scene_commands.h"
#include "services.h"

namespace {

// The kind decides how read() takes the words after a flag and which field of Value it fills.
// kDouble and kFloat are read alike into d, the narrowing being left to the action. kText turns
// backslashes into slashes and refuses a word beginning with '-', while kWord takes the next word
// as typed.
enum Kind { kDouble, kFloat, kInt, kBool, kText, kBoolOrNames, kNames, kWord, kNone };

// The state of one parse, shared by the readers and the actions. usage refers to the caller's
// variable, so setting it here reaches the caller directly. camera is the one named by the latest
// "-cam", or null before that.
struct Parse {
  int argc;
  char **argv;
  int i;  // the flag's index; readers advance it past what they consume
  bool &usage;
  TkovaApp &app;
  TrenderGlobalsOverrides &ov;
  TcameraOverride *camera = nullptr;
  const char *flag = "";
  bool error = false;  // a message about the command line was written
};

// The value a reader produced.
struct Value {
  // A fresh Value is made for each flag, so fields that its kind does not fill keep these
  // defaults.
  double d = 0;
  int n = 0;
  bool b = false;
  std::string t;
  bool names = false;  // kBoolOrNames: a name list followed, not a boolean
  std::vector<std::string> list;
};

using Action = void (*)(Parse &, const Value &);

// The action runs after read() has succeeded, and it must look at the field that the kind fills.
struct Flag {
  const char *name;
  Kind kind;
  Action act;
};

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char gives for bytes above 127 where
  // it is signed; hence the cast.
  for (auto &c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string slashes(std::string s) {
  for (auto &c : s)
    if (c == '\\') c = '/';
  return s;
}

// atoi without the overflow: the value clamped to int.
int to_int(const char *s) {
  // strtol stops at the limits of long, and the second step brings a wider long down to int:
  // "99999999999" gives 2147483647. A word without leading digits gives 0.
  long v = strtol(s, nullptr, 10);
  return int(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

// Reports without stopping the parse: the index stays on the flag, so the next word is read as a
// flag or scene of its own. The caller learns of it through usage and, at the end,
// fCommandLineError.
void missing(Parse &p, const char *what) {
  fprintf(stderr, "No %s argument supplied for \"%s\" flag.\n", what, p.flag);
  p.usage = true;
  p.error = true;
}

// Numbers are read as atof and atoi read them; a word that is not wholly a number still gives that value,
// but the user hears which flag's word it was.
void check_number(const Parse &p, const char *word, bool whole, double used) {
  char *end = nullptr;
  if (whole)
    (void)strtol(word, &end, 10);
  else
    (void)strtod(word, &end);
  // A word passes if something was read and nothing is left over. "12abc" warns and 12 is used;
  // "2.5" after a whole-number flag warns and 2 is used. It is a warning alone and does not set
  // p.error.
  if (end != word && *end == '\0') return;
  fprintf(stderr, "Warning: the word \"%s\" after \"%s\" is not a %snumber; %g is used.\n", word, p.flag,
          whole ? "whole " : "", used);
}

// A name list: the first word when it is not a flag; further words only while one more follows them, so
// that the last word stays the scene.
std::vector<std::string> read_names(Parse &p) {
  // In "-l a b scene", a is taken at once, b because one more word follows it, and scene is left
  // since it is the last. A word beginning with '-' ends the list as well.
  std::vector<std::string> names;
  if (p.i + 1 < p.argc && p.argv[p.i + 1][0] != '-')
    names.push_back(p.argv[++p.i]);
  else
    return names;
  while (p.i + 2 < p.argc && p.argv[p.i + 1][0] != '-') names.push_back(p.argv[++p.i]);
  return names;
}

// Reads the flag's argument; false when it is missing (message written, usage set).
bool read(Parse &p, Kind kind, Value &v) {
  // The word is looked at before it is consumed. A reader moves p.i on when it takes a word, so
  // the main loop's own step then lands on the next flag.
  const char *next = p.i + 1 < p.argc ? p.argv[p.i + 1] : nullptr;
  switch (kind) {
    case kNone:
      return true;
    case kText:
      if (!next || next[0] == '-') return missing(p, "character string"), false;
      v.t = slashes(p.argv[++p.i]);
      return true;
    case kWord:
      if (!next) return missing(p, "character string"), false;
      v.t = p.argv[++p.i];
      return true;
    case kDouble:
    case kFloat:
      // A leading '-' is accepted here because numbers may be negative. The price is that in "-s
      // -e" the second word is consumed as the value, read as 0 with a warning.
      if (!next) return missing(p, "floating point"), false;
      v.d = atof(p.argv[++p.i]);
      check_number(p, next, false, v.d);
      return true;
    case kInt:
      if (!next) return missing(p, "integer"), false;
      v.n = to_int(p.argv[++p.i]);
      check_number(p, next, true, v.n);
      return true;
    case kBool: {
      if (!next) return missing(p, "boolean"), false;
      // Case does not matter. Any other word counts by its number, so "2" is true and "maybe" is
      // false, without a warning.
      std::string w = lower(p.argv[++p.i]);
      if (w == "on" || w == "true" || w == "yes")
        v.b = true;
      else if (w == "off" || w == "false" || w == "no")
        v.b = false;
      else
        v.b = to_int(w.c_str()) != 0;
      return true;
    }
    case kBoolOrNames: {
      if (!next) {
        fprintf(stderr, "No argument supplied for \"%s\" flag.\n", p.flag);
        p.usage = p.error = true;
        return false;
      }
      // Here just "1" and "0" count as numeric booleans; "2" starts a name list. The word is left
      // unconsumed until its meaning is known, because read_names must begin at it.
      std::string w = lower(next);
      if (w == "on" || w == "true" || w == "yes" || w == "1")
        v.b = true, ++p.i;
      else if (w == "off" || w == "false" || w == "no" || w == "0")
        v.b = false, ++p.i;
      else
        v.names = true, v.list = read_names(p);
      return true;
    }
    case kNames:
      v.list = read_names(p);
      // Unlike kBoolOrNames, an empty list is an error here, since there is no boolean reading to
      // fall back on.
      if (v.list.empty()) {
        fprintf(stderr, "No string argument supplied for \"%s\" flag.\n", p.flag);
        p.usage = p.error = true;
        return false;
      }
      return true;
  }
  return false;
}

// IPR renders on one processor.
void check_ipr(Parse &p) {
  // Called after both "-ipr" and "-n", so their order makes no difference: "-ipr -n 4" and "-n 4
  // -ipr" both end with one processor.
  if (p.ov.iprFile.overridden && p.ov.iprFile.value && p.ov.numberOfProcessors != 1) {
    fputs("Multi-threaded rendering does not work with IPR.  Turning off Multi-threading.\n", stderr);
    p.ov.numberOfProcessors = 1;
    p.ov.numberOfProcessorsGiven = true;
  }
}

struct Keyword {
  const char *word;
  int code;
};

const Keyword kQualities[] = {{"highest", 0}, {"high", 1}, {"medium", 2}, {"low", 3}};

// The table is passed by reference so that its length is deduced. The word is lowered but the
// table is not, so its words must be written in lower case. -1 means not found.
template <size_t N>
int keyword(const Keyword (&table)[N], const std::string &word) {
  std::string w = lower(word);
  for (auto &k : table)
    if (w == k.word) return k.code;
  return -1;
}

// An unknown word also withdraws a format chosen by an earlier "-of", as the override is switched
// off. It prints the list of words but is not counted as a command line error.
void set_format(Parse &p, const Value &v) {
  int code = kscene::format_word_code(v.t);
  if (code >= 0) return p.ov.outputFormat.set(code);
  p.ov.outputFormat.overridden = false;
  fprintf(stderr, "Unrecognized output format: `%s'.\n", v.t.c_str());
  fputs(
      "Please use one of: gif si soft softimage rla qwv quellmark tiff tif tiff16 tif16\n"
      "                   qrg rgb qrg16 rgb16 ostra ost pix iff vrx ondrel jpeg jpg eps\n"
      "                   kova16 iff16 cineon cin fido qtl quantel tga targa bmp\n"
      "\t\t\t\t\tqrgmv mv qt Quicktime QuickTime AVI avi\n"
      "                   exr png\n",
      stderr);
}

// Like set_format, an unknown word cancels an earlier choice and the parse goes on.
void set_filter(Parse &p, const Value &v) {
  int code = kscene::filter_word_code(v.t);
  if (code >= 0) return p.ov.pixelFilterType.set(code);
  p.ov.pixelFilterType.overridden = false;
  fprintf(stderr, "Unrecognized filter type: `%s'.\n", v.t.c_str());
  fputs("Please use one of: box catmullrom triangle sinc gaussian quadraticbspline plugin\n", stderr);
}

// Unlike the format and the filter, an unknown word still overrides, with code 0, the same as
// "highest".
void set_quality(Parse &p, const Value &v) {
  int code = keyword(kQualities, v.t);
  p.ov.edgeAntiAliasing.set(code >= 0 ? code : 0);
  if (code >= 0) return;
  fprintf(stderr, "Unrecognized Edge Antialiasing Mode %s\n", v.t.c_str());
  fputs("Please use one of: highest high medium low\n", stderr);
}

// "-rl" and "-rp": a boolean renders each one separately; names choose which, by name.
void set_separately(Toverride<bool> &each, bool &by_name, std::vector<std::string> &names, const Value &v) {
  // A boolean switches selection by name off again but leaves the names gathered so far in the
  // list. Names from repeated flags add up, and the boolean's value is left as it was.
  if (!v.names) {
    each.set(v.b);
    by_name = false;
    return;
  }
  each.overridden = true;
  by_name = true;
  names.insert(names.end(), v.list.begin(), v.list.end());
}

// "-proj" keeps its directory in a 1024-byte buffer: a longer one is refused like a missing one.
void set_project(Parse &p, const Value &v) {
  // The longest accepted directory has 1023 characters, which leaves room for the terminating
  // zero.
  if (v.t.size() >= 1024) return missing(p, "character string");
  KovaPutEnv(("KOVA_PROJECT=" + v.t).c_str());
}

// These macros expand to lambdas without captures, which convert to the plain function pointers of
// the table. Each setter reads one field of Value, so it must suit the kind beside it: SET with
// kDouble, SETF with kFloat, SETI with kInt, SETB with kBool, SETT with kText. A mismatched pair
// would compile and store the field's default.
#define SET(field) [](Parse &p, const Value &v) { p.ov.field.set(v.d); }
#define SETF(field) [](Parse &p, const Value &v) { p.ov.field.set(float(v.d)); }
#define SETI(field) [](Parse &p, const Value &v) { p.ov.field.set(v.n); }
#define SETB(field) [](Parse &p, const Value &v) { p.ov.field.set(v.b); }
#define SETT(field) [](Parse &p, const Value &v) { p.ov.field.set(v.t); }
#define ON(field) [](Parse &p, const Value &) { p.ov.field.set(true); }
// For flags that are accepted but change nothing; without an entry they would end the parse as
// unknown.
#define NOTHING [](Parse &, const Value &) {}

// Names are compared whole and with case, so "-s" does not catch "-se" and the order of entries
// does not matter. "-im" and "-p" write the same field, and the later one on the command line
// wins.
const Flag kFlags[] = {
    {"-s", kDouble, SET(startFrame)},
    {"-e", kDouble, SET(endFrame)},
    {"-b", kDouble, SET(byFrame)},
    {"-se", kFloat, SETF(startExtension)},
    {"-be", kFloat, SETF(byExtension)},
    {"-pad", kInt, SETI(extensionPadding)},
    {"-proj", kText, set_project},
    {"-rd", kText, SETT(renderDirectory)},
    {"-im", kText, SETT(image)},
    {"-p", kText, SETT(image)},
    {"-me", kBool, SETB(kovaExtension)},
    {"-mf", kBool, SETB(kovaFormat)},
    {"-cam", kWord, [](Parse &p, const Value &v) { p.camera = p.ov.addCamera(v.t); }},
    {"-g", kDouble, SET(gamma)},
    {"-ifg", kBool, SETB(ignoreFilmGate)},
    {"-ih", kInt, SETI(imageHeight)},
    {"-iw", kInt, SETI(imageWidth)},
    {"-ard", kDouble, SET(deviceAspectRatio)},
    {"-ar", kDouble,
     [](Parse &p, const Value &v) {
       // Position matters: in "-ar 1.5 -cam top -ar 2" the first value is for the whole render and
       // the second for top alone. After a "-cam" the flag applies to that camera until another is
       // named.
       if (p.camera)
         p.camera->aspectRatio.set(v.d);
       else
         p.ov.aspectRatio.set(v.d);
     }},
    {"-mm", kInt, SETI(maximumMemory)},
    {"-mb", kBool, SETB(motionBlur)},
    {"-mbf", kDouble, SET(motionBlurByFrame)},
    {"-sa", kDouble,
     [](Parse &p, const Value &v) {
       // Follows the same rule as "-ar": it goes to the camera named last, if there is one.
       if (p.camera)
         p.camera->shutterAngle.set(v.d);
       else
         p.ov.shutterAngle.set(v.d);
     }},
    {"-mb2d", kBool, SETB(motionBlur2D)},
    {"-bll", kFloat, SETF(blurLength)},
    {"-bls", kFloat, SETF(blurSharpness)},
    {"-smv", kInt, SETI(smoothValue)},
    {"-smc", kBool, SETB(smoothColor)},
    {"-kmv", kBool, SETB(keepMotionVector)},
    {"-uf", kBool, SETB(useFileCache)},
    {"-oi", kBool, SETB(optimizeInstances)},
    {"-rut", kBool, SETB(reuseTessellations)},
    {"-udb", kBool, SETB(useDisplacementBbox)},
    {"-edm", kBool, SETB(enableDepthMaps)},
    {"-ert", kBool, SETB(enableRayTrace)},
    {"-rfl", kInt, SETI(reflections)},
    {"-rfr", kInt, SETI(refractions)},
    {"-rl", kBoolOrNames,
     [](Parse &p, const Value &v) {
       set_separately(p.ov.renderLayers, p.ov.renderLayersByName, p.ov.renderLayerNames, v);
     }},
    {"-rp", kBoolOrNames,
     [](Parse &p, const Value &v) {
       set_separately(p.ov.renderPasses, p.ov.renderPassesByName, p.ov.renderPassNames, v);
     }},
    {"-rs", kBool, SETB(renderSubdirs)},
    {"-sl", kInt, SETI(shadowLevel)},
    {"-eaa", kText, set_quality},
    {"-ufil", kBool, SETB(useFilter)},
    {"-pft", kText, set_filter},
    {"-ss", kInt, SETI(shadingSamples)},
    {"-mss", kInt, SETI(maxShadingSamples)},
    {"-mvs", kInt, SETI(visibilitySamples)},
    {"-mvm", kInt, SETI(maxVisibilitySamples)},
    {"-vs", kInt, SETI(volumeSamples)},
    {"-pss", kInt, SETI(particleSamples)},
    {"-rct", kFloat, SETF(redThreshold)},
    {"-gct", kFloat, SETF(greenThreshold)},
    {"-bct", kFloat, SETF(blueThreshold)},
    {"-cct", kFloat, SETF(coverageThreshold)},
    {"-of", kText, set_format},
    {"-sp", kBool, SETB(shadowPass)},
    {"-amt", kNone, ON(abortOnMissingTexture)},
    {"-rep", kNone, ON(dontReplaceRendering)},
    {"-verbose", kBool, [](Parse &p, const Value &v) { p.ov.verbose = v.b; }},
    {"-ipr", kNone,
     [](Parse &p, const Value &) {
       // Must be set before the check, which does nothing unless IPR is already on.
       p.ov.iprFile.set(true);
       check_ipr(p);
     }},
    {"-x", kInt, SETI(xResolution)},
    {"-y", kInt, SETI(yResolution)},
    {"-xl", kInt, SETI(xLeft)},
    {"-xr", kInt, SETI(xRight)},
    {"-yl", kInt, SETI(yLow)},
    {"-yh", kInt, SETI(yHigh)},
    {"-l", kNames,
     [](Parse &p, const Value &v) {
       // Appended, so several "-l" flags add up.
       p.ov.displayLayers.insert(p.ov.displayLayers.end(), v.list.begin(), v.list.end());
     }},
    {"-n", kInt,
     [](Parse &p, const Value &v) {
       p.ov.numberOfProcessors = v.n;
       p.ov.numberOfProcessorsGiven = true;
       check_ipr(p);
     }},
    {"-tw", kInt, SETI(tileWidth)},
    {"-th", kInt, SETI(tileHeight)},
    {"-cont", kNone, [](Parse &p, const Value &) { p.app.fContinueOnRenderErrors = true; }},
    {"-keepPreImage", kNone, ON(keepPreImage)},
    {"-strokeRender", kBool, SETB(strokeRender)},
    {"-onlyStroke", kBool, SETB(onlyStroke)},
    {"-strokeFile", kText, SETT(strokeFile)},
    {"-fs", kBool, SETB(fs)},
    {"-kd", kBool, SETB(kd)},
    {"-at", kNone, NOTHING},
    {"-km", kNone, NOTHING},
    {"-pg", kNone, NOTHING},
    {"-pp", kNone, NOTHING},
    {"-qf", kNone, NOTHING},
    {"-tm", kNone, NOTHING},
};

// Any word that begins with "-A": the port of the render listener.
void set_port(Parse &p, const Value &v) {
  // The port is the word after the flag; whatever follows "-A" within the flag itself is not
  // looked at.
  TbaseAccessor::setRenderSendSignals(true, v.t.c_str());
  KovaPutEnv("setenv KOVA_DEBUG_ENABLE_CRASH_REPORTING");
}

}  // namespace

// Returns -1 for an unknown flag, a second scene or a bad render directory, otherwise 0. A missing
// argument or scene still returns 0, so callers must look at usage and fCommandLineError too.
// usage is set to true here but not cleared, so the caller has to initialise it.
int TkovaApp::parseRenderFlags(int argc, char **argv, int first, bool &usage, const char *projFlag) {
  TrenderGlobalsOverrides &ov = TrenderGlobalsOverrides::theInstance();
  // The overrides are one shared instance. It is initialised before any flag is read, so that the
  // actions write on top of that state.
  ov.initialize();
  Parse p{argc, argv, first, usage, *this, ov};
  const char *scene = nullptr;
  bool suppress = false;
  int result = 0;
  const char *bad = nullptr;
  for (; p.i < argc && result != -1; ++p.i) {
    const char *w = argv[p.i];
    // A word that no flag consumed is the scene, wherever it stands. A second one ends the parse,
    // and suppress keeps the message about unknown flags from being printed as well.
    if (w[0] != '-') {
      if (!scene) {
        scene = w;
        continue;
      }
      fprintf(stderr, "More than one scene file specified: %s and %s\n", scene, w);
      suppress = true;
      result = -1;
      break;
    }
    // Ends the parse at once: later words are not read and no scene is recorded. The error flag is
    // copied here because this return skips the copy after the loop.
    if (strcmp(w, "-help") == 0) {
      usage = true;
      if (p.error) fCommandLineError = true;
      return result;
    }
    const Flag *flag = nullptr;
    for (auto &f : kFlags)
      if (strcmp(w, f.name) == 0) flag = &f;
    // A word not in the table is provisionally treated as the port flag, and the "-A" test below
    // then rejects the others. p.flag is set before read() because the messages there print it.
    Kind kind = flag ? flag->kind : kText;
    Action act = flag ? flag->act : set_port;
    p.flag = flag ? flag->name : "-A";
    if (!flag && strncmp(w, "-A", 2) != 0) {
      bad = w;
      result = -1;
      break;
    }
    Value v;
    // A flag whose argument is missing is skipped and the loop goes on, so one run can report
    // several mistakes.
    if (read(p, kind, v)) act(p, v);
  }
  if (p.error) fCommandLineError = true;
  // Leaves before the directory and the scene are handled, so fSceneFile and fSceneFileGiven keep
  // their former values.
  if (result == -1) {
    if (!suppress) {
      fprintf(
          stderr,
          "Unknown Kova Render Flag '%s'\n    Remember to place a space between flags and their arguments.\n",
          bad ? bad : "");
    }
    usage = true;
    fCommandLineError = true;
    return -1;
  }

  // Done after the loop, when a "-proj" anywhere on the line has already been carried out.
  if (ov.renderDirectory.overridden) {
    std::string dir = ov.renderDirectory.value;
    // A leading slash or a drive letter makes the path absolute; such a path is kept as given and
    // not checked here.
    if (!(dir[0] == '\\' || dir[0] == '/' || (dir.size() > 1 && dir[1] == ':'))) {
      // The working directory may be longer than the 255 characters a fixed buffer would hold.
      char cwd[PATH_MAX];
      std::string full = projectDirectory();  // a project holds the relative render directory
      // Without a project the working directory is the base, and "." if even that cannot be read.
      if (full.empty()) full = getcwd(cwd, sizeof cwd) ? cwd : ".";
      if (full.empty() || (full.back() != '/' && full.back() != '\\')) full += '/';
      full += dir;
      // With the project /jobs/a, "-rd out/" is joined to /jobs/a/out/ and ends as /jobs/a/out.
      if (!full.empty() && (full.back() == '/' || full.back() == '\\')) full.pop_back();
      TresolveFileObject check;
      check.setPath(full);
      // Just a valid path replaces the relative one. An invalid one gives -1 without asking for
      // the usage text, and the scene is still recorded below.
      if (check.validPath()) {
        ov.renderDirectory.value = full;
      } else {
        fprintf(stderr, "Invalid directory for the %s renderFlag : %s\n", "-rd", full.c_str());
        fCommandLineError = true;
        result = -1;
      }
    }
  }

  // The message and the two flags report this; result is not changed by it.
  if (!scene) {
    fputs("No file name supplied for \"-render\" flag.\n", stderr);
    usage = true;
    fCommandLineError = true;
  } else {
    fSceneFileGiven = true;
    // Backslashes become slashes here because the scene word did not pass through read(), which
    // does this for kText.
    std::string s = scene;
    for (auto &c : s)
      if (c == '\\') c = '/';
    fSceneFile = Tstring(s);
  }
  (void)projFlag;
  return result;
}
