// The header writers of the packetiser: they gather the codec frames of one packet into an
// output buffer behind a voice packet header of version 1, 2 or 3, and write end-of-stream
// packets. A writer asks its sink for buffers and sequence numbers and hands each finished
// packet back to it. A packet whose header or frames do not fit is dropped, never sent cut.
// Not thread-safe: the packetiser calls its writer on the capture thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/graph/data_buffer.h"
#include "audio/packet/format/packet_format.h"

// What a writer is created and re-initialised with.
struct RilkEncFormat {
  uint32_t framesPerPacket = 1;
  uint32_t sampleRate = 8000;
  uint32_t channels = 1;
  uint32_t headerVersion = 3;
  uint32_t streamType = 0;
  uint32_t framesPerBuffer = 1;
};

// The packetiser's side of a writer.
class CRilkEncSink {
 public:
  // An empty buffer of the packetiser's output; -1 when there is none.
  virtual int32_t GetOutputBuffer(AVScopePtr<CDatBuf>* out) = 0;
  // Takes a finished packet (holding its own reference).
  virtual int32_t DeliverPacket(CDatBuf* buffer) = 0;
  // The next packet sequence number (the first is 1).
  virtual uint32_t NextSequence() = 0;

 protected:
  ~CRilkEncSink() = default;
};

class CRilkEnc {
 public:
  static constexpr uint32_t kMaxFramesPerPacket = 10;

  // The writer for the format's version: 1 only for 8000 Hz mono (else 2), 2, or 3 for any
  // other value. Initialised with the format and bound to the sink.
  static std::unique_ptr<CRilkEnc> Create(const RilkEncFormat& format, CRilkEncSink* sink);

  virtual ~CRilkEnc();

  // Adds one encoded buffer; the packet goes out once it holds frames-per-packet frames.
  // 0, or the writer's error (-1 no room, -5 an extension entry did not fit).
  int32_t AddFrame(const uint8_t* data, uint32_t length, uint32_t senderId, uint64_t timestamp,
                   uint64_t encoderSampleTime, uint16_t level, bool levelPresent);
  // Sends the open packet as it is.
  int32_t Flush();
  int32_t SendEOS(uint32_t senderId);
  // Flushes, then at most kMaxFramesPerPacket (0 counts as 1).
  void SetFramesPerPacket(uint32_t n);
  void SetFormat(const RilkEncFormat& format);
  uint32_t frames_per_packet() const { return framesPerPacket_; }
  virtual uint32_t header_version() const = 0;

 protected:
  CRilkEnc() = default;
  virtual int32_t Init(const RilkEncFormat& format);
  virtual int32_t BeginPacket(uint8_t* buffer, uint32_t capacity, uint32_t senderId,
                              uint64_t timestamp, uint16_t sequence, uint16_t level,
                              bool levelPresent) = 0;
  virtual int32_t WriteFrame(const uint8_t* data, uint32_t length) = 0;
  virtual int32_t EndPacket(uint32_t* length) = 0;
  virtual int32_t WriteEOSPacket(uint8_t* buffer, uint32_t capacity, uint32_t senderId,
                                 uint16_t sequence, uint32_t* length) = 0;

  uint64_t held_encoder_sample_time() const { return held_ ? held_->encoderSampleTime : 0; }

 private:
  // Ends the open packet: delivered when whole, dropped when anything did not fit.
  int32_t ClosePacket();

  uint32_t framesPerPacket_ = 1;
  CRilkEncSink* sink_ = nullptr;
  uint32_t openFrames_ = 0;
  bool packetFailed_ = false;
  AVScopePtr<CDatBuf> held_;
};
