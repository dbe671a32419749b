// Cuts the microphone's packets, which come in whatever sizes the audio service chooses, into
// frames of exactly 20 ms, and remembers the capture time of the last packet so that each frame
// leaves with its own capture time. One second of 16-bit audio is held at most; bytes beyond
// that are dropped. Used on the capture thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

class CWWCRepacket {
 public:
  CWWCRepacket();

  // Changes the format (and empties the buffer) when rate or channels differ. 0.
  int32_t SetFormat(uint32_t rate, uint32_t channels);
  // Appends a packet; returns the bytes held.
  int32_t ReceivePacket(std::span<const uint8_t> packet);
  // A packet recorded at `packetTime` (100 ns): remembered as the newest packet's time.
  void MarkPacket(uint64_t packetTime);
  // A silent packet of `length` bytes recorded at `packetTime`: 1 while less than a frame is
  // held, else 0.
  int32_t ReceiveSilence(uint32_t length, uint64_t packetTime);
  bool HasFrame() const { return count_ >= frameSize_; }
  // Copies one frame into `out` (at most out.size() bytes) and gives its capture time; false
  // when less than a frame is held.
  bool TakeFrame(std::span<uint8_t> out, uint64_t* frameTime);

  uint32_t frameSize() const { return frameSize_; }
  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacity_; }

 private:
  void Compact();

  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  uint32_t threshold_ = 0;
  uint64_t packetTime_ = 0;
  int64_t bytesBeforePacket_ = 0;
  float timePerByte_ = 0.0f;
  uint32_t rate_ = 0;
  uint32_t frameSize_ = 0;
  uint32_t channels_ = 0;
};
