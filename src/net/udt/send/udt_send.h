// The reliable UDP sender: makes the client's outgoing voice packets reliable over the room
// channel.
//
// The room network encodes every outgoing media packet as a UDT frame with its own sequence
// number and hands it in. The sender keeps each packet, ordered by sequence, until the server
// acknowledges it or it expires; resends unacknowledged packets after a resend time derived
// from the measured RTT; may send extra copies of resent audio (double send); measures the
// send loss rate; and, with congestion control on, lets the congestion controller decide every
// 20 ms how many new packets go out. Every transmission goes through the room network's
// UDTSendData. Timers 1001 (here), 1003 and 1004 (the controller's) are armed through the room
// network and fire on its task thread, which passes them to OnUDTTimer.
//
// Thread-safe: packets come from the media thread, timers and acknowledgements from the room
// network's task thread. The send lock guards the queue, the send records and the parameters;
// the controller's lock is always taken after it, and the packet statistics, the clock and the
// parameter registry after both. The room network's events (UDTSendData, the timers) are
// called with these locks held.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "net/udt/rate_counter.h"
#include "net/udt/send/congestion.h"
#include "net/udt/send/rtt_estimator.h"
#include "net/udt/send/send_params.h"
#include "net/udt/udt_clock.h"
#include "net/udt/udt_lock.h"
#include "net/udt/udt_timer.h"
#include "net/udt/wire/raw_data.h"

class CUDTInsideParam;

class IUDTSend {
 public:
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  // False when congestion control holds the packet and sends it itself; true when the caller
  // must send the frame (the sender only tracks it). False for a null frame too.
  virtual bool UDTSaveRawData(IUDTRawData* frame, uint32_t length, uint32_t sequence,
                              uint8_t sub_type) = 0;
  virtual bool UDTRecvACK(const uint32_t* sequences, uint32_t count) = 0;
  virtual void UDTSetSendParams(const UDTSendParams& params) = 0;
  virtual void SetHelloRTT(uint32_t ms) = 0;
  // Loss rate (1/10000), packets counted, packets acknowledged, loss flag (100 or 0).
  virtual void GetSendLossInfo(uint32_t* loss_rate, uint32_t* counted, uint32_t* acknowledged,
                               uint32_t* loss_flag) = 0;
  virtual void UDTEnableResend(uint8_t flag) = 0;
  virtual void UDTEnableCongestion(uint8_t flag) = 0;
  virtual bool CheckSendDataAndLoss(uint32_t budget) = 0;
  virtual bool IsSendQueueFull() = 0;
  virtual void OnUDTTimer(uint32_t timer_id) = 0;

 protected:
  ~IUDTSend() = default;
};

// One packet waiting for its acknowledgement.
struct tagUDTSendPacket : udtns::VRefCountSafe {
  uint32_t sequence = 0;
  bool sent = false;  // first_send_time is valid
  uint32_t first_send_time = 0;
  uint32_t last_send_time = 0;
  AVScopePtr<IUDTRawData> frame;  // held only while congestion control is on
  uint32_t resend_count = 0;
  uint32_t enqueue_time = 0;
  uint8_t sub_type = 0;
  uint8_t double_send_count = 0;
  bool resent = false;
};

class CZUNUdtSend final : public VKYBTimer, public IUDTSend, public IZUNCongestionCallBack {
 public:
  static constexpr uint32_t kCheckPacketTimerId = 1001;
  static constexpr uint32_t kCheckPacketTimerMs = 100;
  static constexpr uint32_t kUnusedTimerId = 1002;
  static constexpr uint32_t kStartResendTimeMs = 1100;
  static constexpr uint32_t kStoppedResendTimeMs = 200;
  static constexpr uint32_t kDoubleSendSpacingMs = 20;
  static constexpr uint32_t kDoubleSendLimit = 2;
  static constexpr uint32_t kHardExpiryExtraMs = 3000;
  static constexpr uint32_t kResentSampleGapMs = 1000;
  static constexpr uint32_t kSyntheticSampleAfterMs = 2000;
  static constexpr uint32_t kSyntheticSampleExtraMs = 200;
  static constexpr uint32_t kMinCheckGapMs = 10;
  static constexpr uint32_t kMaxAudioPerCheck = 11;
  static constexpr uint32_t kForcedRttFactor = 2;
  static constexpr uint32_t kResendReportMs = 2000;
  static constexpr uint32_t kVersion = 1985;
  static constexpr uint32_t kPlatform = 113;

