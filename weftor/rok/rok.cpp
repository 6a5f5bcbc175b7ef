// ROK's core: the registry of image plug-ins, file type recognition, and row access to open images.
#include "rok.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rok_plugin.h"

struct rok_open_image {
  const ROK_image_key *key = nullptr;
  void *state = nullptr;  // the plug-in's; null for a type that cannot be written by rows
  ROK_header header{};
  bool writing = false;
};

namespace {

// Plug-ins stay loaded for the life of the process: the type names handed out point into them.
std::vector<const ROK_image_key *> &registry() {
  static std::vector<const ROK_image_key *> keys;
  return keys;
}

const ROK_image_key *key_of_type(const char *type) {
  if (type == nullptr) return nullptr;
  for (const ROK_image_key *key : registry())
    if (std::strcmp(key->type_name, type) == 0) return key;
  return nullptr;
}

// The extension of a name: what follows its last '.', when that dot comes after the last directory part.
std::string extension_of(const char *name) {
  const char *dot = std::strrchr(name, '.');
  if (dot == nullptr || std::strpbrk(dot, "/\\") != nullptr) return {};
  return dot + 1;
}

bool same_text_ignoring_case(const std::string &a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The line counted from the top for a row index in the image's orientation; -1 outside the picture.
int line_of_row(const ROK_header &h, int row) {
  if (row < 0 || row >= h.height) return -1;
  return h.orientation == ROK_ORIENT_TOP ? row : h.height - 1 - row;
}

}  // namespace

extern "C" {

int ROK_init(int flags, ROK_enumerator enumerate) {
  if (enumerate == nullptr) return ROK_FAILED;
  void *module = nullptr;
  const char *name = nullptr;
  while (enumerate(&module, &name)) {
    if (module == nullptr) continue;
    auto key_symbol = static_cast<const ROK_image_key *const *>(dlsym(module, "imageKey"));
    const ROK_image_key *key = key_symbol ? *key_symbol : nullptr;
    if (key == nullptr || key->version != ROK_KEY_VERSION || key->type_name == nullptr ||
        key->open_read == nullptr || key->read_line == nullptr || key->close == nullptr ||
        key_of_type(key->type_name) != nullptr) {
      dlclose(module);
      continue;
    }
    registry().push_back(key);
  }
  // A library with no image type could open nothing: the caller hears of it and may try again later.
  return registry().empty() ? ROK_FAILED : ROK_OK;
}

void ROK_info_init(ROK_info *info) {
  if (info != nullptr) *info = ROK_info{};
}

const char *ROK_get_file_type(const char *file_name, int flags, uint8_t *by_content) {
  if (file_name == nullptr) return nullptr;
  uint8_t head[64];
  size_t got = 0;
  if (FILE *f = std::fopen(file_name, "rb")) {
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  } else {
    return nullptr;
  }
  for (const ROK_image_key *key : registry()) {
    if (key->recognise != nullptr && key->recognise(head, got)) {
      if (by_content) *by_content = 1;
      return key->type_name;
    }
  }
  // Files without a signature of their own are known by their extension.
  const std::string ext = extension_of(file_name);
  for (const ROK_image_key *key : registry()) {
    for (const char *const *e = key->extensions; e != nullptr && *e != nullptr; e++) {
      if (same_text_ignoring_case(ext, *e)) {
        if (by_content) *by_content = 0;
        return key->type_name;
      }
    }
  }
  return nullptr;
}

const void *ROK_find(const char *type) {
  return key_of_type(type);
}

ROK_format FMT_def_image_data(void) {
  return ROK_format{{'r', 'g', 'b', 0}};
}

ROK_image *ROK_open(ROK_info *info, const char *mode) {
  if (info == nullptr || mode == nullptr) return nullptr;
  const ROK_image_key *key = key_of_type(info->type);
  const char *path = info->file_name ? info->file_name : info->name;
  if (key == nullptr || path == nullptr || *path == '\0') return nullptr;
  auto impl = std::make_unique<rok_open_image>();
  impl->key = key;
  bool has_image = false;
  if (mode[0] == 'r') {
    int image = 0;
    impl->state = key->open_read(path, &impl->header, &image);
    if (impl->state == nullptr) return nullptr;
    has_image = image != 0 && impl->header.width > 0 && impl->header.height > 0;
  } else if (mode[0] == 'w') {
    if (info->image_count < 1 || info->headers == nullptr) return nullptr;
    impl->header = info->headers[0];
    if (impl->header.width <= 0 || impl->header.height <= 0) return nullptr;
    impl->writing = true;
    has_image = true;
    if (key->open_write != nullptr && key->write_line != nullptr) {
      impl->state = key->open_write(path, &impl->header);
      if (impl->state == nullptr) return nullptr;
    }
  } else {
    return nullptr;
  }
  auto *image = new ROK_image;
  image->header = has_image ? &impl->header : nullptr;
  image->impl = impl.release();
  return image;
}

int ROK_scan_read(ROK_image *image, int row, uint8_t **data) {
  if (image == nullptr || image->header == nullptr || data == nullptr || image->impl->writing)
    return ROK_FAILED;
  const int line = line_of_row(image->impl->header, row);
  if (line < 0) return ROK_BAD_ROW;
  return image->impl->key->read_line(image->impl->state, line, data);
}

int ROK_scan_write(ROK_image *image, int row, const uint8_t *data) {
  if (image == nullptr || !image->impl->writing || data == nullptr) return ROK_FAILED;
  if (image->impl->state == nullptr) return ROK_NOT_BY_ROWS;
  const int line = line_of_row(image->impl->header, row);
  if (line < 0) return ROK_BAD_ROW;
  return image->impl->key->write_line(image->impl->state, line, data);
}

int ROK_close(ROK_image *image) {
  if (image == nullptr) return ROK_FAILED;
  int result = ROK_OK;
  if (image->impl->state != nullptr) result = image->impl->key->close(image->impl->state);
  delete image->impl;
  delete image;
  return result;
}

}  // extern "C"
