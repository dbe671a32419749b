// The two process-wide parameter objects that join the reliable UDP transport to the core.
//
// CUDTInsideParam (IUDTParam) is the transport's registry: the sender registers its four rate
// counters and its RTT estimator, the receiver its three rate counters and itself; the room
// logic stores the server's skip tables and reads speeds, the RTT and the UDT mode from it,
// and sync differences reach the receiver through it.
// CZUNInsideParam (IUDTParamCallback) is the core's side: the transport reports the queued
// span, the congestion window and the loss before retransmission into it, and the room
// logic's hello reads averaged values out of it every 2000 ms.
//
// Thread-safe. Registrations and every read of a registered object hold the registry's lock,
// and a registration is withdrawn only by the object that made it, so a reader never reaches
// an object that its owner has freed, and a room network being replaced cannot unregister the
// objects of the one that replaces it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "net/udt/udt_lock.h"
#include "platform/os/clock.h"

class CZUNRTT;
class IUDTRecv;
class UDTRateCounter;
class IUDTParamCallback;

// One skip-table entry of the server's ability reply.
struct UDTSkipEntry {
  uint32_t data_len_ms = 0;
  uint32_t frames_left = 0;
  uint32_t total_frames = 0;
};

// The registered rate counters, in the order of the speed getters. The odd ones are never
// registered except total send (new data).
enum class UdtSpeed : uint32_t {
  kTotalSend,
  kTotalSendNewData,
  kAudioSend,
  kAudioSend2,
  kVideoSend,
  kVideoSend2,
  kTotalRecv,
  kTotalRecv2,
  kAudioRecv,
  kAudioRecv2,
  kVideoRecv,
  kVideoRecv2,
  kCount,
};

// UdtMode bits that the transport reads.
inline constexpr uint32_t kUdtModeMic = 1;    // bit 0: microphone skip table, double send
inline constexpr uint32_t kUdtModeSpeed = 4;  // bit 2

class IUDTParam {
 public:
  virtual void SetSkipInfoTable(const UDTSkipEntry* entries, uint32_t count, uint8_t mic) = 0;
  virtual void GetTotalSendSpeed(uint32_t* kbps, uint32_t* pps) = 0;
  virtual void GetTotalSendSpeed2(uint32_t* kbps, uint32_t* pps) = 0;
  virtual void GetTotalAudioSendSpeed(uint32_t* kbps, uint32_t* pps) = 0;
  virtual void GetTotalAudioSendSpeed2(uint32_t* kbps, uint32_t* pps) = 0;
  virtual void GetTotalVideoSendSpeed(uint32_t* kbps, uint32_t* pps) = 0;
  virtual void GetTotalVideoSendSpeed2(uint32_t* kbps, uint32_t* pps) = 0;
  virtual void GetTotalRecvSpeed(uint32_t* kbps, uint32_t* pps) = 0;
  virtual void GetTotalRecvSpeed2(uint32_t* kbps, uint32_t* pps) = 0;
  virtual void GetTotalAudioRecvSpeed(uint32_t* kbps, uint32_t* pps) = 0;
  virtual void GetTotalAudioRecvSpeed2(uint32_t* kbps, uint32_t* pps) = 0;
  virtual void GetTotalVideoRecvSpeed(uint32_t* kbps, uint32_t* pps) = 0;
  virtual void GetTotalVideoRecvSpeed2(uint32_t* kbps, uint32_t* pps) = 0;
  // The registered estimator's effective RTT, 0 without one.
  virtual uint32_t GetRTT() = 0;
  // Mode bit 2, or mode bit 0 while no loss has been seen.
  virtual bool GetUDTModeFlag() = 0;
  virtual void ClearUDTMode() = 0;
  virtual void SetSyncDiff(uint64_t short_id, int32_t main, int32_t min, int32_t sub) = 0;
  virtual void PauseSyncAdjust(uint64_t short_id) = 0;

 protected:
  ~IUDTParam() = default;
};

class CUDTInsideParam final : public IUDTParam {
 public:
  // The process-wide registry.
  static CUDTInsideParam& GetInstance();

  // A registry of its own, for tests.
  CUDTInsideParam();
  ~CUDTInsideParam();
  CUDTInsideParam(const CUDTInsideParam&) = delete;
  CUDTInsideParam& operator=(const CUDTInsideParam&) = delete;

  void SetSkipInfoTable(const UDTSkipEntry* entries, uint32_t count, uint8_t mic) override;
  void GetTotalSendSpeed(uint32_t* kbps, uint32_t* pps) override;
  void GetTotalSendSpeed2(uint32_t* kbps, uint32_t* pps) override;
  void GetTotalAudioSendSpeed(uint32_t* kbps, uint32_t* pps) override;
  void GetTotalAudioSendSpeed2(uint32_t* kbps, uint32_t* pps) override;
  void GetTotalVideoSendSpeed(uint32_t* kbps, uint32_t* pps) override;
  void GetTotalVideoSendSpeed2(uint32_t* kbps, uint32_t* pps) override;
  void GetTotalRecvSpeed(uint32_t* kbps, uint32_t* pps) override;
  void GetTotalRecvSpeed2(uint32_t* kbps, uint32_t* pps) override;
  void GetTotalAudioRecvSpeed(uint32_t* kbps, uint32_t* pps) override;
  void GetTotalAudioRecvSpeed2(uint32_t* kbps, uint32_t* pps) override;
  void GetTotalVideoRecvSpeed(uint32_t* kbps, uint32_t* pps) override;
  void GetTotalVideoRecvSpeed2(uint32_t* kbps, uint32_t* pps) override;
  uint32_t GetRTT() override;
  bool GetUDTModeFlag() override;
  void ClearUDTMode() override;
  void SetSyncDiff(uint64_t short_id, int32_t main, int32_t min, int32_t sub) override;
  void PauseSyncAdjust(uint64_t short_id) override;

