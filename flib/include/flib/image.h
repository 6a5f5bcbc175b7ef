// The native tiled image file: image record, header setters and getters, fields, row writer and reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flib/alpha.h"
#include "flib/chunk.h"
#include "flib/error.h"
#include "flib/stream.h"

// Image flags (state and options of an image record).
enum : uint32_t {
  FL_IMG_HEADER = 0x1,         // header written (writing) or read (reading)
  FL_IMG_TILES_OPEN = 0x2,     // tile group open
  FL_IMG_BANDS = 0x4,          // band buffers set up
  FL_IMG_FINISHED = 0x10,      // image finished
  FL_IMG_TILE_SET = 0x20,      // tile size or tile count set explicitly
  FL_IMG_DOUBLE = 0x80,        // 8-bit file delivered as 16 bits: every byte doubled into a 16-bit value
  FL_IMG_READING = 0x1000,     // opened for reading
  FL_IMG_TOP_FIRST = 0x10000,  // rows go from the top row down
  FL_IMG_PACKED = 0x40000,     // packed layout: only the channels present in a pixel
  FL_IMG_DEEP = 0x100000,      // 16-bit file delivered as 16 bits
};

// Channel flags of the header.
enum : uint32_t {
  FL_CH_COLOUR = 0x1,  // three colour channels
  FL_CH_ALPHA = 0x2,
  FL_CH_DEPTH = 0x4,       // a depth buffer of one 32-bit value per pixel
  FL_CH_SPARE = 0x8,       // kept, no meaning here
  FL_CH_NO_COLOUR = 0x10,  // on reading: no colour channel at all
};

// Chunk identifiers of the image file.
constexpr uint32_t FL_ID_CIMG = FL_ID("CIMG");
constexpr uint32_t FL_ID_FVER = FL_ID("FVER");
constexpr uint32_t FL_ID_TBHD = FL_ID("TBHD");
constexpr uint32_t FL_ID_FLDS = FL_ID("FLDS");
constexpr uint32_t FL_ID_AUTH = FL_ID("AUTH");
constexpr uint32_t FL_ID_DATE = FL_ID("DATE");
constexpr uint32_t FL_ID_TBMP = FL_ID("TBMP");
constexpr uint32_t FL_ID_RGBA = FL_ID("RGBA");
constexpr uint32_t FL_ID_ZBUF = FL_ID("ZBUF");

// The user field that records straight colour: one byte, 1. A file without it holds associated colour, as
// every render does; readers that do not know the field skip it. Its tag travels through
// fl_image_copy_fields only as fl_image_set_alpha_mode says, never by itself.
constexpr uint32_t FL_TAG_STRAIGHT = FL_ID("STRA");

constexpr uint32_t FL_IMAGE_VERSION = 0x00010001;      // written
constexpr uint32_t FL_IMAGE_OLD_VERSION = 0x00010000;  // assumed when a file has no FVER
constexpr int FL_IMAGE_MAX_SIZE = 32768;

// The 32-byte TBHD values, unpacked (bytes per channel as 1 or 2).
struct fl_tbhd {
  uint32_t width = 384;
  uint32_t height = 288;
  uint16_t pair_p = 1;
  uint16_t pair_q = 1;
  uint32_t channels = FL_CH_COLOUR | FL_CH_ALPHA;
  uint16_t bytes = 1;
  uint16_t tiles = 0;
  uint32_t compression = 1;
  uint32_t origin_x = 0;
  uint32_t origin_y = 0;
};

// A user field: tag, and its data in memory order (elements as the tag's low 4 bits say).
struct fl_image_field {
  uint32_t tag = 0;
  std::vector<uint8_t> data;
};

// A tile met before its band: its bounds and plane, and either a copy of its coded data (sequential
// streams) or where that data lies in the stream.
struct fl_pending_tile {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool depth = false;
  int64_t offset = 0;
  int64_t size = 0;
  std::vector<uint8_t> copy;
};

// Something that produces the rows in place of the file (resampled reading); owned by the image.
struct fl_row_source {
  virtual ~fl_row_source() = default;
  virtual int get_row(uint8_t **colour, uint8_t **depth) = 0;
  virtual void get_size(int *width, int *height) = 0;
};

struct fl_colour_note;  // flib/exr.h

