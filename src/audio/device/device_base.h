// The control side of every audio device node: how many devices of the kind exist, their
// names, which one is used, its volume (as a user value, as a linear hardware value and in
// dB), a digital gain on top of the hardware volume, mute, a level meter and a few status
// words. The capture and render device nodes and their wrappers all carry one; the topology
// reaches the devices only through it.
//
// The base keeps the state that all devices share and answers what needs nothing of the
// platform (volume arithmetic, level meter, gain, silence test); the device classes answer the
// rest. No lock: the owning node's device thread writes the level and the meter sequence, any
// thread reads them (single words; a torn meter read is harmless). Volume, gain and mute run on
// the caller's thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

// Status bits (GetDevStatusFlags).
inline constexpr uint8_t kDevStatusCaptureTimer = 0x01;   // capture runs on its timer
inline constexpr uint8_t kDevStatusRenderTimer = 0x02;    // render runs on its ticker
inline constexpr uint8_t kDevStatusCaptureSilent = 0x04;  // capture judged mostly silent
inline constexpr uint8_t kDevStatusRenderSilent = 0x08;   // playout judged mostly silent
inline constexpr uint8_t kDevStatusCaptureStereo = 0x10;  // the capture endpoint is stereo
inline constexpr uint8_t kDevStatusRenderUpmix = 0x20;    // mono input on a stereo speaker

// Operation trace bits (GetDevOpTrace): each failing operation ORs in its own bit.
inline constexpr uint32_t kTraceDevCount = 0x2;
inline constexpr uint32_t kTraceSelect = 0x4;
inline constexpr uint32_t kTraceDevName = 0x8;
inline constexpr uint32_t kTraceInit = 0x20;
inline constexpr uint32_t kTraceStart = 0x40;
inline constexpr uint32_t kTraceType = 0x200;
inline constexpr uint32_t kTraceDeviceId = 0x400;
inline constexpr uint32_t kTraceFormat = 0x800;
inline constexpr uint32_t kTraceDeviceInfo = 0x1000;
inline constexpr uint32_t kTraceDsDefaultGuid = 0x2000;
inline constexpr uint32_t kTraceDsDefaultIndex = 0x4000;
inline constexpr uint32_t kTraceMixer = 0x8000;
inline constexpr uint32_t kTraceVolume = 0x10000;
inline constexpr uint32_t kTraceWasapi = 0x20000;
inline constexpr uint32_t kTraceDirectSound = 0x40000;

// A preferred device name handed in by the configuration (SetDeviceList).
struct DeviceListEntry {
  char name[512];
  int32_t length;  // bytes of name that count
};
static_assert(sizeof(DeviceListEntry) == 516);

inline constexpr size_t kDeviceTextBytes = 512;

class CAudDevBase {
 public:
  CAudDevBase() = default;
  virtual ~CAudDevBase() = default;
  CAudDevBase(const CAudDevBase&) = delete;
  CAudDevBase& operator=(const CAudDevBase&) = delete;

