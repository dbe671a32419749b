#include "audio/nodes/format_list.h"

#include <cstdlib>

#include "audio/graph/result.h"

namespace {

constexpr uint32_t kBytesPerSample = 2;
constexpr uint32_t kFramesPerSecond = 50;
constexpr uint32_t kFallbackFrameBytes = 3840;  // 20 ms of 48000 Hz stereo

}  // namespace

bool IsStrmTypeInFormatList(FormatList list, const CParStrmType* type) {
  if (!type) return true;
  const AudioFormat& f = *type->GetAudioFormatPtr();
  if (f.sampleRate == 0 && f.channels == 0) return true;
  for (const FormatPair& p : list) {
    if (p.sampleRate == f.sampleRate && p.channels == f.channels) return true;
  }
  return false;
}

FormatPair SelectClosestFormat(FormatList list, uint32_t sampleRate, uint32_t channels) {
  if (list.empty()) return {0, 0};
  const FormatPair* above = nullptr;
  const FormatPair* highest = nullptr;
  for (const FormatPair& p : list) {
    if (p.sampleRate == sampleRate && p.channels == channels) return p;
    if (p.sampleRate >= sampleRate && p.channels >= channels &&
        (!above || p.sampleRate < above->sampleRate ||
         (p.sampleRate == above->sampleRate && p.channels < above->channels))) {
      above = &p;
    }
    const auto distance = [channels](const FormatPair& q) {
      return std::abs(static_cast<int64_t>(q.channels) - static_cast<int64_t>(channels));
    };
    if (p.sampleRate > 0 &&
        (!highest || p.sampleRate > highest->sampleRate ||
         (p.sampleRate == highest->sampleRate && distance(p) < distance(*highest)))) {
      highest = &p;
    }
  }
  if (above) return *above;
  if (highest) return *highest;
  return list.front();
}

int32_t EnumFormatFromList(FormatList list, uint32_t index, AVScopePtr<CParStrmType>* out,
                           const CParStrmType* preferred) {
  if (!out) return keld::kNullPointer;
  FormatPair pair{};
  if (preferred) {
    if (index > list.size()) return keld::kNoMoreItems;
    const AudioFormat& f = *preferred->GetAudioFormatPtr();
    pair = index == 0 ? SelectClosestFormat(list, f.sampleRate, f.channels) : list[index - 1];
  } else {
    if (index >= list.size()) return keld::kNoMoreItems;
    pair = list[index];
  }
  AVScopePtr<CPCMStrmType> type;
  if (CPCMStrmType::CreatePCM(&type, pair.sampleRate, pair.channels, 16, kFrame20msUnits) != 0 ||
      !type) {
    return keld::kOutOfMemory;
  }
  *out = std::move(type);
  return keld::kOk;
}

uint32_t GetMaxFrameBytesForFormats(FormatList list) {
  uint32_t largest = 0;
  for (const FormatPair& p : list) {
    const uint32_t bytes = p.sampleRate / kFramesPerSecond * p.channels * kBytesPerSample;
    if (bytes > largest) largest = bytes;
  }
  return largest ? largest : kFallbackFrameBytes;
}
