// Movies read through FFmpeg's libraries: frames numbered by their time stamps, decoded forward from the key
// frame before, converted to RGB(A) rows as FFmpeg's own converter does, and kept within a memory bound.
#include "flib/movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <list>
#include <mutex>
#include <vector>

#include "flib/image.h"
#include "flib/stream.h"

namespace fl_movie {

namespace {

const char *const movie_extensions[] = {".mov", ".mp4", ".m4v", ".mkv", ".avi", ".mxf", ".webm", ".qt"};

constexpr size_t most_allocation = size_t(256) << 20;
// A frame this far ahead of the last one decoded is reached by seeking, not by decoding every frame between.
constexpr int64_t decode_on_limit = 96;

using decoded = frame_rows;

// The image of one decoded frame: float rows (values / 255 or / 65535), which the library's row reader
// gives back exactly at the frame's own depth.
class frame_source : public fl_float_source {
 public:
  frame_source(std::shared_ptr<const decoded> frame, int width, int bytes)
      : frame_(std::move(frame)), width_(width), bytes_(bytes) {}
  int float_bits() const override { return 0; }
  int read(int y, float *rgba, float *depth) override {
    const size_t n = size_t(width_) * 4;
    if (bytes_ == 2) {
      const auto *p = reinterpret_cast<const uint16_t *>(frame_->rows.get()) + size_t(y) * n;
      for (size_t i = 0; i < n; ++i) rgba[i] = p[i] * (1.f / 65535);
    } else {
      const uint8_t *p = frame_->rows.get() + size_t(y) * n;
      for (size_t i = 0; i < n; ++i) rgba[i] = p[i] * (1.f / 255);
    }
    if (depth) std::fill_n(depth, width_, 0.f);
    return 0;
  }
  const std::vector<std::string> &notes() const override { return notes_; }

 private:
  std::shared_ptr<const decoded> frame_;
  int width_;
  int bytes_;
  std::vector<std::string> notes_;
};

}  // namespace

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool is_movie_name(std::string_view name) {
  for (const char *ext : movie_extensions) {
    const std::string_view e(ext);
    if (name.size() > e.size()) {
      std::string tail(name.substr(name.size() - e.size()));
      std::transform(tail.begin(), tail.end(), tail.begin(),
                     [](unsigned char c) { return char(std::tolower(c)); });
      if (tail == e) return true;
    }
  }
  return false;
}

// A decoded frame as rows at the size and depth asked, converted as FFmpeg's own tools convert (its colour
// matrix and range) with the converter `scale` (made or remade here). Null when no converter can be made.
std::shared_ptr<const decoded> convert_frame(const AVFrame &frame, int64_t number, int want_w, int want_h,
                                             int want_bytes, const facts &about, SwsContext *&scale) {
  const AVPixelFormat out = want_bytes == 2 ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA;
  // At the movie's own size the frame is converted as FFmpeg's tools convert it with accurate rounding;
  // a smaller picture for showing is filtered down in the same pass.
  const int flags = want_w == about.width && want_h == about.height
                        ? SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT
                        : SWS_AREA;
  scale = sws_getCachedContext(scale, frame.width, frame.height, AVPixelFormat(frame.format), want_w, want_h,
                               out, flags, nullptr, nullptr, nullptr);
  if (scale == nullptr) return nullptr;
  const int space = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame.colorspace);
  const int *table = sws_getCoefficients(space);
  sws_setColorspaceDetails(scale, table, frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  auto d = std::make_shared<decoded>();
  d->number = number;
  d->width = want_w;
  d->height = want_h;
  d->bytes = want_bytes;
  const int stride = want_w * 4 * want_bytes;
  // Every byte is written by the converter: no zero fill first.
  d->rows.reset(new uint8_t[d->size()]);
  uint8_t *dst[4] = {d->rows.get(), nullptr, nullptr, nullptr};
  const int dst_stride[4] = {stride, 0, 0, 0};
  sws_scale(scale, frame.data, frame.linesize, 0, frame.height, dst, dst_stride);
  return d;
}

// A converter of each thread's own, for frames converted outside the reader's lock.
struct thread_scaler {
  SwsContext *scale = nullptr;
  ~thread_scaler() { sws_freeContext(scale); }
};

struct in_flight {
  int64_t number;
  int width, height, bytes;
  bool operator==(const in_flight &) const = default;
};

struct reader::state {
  std::string name;
  facts about;
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  SwsContext *scale = nullptr;
  int stream = -1;
  AVRational time_base{1, 1};
  int64_t start = 0;
  // Where the decoder stands: the number of the last frame it gave (0: none since opening or seeking).
  int64_t last = 0;
  bool ended = false;                               // the packets ran out and the decoder was drained
  std::string failure;                              // why decoding stopped early, if it did
  std::list<std::shared_ptr<const decoded>> cache;  // most recent first
  int want_w = 0, want_h = 0, want_bytes = 1;       // the form frames are converted to
  // Several threads may ask for frames: the decoder and the cache are theirs in turn, while the frame each
  // asked for is converted outside the lock, side by side; a frame being converted is waited for, not decoded
  // again.
  std::mutex lock;
  std::condition_variable converted;
  std::vector<in_flight> converting;
  limits bounds;

