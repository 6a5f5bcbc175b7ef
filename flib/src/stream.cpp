// Named streams: opening by name form, reading, writing, seeking, pushing back, temporary buffering, closing.
#include "flib/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "flib/chunk.h"
#include "flib/error.h"
#include "flib/path.h"
#include "flib/process.h"
#include "stream_internal.h"

namespace {

// Head of a list linked through prev and next. list_front and fl_unlist change it, while fl_exit
// and fl_abandon_all close whatever is at the head until none is left.
fl_stream *open_streams = nullptr;  // newest first
// Copying threads close the streams they hold while the main thread opens and closes others: the list is
// changed under this lock. The fatal-signal clean-up cannot wait for it (the thread it interrupted may hold
// it) and goes without.
std::mutex open_streams_lock;
// Set by fl_abandon_all and not cleared again; from then on lock_open_streams returns an empty
// lock object that holds nothing.
std::atomic<bool> abandoning{false};

std::unique_lock<std::mutex> lock_open_streams() {
  if (abandoning.load()) return {};
  return std::unique_lock<std::mutex>(open_streams_lock);
}
// How many more times file_read tries after a short read without an error. With 0 the first end of
// file is final.
int read_retries = 0;
constexpr int64_t piece = 512;
// The longest forward move, in bytes, that fl_seek makes by reading and discarding on a seekable
// file; it is also the size of the buffer used for that.
constexpr int64_t seek_by_reading = 256;

enum class name_kind { standard, descriptor, pipe, memory, file, driver };

// What classify makes of a name. For a plain file the path is the whole name, colons included; for
// the other forms that carry a prefix it is the part after the first colon.
struct classified {
  name_kind kind = name_kind::file;
  std::string path;     // after the prefix
  std::string command;  // pipe command, or driver program path
  std::vector<std::string> driver_argv;
};

bool is_decimal(std::string_view t) {
  // An empty string is not a number, so a bare "fd:" does not count as a descriptor and
  // "mem:4096," with its size left out is refused.
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

void list_front(fl_stream *s) {
  auto lock = lock_open_streams();
  s->prev = nullptr;
  s->next = open_streams;
  if (open_streams) open_streams->prev = s;
  open_streams = s;
}

// Driver programs are found by host name in the standard "drivers" directories.
std::string find_driver(const std::string &host) {
  // The host becomes the last part of a program path, so one holding a slash is turned away before
  // any folder is searched.
  if (host.empty() || host.find('/') != std::string::npos) return "";
  fl_path *list = fl_std_path("drivers");
  std::string found;
  for (const auto &prefix : list->prefixes) {
    std::string candidate = prefix + host;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      // The folder prefix is returned rather than the whole program path; classify appends the
      // host itself.
      found = prefix;
      break;
    }
  }
  fl_path_free(list);
  return found;
}

// The special forms a name can take before any driver is looked up.
fl_name_form form_of(std::string_view name) {
  // This test comes first, so a one-letter prefix is plain whatever follows it. classify repeats
  // the test to keep such names from the driver search.
  if (name.size() >= 2 && name[1] == ':') return fl_name_form::plain;  // drive letter
  if (name == "stdin" || name == "stdout" || name == "stderr") return fl_name_form::standard;
  if (!name.empty() && name[0] == '|') return fl_name_form::pipe;
  size_t colon = name.find(':');
  if (colon == std::string_view::npos) return fl_name_form::plain;
  std::string_view prefix = name.substr(0, colon), path = name.substr(colon + 1);
  // The part after the colon must be a number: "fd:3" is a descriptor, while "fd:x" falls through
  // to plain and may still be matched with a driver.
  if (prefix == "fd" && is_decimal(path)) return fl_name_form::descriptor;
  if (prefix == "pipe") return fl_name_form::pipe;
  if (prefix == "mem") return fl_name_form::memory;
  if (prefix == "mmap") return fl_name_form::mapped;
  return fl_name_form::plain;
}

// A prefix before ':' names a host only when a driver program of that name is installed; otherwise the name
// is a file name that happens to hold a colon (/shots/take_12:30/a.iff, srv:out.iff) and is opened whole.
classified classify(const std::string &name, int access) {
  classified c;
  c.path = name;
  size_t colon = name.find(':');
  switch (form_of(name)) {
    case fl_name_form::standard:
      c.kind = name_kind::standard;
      return c;
    case fl_name_form::descriptor:
      c.kind = name_kind::descriptor;
      c.path = name.substr(colon + 1);
      return c;
    case fl_name_form::pipe:
      c.kind = name_kind::pipe;
      c.path = c.command = name.substr(colon + 1);
      return c;
    case fl_name_form::memory:
      c.kind = name_kind::memory;
      c.path = name.substr(colon + 1);
      return c;
    case fl_name_form::mapped:
      c.path = name.substr(colon + 1);
      return c;
    case fl_name_form::plain:
      break;
  }
  if (colon == std::string::npos || (name.size() >= 2 && name[1] == ':')) return c;
  std::string prefix = name.substr(0, colon);
  // Anything up to an @ is left out of the search: "user@srv:out.iff" looks for a driver called
  // srv. If it is found in /d/, writing runs /d/srv with the arguments write and out.iff.
  std::string host = prefix.substr(prefix.find('@') == std::string::npos ? 0 : prefix.find('@') + 1);
  std::string dir = find_driver(host);
  if (!dir.empty()) {
    c.kind = name_kind::driver;
    c.path = name.substr(colon + 1);
    c.command = dir + host + " " + (access == 1 ? "read" : "write") + " " + c.path;
    c.driver_argv = {dir + host, access == 1 ? "read" : "write", c.path};
  }
  return c;
}

// Keeps the first letter and an optional plus, then adds binary and close-on-exec: "r" becomes
// "rbe" and "w+" becomes "w+be". Without the e, child programs would inherit the file.
std::string stdio_mode(const char *mode) {
  std::string m(1, mode[0]);
  if (mode[1] == '+') m += '+';
  return m + "be";
}

// Wraps a descriptor that is already open; one that is closed fails at fcntl. Update mode is
// granted only if the descriptor was opened for both directions, because fdopen refuses a mode
// that the descriptor does not allow. "r+" on a read-only descriptor therefore becomes "rb".
FILE *open_descriptor(int fd, const char *mode) {
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0) return nullptr;
  const char *m = mode[0] == 'r' ? "rb" : "wb";
  if (mode[1] == '+' && (fl & O_ACCMODE) == O_RDWR) m = "r+b";
  return fdopen(fd, m);
}

