// What one load keeps while the reader walks a file: scratch buffers and the handlers' shared state.
#pragma once

#include <string>
#include <vector>

#include "reader.h"

struct open_input;

struct load_session {
  std::vector<uint8_t> chunk;  // data of the chunk being decoded (grows, never shrinks during a load)
  std::vector<uint8_t> tile;   // a decoded tile that cannot go straight into the display buffers
  bool sized = false;          // the display was sized for the current image
  bool from_stdin = false;
  std::string shown_name;        // name for titles and reports
  open_input *source = nullptr;  // what is being read (a converter's pipe, a file, standard input)
  bool told = false;             // the failure of this load was told already
  bool sound = false;            // a sound form was read: a file of sound alone is no failure
  bool pictured = false;         // an image form with its header was read (the loop may reload meanwhile)
};

// Tells that reading failed with the code (or that the converter behind the input failed), closing the
// input first so that a converter's own message can be given: before the picture read so far is shown.
void tell_read_failure(load_session &s, int code);

// Chunk visitor for the plain chunks of an image form.
int visit_chunk(reader_context &ctx, int32_t id);
// Group handlers of the loader: FORM and PROP, CAT and LIST.
int form_handler(reader_context &ctx);
int cat_list_handler(reader_context &ctx);

// Tiles: read into the display buffers (sizing the display at the first tile of an image).
int place_colour_tile(load_session &s, const uint8_t *data, size_t size);
int place_depth_tile(load_session &s, const uint8_t *data, size_t size);
// Reads an OpenEXR file whole into pv.half at the display size; 0 or a reader code with the library's
// reason in `failure`.
int load_float_picture(open_input &in, load_session &s, std::string &failure);
// Sizes the display for the image of pv.header (at the first tile of an image, or a whole float picture).
void size_display(load_session &s);
// An image has been read whole: the viewing loop shows it (or the entropy window) outside reload mode.
void image_form_done();
// Reads the rest of the current chunk into s.chunk, growing it only as data arrives.
int read_chunk_data(reader_context &ctx, std::vector<uint8_t> &buf, size_t &size);