// A picture that another reader of the library decodes in place of the tiles (OpenEXR): rows of its full
// size as R, G, B, A floats and depth, any row at any time. The row reader turns them into the integer
// layouts the image's flags ask for, exactly as a 16-bit native file of the same values would give them.
struct fl_float_source {
  virtual ~fl_float_source() = default;
  // 16 (half) or 32 (float) when the picture's samples are floating point, else 0.
  virtual int float_bits() const = 0;
  // Row y counted from the top: width x 4 floats, and width depth values when depth is not null. 0 or the
  // error (the reader's complaint already told on standard error).
  virtual int read(int y, float *rgba, float *depth) = 0;
  // The same for a row that the image hands out as integers of `bytes` bytes per value: a source that
  // computes its values may round them to that precision itself (the row reader scales them to 16 bits and
  // takes the high byte for 8).
  virtual int read_integer(int y, float *rgba, float *depth, int bytes) {
    (void)bytes;
    return read(y, rgba, depth);
  }
  // Whether read_half gives the picture's own values (half colour and alpha), with no conversion.
  virtual bool halves() const { return false; }
  // Row y counted from the top as R, G, B, A halves of every `step`-th pixel, depth likewise.
  virtual int read_half(int y, uint16_t *rgba, float *depth, int step) {
    (void)y, (void)rgba, (void)depth, (void)step;
    return FL_BAD_CALL;
  }
  // What the reading says about the file (-v lines).
  virtual const std::vector<std::string> &notes() const = 0;
  // What the file says of its colour (flib/exr.h), or null.
  virtual const fl_colour_note *colour_note() const { return nullptr; }
};

// The image record: a stream followed by the image fields. Open it with fl_image_create (or
// fl_open_object(new fl_image, ...) and one of the fl_image_start_* calls); fl_close deletes it.
struct fl_image : fl_stream {
  ~fl_image() override;

  uint32_t version = FL_IMAGE_VERSION;
  fl_tbhd header;
  uint32_t image_flags = 0;
  int tile_width = 0;  // 0 until set or chosen when the header is written
  int tile_height = 0;
  bool tile_count_set = false;
  int header_error = 0;  // what reading the header gave, returned to every later query

  // Memory layout, computed when the tiles start.
  unsigned mask = 0;
  int channels_per_pixel = 0;
  int memory_bytes = 1;  // bytes per channel in memory
  int bytes_per_pixel = 0;
  size_t bytes_per_row = 0;

  uint8_t *colour_row = nullptr;
  uint8_t *depth_row = nullptr;

  // Band buffers: rows_allocated rows of bytes_per_row, and of width * 4 for depth.
  std::vector<uint8_t> colour_band;
  std::vector<uint8_t> depth_band;
  int rows_allocated = 0;

  // Writing: rows in the current band, rows written so far.
  int band_rows = 0;
  int rows_written = 0;

  // Reading.
  int rows_available = 0;  // decoded rows from the band's first row on
  int band_height = 0;     // rows of the current band
  int rows_delivered = 0;  // rows handed out before the current band
  int rows_left = 0;       // rows of the current band not yet handed out
  int colour_done = 0;     // columns of the current band covered (colour, depth)
  int depth_done = 0;
  std::vector<uint32_t> colour_next;  // per column: first delivery row not yet decoded
  std::vector<uint32_t> depth_next;
  std::vector<fl_pending_tile> pending;
  int64_t pending_bytes = 0;  // coded bytes held in copies
  int colour_tiles = 0;       // tiles met, to hold them to the header's count
  int depth_tiles = 0;
  std::vector<uint8_t>
      tile_data;  // coded data of the tile being decoded (streams that cannot hand it in place)

  std::unique_ptr<fl_row_source> resampling;
  std::vector<fl_image_field> fields;

  // Reading: the form colour rows are handed out in (-1: as the file holds them), and the row they are
  // turned into when that differs.
  int alpha_delivery = -1;
  std::vector<uint8_t> alpha_row;
  std::unique_ptr<fl_float_source> float_source;  // the picture when it is not a native file
  std::vector<float> float_row;                   // one row of it: R, G, B, A floats per pixel
};

// Opening without search lists or converters: "w" begins the image group with the default header; "r" finds
// the image group in the container. Null with the current error on failure (the stream is closed).
fl_image *fl_image_create(const char *name, const char *mode);
// Begins the image group "FOR4" of type "CIMG" on an image opened for writing and sets the header defaults;
// compression 1 unless the stream is sequential (and not a driver) and compress_sequential is 0.
int fl_image_start_write(fl_image *img, int compress_sequential);
// Marks an image whose stream stands inside its image group as being read, with an empty tile list.
int fl_image_start_read(fl_image *img);
// Finds the first FOR4/FOR8 group of type CIMG in the container and enters it: 0, 101 (not a container or a
// broken one) or 100 (no image group).
int fl_image_find(fl_image *img);

// Header: read on the first query of an image being read (0 or the error).
int fl_image_header(fl_image *img);

