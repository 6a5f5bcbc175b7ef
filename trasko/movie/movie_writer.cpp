// The movie writer on libavformat and libavcodec, over a library stream.
#include "movie/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "colour/channel_table.h"
#include "flib/bytes.h"
#include "flib/image.h"
#include "flib/movie.h"
#include "flib/stream.h"
#include "movie/yuv_rows.h"

namespace {

// FFmpeg writes through these: the container seeks back to fill in sizes, so the stream is opened "w+"
// (pipes and standard output get a temporary copy that goes out when it is closed).
struct stream_io {
  fl_stream *stream = nullptr;
  int64_t size = 0;

  static int write(void *opaque, uint8_t *data, int n) {
    auto *io = static_cast<stream_io *>(opaque);
    if (fl_write(io->stream, data, n) != n) return AVERROR(EIO);
    io->size = std::max(io->size, fl_tell(io->stream));
    return n;
  }
  static int64_t seek(void *opaque, int64_t offset, int whence) {
    auto *io = static_cast<stream_io *>(opaque);
    if (whence & AVSEEK_SIZE) return io->size;
    whence &= ~AVSEEK_FORCE;
    if (whence == SEEK_CUR) offset += fl_tell(io->stream);
    if (whence == SEEK_END) offset += io->size;
    if (offset < 0 || fl_seek(io->stream, offset, SEEK_SET) != 0) return AVERROR(EIO);
    return offset;
  }
};

}  // namespace

struct movie_writer::state {
  movie_plan plan;
  std::string container;
  int width = 0, height = 0;     // the frames'
  int coded_w = 0, coded_h = 0;  // the codec's: padded to the chroma's step
  stream_io io;
  AVIOContext *avio = nullptr;
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  AVStream *stream = nullptr;
  AVFrame *frame = nullptr;
  std::vector<AVFrame *> spare;  // frames the encoder held when last filled, each taken again once released
  AVPacket *packet = nullptr;
  yuv_layout layout;
  std::vector<float> rgba;         // the rows of one chroma row, R G B A within 0..1, coded width
  std::vector<uint8_t> row;        // one input row as the library gives it
  std::vector<uint16_t> half_row;  // or as a half render holds it
  int64_t frames = 0;
  bool header_written = false;

  ~state() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    for (AVFrame *&f : spare) av_frame_free(&f);
    avcodec_free_context(&codec);
    if (format) avformat_free_context(format);
    if (avio) {
      av_freep(&avio->buffer);
      avio_context_free(&avio);
    }
    if (io.stream) fl_close(io.stream);
  }

  // Sends one frame (or the end, with null) and writes what the encoder gives back.
  bool encode(AVFrame *f, std::string &problem) {
    int r = avcodec_send_frame(codec, f);
    if (r < 0) {
      problem = "the encoder refused the frame: " + fl_movie::av_text(r);
      return false;
    }
    for (;;) {
      r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        problem = "the encoder failed: " + fl_movie::av_text(r);
        return false;
      }
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(format, packet);
      if (r < 0) {
        problem = "could not write: " + fl_movie::av_text(r);
        return false;
      }
    }
  }

  // Makes `frame` one the encoder no longer holds (frame threads keep what they were sent): a released one
  // of the same size, else a new one. Its pixels are all overwritten, so none are copied.
  bool fresh_frame() {
    if (av_frame_is_writable(frame)) return true;
    auto free = std::find_if(spare.begin(), spare.end(), [](AVFrame *f) { return av_frame_is_writable(f); });
    if (free != spare.end()) {
      std::swap(*free, frame);
      return true;
    }
    AVFrame *next = av_frame_alloc();
    if (next == nullptr) return false;
    next->format = frame->format;
    next->width = frame->width;
    next->height = frame->height;
    if (av_frame_copy_props(next, frame) < 0 || av_frame_get_buffer(next, 0) < 0) {
      av_frame_free(&next);
      return false;
    }
    spare.push_back(frame);
    frame = next;
    return true;
  }

  // Fills row k of the buffer from the input, R G B A within 0..1; the padding repeats the edge.
  bool read_row(fl_image *input, int k, bool floats, bool halves, int bytes, bool alpha) {
    float *out = &rgba[size_t(k) * size_t(coded_w) * 4];
    if (halves) {
      // The file's own halves, widened here: the same values the float row would give, without its copy.
      if (fl_image_read_row_half(input, half_row.data(), nullptr, 1) != 0) return false;
      for (size_t i = 0; i < size_t(width) * 4; ++i) {
        const float v = colour::half_to_float(half_row[i]);
        out[i] = v > 0.f ? std::min(v, 1.f) : 0.f;
      }
    } else if (floats) {
      // Read in place: the conversion takes floats as they are, so nothing is rounded before it.
      if (fl_image_read_row_float(input, out, nullptr) != 0) return false;
      for (size_t i = 0; i < size_t(width) * 4; ++i) {
        const float v = out[i];
        // NaN gives 0, as in every integer output.
        out[i] = v > 0.f ? std::min(v, 1.f) : 0.f;
      }
    } else {
      if (fl_image_read_row(input, row.data(), nullptr) != 0) return false;
      static const int place[4] = {2, 1, 0, 3};  // B, G, R, A in memory to R, G, B, A
      for (size_t x = 0; x < size_t(width); ++x) {
        const uint8_t *q = &row[x * 4 * size_t(bytes)];
        for (int k = 0; k < 4; ++k)
          out[x * 4 + size_t(place[k])] =
              bytes == 2 ? float(fl_get_le16(q + 2 * k)) * (1.f / 65535) : float(q[k]) * (1.f / 255);
      }
    }
    if (!alpha)
      for (size_t x = 0; x < size_t(width); ++x) out[x * 4 + 3] = 1.f;
    for (size_t x = size_t(width); x < size_t(coded_w); ++x)
      std::copy_n(out + (size_t(width) - 1) * 4, 4, out + x * 4);
    return true;
  }
};

