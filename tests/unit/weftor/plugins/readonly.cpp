// A test plug-in for a type that can be read but not written by rows: "RDONLY <width> <height>\n", then
// the pixels as B, G, R, A bytes from the top row down.
#include <cstdio>
#include <cstring>
#include <vector>

#include "rok_plugin.h"

namespace {

// Reads a minimal image type row by row for ROK, which reaches the functions through the key at
// the end. A file is recognised by its first six bytes, then open_read parses the header and
// allocates this state, which read_line and close_state get back as an untyped pointer. The row
// buffer belongs to the state, so a returned row lasts only until the next read or the close.
struct state {
  FILE *f = nullptr;
  int width = 0, height = 0;
  long data = 0;
  std::vector<uint8_t> row;
};

int recognise(const uint8_t *head, size_t size) {
  return size >= 6 && std::memcmp(head, "RDONLY", 6) == 0;
}

void *open_read(const char *path, ROK_header *h, int *has_image) {
  auto *s = new state;
  s->f = std::fopen(path, "rb");
  // Sides must be 1 to 4096, and exactly one line end may follow the height, because the pixels
  // start right after it.
  if (s->f == nullptr || std::fscanf(s->f, "RDONLY %d %d", &s->width, &s->height) != 2 || s->width <= 0 ||
      s->height <= 0 || s->width > 4096 || s->height > 4096 || std::fgetc(s->f) != '\n') {
    if (s->f) std::fclose(s->f);
    delete s;
    return nullptr;
  }
  s->data = std::ftell(s->f);
  s->row.resize(size_t(s->width) * 4);
  *h = ROK_header{};
  h->width = s->width, h->height = s->height;
  h->x_max = s->width - 1, h->y_max = s->height - 1;
  h->aspect = 1.0f;
  h->orientation = ROK_ORIENT_TOP;
  std::memcpy(h->format.text, "rgb", 4);
  h->channels = 4, h->bits_per_channel = 8, h->bits_per_pixel = 32, h->alpha = 1;
  *has_image = 1;
  return s;
}

int read_line(void *p, int line, uint8_t **row) {
  auto *s = static_cast<state *>(p);
  if (std::fseek(s->f, s->data + long(line) * s->width * 4, SEEK_SET) != 0 ||
      std::fread(s->row.data(), 1, s->row.size(), s->f) != s->row.size())
    return ROK_FAILED;
  *row = s->row.data();
  return ROK_OK;
}

int close_state(void *p) {
  auto *s = static_cast<state *>(p);
  std::fclose(s->f);
  delete s;
  return ROK_OK;
}

const char *const extensions[] = {"rdo", nullptr};
const ROK_image_key key = {ROK_KEY_VERSION, "rdo",   extensions, recognise,  open_read,
                           read_line,       nullptr, nullptr,    close_state};

}  // namespace

ROK_EXPORT_IMAGE_PLUGIN(key)
