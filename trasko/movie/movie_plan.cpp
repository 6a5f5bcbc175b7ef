// The movie's codec, rate, timecode and H.264 settings from the command line's words, checked as a table.
#include "movie/movie_plan.h"

#include <charconv>
#include <cmath>
#include <numeric>

namespace {

const movie_codec codecs[] = {
    {"prores422hq", "ProRes 422 HQ", "prores_ks", "hq", "yuv422p10le", false, true, false},
    {"prores4444", "ProRes 4444", "prores_ks", "4444", "yuva444p10le", true, true, false},
    {"dnxhr_hq", "DNxHR HQ", "dnxhd", "dnxhr_hq", "yuv422p", false, true, false},
    {"h264", "H.264 High", "libx264", "high", "yuv420p", false, true, true},
};

// Rates written as decimals that stand for NTSC's thousand-and-first fractions.
const struct {
  const char *word;
  int num, den;
} ntsc_rates[] = {
    {"23.976", 24000, 1001}, {"23.98", 24000, 1001}, {"29.97", 30000, 1001},
    {"47.952", 48000, 1001}, {"59.94", 60000, 1001}, {"119.88", 120000, 1001},
};

const char *const presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                               "medium",    "slow",      "slower",   "veryslow", "placebo"};

std::string codec_words(std::string_view container) {
  std::string words;
  // A container other than mp4 is judged by in_mov, the same test as in plan_movie's lookup, so
  // the choices offered match what it accepts.
  for (const movie_codec &c : codecs)
    if (container == "mp4" ? c.in_mp4 : c.in_mov) words += (words.empty() ? "" : ", ") + std::string(c.word);
  return words;
}

// Succeeds only when the whole text is one int: "18x" stops short of the end and empty text is an
// error. A leading minus is accepted, so callers that need plain digits check for it themselves.
bool read_int(std::string_view text, int &value) {
  const char *end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && at == end;
}

}  // namespace

bool parse_frame_rate(std::string_view text, frame_rate &rate) {
  for (const auto &r : ntsc_rates)
    if (text == r.word) {
      rate = {r.num, r.den};
      return true;
    }
  // Other rates as a decimal with at most three places, kept exact as a fraction.
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view part = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // These limits come before the arithmetic: four digits and three places keep the numerator at or
  // below 9999999, which fits an int. A trailing dot, as in "24.", is refused.
  if (whole.empty() || whole.size() > 4 || part.size() > 3 || (dot != std::string_view::npos && part.empty()))
    return false;
  int w = 0, p = 0, scale = 1;
  if (!read_int(whole, w) || whole[0] == '-' || whole[0] == '+') return false;
  if (!part.empty() && (!read_int(part, p) || part[0] == '-' || part[0] == '+')) return false;
  for (size_t i = 0; i < part.size(); ++i) scale *= 10;
  const int num = w * scale + p;
  if (num <= 0 || w > 1000) return false;
  // "12.5" gives w 12, p 5 and scale 10, so num is 125, and the divisor 5 reduces it to 25/2.
  const int g = std::gcd(num, scale);
  rate = {num / g, scale / g};
  return true;
}

bool valid_timecode(std::string_view text, frame_rate rate) {
  if (text.size() != 11 || text[2] != ':' || text[5] != ':' || (text[8] != ':' && text[8] != ';'))
    return false;
  int hh = 0, mm = 0, ss = 0, ff = 0;
  if (!read_int(text.substr(0, 2), hh) || !read_int(text.substr(3, 2), mm) ||
      !read_int(text.substr(6, 2), ss) || !read_int(text.substr(9, 2), ff))
    return false;
  // read_int takes "-0" as 0, which would pass the range test below, so each place must hold a
  // digit.
  for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10})
    if (text[i] < '0' || text[i] > '9') return false;
  // Frames count up to the nearest whole rate: 24000/1001 rounds to 24, so FF runs from 00 to 23.
  // A rate that rounds to 0 still allows frame 00.
  const int frames_per_second = int(std::lround(rate.value()));
  // Drop-frame counting exists only for the NTSC rates.
  if (text[8] == ';' && !(rate.den == 1001 && (rate.num == 30000 || rate.num == 60000))) return false;
  return hh < 24 && mm < 60 && ss < 60 && ff < std::max(frames_per_second, 1);
}

// The problem text is written only on failure, so it must come in empty. After a failure the
// returned plan is only partly filled.
movie_plan plan_movie(const trasko_settings &settings, std::string_view container, std::string &problem) {
  movie_plan plan;
  const std::string word = settings.codec ? *settings.codec : container == "mp4" ? "h264" : "prores422hq";
  for (const movie_codec &c : codecs)
    if (word == c.word && (container == "mp4" ? c.in_mp4 : c.in_mov)) plan.codec = &c;
  if (plan.codec == nullptr) {
    problem = "-codec " + word + " cannot be written in ." + std::string(container) + " (choose " +
              codec_words(container) + ")";
    return plan;
  }
  if (settings.fps && !parse_frame_rate(*settings.fps, plan.fps)) {
    problem =
        "-fps " + *settings.fps +
        " is no frame rate (23.976, 24, 25, 29.97, 30, 48, 50, 59.94, 60 or any positive number up to 1000)";
    return plan;
  }
  if (settings.timecode) {
    if (!valid_timecode(*settings.timecode, plan.fps)) {
      problem = "-tc " + *settings.timecode + " is no timecode HH:MM:SS:FF at " +
                (settings.fps ? *settings.fps : std::string("24")) + " frames per second";
      return plan;
    }
    plan.timecode = *settings.timecode;
  }
  const bool h264 = std::string_view(plan.codec->encoder) == "libx264";
  if ((settings.crf || settings.preset) && !h264) {
    problem =
        std::string(settings.crf ? "-crf" : "-preset") + " applies to h264 only, not to " + plan.codec->word;
    return plan;
  }
  if (settings.crf && (!read_int(*settings.crf, plan.crf) || plan.crf < 0 || plan.crf > 51)) {
    problem = "-crf " + *settings.crf + " is not a number from 0 to 51";
    return plan;
  }
  if (settings.preset) {
    bool known = false;
    std::string words;
    for (const char *p : presets) {
      known = known || *settings.preset == p;
      words += (words.empty() ? "" : ", ") + std::string(p);
    }
    if (!known) {
      problem = "-preset " + *settings.preset + " is unknown (choose " + words + ")";
      return plan;
    }
    plan.preset = *settings.preset;
  }
  return plan;
}
