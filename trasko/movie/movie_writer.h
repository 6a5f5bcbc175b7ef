// One movie written frame by frame through FFmpeg's libraries: the frames' rows to 16-bit RGBA, BT.709 YUV in
// the codec's range, the encoder, the container. Nothing but the frame in hand is held.
#pragma once

#include <memory>
#include <string>

#include "movie/movie_plan.h"

struct fl_image;

class movie_writer {
 public:
  movie_writer(const movie_plan &plan, std::string container);
  ~movie_writer();
  movie_writer(const movie_writer &) = delete;
  movie_writer &operator=(const movie_writer &) = delete;

  // Opens the output by name (through the library's streams, so that it is staged like every output) for
  // frames of this size. The codec's own size may be larger (even sizes for chroma halved): see coded_*.
  bool open(const std::string &name, int width, int height, std::string &problem);
  int width() const;  // the frames' size, once open
  int height() const;
  int coded_width() const;
  int coded_height() const;

  // Reads every row of the input and encodes it as the next frame. The input must have the movie's size.
  bool add(fl_image *input, std::string &problem);

  // Flushes the encoder and ends the container; false when the file could not be completed.
  bool finish(std::string &problem);

  // Gives up the movie: everything is released and the output closed as it stands (the stage removes it).
  void discard();

 private:
  struct state;
  std::unique_ptr<state> s_;
};
