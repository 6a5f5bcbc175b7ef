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

void Tjournal::recoverOnCreation() {
  recover_next = true;
}
bool Tjournal::recovering() {
  return recover_next;
}
void Tjournal::setInitialState(bool state) {
  initial_state = state;
}
std::string Tjournal::fileName() {
  return theAppDirectory() + "kovaJournal";
}

bool Tjournal::copyIntoPlace(const std::string &from) {
  // Only a plain file is a journal (a device or a pipe could be read for ever).
  struct stat st;
  if (stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // Written beside the journal and renamed over it, so a failed copy leaves the old journal whole.
  std::string to = fileName();
  std::string tmp = to + ".XXXXXX";
  int out = mkstemp(tmp.data());
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
    if (!ok) break;
  }
  close(in);
  ok = close(out) == 0 && ok;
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
