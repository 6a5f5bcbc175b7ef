// The driver's door to input images: open one by name, foreign formats through the input converter.
#pragma once

struct fl_image;

// Opens the named input for reading through the access layer. A native image is read as it is; anything
// else goes through the converter: "pelk -f <word>" when a format word is given, else the default one.
// Null with the current error set (21, 100, 101, 102, 111, or the stream layer's).
fl_image *open_input_image(const char *name, const char *format_word);
