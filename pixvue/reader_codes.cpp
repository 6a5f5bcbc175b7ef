// Negative result codes of the viewer's container reader and their texts.
#include "reader_codes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Turns the reader's numeric results into text for people. A linear search of one table supplies
// the wording, except for the IO code, whose text comes from errno at the time of the call. A
// report joins that text to the last part of the file's name on standard error. An IO failure must
// therefore be reported before another library call can change errno.
struct code_text {
  int code;
  const char *text;
};

// Lookup compares codes for equality, so gaps and order do not matter; a code without an entry
// still gets a numbered fallback text.
constexpr code_text CODE_TEXTS[] = {
    {0, "no error"},
    {-1, "end of group or file"},
    {-2, "parsing complete"},
    {-3, "IO error"},
    {-4, "not an IFF file"},
    {-5, "IO aborted"},
    {-6, "client error"},
    {-7, "bad block"},
    {-8, "block too short"},
    {-9, "bad IFF file"},
    {-10, "broken pipe"},
    {-11, "file incomplete"},
    {-12, "partial IO"},
    {-13, "function not yet implemented"},
    {-14, "block ignored"},
    {-15, "not a file"},
    {-16, "bad root block"},
    {-17, "IO past block boundary"},
    {-18, "unexpected block"},
    {-19, "no end marker"},
    {-20, "bad size"},
    {-21, "opening context not valid"},
    {-22, "closing context not valid"},
    {-23, "bad end marker"},
    {-24, "bad block end"},
    {-25, "invalid function on a fifo"},
    {-26, "bad pointer location"},
    {-27, "alignment error"},
    {-28, "compression error"},
    {-29, "no parent"},
    {-30, "file is read only"},
    {-31, "file is write only"},
    {-32, "file in use"},
    {-33, "list or concatenation not allowed"},
    {-80, "no memory"},
    {-97, "user error"},
    {-98, "internal error"},
    {-99, "debug marker"},
    {-100, "no image header"},
    {-101, "bad image header"},
    {-102, "bad image size"},
    {-103, "page IO in scanline mode"},
    {-104, "line IO in page mode"},
    {-105, "color IO on a black image"},
    {-106, "image has no Z plane"},
    {-107, "partial image IO"},
    {-108, "IO after image end"},
    {-109, "image has no mask"},
    {-110, "bad image tiling"},
    {-111, "image too large to be used as a map"},
    {-112, "unordered image can not be used as a map"},
    {-113, "image has no 16 bits channel"},
};

}  // namespace

std::string reader_error_text(long code) {
  // The reader also returns positive chunk ids, which are not errors. Zero passes on to the table
  // and gives "(0) no error".
  if (code > 0) return "invalid error code";
  char buf[256];
  if (code == RC_IO) {
    std::snprintf(buf, sizeof buf, "(3) %s", std::strerror(errno));
    return buf;
  }
  for (const code_text &c : CODE_TEXTS) {
    if (c.code == code) {
      // The sign is dropped for display: -8 becomes "(8) block too short".
      std::snprintf(buf, sizeof buf, "(%ld) %s", -code, c.text);
      return buf;
    }
  }
  std::snprintf(buf, sizeof buf, "(%ld) unknown error code", -code);
  return buf;
}

const char *base_name(const char *name) {
  const char *base = name;
  // The result points into the caller's string and lives as long as it does. "a/b.iff" gives
  // "b.iff"; a name ending in a separator gives an empty string.
  for (const char *p = name; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

void reader_report(const char *name, long code) {
  std::fprintf(stderr, "%s : %s\n", base_name(name), reader_error_text(code).c_str());
}
