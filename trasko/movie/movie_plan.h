// What a movie is asked to be (codec, frame rate, start timecode, H.264 quality), read from the command line
// and checked before any frame is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings.h"

struct frame_rate {
  int num = 24;
  int den = 1;
  double value() const { return double(num) / den; }
};

// One codec a movie can be written with: the word of -codec, FFmpeg's encoder and its profile, the pixel
// format the encoder is fed, and the containers that may hold it.
struct movie_codec {
  const char *word;
  const char *label;    // as said to the user
  const char *encoder;  // FFmpeg's encoder name
  const char *profile;  // the encoder's "profile" option, or null
  const char *pixels;   // FFmpeg's pixel format name
  bool alpha;           // the codec keeps alpha
  bool in_mov;
  bool in_mp4;
};

struct movie_plan {
  const movie_codec *codec = nullptr;
  frame_rate fps;
  std::string timecode;  // empty: none
  int crf = 18;
  std::string preset = "medium";
};

// The frame rate of a -fps word: the usual video rates exactly (23.976 is 24000/1001) and any other positive
// number; false when the word is none.
bool parse_frame_rate(std::string_view text, frame_rate &rate);

// True when the text is HH:MM:SS:FF (';' before FF for drop-frame counting) and fits the rate.
bool valid_timecode(std::string_view text, frame_rate rate);

// The plan for a container ("mov" or "mp4"). An empty problem when every word is good; otherwise a message
// naming the word and the choices.
movie_plan plan_movie(const trasko_settings &settings, std::string_view container, std::string &problem);
