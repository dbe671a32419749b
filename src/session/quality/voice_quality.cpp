/*
 * Estimates voice scores and condenses them in three stages. EstimateVoiceQuality combines a loss
 * model with bit-rate curves chosen by codec and sample rate, and packs two scores into one word.
 * ScoreSpeechBreaks applies it to each member's record and forms weighted means, mean loss and
 * common flags for one read. VoiceQualityHistograms accumulates the valid reads and packs their
 * distribution into 64-bit words.
 */
#include "session/quality/voice_quality.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kFullBandRate = 48000;
constexpr int32_t kWideBandRate = 16000;
constexpr int32_t kBitRateRounding = 500;
constexpr double kGoodScore = 4.34;
constexpr double kNoLossScore = 4.33;
constexpr double kLowScoreTenths = 33;
constexpr double kMaxLossFigure = 60;

struct RateSteps {
  std::array<int32_t, 6> steps;
  size_t count;
};

RateSteps StepsFor(uint32_t codec, int32_t sampleRate) {
  if (sampleRate == kFullBandRate) return {{16000, 24000, 32000, 48000, 64000, 0}, 5};
  RateSteps table = codec == kQualityCodecSilk
                        ? RateSteps{{10000, 13000, 16000, 20000, 25000, 30000}, 6}
                        : RateSteps{{10000, 12000, 13000, 15000, 18000, 20000}, 6};
  // Below 16 kHz only the first three steps apply; a larger rate passes them unstepped and is then
  // held by CapFor.
  if (sampleRate < kWideBandRate) table.count = 3;
  return table;
}

// The cap also keeps the rate where the curves hold: the Opus polynomial gives about 4.1 at 20
// kbit/s but about -24 at 40.
int32_t CapFor(uint32_t codec, int32_t sampleRate) {
  if (sampleRate == kFullBandRate) return 64000;
  if (codec == kQualityCodecSilk) return sampleRate < kWideBandRate ? 16000 : 30000;
  return 20000;
}

// The loss model: MOS from the two loss figures, 0 to 4.5.
double LossScore(uint32_t p, uint32_t q) {
  // Each figure is tripled and held to 60, so 20 and anything above it score alike. With both at 0
  // the model gives about 4.33, which is kNoLossScore.
  const double x = std::clamp(3.0 * p, 0.0, kMaxLossFigure);
  const double y = std::clamp(3.0 * q, 0.0, kMaxLossFigure);
  const double m = (21.3218 * std::sqrt(x) + 431.9825 - 92.9072 * x + 53.1527 * std::pow(x, 1.5) -
                    14.4042 * x * x + 1.847 * std::pow(x, 2.5) - 0.0899 * x * x * x -
                    0.5 * (250.1736 * std::log10(y + 8.0048) - 228.0361)) /
                   100;
  return std::clamp(m, 0.0, 4.5);
}

// Truncated toward zero and held to 0..45; NaN counts as 0.
uint32_t ToScore(double tenths) {
  if (!(tenths > 0)) return 0;
  return static_cast<uint32_t>(std::min(std::trunc(tenths), double{kMaxQualityScore}));
}

}  // namespace

