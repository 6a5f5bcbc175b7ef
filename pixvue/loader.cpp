// Loading a name into the display buffers: frame names, opening, the reader with the loader's handlers.
#include "loader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_open.h"
#include "flib/path.h"
#include "frame_names.h"
#include "load_session.h"
#include "reader_codes.h"
#include "viewer_state.h"

namespace {

constexpr const char *DEFAULT_TEST_COMMAND = "timg";

// The test picture comes from FCTEST's command line, or from our own timg found beside the program.
open_input open_test_command() {
  const char *cmd = std::getenv("FCTEST");
  if (cmd && *cmd) return open_command_pipe(cmd);
  std::string found = fl_find_program(DEFAULT_TEST_COMMAND);
  if (found.empty()) return open_command_pipe(DEFAULT_TEST_COMMAND);
  return open_program_pipe({found});
}

struct opened {
  open_input in;
  std::string shown;   // name for titles and reports
  bool from_stdin = false;
};

opened open_single(const char *name) {
  opened o;
  if (pv.test_mode) {
    o.in = open_test_command();
    o.shown = o.in.path;
  } else if (!name) {
    o.in.fd = dup(0);
    o.shown = "stdin";
    o.from_stdin = true;
  } else if (std::strncmp(name, "pipe:", 5) == 0) {
    char frame[32];
    std::snprintf(frame, sizeof frame, "%d", pv.current_frame);
    setenv("FRAME", frame, 1);
    o.in = open_command_pipe(name + 5);
    pv.reload_name = name;
    o.shown = "Piped Cmd";
  } else {
    o.in = open_image(name, pv.search_dirs);
    pv.reload_name = name;
    o.shown = name;
  }
  return o;
}

opened open_frame(const char *name) {
  opened o;
  std::string file = pv.single_file ? std::string(name)
                                    : frame_file_name(name, pv.current_frame, pv.padding_width, pv.pad_frames);
  o.in = open_image(file, pv.search_dirs);
  o.shown = file;
  if (o.in.fd < 0 && !o.in.failed_reported && !pv.reload_mode) {
    if (pv.single_file || !pv.skip_missing) {
      std::fprintf(stderr, "animation %s not found\n", name);
      o.in.failed_reported = true;
      return o;
    }
    // -f: the first frames may be missing; the first one found starts the animation.
    while (o.in.fd < 0 && !o.in.failed_reported && pv.current_frame <= pv.end) {
      pv.current_frame += pv.step;
      o.shown = frame_file_name(name, pv.current_frame, pv.padding_width, pv.pad_frames);
      o.in = open_image(o.shown, pv.search_dirs);
    }
  }
  pv.reload_name = name;
  return o;
}

}  // namespace

int load_from_input(reader_input &input, const char *shown_name, bool from_stdin) {
  load_session s;
  s.from_stdin = from_stdin;
  s.shown_name = shown_name;
  pv.header_seen = false;
  pv.form_count = 0;
  if (pv.single_file || pv.reload_mode)
    pv.frame_to_select = pv.single_file ? pv.current_frame : 1;
  reader_handlers h{form_handler, cat_list_handler, cat_list_handler, form_handler};
  int r = reader_parse(input, h, pv.wait ? 1 : 0, &s);
  return r == RC_COMPLETE ? 0 : r;
}

int load(const char *name) {
  bool animation = pv.animation && !(name && std::strstr(name, "pipe:"));
  opened o = animation ? open_frame(name) : open_single(name);
  if (o.in.fd < 0) {
    int err = errno;
    if (!pv.reload_mode && !o.in.failed_reported) {
      errno = err;
      std::perror(base_name(o.shown.empty() ? (name ? name : "stdin") : o.shown.c_str()));
    }
    close_input(o.in);
    return RC_NOT_IFF;
  }
  if (o.from_stdin) pv.reload_name.clear();
  fd_input input(o.in.fd);
  int r = load_from_input(input, o.shown.c_str(), o.from_stdin);
  close_input(o.in);
  if (pv.reload_mode) return r;
  if (pv.verbose) std::printf("\n");
  if (r != 0) reader_report(o.shown.c_str(), r);
  return r;
}
