// The RIFF/WAVE reader beneath the file decoder: walks the chunks of a WAV file, keeps what the
// "fmt " chunk says and where the "data" chunk lies, and leaves the file at the first sample.
// The reader only reports what the file holds; whether that can be played is the decoder's
// call. Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/text/kyb_file.h"

struct WavReader {
  KybFile file;
  uint32_t dataLength = 0;     // bytes of the "data" chunk, never more than the file holds
  uint32_t formatTag = 0;      // 16-bit value
  uint32_t sampleRate = 0;     // Hz
  uint32_t bitsPerSample = 0;  // 16-bit value
  uint32_t channels = 0;       // 16-bit value
  uint32_t byteRate = 0;       // bytes per second
  uint32_t blockAlign = 0;     // 16-bit value
};

// Opens the file at the UTF-8 path and reads its header. Fields not found stay 0; without a
// "data" chunk the file is left at its start. Null when the file cannot be opened or a chunk
// runs past the end of the file.
std::unique_ptr<WavReader> wav_read_open(const char* path);