int32_t EffectiveQualityBitRate(uint32_t codec, int32_t sampleRate, int32_t bitRate) {
  if (bitRate < 1 || sampleRate < 1) return 0;
  // Adding 500 before the search moves rates close to a step up to the next one: for Silk at 16
  // kHz, 12400 becomes 12900 and takes step 13000, while 12600 becomes 13100 and takes 16000. The
  // 64-bit sum cannot overflow for rates near INT32_MAX.
  int64_t rounded = int64_t{bitRate} + kBitRateRounding;
  const RateSteps table = StepsFor(codec, sampleRate);
  for (size_t i = 0; i < table.count; ++i) {
    if (table.steps[i] >= rounded) {
      rounded = table.steps[i];
      break;
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(rounded, CapFor(codec, sampleRate)));
}

// Returns the loss-only or plain score `l` in the second byte and the codec score `s` in the
// lowest, both in tenths. Flag bits are toggled into the caller's word, so it must start at 0 for
// a set bit to mean that its condition held.
uint32_t EstimateVoiceQuality(uint32_t codec, int32_t sampleRate, int32_t bitRate, uint32_t p,
                              uint32_t q, uint32_t* flags) {
  uint32_t localFlags = 0;
  uint32_t& f_out = flags ? *flags : localFlags;
  const double k = EffectiveQualityBitRate(codec, sampleRate, bitRate) / 1000.0;
  double m = LossScore(p, q);
  // The loss model as a factor: about 1 without loss, it scales the bit-rate curves down as loss
  // grows.
  const double f = m >= kGoodScore ? 1.0 : m / kNoLossScore;
  if (10 * m < kLowScoreTenths && k > 0) f_out ^= kQualityFlagLowScore;

  double s = 0;
  double l = 0;
  if (sampleRate > kWideBandRate) {
    if (codec != kQualityCodecThird && sampleRate != kFullBandRate) {
      s = l = 10 * m;
    } else {
      // Taken before the curve replaces m. At 48 kHz, 64 kbit/s and no loss, l is 43.3 and s about
      // 39.8, so the packed result is 0x2B27.
      l = 10 * m;
      if (sampleRate == kFullBandRate && k > 0) {
        m = (9.311e-6 * k * k * k - 0.001563 * k * k + 0.09133 * k + 2.093) * f;
      }
      s = 10 * m;
      if (k > 0 && k < 24) f_out ^= kQualityFlagLowBitRate;
    }
  } else if (codec != kQualityCodecSilk) {
    l = 10 * m;
    s = 10 * m;
    if (codec == kQualityCodecOpus) {
      s = sampleRate == kWideBandRate && k > 0
              ? 10 * f *
                    (0.007448 * k * k * k - 0.0001077 * k * k * k * k - 0.1929 * k * k + 2.257 * k -
                     6.219)
              : 0;
      if (k > 0 && k < 13) f_out ^= kQualityFlagLowBitRate;
    }
  } else {
    // An unknown bit rate, or a low sample rate other than those tested here, leaves both Silk
    // scores at 0.
    if ((sampleRate == 8000 || sampleRate == 12000) && k > 0) {
      s = 10 * f * (0.085 * k - 0.002457 * k * k + 2.787);
      l = 10 * f *
          (0.00027059 * k * k * k - 1.8545e-6 * k * k * k * k - 0.0144 * k * k + 0.3322 * k +
           1.2479 - 0.3306);
      f_out ^= kQualityFlagNarrowSilk;
    } else if (sampleRate == kWideBandRate && k > 0) {
      s = 10 * f * (0.0001841 * k * k * k - 0.01369 * k * k + 0.3438 * k + 1.558);
      l = 10 * f * (0.069 * k - 0.000848 * k * k + 3.0029);
    }
    if (k > 0 && k < 16) f_out ^= kQualityFlagLowBitRate;
  }
  f_out = std::min(f_out, kQualityFlagMax);
  return (ToScore(l) << 8) ^ ToScore(s);
}

SpeechBreakScores ScoreSpeechBreaks(std::span<const SpeechBreakRecord> records, uint32_t codec) {
  SpeechBreakScores out;
  uint64_t weightSum = 0;
  uint64_t codecSum = 0;
  uint64_t plainSum = 0;
  double pSum = 0;
  double qSum = 0;
  uint32_t speaking = 0;
  std::array<uint32_t, 3> flagCounts{};
  for (const SpeechBreakRecord& r : records) {
    SpeechBreakScores::Member member;
    member.memberId = r.memberId();
    if (!(r.weight < 1 && r.bitRate == 0)) {
      // Both rates are held to INT32_MAX because a larger unsigned value would turn negative in
      // the conversion and be treated as unknown.
      const uint32_t packed = EstimateVoiceQuality(
          codec, static_cast<int32_t>(std::min<uint32_t>(r.sampleRate, INT32_MAX)),
          static_cast<int32_t>(std::min<uint32_t>(r.bitRate, INT32_MAX)), r.p(), r.q(),
          &member.flags);
      member.scores.codecScore = packed & 0xFF;
      member.scores.plainScore = packed >> 8;
    }
    // Only records with weight and a bit rate enter the loss means, each figure halved: p values
    // of 4 and 6 give a mean of 2.5.
    if (r.weight > 0 && r.bitRate != 0) {
      pSum += r.p() / 2.0;
      qSum += r.q() / 2.0;
      ++speaking;
    }
    weightSum += r.weight;
    // The weights favour members with larger records: scores 40 and 20 with weights 3 and 1 give
    // 140 / 4 = 35. The products are 64-bit so that large weights do not overflow.
    codecSum += uint64_t{member.scores.codecScore} * r.weight;
    plainSum += uint64_t{member.scores.plainScore} * r.weight;
    for (size_t bit = 0; bit < flagCounts.size(); ++bit) {
      if (member.flags & (1u << bit)) ++flagCounts[bit];
    }
    out.members.push_back(member);
  }
  if (speaking > 0) {
    out.hasLoss = true;
    out.meanP = pSum / speaking;
    out.meanQ = qSum / speaking;
  }
  // Without any weight there is no mean to form; valid is not set, and Add then leaves the
  // histograms alone.
  if (weightSum >= 1) {
    out.valid = true;
    out.weighted.codecScore =
        static_cast<uint32_t>(std::min<uint64_t>(codecSum / weightSum, kMaxQualityScore));
    out.weighted.plainScore =
        static_cast<uint32_t>(std::min<uint64_t>(plainSum / weightSum, kMaxQualityScore));
  }
  // A flag holds for the whole read when at least half of the records carry it, regardless of
  // weight: 2 of 4 is enough, 1 of 3 is not.
  for (size_t bit = 0; bit < flagCounts.size(); ++bit) {
    if (!records.empty() && 2 * flagCounts[bit] >= records.size()) out.flags |= 1u << bit;
  }
  out.flags = std::min(out.flags, kQualityFlagMax);
  return out;
}

size_t VoiceQualityHistograms::ScoreBin(uint32_t score) {
  if (score == 0) return 0;
  if (score < 11) return 1;
  if (score < 21) return 2;
  if (score < 31) return 3;
  if (score < 41) return 4;
  return 5;
}

void VoiceQualityHistograms::Add(const SpeechBreakScores& read) {
  if (read.hasLoss) {
    lossA_ += read.meanP;
    lossB_ += read.meanQ;
  }
  if (!read.valid) return;
  ++samples_;
  plainSum_ += read.weighted.plainScore;
  codecSum_ += read.weighted.codecScore;
  ++plainBins_[ScoreBin(read.weighted.plainScore)];
  ++codecBins_[ScoreBin(read.weighted.codecScore)];
  // Flag values beyond the last bin are counted in the last bin.
  ++flagBins_[std::min<uint32_t>(read.flags, kFlagBins - 1)];
}

namespace {

uint64_t Shifted(uint64_t value, uint64_t byte) { return (value << 8) | (byte & 0xFF); }

// Half-percent units make the full share 200, which still fits one byte: 3 of 4 reads give 150.
uint64_t HalfPercent(uint32_t count, uint32_t samples) { return uint64_t{count} * 200 / samples; }

}  // namespace

// Shifts one byte per bin into each word, so the first bin ends highest and, for the two scores,
// the mean lowest. The old content is shifted up rather than cleared, so callers must pass words
// that start at 0; without samples they stay untouched, which also avoids dividing by zero.
void VoiceQualityHistograms::Get(uint64_t* plain, uint64_t* codec, uint64_t* flags) const {
  if (samples_ == 0) return;
  if (plain) {
    for (uint32_t bin : plainBins_) *plain = Shifted(*plain, HalfPercent(bin, samples_));
    *plain = Shifted(*plain, plainSum_ / samples_);
  }
  if (codec) {
    for (uint32_t bin : codecBins_) *codec = Shifted(*codec, HalfPercent(bin, samples_));
    *codec = Shifted(*codec, codecSum_ / samples_);
  }
  if (flags) {
    for (uint32_t bin : flagBins_) *flags = Shifted(*flags, HalfPercent(bin, samples_));
  }
}
