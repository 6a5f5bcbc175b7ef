// The YUV 720-wide video writer: the picture fitted into a PAL or NTSC frame of 4:2:2 U Y V Y pairs.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats.h"
#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

constexpr int frame_width = 720;
constexpr int line_bytes = frame_width * 2;

int video_lines(const trasko_settings &settings) {
  auto is_pal = [](const char *mode) { return mode && strcasecmp(mode, "PAL") == 0; };
  if (settings.video_mode) {
    if (is_pal(settings.video_mode->c_str())) return 576;
    if (strcasecmp(settings.video_mode->c_str(), "NTSC") == 0) return 486;
  }
  return is_pal(std::getenv("VIDEO")) ? 576 : 486;
}

// Rows of the input at the fitted size. The size is asked of the access layer, which resamples when it
// can; when it still reports the file's size, rows and columns are picked by nearest sampling here.
class fitted_rows {
 public:
  fitted_rows(fl_image *input, int width, int height, int fit_width, int fit_height)
      : source_(input, width),
        width_(width),
        height_(height),
        fit_width_(fit_width),
        fit_height_(fit_height) {
    fl_image_set_size(input, fit_width, fit_height);
    int w = 0, h = 0;
    fl_image_get_size(input, &w, &h);
    if (w == fit_width && h == fit_height) {
      width_ = fit_width;
      height_ = fit_height;
      source_ = input_rows(input, fit_width);
    }
    row_.assign(size_t(fit_width) * 4, 0);
  }

  // Row y of the fitted picture (y counts up in delivery order), or null when the input fails.
  const uint8_t *row(int y) {
    const int wanted = int((int64_t(y) * 2 + 1) * height_ / (int64_t(fit_height_) * 2));
    while (read_ <= wanted) {
      current_ = source_.next();
      if (!current_) return nullptr;
      ++read_;
    }
    if (width_ == fit_width_) return current_;
    for (int x = 0; x < fit_width_; ++x) {
      const int from = int((int64_t(x) * 2 + 1) * width_ / (int64_t(fit_width_) * 2));
      std::memcpy(&row_[4 * size_t(x)], current_ + 4 * size_t(from), 4);
    }
    return row_.data();
  }

 private:
  input_rows source_;
  int width_, height_, fit_width_, fit_height_;
  int read_ = 0;
  const uint8_t *current_ = nullptr;
  std::vector<uint8_t> row_;
};

void put_black(uint8_t *line) {
  for (int i = 0; i < line_bytes; i += 4) {
    line[i] = 128;
    line[i + 1] = 16;
    line[i + 2] = 128;
    line[i + 3] = 16;
  }
}

}  // namespace

void yuv_convert_line(const uint8_t *p, uint8_t *out) {
  // Integer arithmetic scaled by 65536; each accumulator carries its fraction on to the next sample.
  int32_t y_acc = 0, u_acc = 0, v_acc = 0;
  auto r = [&](int i) { return int32_t(p[4 * i + 2]); };
  auto g = [&](int i) { return int32_t(p[4 * i + 1]); };
  auto b = [&](int i) { return int32_t(p[4 * i]); };
  auto luma = [&](int i) {
    y_acc = 16829 * r(i) + 33039 * g(i) + 6416 * b(i) + (y_acc & 0xFFFF);
    return uint8_t((y_acc >> 16) + 16);
  };
  for (int k = 0; k < frame_width / 2; ++k) {
    const int left = 2 * k - 1, even = 2 * k, odd = 2 * k + 1;
    int32_t u = (u_acc & 0xFFFF) + 14383 * b(even) - 9530 * g(even) - 4853 * r(even) + 7191 * b(odd) -
                4765 * g(odd) - 2426 * r(odd);
    int32_t v = (v_acc & 0xFFFF) + 14386 * r(even) - 12046 * g(even) - 2340 * b(even) + 7193 * r(odd) -
                6023 * g(odd) - 1170 * b(odd);
    if (left >= 0) {
      u += 7191 * b(left) - 4765 * g(left) - 2426 * r(left);
      v += 7193 * r(left) - 6023 * g(left) - 1170 * b(left);
    }
    u_acc = u;
    v_acc = v;
    out[4 * k] = uint8_t((u >> 16) + 128);
    out[4 * k + 1] = luma(even);
    out[4 * k + 2] = uint8_t((v >> 16) + 128);
    out[4 * k + 3] = luma(odd);
  }
}

void write_yuv(const conversion &c) {
  const bool square = c.row.variant == format_variant::yuv_square;
  input_shape in;
  if (!read_shape(c.input, in)) return report(c, c.input_name);
  const int lines = video_lines(c.settings);
  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  auto *frame = static_cast<uint8_t *>(fl_reserve(out.get(), int64_t(lines) * line_bytes));
  if (!frame) return;

  int w = in.width, h = in.height;
  if (square) w = lines == 486 ? w * 9 / 8 : w * 15 / 16;
  if (w > frame_width || h > lines) {
    const double sx = double(frame_width) / w, sy = double(lines) / h;
    if (sy >= sx) {
      w = frame_width;
      h = int(h * sx + 0.499);
    } else {
      h = lines;
      w = int(w * sy + 0.499);
    }
  }
  // A very narrow or flat picture keeps at least one pixel rather than vanishing.
  w = std::max(w, 1);
  h = std::max(h, 1);
  fitted_rows rows(c.input, in.width, in.height, w, h);
  verbose_line(c, "%s format 720x%d\n", square ? "yuvs" : "yuv", lines);

  const int bottom = lines - 1 - (lines - h) / 2;
  const int top = bottom - h + 1;
  for (int y = 0; y < lines; ++y)
    if (y < top || y > bottom) put_black(frame + size_t(y) * line_bytes);

  const bool top_first = (c.input->image_flags & FL_IMG_TOP_FIRST) != 0;
  const int left = (frame_width - w) / 2;
  std::vector<uint8_t> line(frame_width * 4, 0);
  bool reported = false;
  for (int i = 0; i < h; ++i) {
    if (const uint8_t *row = rows.row(i)) {
      std::memcpy(&line[4 * size_t(left)], row, size_t(w) * 4);
    } else if (!reported) {
      // The line keeps what it held; the rest of the frame is still written.
      report(c, c.input_name);
      reported = true;
    }
    const int y = top_first ? top + i : bottom - i;
    yuv_convert_line(line.data(), frame + size_t(y) * line_bytes);
  }
  if (fl_commit(out.get(), int64_t(lines) * line_bytes) != 0) return report(c, c.output_name);
  if (out.close() != 0) report(c, c.output_name);
}
