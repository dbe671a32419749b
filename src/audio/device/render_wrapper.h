// The render node that the voice-room topology places at the end of the playout chain when
// its render-wrapper feature is on. It hides which audio interface plays the sound: it holds
// the system's render devices (WASAPI first, then DirectSound, where they exist), joins their
// device lists into one numbering, and forwards the node and device operations to the one that
// owns the selected device (the current device), which runs its own render thread. The
// wrapper's own render thread is never started.
//
// The wrapper lock guards the current device during selection, the play position and the
// level; the other forwarders read it without the lock on the caller's thread. A device that
// stops being the current one while it plays (another index or one out of range) is stopped,
// since no later stop would reach it.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/device/render_base.h"
#include "platform/os/lock.h"

class COutDevWrap final : public CAudRndBase {
 public:
  // The system's candidates (see CreateRenderCandidates).
  COutDevWrap();
  // Tests: the candidates given, in order.
  explicit COutDevWrap(std::vector<std::unique_ptr<CAudRndBase>> candidates);
  ~COutDevWrap() override;

  // Graph node.
  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetInputType(uint32_t pin, CParStrmType* type) override;
  int32_t SetInStrmMode(uint32_t pin, uint32_t mode) override;
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t StartParser() override;
  int32_t StopParser() override;
  int32_t AfterStartParser() override;
  int32_t BeforeStopParser() override;
  int32_t SetContext(CParCtx* context) override;
  int32_t SetNotify(CParserNotify* sink) override;
  int32_t GetPlayPosition(uint64_t* position, uint64_t* clock) override;

  // Device interface.
  int32_t GetDevCnt(uint32_t* count) override;
  int32_t GetDevName(int32_t index, char* name, uint32_t nameSize, char* id = nullptr,
                     uint32_t idSize = 0) override;
  int32_t SelDev(int32_t index) override;
  int32_t GetSelDev(uint32_t* index) override;
  bool IsRunning() override;
  int32_t GetDevOpTrace(uint32_t* bits) override;
  int32_t GetVolume(uint32_t* volume) override;
  int32_t SetVolume(uint32_t volume) override;
  int32_t GetLevel(uint32_t* level) override;
  int32_t EnableLevel(bool enable) override;
  int32_t GetLevelValue() override;
  int32_t GetRenderSessionVolume(float* volume) override;
  int32_t GetRenderSessionMute(bool* mute) override;
  int32_t SetRenderSessionVolume(float volume) override;
  int32_t SetRenderSessionMute(bool mute) override;
  int32_t GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) override;
  int32_t SetDeviceList(const DeviceListEntry* entries, int32_t count) override;
  int32_t GetMuteState(bool* muted) override;
  int32_t IsDevAvailable() override;
  int32_t GetDevStatusFlags(uint8_t* bits) override;

  // Render operations.
  int32_t GetRenderInfo(RenderInfo* out) override;
  int32_t SetSilentOutput() override;
  int32_t SetInputFormat(uint32_t rate, uint32_t channels) override;
  int32_t SetMicPlaybackMute(bool mute) override;
  int32_t SetDeviceEnumerator(CWinDeviceEnumerator* enumerator) override;
  int32_t GetAudioEndpointVolume(float* volume) override { return 0; }
  // The wrapper's own device operations are never reached: its thread never runs.
  uint32_t GetDeviceBufferBytes() override { return 0; }
  int32_t InitDevice() override { return 0; }
  int32_t UninitDevice() override { return 0; }
  int32_t StartDevice() override { return 0; }
  int32_t StopDevice() override { return 0; }
  int32_t WriteToDevice(const uint8_t* data, uint32_t bytes, uint32_t* written) override {
    *written = bytes;
    return 0;
  }
  bool CanWriteFrame() override { return false; }
  uint32_t DSOSyncPositions() override { return 0; }

  CAudRndBase* Current() const { return current_.load(); }

 private:
  CKYBLock lock_;
  std::vector<std::unique_ptr<CAudRndBase>> candidates_;
  std::atomic<CAudRndBase*> current_{nullptr};
  std::atomic<int32_t> selected_{0};
};

// The system's render devices for the wrapper, in order (none natively).
std::vector<std::unique_ptr<CAudRndBase>> CreateRenderCandidates();
