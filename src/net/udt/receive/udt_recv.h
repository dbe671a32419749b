// The reliable UDP receiver. The room network hands in every downlink UDT media frame; the
// receiver sorts each sender's packets of each sub type into a channel, drops duplicates,
// marks the gaps and asks the server for missing packets, and hands each packet back to the
// room network when that sender's output clock (its timeline) reaches the packet's media time
// stamp, paced and with audio/video sync.
//
// All of this runs on the receiver's own thread "UDTRecv", which wakes at least every 10 ms
// and runs one RunOnce pass: take the arrived packets, mark losses, apply sync differences,
// step the timelines and release what is due, ask for what is missing, age channels and count
// statistics. A receiver made without a thread is driven by calling RunOnce (tests, on a
// virtual clock).
//
// The room network is the only caller of the IUDTRecv slots and serialises them. The
// receive entry and the setters run on the room network's threads; everything else on the
// receiver thread. The data lock guards the arrived-packet list and the tick extension, the
// parameter lock the change marks and the clear request, the statistics lock the downlink
// counters, the sync lock the sync differences, and the snapshot lock what the getters read;
// no two are held at once. The work is split by concern over several files:
// udt_recv.cpp (life cycle, receive entry, processing cycle), recv_params.cpp, recv_loss.cpp
// (loss marking and resend requests), recv_timeline.cpp, recv_stats.cpp, recv_output.cpp.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "net/udt/rate_counter.h"
#include "net/udt/receive/recv_types.h"
#include "net/udt/receive/relaxed.h"
#include "net/udt/receive/udt_recv_interface.h"
#include "net/udt/udt_clock.h"
#include "net/udt/udt_lock.h"
#include "net/udt/udt_thread.h"
#include "platform/os/event.h"

class CUDTInsideParam;

class CZUNUdtRecv final : public VThread, public IUDTRecv {
 public:
  static constexpr uint32_t kWakeMs = 10;
  static constexpr uint32_t kRoomEntered = 3;
  static constexpr uint32_t kMaxSyncDiffs = 20;
  // The most packets that wait for the thread. The longest hold the parameters allow
  // (TimelineDeltaMax, 65535 ms) at a packet every millisecond: a thread that stalls longer
  // loses packets, never memory without limit.
  static constexpr size_t kMaxIncomingPackets = 65535;
  // How long Stop lets receive calls that are under way finish before the thread is joined.
  static constexpr uint32_t kStopPauseMs = 200;
  static constexpr uint32_t kVersion = 1985;
  static constexpr uint32_t kPlatform = 113;

  // With `own_thread` false no thread is started: the owner calls RunOnce. `registry` defaults
  // to the process-wide one.
  explicit CZUNUdtRecv(IUDTRecvEventCallBack* sink, UdtClock clock = UdtClock(),
                       CUDTInsideParam* registry = nullptr, bool own_thread = true);
  ~CZUNUdtRecv() override;

  void Stop() override;
  void Start() override;
  void UDTSetRecvRTT(uint32_t rtt_ms) override;
  void UDTSetRecvParams(const UDTRecvParams* params) override;
  void GetRecvLossInfo(uint32_t* rate, uint32_t* total, uint32_t* received,
                       uint32_t* per_event) override;
  void GetDownPacketRecvInfo(uint32_t* total, uint32_t* received, uint32_t* bytes,
                             uint32_t* first_iframe) override;
  void UDTEnableReGetPkg(bool enable) override;
  void SetRoomState(uint32_t state) override;
  bool UDTReceiveNetData(uint32_t seq, uint64_t uin, uint32_t frame_seq, uint16_t tick,
                         uint8_t sub_type, IUDTRawData* raw, uint32_t length) override;
  void ClearRecvChn(uint64_t uin, uint32_t kind) override;
  void GetRecvSummary(uint32_t out[5]) override;
  uint32_t GetUinRecvStats(UinRecvStat* out, uint32_t max) override;
  void SetSyncDiff(uint64_t uin, int32_t main, int32_t min, int32_t sub) override;
  void PauseSyncAdjust(uint64_t uin) override;

  // One pass of the receiver thread's loop.
  void RunOnce();

  // Readers for tests, valid between passes.
  const stUinDataBuf* FindChannelForTest(uint64_t uin, uint8_t sub_type) const;
  const stUinDataInfo* FindInfoForTest(uint64_t uin) const;
  uint32_t timeline_delta() const { return TimelineDelta; }
  uint32_t timeline_delta_max() const { return m_dwTimelineDeltaMax; }
  uint32_t request_interval() const { return m_dwRequestInterval; }
  uint32_t buf_fast_factor() const { return BufFastFactor; }
  uint32_t buf_slow_factor() const { return BufSlowFactor; }
  uint32_t out_delay() const { return OutDelay; }
  uint32_t mode() const { return Mode; }
  uint32_t room_state() const { return m_dwRoomState; }
  uint32_t down_loss() const { return m_dwDownLoss; }

