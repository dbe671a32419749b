#include "audio/nodes/mix_format.h"

namespace {

template <size_t N>
bool InTable(const MixFormat (&table)[N], MixFormat format) {
  for (const MixFormat& f : table) {
    if (f == format) return true;
  }
  return false;
}

// Picks the first format of the list that `better` ranks highest among those `eligible` admits.
template <class Eligible, class Better>
const MixFormat* Best(const MixFormat* list, size_t count, Eligible eligible, Better better) {
  const MixFormat* best = nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (!eligible(list[i])) continue;
    if (!best || better(list[i], *best)) best = &list[i];
  }
  return best;
}

}  // namespace

bool IsMixInputFormat(MixFormat format) { return InTable(kMixInputFormats, format); }
bool IsMixOutputFormat(MixFormat format) { return InTable(kMixOutputFormats, format); }

MixFormat ChooseMixOutputFormat(const MixFormat* accepted, size_t count, MixFormat preferred) {
  const uint32_t r = preferred.rate;
  const uint32_t c = preferred.channels;
  for (size_t i = 0; i < count; ++i) {
    if (accepted[i] == preferred) return preferred;
  }
  const MixFormat* pick = Best(
      accepted, count, [&](MixFormat f) { return f.rate >= r && f.channels >= c; },
      [](MixFormat a, MixFormat b) {
        return a.rate != b.rate ? a.rate < b.rate : a.channels < b.channels;
      });
  if (pick) return *pick;
  pick = Best(
      accepted, count, [&](MixFormat f) { return f.rate >= r; },
      [](MixFormat a, MixFormat b) {
        return a.channels != b.channels ? a.channels > b.channels : a.rate < b.rate;
      });
  if (pick) return *pick;
  // C itself, then the smallest count above C, then the largest below it.
  const auto channelRank = [c](uint32_t n) -> int64_t {
    if (n == c) return 0;
    return n > c ? static_cast<int64_t>(n - c) : (int64_t{1} << 32) + (c - n);
  };
  pick = Best(
      accepted, count, [](MixFormat) { return true; },
      [&](MixFormat a, MixFormat b) {
        return a.rate != b.rate ? a.rate > b.rate
                                : channelRank(a.channels) < channelRank(b.channels);
      });
  return pick ? *pick : preferred;
}
