/*
 * Turns each stream's windows into grades and each sender's grades into a published record.
 * AddWindow grades a window with Classify, which remembers per stream how many near-bad windows
 * came in a row, and adds it to the tally that SenderOf finds or creates. PublishIfDue scales the
 * tallies into the table that Copy reads, then empties them. Publishing leaves the runs in
 * Classify alone, while Clear wipes those too.
 */
#include "audio/engine/topology/speech_breaks.h"

#include <algorithm>

#include "audio/packet/jitter/jitter_node.h"

namespace {

// A window is bad at once past these, and suspect from the lower marks on.
constexpr uint32_t kBadBreaks = 5;
constexpr int32_t kBadConcealed = 10;
constexpr float kBadAcceleration = 20.0f;
constexpr float kBadDeceleration = 15.0f;
constexpr int32_t kSuspectConcealed = 4;
constexpr float kSuspectAcceleration = 12.0f;
constexpr float kSuspectDeceleration = 10.0f;
// A suspect window this close to bad counts towards the run that makes it bad.
constexpr uint32_t kNearBadBreaks = 4;
constexpr int32_t kNearBadConcealed = 8;
constexpr uint32_t kSuspectRunForBad = 2;

}  // namespace

SpeechBreakStats::Window SpeechBreakStats::Classify(uint32_t stream, const SpeechBreakInfo& window,
                                                    const DecoderStatsInfo& decoder) {
  // Only the low 16 bits of the sum count: 65540 is taken as 4.
  const uint32_t breaks = static_cast<uint16_t>(decoder.lostFrames + window.breaks);
  const SpeechBreakValues& p = window.playout;
  const auto bursts = static_cast<int32_t>(decoder.bursts);
  uint32_t& suspect = suspects_[stream];
  // One mark is enough, and reaching it counts: 5 breaks are bad, 4 are not yet.
  if (breaks >= kBadBreaks || p.concealedPieces >= kBadConcealed ||
      p.accelerationSum >= kBadAcceleration || p.decelerationSum >= kBadDeceleration) {
    suspect = 0;
    return Window::kBad;
  }
  const bool suspicious =
      (breaks >= 1 && breaks < kBadBreaks) || (p.concealedPieces >= kSuspectConcealed) ||
      p.accelerationSum >= kSuspectAcceleration || p.decelerationSum >= kSuspectDeceleration;
  if (!suspicious) {
    suspect = 0;
    return Window::kGood;
  }
  if (bursts >= 1 || p.runsOfFive >= 1) {
    suspect = 0;
    return Window::kBad;
  }
  // Both counters must be negative here. This is the one way out that leaves the run as it was.
  if (bursts < 0 && p.runsOfFive < 0) return Window::kUnclassified;
  // The run is not reset on kBad: three windows of 4 breaks each, without bursts, give moderate,
  // bad, bad.
  if (breaks == kNearBadBreaks || p.concealedPieces >= kNearBadConcealed) {
    ++suspect;
    return suspect >= kSuspectRunForBad ? Window::kBad : Window::kModerate;
  }
  suspect = 0;
  return Window::kModerate;
}

// The reference points into a vector, so it must not be kept: adding another sender may move the
// elements.
SpeechBreakStats::Sender& SpeechBreakStats::SenderOf(uint64_t userId) {
  for (Sender& s : senders_) {
    if (s.userId == userId) return s;
  }
  senders_.push_back(Sender{userId});
  return senders_.back();
}

SpeechBreakStats::Window SpeechBreakStats::AddWindow(uint32_t stream, const SpeechBreakInfo& window,
                                                     const DecoderStatsInfo* decoder) {
  if (stream >= kStreams) return Window::kUnclassified;
  // Counted before the user check, so a pass without a sender still brings publication nearer.
  ++passes_[stream];
  if (window.userId == 0) return Window::kUnclassified;
  Window w = Window::kUnclassified;
  if (decoder) {
    w = Classify(stream, window, *decoder);
  } else {
    // Without a decoder the count starts again: if this happens to stream 0 after 19 passes,
    // publication needs 20 more.
    passes_[stream] = 0;
  }
  Sender& s = SenderOf(window.userId);
  if (w == Window::kBad) ++s.bad;
  if (w == Window::kModerate) ++s.moderate;
  s.peakSum += window.peak;
  ++s.windows;
  s.bitRate = window.bitRate;
  s.decoderRate = decoder ? decoder->internalRate : 0;
  return w;
}

bool SpeechBreakStats::PublishIfDue() {
  if (passes_[0] < kPublishPasses) return false;
  // Senders stand in order of first appearance; those after the 40th are not published and go with
  // the clear below.
  const size_t n = std::min<size_t>(senders_.size(), kMaxSenders);
  for (size_t i = 0; i < n; ++i) {
    const Sender& s = senders_[i];
    SenderBreakRecord& r = published_[i];
    r = SenderBreakRecord{};
    r.userLow = static_cast<uint32_t>(s.userId);
    r.userHigh = static_cast<uint32_t>(s.userId >> 32);
    const int32_t scale = static_cast<int32_t>(kPublishPasses);
    const int32_t moderate = s.windows > 0 ? s.moderate * scale / s.windows : 0;
    int32_t bad = 0;
    if (s.windows >= 1 && s.windows <= scale) {
      // 3 bad of 10 windows give 3 * 20 / 10 = 6, rounded down where needed. With a moderate count
      // of 4 the code is 0x00060400.
      bad = s.bad * scale / s.windows;
      r.averagePeak = static_cast<uint32_t>(s.peakSum / s.windows);
      r.bitRate = s.bitRate;
      r.decoderRate = s.decoderRate;
    }
    r.code = static_cast<uint32_t>(static_cast<uint8_t>(bad)) << 16 |
             static_cast<uint32_t>(static_cast<uint8_t>(moderate)) << 8;
  }
  publishedCount_ = static_cast<uint32_t>(n);
  passes_[0] = 0;
  senders_.clear();
  return true;
}

void SpeechBreakStats::Clear() {
  passes_.fill(0);
  suspects_.fill(0);
  senders_.clear();
  published_.fill(SenderBreakRecord{});
  publishedCount_ = 0;
}

uint32_t SpeechBreakStats::Copy(SenderBreakRecord* out, uint32_t capacity) const {
  // Records past publishedCount_ may be left from an earlier, longer publication.
  const uint32_t n = std::min(capacity, publishedCount_);
  std::copy_n(published_.begin(), n, out);
  return n;
}
