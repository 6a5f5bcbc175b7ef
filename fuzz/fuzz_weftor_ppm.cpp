// Fuzz target: the pixmap plug-in's header parser and row conversion on whatever follows the header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/ppm_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto header = rok::ppm_parse_header(data, size);
  if (!header || header->width > 4096) return 0;
  const size_t row_bytes = header->row_bytes();
  std::vector<uint8_t> row(size_t(header->width) * 4);
  for (size_t at = header->data_offset; row_bytes > 0 && size - at >= row_bytes && at <= size; at += row_bytes)
    rok::ppm_row_to_bgra(*header, data + at, row.data());
  std::vector<uint8_t> out(size_t(header->width) * 3);
  rok::bgra_to_ppm_row(header->width, row.data(), out.data());
  return 0;
}