// Setters: 103 once the header is written.
int fl_image_set_size(fl_image *img, int width, int height);
int fl_image_set_origin(fl_image *img, int x, int y);
int fl_image_set_channels(fl_image *img, unsigned flags);
int fl_image_set_pair(fl_image *img, int p, int q);
int fl_image_set_depth(fl_image *img, int bytes);
int fl_image_set_compression(fl_image *img, int id);
int fl_image_set_tile_size(fl_image *img, int width, int height);
int fl_image_set_tile_count(fl_image *img, int count);
int fl_image_set_flags(fl_image *img, uint32_t bits, int on);

// Getters: the value, or -1 / the error code when the header cannot be read.
int fl_image_get_size(fl_image *img, int *width, int *height);
int fl_image_get_origin(fl_image *img, int *x, int *y);
int fl_image_get_channels(fl_image *img);
int fl_image_get_pair(fl_image *img, int *p, int *q);
int fl_image_get_depth(fl_image *img);
int fl_image_get_compression(fl_image *img);
int fl_image_get_tile_count(fl_image *img);

// Straight or associated colour (FL_ALPHA_*). Writing: records the form of the rows given (103 once the
// header is written). Reading: asks for rows in that form; they are turned on delivery when the file holds
// the other. The getter says the form rows come in (reading: as asked, else as the file records; a
// resampled image is associated, since filters work on associated colour), or what will be recorded
// (writing); -1 when the header cannot be read.
int fl_image_set_alpha_mode(fl_image *img, int mode);
int fl_image_get_alpha_mode(fl_image *img);

// User fields. A tag's low 4 bits give its element width (2, 4, 8; else bytes); tags with 0x10 travel
// from an input image to an output image.
int fl_image_set_field(fl_image *img, uint32_t tag, int length, const void *data);
int fl_image_get_field(fl_image *img, uint32_t tag, const void **data);
int fl_image_copy_fields(fl_image *out, fl_image *in);

// The author stamp: "<user> on <computer>", made once per process.
const char *fl_image_author();

// Rows. A null row writes zeros. fl_image_end finishes an image cut short.
int fl_image_put_row(fl_image *img, const void *colour, const void *depth);
int fl_image_end(fl_image *img);

// Reading rows: pointers into the band buffers (valid until the next call), or copies into the caller's
// buffers (colour: bytes per row, twice as many when 8-bit data is doubled; depth: width * 4).
int fl_image_get_row(fl_image *img, uint8_t **colour, uint8_t **depth);
int fl_image_read_row(fl_image *img, void *colour, void *depth);

// Reading rows as floats, in the order the image's flags ask for (bottom row first unless FL_IMG_TOP_FIRST):
// rgba gets width x 4 floats, R, G, B, A per pixel (not the B, G, R, A of integer rows); depth gets width
// values. Integer files are scaled to 0..1 (16-bit files at their full precision when no row was read yet);
// floating-point sources (fl_image_is_float) give their values as stored, above 1 and negative alike. A grey
// image gives its value in R, G and B; an image without alpha gives A = 1. A resampled image gives its
// resampled integer rows scaled. Either buffer may be null. Not for the packed layout (42).
int fl_image_read_row_float(fl_image *img, float *rgba, float *depth);
// Whether fl_image_read_row_half can read the image: a floating-point source whose colour and alpha are
// stored as halves, delivered as stored (associated alpha) and not resampled.
bool fl_image_has_half_rows(fl_image *img);
// The next row as fl_image_read_row_float gives it, but as the file's own halves (IEEE binary16 bits) and
// only every `step`-th pixel from the first: rgba gets ceil(width / step) x 4 values, depth ceil(width /
// step). A null rgba or depth is skipped, so a row that is not wanted costs no copy. 42 when the image has no
// half rows.
int fl_image_read_row_half(fl_image *img, uint16_t *rgba, float *depth, int step);
// Whether the image's samples are floating point: 16 (half) or 32 (float) for such a source (OpenEXR), 0 for
// 8- and 16-bit integer pictures (and on an error).
int fl_image_is_float(fl_image *img);
// What the reading says about a foreign file (layer chosen, channels read), for verbose output; null when
// there is nothing to say.
const std::vector<std::string> *fl_image_notes(fl_image *img);
// What a foreign file says of its colour (a colour space's name, chromaticities; flib/exr.h), or null.
const fl_colour_note *fl_image_colour_note(fl_image *img);

// Bytes of one colour row as fl_image_read_row fills it, once the header is known (0 when no colour).
size_t fl_image_row_bytes(fl_image *img);
