// JPEG reader through libjpeg: grey and colour; CMYK and other colour spaces are refused.
#include <csetjmp>
#include <cstdio>
// libjpeg's headers need stdio first.
#include <jerror.h>
#include <jpeglib.h>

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

// Warnings are silent, except that running out of data (which libjpeg pads with grey) is a failure.
void on_message(j_common_ptr cinfo, int level) {
  auto *f = reinterpret_cast<jpeg_failure *>(cinfo->err);
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) f->hit_end = true;
}

struct jpeg_state {
  jpeg_decompress_struct cinfo{};
  jpeg_failure err;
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
  try {
    allocate(pic, st.cinfo.image_width, st.cinfo.image_height, !grey, false, 1, lim);
  } catch (const bad_input &e) {
    st.refusal = e.what();
    return false;
  }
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
  if (!decode(st, in, pic, lim))
    throw bad_input("JPEG: " + (st.refusal.empty() ? std::string(st.err.text) : st.refusal));
  return pic;
}

}  // namespace pelk
