// Cuts a received byte stream into whole packets. The packet-length function reads the
// length of a packet (head included) from its fixed-size head; the assembler reads exactly up
// to the end of each packet, so bytes of the next packet stay in the stream.
//
// One readable event delivers at most one packet. A head that the function refuses, a
// total shorter than the head, or a total of kMaxPacketLen or more ends the stream. The
// buffer starts at the configured size and grows, once per larger packet, to its total plus
// kPacketSlack bytes.
//
// Not thread-safe: its framed socket owns it, on that socket's thread. Log tag "CombineTCP".
#pragma once

#include <cstdint>
#include <memory>
#include <span>

// The length of the whole packet (head included) from its first head_len bytes, or false
// for an invalid head. A 64-bit total: a sum of head fields can't wrap.
using PacketLengthFunction = bool (*)(const uint8_t* head, uint32_t head_len, uint64_t* total);

// A packet must be shorter than this, in both directions.
inline constexpr uint32_t kMaxPacketLen = 0x100000;
// Room added when a buffer grows for a larger packet.
inline constexpr uint32_t kPacketSlack = 128;

// The stream an assembler reads from.
class IStreamReader {
 public:
  // Bytes a read would get now.
  virtual uint32_t Pending() = 0;
  // Bytes read (at most len), or -1.
  virtual int32_t Read(uint8_t* buffer, uint32_t len) = 0;

 protected:
  ~IStreamReader() = default;
};

class FrameAssembler {
 public:
  enum class Step {
    kWaiting,  // the packet is not complete yet
    kPacket,   // packet() holds one whole packet
    kBadHead,  // the function refused the head, or the total is shorter than the head
    kTooLong,  // the total is kMaxPacketLen or more
  };

  // False when head_len is 0, the function is null or max_size < head_len.
  bool Configure(uint32_t head_len, PacketLengthFunction function, uint32_t max_size);
  bool configured() const { return head_len_ != 0 && function_ && capacity_ != 0; }

  // Handles one readable event of the stream.
  Step OnReadable(IStreamReader& stream);
  // The last packet; valid until the next OnReadable.
  std::span<const uint8_t> packet() const { return {buffer_.get(), packet_len_}; }
  // The buffer size, and whether the last event grew it.
  uint32_t capacity() const { return capacity_; }
  bool grew() const { return grew_; }

 private:
  // After the head is complete: the total, and room for it.
  Step TakeHead();
  bool Grow(uint32_t capacity);
  Step Finish();

  uint32_t head_len_ = 0;
  PacketLengthFunction function_ = nullptr;
  uint32_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t held_ = 0;
  uint32_t total_ = 0;  // 0 until the head is complete
  uint32_t packet_len_ = 0;
  bool grew_ = false;
};
