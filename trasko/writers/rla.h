// The RLA writer's channel coding, open to tests: one channel of a row as a length-prefixed block.
#pragma once

#include <cstdint>
#include <vector>

// Codes component `component` (0 B, 1 G, 2 R, 3 A) of a row of `width` pixels in the default layout, at
// `bytes` (1 or 2) per component, as the 16-bit byte count and the packets of each byte plane, most
// significant plane first. False when the packets need more bytes than the count can hold (65535); the
// block is then incomplete.
bool rla_encode_channel(const uint8_t *row, int width, int component, int bytes, std::vector<uint8_t> &block);
