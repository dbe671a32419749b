// The end of each receive stream: the jitter buffer in front of it has already decoded, so the
// decoder node passes the 20 ms PCM frames on to the mixer, follows codec and format changes of
// the stream (announcing the new PCM type with DBF_TYPE_CHANGED), silences the stream while
// received audio is switched off, reports each user's level to the engine statistics, hands
// the frame to the data observer's listeners of received streams, and answers the loss
// statistics of its codec.
//
// The data operations and the codec replacement of a format change run on the thread that
// pulls the stream (the render thread, through the mixer); GetDecStats runs on the statistics
// reader's thread. The statistics lock keeps the two apart.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/codec/decoders/frame_decoder.h"
#include "audio/graph/xform_parser.h"
#include "platform/os/lock.h"

class CKELDEngineStat;

// A codec's loss statistics since the last reading.
struct DecoderStats {
  uint32_t bursts = 0;
  uint32_t lostFrames = 0;
};

// The events the decoder node takes from upstream and sends there.
inline constexpr uint32_t kDecLevelEvent = 1;     // to upstream: (mean square / 32767, 0)
inline constexpr uint32_t kDecAcceptedEvent = 2;  // from upstream, with 0

class CAutoDec final : public CXFormParserBase {
 public:
  CAutoDec();
  ~CAutoDec() override;

  int32_t EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t CheckInputType(CParStrmType* type) override;
  int32_t CheckOutputType(CParStrmType* type) override;
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  int32_t StopParser() override;
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;
  // Takes event 2 with 0 and refuses every other event; forwards nothing.
  int32_t NotifyInPins(uint32_t pin, uint32_t event, uintptr_t a, uintptr_t b) override;

  // The codec's bursts and lost frames, then its statistics start again; zeros without a codec.
  DecoderStats GetDecStats();
  uint32_t GetErrorFlags() const { return errorFlags_; }
  uint32_t GetCodecStatus() const { return codecStatus_; }
  // The row of the stream's format, -1 for none.
  int32_t CurrentRow() const { return currentRow_; }

 private:
  // Replaces the codec by one for the current row, under the statistics lock.
  void ReplaceCodec();
  void ReportLevel(const CDatBuf& frame) const;
  void HandToObserver(CDatBuf& frame) const;

  CKELDEngineStat* stat_ = nullptr;
  uint64_t timeStamp_ = 0;
  bool outputPending_ = false;
  uint32_t lastFlags_ = 0;
  std::unique_ptr<CDecBase> codec_;
  int32_t currentRow_ = -1;
  bool codecChanged_ = false;
  AVScopePtr<CDatBuf> pending_;
  CKYBLock statsLock_;
  // Read by the topology's thread.
  std::atomic<uint32_t> errorFlags_{0};
  std::atomic<uint32_t> codecStatus_{0};
  uint64_t userId_ = 0;
};