 protected:
  void Run() override;

 private:
  // Change marks of the parameters.
  static constexpr uint32_t kTimelineDeltaMark = 1;
  static constexpr uint32_t kModeMark = 0x10000;

  using ChannelMap = std::map<ChannelKey, stUinDataBuf>;
  using InfoMap = std::map<uint64_t, stUinDataInfo>;

  uint32_t Now() const { return clock_.Now(); }
  bool LowDelay() const { return (Mode & kModeLowDelay) != 0; }
  bool SpeedMode() const { return (Mode & kModeSpeed) != 0; }
  stUinDataBuf* FindChannel(uint64_t uin, uint8_t sub_type);
  stUinDataInfo* FindInfo(uint64_t uin);
  stUinDataInfo& InfoFor(uint64_t uin);
  bool HasChannelOf(uint64_t uin) const;
  // Removes a channel with the no-packet notice; the user's info goes with its last channel
  // when `drop_info` is set. Answers the next channel.
  ChannelMap::iterator RemoveChannel(ChannelMap::iterator it, bool drop_info);
  void LowerUserCount();
  // The end of the loop: statistics and every map freed.
  void FinishRun();
  void Deliver(stUdtRecvPkt& pkt, uint32_t* out, const char* who);
  // Hands a due packet over and counts it; answers whether the channel had output before.
  bool HandOver(stUinDataBuf& channel, stUdtRecvPkt& pkt, const char* who);

  // Processing of arrived packets (udt_recv.cpp).
  void ProcessIncoming();
  void OnDataHandle(stUdtRecvPkt pkt);
  bool IsDuplicate(stUdtRecvPkt& pkt, stUinDataBuf& channel);
  void HandleLatePacket(stUdtRecvPkt& pkt, stUinDataBuf& channel, stUinDataInfo& info);
  void CarryOutClear(uint32_t kind, const std::vector<uint64_t>& uins);

  // Loss marking and resend requests (recv_loss.cpp).
  void CalcAudPreLost(std::map<uint32_t, stUdtRecvPkt>& pkts);
  int32_t CalcVidLostInfo(stUinDataBuf& channel);
  bool IsResendActive() const;
  void CheckTimeOutNew();
  void CheckLostGap(stUdtRecvPkt& pkt, stUinDataInfo& info, stUinDataBuf& channel, uint32_t spacing,
                    uint32_t not_resend, std::vector<uint32_t>& lost);
  bool IsNotNeedResend(const stUdtRecvPkt& pkt, uint32_t* not_resend) const;
  void CheckPkgRequestFail();
  void SendResendRequest(const LostMap& lost);

  // Timeline (recv_timeline.cpp).
  void CalcTimelineMaxMin(const stUdtRecvPkt& pkt, bool resent);
  void CalcTimelineOut(uint64_t uin, stUinDataInfo& info);
  uint32_t FindTimeStampJump(uint64_t uin, uint32_t timeline_out, uint32_t threshold);
  void UdtModeProcessNew();

  // Statistics and channel aging (recv_stats.cpp).
  void CheckLossRateAndChnClear();
  void PeriodicCheck();
  void InternalUDTCalcRecvLoss();
  void PrintStatInfo();
  void PublishSnapshot();

  // Paced output and sync (recv_output.cpp).
  void OutputByTimeline();
  bool OutPutDelay(stUinDataBuf& channel, uint64_t uin, uint8_t sub_type);
  uint32_t OutPacketAudio(stUinDataBuf& channel, uint64_t uin);
  uint32_t OutPacketVideo(stUinDataBuf& channel, uint64_t uin, uint8_t sub_type);
  void SyncStep(stUinDataBuf& channel, const stUinDataInfo& info);
  void ResetLinkMicQuickOut(stUinDataBuf& channel, uint64_t uin, uint8_t sub_type,
                            stUinDataInfo& info);
  void HandleSyncDiff();
  void CalcVidGopInfo(stUinDataBuf& channel, stUdtRecvPkt& pkt);
  void OutVideoStatInfo(stUinDataBuf& channel, const stUdtRecvPkt& pkt);
  void SendAudioPkgDirectly(stUdtRecvPkt& pkt);

  IUDTRecvEventCallBack* sink_;
  UdtClock clock_;
  CUDTInsideParam& registry_;
  const bool own_thread_;

  VLock data_lock_;
  std::list<stUdtRecvPkt> incoming_;
  bool incoming_full_logged_ = false;  // under data_lock_: once per time the limit is reached
  std::map<ChannelKey, TickExtendEntry> tick_extend_;

