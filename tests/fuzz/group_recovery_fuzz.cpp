// Group recovery over a sequence of packets cut from the fuzz input: each packet is a one-byte
// role (even: source, odd: parity), a one-byte length and that many bytes. Every rebuilt packet
// must read as a packet and be no longer than a row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "audio/packet/fec/group_receiver.h"
#include "audio/packet/format/packet_format.h"

namespace {

struct Check : IRebuiltPacketSink {
  bool OnRebuiltPacket(std::span<const uint8_t> packet) override {
    keld_fmt_info info;
    if (packet.size() > kRsRowBytes || keld_fmt_dec(packet, &info) != 0) abort();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto rx = std::make_unique<CRSDataGroupReceive>();
  rx->Reset();
  Check sink;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t role = data[at];
    const size_t length = data[at + 1];
    at += 2;
    if (at + length > size) break;
    const std::span<const uint8_t> packet(data + at, length);
    at += length;
    if (role & 1) {
      rx->ProcessParity(packet, sink);
    } else {
      rx->StoreSource(packet);
    }
  }
  return 0;
}
