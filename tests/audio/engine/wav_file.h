// 16-bit PCM WAV files written byte by byte, for the player tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace engine_test {

inline void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// `claimedSamples` (when larger) is what the header says the data holds, for a file cut short.
inline std::string Wav(uint32_t rate, uint32_t channels, const std::vector<int16_t>& samples,
                       size_t claimedSamples = 0) {
  const auto dataBytes = static_cast<uint32_t>(std::max(samples.size(), claimedSamples) * 2);
  std::string out = "RIFF";
  PutLe(out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);
  PutLe(out, channels, 2);
  PutLe(out, rate, 4);
  PutLe(out, rate * channels * 2, 4);
  PutLe(out, channels * 2, 2);
  PutLe(out, 16, 2);
  out += "data";
  PutLe(out, dataBytes, 4);
  for (const int16_t s : samples) PutLe(out, static_cast<uint16_t>(s), 2);
  return out;
}

}  // namespace engine_test