// Looks for .Z at the end of the name or before a comma or dot: "a.iff.Z" and "a.Z.old" match,
// "a.Zip" does not. open_steps uses it to choose compressed output.
bool compress_name(const std::string &name) {
  for (size_t i = 0; i + 1 < name.size(); ++i)
    if (name[i] == '.' && name[i + 1] == 'Z') {
      char after = i + 2 < name.size() ? name[i + 2] : '\0';
      if (after == '\0' || after == ',' || after == '.') return true;
    }
  return false;
}

// Reads the address and optional size that fl_mem_name writes. "4096,100" sets mem to address 4096
// and both limit and end to 100; "4096" alone leaves both unknown.
bool parse_memory(const std::string &path, fl_stream *s) {
  size_t comma = path.find(',');
  std::string addr = path.substr(0, comma);
  if (!is_decimal(addr)) return false;
  s->mem = reinterpret_cast<uint8_t *>(uintptr_t(strtoull(addr.c_str(), nullptr, 10)));
  if (comma == std::string::npos) {
    s->limit = s->end = FL_UNKNOWN;
  } else {
    std::string size = path.substr(comma + 1);
    if (!is_decimal(size)) return false;
    s->limit = s->end = int64_t(strtoll(size.c_str(), nullptr, 10));
  }
  return true;
}

int fail_system(int e) {
  fl_set_system_error(e);
  return FL_SYSTEM;
}

// Raw reads from the file behind a stream, retrying interrupted reads; -1 on a system error.
int64_t file_read(fl_stream *s, uint8_t *buf, int64_t n) {
  int64_t got = 0;
  int tries = 0;
  while (got < n) {
    size_t r = fread(buf + got, 1, size_t(n - got), s->file);
    got += int64_t(r);
    if (got == n) break;
    // An interrupted read has set the error mark on the stdio file, which must be cleared before
    // reading goes on. Bytes already received stay counted in got.
    if (ferror(s->file)) {
      if (errno == EINTR || errno == EAGAIN) {
        clearerr(s->file);
        continue;
      }
      return -1;
    }
    // The end-of-file mark stays set until cleared, so each retry clears it and waits a
    // millisecond for a file that may still be growing. With read_retries at 2, a file at its end
    // is read three times before the short count is returned.
    if (tries++ < read_retries) {
      clearerr(s->file);
      usleep(1000);
      continue;
    }
    break;
  }
  if (got && read_retries) tries = 0;
  return got;
}

