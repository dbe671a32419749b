// Packet-length functions and frames for the framed-socket tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pack/byte_order.h"

namespace net_test {

// A 9-byte head: 0x28, then two big-endian u32 lengths; the packet is 10 + both bytes long.
// Computed in 64 bits, as a length function must be.
inline bool WideHeadLength(const uint8_t* head, uint32_t len, uint64_t* total) {
  if (!head || len < 9 || head[0] != 0x28) return false;
  *total = 10 + LoadBig(head + 1, 4) + LoadBig(head + 5, 4);
  return true;
}

// A packet of the wide form with `total` bytes (at least 10): a head, a body of counting bytes.
inline std::vector<uint8_t> WidePacket(uint32_t total) {
  std::vector<uint8_t> packet(total);
  packet[0] = 0x28;
  StoreBig(packet.data() + 1, total - 10, 4);
  StoreBig(packet.data() + 5, 0, 4);
  for (uint32_t i = 9; i < total; ++i) packet[i] = static_cast<uint8_t>(i * 7);
  return packet;
}

// A packet with a 2-byte big-endian length head and bytes counting up from `first`, so that
// a byte out of place shows.
inline std::vector<uint8_t> ShortPacket(uint16_t total, uint8_t first) {
  std::vector<uint8_t> packet(total);
  for (uint16_t i = 0; i < total; ++i) packet[i] = static_cast<uint8_t>(first + i);
  StoreBig(packet.data(), total, 2);
  return packet;
}

}  // namespace net_test
