// How many of the client's packets were lost before retransmission repaired them, measured on
// the sending side from acknowledgements: a window indexed by sequence number records, per
// packet, the send tick that came back with its ACK, how often it was resent and whether its
// ACK came late or twice. From it the congestion controller reads the before-ARQ loss rate,
// (lost + resends) / (packets + resends), smoothed, with a slowly rising base rate. The window
// learns a reordering allowance (the disorder tick) from late ACKs and leaves the newest
// packets within that allowance out of the count.
// Thread-safe: the window has its own lock, taken after every other lock of the send path.
#pragma once

#include <cstdint>
#include <vector>

#include "net/udt/udt_clock.h"
#include "net/udt/udt_lock.h"

class CUDTInsideParam;

// The congestion controller's loss-rate fields, in 1/10000.
struct UdtLossRates {
  uint32_t smoothed = 0;
  uint32_t min_lr = 10000;  // the base loss rate ("MinLR")
};

class CZUNPkgStat {
 public:
  static constexpr uint32_t kBlockEntries = 1024;
  static constexpr uint32_t kMaxAheadOfHighest = 500;
  static constexpr uint32_t kKeepMs = 2000;
  static constexpr uint32_t kStartUpMs = 1000;

  // `registry` receives the loss figures (its callback) and the loss-seen mark.
  CZUNPkgStat(CUDTInsideParam& registry, UdtClock clock);

  // An acknowledgement of `sequence`, first sent at `send_tick`.
  void RecvPkg(uint32_t sequence, uint32_t send_tick);
  // The sender resends `sequence`.
  void RequestResend(uint32_t sequence);
  // The sender gave `sequence` up.
  void SetLastRemoved(uint32_t sequence);
  // Recomputes the results of the window.
  void UpdateStat();
  // Updates and answers the smoothed loss rate, moving `rates` as the controller keeps them;
  // `running_since` is when the controller started running.
  uint32_t GetBeforeARQLossRate(UdtLossRates& rates, uint32_t running_since);

  struct Results {
    uint32_t total = 0;
    uint32_t lost = 0;
    uint32_t duplicates = 0;
    uint32_t late = 0;
    uint32_t resends = 0;
  };
  Results results();
  uint32_t base();
  uint32_t highest();
  uint32_t disorder_tick();

 private:
  static constexpr uint32_t kUnset = 0xFFFFFFFF;
  struct Entry {
    uint32_t send_tick = 0;
    uint8_t late = 0;
    uint8_t duplicate = 0;
    uint8_t resends = 0;
    uint8_t acked = 0;
  };

  // The offset of `sequence` in the window after making room for it; false to ignore it.
  bool Place(uint32_t sequence, uint32_t* offset);
  void RemoveOldData(uint32_t disorder);
  void ZeroAll();
  uint32_t Now() { return clock_.Now(); }
  uint32_t ReferenceNow() { return has_last_send_tick_ ? last_send_tick_ : Now(); }

  CUDTInsideParam& registry_;
  UdtClock clock_;
  VLock lock_;
  std::vector<Entry> entries_;
  uint32_t blocks_ = 1;
  uint32_t base_ = kUnset;
  uint32_t highest_ = 0;
  Results results_;
  uint32_t last_send_tick_ = 0;
  bool has_last_send_tick_ = false;
  uint32_t last_recv_time_ = 0;
  bool has_last_recv_time_ = false;
  uint32_t disorder_tick_ = 0;
  uint32_t last_removed_ = 0;
  bool has_last_removed_ = false;
};
