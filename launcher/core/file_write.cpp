// Writing whole files through a temporary name beside them.
#include "file_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Fills a uniquely named sibling of path, so path itself changes only at the final rename; a
// failure before that removes the sibling and reports the reason.
bool writeWholeFile(const std::string &path, const std::string &text, std::string &error) {
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    error = strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  bool ok = done == text.size();
  int err = ok ? 0 : (errno ? errno : EIO);
  if (close(fd) != 0 && ok) ok = false, err = errno;
  // mkstemp creates the file for its owner alone, so the mode is widened before the rename exposes
  // it.
  if (ok) chmod(tmp.c_str(), 0644);
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    unlink(tmp.c_str());
    error = strerror(err);
  }
  return ok;
}
