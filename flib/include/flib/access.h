// Opening images by name: recognition, foreign formats through converters, output filters, frame names.
#pragma once

#include <cstddef>
#include <string>

#include "flib/image.h"

// Image options (fl_image_options).
enum : unsigned {
  FL_OPT_NO_OUTPUT_CONVERTER = 0x1,  // never put the output converter command behind a written image
  FL_OPT_CHECK_PIPES = 0x2,          // "pipe:" names are also checked against the output format words
  FL_OPT_COMPRESS_SEQUENTIAL = 0x4,  // compress images written to sequential streams
};

// Opens an image by name with the image search list active. "r": a native image is found in the container;
// anything else goes through the input converter (pelk, $ILICVT or the override). "w": names with one of the
// output format words as extension are written through "trasko -st <word>", others through the output
// converter ($ILOCVT or the override) when one is set. Null with the current error on failure: 100 (no image
// in the container), 101 (not an image, also after conversion), 102 (converter could not be started), 111
// (converter or output filter not found or failing), 21 for "mem:" names, else the stream layer's error.
fl_image *fl_image_open(const char *name, const char *mode);
// Re-points an existing image (null: a new one) at another name and sets it up as fl_image_open does.
// On failure the image is closed and null returned.
fl_image *fl_image_reopen(const char *name, const char *mode, fl_image *img);
// True when the input, found as fl_image_open would find it, and the output are one existing file (the same
// device and inode, whatever the names). Standard streams, descriptors, pipes and other prefixed names are
// never compared.
bool fl_image_same_file(const char *input, const char *output);
// Closes the image (finishing one being written) and frees it with its resampling.
int fl_image_close(fl_image *img);

// Input converter override: a command of the user's own (shell rules of fl_filter); null clears.
void fl_set_input_converter(const char *command);
// Input converter override for the converter's format option: "pelk -f <word>", started with an argument
// vector so that the word is never read by a shell; null clears.
void fl_set_input_format(const char *word);
// The layer or view of OpenEXR files to read (their colour channels "NAME.R", "NAME.G", ...): null goes back
// to $EXR_LAYER, and when that is unset or empty, to the default layer or view, else the first with colour.
// OpenEXR files are read by the library itself (float rows, fl_image_read_row_float), unless a converter of
// the user's own ($ILICVT or fl_set_input_converter) is in force.
void fl_set_exr_layer(const char *name);
// Output converter override: a command of the user's own; null clears.
void fl_set_output_converter(const char *command);
// The input converter command chosen for the latest conversion (empty before any).
const char *fl_current_input_converter();

// Sets (on != 0) or clears image option bits; returns the options now in force.
unsigned fl_image_options(unsigned bits, int on);

// Frame-number substitution. "#" is the frame with four digits, "@" the plain frame, a run of two or more
// "@" the frame with as many digits; the text between the last '.' before the marker and the first '.',
// '/', '\', '"' or '\'' after it is evaluated as arithmetic around the frame (out.#+100.rla). A name without
// "#" or "@" has each %d, %0Nd, %Nd or %.Nf replaced by the frame formatted that way. Standard stream and
// "fd:" names come back unchanged. Returns 0, 42 for a null buffer or name, 21 when the result does not fit
// in size bytes (with its terminating zero).
int fl_frame_name(char *buffer, size_t size, const char *name, float frame);
std::string fl_frame_string(const char *name, float frame);

// The value with "%.4f", without trailing zeros or a bare decimal point, and "0" before a leading '.'.
// 0, 42 for a null buffer, 21 when it does not fit.
int fl_format_number(char *buffer, size_t size, double value);
std::string fl_number_string(double value);

// Splits a sequence name: image.0012.rgb and image.rgb.0012 give base "image", frame "0012", extension
// "rgb". Each result is stored when its pointer is given (empty when absent).
void fl_split_name(const char *name, std::string *base, std::string *extension, std::string *frame);

// 1 when the name contains '.' and the word followed by the end, ',' or '.'; 0 otherwise and always for
// names beginning with '|' or "pipe:". Case-sensitive.
int fl_has_extension(const char *name, const char *word);
