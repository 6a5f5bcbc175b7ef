// The command journal: "kovaJournal" in the application directory records each top-level statement, one a
// line, flushed as written; a journal made in recovery mode first replays the file through the engine.
#pragma once

#include <cstdio>
#include <string>

class Tjournal {
 public:
  // Opens (creating or emptying) the journal file and starts recording the engine's top-level statements. In
  // recovery mode (recoverOnCreation) it first reads the old file and replays it, recording it anew.
  Tjournal();
  ~Tjournal();  // stops recording and closes the file

  static Tjournal *theJournal;
  static void recoverOnCreation();
  static bool recovering();
  static void setInitialState(bool state);
  static std::string fileName();  // theAppDirectory() + "kovaJournal"
  // Copies a journal file over the current one (a plain copy that replaces the file). False on failure.
  static bool copyIntoPlace(const std::string &from);

  void record(const std::string &statement);
  int replayStatus() const { return fReplayStatus; }  // 0 unless a replayed statement failed

 private:
  FILE *fFile = nullptr;
  int fReplayStatus = 0;
};
