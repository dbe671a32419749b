// The auxiliary mixer of the send path, between capture pre-processing and the encoder. For
// every captured frame it silences the microphone while the microphone is switched off, adds
// the audio that the data observer supplies for sending (a frame the host queued, and a frame
// that the synchronous callbacks fill on the spot), measures the send level, and publishes the
// final frame to the observer's send taps before it goes on to the encoder.
//
// It holds the input frame from ProcessInput to the next ProcessOutput and hands the same data
// block on: no delay and no copy of the audio. Both run on the capture thread; SetMicOpen is a
// single byte that the topology writes from its control thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/graph/parser.h"
#include "audio/graph/signal.h"
#include "audio/monitor/data_interface.h"

class CAuxInMix final : public CParserBase {
 public:
  using audio_param = CKELDDataInterface::audio_param;

  // Room for a 20 ms frame of any format the observer supplies: 40 ms of 48000 Hz stereo.
  static constexpr uint32_t kFillBytes = 7680;
  // Failed reads of the host's send audio between two log lines.
  static constexpr uint32_t kReadFailuresPerLog = 100;

  CAuxInMix();
  ~CAuxInMix() override;

  int32_t GetInPinCount(uint32_t* count) override;
  int32_t GetOutPinCount(uint32_t* count) override;
  // The node offers no types of its own: it takes what upstream proposes.
  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override {
    return 3;
  }
  int32_t SetInputType(uint32_t pin, CParStrmType* type) override;
  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetOutputType(uint32_t pin, CParStrmType* type) override;
  // Holds the frame for the next ProcessOutput and follows a new format that it carries.
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  // The held frame, mixed, in `buffer`; keld::kNoMoreItems when nothing is held.
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;
  int32_t GetInFormat(uint32_t pin, PinFormat* out) override { return -1; }
  int32_t GetOutFormat(uint32_t pin, PinFormat* out) override { return -1; }
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override { return 0; }
  int32_t StopParser() override { return 0; }

  void SetMicOpen(bool open);
  bool micOpen() const { return micOpen_.load(std::memory_order_relaxed); }
  const CParStrmType* storedType() const { return type_.get(); }

 private:
  // Bytes of one 20 ms frame of the stored type (0 without one).
  uint32_t FrameBytes() const;
  audio_param Params() const;
  // Adds the observer's send audio to the held frame, using `out` as its work area.
  int32_t MixIn(CDatBuf* out);
  void AddHostFrame(CDatBuf* out, uint32_t frameBytes);
  void AddSyncFrame(uint32_t frameBytes);
  void Publish(CDatBuf* out);

  AVScopePtr<CPCMStrmType> type_;
  AVScopePtr<CDatBuf> held_;
  std::atomic<bool> micOpen_{false};
  int16_t fill_[kFillBytes / 2] = {};
  // Connected to the observer's in-place entry: the callbacks of eSyncMixtosend fill a frame.
  Signal<int32_t, int16_t*, uint32_t, const audio_param*> syncFill_;
};
