#include <random>

#include "voice_message/voice_file_name.h"

// A version 4 GUID from the system's random source, as the system generator of Windows makes.
std::optional<VoiceGuid> NewVoiceGuid() {
  try {
    std::random_device source;
    std::uniform_int_distribution<uint32_t> word;
    const uint32_t a = word(source), b = word(source), c = word(source), d = word(source);
    VoiceGuid out{
        a, static_cast<uint16_t>(b >> 16), static_cast<uint16_t>((b & 0x0FFF) | 0x4000), {}};
    for (size_t i = 0; i < 4; ++i) out.data4[i] = static_cast<uint8_t>(c >> (8 * i));
    for (size_t i = 0; i < 4; ++i) out.data4[4 + i] = static_cast<uint8_t>(d >> (8 * i));
    out.data4[0] = static_cast<uint8_t>((out.data4[0] & 0x3F) | 0x80);
    return out;
  } catch (...) {
    return std::nullopt;
  }
}
