// The reference-counted packets that carry UDT frames between the room network, the sender and
// the receiver thread: an outgoing encoded frame, or a received decoded one. Counts are
// atomic; a packet's contents never change after it has been handed over, so any thread that
// holds a reference may read it.
#pragma once

#include <cstdint>
#include <span>

#include "net/udt/wire/udt_frame.h"
#include "platform/object/object.h"
#include "platform/pack/byte_buffer.h"

namespace udtns {
using VRefCount = ::CRefCount;
using VRefCountSafe = ::CRefCountSafe;
}  // namespace udtns

class IUDTRawData : public udtns::VRefCountSafe {
 public:
  virtual uint32_t GetLength() const = 0;
  virtual const uint8_t* GetData() const = 0;
  // The decoded frame of a received packet, or null.
  virtual const UDTCodecBaseDecode_V2* DecodedFrame() const { return nullptr; }
};

// One encoded outgoing frame. The creator fills frame() before handing the packet on.
class UDTSendRawData final : public IUDTRawData {
 public:
  UDTSendRawData() : frame_(1) {}
  uint32_t GetLength() const override { return frame_.length(); }
  const uint8_t* GetData() const override { return frame_.data(); }
  CBIBuffer& frame() { return frame_; }
  std::span<const uint8_t> bytes() const { return frame_.bytes(); }

 private:
  CBIBuffer frame_;
};

// One decoded received frame. Version 1 frames are carried as version 2 records (user id
// widened, counter and sub-type 0); the receiver is given the repeated sequence as the counter.
class UDTRecvRawData final : public IUDTRawData {
 public:
  explicit UDTRecvRawData(AVScopePtr<UDTCodecBaseDecode_V2> frame) : frame_(std::move(frame)) {}
  static AVScopePtr<UDTRecvRawData> FromV1(const UDTCodecBaseDecode& frame);

  uint32_t GetLength() const override { return 0; }
  const uint8_t* GetData() const override { return nullptr; }
  const UDTCodecBaseDecode_V2* DecodedFrame() const override { return frame_.get(); }

 private:
  AVScopePtr<UDTCodecBaseDecode_V2> frame_;
};
