// The frame decoders of the receive side over fuzz bytes: the first byte picks a row of the
// decoder table, the rest is cut into packets, each led by a flags byte (0x80 lost, 0x40 ask for
// recovery data, 0x20 search the packet for recovery data, 0x10 an odd room) and a 16-bit
// little-endian length. Every packet is decoded as the jitter buffer would, frame by frame. No
// call may read or write outside its buffers, none may hand out more than its room, and a
// packet never gives more frames than five packets' worth.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/codec/decoders/decoder_table.h"

namespace {

constexpr uint8_t kLost = 0x80;
constexpr uint8_t kFecRequest = 0x40;
constexpr uint8_t kSearch = 0x20;
constexpr uint8_t kOddRoom = 0x10;
// 100 ms packets of 20 ms frames.
constexpr uint32_t kMostFramesPerPacket = 5;

AVScopePtr<CDatBuf> Buffer(const uint8_t* data, size_t length) {
  AVScopePtr<CDatBuf> buffer = CDatBuf::Create();
  AVScopePtr<CDatBlk> block;
  if (!buffer || CDatBlk::Create(&block, static_cast<uint32_t>(length)) != 0) abort();
  if (length > 0) std::memcpy(block->data(), data, length);
  buffer->SetBlock(block.get(), 0, static_cast<uint32_t>(length));
  return buffer;
}

void DecodeAll(CDecBase& decoder, uint32_t room, bool fecRequest) {
  JitterFrameInfo info;
  info.fecRequest = fecRequest;
  for (uint32_t calls = 0;; ++calls) {
    // An exact-size frame, so that the sanitizer sees any write past it.
    std::vector<uint8_t> frame(room);
    const int32_t n = decoder.GetFrame(frame, info);
    if (n < 0 || static_cast<uint32_t>(n) > room) abort();
    if (info.framesBuffered == 0 || n == 0) return;
    if (calls > kMostFramesPerPacket * 6) abort();
    info.fecRequest = false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t row = data[0] % kDecoderRowCount;
  auto decoder = CreateDecoder(row);
  if (!decoder) abort();
  const uint32_t frameBytes = DecodedFrameBytes(row);
  size_t at = 1;
  while (at + 3 <= size) {
    const uint8_t flags = data[at];
    const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
    at += 3;
    AVScopePtr<CDatBuf> packet = Buffer(data + at, length);
    if (flags & kLost) packet->flags |= DBF_CONCEAL;
    packet->framesPerBuffer = flags & 0x7;
    if (flags & kSearch) {
      std::vector<uint8_t> copy(length + (flags & 0xF));
      uint32_t copied = 0;
      if (decoder->GetFec(std::span(data + at, length), copy, &copied) == 0) {
        if (copied > copy.size()) abort();
        AVScopePtr<CDatBuf> recovered = Buffer(copy.data(), copied);
        decoder->SetInput(recovered.get());
        DecodeAll(*decoder, frameBytes, false);
      }
    }
    at += length;
    decoder->SetInput(packet.get());
    DecodeAll(*decoder, (flags & kOddRoom) ? frameBytes - 1 - (flags & 0x7) : frameBytes,
              (flags & kFecRequest) != 0);
    if ((flags & 0x0F) == 0x0F) decoder->ResetDecoder();
  }
  decoder->ClearStats();
  return 0;
}