// The opening steps that follow the record set-up: obtain the file, query it, filters, temporary copy.
int open_steps(fl_stream *s, const char *mode) {
  int access = s->access;
  classified c = classify(s->name, access);
  s->path = c.path;
  s->dir.clear();
  s->limit = s->end = FL_UNKNOWN;
  s->pos() = 0;
  s->flags() = access == 1 ? FL_F_READ : FL_F_WRITE;
  bool via_child = false;
  s->plain_file = c.kind == name_kind::file;

  switch (c.kind) {
    case name_kind::standard:
      s->flags() |= FL_F_STANDARD;
      s->file = s->name == "stdin" ? stdin : s->name == "stdout" ? stdout : stderr;
      break;
    case name_kind::descriptor: {
      int fd = atoi(c.path.c_str());
      s->file = open_descriptor(fd, mode);
      if (!s->file) return fail_system(errno ? errno : EBADF);
      if (access == 1) {
        // One byte is read and put back to find out whether the descriptor delivers anything at
        // all; an empty one is reported as ENOENT. errno is zeroed before each try so that an old
        // EINTR cannot keep the loop going.
        int ch;
        do {
          errno = 0;
          ch = fgetc(s->file);
        } while (ch == EOF && errno == EINTR && !feof(s->file));
        if (ch == EOF) {
          fclose(s->file);
          s->file = nullptr;
          return fail_system(ENOENT);
        }
        ungetc(ch, s->file);
      }
      break;
    }
    case name_kind::memory:
      if (!parse_memory(c.path, s)) return fl_set_error(FL_BAD_NAME);
      s->flags() |= FL_F_MEMORY;
      break;
    case name_kind::pipe:
    case name_kind::driver: {
      std::string keep = s->name;
      int e = c.kind == name_kind::pipe ? fl_popen_into(s, c.command.c_str(), nullptr, mode, keep)
                                        : fl_popen_into(s, nullptr, &c.driver_argv, mode, keep);
      if (e) return e;
      if (c.kind == name_kind::driver) s->flags() |= FL_F_DRIVER;
      via_child = true;
      break;
    }
    case name_kind::file:
      if (access == 1) {
        const char *prefix = fl_path_find(c.path.c_str(), mode);
        if (!prefix) return fl_get_error();
        s->dir = prefix;
        std::string full = s->dir + c.path;
        s->file = fopen(full.c_str(), stdio_mode(mode).c_str());
      } else {
        s->file = fl_stage_open(s, c.path, stdio_mode(mode).c_str());
        // If no staged file could be opened, the name itself is opened and written in place.
        if (!s->file) s->file = fopen(c.path.c_str(), stdio_mode(mode).c_str());
      }
      if (!s->file) return fail_system(errno ? errno : ENOENT);
      break;
  }
  if (via_child) return 0;  // the inner opening of the pipe descriptor ran the remaining steps

  if (s->file) {
    struct stat st;
    if (fstat(fileno(s->file), &st) != 0) return fail_system(errno);
    if (S_ISREG(st.st_mode)) {
      s->limit = s->end = st.st_size;
      // Output that already has content, such as stdout appended to a 300-byte file, is treated as
      // sequential. The position starts at 300, and nothing will seek back into the earlier data.
      if (access == 2 && st.st_size > 0) {
        s->flags() |= FL_F_SEQUENTIAL;
        s->pos() = st.st_size;
      }
      if (access == 1 && c.kind != name_kind::file) {
        off_t at = ftello(s->file);
        if (at > 0) s->pos() = at;  // a descriptor handed on part-read reads on from there
      }
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)) {
      // Pipes, terminals and sockets cannot seek. The flag makes fl_seek move forward by reading
      // and makes fl_unread keep its bytes in pushback.
      s->flags() |= FL_F_SEQUENTIAL;
    } else {
      if (!(s->flags() & FL_F_STANDARD)) fclose(s->file);
      s->file = nullptr;
      return fl_set_error(FL_NOT_A_FILE);
    }
    // The size of a sequential stream says nothing about what is still to come, so the value taken
    // from fstat is dropped again.
    if (s->flags() & FL_F_SEQUENTIAL) s->limit = s->end = FL_UNKNOWN;
  }
  // With both marks set, the first transfer in either direction on a seekable file goes through
  // resync, which moves stdio to the position recorded above. For reading, that first transfer is
  // the two-byte test below.
  s->flags() |= FL_F_WROTE_LAST | FL_F_READ_LAST;

  bool sequential = s->flags() & FL_F_SEQUENTIAL;
  if (access == 2) {
    if (!sequential && !(s->flags() & FL_F_MEMORY) && compress_name(s->name)) {
      return fl_filter_into(s, "compress", nullptr, mode, s->name);
    }
  } else {
    uint8_t magic[2];
    // Opening for reading needs at least one byte, so an empty file fails here. The bytes go back
    // through fl_unread, and a match on both hands the stream to zcat. Input of a single byte is
    // left as it is.
    int64_t got = fl_read(s, magic, 2);
    if (got <= 0) {
      fl_close_underlying(s);
      return fail_system(c.kind == name_kind::descriptor ? ENOENT : EPIPE);
    }
    fl_unread(s, magic, got);
    if (got == 2 && magic[0] == 0x1F && magic[1] == 0x9D) {
      return fl_filter_into(s, "zcat", nullptr, mode, s->name);
    }
  }

  // Output that cannot seek but was opened with "w+" is collected in a temporary file instead. The
  // real output waits in saved_output until fl_close_underlying copies the data across.
  if (mode[1] == '+' && sequential && access == 2) {
    int fd = fl_temp_file();
    FILE *tmp = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!tmp) {
      int e = errno;
      if (fd >= 0) close(fd);
      fl_close_underlying(s);
      return fail_system(e ? e : EIO);
    }
    s->saved_output = s->file;
    s->file = tmp;
    // The stream now stands for an ordinary seekable file. If the standard mark stayed,
    // fl_close_underlying would flush the temporary file but not close it.
    s->flags() &= ~(FL_F_SEQUENTIAL | FL_F_STANDARD);
    s->limit = s->end = 0;
    s->pos() = 0;
  }
  return 0;
}

bool valid_mode(const char *mode) {
  return mode && (mode[0] == 'r' || mode[0] == 'w');
}