  ChannelMap m_mapUinInPkt;
  std::atomic<bool> stopped_{true};
  KybEvent wake_;
  uint32_t m_dwRecvStartTime = 0;
  uint32_t last_scan_tick_ = 0;
  bool scan_started_ = false;

  Relaxed<uint32_t> m_dwRequestInterval{200};
  Relaxed<uint32_t> m_dwFirstReGetTime{300};
  uint32_t last_fail_check_tick_ = 0;
  bool fail_check_started_ = false;
  Relaxed<uint32_t> m_dwTimelineDeltaMax{6000};
  Relaxed<uint32_t> m_dwRTT{0};
  Relaxed<uint32_t> m_dwAddDelay{0};

  uint32_t last_channel_check_tick_ = 0;
  bool channel_check_started_ = false;
  uint32_t interval_expected_ = 0;
  uint32_t interval_received_ = 0;
  uint32_t interval_loss_events_ = 0;
  uint32_t channel_checks_ = 0;

  Relaxed<bool> EnableReGetPkg{true};

  uint32_t last_loss_calc_tick_ = 0;
  uint32_t recv_loss_rate_ = 0;
  uint32_t recv_loss_total_ = 0;
  uint32_t recv_loss_received_ = 0;
  uint32_t recv_loss_per_event_ = 0;

  Relaxed<uint32_t> m_dwDownLoss{0};

  Relaxed<uint32_t> CalcTimer{2000};
  Relaxed<uint32_t> TimelineDelta{1000};
  Relaxed<uint32_t> Mode{0};
  Relaxed<uint32_t> OutDelay{500};

  VLock param_lock_;
  uint32_t change_marks_ = 0;
  uint32_t clear_request_ = 0;
  std::vector<uint64_t> clear_uins_;

  Relaxed<uint32_t> m_dwRoomState{0};
  InfoMap m_mapUinDataInfo;

  uint32_t first_scan_tick_ = 0;
  bool first_scan_set_ = false;
  bool past_first_two_seconds_ = false;

  VLock stats_lock_;
  uint32_t down_packets_ = 0;
  uint32_t down_bytes_ = 0;
  uint32_t first_seq_less_one_ = 0;
  uint32_t highest_seq_ = 0;
  uint32_t down_loss_max_ = 0;
  uint32_t down_loss_min_ = 0xFFFFFFFF;
  uint32_t down_loss_last_ = 0;
  uint32_t down_loss_sum_ = 0;
  uint32_t down_loss_count_ = 0;
  std::unique_ptr<UDTRateCounter> total_counter_;
  std::unique_ptr<UDTRateCounter> audio_counter_;
  std::unique_ptr<UDTRateCounter> video_counter_;

  Relaxed<uint32_t> PushGopN{2};
  Relaxed<uint32_t> MinDelay{500};
  Relaxed<uint32_t> first_iframe_record_{0};
  uint32_t log_print_ = 1;
  uint32_t channel_clears_ = 0;
  uint32_t user_count_ = 0;
  uint32_t last_flag_reset_tick_ = 0;
  bool flag_reset_started_ = false;

  VLock sync_lock_;
  std::list<SyncDiffEntry> sync_diffs_;
  uint32_t sync_pause_tick_ = 0;
  uint64_t sync_pause_uin_ = 0;

  Relaxed<uint32_t> NormalDelay{0};
  Relaxed<uint32_t> MaxResendCnt{65535};
  Relaxed<uint32_t> ResendScanTime{0};
  Relaxed<uint32_t> ResendTimeDelta{0};
  Relaxed<uint32_t> m_dwMinLossOfResend{0};
  Relaxed<uint32_t> FirstReqLimit{0};
  Relaxed<uint32_t> CntOfCtrlReqTimeDelta{2};
  Relaxed<uint32_t> CalcTimelineChangeRange{500};
  Relaxed<uint32_t> CalcTimelineChangValue{1};
  Relaxed<uint32_t> JitterChangeRange{25};
  Relaxed<uint32_t> BufExtBigDelta{3000};
  Relaxed<uint32_t> BufExtSmallDelta{500};
  Relaxed<uint32_t> BufJitterFactor{12};
  Relaxed<uint32_t> LossFactor{2000};
  Relaxed<uint32_t> ScaleFactor{1000};
  Relaxed<uint32_t> BufFastFactor{12};
  Relaxed<uint32_t> BufSlowFactor{8};
  Relaxed<uint32_t> ResetTimelineValue{1000};

  // What the getters read, published at the end of every pass.
  mutable VLock snapshot_lock_;
  std::vector<UinRecvStat> snapshot_stats_;
  uint32_t snapshot_channels_ = 0;
  uint32_t snapshot_clears_ = 0;
};
