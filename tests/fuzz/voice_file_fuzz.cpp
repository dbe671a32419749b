// The voice-file reader over fuzz bytes: the duration rule, the record walk and a whole
// playback of the bytes as a cached voice file through the coder, into device frames whose
// format the first byte chooses. No read or write may leave its buffer, the walk must stay
// inside the file and end, and a playback must end within one pull for each record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "voice_message/file_cache.h"
#include "voice_message/voice_coder.h"
#include "voice_message/voice_file.h"

namespace {

struct Formats {
  uint32_t rate;
  uint32_t channels;
  uint32_t frameMs;
};
constexpr Formats kFormats[] = {{16000, 1, 20}, {48000, 2, 10}, {44100, 2, 20}, {8000, 1, 40}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Formats format = kFormats[data[0] % std::size(kFormats)];
  const std::span<const uint8_t> file(data + 1, size - 1);

  const int32_t ms = VoiceFileDurationMs(file);
  if (file.size() < 9 ? ms != -1 : (ms < 0 || ms % 20 != 0)) abort();

  size_t records = 0;
  if (IsVoiceFile(file)) {
    VoiceFileReader reader(file);
    while (const auto record = reader.Next()) {
      if (record->data() < file.data() ||
          record->data() + record->size() > file.data() + file.size())
        abort();
      ++records;
    }
    if (reader.offset() > file.size()) abort();
  }

  static PTTSilkCoderDecoder* coder = new PTTSilkCoderDecoder;
  auto buffer = std::make_shared<CBIBuffer>();
  buffer->Assign(file.data(), static_cast<uint32_t>(file.size()));
  PTTFileCache::GetInstance().Add("fuzz", buffer);
  if (coder->StartPlayback("fuzz") == 0) {
    std::vector<uint8_t> frame(format.rate / 1000 * format.frameMs * format.channels * 2);
    size_t pulls = 0;
    while (coder->OnOutputData(frame.data(), static_cast<uint32_t>(frame.size()), format.rate,
                               format.channels) == 0) {
      if (++pulls > records * 2 + 2) abort();
    }
    coder->StopPlayback();
  } else if (IsVoiceFile(file)) {
    abort();
  }
  PTTFileCache::GetInstance().Clear();
  return 0;
}
