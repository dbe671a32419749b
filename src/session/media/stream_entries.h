// The per-stream part of the audio statistics: one entry for each stream the engine decodes,
// merged from the engine's decoder, jitter-buffer and retransmission records and the member's
// voice-quality scores. Plain functions; the media engine calls them while it assembles a read.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "session/media/media_engine.h"
#include "session/quality/voice_quality.h"

// The engine's records of one read, each beginning with the member id's low and high halves.
struct EngineStreamRecords {
  static constexpr size_t kMaxStreams = 10;
  using Decoder = std::array<uint32_t, 8>;          // 32 bytes
  using Jitter = std::array<uint32_t, 9>;           // 36 bytes
  using Retransmission = std::array<uint32_t, 25>;  // 100 bytes
  std::vector<Decoder> decoders;
  std::vector<Jitter> jitter;
  std::vector<Retransmission> retransmission;
};

// One entry per decoder record (at most kMaxStreams): the decoder record, the member's scores
// and flags, words 2 to 8 of its jitter record and words 2 to 22 of its retransmission record,
// each the first record of that member; what a member lacks stays 0.
std::vector<AudioStatInfo::StreamEntry> BuildStreamEntries(const EngineStreamRecords& records,
                                                           const SpeechBreakScores& scores);
