// The framed socket's packet cutter over fuzz bytes. The first byte chooses the head (the
// 2-byte length or the 9-byte wide form) and the starting buffer size; the next ones how the
// rest of the stream arrives. Every delivered packet must be what its own head declares,
// the packets must be the stream's bytes in order, and a refused head must really be one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/socket/frame_assembler.h"
#include "platform/pack/byte_order.h"

namespace {

bool ShortLength(const uint8_t* head, uint32_t len, uint64_t* total) {
  if (!head || len < 2) return false;
  *total = LoadBig(head, 2);
  return true;
}

bool WideLength(const uint8_t* head, uint32_t len, uint64_t* total) {
  if (!head || len < 9 || head[0] != 0x28) return false;
  *total = 10 + LoadBig(head + 1, 4) + LoadBig(head + 5, 4);
  return true;
}

// The stream as it arrives: `arrived` bytes are readable, the rest come later.
class FuzzStream final : public IStreamReader {
 public:
  FuzzStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void ArriveUpTo(size_t n) { arrived_ = std::min(size_, std::max(arrived_, n)); }
  uint32_t Pending() override { return static_cast<uint32_t>(arrived_ - read_); }
  int32_t Read(uint8_t* buffer, uint32_t len) override {
    const uint32_t n = std::min(len, Pending());
    std::memcpy(buffer, data_ + read_, n);
    read_ += n;
    return static_cast<int32_t>(n);
  }
  size_t read() const { return read_; }
  size_t size() const { return size_; }
  bool all_read() const { return read_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t arrived_ = 0;
  size_t read_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool wide = data[0] & 1;
  const uint32_t head_len = wide ? 9 : 2;
  const PacketLengthFunction function = wide ? &WideLength : &ShortLength;
  const uint32_t start_size = std::max<uint32_t>(head_len, (data[0] >> 1) * 41u);
  uint32_t draw = data[1] * 256u + data[2];
  FuzzStream stream(data + 3, size - 3);
  const uint8_t* const bytes = data + 3;

  FrameAssembler assembler;
  if (!assembler.Configure(head_len, function, start_size)) abort();
  size_t delivered = 0;  // bytes of the stream given out in packets so far
  // Enough events for every byte to arrive and be read, one at a time at worst.
  for (size_t round = 0; round < 2 * stream.size() + 4; ++round) {
    draw = draw * 1103515245u + 12345u;
    stream.ArriveUpTo(stream.read() + 1 + (draw >> 16) % 700);
    if (stream.Pending() == 0) break;  // the end of the stream: a socket would close
    const FrameAssembler::Step step = assembler.OnReadable(stream);
    if (step == FrameAssembler::Step::kPacket) {
      const auto packet = assembler.packet();
      uint64_t total = 0;
      if (packet.size() < head_len || !function(packet.data(), head_len, &total) ||
          total != packet.size() || total >= kMaxPacketLen ||
          std::memcmp(packet.data(), bytes + delivered, packet.size()) != 0) {
        abort();
      }
      delivered += packet.size();
      if (delivered != stream.read()) abort();  // nothing read beyond the packet
    } else if (step != FrameAssembler::Step::kWaiting) {
      // The head that ended the stream is the one just after the delivered packets.
      uint64_t total = 0;
      if (stream.read() != delivered + head_len) abort();
      const bool refused = !function(bytes + delivered, head_len, &total) || total < head_len;
      if (step == FrameAssembler::Step::kBadHead && !refused) abort();
      if (step == FrameAssembler::Step::kTooLong && (refused || total < kMaxPacketLen)) abort();
      return 0;
    }
    if (assembler.capacity() < start_size) abort();
  }
  return 0;
}
