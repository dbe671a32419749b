// Integers to and from byte runs in a stated byte order, one byte at a time: wire and file
// data are never read by a cast. For the packer and the binary form of bundles and arrays.
#pragma once

#include <cstdint>

inline void StoreLittle(uint8_t* out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void StoreBig(uint8_t* out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

inline uint64_t LoadLittle(const uint8_t* in, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

inline uint64_t LoadBig(const uint8_t* in, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | in[i];
  return value;
}
