// The work a run shares out: kovabatch -render or trasko arguments read into a frame list and per-chunk
// argument vectors that leave the user's other arguments as they are.
#pragma once

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "settings.h"

enum class work_kind { render, convert };

// One frame of the run: its label as the work prints it, and for a conversion the output name it makes.
struct frame_item {
  double frame = 0;
  std::string label;
  std::string output;    // convert: the output file, absolute
  double out_frame = 0;  // convert: the output sequence's frame
};

struct work_plan {
  work_kind kind = work_kind::render;
  std::vector<std::string> args;  // as the user gave them
  std::string error;

  // render: what the farm reads from the kovabatch flags
  std::optional<double> start, end, by;
  std::optional<double> start_ext, by_ext;
  std::optional<int> threads;  // -n
  std::string scene;
  std::string project;             // -proj
  std::string render_dir;          // -rd as typed
  std::string image;               // -im / -p
  std::vector<size_t> farm_words;  // indices of the words the farm sets per chunk (-s -e -b -se -be -n)

  // convert
  trasko_settings settings;
  std::string input, output;
};

// Reads kovabatch -render arguments (the flag language and its scene word); error set when they are bad.
work_plan read_render_args(const std::vector<std::string> &args);
// Reads trasko arguments; needs an input, an output and a sequence.
work_plan read_convert_args(const std::vector<std::string> &args);

// The frames of a render range, as kovabatch counts them; empty with a message when the range is empty.
std::vector<frame_item> render_frames(double start, double end, double by, std::string &error);
// The frames of a frame list: items split by ',' or '/', each N, A-B or A-BxS (B may be below A with a
// negative step); empty with a message when the list is bad, holds no frame or names a frame twice.
std::vector<frame_item> list_frames(const std::string &text, std::string &error);

// Chunks of at most size frames, each an even progression (kovabatch renders a range): [first, end) pairs.
std::vector<std::pair<size_t, size_t>> chunk_spans(const std::vector<frame_item> &frames, size_t size);

// The frames of a conversion with their output names (relative names against cwd).
std::vector<frame_item> convert_frames(const work_plan &plan, const std::string &cwd, std::string &error);

// The argument vector of one chunk: the program, the chunk's frames and the user's other arguments.
// first_index is the chunk's first frame's position in the whole run (for -se/-be numbering).
std::vector<std::string> chunk_argv(const work_plan &plan, const std::string &program,
                                    const std::vector<frame_item> &frames, size_t first_index, int cpus);

// The directory the outputs go to (absolute), for the writability check.
std::string output_directory(const work_plan &plan, const std::string &cwd);

// Frame numbers in sequence texts: whole numbers plainly, others with enough digits to come back exact.
std::string sequence_number(double v);
// A number as the suite prints frames ("%.4f" without trailing zeros).
std::string frame_label(double frame);
