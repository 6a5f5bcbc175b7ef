// JPEG reader through libjpeg: grey and colour; CMYK and other colour spaces are refused.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
// libjpeg's headers need stdio first.
#include <jerror.h>
#include <jpeglib.h>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {

struct jpeg_failure {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX] = "";
  bool hit_end = false;
};

void on_error(j_common_ptr cinfo) {
  auto *f = reinterpret_cast<jpeg_failure *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, f->text);
  longjmp(f->jump, 1);
}

// Warnings are silent, except that data ending early, at the end of the file or at a marker in the middle of
// a scan (which libjpeg pads with grey, block after block, for the rest of the frame), is a failure.
void on_message(j_common_ptr cinfo, int level) {
  auto *f = reinterpret_cast<jpeg_failure *>(cinfo->err);
  int code = cinfo->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) f->hit_end = true;
}

// Data that ends early makes libjpeg pad with grey and go on through every remaining block of the frame;
// the decoder stops at the next progress call instead.
void on_progress(j_common_ptr cinfo) {
  auto *f = reinterpret_cast<jpeg_failure *>(cinfo->err);
  if (!f->hit_end) return;
  std::snprintf(f->text, sizeof f->text, "file truncated");
  longjmp(f->jump, 1);
}

// Memory for the coefficients of the whole frame, which a file of several scans keeps until its end.
uint64_t coefficient_bytes(j_decompress_ptr cinfo) {
  if (!jpeg_has_multiple_scans(cinfo)) return 0;
  uint64_t total = 0;
  for (int c = 0; c < cinfo->num_components; c++) {
    const jpeg_component_info &k = cinfo->comp_info[c];
    uint64_t w = (uint64_t(k.width_in_blocks) + k.h_samp_factor - 1) / k.h_samp_factor * k.h_samp_factor;
    uint64_t h = (uint64_t(k.height_in_blocks) + k.v_samp_factor - 1) / k.v_samp_factor * k.v_samp_factor;
    total += w * h * sizeof(JBLOCK);
  }
  return total;
}

struct jpeg_state {
  jpeg_decompress_struct cinfo{};
  jpeg_failure err;
  jpeg_progress_mgr progress{};
  uint64_t allowance = 0;
  bool created = false;
  std::string refusal;
  ~jpeg_state() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool decode(jpeg_state &st, bytes_in in, picture &pic, const limits &lim) {
  if (setjmp(st.err.jump)) return false;
  jpeg_create_decompress(&st.cinfo);
  st.created = true;
  jpeg_mem_src(&st.cinfo, in.data(), (unsigned long)in.size());
  jpeg_read_header(&st.cinfo, TRUE);
  J_COLOR_SPACE cs = st.cinfo.jpeg_color_space;
  if (cs == JCS_CMYK || cs == JCS_YCCK) {
    st.refusal = "CMYK JPEG images are not supported";
    return false;
  }
  bool grey = cs == JCS_GRAYSCALE;
  st.cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The frame's size is checked, and the picture set up, before the decoder takes any memory for it; the
  // decoder itself gets its allowance and the coefficients a file of several scans needs.
  try {
    allocate(pic, st.cinfo.image_width, st.cinfo.image_height, !grey, false, 1, lim);
  } catch (const bad_input &e) {
    st.refusal = e.what();
    return false;
  }
  st.allowance = lim.library_bytes + coefficient_bytes(&st.cinfo);
  st.cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(st.allowance, uint64_t(LONG_MAX)));
  st.progress.progress_monitor = on_progress;
  st.cinfo.progress = &st.progress;
  jpeg_start_decompress(&st.cinfo);
  if (size_t(st.cinfo.output_width) * st.cinfo.output_components != pic.row_bytes()) {
    st.refusal = "unexpected output layout";
    return false;
  }
  while (st.cinfo.output_scanline < st.cinfo.output_height) {
    JSAMPROW row = pic.row(st.cinfo.output_scanline);
    if (jpeg_read_scanlines(&st.cinfo, &row, 1) != 1 || st.err.hit_end) {
      st.refusal = "file truncated";
      return false;
    }
  }
  jpeg_finish_decompress(&st.cinfo);
  return true;
}

}  // namespace

bool is_jpeg(bytes_in in) {
  return in.size() >= 3 && in[0] == 0xFF && in[1] == 0xD8 && in[2] == 0xFF;
}

picture read_jpeg(bytes_in in, const limits &lim) {
  jpeg_state st;
  st.cinfo.err = jpeg_std_error(&st.err.mgr);
  st.err.mgr.error_exit = on_error;
  st.err.mgr.emit_message = on_message;
  picture pic;
  if (decode(st, in, pic, lim)) return pic;
  int code = st.err.mgr.msg_code;
  if (st.refusal.empty() && (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY))
    throw bad_input(
        format_text("JPEG: the file asks the decoder for more memory than its allowance of %llu bytes",
                    (unsigned long long)st.allowance));
  throw bad_input("JPEG: " + (st.refusal.empty() ? std::string(st.err.text) : st.refusal));
}

// The segments up to the frame header are walked; after it, every sample of the frame may take up to eight
// bytes of entropy-coded data (far beyond any real coding, progressive scans included).
uint64_t need_jpeg(bytes_in head) {
  byte_reader r(head);
  r.seek(2);
  for (;;) {
    if (r.u8() != 0xFF) throw bad_input("JPEG: no marker where a segment should begin");
    uint8_t m = r.u8();
    while (m == 0xFF) m = r.u8();
    size_t at = r.pos();
    uint16_t length = r.be16();
    bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      r.u8();
      uint64_t h = r.be16(), w = r.be16(), components = r.u8();
      return at + length + w * h * components * 8 + 4096;
    }
    if (length < 2) throw bad_input("JPEG: a segment shorter than its length field");
    r.seek(at + length);
  }
}

}  // namespace pelk
