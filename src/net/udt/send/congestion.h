// Congestion control of the reliable UDP sender: how many video packets may be in flight.
//
// The controller keeps a window of slots (one per video packet sent and not yet acknowledged),
// a window size (cwnd) between limits derived from the measured packet rate and RTT, and the
// count of free places (available). Every 200 ms or more, and after each ACK batch, it compares
// the loss before retransmission with a threshold: below it the window grows (in tenths of a
// packet by five configured steps, or along the CUBIC curve), above it the window shrinks by a
// configured percentage. Audio packets never take slots. Every 20 ms it gives the sender a
// send budget; it probes with one packet when the window is full and no ACK comes, and it
// switches the sender's double send on after long calm and off after long loss.
//
// Thread-safe: the controller's lock guards the window and its counters. Callbacks into the
// sender are made without it; when the sender's send lock is held too, it was taken first.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "net/udt/send/cubic.h"
#include "net/udt/send/pkg_stat.h"
#include "net/udt/send/send_params.h"
#include "net/udt/udt_lock.h"
#include "net/udt/udt_timer.h"

class CZUNRTT;
class CUDTInsideParam;

// The sender as the controller sees it.
class IZUNCongestionCallBack {
 public:
  // Send up to `budget` video packets now (0: let the sender choose from the window).
  virtual bool CheckSendDataAndLoss(uint32_t budget) = 0;
  // No budget: only resend what is due.
  virtual void OnCheckResend() = 0;
  virtual void SetDoubleSendFlag(uint8_t flag) = 0;

 protected:
  ~IZUNCongestionCallBack() = default;
};

// An unsent packet offered to the window.
struct UdtSendCandidate {
  uint32_t sequence = 0;
  uint8_t sub_type = 0;
};

class CZUNCongestion final : public VKYBTimer {
 public:
  static constexpr uint32_t kSendTimerId = 1003;
  static constexpr uint32_t kSendTimerMs = 20;
  static constexpr uint32_t kCheckTimerId = 1004;
  static constexpr uint32_t kCheckTimerMs = 100;
  static constexpr uint32_t kStartCwnd = 12;
  static constexpr uint32_t kStartMaxCwnd = 100;
  static constexpr uint32_t kStartMinCwnd = 5;
  static constexpr uint32_t kLossCheckMs = 200;
  static constexpr uint32_t kIdleTicksBeforeStop = 100;
  static constexpr uint32_t kDoubleSendSwitchChecks = 15;
  static constexpr uint32_t kDoubleSendLossRate = 300;
  static constexpr uint32_t kCubicAfterMs = 10000;

  CZUNCongestion(IZUNCongestionCallBack* sender, CZUNRTT* rtt, IUDTSendEventCallBack* events,
                 CUDTInsideParam& registry, UdtClock clock);
  ~CZUNCongestion() override;

  void Start();
  // The sender's Stop: timers off, cubic state cleared, not running.
  void Stop();
  void SetParams(const UDTSendParams& params);
  void CheckRunning();
  void OnTimer(uint32_t timer_id) override;

  // Which of the candidates may go: n is how many of them (audio included) the sender sends.
  int32_t SendData_GetNext(std::span<const UdtSendCandidate> candidates, uint32_t* n);
  void RecvAck_Congestion(uint32_t sequence, uint8_t sub_type, uint32_t first_send_time);
  void RemoveDataAddAvail(uint32_t sequence);
  void CheckLostRate_AfterACK();
  void ChangeCwndLimit(uint32_t video_packets_last_second);

  // Direct access by the sender.
  void set_has_data() { has_data_.store(true, std::memory_order_relaxed); }
  void set_lost_real();
  void set_send_loss_rate(uint32_t rate);
  void SetLastRemoved(uint32_t sequence) { stat_.SetLastRemoved(sequence); }
  void RequestResend(uint32_t sequence) { stat_.RequestResend(sequence); }
  int32_t available();

  // Readers of the state, for statistics and tests.
  uint32_t cwnd();
  uint32_t max_cwnd();
  uint32_t min_cwnd();
  uint32_t slot_count();
  uint32_t min_lr();
  bool running() const { return running_.load(std::memory_order_relaxed); }
  bool double_send_flag();
  CZUNPkgStat& stat() { return stat_; }

 private:
  struct Slot {
    uint32_t sequence = 0;
    bool in_flight = false;
  };

  void AvailChange(int64_t delta);
  void ReduceSender();
  uint32_t AddCwnd();
  void StartRunning(uint32_t now);
  void ReportCwnd();
  void OnSendTimer();
  void OnCheckTimer();
  // The window decision of one loss check; answers the double-send flag to pass on, or -1.
  int CheckWindow(uint32_t now, uint32_t rtt, uint32_t rttd, uint32_t loss);
  void SendBudget(uint32_t budget);

  IZUNCongestionCallBack* sender_;
  CZUNRTT* rtt_;
  CUDTInsideParam& registry_;
  UdtClock clock_;
  VLock lock_;
  std::vector<Slot> slots_;
  CZUNPkgStat stat_;
  net::Cubic cubic_;
  std::atomic<bool> running_{false};
  uint32_t cwnd_ = kStartCwnd;
  bool first_ack_log_ = true;
  uint32_t last_loss_check_ = 0;
  UdtLossRates rates_;
  uint32_t max_pkg_count_ = 0;
  int32_t available_ = 0;
  std::atomic<uint32_t> acks_since_tick_{0};
  uint32_t ticks_without_ack_ = 0;
  uint32_t loss_periods_ = 0;
  uint32_t last_loss_rate_ = 0;
  bool double_send_ = true;
  uint32_t high_loss_checks_ = 0;
  uint32_t low_loss_checks_ = 0;
  uint32_t low_avail_events_ = 0;
  uint32_t calm_checks_ = 0;
  int32_t min_available_ = 100;
  bool lost_real_ = false;
  bool cubic_allowed_ = false;
  uint32_t running_since_ = 0;
  uint32_t max_cwnd_ = kStartMaxCwnd;
  uint32_t min_cwnd_ = kStartMinCwnd;
  uint32_t smoothed_cwnd10_ = 0;
  uint32_t cwnd10_ = 0;
  uint16_t cwnd_loss_rate_ = 500;
  uint16_t cwnd_down_factor_ = 80;
  std::array<uint8_t, 8> up_steps_ = {20, 10, 4, 1, 1, 0, 0, 0};
  uint16_t min_base_ = 5;
  uint16_t max_base_ = 20;
  uint32_t limit_rtt_ = 0;
  std::atomic<bool> has_data_{false};
  uint16_t cwnd_loss_rate_after_udt_ = 0;
  uint32_t send_loss_rate_ = 0;
};
