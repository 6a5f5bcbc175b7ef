// The converter's settings: what the command line asked for, read by the driver and the writers.
#pragma once

#include <optional>
#include <string>

struct trasko_settings {
  std::optional<std::string> input_format;      // -f / -i
  std::optional<std::string> output_format;     // -t / -o
  std::optional<std::string> input_sequence;    // -r, -n
  std::optional<std::string> output_sequence;   // -R, -N
  bool silent = false;                          // -s
  bool verbose = false;                         // -v, cleared by -s
  bool map_mode = false;                        // -m
  std::optional<std::string> video_mode;        // -V
  std::optional<std::string> tiff_compression;  // -C
  std::optional<std::string> jpeg_quality;      // -q
  std::optional<std::string> graph_dir;         // -W
  std::optional<std::string> project_dir;       // -P
  std::optional<std::string> exr_layer;         // -layer: the OpenEXR layer or view to read
};
