// The WAV reader and decoder over fuzz bytes written to a file: opening may fail, but a file
// that opens must report a playable format, and reading and seeking it to the end may never
// write past a frame or read past the data it announced.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/engine/accompaniment/audio_file_decoder.h"
#include "audio/engine/accompaniment/wav_reader.h"

namespace {

const std::string& FuzzPath() {
  static const std::string path = "/tmp/wav_reader_fuzz_" + std::to_string(getpid()) + ".wav";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzPath();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  if (size) std::fwrite(data, 1, size, out);
  std::fclose(out);

  if (auto wav = wav_read_open(path.c_str())) {
    if (wav->dataLength > size) abort();
  }
  AnalysisDecoderType(path.c_str());

  CAudioWaveDecoder decoder;
  if (decoder.OpenFile(path.c_str()) != 0) return 0;
  AudioFileFormat format{};
  decoder.GetFormat(&format);
  if (format.bitsPerSample != 16 || format.channels == 0 || format.sampleRate == 0) abort();
  std::vector<uint8_t> frame(decoder.frame_bytes());
  uint64_t total = 0;
  for (;;) {
    const uint32_t got = decoder.ReadData(frame.data(), static_cast<uint32_t>(frame.size()));
    if (got == kDecoderFailed || got > frame.size()) abort();
    if (got == 0) break;
    total += got;
  }
  if (total > size) abort();
  decoder.SeekTo(0);
  decoder.SeekTo(40);
  decoder.Close();
  return 0;
}