// Gives the record its name and access (1 to read, 2 to write) and makes root the current chunk,
// emptied. A leading bar is rewritten, so "|sort" is stored as "pipe:sort"; fl_reopen compares
// against this stored form.
void set_identity(fl_stream *s, const char *name, const char *mode) {
  std::string n = name;
  if (!n.empty() && n[0] == '|') n = "pipe:" + n.substr(1);
  s->name = n;
  s->access = mode[0] == 'r' ? 1 : 2;
  s->cur = &s->root;
  s->root.parent = s->root.child = nullptr;
  s->root.id = 0;
  s->root.size = 0;
  s->root.consumed = 0;
  s->root.level = 0;
  s->root.mask = 1;
}

// Flushes and positions the stdio file when the direction of transfer changes.
bool resync(fl_stream *s, uint32_t last_other) {
  // The caller passes the mark of the opposite direction, and without that mark there is nothing
  // to do. C requires a positioning call between reading and writing on one stdio file; fseeko to
  // the recorded position provides it.
  if (!(s->flags() & last_other)) return true;
  s->flags() &= ~(FL_F_WROTE_LAST | FL_F_READ_LAST);
  fflush(s->file);
  if (fseeko(s->file, off_t(s->pos()), SEEK_SET) != 0) {
    fl_set_system_error(errno);
    return false;
  }
  return true;
}

// Closes and deletes the stream, so s must not be used afterwards. The error state is cleared
// first, so that what is found later comes from the closing itself. The first failure is then
// reported with -1; on success the caller's earlier error is put back.
int finish_close(fl_stream *s, bool finish_chunks) {
  int saved = fl_get_error();
  fl_set_error(0);
  int failed = 0;
  // Only a stream opened from a plain file name is removed: never a descriptor, pipe or standard stream.
  if ((s->flags() & FL_F_REMOVE) && s->plain_file) {
    // A staged file is only the temporary one: the file under the name stays as it was.
    if (!s->staged.empty())
      fl_stage_closed(s, false, false);
    else
      unlink((s->dir + s->path).c_str());
  }
  // Open chunk levels must be finished while the file is still there, since fl_close_underlying
  // takes it away. An error here takes precedence over one from closing.
  if (finish_chunks && (s->flags() & FL_F_WRITE) && fl_finish_levels(s) != 0) failed = fl_get_error();
  fl_drop_levels(s);
  if (fl_close_underlying(s) != 0 && !failed) failed = fl_get_error();
  fl_unlist(s);
  delete s;
  if (failed) {
    fl_set_error(failed);
    return -1;
  }
  fl_set_error(saved);
  return 0;
}

}  // namespace

fl_stream::~fl_stream() {
  // Destroying a std::thread that is still joinable ends the program, so the copier is waited for.
  // The two block lists are freed after that.
  if (copier.joinable()) copier.join();
  fl_free_list(&chunk_blocks);
  fl_free_list(&blocks);
}

// Takes the stream out of the list under the lock. A record that was never listed has no
// neighbours and is not the head, so the list stays unchanged.
void fl_unlist(fl_stream *s) {
  auto lock = lock_open_streams();
  if (s->prev)
    s->prev->next = s->next;
  else if (open_streams == s)
    open_streams = s->next;
  if (s->next) s->next->prev = s->prev;
  s->next = s->prev = nullptr;
}

fl_stream *fl_open(const char *name, const char *mode) {
  if (!name || !valid_mode(mode)) {
    fl_set_error(FL_BAD_MODE);
    return nullptr;
  }
  return fl_open_object(new fl_stream, name, mode);
}

// Takes ownership of s and deletes it on every failure, a bad mode included. The record is listed
// before opening begins, so the exit and abandon loops can reach it even while it is half open.
fl_stream *fl_open_object(fl_stream *s, const char *name, const char *mode) {
  if (!name || !valid_mode(mode)) {
    delete s;
    fl_set_error(FL_BAD_MODE);
    return nullptr;
  }
  set_identity(s, name, mode);
  list_front(s);
  if (open_steps(s, mode) != 0) {
    int e = fl_get_error();
    // The clean-up below makes system calls that can overwrite errno, so the cause of the failed
    // opening is kept and restored.
    int saved_errno = errno;
    // The staged file is given up before fl_close_underlying runs, which would otherwise pass it
    // on as output written in full.
    fl_stage_closed(s, false, false);
    fl_close_underlying(s);
    fl_unlist(s);
    delete s;
    errno = saved_errno;
    fl_set_error(e ? e : FL_SYSTEM);
    return nullptr;
  }
  return s;
}

