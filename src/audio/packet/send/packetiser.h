// The send graph's packetiser: the encoder node pushes one buffer of encoded codec data at a
// time into it, and it groups them into voice packets (header version 3 unless asked for
// another) that the FEC send node takes from its output. The header work is done by a header
// writer; this node gives it buffers and sequence numbers and queues what it finishes.
//
// Data calls come on the capture thread. The topology writes the requested frames per packet,
// the requested header version and the user id from its own thread: those are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/graph/buffer_queue.h"
#include "audio/graph/xform_parser.h"
#include "audio/packet/send/header_writer.h"

// Test support: packetisers made from now on take their packet sequence from `last`, so that
// their first packet carries last + 1 (a new packetiser counts from 0 otherwise). A long-run
// test uses it to bring the 16-bit header sequence to its wrap within seconds of speech; the
// DLL exports nothing that reaches it.
void SetPacketSequenceStartForTest(uint32_t last);

class CMOXEnc final : public CXFormParserBase, public CRilkEncSink {
 public:
  // Output blocks hold the largest packet of ten frames of 1275 bytes.
  static constexpr uint32_t kOutputBytes = 12786;
  static constexpr uint32_t kInputBytes = 1275;
  // A level entry is attached at most once in this time (100 ns).
  static constexpr uint64_t kLevelPeriod100ns = 3000000;
  static constexpr uint32_t kErrorRefused = 1u << 0;

  CMOXEnc();
  ~CMOXEnc() override;

  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;
  int32_t SetInFormat(uint32_t pin, const PinFormat* format) override;
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  int32_t StopParser() override;
  int32_t EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t CheckInputType(CParStrmType* type) override;
  int32_t CheckOutputType(CParStrmType* type) override;

  // The topology's settings.
  void SetFramesPerPacket(uint32_t n) { requestedFrames_.store(n, std::memory_order_relaxed); }
  void SetHeaderVersion(uint32_t v) { requestedVersion_.store(v, std::memory_order_relaxed); }
  uint32_t error_flags() const { return errorFlags_; }
  uint32_t header_version() const { return writer_ ? writer_->header_version() : 0; }
  bool user_id_set() const { return userIdSet_.load(std::memory_order_relaxed); }

  // CRilkEncSink.
  int32_t GetOutputBuffer(AVScopePtr<CDatBuf>* out) override;
  int32_t DeliverPacket(CDatBuf* buffer) override;
  uint32_t NextSequence() override { return ++sequence_; }

 private:
  void CreateWriter();
  RilkEncFormat CurrentFormat(const CParStrmType* type) const;

  std::atomic<uint32_t> userLow_{0xFFFFFFFF};
  std::atomic<uint32_t> userHigh_{0xFFFFFFFF};
  std::atomic<bool> userIdSet_{false};
  std::unique_ptr<CRilkEnc> writer_;
  CBufQueue queue_;
  uint32_t framesPerPacket_ = 1;
  std::atomic<uint32_t> requestedFrames_{1};
  uint32_t version_ = 3;
  std::atomic<uint32_t> requestedVersion_{3};
  uint32_t sequence_;  // runs on across start and stop
  uint32_t framesPerBuffer_ = 1;
  uint32_t framesPerOutputPacket_ = 1;
  uint32_t streamWord_ = 0;
  uint64_t lastLevelTime_ = 0;
  uint32_t errorFlags_ = 0;
};
