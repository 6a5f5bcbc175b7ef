// ROK, the image library under Weftor: records, operations and the plug-in enumerator (C interface).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Channel format of an image: a short text ("rgb", "lum"), kept inline so that the header record holds
// only 32-bit fields at fixed offsets.
struct ROK_format {
  char text[4];
};

// Row order: the orientation says where row 0 of an image lies.
enum : int32_t {
  ROK_ORIENT_TOP = 1,     // row 0 is the top row
  ROK_ORIENT_BOTTOM = 4,  // row 0 is the bottom row
};

// The image header record (one per image; every field 32 bits, offsets fixed).
struct ROK_header {
  int32_t word0, word4;      // 0, 4
  float scale;               // 8
  int32_t words12[6];        // 12..32
  int32_t word36;            // 36
  int32_t width;             // 40
  int32_t height;            // 44
  float aspect;              // 48  pixel aspect
  int32_t x_min, x_max;      // 52, 56  image window
  int32_t y_min, y_max;      // 60, 64
  int32_t win2[4];           // 68..80  second window (x min, x max, y min, y max)
  int32_t word84;            // 84
  int32_t orientation;       // 88
  ROK_format format;         // 92  channel format
  int32_t channels;          // 96  channels per pixel in the file
  int32_t word100;           // 100
  int32_t bits_per_pixel;    // 104
  int32_t word108;           // 108
  int32_t bits_per_channel;  // 112
  int32_t word116;           // 116
  int32_t alpha;             // 120  1 when the file has an alpha channel
  int32_t word124;           // 124
  int32_t data_type;         // 128  0: unsigned integers
  int32_t words132[6];       // 132..152
};

// The image info record: what an image is called and how it is described. Texts belong to the caller.
// On a 32-bit build the fields sit at the offsets 0, 4, 8, 12, 16, 20, 24, 52..72, 128 and 132.
struct ROK_info {
  const char *type;  // file type name
  const char *name;
  uint8_t flag;
  const char *file_name;
  const char *extension;  // null for inputs
  const char *description;
  const char *program;
  int32_t reserved28[6];
  int32_t word52, reserved56, word60, word64, word68, word72;
  int32_t reserved76[13];
  int32_t image_count;
  ROK_header *headers;  // image_count records (writing)
};

struct rok_open_image;
// An open image. The header is the library's and null when the file holds no image.
struct ROK_image {
  ROK_header *header;
  rok_open_image *impl;
};

// The plug-in enumerator: called until it returns 0; each call that returns 1 hands out one entry, a
// loaded library and its path, or two nulls for an entry that is not a valid plug-in.
typedef int (*ROK_enumerator)(void **module, const char **name);

int ROK_init(int flags, ROK_enumerator enumerate);
void ROK_info_init(ROK_info *info);
const char *ROK_get_file_type(const char *file_name, int flags, uint8_t *by_content);
ROK_image *ROK_open(ROK_info *info, const char *mode);
const void *ROK_find(const char *type);
ROK_format FMT_def_image_data(void);
int ROK_scan_read(ROK_image *image, int row, uint8_t **data);
int ROK_scan_write(ROK_image *image, int row, const uint8_t *data);
int ROK_close(ROK_image *image);

// Results of the row operations.
enum : int {
  ROK_OK = 0,
  ROK_FAILED = -1,
  ROK_BAD_ROW = -2,
  ROK_NOT_BY_ROWS = -16,  // the type cannot be written row by row
};

}  // extern "C"

// Offsets the header record keeps on every build.
static_assert(offsetof(ROK_header, width) == 40 && offsetof(ROK_header, aspect) == 48);
static_assert(offsetof(ROK_header, x_min) == 52 && offsetof(ROK_header, y_max) == 64);
static_assert(offsetof(ROK_header, win2) == 68 && offsetof(ROK_header, orientation) == 88);
static_assert(offsetof(ROK_header, format) == 92 && offsetof(ROK_header, bits_per_pixel) == 104);
static_assert(offsetof(ROK_header, data_type) == 128 && offsetof(ROK_header, words132) == 132);
static_assert(sizeof(ROK_header) == 156);
#if UINTPTR_MAX == 0xFFFFFFFFu
// Pointers widen the info record on 64-bit builds; on 32-bit ones it has the classic layout.
static_assert(offsetof(ROK_info, flag) == 8 && offsetof(ROK_info, file_name) == 12);
static_assert(offsetof(ROK_info, program) == 24 && offsetof(ROK_info, word52) == 52);
static_assert(offsetof(ROK_info, image_count) == 128 && offsetof(ROK_info, headers) == 132);
#endif
