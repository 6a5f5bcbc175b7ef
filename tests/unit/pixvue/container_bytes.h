// Builds container bytes for the viewer's loading tests: chunks, groups, image headers and raw tiles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_bytes {

using bytes = std::vector<uint8_t>;

inline void put32(bytes &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline void put16(bytes &b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void add(bytes &b, const bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

inline bytes chunk(const char *id, const bytes &data, uint32_t align = 4) {
  bytes b(id, id + 4);
  put32(b, uint32_t(data.size()));
  add(b, data);
  while (b.size() % align) b.push_back(0);
  return b;
}

inline bytes group(const char *id, const char *type, const std::vector<bytes> &members) {
  bytes body(type, type + 4);
  for (const bytes &m : members) add(body, m);
  bytes b(id, id + 4);
  put32(b, uint32_t(body.size()));
  add(b, body);
  return b;
}

inline bytes tbhd(uint32_t w, uint32_t h, uint32_t flags, uint16_t bytes_minus_one, uint16_t tiles, size_t length = 32) {
  bytes d;
  put32(d, w);
  put32(d, h);
  put16(d, 1);
  put16(d, 1);
  put32(d, flags);
  put16(d, bytes_minus_one);
  put16(d, tiles);
  put32(d, 0);  // raw tiles
  d.resize(length, 0);
  return chunk("TBHD", d);
}

// A raw tile: values in the coded order of the mask for every pixel, rows from y1 up.
inline bytes raw_tile(const char *id, int x1, int y1, int x2, int y2, const bytes &values) {
  bytes d;
  put16(d, uint16_t(x1));
  put16(d, uint16_t(y1));
  put16(d, uint16_t(x2));
  put16(d, uint16_t(y2));
  add(d, values);
  return chunk(id, d);
}

inline bytes image(const bytes &header, const std::vector<bytes> &tiles, const std::vector<bytes> &before = {}) {
  std::vector<bytes> members = before;
  members.insert(members.begin(), header);
  members.push_back(group("FOR4", "TBMP", tiles));
  return group("FOR4", "CIMG", members);
}

}  // namespace test_bytes