  // `registry` defaults to the process-wide one.
  explicit CZUNUdtSend(IUDTSendEventCallBack* events, UdtClock clock = UdtClock(),
                       CUDTInsideParam* registry = nullptr);
  ~CZUNUdtSend() override;

  bool Start() override;
  void Stop() override;
  bool UDTSaveRawData(IUDTRawData* frame, uint32_t length, uint32_t sequence,
                      uint8_t sub_type) override;
  bool UDTRecvACK(const uint32_t* sequences, uint32_t count) override;
  void UDTSetSendParams(const UDTSendParams& params) override;
  void SetHelloRTT(uint32_t ms) override;
  void GetSendLossInfo(uint32_t* loss_rate, uint32_t* counted, uint32_t* acknowledged,
                       uint32_t* loss_flag) override;
  void UDTEnableResend(uint8_t flag) override;
  void UDTEnableCongestion(uint8_t flag) override;
  bool CheckSendDataAndLoss(uint32_t budget) override;
  bool IsSendQueueFull() override;
  void OnUDTTimer(uint32_t timer_id) override;

  void OnCheckResend() override;
  void SetDoubleSendFlag(uint8_t flag) override;
  // Timer 1001: the queue measurement.
  void OnTimer(uint32_t timer_id) override;

  // Sends what the window allows; answers the controller's verdict or 0xFFFFFFFF.
  uint32_t CheckSendData(uint32_t budget);

  // Readers for statistics and tests.
  uint32_t resend_time();
  UDTSendParams params();
  size_t queue_size();
  uint32_t queued_span();
  CZUNCongestion& congestion() { return *congestion_; }
  CZUNRTT& rtt() { return rtt_; }

 private:
  struct SendRecord {
    bool sent = false;
    uint32_t send_time = 0;
    bool acknowledged = false;
    bool dropped_unsent = false;
  };
  using Queue = std::map<uint32_t, AVScopePtr<tagUDTSendPacket>>;
  enum class Removal { kNone, kRemoved };

  void RecomputeResendTime();
  void Transmit(const tagUDTSendPacket& packet);
  void CountKind(const tagUDTSendPacket& packet, uint32_t bytes);
  // OnCheckResend's steps for a sent packet; may erase it (then `it` moves on).
  Removal CheckSentPacket(Queue::iterator& it, uint32_t now, bool from_send_check,
                          uint32_t* resent_video);
  void RemoveSent(Queue::iterator& it, uint32_t now, bool from_send_check);
  void CheckDataRemoveWhenNoResend(const tagUDTSendPacket& packet, uint32_t now);
  void CheckDoubleSendData(tagUDTSendPacket& packet, uint32_t now);
  void CountVideoForWindowLimit(uint32_t now);
  void InternalUDTCalcSendLoss(uint32_t now);
  void OnTimer_CheckPacket();
  void CreateCounters();
  void FreeCounters();

  IUDTSendEventCallBack* events_;
  UdtClock clock_;
  CUDTInsideParam& registry_;
  VLock send_lock_;
  Queue queue_;
  std::map<uint32_t, SendRecord> records_;
  bool started_ = false;
  UDTSendParams params_;
  uint32_t resend_time_ = kStartResendTimeMs;
  uint32_t double_send_spacing_ = kDoubleSendSpacingMs;
  uint32_t double_send_limit_ = kDoubleSendLimit;
  std::atomic<uint8_t> double_send_{1};
  std::atomic<uint8_t> resend_enabled_{1};
  uint32_t last_loss_calc_ = 0;
  uint32_t loss_rate_ = 0;
  uint32_t loss_counted_ = 0;
  uint32_t loss_acknowledged_ = 0;
  uint32_t loss_flag_ = 0;
  CZUNRTT rtt_;
  std::unique_ptr<CZUNCongestion> congestion_;
  std::unique_ptr<UDTRateCounter> total_counter_;
  std::unique_ptr<UDTRateCounter> new_data_counter_;
  std::unique_ptr<UDTRateCounter> audio_counter_;
  std::unique_ptr<UDTRateCounter> video_counter_;
  uint32_t last_check_ = 0;
  bool has_checked_ = false;
  uint32_t video_in_second_ = 0;
  uint32_t second_start_ = 0;
  bool second_open_ = false;
  std::atomic<uint8_t> congestion_enabled_{1};
  bool has_data_ = false;
  uint32_t queued_span_ = 0;
  uint32_t resend_counter_ = 0;
  uint32_t resend_period_start_ = 0;
  uint32_t last_rtt_sample_ = 0;
};
