/*
 * Joins the engine's separate record lists into one flat entry per decoded stream; the decoder
 * list decides which streams appear and in what order. Each entry starts zeroed, and the member
 * id, rebuilt from the first two words of the decoder record, is the key for finding that member's
 * scores, jitter and retransmission words. Jitter or retransmission records of a member without a
 * decoder record among those taken are therefore left out.
 */
#include "session/media/stream_entries.h"

#include <algorithm>

namespace {

// Word positions in an entry.
constexpr size_t kScoreWord = 8;
// The decoder record fills words 0 to 7, the scores 8 to 10, jitter 11 to 17 and retransmission 23
// to 43; words 18 to 22 are not written and stay 0.
constexpr size_t kJitterWord = 11;
constexpr size_t kRetransmissionWord = 23;
// The records' own words that an entry takes, after the member id.
constexpr size_t kRecordFirstWord = 2;
constexpr size_t kJitterWords = 7;
constexpr size_t kRetransmissionWords = 21;

template <class Record>
uint64_t MemberOf(const Record& r) {
  return static_cast<uint64_t>(r[1]) << 32 | r[0];
}

template <class Record>
const Record* FirstOf(const std::vector<Record>& records, uint64_t member) {
  for (const Record& r : records) {
    if (MemberOf(r) == member) return &r;
  }
  return nullptr;
}

}  // namespace

std::vector<AudioStatInfo::StreamEntry> BuildStreamEntries(const EngineStreamRecords& records,
                                                           const SpeechBreakScores& scores) {
  std::vector<AudioStatInfo::StreamEntry> entries;
  const size_t count = std::min(records.decoders.size(), EngineStreamRecords::kMaxStreams);
  for (size_t i = 0; i < count; ++i) {
    const EngineStreamRecords::Decoder& decoder = records.decoders[i];
    const uint64_t member = MemberOf(decoder);
    AudioStatInfo::StreamEntry entry{};
    std::copy(decoder.begin(), decoder.end(), entry.begin());
    for (const SpeechBreakScores::Member& m : scores.members) {
      if (m.memberId != member) continue;
      entry[kScoreWord] = m.scores.codecScore;
      entry[kScoreWord + 1] = m.scores.plainScore;
      entry[kScoreWord + 2] = m.flags;
      break;
    }
    if (const auto* j = FirstOf(records.jitter, member)) {
      std::copy_n(j->begin() + kRecordFirstWord, kJitterWords, entry.begin() + kJitterWord);
    }
    if (const auto* a = FirstOf(records.retransmission, member)) {
      std::copy_n(a->begin() + kRecordFirstWord, kRetransmissionWords,
                  entry.begin() + kRetransmissionWord);
    }
    entries.push_back(entry);
  }
  return entries;
}