movie_writer::movie_writer(const movie_plan &plan, std::string container) : s_(std::make_unique<state>()) {
  // The libraries' own notes would fill the terminal; their errors come back as codes and are said by us.
  av_log_set_level(AV_LOG_ERROR);
  s_->plan = plan;
  s_->container = std::move(container);
}

movie_writer::~movie_writer() = default;

int movie_writer::width() const {
  return s_->width;
}
int movie_writer::height() const {
  return s_->height;
}
int movie_writer::coded_width() const {
  return s_->coded_w;
}
int movie_writer::coded_height() const {
  return s_->coded_h;
}

bool movie_writer::open(const std::string &name, int width, int height, std::string &problem) {
  state &s = *s_;
  const movie_codec &mc = *s.plan.codec;
  const AVPixelFormat pixels = av_get_pix_fmt(mc.pixels);
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(pixels);
  const AVCodec *encoder = avcodec_find_encoder_by_name(mc.encoder);
  if (encoder == nullptr || desc == nullptr) {
    problem = std::string("this FFmpeg has no ") + mc.encoder + " encoder";
    return false;
  }
  s.width = width;
  s.height = height;
  const int step_w = 1 << desc->log2_chroma_w, step_h = 1 << desc->log2_chroma_h;
  s.coded_w = (width + step_w - 1) / step_w * step_w;
  s.coded_h = (height + step_h - 1) / step_h * step_h;

  if (avformat_alloc_output_context2(&s.format, nullptr, s.container.c_str(), nullptr) < 0 || !s.format) {
    problem = "this FFmpeg cannot write ." + s.container;
    return false;
  }
  s.codec = avcodec_alloc_context3(encoder);
  AVCodecContext &c = *s.codec;
  c.width = s.coded_w;
  c.height = s.coded_h;
  c.pix_fmt = pixels;
  c.time_base = {s.plan.fps.den, s.plan.fps.num};
  c.framerate = {s.plan.fps.num, s.plan.fps.den};
  c.sample_aspect_ratio = {1, 1};
  c.color_primaries = AVCOL_PRI_BT709;
  c.color_trc = AVCOL_TRC_BT709;
  c.colorspace = AVCOL_SPC_BT709;
  c.color_range = AVCOL_RANGE_MPEG;
  c.thread_count = 0;
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (mc.profile) av_opt_set(c.priv_data, "profile", mc.profile, 0);
  if (std::string_view(mc.encoder) == "prores_ks") av_opt_set(c.priv_data, "vendor", "apl0", 0);
  if (std::string_view(mc.encoder) == "libx264") {
    av_opt_set(c.priv_data, "crf", std::to_string(s.plan.crf).c_str(), 0);
    av_opt_set(c.priv_data, "preset", s.plan.preset.c_str(), 0);
  }
  int r = avcodec_open2(s.codec, encoder, nullptr);
  if (r < 0) {
    problem = std::string("the ") + mc.label + " encoder would not start at " + std::to_string(s.coded_w) +
              "x" + std::to_string(s.coded_h) + ": " + fl_movie::av_text(r);
    return false;
  }
  s.stream = avformat_new_stream(s.format, nullptr);
  avcodec_parameters_from_context(s.stream->codecpar, s.codec);
  s.stream->time_base = c.time_base;
  s.stream->avg_frame_rate = c.framerate;
  s.stream->r_frame_rate = c.framerate;
  if (!s.plan.timecode.empty()) {
    av_dict_set(&s.stream->metadata, "timecode", s.plan.timecode.c_str(), 0);
    av_dict_set(&s.format->metadata, "timecode", s.plan.timecode.c_str(), 0);
  }

  s.io.stream = fl_open(name.c_str(), "w+");
  if (s.io.stream == nullptr) {
    problem.clear();  // the library's own error names the file
    return false;
  }
  constexpr int buffer_size = 1 << 16;
  auto *buffer = static_cast<unsigned char *>(av_malloc(buffer_size));
  s.avio = avio_alloc_context(buffer, buffer_size, 1, &s.io, nullptr, stream_io::write, stream_io::seek);
  s.format->pb = s.avio;
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  r = avformat_write_header(s.format, nullptr);
  if (r < 0) {
    problem = "could not start the movie: " + fl_movie::av_text(r);
    return false;
  }
  s.header_written = true;

  s.frame = av_frame_alloc();
  s.frame->format = pixels;
  s.frame->width = s.coded_w;
  s.frame->height = s.coded_h;
  s.frame->color_primaries = AVCOL_PRI_BT709;
  s.frame->color_trc = AVCOL_TRC_BT709;
  s.frame->colorspace = AVCOL_SPC_BT709;
  s.frame->color_range = AVCOL_RANGE_MPEG;
  if (av_frame_get_buffer(s.frame, 0) < 0) {
    problem = "not enough memory for a frame";
    return false;
  }
  s.packet = av_packet_alloc();
  s.layout.bits = desc->comp[0].depth;
  s.layout.chroma_x = desc->log2_chroma_w;
  s.layout.chroma_y = desc->log2_chroma_h;
  s.layout.alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
  s.rgba.resize(size_t(s.coded_w) * 4 << s.layout.chroma_y);
  return true;
}