  // The UdtMode of the last send parameters.
  void SetUDTMode(uint32_t mode);
  uint32_t udt_mode();
  // Set once a non-zero loss rate before retransmission was computed.
  void SetLossSeen();

  // Registration by the sender and the receiver. Unregistering clears a slot only while it
  // still holds the given object.
  void RegisterCounter(UdtSpeed slot, UDTRateCounter* counter);
  void UnregisterCounter(UdtSpeed slot, const UDTRateCounter* counter);
  void RegisterRTT(CZUNRTT* rtt);
  void UnregisterRTT(const CZUNRTT* rtt);
  void RegisterReceiver(IUDTRecv* receiver);
  void UnregisterReceiver(const IUDTRecv* receiver);

  // From the last entry backwards, the first entry of the chosen table whose data length is
  // below span_ms. False when there is none.
  bool FindSkipEntryBelow(bool mic, uint32_t span_ms, UDTSkipEntry* found);

  // The callback object, null until one is linked.
  IUDTParamCallback* callback();
  void LinkCallback(IUDTParamCallback* callback);

 private:
  void ReadSpeed(UdtSpeed slot, uint32_t* kbps, uint32_t* pps, int log_level, const char* what);

  VLock lock_;
  IUDTParamCallback* callback_ = nullptr;
  std::vector<UDTSkipEntry> skip_other_;
  std::vector<UDTSkipEntry> skip_mic_;
  std::array<UDTRateCounter*, static_cast<size_t>(UdtSpeed::kCount)> counters_{};
  CZUNRTT* rtt_ = nullptr;
  bool loss_seen_ = false;
  uint32_t udt_mode_ = 0;
  IUDTRecv* receiver_ = nullptr;
};

class IUDTParamCallback {
 public:
  virtual uint32_t Reserved() { return 0; }
  virtual void AddDataLen(uint32_t ms) = 0;
  virtual void OnSetLostRateBeforeArq(uint32_t loss, uint32_t total, uint32_t real,
                                      uint32_t resend) = 0;
  virtual void SetCwnd(uint32_t cwnd) = 0;
  virtual bool GetUDTModeFlag() = 0;
  virtual void SetSyncDiff(uint64_t short_id, int32_t main, int32_t min, int32_t sub) = 0;
  virtual void PauseSyncAdjust(uint64_t short_id) = 0;

 protected:
  ~IUDTParamCallback() = default;
};

class CZUNInsideParam final : public IUDTParamCallback {
 public:
  static constexpr uint64_t kAveragingPeriodMs = 1000;

  // The process-wide callback, linked both ways with the process-wide registry.
  static CZUNInsideParam& GetInstance();

  // One of its own, linked both ways with `registry` (tests).
  CZUNInsideParam(CUDTInsideParam& registry, const IClock& clock);
  ~CZUNInsideParam();
  CZUNInsideParam(const CZUNInsideParam&) = delete;
  CZUNInsideParam& operator=(const CZUNInsideParam&) = delete;

  void AddDataLen(uint32_t ms) override;
  void OnSetLostRateBeforeArq(uint32_t loss, uint32_t total, uint32_t real,
                              uint32_t resend) override;
  void SetCwnd(uint32_t cwnd) override;
  bool GetUDTModeFlag() override;
  void SetSyncDiff(uint64_t short_id, int32_t main, int32_t min, int32_t sub) override;
  void PauseSyncAdjust(uint64_t short_id) override;

  // For the hello: the mean loss of the last closed averaging window (the result) and its
  // total, real and resend means. A window closes when samples exist and at least
  // kAveragingPeriodMs have passed since the last close; otherwise the last means come again.
  uint32_t GetLostRateBeforeArq(uint32_t* total, uint32_t* real, uint32_t* resend);
  // The queued-span sum and its sample count since the last call; both restart from 0.
  void TakeDataLen(uint32_t* sum, uint32_t* count);
  uint32_t cwnd();
  CUDTInsideParam& registry() { return registry_; }

 private:
  struct LossFigures {
    uint32_t loss = 0;
    uint32_t total = 0;
    uint32_t real = 0;
    uint32_t resend = 0;
  };

  VLock lock_;
  uint32_t data_len_sum_ = 0;
  uint32_t data_len_count_ = 0;
  CUDTInsideParam& registry_;
  LossFigures accumulated_;
  uint32_t sample_count_ = 0;
  uint32_t cwnd_ = 0;
  LossFigures averages_;
  uint64_t last_average_ms_ = 0;
  const IClock& clock_;
};