// Takes over s: afterwards only the returned pointer may be used, and on failure s has been
// deleted. A null name means the stream's present name, and a null s makes this a plain fl_open.
fl_stream *fl_reopen(const char *name, const char *mode, fl_stream *s) {
  if (!s) return fl_open(name, mode);
  if (s->saved_output) {
    // The name is copied first because fl_close deletes the record that holds it.
    std::string keep = name ? name : s->name;
    fl_close(s);
    return fl_open(keep.c_str(), mode);
  }
  if (!valid_mode(mode)) {
    fl_close(s);
    fl_set_error(FL_BAD_MODE);
    return nullptr;
  }
  if (s->flags() & FL_F_WRITE) fl_finish_levels(s);
  fl_drop_levels(s);
  bool same = !name || s->name == name;
  // Reading the same seekable file again needs no new opening: the stream goes back to 0 and the
  // root chunk loses its marks, so its header is read afresh. Only the exact mode "r" takes this
  // way; "r+" opens the file again.
  if ((s->flags() & FL_F_READ) && !(s->flags() & FL_F_SEQUENTIAL) && strcmp(mode, "r") == 0 && same) {
    if (fl_seek(s, 0, 0) == 0) {
      s->root.id = 0;
      s->root.consumed = 0;
      s->root.flags &= ~(FL_K_KIND_MASK | FL_K_HEADER_READ | FL_K_HEADER_WRITTEN);
      return s;
    }
  }
  std::string keep = name ? name : s->name;
  if (fl_repoint(s, keep, mode) != 0) {
    int e = fl_get_error();
    fl_stage_closed(s, false, false);
    fl_close_underlying(s);
    fl_unlist(s);
    delete s;
    fl_set_error(e ? e : FL_SYSTEM);
    return nullptr;
  }
  return s;
}

// Points an existing record at another name. What lies behind it is closed first, but the record
// keeps its address and its place in the list, so pointers to it stay good.
int fl_repoint(fl_stream *s, const std::string &name, const char *mode) {
  fl_close_underlying(s);
  set_identity(s, name.c_str(), mode);
  int e = open_steps(s, mode);
  if (e && !fl_get_error()) fl_set_error(e);
  return e;
}

// Lists a record that has a name and direction but no file yet; the caller has to supply what lies
// behind it.
fl_stream *fl_new_listed(const char *name, const char *mode) {
  auto *s = new fl_stream;
  set_identity(s, name, mode);
  s->flags() = s->access == 1 ? FL_F_READ : FL_F_WRITE;
  list_front(s);
  return s;
}

