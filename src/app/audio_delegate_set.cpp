#include "app/audio_delegate_set.h"

#include <limits>

#include "platform/log/log_writer.h"

namespace nsvyra::av {

void AddSaturatingPcm16(std::span<uint8_t> frame, std::span<const uint8_t> addend) {
  const size_t samples = std::min(frame.size(), addend.size()) / 2;
  for (size_t i = 0; i < samples; ++i) {
    const auto read = [i](const uint8_t* p) {
      return static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    };
    const int32_t sum = int32_t{read(frame.data())} + int32_t{read(addend.data())};
    const int32_t clamped = std::clamp<int32_t>(sum, std::numeric_limits<int16_t>::min(),
                                                std::numeric_limits<int16_t>::max());
    const auto out = static_cast<uint16_t>(static_cast<int16_t>(clamped));
    frame[2 * i] = static_cast<uint8_t>(out);
    frame[2 * i + 1] = static_cast<uint8_t>(out >> 8);
  }
}

void LogSilentFrame() {
  LogWriter::GetInstance()->Log(kLogLevelError, "SlientFrame", __FILE__, __LINE__, __func__, 0,
                                "silent frame");
}

}  // namespace nsvyra::av
