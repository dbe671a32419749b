// What the native build of a room player lacks of Windows, put in place before main runs: a
// microphone, a speaker and HTTPS. The host itself stays the C program that runs on the DLL.
//
// - VZ_PLAYER_MIC names a 16-bit mono WAV file at 48000 Hz that the scripted microphone speaks
//   over and over, with kPauseMs of silence between the repeats; without it the microphone is
//   silent.
// - VZ_PLAYER_SPEAKER names the WAV file into which the scripted speaker writes what it plays.
//   Its header is brought up to date after every block, so that the file can be read while
//   the player runs and whatever way the player ends.
// - HTTPS requests reach the loopback services of the run, whose state file the fixture left
//   next to the program, with the run's CA trusted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/device/device_factory.h"
#include "audio/graph/stream_type.h"
#include "services/loopback/loopback_services.h"
#include "support/scripted_devices.h"

namespace {

constexpr uint32_t kMicRate = 48000;
constexpr uint32_t kPauseMs = 300;
constexpr uint32_t kWavHeaderBytes = 44;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "scripted player: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

uint32_t Little(const uint8_t* at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | at[i];
  return v;
}

void PutLittle(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The samples of a 16-bit mono WAV file at kMicRate; any other file ends the program.
std::vector<int16_t> ReadMicFile(const char* path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
  if (!file) Fail(std::string("cannot open ") + path);
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    Fail(std::string(path) + " is no WAV file");
  }
  bool formatSeen = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint8_t* chunk = bytes.data() + at;
    const size_t size = Little(chunk + 4, 4);
    const size_t body = at + 8;
    if (size > bytes.size() - body) Fail(std::string(path) + " ends inside a chunk");
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      const uint8_t* f = bytes.data() + body;
      if (Little(f, 2) != 1 || Little(f + 2, 2) != 1 || Little(f + 4, 4) != kMicRate ||
          Little(f + 14, 2) != 16) {
        Fail(std::string(path) + " is not 16-bit mono PCM at 48000 Hz");
      }
      formatSeen = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && formatSeen) {
      std::vector<int16_t> samples(size / 2);
      for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(Little(bytes.data() + body + 2 * i, 2));
      }
      return samples;
    }
    at = body + size + (size & 1);
  }
  Fail(std::string(path) + " has no PCM data");
}

// The talk and the pause after it, as one loop.
std::vector<int16_t>& MicLoop() {
  static auto* loop = new std::vector<int16_t>();
  return *loop;
}

// What the speakers play, to one WAV file for the whole run of the program: the engine may
// open its speaker more than once.
class SpeakerFile {
 public:
  explicit SpeakerFile(const char* path) : file_(std::fopen(path, "wb")) {
    if (!file_) Fail(std::string("cannot write ") + path);
  }

  void Write(const uint8_t* data, uint32_t bytes, const CPCMStrmType* type) {
    const AudioFormat* f = type ? type->GetAudioFormatPtr() : nullptr;
    if (!f || f->bitsPerSample != 16 || f->channels == 0) return;
    std::lock_guard<std::mutex> hold(mutex_);
    if (dataBytes_ == 0) {
      rate_ = f->sampleRate;
      channels_ = f->channels;
    } else if (f->sampleRate != rate_ || f->channels != channels_) {
      // One format a file: later blocks in another one would be read as noise.
      if (!formatChangeLogged_) {
        std::fprintf(stderr, "scripted player: the speaker's format changed; %u Hz x %u kept\n",
                     rate_, channels_);
        formatChangeLogged_ = true;
      }
      return;
    }
    std::fseek(file_, 0, SEEK_END);
    std::fwrite(data, 1, bytes, file_);
    dataBytes_ += bytes;
    WriteHeader();
    std::fflush(file_);
  }

 private:
  void WriteHeader() {
    uint8_t h[kWavHeaderBytes] = {'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
                                  'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};
    PutLittle(h + 4, kWavHeaderBytes - 8 + dataBytes_, 4);
    PutLittle(h + 22, channels_, 2);
    PutLittle(h + 24, rate_, 4);
    PutLittle(h + 28, rate_ * channels_ * 2, 4);
    PutLittle(h + 32, channels_ * 2, 2);
    PutLittle(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    PutLittle(h + 40, dataBytes_, 4);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
  }

  std::mutex mutex_;
  FILE* file_;
  uint32_t dataBytes_ = 0;
  uint32_t rate_ = 0;
  uint32_t channels_ = 0;
  bool formatChangeLogged_ = false;
};

// Made once and never freed: a render thread may still write while the program ends.
SpeakerFile* g_speaker = nullptr;

std::unique_ptr<CAudCapBase> NewMicrophone() {
  auto mic = std::make_unique<ScriptedCaptureDevice>(kMicRate, 1, true);
  const std::vector<int16_t>& loop = MicLoop();
  if (!loop.empty()) {
    mic->SetFill([&loop](int16_t* samples, uint32_t count, uint64_t frame) {
      for (uint32_t i = 0; i < count; ++i) samples[i] = loop[(frame * count + i) % loop.size()];
    });
  }
  return mic;
}

std::unique_ptr<CAudRndBase> NewSpeaker() {
  auto speaker = std::make_unique<ScriptedRenderDevice>(true);
  if (g_speaker) {
    ScriptedRenderDevice* device = speaker.get();
    speaker->SetTap([device](const uint8_t* data, uint32_t bytes) {
      g_speaker->Write(data, bytes, device->InputType());
    });
  }
  return speaker;
}

struct Install {
  Install() {
    if (const char* path = std::getenv("VZ_PLAYER_MIC"); path && *path) {
      MicLoop() = ReadMicFile(path);
      MicLoop().resize(MicLoop().size() + kMicRate * kPauseMs / 1000, 0);
    }
    if (const char* path = std::getenv("VZ_PLAYER_SPEAKER"); path && *path) {
      g_speaker = new SpeakerFile(path);
    }
    AppendCaptureDeviceFactory(&NewMicrophone);
    AppendRenderDeviceFactory(&NewSpeaker);
    const std::optional<loopback::State> state = loopback::ReadState();
    if (!state) Fail("no loopback services next to the program");
    loopback::UseLoopbackTransport(*state);
  }
};

const Install g_install;

}  // namespace
