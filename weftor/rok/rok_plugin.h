// The interface between ROK and its image plug-ins: what a plug-in exports and the key it hands to ROK.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rok.h"

extern "C" {

// Every plug-in exports three data symbols: `type` and `program`, each holding the address of a text, and
// `imageKey`, the address of its key. ROK takes a library whose type is ROK_PLUGIN_TYPE and whose program
// is ROK_VENDOR.
#define ROK_PLUGIN_TYPE "image"
#define ROK_VENDOR "Kova ROK image plug-in"
#define ROK_KEY_VERSION 1

// Rows cross this interface as width x 4 bytes, B, G, R, A per pixel, 8 bits each; lines are counted from
// the top of the picture whatever its orientation.
struct ROK_image_key {
  int version;                    // ROK_KEY_VERSION
  const char *type_name;          // the file type name ROK reports
  const char *const *extensions;  // null-terminated list, without the dot
  // 1 when the first bytes of a file (size of them given) are of this type.
  int (*recognise)(const uint8_t *head, size_t size);
  // Opens a file for reading and fills the header; *has_image is 0 for a file that holds no picture.
  // Null on failure.
  void *(*open_read)(const char *path, ROK_header *header, int *has_image);
  int (*read_line)(void *state, int line, uint8_t **row);  // 0 or ROK_FAILED
  // Opens a file for writing from the header; null members: the type cannot be written by rows.
  void *(*open_write)(const char *path, const ROK_header *header);
  int (*write_line)(void *state, int line, const uint8_t *row);  // 0 or ROK_FAILED
  int (*close)(void *state);                                     // 0 or ROK_FAILED; frees the state
};

}  // extern "C"

// Defines the three symbols an image plug-in exports, for its key.
#define ROK_EXPORT_IMAGE_PLUGIN(key_object)                                             \
  extern "C" {                                                                          \
  __attribute__((visibility("default"))) const char *type = ROK_PLUGIN_TYPE;            \
  __attribute__((visibility("default"))) const char *program = ROK_VENDOR;              \
  __attribute__((visibility("default"))) const ROK_image_key *imageKey = &(key_object); \
  }
