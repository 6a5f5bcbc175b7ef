// The converter's movie run: plan, open the movie at the first frame's size, add each frame, finish, and
// put the file in place only when all went in.
#include "movie/movie_run.h"

#include <cstdio>

#include "flib/access.h"
#include "flib/error.h"
#include "flib/image.h"
#include "flib/path.h"
#include "flib/stream.h"
#include "formats.h"
#include "movie/movie_writer.h"

namespace {

// Runs a movie from plan to finished file. write_movie checks the settings, begins a stage, then
// opens each input, hands it to add_frame and closes it, until the first failure. The writer opens
// on the first frame because the size is known only then. It must finish or be discarded before
// the stage ends, so that the output is closed by then. movie_messages holds references, so what
// they name must outlive it.
struct movie_messages {
  const trasko_settings &settings;
  const char *program;
  const std::string &movie;

  // "<program> : <movie> : <text>", or the library's report of `name` when the text is empty.
  void say(const std::string &text, const std::string &name) const {
    if (settings.silent) return;
    if (text.empty())
      fl_report(name.c_str());
    else
      std::fprintf(stderr, "%s : %s : %s\n", program, fl_base_name(movie.c_str()), text.c_str());
  }
};

// Opens the movie at the first frame's size, refuses a frame of another size, and adds the frame.
bool add_frame(movie_writer &writer, fl_image *input, const std::string &input_name, bool first,
               const movie_plan &plan, const trasko_settings &settings, const char *program,
               const movie_messages &tell) {
  int w = 0, h = 0;
  if (fl_image_get_size(input, &w, &h) != 0) {
    tell.say("", input_name);
    return false;
  }
  std::string problem;
  if (first) {
    if (!writer.open(tell.movie, w, h, problem)) {
      tell.say(problem, tell.movie);
      return false;
    }
    // The coded size is rounded up to the chroma step: 1919x1079 in yuv420p becomes 1920x1080.
    if (writer.coded_width() != w || writer.coded_height() != h)
      tell.say(std::to_string(w) + "x" + std::to_string(h) + " padded to " +
                   std::to_string(writer.coded_width()) + "x" + std::to_string(writer.coded_height()) +
                   " (the edge repeated) for " + plan.codec->label,
               tell.movie);
    if (settings.verbose)
      std::fprintf(stderr, "%s : writing %s, %s %dx%d at %d/%d frames per second%s%s\n", program,
                   tell.movie.c_str(), plan.codec->label, w, h, plan.fps.num, plan.fps.den,
                   plan.timecode.empty() ? "" : ", timecode ", plan.timecode.c_str());
  } else if (w != writer.width() || h != writer.height()) {
    // The test uses the frames' own size, not the coded one: after a first frame 1919 wide, one of
    // 1920 is refused even if the codec pads to 1920.
    tell.say(fl_base_name(input_name.c_str()) + std::string(" is ") + std::to_string(w) + "x" +
                 std::to_string(h) + " where the movie is " + std::to_string(writer.width()) + "x" +
                 std::to_string(writer.height()),
             tell.movie);
    return false;
  }
  if (!writer.add(input, problem)) {
    // add leaves the problem empty when reading the input failed, and say then reports the
    // library's error under the input's name.
    tell.say(problem, problem.empty() ? input_name : tell.movie);
    return false;
  }
  return true;
}

}  // namespace

bool write_movie(const trasko_settings &settings, const char *program, colour_step *colour,
                 const std::string &movie, int64_t count, const std::function<step_input(int64_t)> &input_of,
                 const format_row &row) {
  const movie_messages tell{settings, program, movie};
  std::string problem;
  const movie_plan plan = plan_movie(settings, row.name, problem);
  if (!problem.empty()) {
    // No stage has begun yet, so this return has none to end.
    if (!settings.silent) std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
    return false;
  }
  movie_writer writer(plan, row.name);
  fl_stage_begin();
  bool ok = true;
  int64_t made = 0;
  for (int64_t i = 0; i < count && ok; ++i) {
    const step_input in = input_of(i);
    const std::string &input_name = in.name;
    fl_image *input = open_step_input(settings, program, colour, in, row);
    ok = input != nullptr && add_frame(writer, input, input_name, i == 0, plan, settings, program, tell);
    // Closed whether or not the frame went in; add has already converted the rows into its own
    // frame.
    if (input != nullptr) fl_image_close(input);
    if (ok) {
      ++made;
    } else if (!settings.silent) {
      std::fprintf(stderr, "%s : %s not written: frame %s failed\n", program, fl_base_name(movie.c_str()),
                   fl_base_name(input_name.c_str()));
    }
  }
  // finish drains the encoder and closes the stream. With a count of 0 the writer was never
  // opened, so finish fails and no movie is made.
  if (ok && !writer.finish(problem)) {
    tell.say(problem, movie);
    ok = false;
  }
  if (!ok) writer.discard();
  if (fl_stage_end(ok) != 0) {
    // Earlier failures have been reported already, so only the stage's own is told here.
    if (ok) tell.say("", movie);
    ok = false;
  }
  if (ok && settings.verbose)
    std::fprintf(stderr, "%s : %s : %lld frames\n", program, fl_base_name(movie.c_str()),
                 static_cast<long long>(made));
  return ok;
}
