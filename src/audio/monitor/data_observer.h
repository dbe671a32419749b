// The data observer: the engine's single tap for raw PCM, one per process. It keeps the
// eighteen sources of CKELDDataInterface with their callbacks, rings, formats, volumes and
// mutes, and moves frames through them:
// - to-host sources (eMic, eSend, ePlay, 8): engine nodes queue frames with WriteData; the
//   observer's thread hands each queued frame to every callback, each with its own copy at its
//   own volume;
// - from-host sources (eMixToSend, eMixToPlay): the thread asks every callback for a frame,
//   converts each to the source's format, mixes them through a limiter and queues the mix,
//   which the engine takes with ReadData;
// - in-place sources: UserDefinedVoiceDispose hands an engine frame to the callbacks on the
//   engine's own thread and gives the changed frame back; WriteDataWithUin does the same for
//   each member's decoded frame of eNetStream, with a converter pair per member.
// The thread ticks every 20 ms by the injected clock, catches up after a stall, and does not
// replay the ticks of a pause.
//
// Thread-safety: every operation may come from any thread. Each source has its own lock, held
// for a whole frame operation including its callbacks; pulls take the pull lock before the
// source lock. The running and paused flags are atomics read without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/dsp/dynamics/gain_processor.h"
#include "audio/dsp/dynamics/gain_ramp.h"
#include "audio/dsp/resample/audio_converter.h"
#include "audio/graph/signal.h"
#include "audio/graph/sys_thread.h"
#include "audio/monitor/data_interface.h"
#include "audio/monitor/data_ring.h"
#include "audio/monitor/engine_stat.h"
#include "audio/monitor/tick_schedule.h"
#include "audio/monitor/uin_list.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/lock.h"

// 20 ms of 48 kHz stereo 16-bit audio: the largest frame that passes the observer.
inline constexpr uint32_t kObserverFrameBytes = 3840;
inline constexpr int32_t kObserverMembers = 20;
inline constexpr uint32_t kObserverTickMs = 20;
// The thread never sleeps longer than this between looks at the clock.
inline constexpr uint32_t kObserverIdleWaitMs = 15;
// Rings: 240 ms of 48 kHz stereo; the loopback ring is short unless output goes to a
// Bluetooth hands-free device; the external capture ring until its first frame sizes it.
inline constexpr int32_t kSourceRingBytes = 46080;
inline constexpr int32_t kLoopbackRingBytes = 7680;
inline constexpr int32_t kLoopbackBluetoothRingBytes = 38400;
inline constexpr int32_t kExternalCapRingBytes = 76800;
inline constexpr int32_t kExternalCapRingFrames = 20;
inline constexpr int32_t kSourceWorkBytes = 7680;

// Bytes of 20 ms / divisor of 16-bit audio in the format.
uint32_t ObserverFrameBytes(const CKELDDataInterface::audio_param& format, uint32_t divisor = 1);
// The formats a source accepts: the eight rates, mono or stereo.
bool IsObserverFormat(uint32_t sampleRate, uint32_t channels);

// The players that the observer looks after (the accompaniment and the sound effects): the
// engine attaches them, the thread checks them once a tick, and the observer stops them before
// it goes. Called on the observer's thread (WatchPlayers), the destroying thread (StopPlayers)
// and the statistics reader's thread (AppendPlayersStatus).
class IDataObserverPlayers {
 public:
  virtual void WatchPlayers() = 0;
  virtual void StopPlayers() = 0;
  // "\n<state name> EnableSend <true|false> EnablePlay <true|false>\n" into out (room bytes).
  virtual void AppendPlayersStatus(char* out, int32_t room) = 0;

 protected:
  ~IDataObserverPlayers() = default;
};

// A converter in VyraAlloc memory, as the signal-processing kernels make them.
struct ConverterDeleter {
  void operator()(CAudioConverter* converter) const { ResamplerDestroy(converter); }
};
using ConverterPtr = std::unique_ptr<CAudioConverter, ConverterDeleter>;
// A new converter (plain copy until its format is set), or null when memory runs out.
ConverterPtr NewConverter();

