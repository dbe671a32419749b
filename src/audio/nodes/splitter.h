// The splitter of the render side: every frame that arrives on its one input is handed to each
// of its outputs, which hold a short queue of frame references each. In the voice-room graph the
// mixer feeds it; output 0 goes to the render device and output 1 to the echo canceller's
// far-end reference. It changes no audio: it only fans frames out and negotiates one stream
// type that all of its outputs accept.
//
// The candidate types, the pin types and the modes change only while the graph is linked or
// started. Frames flow on the render thread: the render device pulls output 0; when that queue
// is empty the graph pulls a frame from the mixer into ProcessInput and pushes output 1 on. Each
// queue has its own lock, so an output may also be drained from another thread.
#pragma once

#include <cstdint>

#include "audio/graph/buffer_queue.h"
#include "audio/graph/parser.h"

class CTee final : public CParserBase {
 public:
  static constexpr int32_t kMaxOutputs = 10;
  static constexpr uint32_t kMaxCandidates = 30;
  // A queue that nobody drains keeps only the newest frames.
  static constexpr uint32_t kMaxQueuedFrames = 10;
  static constexpr uint32_t kBlockBytes = 512;
  static constexpr uint32_t kSplitterOutputs = 2;

  CTee();
  ~CTee() override;

  int32_t GetInPinCount(uint32_t* count) override;
  int32_t GetOutPinCount(uint32_t* count) override;
  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetInputType(uint32_t pin, CParStrmType* type) override;
  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetOutputType(uint32_t pin, CParStrmType* type) override;
  int32_t EnumInStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) override;
  int32_t SetInStrmMode(uint32_t pin, uint32_t mode) override;
  int32_t EnumOutStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) override;
  int32_t SetOutStrmMode(uint32_t pin, uint32_t mode) override;
  // Queues a reference to the frame on every output.
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  // The oldest queued frame of the output (its block shared), or keld::kNeedInput.
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;
  int32_t GetInFormat(uint32_t pin, PinFormat* out) override { return -1; }
  int32_t SetInFormat(uint32_t pin, const PinFormat* format) override { return -1; }
  int32_t GetOutFormat(uint32_t pin, PinFormat* out) override { return -1; }
  int32_t SetOutFormat(uint32_t pin, const PinFormat* format) override { return -1; }
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  // Drops every queued frame; the node can be started again.
  int32_t StopParser() override;
  uint32_t GetParserType() override { return kParserRenderSide; }

  // Equal for the splitter: same category and codec, and for audio the same rate, bits and
  // channels (for video the whole format record).
  static bool SameType(const CParStrmType* a, const CParStrmType* b);

  uint32_t QueuedFrames(uint32_t pin);
  uint32_t CandidateCount() const { return candidateCount_; }

 private:
  struct Output {
    uint32_t mode = PAR_STRM_MODE_NONE;
    AVScopePtr<CParStrmType> type;
    CSafeBufQueue queue;
  };

  bool IsOutput(uint32_t pin) const { return pin < static_cast<uint32_t>(outputCount_); }
  // Rebuilds the list of input types that every output accepts; unless forced, only when the
  // number of outputs with a type has changed.
  int32_t RefreshCandidates(bool force);
  void ClearCandidates();
  // The first candidate equal to `type`, or null.
  CParStrmType* FindCandidate(const CParStrmType* type) const;
  uint32_t OfferedInputMode() const;

  int32_t outputCount_ = kSplitterOutputs;
  Output outputs_[kMaxOutputs];
  uint32_t inputMode_ = PAR_STRM_MODE_NONE;
  AVScopePtr<CParStrmType> inputType_;
  AVScopePtr<CParStrmType> candidates_[kMaxCandidates];
  uint32_t candidateCount_ = 0;
  int32_t typedOutputs_ = 0;
  bool typeChanged_ = false;
};
