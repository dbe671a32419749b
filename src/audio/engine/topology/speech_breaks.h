// The speech-break statistics of the receive streams: every 200 ms the topology's statistics
// thread hands each stream's window (what its jitter buffer and decoder saw since the last
// pass) to AddWindow, which classifies it as bad, moderate or good and counts it for its
// sender. Every 20 passes of the first stream the per-sender counts are published, scaled to
// 20 windows, and counting starts again.
//
// Not thread-safe: the topology calls AddWindow, Publish and Clear under its statistics lock
// and reads the published table under the same lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct SpeechBreakInfo;
struct DecoderStatsInfo;

// What the layers above read per sender.
struct SenderBreakRecord {
  uint32_t code;         // bad windows << 16 | moderate windows << 8, both out of 20
  uint32_t averagePeak;  // the jitter buffer's peak level, averaged over the windows
  uint32_t userLow;
  uint32_t userHigh;
  uint32_t bitRate;      // the jitter buffer's last bit-rate word
  uint32_t decoderRate;  // the decoder's last internal rate
};
static_assert(sizeof(SenderBreakRecord) == 24);

class SpeechBreakStats {
 public:
  static constexpr uint32_t kStreams = 20;
  static constexpr uint32_t kPublishPasses = 20;
  static constexpr uint32_t kMaxSenders = 40;

  enum class Window { kGood, kModerate, kBad, kUnclassified };

  // One pass of stream `stream` (below kStreams); `decoder` is null when the stream has none.
  // Returns how the window was classified.
  Window AddWindow(uint32_t stream, const SpeechBreakInfo& window, const DecoderStatsInfo* decoder);
  // Publishes when the first stream has made kPublishPasses passes; true when it did.
  bool PublishIfDue();
  void Clear();

  // Copies at most `capacity` published records; the number copied.
  uint32_t Copy(SenderBreakRecord* out, uint32_t capacity) const;
  uint32_t published() const { return publishedCount_; }

 private:
  struct Sender {
    uint64_t userId = 0;
    int32_t bad = 0;
    int32_t moderate = 0;
    int64_t peakSum = 0;
    int32_t windows = 0;
    uint32_t bitRate = 0;
    uint32_t decoderRate = 0;
  };
  Window Classify(uint32_t stream, const SpeechBreakInfo& window, const DecoderStatsInfo& decoder);
  Sender& SenderOf(uint64_t userId);

  std::array<uint16_t, kStreams> passes_{};
  std::array<uint32_t, kStreams> suspects_{};
  std::vector<Sender> senders_;
  std::array<SenderBreakRecord, kMaxSenders> published_{};
  uint32_t publishedCount_ = 0;
};
