// Loading a name into the display buffers: frame names, opening, the reader with the loader's handlers, and
// telling the user when a load fails.
#include "loader.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "file_open.h"
#include "flib/path.h"
#include "frame_names.h"
#include "load_session.h"
#include "movie_frames.h"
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
  std::string shown;  // name for titles and reports
  bool from_stdin = false;
  std::string told;  // a failure to open already worded whole ("animation ... not found")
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

// Frame f of an animation: the viewer's own reading of the pattern, and when that names no file, the name
// the converter would have written for it (seq_@@@.iff as seq_001.iff, seq_%03d.iff).
open_input open_frame_file(const std::string &pattern, std::string &file) {
  file = frame_file_name(pattern, pv.current_frame, pv.padding_width, pv.pad_frames);
  open_input in = open_image(file, pv.search_dirs);
  if (in.fd >= 0 || !in.failure.empty()) return in;
  std::string written = library_frame_name(pattern, pv.current_frame);
  if (written == file) return in;
  open_input other = open_image(written, pv.search_dirs);
  if (other.fd < 0 && other.failure.empty()) return in;
  file = written;
  return other;
}

opened open_frame(const char *name) {
  opened o;
  if (pv.single_file) {
    o.shown = name;
    o.in = open_image(o.shown, pv.search_dirs);
  } else {
    o.in = open_frame_file(name, o.shown);
  }
  if (o.in.fd < 0 && o.in.failure.empty() && !pv.reload_mode) {
    if (pv.single_file || !pv.skip_missing) {
      o.told = std::string("animation ") + name + " not found";
      return o;
    }
    // -f: the first frames may be missing; the first one found starts the animation.
    while (o.in.fd < 0 && o.in.failure.empty() && pv.current_frame <= pv.end) {
      pv.current_frame += pv.step;
      o.in = open_frame_file(name, o.shown);
    }
  }
  pv.reload_name = name;
  return o;
}

// Prints the failure on standard error and keeps it for the message bar of its frame. While a file is shown
// (reload mode) only the main thread tells, once per frame however often playback comes back to it.
void tell(const std::string &line) {
  if (pv.reload_mode && !pv.reports_failures) return;
  pv.bar_message = line;
  pv.bar_message_frame = pv.current_frame;
  bool first = pv.reported_frames.insert(pv.current_frame).second;
  if (pv.reload_mode) {
    if (!first) return;
    pv.failed_loads++;
  }
  // Sequence mode shows its list over and over: a file that fails is told on the first round only.
  static std::set<std::string> told_in_sequence;
  if (pv.sequence_mode && !pv.reload_mode && !told_in_sequence.insert(line).second) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string read_failure_line(const std::string &shown, int code, const open_input &in,
                              const converter_end &end) {
  std::string name = base_name(shown.c_str());
  // A converter that failed explains the empty or cut stream better than the reader can; one that was only
  // stopped by the broken pipe after the reader gave up has nothing to add.
  if (end.failed && end.signal != SIGPIPE)
    return name + " : the converter " + in.converter.program + " failed: " + end.message;
  return name + " : " + reader_error_text(code);
}

}  // namespace

void tell_read_failure(load_session &s, int code) {
  if (s.told) return;
  s.told = true;
  converter_end end;
  if (s.source) end = close_input(*s.source);
  tell(read_failure_line(s.shown_name, code, s.source ? *s.source : open_input{}, end));
}

int load_from_input(reader_input &input, const char *shown_name, bool from_stdin) {
  load_session s;
  s.from_stdin = from_stdin;
  s.shown_name = shown_name;
  return load_session_parse(input, s);
}

int load_session_parse(reader_input &input, load_session &s) {
  pv.header_seen = false;
  pv.form_count = 0;
  if (pv.single_file || pv.reload_mode) pv.frame_to_select = pv.single_file ? pv.current_frame : 1;
  reader_handlers h{form_handler, cat_list_handler, cat_list_handler, form_handler};
  int r = reader_parse(input, h, pv.wait ? 1 : 0, &s);
  r = r == RC_COMPLETE ? 0 : r;
  // A file that held no picture says so when one was to be shown (a sound file is shown by its sound).
  if (r == 0 && pv.display_enabled && !s.pictured && !s.sound) r = RC_NO_HEADER;
  return r;
}

int load(const char *name) {
  if (!pv.reload_mode) {
    // A new file: its frames have told nothing yet.
    pv.reported_frames.clear();
    pv.bar_message.clear();
  }
  bool animation = pv.animation && !(name && std::strstr(name, "pipe:"));
  opened o = animation ? open_frame(name) : open_single(name);
  if (o.in.fd < 0) {
    int err = errno;
    std::string shown = base_name(o.shown.empty() ? (name ? name : "stdin") : o.shown.c_str());
    std::string line = !o.told.empty()         ? o.told
                       : !o.in.failure.empty() ? shown + " : " + o.in.failure
                                               : shown + ": " + std::strerror(err);
    close_input(o.in);
    tell(line);
    return RC_NOT_IFF;
  }
  if (o.from_stdin) pv.reload_name.clear();
  if (o.in.exr || o.in.movie) {
    load_session s;
    s.shown_name = o.shown;
    std::string why;
    int r = o.in.movie ? load_movie_frame(o.in, s, why) : load_float_picture(o.in, s, why);
    if (r != 0) {
      pv.half.reset();
      tell(std::string(base_name(o.shown.c_str())) + " : " + (why.empty() ? reader_error_text(r) : why));
      return r;
    }
    if (!pv.reload_mode) image_form_done();
    if (!pv.reload_mode && pv.verbose) std::printf("\n");
    return 0;
  }
  fd_input input(o.in.fd);
  load_session s;
  s.from_stdin = o.from_stdin;
  s.shown_name = o.shown;
  s.source = &o.in;
  int r = load_session_parse(input, s);
  if (r != 0)
    tell_read_failure(s, r);
  else
    close_input(o.in);
  if (!pv.reload_mode && pv.verbose) std::printf("\n");
  return r;
}
