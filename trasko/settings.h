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
  std::optional<std::string> colour_from;       // -cs FROM TO: colour spaces of the configuration
  std::optional<std::string> colour_to;
  std::optional<std::string> display;      // -display: a display transform to this display...
  std::optional<std::string> view;         // -view: ...and view
  std::optional<std::string> ocio_config;  // -ocio: the colour configuration, over $OCIO
  // Movies (the whole sequence into one file):
  std::optional<std::string> fps;       // -fps: frames per second, 24 unless given
  std::optional<std::string> timecode;  // -tc HH:MM:SS:FF of the first frame
  std::optional<std::string> codec;     // -codec: prores422hq, prores4444, dnxhr_hq, h264
  std::optional<std::string> crf;       // -crf N: H.264 quality
  std::optional<std::string> preset;    // -preset: H.264 speed against size

  // True when the pictures go through a colour conversion or a display transform.
  bool colour_managed() const { return colour_from || display || view; }
};