  ~state() {
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  int64_t number_of(int64_t ts) const {
    const double seconds = double(ts - start) * av_q2d(time_base);
    return int64_t(std::llround(seconds * about.rate_num / about.rate_den)) + 1;
  }
  int64_t stamp_of(int64_t number) const {
    const double seconds = double(number - 1) * about.rate_den / about.rate_num;
    return start + int64_t(std::llround(seconds / av_q2d(time_base)));
  }

  std::shared_ptr<const decoded> cached(int64_t number) {
    for (auto it = cache.begin(); it != cache.end(); ++it)
      if ((*it)->number == number && (*it)->width == want_w && (*it)->height == want_h &&
          (*it)->bytes == want_bytes) {
        auto found = *it;
        cache.splice(cache.begin(), cache, it);
        return found;
      }
    return nullptr;
  }

  void keep(std::shared_ptr<const decoded> d) {
    cache.push_front(std::move(d));
    size_t total = 0, kept = 0;
    for (auto it = cache.begin(); it != cache.end(); ++it, ++kept) {
      total += (*it)->size();
      if (kept >= 2 && (total > bounds.cache_bytes || kept >= bounds.cache_frames)) {
        cache.erase(it, cache.end());
        break;
      }
    }
  }

  std::shared_ptr<const decoded> convert(int64_t number) {
    return convert_frame(*frame, number, want_w, want_h, want_bytes, about, scale);
  }

  // The decoder's next frame; false at the end of the movie or on an error (then `failure` says it).
  bool next_frame() {
    for (;;) {
      int r = avcodec_receive_frame(codec, frame);
      if (r == 0) return true;
      if (r == AVERROR_EOF) {
        ended = true;
        return false;
      }
      if (r != AVERROR(EAGAIN)) {
        failure = "cannot be decoded: " + av_text(r);
        return false;
      }
      r = av_read_frame(format, packet);
      if (r < 0) {
        // The end (or a cut): what the decoder holds still comes out.
        if (r != AVERROR_EOF) failure = "the movie is cut short (" + av_text(r) + ")";
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) {
        r = avcodec_send_packet(codec, packet);
        // A damaged packet loses its frame, not the movie.
        if (r < 0 && r != AVERROR(EAGAIN)) failure = "cannot be decoded: " + av_text(r);
      }
      av_packet_unref(packet);
    }
  }

  void seek_before(int64_t number) {
    // A little early, so that a key frame stamped just after the wanted time is not taken.
    const int64_t ts = std::max(start, stamp_of(number) - std::max<int64_t>(1, stamp_of(2) - stamp_of(1)));
    if (av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
      av_seek_frame(format, stream, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    avcodec_flush_buffers(codec);
    last = 0;
    ended = false;
    failure.clear();
  }

  // Decodes until frame `number` is reached; the frames on the way are kept. Null when it is not reached.
  // With `target`, the wanted frame itself comes back there unconverted (a reference to the decoder's
  // picture) for the caller to convert.
  std::shared_ptr<const decoded> decode_to(int64_t number, AVFrame **target = nullptr) {
    bool sought = false;
    if (last == 0 || number <= last || number > last + decode_on_limit) {
      seek_before(number);
      sought = true;
    }
    for (;;) {
      if (!next_frame()) return nullptr;
      const int64_t ts = frame->best_effort_timestamp;
      const int64_t n = ts == AV_NOPTS_VALUE ? last + 1 : number_of(ts);
      // A seek that landed past the frame (a key frame stamped late): go back to the very start.
      if (sought && last == 0 && n > number && number > 0) {
        av_frame_unref(frame);
        av_seek_frame(format, stream, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        avcodec_flush_buffers(codec);
        sought = false;
        continue;
      }
      last = std::max(n, last + 1);
      if (target != nullptr && last == number) {
        *target = av_frame_clone(frame);
        av_frame_unref(frame);
        if (*target == nullptr) throw std::bad_alloc();
        return nullptr;
      }
      // Frames behind the wanted one are kept only when they are near it: stepping back will want them.
      if (last < number - 16) {
        av_frame_unref(frame);
        continue;
      }
      auto d = convert(last);
      av_frame_unref(frame);
      if (!d) return nullptr;
      keep(d);
      if (last == number) return d;
      if (last > number) {
        // No frame is stamped with the wanted time (a movie of variable rate): the one shown then is the
        // frame before.
        for (const auto &c : cache)
          if (c->number < number && c->number >= number - 16 && c->width == want_w && c->height == want_h &&
              c->bytes == want_bytes) {
            auto held = std::make_shared<decoded>();
            held->number = number;
            held->width = c->width;
            held->height = c->height;
            held->bytes = c->bytes;
            held->rows.reset(new uint8_t[c->size()]);
            std::copy_n(c->rows.get(), c->size(), held->rows.get());
            return held;
          }
        return nullptr;
      }
    }
  }
};

reader::reader(const std::string &name, const limits &bounds) : s_(std::make_unique<state>()) {
  state &s = *s_;
  s.name = name;
  s.bounds = bounds;
  av_log_set_level(AV_LOG_QUIET);
  // A damaged container can declare tables of gigabytes, which FFmpeg would allocate before finding out: no
  // single allocation of its libraries may pass this (frames of 16K pictures stay well under it).
  av_max_alloc(most_allocation);
  int r = avformat_open_input(&s.format, name.c_str(), nullptr, nullptr);
  if (r < 0) throw bad_movie("cannot be opened as a movie: " + av_text(r));
  r = avformat_find_stream_info(s.format, nullptr);
  if (r < 0) throw bad_movie("cannot be read as a movie: " + av_text(r));
  s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (s.stream < 0) throw bad_movie("holds no pictures (no video stream)");
  AVStream *st = s.format->streams[s.stream];
  const AVCodecParameters *par = st->codecpar;
  if (par->width <= 0 || par->height <= 0 || par->width > bounds.most_side ||
      par->height > bounds.most_side || int64_t(par->width) * par->height > bounds.most_pixels)
    throw bad_movie(par->width <= 0 || par->height <= 0
                        ? std::string("declares no picture size that can be read")
                        : "declares a picture of " + std::to_string(par->width) + "x" +
                              std::to_string(par->height) + ", larger than is read (" +
                              std::to_string(bounds.most_side) + " a side, " +
                              std::to_string(bounds.most_pixels) + " pixels)");
  const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
  if (decoder == nullptr) throw bad_movie("is in a codec this FFmpeg cannot decode");
  s.codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(s.codec, par);
  s.codec->thread_count = 0;
  r = avcodec_open2(s.codec, decoder, nullptr);
  if (r < 0) throw bad_movie("cannot be decoded: " + av_text(r));
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();

  facts &f = s.about;
  f.width = par->width;
  f.height = par->height;
  f.codec = decoder->name;
  // Frames are numbered by time stamp at the stream's base rate (the least that holds every time stamp),
  // which for a movie of variable rate is above its average.
  auto usable = [](AVRational r) { return r.num > 0 && r.den > 0 && av_q2d(r) <= 1000; };
  AVRational rate = usable(st->r_frame_rate) ? st->r_frame_rate : st->avg_frame_rate;
  if (!usable(rate)) rate = {24, 1};
  f.rate_num = rate.num;
  f.rate_den = rate.den;
  s.time_base = st->time_base;
  s.start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  f.frames = st->nb_frames;
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
    f.frames = std::max(f.frames,
                        int64_t(std::llround(double(st->duration) * av_q2d(st->time_base) * av_q2d(rate))));
  if (f.frames <= 0 && s.format->duration != AV_NOPTS_VALUE)
    f.frames = int64_t(std::llround(double(s.format->duration) / AV_TIME_BASE * av_q2d(rate)));
  if (const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(par->format))) {
    f.bytes = d->comp[0].depth > 8 ? 2 : 1;
    f.alpha = d->flags & AV_PIX_FMT_FLAG_ALPHA;
  }
}

reader::~reader() = default;

const facts &reader::about() const {
  return s_->about;
}

std::shared_ptr<const frame_rows> reader::rows_of(int64_t number, std::string &problem, const form &wanted) {
  state &s = *s_;
  if (number < 1) {
    problem = "frame " + std::to_string(number) + " is before the movie's first frame (1)";
    return nullptr;
  }
  std::unique_lock guard(s.lock);
  s.want_w = wanted.width > 0 ? std::min(wanted.width, s.about.width) : s.about.width;
  s.want_h = wanted.height > 0 ? std::min(wanted.height, s.about.height) : s.about.height;
  s.want_bytes = wanted.bytes == 1 || wanted.bytes == 2 ? wanted.bytes : s.about.bytes;
  const in_flight key{number, s.want_w, s.want_h, s.want_bytes};
  auto no_frame = [&] {
    problem = !s.failure.empty() ? "frame " + std::to_string(number) + " " + s.failure
                                 : "frame " + std::to_string(number) + " is beyond the movie's end (" +
                                       std::to_string(s.last) + " frames)";
  };
  AVFrame *picture = nullptr;
  try {
    for (;;) {
      // The wanted form again: another thread may have asked for another while this one waited.
      s.want_w = key.width, s.want_h = key.height, s.want_bytes = key.bytes;
      if (std::shared_ptr<const decoded> d = s.cached(number)) return d;
      if (std::find(s.converting.begin(), s.converting.end(), key) == s.converting.end()) break;
      s.converted.wait(guard);
    }
    std::shared_ptr<const decoded> d = s.decode_to(number, &picture);
    if (picture == nullptr) {
      if (!d) no_frame();
      return d;
    }
  } catch (const std::bad_alloc &) {
    problem = "not enough memory to decode frame " + std::to_string(number);
    return nullptr;
  }
  s.converting.push_back(key);
  guard.unlock();
  std::shared_ptr<const decoded> d;
  try {
    thread_local thread_scaler mine;
    d = convert_frame(*picture, number, key.width, key.height, key.bytes, s.about, mine.scale);
  } catch (const std::bad_alloc &) {
  }
  av_frame_free(&picture);
  guard.lock();
  s.converting.erase(std::find(s.converting.begin(), s.converting.end(), key));
  if (d) s.keep(d);
  s.converted.notify_all();
  if (!d) problem = "not enough memory to convert frame " + std::to_string(number);
  return d;
}

fl_image *reader::open_frame(int64_t number, std::string &problem, const form &wanted) {
  std::shared_ptr<const decoded> d = rows_of(number, problem, wanted);
  if (!d) return nullptr;
  static const uint8_t nothing = 0;
  auto *img = static_cast<fl_image *>(fl_open_object(new fl_image, fl_mem_name(&nothing, 1).c_str(), "r"));
  if (img == nullptr) {
    problem = "not enough memory";
    return nullptr;
  }
  img->header = fl_tbhd{};
  img->header.width = uint32_t(d->width);
  img->header.height = uint32_t(d->height);
  img->header.channels = FL_CH_COLOUR | (s_->about.alpha ? FL_CH_ALPHA : 0u);
  img->header.bytes = uint16_t(d->bytes);
  img->header.tiles = 1;
  img->header.compression = 0;
  img->float_source = std::make_unique<frame_source>(d, d->width, d->bytes);
  img->image_flags |= FL_IMG_HEADER | FL_IMG_READING;
  return img;
}

}  // namespace fl_movie
