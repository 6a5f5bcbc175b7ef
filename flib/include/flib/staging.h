// Files written under a temporary name beside their final name and renamed into place when complete, so
// that a reader never sees half a file and a failed write leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <string>

struct fl_staged_path {
  std::string final;  // where the file goes: a symbolic link is followed, so that the link itself stays
  std::string temp;   // the temporary file; empty when the name is written as it is
  mode_t mode = 0;    // the mode the file had, or a new file's mode under the umask
};

// Prepares a temporary file for path, ".NAME.XXXXXX" in the target's folder (with keep_extension
// ".STEM.XXXXXX.EXT", for writers that look at the extension). A device, a pipe or a folder under that name
// is written as it is (temp empty, true). Returns false with errno set when no temporary file can be made.
// When fd is given it receives the temporary file open for writing (close-on-exec); otherwise it is closed.
bool fl_stage_path(const std::string &path, fl_staged_path &staged, bool keep_extension = false,
                   int *fd = nullptr);
// Puts the temporary file in place with the file's mode; sync first makes its data reach the disk before the
// name points at it. False with errno set when that fails; the temporary file is then gone.
bool fl_stage_commit(fl_staged_path &staged, bool sync = false);
// Removes the temporary file: the file under the final name stays as it was.
void fl_stage_discard(fl_staged_path &staged);
// Writes text to path through a temporary file (synced first when sync); false with errno set.
bool fl_write_staged(const std::string &path, const std::string &text, bool sync = true);
