// kovabatch: the console launcher. Sets up the core, parses the command line, runs the batch, prompt,
// render, optimize or archive work and ends with its status.
#include <wx/init.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "console.h"
#include "environment.h"
#include "kova_app.h"
#include "services.h"

int main(int argc, char **argv) {
  Tenvironment::setArgc(argc);
  Tenvironment::setArgv(argv);
  // The application name is a heap copy the core keeps for the whole run.
  char *name = strdup(coreMessageText(4232));
  for (char *c = name; *c; ++c) *c = char(tolower(static_cast<unsigned char>(*c)));
  TbatchGlobals::setApplicationName(name);
  TbatchGlobals::createVersionNumberStrings();
  TKovaEnvironment::initializeKovaEnvironment();
  auto console = std::make_unique<Tconsole>(true);

  // The toolkit's base layer only: kovabatch never needs a display.
  wxInitializer toolkit;
  if (!toolkit.IsOk()) {
    fputs("MFC initialization failed.\n", stderr);
    return 1;
  }
  InitAnnexaDll();
  prescanKovabatch(argc, argv);
  gBatchMode = true;
  TdependGraph::configNode();

  auto app = std::make_unique<TkovaApp>(TkovaApp::kKovabatch);
  int result = app->startUp();
  int status = 0;
  if (result == 0) {
    Tstring banner = Tstring(TstringIdNumber(1794)) + TstringIdNumber(1795) + TstringIdNumber(1796);
    fputs(banner.format(TbatchGlobals::kovaVersionString, gCutIdentifier).asChar(), stdout);
    fflush(stdout);
    app->start();
    app->shutdown(0);
    status = app->exitStatus();
  } else if (result == -1 || app->fCommandLineError) {
    // Scripts that run kovabatch rely on the status: a launch that failed says so.
    status = 1;
  }
  g_bClosing = 1;
  app.reset();
  console->WaitForShutdown();
  console.reset();
  return status;
}
