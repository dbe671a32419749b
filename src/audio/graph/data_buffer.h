// The media buffer that every node of the processing graph exchanges: a view (offset, length)
// into a shared data block, the stream type when it changes, and the properties that travel
// with the audio or the packet from node to node. Buffers come from pools; the last Release
// resets a buffer to its defaults and returns it to its pool, with no block and no type.
//
// A buffer is written by its producer before it is passed on and only read afterwards; its
// fields are not synchronised. Reference counting is atomic, so any thread may release it.
#pragma once

#include <cstdint>

#include "audio/graph/block_pool.h"
#include "audio/graph/data_block.h"
#include "audio/graph/stream_type.h"

// Buffer flags. The word is shared with the packet path, which owns the meaning of the packet
// bits.
inline constexpr uint32_t DBF_EOS = 0x0002;           // no data; ends the stream
inline constexpr uint32_t DBF_PACKET = 0x0004;        // an encoded frame or a packet
inline constexpr uint32_t DBF_RECEIVED = 0x0008;      // received from the network
inline constexpr uint32_t DBF_CONCEAL = 0x0020;       // lost or unrepairable: conceal it
inline constexpr uint32_t DBF_TYPE_CHANGED = 0x0080;  // the attached stream type is new
inline constexpr uint32_t DBF_USER_ID = 0x0100;       // userId names the sender
inline constexpr uint32_t DBF_ARRIVAL_TIME = 0x0200;  // arrivalTime is set
inline constexpr uint32_t DBF_ENC_FORMAT = 0x0400;    // encoder reports framesPerPacket etc.
inline constexpr uint32_t DBF_STAMPED = 0x2000;       // stamped by its source (device, coder)
inline constexpr uint32_t DBF_RENDER_RESET = 0x4000;  // first capture after a render reset

// The level tag that marks captureLevel as set by the capture node.
inline constexpr uint32_t kCaptureLevelTag = 13579;

// The properties that CopyProperties carries to another buffer.
struct DatBufProps {
  uint64_t timeStamp = 0;        // media time of the first sample, 100 ns; packets: their sequence
  uint64_t arrivalTime = 0;      // capture: device clock; received: graph clock at arrival (100 ns)
  uint64_t captureTime = 0;      // capture-side time, 100 ns
  uint32_t captureTimeMs = 0;    // the capture-side ms time carried from sender to receiver
  uint32_t flags = 0;            // DBF_*
  uint64_t userId = 0;           // the sending user of a received stream
  uint32_t framesPerBuffer = 1;  // codec frames held by the buffer
  uint32_t framesPerPacket = 1;  // the encoder's frames per packet (with DBF_ENC_FORMAT)
  uint32_t lossPercent = 0;      // the encoder's expected loss (0..100) in force
  uint16_t sequence = 0;         // packet sequence number from the packet header
  uint32_t recvIndex = 0xFFFFFFFF;  // running number of received packets
  uint32_t arrivalTickMs = 0;       // ms tick at arrival (low 32 bits)
  uint64_t headerTimestamp = 0;     // the packet header's time stamp, in samples
  uint64_t encoderSampleTime = 0;   // the sample time the codec gave an encoded frame
  uint32_t senderSeq = 0;           // the sender's sequence number of a received packet
  uint16_t level = 0;               // RMS level of an encoded frame's input
  uint8_t levelValid = 0;           // 1 when level is set
  uint32_t captureLevel = 0;        // capture peak level, hundredths of a dB below full scale
  uint32_t captureLevelTag = 0;     // kCaptureLevelTag when captureLevel is set
  uint32_t echoStatus = 0;          // echo canceller: 1 while its echo return is above 6 dB

  uint32_t UserIdHigh() const { return static_cast<uint32_t>(userId >> 32); }
  uint32_t UserIdLow() const { return static_cast<uint32_t>(userId); }
  void SetUserId(uint32_t high, uint32_t low) {
    userId = (static_cast<uint64_t>(high) << 32) | low;
  }
};

// What the receive side's error correction learnt about a packet. CopyTo carries it; a plain
// CopyProperties does not.
struct DatBufFecWords {
  uint32_t groupSize = 0;    // FEC group size of the stream
  uint32_t parityCount = 0;  // parity packets per group
  uint32_t recvBitRate = 0;  // received bit rate reported by the stream
  uint32_t arqDelayMs = 0;   // last retransmission delay
};

class CDatBuf final : public CRefBlk, public DatBufProps {
 public:
  // An empty buffer with count 0, for pools.
  static CDatBuf* NewForPool();
  // A free-standing buffer with one reference; null when out of memory.
  static AVScopePtr<CDatBuf> Create();

  DatBufFecWords fec;

  // Takes a reference to the block (null allowed), drops the old one.
  int32_t SetBlock(CDatBlk* block, uint32_t offset, uint32_t length);
  CDatBlk* block() const { return block_.get(); }
  uint32_t offset() const { return offset_; }
  uint32_t length() const { return length_; }
  void SetLength(uint32_t length) { length_ = length; }
  // block data + offset, or null without a block.
  uint8_t* data() const { return block_ ? block_->data() + offset_ : nullptr; }
  // Bytes from data() to the end of the block.
  uint32_t capacity() const { return block_ ? block_->capacity() - offset_ : 0; }

  // CopyProperties, the FEC words, and dst shares this buffer's block, offset and length.
  int32_t CopyTo(CDatBuf* dst) const;
  int32_t CopyProperties(CDatBuf* dst) const;
  void SetStrmType(CParStrmType* type);
  int32_t GetStrmType(AVScopePtr<CParStrmType>* out) const;
  CParStrmType* strmType() const { return strmType_.get(); }

  // Back to the defaults of a new buffer; runs by itself when the last reference goes.
  void Reset();

 private:
  CDatBuf() = default;
  ~CDatBuf() override = default;
  void Recycle() override { Reset(); }

  uint32_t offset_ = 0;
  uint32_t length_ = 0;
  AVScopePtr<CDatBlk> block_;
  AVScopePtr<CParStrmType> strmType_;
};

// Empty buffers for links and for the graph's shared pool.
class CDatBufAlloc final : public CRefBlkAlloc {
 public:
  CRefBlk* CreateBlock() override { return CDatBuf::NewForPool(); }
  // A buffer holding one reference, or null (CRefBlkAllocRef::kNoBlock).
  int32_t GetBuffer(AVScopePtr<CDatBuf>* out);

 private:
  ~CDatBufAlloc() override = default;
};
