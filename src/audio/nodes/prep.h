// The capture pre-processing node, second in the send chain after the echo canceller. For each
// captured frame it taps the raw frame to the data observer, measures level, gain and voice
// activity with two volume normalisers, applies normaliser B's gain through a voice compressor
// when automatic gain control is on (and in the voice-chat scene a fixed gain with a limiter),
// decides voice activity with a hangover, applies the software capture volume, and gates its
// output: while no voice is detected the frames it passes on carry DBF_EOS and no data, so
// nothing is encoded or sent. It tells the topology (event kVoiceActivityEvent) when voice
// starts, continues and ends.
//
// ProcessInput and ProcessOutput run on the capture thread; the topology's setters run on its
// control thread. The processing state and everything the setters change that it reads are
// guarded by one node lock; the switches are single atomic words.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/dsp/agc/cap_agc.h"
#include "audio/dsp/agc/level_stats.h"
#include "audio/dsp/agc/voice_detector.h"
#include "audio/dsp/agc/vol_norm.h"
#include "audio/dsp/dynamics/drc.h"
#include "audio/dsp/dynamics/gain_processor.h"
#include "audio/graph/signal.h"
#include "audio/graph/xform_parser.h"
#include "audio/monitor/data_interface.h"
#include "platform/os/lock.h"

// The topology event of a voice-activity change: value 0 inactive, 1 active, 2 still active.
inline constexpr uint32_t kVoiceActivityEvent = 1000;

// The AGC report of GetAgcInfo("AGCinfo").
struct PrepAgcInfo {
  int32_t packed;
  int32_t snapshotLevel;  // x 100
  int32_t liveLevel;      // x 100
  int32_t zero0;
  int32_t initialGain;
  int32_t maxGain;
  int32_t zero1;
  int32_t stateCode;
};

// The VAD report of GetAgcInfo("VADinfo").
struct PrepVadInfo {
  int32_t speechShare;  // speech frames / VAD frames x 10000
  int32_t stateCode;
};

// GetDspVersion's level record.
struct PrepLevelSet {
  float level;
  float grade;
  float floor;  // -150
  float zero;
};
struct PrepLevelRecord {
  PrepLevelSet first;
  PrepLevelSet second;
  float untouched;
  float initialGain;
  float maxGain;
  float keepProcessed;
  float unity[2];
};

// The 201 software capture volumes: 0 mutes, 1..100 fall by 0.3 dB a step below unity at 100,
// 100..200 rise by 0.12 dB a step to +12 dB.
float DigitalVolumeGain(int32_t index);

class CPrep final : public CXFormParserBase {
 public:
  using audio_param = CKELDDataInterface::audio_param;

  static constexpr uint32_t kInputQueueFrames = 4;
  static constexpr uint32_t kBackupFrames = 8;
  // Bytes of the largest frame the node works on: 20 ms of 192000 Hz stereo.
  static constexpr uint32_t kMaxFrameBytes = 15360;

  CPrep();
  ~CPrep() override;

  int32_t HandleProperty(const PropertyHeader* record) override;
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;
  int32_t StartParser() override;
  int32_t StopParser() override;

  int32_t EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  // Stores a copy of the type as the working type.
  int32_t CheckInputType(CParStrmType* type) override;
  int32_t CheckOutputType(CParStrmType* type) override { return 0; }

  // Frames of microphone audio to drop (kept; nothing acts on it).
  int32_t SetDropMicData(int32_t ms);

  // The topology's switches and settings.
  int32_t EnableVAD(bool on);
  int32_t EnableAGC(bool on);
  void EnableMic(bool open);
  bool vadOn() const { return vad_.load(); }
  bool agcOn() const { return agc_.load(); }
  bool micOpen() const { return micOpen_.load(); }
  // v clamped to 0..200 into DigitalVolumeGain.
  int32_t SetDigitalVolume(int32_t v);
  float digitalGain() const;
  // Resets both volume normalisers.
  int32_t ResetAGC();
  void SetDevVolMode(int32_t on) { devVolMode_.store(on); }
  void SetKeepProcessed(int32_t on);

  // "DSP1.0" parameters: 1 accepted, 0 unknown.
  int32_t SetDspParam(const char* block, const char* name, float value, int32_t flag);
  // "AGCinfo" (size 32) or "VADinfo" (size 8): 1 when filled, else 0.
  int32_t GetAgcInfo(const char* block, void* record, int32_t size);
  int32_t GetDspVersion(char* text1, char* text2, int32_t length, PrepLevelRecord* levels);