// Closes what lies behind the stream but keeps the record, so fl_repoint can use it again. The
// file, child and other handles are cleared as they are dealt with, and a second call finds
// nothing left to close. The first error met is the one reported.
int fl_close_underlying(fl_stream *s) {
  int failed = 0;
  fl_free_list(&s->chunk_blocks);
  if (s->saved_output) {
    int out = fileno(s->saved_output);
    // The copy below reads through the descriptor, past stdio, so buffered data must reach the
    // temporary file first and the descriptor must go back to 0.
    fflush(s->file);
    if (fseeko(s->file, 0, SEEK_SET) != 0) failed = errno;
    int in = fileno(s->file);
    char buf[piece];
    lseek(in, 0, SEEK_SET);
    for (;;) {
      ssize_t r = read(in, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        if (r < 0 && !failed) failed = errno;
        break;
      }
      ssize_t done = 0;
      // write may take part of the data: if 200 of 512 bytes are accepted, the next turn offers
      // the other 312.
      while (done < r) {
        ssize_t w = write(out, buf + done, size_t(r - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          if (!failed) failed = w < 0 ? errno : EIO;
          break;
        }
        done += w;
      }
      if (done < r) break;
    }
    // Descriptors 0 to 2 belong to the whole process and are flushed but left open.
    if (out > 2) {
      if (fclose(s->saved_output) != 0 && !failed) failed = errno;
    } else {
      fflush(s->saved_output);
    }
    s->saved_output = nullptr;
  }
  if (s->file && !(s->flags() & (FL_F_STANDARD | FL_F_MEMORY))) {
    if (fflush(s->file) != 0 && !failed) failed = errno;
    if (!(s->flags() & FL_F_SEQUENTIAL) && (s->flags() & FL_F_WRITE)) fsync(fileno(s->file));
    if (fclose(s->file) != 0 && !failed) failed = errno;
  } else if (s->file && (s->flags() & FL_F_STANDARD)) {
    if (fflush(s->file) != 0 && (s->flags() & FL_F_WRITE) && !failed) failed = errno;
  }
  s->file = nullptr;
  s->mem = nullptr;
  // The child is waited for after the file is closed. A child reading from the pipe sees its end
  // only then, and waiting earlier could block forever.
  if (s->child > 0) {
    fl_wait_child(s->child);
    s->child = -1;
  }
  if (s->copier.joinable()) s->copier.join();
  for (pid_t pid : s->earlier_children) fl_wait_child(pid);
  s->earlier_children.clear();
  s->pushback.clear();
  // A staged file closed while writing waits for the end of the stage; an abandoned one is removed.
  fl_stage_closed(s, (s->flags() & FL_F_WRITE) != 0, failed != 0);
  if (failed) {
    fl_set_system_error(failed);
    return FL_SYSTEM;
  }
  return 0;
}

// Moves the open file, its position and pushed-back bytes into a new record that the caller owns
// and that is not in the list. s stays listed without a file and keeps its child, copier and
// staged name. Both direction marks are set on the new record, so its first transfer positions the
// file again.
fl_stream *fl_detach_underlying(fl_stream *s) {
  auto *d = new fl_stream;
  d->name = s->name;
  d->access = s->access;
  d->file = s->file;
  d->mem = s->mem;
  d->limit = s->limit;
  d->end = s->end;
  d->cur = &d->root;
  d->root.flags = s->flags() & 0xFFFF;
  d->root.flags |= FL_F_WROTE_LAST | FL_F_READ_LAST;
  d->root.position = s->pos();
  d->pushback = std::move(s->pushback);
  d->saved_output = s->saved_output;
  d->path = s->path;
  s->file = nullptr;
  s->mem = nullptr;
  s->saved_output = nullptr;
  s->pushback.clear();
  return d;
}

int fl_close(fl_stream *s) {
  if (!s) return 0;
  return finish_close(s, true);
}

// Closes without finishing the output. Clearing the write flag keeps chunk levels from being
// finished and makes fl_close_underlying give up the staged file instead of keeping it.
int fl_abandon(fl_stream *s) {
  if (!s) return 0;
  s->flags() &= ~FL_F_WRITE;
  return finish_close(s, false);
}

void fl_abandon_all() {
  // Must come before the first close: each close takes the stream off the list, and waiting there
  // for a lock held by the interrupted thread would never end.
  abandoning.store(true);
  while (open_streams) {
    fl_abandon(open_streams);
    fl_set_error(0);
  }
}

void fl_exit(int status) {
  while (open_streams) {
    fl_close(open_streams);
    fl_set_error(0);
  }
  // Outputs of a step that never ended are not put in place.
  fl_stage_drop_all();
  fflush(stdout);
  exit(status);
}

int64_t fl_read(fl_stream *s, void *buffer, int64_t n) {
  if (!s || n <= 0) return 0;
  auto *buf = static_cast<uint8_t *>(buffer);
  int saved_errno = errno;
  int64_t got = 0;
  if (s->flags() & FL_F_MEMORY) {
    int64_t avail = s->limit - s->pos();
    got = avail <= 0 ? 0 : (n < avail ? n : avail);
    if (got) memcpy(buf, s->mem + s->pos(), size_t(got));
  } else {
    if (!s->file) return 0;
    // Pushed-back bytes come first, taken from the end of the vector, where fl_unread put the
    // earliest byte last. The file supplies what is still wanted.
    while (got < n && !s->pushback.empty()) {
      buf[got++] = s->pushback.back();
      s->pushback.pop_back();
    }
    if (got < n) {
      if (!(s->flags() & FL_F_SEQUENTIAL) && !resync(s, FL_F_WROTE_LAST)) return 0;
      s->flags() |= FL_F_READ_LAST;
      int64_t r = file_read(s, buf + got, n - got);
      if (r < 0) {
        fl_set_system_error(errno);
        return got;
      }
      got += r;
    }
  }
  s->pos() += got;
  if (s->end < s->pos() && s->end != FL_UNKNOWN) s->end = s->pos();
  errno = saved_errno;
  return got;
}

// Returns n or 0, not a partial count. On a failure the position stays where it was, and the cause
// is in the error state.
int64_t fl_write(fl_stream *s, const void *buffer, int64_t n) {
  if (!s || n < 0) return 0;
  if (n == 0) return 0;
  int saved_errno = errno;
  if (s->flags() & FL_F_MEMORY) {
    // A buffer named with a size is never written past its end.
    if (s->limit != FL_UNKNOWN && s->pos() + n > s->limit) {
      fl_set_error(FL_PAST_BLOCK);
      return 0;
    }
    memcpy(s->mem + s->pos(), buffer, size_t(n));
  } else {
    if (!s->file) {
      fl_set_system_error(EBADF);
      return 0;
    }
    if (!(s->flags() & FL_F_SEQUENTIAL)) resync(s, FL_F_READ_LAST);
    s->flags() |= FL_F_WROTE_LAST;
    size_t done = 0;
    while (done < size_t(n)) {
      size_t w = fwrite(static_cast<const uint8_t *>(buffer) + done, 1, size_t(n) - done, s->file);
      done += w;
      if (done < size_t(n)) {
        if (errno == EINTR) {
          clearerr(s->file);
          continue;
        }
        fl_set_system_error(errno ? errno : EIO);
        return 0;
      }
    }
  }
  s->pos() += n;
  if (s->end < s->pos()) s->end = s->pos();
  if (s->limit < s->pos()) s->limit = s->pos();
  errno = saved_errno;
  return n;
}

// Puts back bytes just read. A sequential stream stores them in reverse, so "AB" is pushed as B, A
// and read again as A, B. Elsewhere the position moves back and the buffer's content is not looked
// at.
int64_t fl_unread(fl_stream *s, const void *buffer, int64_t n) {
  if (!s || n <= 0) return 0;
  if ((s->flags() & FL_F_SEQUENTIAL) && !(s->flags() & FL_F_MEMORY)) {
    auto *b = static_cast<const uint8_t *>(buffer);
    for (int64_t i = n; i-- > 0;) s->pushback.push_back(b[i]);
    s->pos() -= n;
    return n;
  }
  // fl_read does not change consumed, but fl_seek does. Restoring it makes a read followed by an
  // unread leave the chunk's count as it was.
  int64_t keep = s->cur->consumed;
  if (fl_seek(s, -n, 1) != 0) return 0;
  s->cur->consumed = keep;
  return n;
}

// Moves the position, with whence 0 from the start, 1 from the present place and any other value
// back from the end. Unlike fseek, offset counts backwards there: with end at 100, an offset of 10
// goes to 90. A stream of unknown size cannot be positioned from its end.
int fl_seek(fl_stream *s, int64_t offset, int whence) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  int64_t target;
  if (whence == 0)
    target = offset;
  else if (whence == 1)
    target = s->pos() + offset;
  else {
    if (s->end == FL_UNKNOWN) return fl_set_error(FL_UNKNOWN_SIZE);
    target = s->end - offset;
  }
  int64_t distance = target - s->pos();
  if (distance == 0) return 0;
  if (target < 0) return fl_set_error(FL_BAD_SIZE);
  if (s->flags() & FL_F_MEMORY) {
    s->pos() = target;
  } else if (s->flags() & FL_F_SEQUENTIAL) {
    // Bytes already passed on a sequential stream are gone, so a backward move fails, while a
    // forward one reads them in pieces of up to 512.
    if (distance < 0) return fl_set_error(FL_FIFO);
    uint8_t buf[piece];
    for (int64_t left = distance; left > 0;) {
      int64_t want = left < piece ? left : piece;
      int64_t got = fl_read(s, buf, want);
      if (got < want) return fl_set_error(FL_PAST_BLOCK);
      left -= got;
    }
  } else {
    if (!s->file) return fl_set_error(FL_BAD_CALL);
    // Short forward moves are read and discarded, which only a readable file allows.
    if (distance < 0 || distance > seek_by_reading || !(s->flags() & FL_F_READ)) {
      // fseeko itself satisfies the rule for changing direction, so both marks are cleared and the
      // next transfer needs no resync. From position 100, going to 150 reads 50 bytes, while going
      // to 400 comes this way.
      s->flags() &= ~(FL_F_WROTE_LAST | FL_F_READ_LAST);
      fflush(s->file);
      if (fseeko(s->file, off_t(target), SEEK_SET) != 0) {
        fl_set_system_error(errno);
        return FL_SYSTEM;
      }
      s->pos() = target;
    } else {
      uint8_t buf[seek_by_reading];
      int64_t got = fl_read(s, buf, distance);
      if (got < distance) {
        fl_set_system_error(errno ? errno : EIO);
        return FL_SYSTEM;
      }
    }
  }
  // Inside a chunk the count of consumed bytes follows the move, backward as well as forward.
  if (s->cur->id) s->cur->consumed += distance;
  return 0;
}

