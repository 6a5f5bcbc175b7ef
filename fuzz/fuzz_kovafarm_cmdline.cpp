// Fuzzes kovafarm's command line: the subcommand and farm options (-sbatch words, -frames and requeue's frame
// lists among them), then the kovabatch render words or the trasko words after "--", their frames and each
// chunk's argument vector; -time and -mem as Slurm sizes; a movie's last task.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "farm_command_line.h"
#include "fuzz_argv.h"
#include "movie_task.h"
#include "slurm_limits.h"
#include "driver.h"
#include "work.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Words are separated by NUL bytes, as in an argument vector; the first is the program name.
  fuzz_argv args("kovafarm", data, size);

  farm_command_line line = parse_farm_command_line(args.argc(), args.argv.data());
  std::string list_error;
  // requeue's frames and -frames are frame lists; each list's frames are chunked as the farm chunks them.
  for (const std::string *list : {&line.frames, &line.options.frames})
    if (!list->empty()) chunk_spans(list_frames(*list, list_error), 3);
  // -time and -mem are read as Slurm reads them, for the check against the partition's nodes.
  slurm_minutes(line.options.time);
  slurm_megabytes(line.options.mem);
  if (line.command != farm_command::render && line.command != farm_command::convert) return 0;
  const bool render = line.command == farm_command::render;
  work_plan plan = render ? read_render_args(line.work_args) : read_convert_args(line.work_args);
  if (!plan.error.empty()) return 0;
  std::string error;
  std::vector<frame_item> frames;
  if (render) {
    plan.start = plan.start.value_or(1);
    plan.end = plan.end.value_or(plan.start.value() + 3);
    plan.by = plan.by.value_or(1);
    // Long ranges are the farm's to refuse; a few thousand frames walk every path.
    if (std::abs((*plan.end - *plan.start) / (*plan.by == 0 ? 1 : *plan.by)) < 5000)
      frames = render_frames(*plan.start, *plan.end, *plan.by, error);
  } else if (set_up_sequences(plan.settings, nullptr).count < 5000) {  // as for renders: long ranges are refused
    frames = convert_frames(plan, "/work", error);
  }
  if (frames.empty()) return 0;
  const size_t chunk = line.options.chunk > 0 ? size_t(line.options.chunk) : 3;
  for (size_t first = 0; first < frames.size(); first += chunk) {
    std::vector<frame_item> part(frames.begin() + long(first),
                                 frames.begin() + long(std::min(frames.size(), first + chunk)));
    chunk_argv(plan, "prog", part, first, line.options.cpus);
  }
  output_directory(plan, "/work");
  if (!render && is_movie_output(plan.output, plan.settings.output_format))
    movie_task_argv(plan.settings, "prog", "/work/.frames/frame.#.exr", frames.size(), plan.output);
  return 0;
}
