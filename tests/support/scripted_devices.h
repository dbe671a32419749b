// A scripted microphone and speaker for running the engine natively (under the sanitizers)
// and for testing the device node bases. Both are real device nodes: the capture and render
// bases drive them exactly as they drive the Windows devices.
//
// The microphone makes one 20 ms frame available each 20 ms of real time (or when a test calls
// Produce, in manual mode) and signals its node's wake event; its samples come from a fill
// function (silence by default). The speaker takes what the render node writes, keeps the
// bytes, and plays them out at real time (or when a test calls Consume), signalling its node's
// wake event every 10 ms. Either can be told to fail its open, its start or its writes, or to
// stall (stop signalling), to show how the nodes behave.
//
// In real time both keep the clock of a sound card, whatever the scheduling of the threads
// that serve them: the microphone reports how long a frame waited to be read, as a capture
// device does, and the speaker plays one 10 ms period per 10 ms of a steady clock even when
// its pace thread wakes late, or silence when nothing is queued. A path from the one to the
// other thus stays fixed in time, as in a room.
//
// RegisterScriptedDevices appends both to the device factory lists, so that the topology's
// device creation gives them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/device/capture_base.h"
#include "audio/device/render_base.h"
#include "audio/packet/send/net_sink.h"

struct ScriptedPace;

class ScriptedCaptureDevice final : public CAudCapBase {
 public:
  // Samples of one frame, interleaved; frame counts from 0 after each open.
  using Fill = std::function<void(int16_t* samples, uint32_t count, uint64_t frame)>;

  ScriptedCaptureDevice(uint32_t rate = 48000, uint32_t channels = 1, bool realTime = true);
  ~ScriptedCaptureDevice() override;

  void SetFill(Fill fill);
  // Manual mode: makes `frames` frames available and wakes the node.
  void Produce(uint32_t frames);
  std::atomic<bool> failInit{false};
  std::atomic<bool> failStart{false};
  // Devices this microphone lists; SelDev takes 0 .. count - 1.
  std::atomic<uint32_t> deviceCount{1};
  std::atomic<int32_t> selected{0};
  std::atomic<bool> stall{false};
  std::atomic<uint32_t> initCount{0};
  std::atomic<uint32_t> framesFilled{0};

  // Device interface.
  int32_t GetDevCnt(uint32_t* count) override;
  int32_t GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                     uint32_t idSize) override;
  int32_t SelDev(int32_t index) override;
  int32_t GetSelDev(uint32_t* index) override;
  int32_t GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) override;
  int32_t GetMuteState(bool* muted) override;
  int32_t IsDevAvailable() override;
  // Capture device.
  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t CheckType(CParStrmType* type) override;
  int32_t InitCapture() override;
  int32_t UninitCapture() override;
  int32_t StartCapture() override;
  int32_t StopCapture() override;
  int32_t FillBuffer(uint8_t* data, uint32_t bytes, uint32_t* word, uint32_t* buffered,
                     uint64_t* position) override;

 private:
  void Tick();

  const uint32_t rate_, channels_;
  const bool realTime_;
  std::mutex mutex_;
  Fill fill_;
  uint32_t available_ = 0;
  uint64_t frame_ = 0;
  // When frame 0 began to be recorded, in real time.
  std::chrono::steady_clock::time_point recordStart_;
  bool recording_ = false;
  bool open_ = false;
  std::unique_ptr<ScriptedPace> pace_;
};

class ScriptedRenderDevice final : public CAudRndBase {
 public:
  // Sees every block as it is written, in the node's input format (InputType), under the
  // device's lock: it must not call the device.
  using Tap = std::function<void(const uint8_t* data, uint32_t bytes)>;

  explicit ScriptedRenderDevice(bool realTime = true);
  ~ScriptedRenderDevice() override;

  void SetTap(Tap tap);

  // Manual mode: plays `bytes` of what is queued.
  void Consume(uint32_t bytes);
  // Everything written since construction, in write order.
  std::vector<uint8_t> Written();
  // What has been played out of that (written and no longer queued), from byte `from` on.
  std::vector<uint8_t> PlayedFrom(size_t from);
  // Lets go of what has been played, for a long run whose memory is measured. Written then
  // starts at the first byte kept; PlayedFrom still counts from the first byte ever written.
  void DropPlayed();
  // What came out of the speaker since it was first started, from byte `from` of that
  // stream on: what was played, with silence for each period it ran dry. Real time only.
  std::vector<uint8_t> SoundedFrom(size_t from);
  std::atomic<bool> failInit{false};
  std::atomic<bool> failWrite{false};
  std::atomic<uint32_t> deviceCount{1};
  std::atomic<int32_t> selected{0};
  std::atomic<uint32_t> writes{0};
  std::atomic<uint32_t> failedWrites{0};
  std::atomic<uint32_t> initCount{0};
  // Off: the speaker plays and counts like a sound card and keeps none of it (Written and the
  // played and sounded streams stay empty), so that a benchmark counts no bookkeeping of ours.
  std::atomic<bool> keepWritten{true};

  int32_t GetDevCnt(uint32_t* count) override;
  int32_t GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                     uint32_t idSize) override;
  int32_t SelDev(int32_t index) override;
  int32_t GetSelDev(uint32_t* index) override;
  int32_t GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) override;
  int32_t GetMuteState(bool* muted) override;
  int32_t IsDevAvailable() override;
  int32_t GetAudioEndpointVolume(float* volume) override;
  uint32_t GetDeviceBufferBytes() override;
  int32_t InitDevice() override;
  int32_t UninitDevice() override;
  int32_t StartDevice() override;
  int32_t StopDevice() override;
  int32_t WriteToDevice(const uint8_t* data, uint32_t bytes, uint32_t* written) override;
  bool CanWriteFrame() override;
  uint32_t DSOSyncPositions() override;

 private:
  // A stretch of silence the speaker sounded because nothing was queued.
  struct DryRun {
    size_t soundedAt;  // byte of the sounded stream
    size_t bytes;
  };

  void Tick();
  // Plays the periods that the steady clock says are due. Caller holds mutex_.
  void PlayDuePeriods();

  const bool realTime_;
  std::mutex mutex_;
  std::vector<uint8_t> written_;
  Tap tap_;
  size_t dropped_ = 0;  // bytes let go of before written_[0]
  uint64_t queued_ = 0;
  bool running_ = false;
  // The device clock: 10 ms periods counted from the first start, stopped time included.
  bool clockStarted_ = false;
  std::chrono::steady_clock::time_point clockStart_;
  uint64_t periodsPlayed_ = 0;
  uint32_t periodBytes_ = 0;
  size_t sounded_ = 0;  // bytes of the sounded stream so far
  std::vector<DryRun> dryRuns_;
  std::unique_ptr<ScriptedPace> pace_;
};

// The network end of a talking engine: keeps every packet it sends.
class RecordingNetworkSink final : public CNetworkSink {
 public:
  uint32_t SendNetPacket(const uint8_t* bytes, uint32_t length, uint64_t, uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex);
    packets.emplace_back(bytes, bytes + length);
    return 0;
  }
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> packets;
};

// Appends factories of a real-time scripted microphone (48000 Hz mono, silence) and speaker.
void RegisterScriptedDevices();