int64_t fl_tell(fl_stream *s) {
  return s ? s->pos() : 0;
}

int fl_flush(fl_stream *s) {
  if (!s || !s->file) return 0;
  if (fflush(s->file) != 0) {
    fl_set_system_error(errno);
    return FL_SYSTEM;
  }
  return 0;
}

int fl_puts(fl_stream *s, const char *text) {
  if (!s || !text) return 0;
  int64_t n = int64_t(strlen(text));
  // Inside a chunk the closing zero byte is written too, outside it is not: "abc" takes 4 bytes in
  // a chunk and 3 elsewhere.
  if (s->cur->id) return fl_write_data(s, text, n + 1) == n + 1 ? 0 : fl_get_error();
  if (n && fl_write(s, text, n) != n) return fl_get_error();
  return 0;
}

// Hands out room for n bytes that the caller fills and then passes to fl_commit. On a memory
// stream this is the destination itself; otherwise it is the scratch buffer, which fl_view shares,
// so the next reserve or view may overwrite it.
void *fl_reserve(fl_stream *s, int64_t n) {
  if (!s) return nullptr;
  if (n < 0) {
    fl_set_error(FL_BAD_SIZE);
    return nullptr;
  }
  if (s->flags() & FL_F_MEMORY) {
    if (s->limit != FL_UNKNOWN && s->pos() + n > s->limit) {
      fl_set_error(FL_PAST_BLOCK);
      return nullptr;
    }
    s->reserved = n;
    return s->mem + s->pos();
  }
  void *b = fl_ensure(s->scratch, size_t(n) + 8, &s->blocks);
  if (!b) return nullptr;
  s->scratch = static_cast<uint8_t *>(b);
  s->reserved = n;
  return b;
}