bool movie_writer::add(fl_image *input, std::string &problem) {
  state &s = *s_;
  const bool floats = fl_image_is_float(input) != 0;
  int bytes = fl_image_get_depth(input);
  if (!floats && bytes >= 2) {
    fl_image_set_depth(input, 2);
    bytes = 2;
  } else {
    bytes = 1;
  }
  const bool alpha = fl_image_get_channels(input) & FL_CH_ALPHA;
  fl_image_set_flags(input, FL_IMG_TOP_FIRST, 1);
  const bool halves = floats && fl_image_has_half_rows(input);
  if (halves) s.half_row.resize(size_t(s.width) * 4);
  if (!floats) s.row.assign(size_t(s.width) * 4 * size_t(bytes), 0);
  if (!s.fresh_frame()) {
    problem = "not enough memory for a frame";
    return false;
  }
  const yuv_planes planes{
      {s.frame->data[0], s.frame->data[1], s.frame->data[2], s.frame->data[3]},
      {s.frame->linesize[0], s.frame->linesize[1], s.frame->linesize[2], s.frame->linesize[3]}};
  const int lines = 1 << s.layout.chroma_y;
  const size_t row_values = size_t(s.coded_w) * 4;
  // Row by row (two at a time for 4:2:0), straight into the frame's planes; rows below the picture repeat
  // its last row.
  for (int y = 0; y < s.coded_h; y += lines) {
    for (int k = 0; k < lines; ++k) {
      if (y + k < s.height) {
        if (!s.read_row(input, k, floats, halves, bytes, alpha)) {
          problem.clear();  // the library's error tells what was wrong with the input
          return false;
        }
      } else {
        // Only 4:2:0 pads rows, and only the second of a pair.
        std::copy_n(&s.rgba[size_t(k - 1) * row_values], row_values, &s.rgba[size_t(k) * row_values]);
      }
    }
    rgba_to_yuv(s.rgba.data(), size_t(s.coded_w), s.coded_w, y, s.layout, planes);
  }
  s.frame->pts = s.frames++;
  return s.encode(s.frame, problem);
}

bool movie_writer::finish(std::string &problem) {
  state &s = *s_;
  if (!s.header_written) return false;
  if (!s.encode(nullptr, problem)) return false;
  const int r = av_write_trailer(s.format);
  if (r < 0) {
    problem = "could not end the movie: " + fl_movie::av_text(r);
    return false;
  }
  avio_flush(s.avio);
  if (s.avio->error < 0) {
    problem = "could not write: " + fl_movie::av_text(s.avio->error);
    return false;
  }
  fl_stream *stream = s.io.stream;
  s.io.stream = nullptr;
  if (fl_close(stream) != 0) {
    problem.clear();
    return false;
  }
  return true;
}

void movie_writer::discard() {
  s_ = std::make_unique<state>();
}
