// The downlink mixer of the voice-room graph. It has one input per receive stream, each fed by
// that stream's decoder, and one output that feeds the splitter before the speakers. It works
// in pull mode only: for every 20 ms frame that the render side asks for, it pulls one frame
// from every input, converts each to a common mix format (which only ever grows), mixes them
// through a compressing limiter, hands the mix to the data observer's playback taps and mixes
// in its play-side sources, silences the voice while the speaker is off, publishes the level,
// optionally adds masking noise, and converts the frame to the output format that the node
// downstream accepts.
//
// ProcessOutput and the pulls run on the render thread. The topology's switches (output mute,
// the DSP parameters) are single words written from the engine's driving thread and picked up
// at the next frame; SetInputCount is called while the graph is built.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/dsp/dynamics/drc.h"
#include "audio/dsp/dynamics/gain_processor.h"
#include "audio/dsp/dynamics/level_detector.h"
#include "audio/dsp/generator/signal_gen.h"
#include "audio/dsp/kernels/byte_fifo.h"
#include "audio/graph/parser.h"
#include "audio/nodes/mix_channel.h"
#include "audio/nodes/mix_format.h"
#include "audio/nodes/owned_converter.h"

class CKELDDataObserver;

// The level of the last mixed frame in dBFS, for the capture side (pre-processing and the
// capture device). Written by every mixer without a lock.
float MixerOutputLevelDb();

class CMix final : public CParserBase {
 public:
  static constexpr int32_t kMaxInputs = 21;
  static constexpr int32_t kDefaultInputs = 6;
  static constexpr uint32_t kMaxAcceptedTypes = 30;
  static constexpr uint32_t kInputBlockBytes = 3840;
  // One frame of the largest output format.
  static constexpr uint32_t kOutputBlockBytes = 15360;
  // Error flag bits.
  static constexpr uint32_t kErrorTypeFailed = 0x1;

  CMix();
  ~CMix() override;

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
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override { return 0; }
  // Mixes one 20 ms frame into `buffer`; -1 when it has no room for the frame.
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  int32_t StopParser() override;
  uint32_t GetParserType() override { return kParserRenderSide; }

  // The number of receive streams (at most kMaxInputs); rebinds every input.
  void SetInputCount(int32_t count);
  // A parameter of the "DSP1.0" block: 1 when the name is known, else 0.
  int32_t SetDspParam(const char* block, const char* name, float value, int32_t intValue);
  // 1 = silent: the received voice is dropped, the play-side sources still play.
  void SetOutputMute(bool mute) { outputMute_.store(mute, std::memory_order_relaxed); }

  int32_t inputCount() const { return inputCount_; }
  MixFormat mixFormat() const { return mix_; }
  MixFormat outputFormat() const { return output_; }
  bool postConversion() const { return postConversion_; }
  int32_t requestedVolume() const { return requestedVolume_.load(std::memory_order_relaxed); }
  const DrcState& mixingState() const { return mixing_; }
  uint32_t errorFlags() const { return errorFlags_; }

 private:
  // Recomputes the mix format (never smaller), the mixing state and the output format; true
  // when the output format changed.
  bool CalcMixAndOutFormat();
  void ConfigureMixing();
  void RefreshAcceptedTypes();
  // The inputs whose frame converts to exactly one mix frame; the frames are released.
  int32_t CollectInputs(const int16_t** inputs, uint32_t frameBytes);
  void DumpInputs(const int16_t* const* inputs, int32_t count, uint32_t frameBytes);
  // The data observer's taps on the mixed voice and its play-side sources.
  void ApplyPlaybackTaps(int16_t* mix, uint32_t frameBytes);
  // Mixes one frame of a play-side source into the mix through its limiter; -1 when there was
  // none (or no scratch buffer to read it into).
  int32_t MixInSource(CKELDDataObserver* observer, int32_t src, CLimiterProcessor& limiter,
                      int16_t* mix, uint32_t frameBytes);
  void PublishLevel(const int16_t* mix, uint32_t frameBytes);
  void AddMaskingNoise(int16_t* mix, uint32_t frameBytes);
  void ReleasePulledFrames();
  int32_t MakeType(MixFormat format, AVScopePtr<CParStrmType>* out);

  int32_t inputCount_ = 0;
  CMixChannel channels_[kMaxInputs];
  AVScopePtr<CParStrmType> accepted_[kMaxAcceptedTypes];
  uint32_t acceptedCount_ = 0;

  MixFormat mix_{48000, 2};
  MixFormat output_{48000, 2};
  AVScopePtr<CParStrmType> outputType_;
  bool formatChanged_ = true;
  uint32_t frameBytes_ = 3840;

  bool postConversion_ = false;
  OwnedConverter postConverter_;
  ByteFifo outputArea_{};

  DrcState mixing_;
  CLimiterProcessor mixToPlayLimiter_;
  CLimiterProcessor loopbackLimiter_;
  CLimiterProcessor syncMixToPlayLimiter_;
  LevelDetector levelDetector_;

  SignalGen generator_{};
  float generatorConfiguredLevel_ = 1000.0f;
  MixFormat generatorFormat_{0, 0};

  std::atomic<int32_t> requestedVolume_{100};
  int32_t currentVolume_ = 100;
  std::atomic<float> generatorLevel_{0.0f};
  float postAgcModDb_ = 0.0f;
  int32_t postAgcModValue_ = 0;
  float dtxCng_ = 0.0f;

  bool windowsXp_ = false;
  std::atomic<bool> outputMute_{true};
  bool running_ = false;
  uint32_t errorFlags_ = 0;
};
