// Device nodes that record what the graph asks of them: a microphone and a speaker of a named
// kind with a line input switch, a microphone boost, the older systems' volume lines and the
// Core Audio question, and nothing to capture or play.
#pragma once

#include <atomic>
#include <cstring>

#include "audio/device/capture_base.h"
#include "audio/device/render_base.h"

namespace engine_test {

// Cuts the text to fit and always ends it with a zero: "probe-mic" into 6 bytes gives "probe". A
// null buffer or a size of 0 counts as success and writes nothing, which also keeps size - 1 from
// wrapping.
inline int32_t CopyProbeText(const char* text, char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  std::strncpy(out, text, size - 1);
  out[size - 1] = 0;
  return 0;
}

// The public atomics link a test with the graph: coreAudio is set from outside and answered by
// IsCoreAudioOS, while the others hold what the overrides were last asked for.
class ProbeMic final : public CAudCapBase {
 public:
  explicit ProbeMic(const char* kind) : CAudCapBase(kind) {}
  std::atomic<int32_t> coreAudio{0};
  // Stays at -100 until SetMicBoostLevel stores a mode.
  std::atomic<int32_t> boostMode{-100};
  std::atomic<uint32_t> requestedRate{0};
  // Counts switches to the line input and to the microphone together, so it tells how many were
  // made but not which.
  std::atomic<int32_t> lineSwitches{0};

  std::atomic<int32_t> selected{0};

  // Two microphones; the first is the system's default.
  int32_t GetDevCnt(uint32_t* count) override { return *count = 2, 0; }
  int32_t GetDevName(int32_t index, char* name, uint32_t size, char* id, uint32_t idSize) override {
    // On refusal both buffers are left untouched. A negative index passes and names the first
    // microphone.
    if (index > 1) return -1;
    CopyProbeText(index == 1 ? "probe-mic-1" : "probe-mic", id, idSize);
    return CopyProbeText(index == 1 ? "Probe microphone 1" : "Probe microphone", name, size);
  }
  // The comma expression stores the choice and then returns 0. A negative index selects the
  // default, so -1 is stored as 0.
  int32_t SelDev(int32_t index) override { return selected = index < 0 ? 0 : index, 0; }
  int32_t GetSelDev(uint32_t* index) override { return *index = selected, 0; }
  int32_t GetCurrentDeviceInfo(char* name, uint32_t size, char* id, uint32_t idSize) override {
    return GetDevName(selected, name, size, id, idSize);
  }
  int32_t GetMuteState(bool* muted) override { return *muted = false, 0; }
  int32_t IsDevAvailable() override { return 1; }
  int32_t InitCapture() override { return 0; }
  int32_t UninitCapture() override { return 0; }
  int32_t StartCapture() override { return 0; }
  int32_t StopCapture() override { return 0; }
  int32_t IsCoreAudioOS() override { return coreAudio.load(); }
  int32_t HasLineCapture() override { return -1; }
  int32_t SelectLineCapture() override { return ++lineSwitches, 0; }
  int32_t SelectMicCapture() override { return ++lineSwitches, 0; }
  int32_t GetMicBoostLevel(float* level, float* minimum, float* maximum, float* step) override {
    *level = 2.0f;
    *minimum = 0.0f;
    *maximum = 3.0f;
    *step = 1.0f;
    return 0;
  }
  int32_t SetMicBoostLevel(int32_t mode) override { return boostMode = mode, 0; }
  // Notes the rate asked for, then leaves the format itself and the result to the base class.
  int32_t SetOutputFormat(uint32_t rate, uint32_t channels) override {
    requestedRate = rate;
    return CAudCapBase::SetOutputFormat(rate, channels);
  }
};

// Not final, so that a test can derive a speaker which changes a single step, such as a start that
// fails.
class ProbeSpeaker : public CAudRndBase {
 public:
  explicit ProbeSpeaker(const char* kind) : CAudRndBase(kind) {}
  // The three volumes are separate stores with different starting values, so setting one leaves
  // the others alone and a reading shows which one it came from.
  std::atomic<uint32_t> lineVolume{1234};
  std::atomic<uint32_t> waveOutVolume{0};
  std::atomic<float> endpointVolume{1.0f};

  int32_t GetDevCnt(uint32_t* count) override { return *count = 1, 0; }
  // The index is ignored: any value names the one speaker.
  int32_t GetDevName(int32_t, char* name, uint32_t size, char* id, uint32_t idSize) override {
    CopyProbeText("probe-speaker", id, idSize);
    return CopyProbeText("Probe speaker", name, size);
  }
  // Accepts any index without storing it; GetSelDev goes on answering 0.
  int32_t SelDev(int32_t) override { return 0; }
  int32_t GetSelDev(uint32_t* index) override { return *index = 0, 0; }
  int32_t GetCurrentDeviceInfo(char* name, uint32_t size, char* id, uint32_t idSize) override {
    return GetDevName(0, name, size, id, idSize);
  }
  int32_t GetMuteState(bool* muted) override { return *muted = false, 0; }
  int32_t IsDevAvailable() override { return 1; }
  int32_t GetAudioEndpointVolume(float* volume) override { return *volume = endpointVolume, 0; }
  int32_t SetAudioEndpointVolume(float volume) override { return endpointVolume = volume, 0; }
  int32_t GetSpeakerOutHareWareDevForXP(uint32_t* value) override { return *value = lineVolume, 0; }
  int32_t SetSpeakerOutHareWareDevForXP(uint32_t value) override { return lineVolume = value, 0; }
  int32_t SetSrcWaveOutDev(uint32_t value) override { return waveOutVolume = value, 0; }
  int32_t GetSrcWaveOutDev(uint32_t* value) override { return *value = waveOutVolume, 0; }
  // 3840 * 4 = 15360 bytes.
  uint32_t GetDeviceBufferBytes() override { return 3840 * 4; }
  int32_t InitDevice() override { return 0; }
  int32_t UninitDevice() override { return 0; }
  int32_t StartDevice() override { return 0; }
  int32_t StopDevice() override { return 0; }
  // Reports the whole block as written and discards it, so a caller never sees a short write.
  int32_t WriteToDevice(const uint8_t*, uint32_t bytes, uint32_t* written) override {
    return *written = bytes, 0;
  }
  // There is never room for a frame, so a caller that asks first has no reason to write.
  bool CanWriteFrame() override { return false; }
  uint32_t DSOSyncPositions() override { return 0; }
};

}  // namespace engine_test
