// The command journal: recording top-level statements and replaying them on recovery.
#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "command_engine.h"
#include "environment.h"

Tjournal *Tjournal::theJournal = nullptr;

namespace {
bool recover_next = false;
bool initial_state = false;
}  // namespace

void Tjournal::recoverOnCreation() { recover_next = true; }
bool Tjournal::recovering() { return recover_next; }
void Tjournal::setInitialState(bool state) { initial_state = state; }
std::string Tjournal::fileName() { return theAppDirectory() + "kovaJournal"; }

bool Tjournal::copyIntoPlace(const std::string &from) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::stringstream data;
  data << in.rdbuf();
  if (in.bad()) return false;
  // Written beside the journal and renamed over it, so a failed copy leaves the old journal whole.
  std::string to = fileName();
  std::string tmp = to + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  std::string text = data.str();
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  bool ok = done == text.size();
  ok = close(fd) == 0 && ok;
  if (ok) fchmodat(AT_FDCWD, tmp.c_str(), 0644, 0);
  if (!ok || rename(tmp.c_str(), to.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

Tjournal::Tjournal() {
  std::string name = fileName();
  std::string old;
  bool replay = recover_next;
  recover_next = false;
  if (replay) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    old = data.str();
  }
  fFile = fopen(name.c_str(), "w");
  if (!fFile) displayWarning(Tstring("Cannot write the journal " + name + "."));
  theJournal = this;
  TcommandEngine *engine = theCommandEngine();
  if (!engine) return;
  engine->recorder = [this](const std::string &statement) { record(statement); };
  if (!replay) return;
  // One statement a line: a line that fails is reported and the replay goes on with the next.
  std::istringstream lines(old);
  std::string line;
  int number = 0;
  while (std::getline(lines, line) && !engine->stopRequested) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (engine->execute(line, name, true, nullptr, true, number) != 0) fReplayStatus = 1;
  }
}

Tjournal::~Tjournal() {
  if (TcommandEngine *engine = theCommandEngine()) engine->recorder = nullptr;
  if (fFile) fclose(fFile);
  if (theJournal == this) theJournal = nullptr;
}

void Tjournal::record(const std::string &statement) {
  if (!fFile) return;
  fputs(statement.c_str(), fFile);
  fputc('\n', fFile);
  fflush(fFile);
}
