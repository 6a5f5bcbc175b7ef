// Assembling one frame: an odd and an even field image interleaved into one image of twice the height.
#include "field_assembly.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rok.h"
#include "staged_output.h"

namespace {

// Weaves two field images of equal size into one picture, row by row, with the odd field's row
// uppermost in each pair. assemble_frame first runs its checks, from the files being there to the
// sizes and the pixel format, and only then opens the output, copies the rows, closes the images
// and commits the staged file. The order matters: a rejected pair of fields is turned away before
// an output file is begun.
constexpr const char *description = "Image created using Weftor";

// The images of one frame, closed in the order odd, even, output whatever way the frame ends.
struct open_images {
  // Null stands for an image that was not opened or is closed already, so close() can run
  // whichever of the three exist.
  ROK_image *odd = nullptr, *even = nullptr, *output = nullptr;
  ~open_images() { close(); }
  // Closes all three; false when the output could not be finished.
  bool close() {
    // The results for the inputs are dropped: they were only read, so the frame's success hangs on
    // the output alone.
    if (odd) ROK_close(odd);
    if (even) ROK_close(even);
    bool ok = output == nullptr || ROK_close(output) == 0;
    // Clearing the pointers makes the destructor's later call do nothing; otherwise each image
    // would be closed twice after a successful frame.
    odd = even = output = nullptr;
    return ok;
  }
};

// The record keeps pointers into `name`, not a copy, so the string has to outlive it.
// ROK_info_init goes first, so that it cannot overwrite the fields set here.
void init_input_info(ROK_info *info, const char *type, const std::string &name) {
  ROK_info_init(info);
  info->type = type;
  info->name = name.c_str();
  info->flag = 1;
  info->file_name = name.c_str();
  info->extension = nullptr;
  info->description = description;
}

// Window bounds are inclusive: x_min 0 and x_max 719 give 720.
int width_of(const ROK_header &h) {
  return h.x_max - h.x_min + 1;
}
int height_of(const ROK_header &h) {
  return h.y_max - h.y_min + 1;
}

// Describes a frame of w by 2h pixels. Orientation, channels, depth and alpha come from the odd
// field alone.
ROK_header output_header(const ROK_header &odd, int w, int h) {
  ROK_header out{};
  out.word0 = 1, out.word4 = 1;
  out.scale = 1.0f;
  out.width = w, out.height = 2 * h;
  // An aspect of 2.0 becomes 1.0, because the frame has twice the rows; exactly 1.0 is kept as it
  // is.
  out.aspect = odd.aspect == 1.0f ? 1.0f : odd.aspect / 2;
  // The window starts at 0 even where the field's did not: w 720 and h 288 give x 0..719 and y
  // 0..575.
  out.x_min = 0, out.x_max = w - 1, out.y_min = 0, out.y_max = 2 * h - 1;
  out.win2[0] = 0, out.win2[1] = w - 1, out.win2[2] = 0, out.win2[3] = 2 * h - 1;
  out.word84 = 1;
  out.orientation = odd.orientation;
  out.format = FMT_def_image_data();
  out.channels = odd.channels;
  out.word100 = 1;
  out.bits_per_pixel = odd.bits_per_pixel;
  out.word108 = 0;
  out.bits_per_channel = odd.bits_per_channel;
  out.word116 = 1;
  out.alpha = odd.alpha;
  out.word124 = 0;
  out.data_type = odd.data_type;
  const int32_t tail[6] = {1, 32, 0, 0, 1, 16};
  std::memcpy(out.words132, tail, sizeof tail);
  return out;
}

// Any orientation other than ROK_ORIENT_TOP counts as bottom first.
bool is_top_first(const ROK_header &h) {
  return h.orientation == ROK_ORIENT_TOP;
}

}  // namespace

std::string output_extension(const std::string &name) {
  if (name.size() >= 2) {
    // The test comes before the decrement, so the first index looked at is size - 2 and index 0 is
    // still reached. "frame.0001.iff" gives ".iff", while "a." comes back whole.
    for (size_t i = name.size() - 1; i-- > 0;)
      if (name[i] == '.') return name.substr(i);
  }
  return name;
}

