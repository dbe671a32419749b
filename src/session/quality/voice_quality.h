// The voice-quality (MOS) estimate of received speech, from the codec, its rate and the two
// loss figures of the engine's speech-break detector, and the quality histograms that the media
// engine accumulates from it between a start and a stop.
// Scores are MOS × 10, 0 to 45. Not thread-safe: the media engine serialises all calls.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Stream type codes of the codecs the estimate knows.
inline constexpr uint32_t kQualityCodecSilk = 0x1006;
inline constexpr uint32_t kQualityCodecOpus = 0x1021;
inline constexpr uint32_t kQualityCodecThird = 0x100A;

// Quality flag bits.
inline constexpr uint32_t kQualityFlagLowScore = 1;
inline constexpr uint32_t kQualityFlagNarrowSilk = 2;
inline constexpr uint32_t kQualityFlagLowBitRate = 4;
inline constexpr uint32_t kQualityFlagMax = 7;
inline constexpr uint32_t kMaxQualityScore = 45;

// The two scores of one estimate: `codecScore` (score 1) adjusts for the codec and its bit
// rate, `plainScore` (score 2) reflects loss alone.
struct VoiceQualityScores {
  uint32_t codecScore = 0;
  uint32_t plainScore = 0;
};

// (score 2 << 8) ^ score 1. `flags` is updated in place: bits are toggled, then capped at 7.
uint32_t EstimateVoiceQuality(uint32_t codec, int32_t sampleRate, int32_t bitRate, uint32_t p,
                              uint32_t q, uint32_t* flags);

// The bit rate the model is applied to: rounded up to the next step of the codec's table and
// capped. 0 without a rate.
int32_t EffectiveQualityBitRate(uint32_t codec, int32_t sampleRate, int32_t bitRate);

// One speech-break record of the engine (24 bytes): word 0 holds p in bits 16-23 and q in bits
// 8-15.
struct SpeechBreakRecord {
  uint32_t losses = 0;
  uint32_t weight = 0;
  uint32_t memberLow = 0;
  uint32_t memberHigh = 0;
  uint32_t bitRate = 0;
  uint32_t sampleRate = 0;

  uint32_t p() const { return (losses >> 16) & 0xFF; }
  uint32_t q() const { return (losses >> 8) & 0xFF; }
  uint64_t memberId() const { return (static_cast<uint64_t>(memberHigh) << 32) | memberLow; }
};

// The scores of every member and the weighted whole of one statistics read.
struct SpeechBreakScores {
  struct Member {
    uint64_t memberId = 0;
    VoiceQualityScores scores;
    uint32_t flags = 0;
  };
  std::vector<Member> members;
  VoiceQualityScores weighted;
  uint32_t flags = 0;
  bool valid = false;
  // Means of p/2 and q/2 over the records that carry speech; absent without any.
  bool hasLoss = false;
  double meanP = 0;
  double meanQ = 0;
};

SpeechBreakScores ScoreSpeechBreaks(std::span<const SpeechBreakRecord> records, uint32_t codec);

// The histograms of one call, reset by the engine's start and stop.
class VoiceQualityHistograms {
 public:
  static constexpr size_t kScoreBins = 6;
  static constexpr size_t kFlagBins = 8;

  void Reset() { *this = VoiceQualityHistograms(); }
  // Counts one read; a read that is not valid counts nothing.
  void Add(const SpeechBreakScores& read);
  // Three packed words, each the caller's value shifted left a byte per entry: the six
  // score-2 bins in half-percent units then the mean score 2; the same for score 1; the eight
  // flag bins. Nothing without a sample.
  void Get(uint64_t* plain, uint64_t* codec, uint64_t* flags) const;

  uint32_t samples() const { return samples_; }
  double lossA() const { return lossA_; }
  double lossB() const { return lossB_; }

 private:
  static size_t ScoreBin(uint32_t score);

  std::array<uint32_t, kScoreBins> plainBins_{};
  uint32_t plainSum_ = 0;
  std::array<uint32_t, kScoreBins> codecBins_{};
  uint32_t codecSum_ = 0;
  uint32_t samples_ = 0;
  double lossA_ = 0;
  double lossB_ = 0;
  std::array<uint32_t, kFlagBins> flagBins_{};
};
