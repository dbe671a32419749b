// The sending half of retransmission: the history of the packets this side sent, the request
// item that asks a peer for a missing packet, and the answer that carries a packet again
// behind the peer's echoed item. Also the end-of-stream repetitions sent while retransmission
// is on.
//
// Request item (36 bytes, integers low byte first): requested sequence, request time (the
// requesting receiver's ms tick), item type (6 on the wire, 7 in the receiver's own items),
// the answering sender's ms tick (0 in a request), request count, 1, the request time and the
// requested sequence again, six zero bytes.
//
// Thread-safe: packets are added on the capture thread and looked up by the notice handlers
// of the receive graph; the history's lock guards both. Storage is fixed at construction.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/os/lock.h"

inline constexpr size_t kArqItemBytes = 36;
inline constexpr uint16_t kArqWireItemType = 6;
inline constexpr uint16_t kArqReceiverItemType = 7;

// The fields of a request item.
struct ArqItem {
  uint32_t sequence = 0;
  uint32_t requestTimeMs = 0;
  uint16_t type = kArqWireItemType;
  uint32_t answerTimeMs = 0;
  uint32_t count = 0;
  uint32_t one = 1;
  uint32_t requestTimeCopy = 0;
  uint32_t sequenceCopy = 0;
};

// What a retransmission notice carries: the item bytes and how many there are.
struct ArqRequestRecord {
  const uint8_t* item = nullptr;
  uint32_t length = 0;
};

void WriteArqItem(const ArqItem& item, std::span<uint8_t, kArqItemBytes> out);
// False when fewer than 36 bytes are given.
bool ReadArqItem(std::span<const uint8_t> bytes, ArqItem& item);

// The wire request made from the receiver's own item: its fields copied, type 6, the tail zero.
// False when the receiver's item is shorter than 36 bytes.
bool MakeArqRequestItem(std::span<const uint8_t> receiverItem,
                        std::span<uint8_t, kArqItemBytes> out);
// The answer item made from a peer's request: the same with the answering tick in place.
bool MakeArqAnswerItem(std::span<const uint8_t> peerItem, uint32_t nowMs,
                       std::span<uint8_t, kArqItemBytes> out);

class SendHistory {
 public:
  static constexpr size_t kKeep = 500;  // entries kept before an append
  // Packets longer than this are kept in the history but never sent again.
  static constexpr size_t kMaxResendBytes = 500;

  SendHistory();

  // Adds a sent packet under its header sequence number. End-of-stream packets and packets that
  // do not read are skipped; a packet whose channels, codec id or frame count reads 0 empties
  // the history first.
  void Add(std::span<const uint8_t> packet);
  // The frame of an answer: `item` then the packet of sequence `sequence`, exactly as sent.
  // The frame's length; 0 when the history is empty (nothing to send); -1 when the item is too
  // short, the packet is not found, does not read, is longer than kMaxResendBytes or does not
  // fit in out.
  int32_t CarryAudioHistoryPacket(std::span<const uint8_t> item, uint32_t sequence,
                                  std::span<uint8_t> out);
  size_t size();
  void Clear();

 private:
  struct Entry {
    uint16_t sequence = 0;
    uint16_t length = 0;  // the packet's length; bytes kept only up to kMaxResendBytes
    std::array<uint8_t, kMaxResendBytes> bytes{};
  };
  static constexpr size_t kCapacity = kKeep + 1;

  CKYBLock lock_;
  std::array<Entry, kCapacity> entries_{};
  size_t head_ = 0;
  size_t size_ = 0;
};

// The end-of-stream packets repeated ahead of each end of stream while retransmission is on.
inline constexpr int kEndOfStreamRepeats = 5;

// Writes one repetition: a version-3 command packet (codec byte, 2-byte lengths, sequence,
// timestamp) with the codec of `ofPacket`, sequence `counter`, the ms tick and command 1. Its
// length, or 0 when `ofPacket` is no command packet or `out` is too small.
uint32_t WriteEndOfStreamRepeat(std::span<const uint8_t> ofPacket, uint16_t counter,
                                uint32_t tickMs, std::span<uint8_t> out);
