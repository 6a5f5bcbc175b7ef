// Named streams: files, standard streams, descriptors, memory buffers, pipes and drivers behind one interface.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Stream flags: the low half of the root context's flags word.
enum : uint32_t {
  FL_F_READ = 0x1,
  FL_F_WRITE = 0x2,
  FL_F_SEQUENTIAL = 0x10,
  FL_F_MEMORY = 0x80,
  FL_F_STANDARD = 0x800,
  FL_F_REMOVE = 0x1000,
  FL_F_DRIVER = 0x2000,
  FL_F_WROTE_LAST = 0x4000000,
  FL_F_READ_LAST = 0x8000000,
};

// Chunk kind and state bits that share the flags word (see chunk.h).
enum : uint32_t {
  FL_K_PLAIN = 0x10000,
  FL_K_RESERVED = 0x20000,
  FL_K_TOP = 0x40000,
  FL_K_HOLDS_PROP = 0x80000,
  FL_K_FORM = 0x100000,
  FL_K_CAT = 0x200000,
  FL_K_LIST = 0x400000,
  FL_K_PROP = 0x800000,
  FL_K_GROUP = 0x1000000,
  FL_K_KIND_MASK = 0x1FF0000,
  FL_K_HEADER_WRITTEN = 0x20000000,
  FL_K_HEADER_READ = 0x40000000,
};

// Unknown size of a stream (limit and end).
constexpr int64_t FL_UNKNOWN = -16;

// One open chunk level; the root lives in the stream, deeper ones come from a process-wide pool.
struct fl_context {
  fl_context *parent = nullptr;
  fl_context *child = nullptr;
  uint32_t flags = 0;
  uint32_t id = 0;        // current chunk at this level, 0 when none
  int32_t size = 0;       // its size field as read or declared
  uint32_t type = 0;      // group type when the current chunk is a group
  int64_t consumed = 0;   // data bytes of the current chunk read or written so far
  int64_t position = 0;   // absolute stream position (the root's is the stream position)
  uint32_t mask = 1;      // alignment mask
  int level = 0;
  int64_t end = 0;        // where the current group's data ends, while a child level is open
};

struct fl_stream;
typedef int (*fl_handler)(fl_stream *s, uint32_t id, int32_t size_or_type);

// Owned memory blocks: a header in front of the caller's bytes links the block into one list.
struct fl_block_header;
struct fl_blocks {
  fl_block_header *head = nullptr;
};

struct fl_stream {
  virtual ~fl_stream();

  fl_stream *next = nullptr;  // process-wide list of open streams
  fl_stream *prev = nullptr;
  std::string name;
  int access = 0;  // 1 read, 2 write
  FILE *file = nullptr;
  uint8_t *mem = nullptr;
  int64_t limit = FL_UNKNOWN;
  int64_t end = FL_UNKNOWN;
  fl_context *cur = nullptr;
  fl_context root;
  fl_handler form_handler = nullptr;
  fl_handler list_handler = nullptr;
  fl_handler chunk_handler = nullptr;
  std::string dir;
  std::string path;
  bool plain_file = false;  // opened from a plain file name (the only kind remove-on-close deletes)
  uint8_t *scratch = nullptr;  // owned block: fl_reserve output, fl_view input
  int64_t reserved = 0;
  fl_blocks blocks;
  fl_blocks chunk_blocks;  // blocks that belong to the chunk layer, freed when the file is closed
  FILE *saved_output = nullptr;
  pid_t child = -1;
  std::vector<pid_t> earlier_children;  // children this stream was re-pointed away from, waited for at close
  std::vector<uint8_t> pushback;  // served back to front: pushback.back() is the next byte
  std::thread copier;             // a feeder or drain thread that serves this stream's child
  std::string staged;             // while staging: the temporary file written in place of...
  std::string staged_final;       // ...this file, which it replaces at the end of the stage

  uint32_t &flags() { return root.flags; }
  int64_t &pos() { return root.position; }
};

fl_stream *fl_open(const char *name, const char *mode);
// Runs the opening on an object the caller allocated (a larger record, such as an image); takes it over.
fl_stream *fl_open_object(fl_stream *obj, const char *name, const char *mode);
fl_stream *fl_reopen(const char *name, const char *mode, fl_stream *s);
int fl_close(fl_stream *s);
int fl_abandon(fl_stream *s);
[[noreturn]] void fl_exit(int status);
void fl_abandon_all();  // signal time: abandon every open stream, clearing the error after each

int64_t fl_read(fl_stream *s, void *buf, int64_t n);
int64_t fl_write(fl_stream *s, const void *buf, int64_t n);
int64_t fl_unread(fl_stream *s, const void *buf, int64_t n);
int fl_seek(fl_stream *s, int64_t offset, int whence);
int64_t fl_tell(fl_stream *s);
int fl_flush(fl_stream *s);
int fl_puts(fl_stream *s, const char *text);
void *fl_reserve(fl_stream *s, int64_t n);
int fl_commit(fl_stream *s, int64_t n);
void *fl_view(fl_stream *s, int64_t n);

int fl_isatty(const char *name);
void fl_remove_on_close(fl_stream *s, int on);

// The form a name has by its text alone: a plain name (a file, or a host name before ':' when a driver of
// that name is installed), a standard stream, "fd:<n>", "pipe:" or '|', "mem:", or "mmap:".
enum class fl_name_form { plain, standard, descriptor, pipe, memory, mapped };
fl_name_form fl_form_of_name(const char *name);

// True for a name that only code inside the process may form ("mem:"); such names from outside are refused.
bool fl_is_internal_name(const char *name);
// Returns 0, or sets and returns error 21 when the name comes from outside and must not be opened.
int fl_check_outside_name(const char *name);

void *fl_alloc(size_t n, fl_blocks *list);
void *fl_calloc(size_t n, fl_blocks *list);
void *fl_realloc(void *block, size_t n, fl_blocks *list);
void *fl_ensure(void *block, size_t n, fl_blocks *list);
void *fl_grow(void *block, size_t n, fl_blocks *list);
void fl_free(void *block);
void fl_free_list(fl_blocks *list);
size_t fl_block_size(const void *block);

const char *fl_temp_dir();
char *fl_temp_name(char *buffer, const char *prefix);
int fl_temp_file();

// Staging: while a stage is open, a regular file (or a new one) opened for writing by a plain name is written
// under a temporary name in its own folder. Closed staged files wait for the end of the stage, which puts
// them in place by renaming (keep) or removes them, so that a failed or interrupted step never leaves a
// broken file under the final name, and an existing file of that name stays as it was.
void fl_stage_begin();
// Ends the stage: 0, or the error of the first file that could not be put in place (all others are removed).
int fl_stage_end(bool keep);
// Signal time: removes every temporary file of the stage, of closed and open streams alike.
void fl_stage_drop_all();

// Process-wide retry count for reads that find no data yet (0: never wait).
void fl_set_read_retries(int count);

// Name of a memory buffer as the stream layer expects it: "mem:<address>,<size>".
std::string fl_mem_name(const void *buffer, int64_t size);
