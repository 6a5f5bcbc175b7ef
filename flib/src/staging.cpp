// The staging helper: temporary names beside the final one, mkostemp for the name, rename to finish.
#include "flib/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Follows a symbolic link to the file it points to, so the later rename replaces that file and the
// link survives. A link whose target is missing makes realpath fail, and the path then comes back
// unchanged.
std::string final_target(const std::string &path) {
  char resolved[PATH_MAX];
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved)) return resolved;
  return path;
}

// The process mask can be read only by setting it, so it is set to 0 and put straight back. A mask
// of 022 gives 0644, the mode an ordinary open would have given a new file.
mode_t creation_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool fl_stage_path(const std::string &path, fl_staged_path &staged, bool keep_extension, int *fd) {
  staged = fl_staged_path{};
  if (fd) *fd = -1;
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  staged.final = path;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    // Here temp stays empty and fd stays -1: fl_write_staged then opens the path directly, and
    // fl_stage_commit finds nothing to rename.
    if (!S_ISREG(st.st_mode)) return true;  // written (or refused) as it is
    staged.mode = st.st_mode & 07777;
  } else {
    staged.mode = creation_mode();
  }
  const std::string target = final_target(path);
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string stem = base, ext;
  if (keep_extension) {
    // Both parts are cut so that the name stays within a folder entry's length.
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) stem = base.substr(0, dot), ext = base.substr(dot);
    if (ext.size() > 32) ext.clear();
    if (stem.size() > 160) stem.resize(160);
  }
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  // With keep_extension, d/out.iff gives d/.out.XXXXXX.iff, and mkostemps is told that 4
  // characters follow the X's.
  std::string temp = dir + "." + stem + ".XXXXXX" + ext;
  const int made = mkostemps(temp.data(), int(ext.size()), O_CLOEXEC);
  if (made < 0) {
    staged.final.clear();
    return false;
  }
  // mkostemps creates the file with mode 0600, so the wanted mode has to be set explicitly.
  fchmod(made, staged.mode);
  if (fd)
    *fd = made;
  else
    close(made);
  staged.temp = temp;
  staged.final = target;
  return true;
}

bool fl_stage_commit(fl_staged_path &staged, bool sync) {
  if (staged.temp.empty()) return true;
  bool ok = chmod(staged.temp.c_str(), staged.mode) == 0;
  if (ok && sync) {
    const int fd = open(staged.temp.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
  }
  ok = ok && rename(staged.temp.c_str(), staged.final.c_str()) == 0;
  if (!ok) {
    // The discard calls unlink, which can change errno, so the cause of the failure is kept across
    // it.
    const int e = errno;
    fl_stage_discard(staged);
    errno = e;
    return false;
  }
  staged.temp.clear();
  return true;
}

void fl_stage_discard(fl_staged_path &staged) {
  if (!staged.temp.empty()) unlink(staged.temp.c_str());
  staged.temp.clear();
}

bool fl_write_staged(const std::string &path, const std::string &text, bool sync) {
  fl_staged_path staged;
  int fd = -1;
  if (!fl_stage_path(path, staged, false, &fd)) return false;
  if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      close(fd);
      fl_stage_discard(staged);
      errno = e;
      return false;
    }
    done += size_t(n);
  }
  // Some file systems report a failed write as late as close, so the rename must wait for its
  // result.
  if (close(fd) != 0) {
    const int e = errno;
    fl_stage_discard(staged);
    errno = e;
    return false;
  }
  return fl_stage_commit(staged, sync);
}