  // Devices of the kind; names of one by index (indices run over all devices of the kind).
  virtual int32_t GetDevCnt(uint32_t* count) = 0;
  // Name and (where the device has one) identifier as UTF-8, each cut to its buffer size - 1.
  virtual int32_t GetDevName(int32_t index, char* name, uint32_t nameSize, char* id = nullptr,
                             uint32_t idSize = 0) = 0;
  // A negative index means the system's default device.
  virtual int32_t SelDev(int32_t index) = 0;
  virtual int32_t GetSelDev(uint32_t* index) = 0;
  virtual bool IsRunning() = 0;
  virtual int32_t GetDevOpTrace(uint32_t* bits);
  virtual int32_t SetMute(bool mute) { return -1; }
  virtual int32_t GetVolume(uint32_t* volume);
  virtual int32_t SetVolume(uint32_t volume);
  virtual int32_t GetLevel(uint32_t* level);
  virtual int32_t EnableLevel(bool enable);
  virtual int32_t GetLevelValue() { return static_cast<int32_t>(level_.load()); }
  virtual int32_t GetRenderSessionVolume(float* volume) { return 0; }
  virtual int32_t GetRenderSessionMute(bool* mute) { return 0; }
  virtual int32_t SetRenderSessionVolume(float volume) { return 0; }
  virtual int32_t SetRenderSessionMute(bool mute) { return 0; }
  virtual int32_t GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id,
                                       uint32_t idSize) = 0;
  virtual int32_t SetDeviceList(const DeviceListEntry* entries, int32_t count) { return 0; }
  virtual int32_t GetMuteState(bool* muted) = 0;
  // Opens the device and closes it again: 1 when the open succeeded.
  virtual int32_t IsDevAvailable() = 0;
  virtual int32_t GetDevStatusFlags(uint8_t* bits);
  virtual uint8_t GetDevFlag() { return deviceFlag_.load(std::memory_order_relaxed); }
  virtual int32_t SetVolumeDB(float db) { return 0; }
  virtual int32_t OnVolLinear(uint32_t hardwareVolume);
  virtual int32_t GetVolumeDB(float* db) { return 0; }
  virtual int32_t GetVolLinear(uint32_t* hardwareVolume);
  virtual int32_t SetGain(float gain);
  virtual float GetGain() { return gain_.load(std::memory_order_relaxed); }
  // Silent when at most one sample in a hundred reaches a magnitude of 100.
  virtual int32_t IsSilent(std::span<const uint8_t> pcm, bool* silent);

  // The owning node's meter step: decays the level, takes the frame's peak (0..32768).
  void UpdateLevel(uint32_t peak);
  float Level() const { return level_.load(std::memory_order_relaxed); }
  void SetLevel(float level) { level_.store(level, std::memory_order_relaxed); }
  float LevelDecay() const { return levelDecay_; }

  void AddTrace(uint32_t bits) { trace_.fetch_or(bits, std::memory_order_relaxed); }
  uint32_t TraceBits() const { return trace_.load(std::memory_order_relaxed); }
  void AddStatus(uint8_t bits) { status_.fetch_or(bits, std::memory_order_relaxed); }
  void SetDeviceFlag(uint8_t flag) { deviceFlag_.store(flag, std::memory_order_relaxed); }
  bool LevelEnabled() const { return levelEnabled_.load(std::memory_order_relaxed); }

 protected:
  // Device classes set their ranges at construction.
  void SetUserVolumeRange(uint32_t minimum, uint32_t maximum, uint32_t limit) {
    userMin_ = minimum;
    userMax_ = maximum;
    userLimit_ = limit;
  }
  void SetHardwareVolumeRange(uint32_t minimum, uint32_t maximum) {
    hwMin_ = minimum;
    hwMax_ = maximum;
  }
  void SetScaleFollowsVolume(bool follows) { scaleFollowsVolume_ = follows; }
  float LevelScale() const { return levelScale_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> meterSequence_{0};
  uint32_t lastSequenceRead_ = 0;
  int32_t staleReads_ = 0;
  std::atomic<bool> levelEnabled_{true};
  uint32_t levelDivisor_ = 32768;
  std::atomic<float> gain_{1.0f};
  std::atomic<float> levelScale_{1.0f};
  std::atomic<float> level_{0.0f};
  uint32_t userMin_ = 0;
  uint32_t userMax_ = 65535;
  uint32_t userLimit_ = 65535;
  uint32_t hwMin_ = 0;
  uint32_t hwMax_ = 65535;
  float minDb_ = -100.0f;
  float levelDecay_ = 0.94f;
  uint32_t levelMultiplier_ = 65535;
  bool scaleFollowsVolume_ = false;
  std::atomic<uint8_t> status_{0};
  std::atomic<uint32_t> trace_{0};
  std::atomic<uint8_t> deviceFlag_{0};
};