int assemble_frame(const std::string &odd, const std::string &even, const std::string &output) {
  for (const std::string *name : {&odd, &even}) {
    struct stat st;
    if (::stat(name->c_str(), &st) != 0) {
      // Saved at once, since the printing below may change errno.
      const int e = errno;
      std::fprintf(stderr, "Error in conversion of %s.\n", name->c_str());
      std::fprintf(stderr, "Failed to stat the input file: %s\n", std::strerror(e));
      // Only a file that does not exist is reported as missing; a folder without access, for
      // example, is a plain failure.
      return e == ENOENT ? MISSING_FIELD : ASSEMBLY_FAILED;
    }
  }

  // A frame written over one of its own fields would destroy it while it is being read.
  struct stat out_st;
  // Device and inode are compared instead of names, which also catches links and other spellings
  // of a path. An output that does not exist yet cannot be one of the inputs, as both were found
  // above.
  if (::stat(output.c_str(), &out_st) == 0) {
    for (const std::string *name : {&odd, &even}) {
      struct stat in_st;
      if (::stat(name->c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
          in_st.st_ino == out_st.st_ino) {
        std::fprintf(stderr, "Output file %s is the input file %s.\n", output.c_str(), name->c_str());
        return ASSEMBLY_FAILED;
      }
    }
  }

  uint8_t by_content = 0;
  const char *odd_type = ROK_get_file_type(odd.c_str(), 0, &by_content);
  if (odd_type == nullptr) {
    std::fprintf(stderr, "ROK did not recognise image file %s.\n", odd.c_str());
    return ASSEMBLY_FAILED;
  }
  const char *even_type = ROK_get_file_type(even.c_str(), 0, &by_content);
  if (even_type == nullptr) {
    std::fprintf(stderr, "ROK did not recognise image file %s.\n", even.c_str());
    return ASSEMBLY_FAILED;
  }
  ROK_info odd_info, even_info;
  init_input_info(&odd_info, odd_type, odd);
  init_input_info(&even_info, even_type, even);
  open_images images;
  images.odd = ROK_open(&odd_info, "r");
  if (images.odd == nullptr) {
    std::fprintf(stderr, "ROK did not recognise image file %s.\n", odd.c_str());
    return ASSEMBLY_FAILED;
  }
  images.even = ROK_open(&even_info, "r");
  if (images.even == nullptr) {
    std::fprintf(stderr, "ROK did not recognise image file %s.\n", even.c_str());
    return ASSEMBLY_FAILED;
  }
  // Has to come before the headers are dereferenced below.
  if (images.odd->header == nullptr || images.even->header == nullptr) {
    std::fprintf(stderr, "Weftor: Empty image.\n");
    return EMPTY_IMAGE;
  }
  // These refer to the library's own records, so they may be used only until images.close().
  const ROK_header &oh = *images.odd->header, &eh = *images.even->header;
  const int w = width_of(oh), h = height_of(oh);
  // Sizes are compared, not positions: windows 0..719 and 10..729 match.
  if (w != width_of(eh) || h != height_of(eh)) {
    std::fprintf(stderr, "Images are different sizes.\n");
    return DIFFERENT_SIZES;
  }
  if (ROK_find(odd_type) == nullptr) {
    std::fprintf(stderr, "vasket: unknown image type - %s.\n", odd_type);
    return ASSEMBLY_FAILED;
  }

  ROK_header out_header = output_header(oh, w, h);
  const std::string extension = output_extension(output);
  // The frame is written beside its final name and replaces it only once it is whole: a frame that fails
  // leaves the file of an earlier run as it was.
  staged_output staged;
  ROK_info out_info;
  ROK_info_init(&out_info);
  // The frame is written in the odd field's file type, whatever extension the output name has.
  out_info.type = odd_type;
  out_info.name = output.c_str();
  out_info.flag = 1;
  out_info.file_name = output.c_str();
  out_info.extension = extension.c_str();
  out_info.description = description;
  out_info.program = "Kova";
  out_info.word52 = out_info.word60 = out_info.word64 = out_info.word68 = out_info.word72 = 0;
  out_info.image_count = 1;
  out_info.headers = &out_header;

  // The bound of four keeps the comparison inside the array even without a terminator; "rgba"
  // still differs from "rgb" at the fourth character.
  if (std::strncmp(oh.format.text, "rgb", sizeof oh.format.text) != 0) {
    std::fprintf(stderr, "dorrin: only converts rgb images, which this is not.\n");
    return ASSEMBLY_FAILED;
  }
  if (oh.bits_per_pixel > 32) {
    std::fprintf(stderr, "dorrin a maximum of 32 bits per pixel is supported.");
    return ASSEMBLY_FAILED;
  }
  if (staged.begin(output)) {
    // Only file_name moves to the staged file; `name` keeps the final one.
    out_info.file_name = staged.write_name().c_str();
    images.output = ROK_open(&out_info, "w");
  }
  if (images.output == nullptr) {
    std::fprintf(stderr, "Failed to open output file %s.\n", output.c_str());
    return ASSEMBLY_FAILED;
  }

  // The even field's rows are taken in the odd field's row order, also when its own order differs.
  const bool same_order = is_top_first(oh) == is_top_first(eh);
  auto copy_row = [&](ROK_image *from, int from_row, int to_row) {
    uint8_t *data = nullptr;
    if (ROK_scan_read(from, from_row, &data) != 0) return false;
    // No length goes with the row; it fits because both fields were found to have the output's
    // width.
    const int written = ROK_scan_write(images.output, to_row, data);
    if (written == ROK_NOT_BY_ROWS) {
      std::fprintf(stderr, "vasket: Output type can not be written by scanlines.\n");
      return false;
    }
    if (written != 0) {
      std::fprintf(stderr, "vasket: scanline write failed.\n");
      return false;
    }
    return true;
  };
  // With h 288 and differing orders, row 0 of the odd field pairs with row 287 of the even one.
  auto even_row = [&](int m) { return same_order ? m : h - 1 - m; };
  if (is_top_first(oh)) {
    for (int m = 0; m < h; m++) {
      // With h 3, odd rows go to 0, 2, 4 and even rows to 1, 3, 5.
      if (!copy_row(images.odd, m, 2 * m) || !copy_row(images.even, even_row(m), 2 * m + 1))
        return ASSEMBLY_FAILED;
    }
  } else {
    // Row h - 1 is the top here, so the walk runs downwards through the picture: with h 3, odd row
    // 2 goes to 5 and its partner to 4, ending at row 0.
    for (int m = h - 1; m >= 0; m--) {
      if (!copy_row(images.odd, m, 2 * m + 1) || !copy_row(images.even, even_row(m), 2 * m))
        return ASSEMBLY_FAILED;
    }
  }
  // A frame whose file could not be finished is no success.
  if (!images.close()) {
    std::fprintf(stderr, "Failed to write output file %s.\n", output.c_str());
    return ASSEMBLY_FAILED;
  }
  // Must follow the close, since the staged file is complete only once ROK has finished it.
  if (!staged.commit()) {
    std::fprintf(stderr, "Failed to write output file %s: %s.\n", output.c_str(), std::strerror(errno));
    return ASSEMBLY_FAILED;
  }
  return ASSEMBLED;
}