  bool voiceActive() const { return voiceActive_; }
  int32_t hangover() const { return hangover_; }

 private:
  struct Queue;  // a fixed ring of held buffers

  void Configure();  // for the working type
  void SetUpAgcStage();
  void SetUpScene8Stage();
  void ReloadHangover();
  bool Scene8Gain() const;
  // Under lock_: takes in one captured buffer; answers whether it holds a frame to process,
  // and then that frame, its size and format, and whether the microphone is open.
  bool PrepareInput(uint32_t pin, CDatBuf* buffer, int16_t** frame, uint32_t* frameBytes,
                    PcmFormat* format, bool* micOpen);
  void Tap(const int16_t* samples, uint32_t bytes, const PcmFormat& format);
  // The measuring and gain steps of one open-microphone frame of n samples.
  void Process(int16_t* frame, int32_t n);
  void RunAgc(int16_t* frame, int32_t n, const int16_t* restore);
  void RunVoiceKindLimiter(int16_t* frame, int32_t n);
  bool DecideVoice(const int16_t* original, int32_t n);
  void UpdateHangover(bool active);
  int32_t SendFrame(CDatBuf* frame, CDatBuf* out);
  void ReportVoice(int32_t value);
  void EndTalk();
  PcmFormat WorkFormat() const;
  uint32_t FrameBytes() const;
  bool OnlySilenceSeen() const { return leadingSilence_ > 0; }
  int32_t AgcStateCode(float* snapshot, float* live) const;

  mutable CKYBLock lock_;
  AVScopePtr<CPCMStrmType> work_;
  std::atomic<bool> vad_{false};
  std::atomic<bool> agc_{false};
  std::atomic<bool> micOpen_{false};
  bool voiceActive_ = false;
  int32_t hangover_ = 50;
  uint32_t speechFrames_ = 0;
  uint32_t vadFrames_ = 0;
  std::unique_ptr<Queue> input_;
  std::unique_ptr<Queue> backup_;
  bool fadeInDone_ = false;
  int32_t notifyState_ = 0;  // 0 none, 1 active, 2 inactive
  int32_t stillActive_ = 20;
  bool talking_ = false;
  uint64_t talkStartMs_ = 0;
  uint64_t talkMs_ = 0;

  // Normaliser A measures the raw level; B steers the AGC gain.
  std::unique_ptr<VolNormState> normA_;
  VolNormParams paramsA_{};
  GainResult resultA_{};
  std::unique_ptr<VolNormState> normB_;
  VolNormParams paramsB_{};
  GainResult resultB_{};
  float usedInitialDb_ = 9.0f;  // what B was initialised with
  float usedMaxDb_ = 36.0f;
  DrcState agcStage_{};
  float publishedGain_ = 1.0f;
  float expectedOutputDb_ = 0.0f;
  std::unique_ptr<CCapAgc> capAgc_;
  DrcState scene8Stage_{};
  std::unique_ptr<VoiceDetector> detector_;
  std::unique_ptr<LevelStats> stats_;
  std::unique_ptr<LevelStats> snapshot_;

  float maxGainDb_ = 36.0f;                // "preAGCvvolmax"
  float initialGainDb_ = 9.0f;             // "preAGCvvolfst"
  std::atomic<int32_t> keepProcessed_{1};  // "preAGCdy"
  std::atomic<int32_t> devVolMode_{1};
  int32_t dropFrames_ = 0;

  CGainProcessor digitalVolume_;
  PcmFormat digitalFormat_ = kDefaultProcessorFormat;
  float digitalGain_ = 1.0f;
  Signal<int32_t, int16_t*, uint32_t, const audio_param*> voiceDispose_;

  int32_t leadingSilence_ = 0;  // up to 150; -1 once sound was seen
  int32_t limiterCounter_ = 0;
  int32_t loudCount_ = 0;
  int32_t louderCount_ = 0;
  bool limiterGainRaised_ = false;
  int32_t voiceHold_ = 0;
  int32_t bChanges_ = 0;
  uint32_t bFrames_ = 0;  // frames through B with AGC effective since construction
  bool typeSent_ = false;
  uint32_t resumeCount_ = 0;  // frames sent silent while the observer delays its switch-off
  int16_t copyBeforeAgc_[kMaxFrameBytes / 2];
  int16_t copyIn_[kMaxFrameBytes / 2];
  int16_t scratch_[kMaxFrameBytes / 2];
};
