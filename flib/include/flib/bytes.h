// Explicit byte order: big- and little-endian reads and writes of 16- and 32-bit numbers.
#pragma once

#include <cstdint>

// Builds and splits numbers one byte at a time with shifts, so results do not depend on the host's
// byte order and pointers need no alignment. Callers must provide two or four bytes.
inline uint16_t fl_get_be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t fl_get_be32(const uint8_t *p) {
  // Widening before the shift keeps a high first byte out of a signed int's sign bit.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t fl_get_le16(const uint8_t *p) { return uint16_t(p[1] << 8 | p[0]); }
inline uint32_t fl_get_le32(const uint8_t *p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline void fl_put_be16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void fl_put_be32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void fl_put_le16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void fl_put_le32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