class CKELDDataObserver final : public CSysThread,
                                public CKELDDataInterface,
                                public SlotHolder,
                                public IStatTextSource {
 public:
  using audio_param = CKELDDataInterface::audio_param;
  using extra_param = CKELDDataInterface::extra_param;
  using data_callback = CKELDDataInterface::data_callback;

  // The process-wide instance, counted: the engine's constructor creates it (the first call
  // makes it), its destructor destroys it (the last call frees it).
  static CKELDDataObserver* CreateInstance(IClock& clock = SystemClock());
  static void DestroyInstance();
  static CKELDDataObserver* GetInstanceIfCreated();

  explicit CKELDDataObserver(IClock& clock = SystemClock());
  ~CKELDDataObserver() override;

  // CKELDDataInterface.
  uint32_t reg(int32_t src, data_callback fcb, void* user, int32_t fadeInMs) override;
  uint32_t unreg(int32_t src, data_callback fcb, int32_t fadeOutMs) override;
  uint32_t unreg_all(int32_t src) override;
  uint32_t enable(int32_t src, bool on) override;
  bool isEnabled(int32_t src) override;
  uint32_t SetBluetoothCap(bool use) override;
  uint32_t AddUin(int32_t src, uint32_t high, uint32_t low) override;
  uint32_t RemoveUin(int32_t src, uint32_t high, uint32_t low) override;
  uint32_t ClearUins(int32_t src) override;
  uint32_t SetOutputFormat(int32_t src, const audio_param* format) override;
  uint32_t GetOutputFormat(int32_t src, audio_param* format) override;
  uint32_t SetVolume(int32_t src, data_callback fcb, float volume) override;
  uint32_t GetVolume(int32_t src, data_callback fcb, float* volume) override;
  uint32_t SetVolumeIndex(int32_t src, data_callback fcb, int32_t index) override;
  uint32_t GetVolumeIndex(int32_t src, data_callback fcb, int32_t* index) override;
  uint32_t ExternalFillCapBuffer(const void* buf, int32_t len, uint32_t rate, uint32_t channels,
                                 uint32_t bits) override;
  int32_t GetRingBufSize(int32_t src) override;
  int32_t GetBufferedSize(int32_t src) override;
  uint32_t EnableExternalCap(bool on) override { return enable(sSrcExternalCap, on); }
  bool IsExternalCapEnabled() override { return isEnabled(sSrcExternalCap); }
  uint32_t EnableExternalRnd(bool on) override { return enable(sSrcExternalRnd, on); }
  bool IsExternalRndEnabled() override { return isEnabled(sSrcExternalRnd); }
  uint32_t ExternalPullRndBuffer(const void* buf, int32_t len, uint32_t rate, uint32_t channels,
                                 uint32_t bits) override;
  uint32_t regPTT(int32_t type, data_callback fcb, void* user) override;
  uint32_t unregPTT(int32_t type, data_callback fcb) override;
  uint32_t muteRealTimeCommnicationSend(bool mute) override;
  bool isMuteRealTimeCommnicationSend() override { return muteSend_; }
  uint32_t muteRealTimeCommnicationPlay(bool mute) override;
  bool isMuteRealTimeCommnicationPlay() override { return mutePlay_; }

  // Registration with a volume and a fade-in on any source (the players use it).
  uint32_t regWithVolume(int32_t src, data_callback fcb, void* user, float volume,
                         int32_t fadeInMs);
  // Frames that the engine reads from a muted source are silence.
  uint32_t mute(int32_t src, bool on);
  bool isMuted(int32_t src);
  // Read by the capture pre-processing, which clears it after a while. Returns true.
  bool SetDelayDisableBitStream(bool on);
  bool DelayDisableBitStream() const { return delayDisableBitStream_; }
  // Connected to the render devices' started signal.
  void SetSystemPlayReady();
  bool SystemPlayReady() const { return systemPlayReady_; }
  int32_t BluetoothCap() const { return bluetoothCap_; }
  bool IsMixToSendActive();
  // The callbacks registered on the source (0 for a bad source).
  int32_t CallbackCount(int32_t src);
  // The players' state line, in a 2048-byte text that the next call rewrites; read by the
  // statistics text through AppendStatText, which copies it under the players' lock.
  const char* GetStatusText();
  int32_t AppendStatText(char* out, int32_t room) override;
  // Null detaches them; that waits for a look at the players that is under way.
  void AttachPlayers(IDataObserverPlayers* players);

  // The observer's thread. Start: 0 (also when already running), kDataObserverFailed when no
  // thread could be made. Stop: 0; empties every ring and frees the member records.
  uint32_t Start();
  uint32_t Stop();
  bool IsRunning() const { return running_; }
  // The topology's pause and the engine's start: while paused no source is enabled to the
  // outside, the engine-side calls do nothing and the thread waits.
  void Pause();
  void Resume();
  bool IsPaused() const { return paused_; }
  // The thread has seen the pause and waits for the resume.
  bool IsThreadHeld() const { return threadHeld_; }
  // Ticks run since the thread started (for the statistics and the tests).
  uint64_t TickCount() const { return ticks_; }

  // Engine-side calls: `ap` describes the caller's 20 ms frame. 0 or -1.
  int32_t WriteData(int32_t src, const int16_t* data, uint32_t len, const audio_param* ap);
  int32_t ReadData(int32_t src, int16_t* data, uint32_t len, const audio_param* ap);
  // Hands the frame (20 or 10 ms) to the source's callbacks in place; also the entry that
  // nodes connect their four-argument signal to.
  void UserDefinedVoiceDispose(int32_t src, int16_t* data, uint32_t len, const audio_param* ap);
  // One member's decoded frame of eNetStream, changed in place by the callbacks.
  int32_t WriteDataWithUin(int16_t* data, uint32_t len, const audio_param* ap, uint32_t high,
                           uint32_t low);

  // One tick's work: pull the from-host sources and push the to-host sources (thread use; the
  // tests call it to run a tick by hand).
  void RunTick();

  // Emitted when eMixToSend or eSyncMixtosend is switched and when the thread resumes.
  Signal<> bitStreamChanged;

 protected:
  int32_t SysThreadProc() override;

 private:
  struct Listener;
  struct Source;
  struct Member;

  bool CheckDataSrc(int32_t src) const;
  bool IsActive() const { return running_ && !paused_; }
  Listener* FindListener(Source& s, data_callback fcb);
  uint32_t AddListener(int32_t src, data_callback fcb, void* user, int32_t fadeInMs,
                       const float* volume);
  void EraseListener(Source& s, size_t index);
  // enable(src, on), or with `onlyWhenUnused` a switch-off that happens only if the source
  // still has no callback once its lock is held: a registration made meanwhile on another
  // thread keeps the source on.
  uint32_t Switch(int32_t src, bool on, bool onlyWhenUnused);
  void SwitchOffIfUnused(int32_t src) { Switch(src, false, true); }
  void InitSourceBuffers(int32_t src);
  uint32_t FillExternal(int32_t src, const void* buf, int32_t len, uint32_t rate,
                        uint32_t channels);
  void ReleaseMembers();
  Member& MemberFor(uint32_t high, uint32_t low);
  void UpdateMeter(int32_t src, const int16_t* data, uint32_t bytes);
  void ClearMeter(Source& s);
  void WatchPlayers();

  uint32_t PullFromHost(int32_t src);
  int32_t PullDataInternal(int32_t src);
  uint32_t PushToHost(int32_t src);
  uint32_t PushDataInternal(int32_t src);
  // Applies an armed fade to n bytes; true when the fade has just ended.
  static bool StepFade(FadeState& fade, int16_t* data, uint32_t bytes, bool fadeOut);

  IClock& clock_;
  std::unique_ptr<Source[]> sources_;
  std::unique_ptr<Member[]> members_;
  // A: a callback's frame; B: the mix of a from-host source; C: one converted callback frame;
  // D: the copy that one callback of a to-host source receives.
  int16_t bufA_[kObserverFrameBytes / 2] = {};
  int16_t bufB_[kObserverFrameBytes / 2] = {};
  int16_t bufC_[kObserverFrameBytes / 2] = {};
  int16_t bufD_[kObserverFrameBytes / 2] = {};

  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> threadHeld_{false};
  KybEvent tickEvent_;
  KybEvent resumeEvent_;
  CKYBLock startStopLock_;
  CKYBLock pullLock_;
  std::atomic<uint64_t> ticks_{0};
  uint32_t slowTicks_ = 0;

  std::atomic<bool> delayDisableBitStream_{false};
  std::atomic<bool> systemPlayReady_{false};
  std::atomic<bool> muteSend_{false};
  std::atomic<bool> mutePlay_{false};
  std::atomic<int32_t> bluetoothCap_{0};  // 0 unset, 1 on, 2 off
  CKYBLock playersLock_;  // held while the players are used, so that they cannot go meanwhile
  IDataObserverPlayers* players_ = nullptr;
  char statusText_[2048] = {};
};