int fl_commit(fl_stream *s, int64_t n) {
  if (!s) return 0;
  if (n < 0) return 0;
  // A count of 0 commits the whole reservation. After reserving 100, commit(0) writes 100 bytes,
  // 108 is still accepted because scratch has 8 spare bytes, and 109 is refused.
  if (n == 0) n = s->reserved;
  if (n > s->reserved + 8) return fl_set_error(FL_BAD_SIZE);
  if (s->flags() & FL_F_MEMORY) {
    if (s->limit != FL_UNKNOWN && s->pos() + n > s->limit) return fl_set_error(FL_PAST_BLOCK);
    s->pos() += n;
    s->end = s->pos();
    if (s->limit < s->pos()) s->limit = s->pos();
    return 0;
  }
  // Zeroing end lets fl_write raise it to the new position, so the committed data becomes the end
  // even if the old end lay further on. The memory branch above does the same.
  s->end = 0;
  if (n && fl_write(s, s->scratch, n) != n) return fl_get_error();
  if (s->end < s->pos()) s->end = s->pos();
  return 0;
}

// Returns the next n bytes and moves past them. A memory stream gives a pointer into its own
// buffer and needs a known limit; other streams read into scratch, where the data lasts until the
// next view or reserve.
void *fl_view(fl_stream *s, int64_t n) {
  if (!s) return nullptr;
  if (n < 0 || (s->limit != FL_UNKNOWN && s->pos() + n > s->limit)) {
    fl_set_error(FL_BAD_SIZE);
    return nullptr;
  }
  if (s->flags() & FL_F_MEMORY) {
    if (s->limit == FL_UNKNOWN) {
      fl_set_error(FL_BAD_SIZE);
      return nullptr;
    }
    void *p = s->mem + s->pos();
    s->pos() += n;
    return p;
  }
  void *b = fl_ensure(s->scratch, size_t(n) + 8, &s->blocks);
  if (!b) return nullptr;
  s->scratch = static_cast<uint8_t *>(b);
  if (fl_read(s, b, n) != n) {
    // A read that ends early without an error of its own still has to leave a reason for the null
    // result.
    if (!fl_get_error()) fl_set_error(FL_INCOMPLETE);
    return nullptr;
  }
  return b;
}

int fl_isatty(const char *name) {
  if (!name) return 0;
  std::string n = name;
  if (n == "stdin") return isatty(0);
  if (n == "stdout") return isatty(1);
  if (n == "stderr") return isatty(2);
  if (n.rfind("fd:", 0) == 0 && is_decimal(n.substr(3))) return isatty(atoi(n.c_str() + 3));
  if (form_of(n) != fl_name_form::plain) return 0;
  // O_NOCTTY keeps a terminal from becoming the controlling one, and O_NONBLOCK keeps the open
  // from hanging on a FIFO without a writer.
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  int r = isatty(fd);
  close(fd);
  return r;
}

void fl_remove_on_close(fl_stream *s, int on) {
  // Sequential and memory streams are passed over silently. For the others the flag is acted on in
  // finish_close, just before the file is closed.
  if (!s || (s->flags() & (FL_F_SEQUENTIAL | FL_F_MEMORY))) return;
  if (on)
    s->flags() |= FL_F_REMOVE;
  else
    s->flags() &= ~FL_F_REMOVE;
}

fl_name_form fl_form_of_name(const char *name) {
  return name ? form_of(name) : fl_name_form::plain;
}

bool fl_is_internal_name(const char *name) {
  return name && strncmp(name, "mem:", 4) == 0;
}

// A mem: name carries a raw address that has meaning only inside this process, so it is refused
// when the name comes from outside.
int fl_check_outside_name(const char *name) {
  if (fl_is_internal_name(name)) return fl_set_error(FL_BAD_NAME);
  return 0;
}

const char *fl_temp_dir() {
  // Worked out on the first call and kept, so later changes to the environment have no effect and
  // the returned pointer stays valid. A variable that is set but empty is skipped.
  static std::string dir = [] {
    for (const char *var : {"FLTMPDIR", "TMPDIR"}) {
      const char *v = getenv(var);
      if (v && *v) return std::string(v);
    }
    struct stat st;
    if (stat("/usr/tmp", &st) == 0 && S_ISDIR(st.st_mode)) return std::string("/usr/tmp");
    return std::string("/tmp");
  }();
  return dir.c_str();
}

// The name is made and the file created in one step, so that no other process can take the name first.
char *fl_temp_name(char *buffer, const char *prefix) {
  std::string t = std::string(fl_temp_dir()) + "/" + (prefix ? prefix : "fl") + "XXXXXX";
  std::vector<char> name(t.begin(), t.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return nullptr;
  close(fd);
  // The buffer must hold the folder, a slash, the prefix, six characters and the closing zero:
  // /tmp with the prefix fl needs 14 bytes.
  strcpy(buffer, name.data());
  return buffer;
}

int fl_temp_file() {
  std::string t = std::string(fl_temp_dir()) + "/flocXXXXXX";
  std::vector<char> name(t.begin(), t.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // With its name removed at once, the file lives as long as its descriptor and disappears even if
  // the program crashes.
  unlink(name.data());
  return fd;
}

void fl_set_read_retries(int count) {
  read_retries = count < 0 ? 0 : count;
}

// Writes the form that parse_memory reads: address 4096 with size 100 gives "mem:4096,100". The
// name does not own the buffer, which must outlive any stream opened on it.
std::string fl_mem_name(const void *buffer, int64_t size) {
  return "mem:" + std::to_string(uintptr_t(buffer)) + "," + std::to_string(size);
}
