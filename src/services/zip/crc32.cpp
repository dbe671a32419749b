#include "services/zip/crc32.h"

#include <array>

namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320;

// The remainder of every byte value, computed once: a table that a formula gives.
constexpr std::array<uint32_t, 256> MakeByteTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t value = 0; value < 256; ++value) {
    uint32_t r = value;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ kReflectedPolynomial : r >> 1;
    table[value] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kByteTable = MakeByteTable();

}  // namespace

uint32_t Crc32Update(uint32_t crc, std::span<const uint8_t> bytes) {
  uint32_t r = ~crc;
  for (const uint8_t b : bytes) r = kByteTable[(r ^ b) & 0xFF] ^ (r >> 8);
  return ~r;
}
