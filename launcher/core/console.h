// The console of the core: the log file copy of standard output and error, and the prompt loop.
#pragma once

#include <cstdio>
#include <string>

class Tconsole {
 public:
  explicit Tconsole(bool interactive);
  ~Tconsole();

  static Tconsole *fpConsole;
  bool interactive() const { return fInteractive; }
  // From now on everything written to standard output and standard error is copied to the file (replaced).
  // False when the file cannot be opened.
  bool setLogFile(const char *path);
  // Reads statements from in until end of input or until the application quits, runs each through the
  // engine as top-level, journaled text and prints results ("// Result: ..."). A prompt is shown when in is
  // a terminal. Returns the number of statements that failed.
  int promptLoop(FILE *in = stdin);
  // Returns when the console has finished (its log copy drained).
  void WaitForShutdown();

 private:
  bool fInteractive;
  int fSavedOut = -1, fSavedErr = -1;
  int fTeePipe = -1;
  int fTeePid = -1;
  void stopLog();
};
