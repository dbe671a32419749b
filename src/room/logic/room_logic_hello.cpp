// The hello loop, the connection watch and the status line of the room logic.
#include <algorithm>
#include <cstdio>
#include <string>

#include "net/udt/inside_param.h"
#include "room/logic/room_logic.h"
#include "services/reports/quality_accumulators.h"

using nsvyra::av::AVQualityReport;
#include "room/room_log.h"

namespace {
// Return codes of a hello reply that mean the server has refused this client.
bool IsRefusal(int32_t code) { return code == -12 || code == -11 || code == -10 || code == -8; }
// A bit rate in kbit/s (or a packet rate) over d ms, rounded up; 0 over no time.
uint32_t RateOver(uint64_t amount, uint64_t scale, uint32_t d_ms) {
  // A zero interval would divide by zero, so it yields a rate of 0. Hello_OnCallback passes 0 when
  // the ticks of a hello run backwards.
  if (d_ms == 0) return 0;
  // Bits per millisecond equal kbit/s, so bytes take scale 8 and packet counts take scale 1000.
  // Adding d_ms - 1 rounds up: 1000 bytes over 2000 ms give 9999 / 2000 = 4, while 1001 bytes give
  // 10007 / 2000 = 5. The 64-bit product keeps large byte counts from overflowing.
  return static_cast<uint32_t>((amount * scale + d_ms - 1) / d_ms);
}
}  // namespace

// The work is handed to the task under a name. The hello job is made only when a sink exists, but
// the three timers start either way; OnTimer checks the sink again before it runs a hello.
void CZUNRoomLogic::StartHello() {
  RunOnTask("AsynStartHello", [this] {
    AVScopePtr<IZUNCsProcessor> network = this->network();
    if (sink()) {
      auto job = MakeRef<Cs0x115_0x116::CCsCmdJob>();
      job->AttachNetwork(network.get());
      {
        // An entry time of 0 marks the first interval: RunHello then works the entry time out from
        // the elapsed ticks. The tick is cut to 32 bits, like the ticks in the hello record it is
        // compared with.
        ScopedLock hold(stats_lock_);
        entry_time_s_ = 0;
        entry_tick_ms_ = static_cast<uint32_t>(clock().NowMs());
      }
      // RunHello fetches the job under this same lock. The statistics lock was released at the end
      // of the block above, so the two are not nested here.
      ScopedLock hold(state_lock_);
      hello_job_ = std::move(job);
    }
    SetTimer(kHelloPeriodMs, kHelloTimer, /*one_shot=*/false);
    SetTimer(kStatusPeriodMs, kStatusTimer, /*one_shot=*/false);
    SetTimer(kSettingsPeriodMs, kSettingsTimer, /*one_shot=*/false);
    // The first tick sends the position.
    position_pending_ = true;
  });
}

// Takes stats_lock_ itself, so ReadUdtReceiveChannels calls it in its loop, before it takes that
// lock for its own results.
uint32_t CZUNRoomLogic::GetRTT() const {
  ScopedLock hold(stats_lock_);
  return rtt_ms_;
}

void CZUNRoomLogic::OnTimer(uint32_t timer_id) {
  // Runs on a tick of whichever timer fires, before the id is looked at, so the rates also advance
  // while no hello can be sent.
  rates_.OnTimerTick();
  switch (timer_id) {
    case kHelloTimer:
      // Outside the room or without a sink neither the hello nor the connection watch runs,
      // although the timer keeps ticking.
      if (GetRoomState() == kRoomStateInRoom && sink()) {
        RunHello();
        WatchBreak();
      }
      break;
    case kStatusTimer:
      WriteStatusLine();
      break;
    case kSettingsTimer:
      // The exchange reads and clears the flag in one step, so a request raised during the send is
      // kept for the next tick rather than wiped out.
      if (position_pending_.exchange(false)) {
        SendGameReport(self_x_, self_y_, self_z_, recv_range_, nullptr);
      }
      SendPendingRoute();
      break;
    default:
      break;
  }
}

// Builds one hello in a fixed order: read the transport's figures, let the sink fill the record,
// add the counters, send, copy the result into the enter info, then restart the counters. The
// restart must come last, because the earlier steps still read the interval that is ending. Locks
// are held for short blocks, and the calls to the sink and the job are made outside them.
void CZUNRoomLogic::RunHello() {
  AVScopePtr<IZUNRoomSink> target = sink();
  // Reading clears the flag, so the selection has to be raised again between two hellos to last.
  // The sink hears of changes only, not of each hello.
  const bool selected = self_audio_selected_.exchange(false);
  if (selected != last_selected_notified_) {
    last_selected_notified_ = selected;
    if (target) target->OnSelfAudioBeSelected(this, selected);
  }
  // The reliable-UDP figures, while a sender or receiver runs.
  AVScopePtr<IZUNCsProcessor> network = this->network();
  const bool udt_send = network && network->IsUDTSendStarted();
  const bool udt_recv = network && network->IsUDTRecvStarted();
  // The arrays start at zero, so a stopped sender or receiver also clears the loss figures stored
  // below instead of leaving old ones.
  uint32_t send_stat[4] = {}, recv_stat[4] = {}, down[4] = {};
  UdtSendFigures sent;
  if (udt_send) {
    network->GetUDTSendStat(send_stat);
    sent = ReadUdtSendFigures(*network, send_stat);
  }
  if (udt_recv) {
    network->GetUDTRecvStat(recv_stat);
    ReadUdtReceiveChannels(*network);
    network->GetDownPacketRecvInfo(down);
  }
  {
    ScopedLock hold(stats_lock_);
    udt_send_loss_ = static_cast<uint16_t>(send_stat[0]);
    udt_send_second_ = static_cast<uint16_t>(send_stat[3]);
    udt_recv_loss_ = static_cast<uint16_t>(recv_stat[0]);
    udt_recv_second_ = static_cast<uint16_t>(recv_stat[3]);
    udt_send_running_ = udt_send;
    udt_recv_running_ = udt_recv;
  }
  auto record = MakeRef<Cs0x115_0x116::tagDataSend>();
  // The sink gets the record before the counters go in, so whatever it writes to the fields
  // assigned below is replaced. A time it has set is kept, and the CPU figures are not touched
  // here at all.
  if (target) target->OnHelloStat(this, record.get());
  const uint64_t now_ms = clock().NowMs();
  {
    ScopedLock hold(stats_lock_);
    record->entry_tick_ms = entry_tick_ms_;
    if (record->time == 0) record->time = static_cast<uint32_t>(clock().WallMs() / 1000);
    record->tick_ms = static_cast<uint32_t>(now_ms);
    // The unsigned difference of the 32-bit ticks stays right when the tick counter wraps between
    // two hellos.
    const uint32_t elapsed_s = (record->tick_ms - record->entry_tick_ms) / 1000;
    // The stored entry time is used only when it lies before the record's time. On the first
    // hello, or after the wall clock was set back, it is derived: time 1000 with 2 s elapsed gives
    // 998.
    record->entry_time_s = (entry_time_s_ == 0 || entry_time_s_ >= record->time)
                               ? record->time - elapsed_s
                               : entry_time_s_;
    // Before a sequence number has been seen the span is 0. The larger of span and received count
    // is what was expected: a span of 10 with 8 received gives 10, and with 12 received gives 12,
    // so there are never fewer expected than received.
    const uint32_t span = seq_started_ ? last_seq_ - first_seq_ : 0;
    record->packets_received = packets_received_;
    record->packets_expected = std::max(span, packets_received_);
    record->bytes_received = bytes_received_;
    record->rtt_ms = rtt_ms_;
    record->downlink_loss_percent =
        static_cast<uint16_t>(std::min<uint32_t>(rates_.HelloLossFigure(), 0xFFFF));
    record->udt_send_second = udt_send ? send_stat[1] : packets_sent_;
    record->udt_send_third = udt_send ? send_stat[2] : packets_sent_;
    record->udt_send_loss = udt_send ? send_stat[0] : 0;
    // A running receiver has its own counts, which replace the ones taken from the sequence
    // numbers above. The loss percentage goes to 0 with them.
    if (udt_recv) {
      record->udt_recv_loss = recv_stat[0];
      record->udt_recv_second = recv_stat[1];
      record->udt_recv_third = recv_stat[2];
      record->packets_expected = down[0];
      record->packets_received = down[1];
      record->bytes_received = down[2];
      record->downlink_loss_percent = 0;
    }
    record->video_uplink_loss = uplink_loss_;
    record->video_total = udt_send ? sent.total : packets_sent_;
    record->video_real = udt_send ? sent.real : packets_sent_;
    record->bytes_sent = bytes_sent_;
    record->packets_sent = packets_sent_;
  }
  // Has to follow the block above, since with UDT on it overwrites bytes_sent and packets_sent. It
  // also takes stats_lock_ itself, hence the call outside the block.
  ReadUdtSpeeds(*record);
  AVScopePtr<Cs0x115_0x116::CCsCmdJob> job;
  {
    // Copies the reference, so the job stays alive during Send without state_lock_ being held.
    ScopedLock hold(state_lock_);
    job = hello_job_;
  }
  {
    ScopedLock hold(stats_lock_);
    // Loss in parts of ten thousand: 190 received of 200 expected is 9500, so the loss is 500. The
    // inner minimum holds a surplus of received packets at 0 loss instead of letting the
    // subtraction wrap, and nothing expected counts as no loss.
    downlink_loss_ =
        record->packets_expected == 0
            ? 0
            : static_cast<uint16_t>(
                  10000 - std::min<uint64_t>(10000, uint64_t{record->packets_received} * 10000 /
                                                        record->packets_expected));
    downlink_percent_ = record->downlink_loss_percent;
  }
  // Without a job the function leaves before the restart below, so the counters go on adding up
  // into the next hello.
  if (!job) return;
  job->Send(record.get(), hello_callback_.get());
  UpdateEnterInfo(*record);
  // The loss figure of this count was read into the record above, so restarting it any earlier
  // would lose the interval.
  rates_.RestartHelloCount();
  // The hello statistics restart with every hello.
  ScopedLock hold(stats_lock_);
  // The end of this interval becomes the start of the next, taken from the record rather than from
  // the clock, so the time spent sending is not left out.
  entry_time_s_ = record->time;
  entry_tick_ms_ = record->tick_ms;
  packets_sent_ = bytes_sent_ = packets_received_ = bytes_received_ = 0;
  seq_started_ = false;
}

// Called only while the UDT sender runs. It stores the uplink loss, adds samples to the quality
// report and returns the total and real figures, which RunHello puts into the record.
CZUNRoomLogic::UdtSendFigures CZUNRoomLogic::ReadUdtSendFigures(IZUNCsProcessor& network,
                                                                const uint32_t stat[4]) {
  CZUNInsideParam& inside = CZUNInsideParam::GetInstance();
  UdtSendFigures figures;
  uint32_t resend = 0;
  const uint32_t loss = inside.GetLostRateBeforeArq(&figures.total, &figures.real, &resend);
  {
    // Until the next hello reply replaces it (while the server has not switched UDT on).
    ScopedLock hold(stats_lock_);
    uplink_loss_ = static_cast<uint16_t>(loss);
  }
  AVQualityReport& report = AVQualityReport::GetInstance();
  report.AddChannelSample(nsvyra::av::kSendLossRateRaw, loss);
  report.AddChannelSample(nsvyra::av::kSendLossRateResend, stat[0]);
  // The resend rate is in parts of ten thousand: 5 resent of 200 in total give 250. The product is
  // 64 bits wide to avoid overflow, and a total of 0 reports 0.
  report.AddChannelSample(
      nsvyra::av::kSendResendRate,
      figures.total == 0 ? 0 : static_cast<uint32_t>(uint64_t{resend} * 10000 / figures.total));
  report.AddChannelSample(nsvyra::av::kSendAvgRtt, inside.registry().GetRTT());
  // The transport keeps no samples of skipped frames.
  report.AddChannelSample(nsvyra::av::kSendSkipFrameRate, 0);
  return figures;
}

// Turns the receiver's channel list into two packed delay words for the summary and into report
// values for each sender's channel.
void CZUNRoomLogic::ReadUdtReceiveChannels(IZUNCsProcessor& network) {
  uint32_t summary[5] = {};
  network.GetUDTRecvInfo(summary);
  // Leaving here keeps the channels and delay words of the previous hello; they are not cleared.
  if (summary[0] == 0) return;
  std::array<UinRecvStat, kMaxUdtChannels> channels{};
  // The count returned is capped at the array size, so the loop cannot read past the end.
  const uint32_t count = std::min<uint32_t>(
      network.GetUDTRecvChnInfo(channels.data(), kMaxUdtChannels), kMaxUdtChannels);
  AVQualityReport& report = AVQualityReport::GetInstance();
  uint32_t words[2] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const UinRecvStat& entry = channels[i];
    // Stream types 2, 7, 3 and 1 are the report's channels 0, 2, 1 and 3.
    uint32_t report_channel = 0;
    switch (entry.sub_type) {
      case 2:
        report_channel = 0;
        break;
      case 7:
        report_channel = 2;
        break;
      case 3:
        report_channel = 1;
        break;
      case 1:
        report_channel = 3;
        break;
      default:
        // Continues the for loop, not the switch: a channel of another type adds neither to the
        // words nor to the report.
        continue;
    }
    // Each delay is limited to 16 bits so that it cannot spill into the other half of its word.
    const uint32_t figure = std::min<uint32_t>(entry.real_avg_delay, 0xFFFF);
    const bool high = entry.sub_type == 2 || entry.sub_type == 7;
    const bool first_word = entry.sub_type == 2 || entry.sub_type == 1;
    // Types 2 and 1 share the first word and types 7 and 3 the second, with 2 and 7 in the high
    // halves. A delay of 100 for type 2 and 40 for type 1 give 100 << 16 | 40, which is 6553640.
    words[first_word ? 0 : 1] |= high ? figure << 16 : figure;
    // An entry without a uin still counts in the delay words above, but there is no sender to file
    // report values under.
    if (entry.uin == 0) continue;
    using namespace nsvyra::av;
    // Packs two figures into one value, high part first, each held at 65535 rather than cut off.
    const auto pair = [](uint32_t high_part, uint32_t low_part) {
      return (std::min<uint32_t>(high_part, 0xFFFF) << 16) | std::min<uint32_t>(low_part, 0xFFFF);
    };
    // The round trip and summary[4] belong to the connection as a whole, so the same values are
    // written for each sender and channel. The rest comes from the entry itself.
    const std::pair<uint32_t, uint32_t> receive[] = {
        {kRecvP2PDelay, pair(entry.real_max_delay, entry.real_min_delay)},
        {kRecvHelloRtt, GetRTT()},
        {kRecvDelayConfig, pair(entry.configured_max_delay, entry.configured_min_delay)},
        {kRecvChnClear, summary[4]},
        {kRecvDropPkg, entry.skip_count},
        {kRecvTimeStampErr, entry.stamp_errors},
        {kRecvTotalPkg, entry.total_recv},
        {kRecvLossPkg, entry.total_lost},
        {kRecvFailPkg, entry.total_req_fail},
    };
    for (const auto& [type, value] : receive) {
      report.SetRecvReportValue(entry.uin, report_channel, type, value);
    }
    const std::pair<uint32_t, uint32_t> enter[] = {
        {kEnterIFrameFirstSequence, entry.first_iframe_frame_time},
        {kEnterIFrameElapseRecv, entry.first_iframe_recv_time},
        {kEnterIFrameElapseOutput, entry.time_until_decodable},
        {kEnterIFrameDecodeFlag, entry.first_iframe_decodable},
    };
    for (const auto& [type, value] : enter) {
      report.SetEnterReportValue(entry.uin, report_channel, type, value);
    }
  }
  // The results are stored together at the end, so a reader under this lock does not see channels
  // of one hello with words of another.
  ScopedLock hold(stats_lock_);
  udt_channels_ = channels;
  udt_channels_2_1_ = words[0];
  udt_channels_7_3_ = words[1];
}

// With UDT on, replaces the sent figures of the record with ones derived from the transport's
// speed. With UDT off the record keeps the counted figures, and only the stored UDT values are
// cleared.
void CZUNRoomLogic::ReadUdtSpeeds(Cs0x115_0x116::tagDataSend& record) {
  if (!udt_on_) {
    ScopedLock hold(stats_lock_);
    // send_rate_kbps_ and send_packet_rate_ are left alone here, because Hello_OnCallback works
    // them out from the record while UDT is off.
    udt_send_speed_ = udt_send_packet_speed_ = 0;
    loss_before_retransmission_ = loss_companion_ = 0;
    return;
  }
  CZUNInsideParam& inside = CZUNInsideParam::GetInstance();
  uint32_t kbps = 0, pps = 0, span_sum = 0, span_count = 0;
  inside.registry().GetTotalSendSpeed(&kbps, &pps);
  inside.TakeDataLen(&span_sum, &span_count);
  // The mean of the samples taken since the sum and count were fetched here; no samples give 0
  // instead of a division by zero.
  const uint32_t span = span_count == 0 ? 0 : span_sum / span_count;
  const uint32_t cwnd = inside.cwnd();
  {
    ScopedLock hold(stats_lock_);
    // The general send rates and the UDT speeds get the same values in this state, and
    // Hello_OnCallback does not overwrite them while UDT is on.
    send_rate_kbps_ = udt_send_speed_ = kbps;
    send_packet_rate_ = udt_send_packet_speed_ = pps;
    loss_before_retransmission_ = span;
    loss_companion_ = cwnd;
  }
  // The speeds stand for a hello period of 2000 ms.
  record.bytes_sent = static_cast<uint32_t>(uint64_t{kbps} * kHelloPeriodMs / 8);
  // The period is divided down to whole seconds first: 50 packets per second become 100 for the 2
  // s. In the same way 400 kbit/s became 100000 bytes above.
  record.packets_sent = pps * (kHelloPeriodMs / 1000);
  AVQualityReport& report = AVQualityReport::GetInstance();
  report.AddChannelSample(nsvyra::av::kSendUnsendData, span);
  report.AddChannelSample(nsvyra::av::kSendAvgCwnd, cwnd);
  report.AddChannelSample(nsvyra::av::kSendTotalSpeed, kbps);
}

void CZUNRoomLogic::UpdateEnterInfo(const Cs0x115_0x116::tagDataSend& record) {
  RoomQualitySummary summary;
  // Fetched before record_lock_ is taken, because it takes stats_lock_ itself; the two locks are
  // therefore not nested here.
  GetQualitySummary(&summary);
  ScopedLock hold(record_lock_);
  AVRoomEnterInfo& info = enter_info_;
  info.start_tick_ms = record.entry_tick_ms;
  info.current_tick_ms = record.tick_ms;
  // Over a 2 s period, bytes * 8 / 2 / 1024 is the same as bytes / 256, so the shift gives a rate
  // in units of 1024 bits per second. For 100000 bytes that is 390.
  info.send_rate = record.bytes_sent >> 8;
  info.recv_rate = record.bytes_received >> 8;
  // Halving turns the count of a 2 s period into packets per second; an odd count is rounded down.
  info.send_packets = record.packets_sent / 2;
  info.recv_packets = record.packets_received / 2;
  info.recv_loss = summary.downlink_loss;
  info.rtt_ms = summary.rtt_ms;
  info.downlink_loss_percent = record.downlink_loss_percent;
  info.process_cpu = info.process_cpu_again = record.process_cpu;
  info.system_cpu = info.system_cpu_again = record.system_cpu;
  info.send_loss = summary.uplink_loss;
  info.hello_reply_word = summary.reply_word;
  info.TakeSendUdtLoss(summary.udt_send_loss);
  info.TakeRecvUdtLoss(summary.udt_recv_loss);
  info.loss_before_arq = summary.loss_before_retransmission;
  // A zero address or port leaves the last known one in place, while the fields after them are
  // overwritten each time.
  if (summary.server.address != 0) info.server_ip = summary.server.address;
  if (summary.server.port != 0) info.server_port = summary.server.port;
  info.tcp = summary.server.is_tcp;
  info.server_flag = summary.server_flag_test;
  info.client_ip = summary.client_address;
  info.udt_enabled = summary.udt_on;
}

bool CZUNRoomLogic::GetQualitySummary(RoomQualitySummary* out) const {
  if (!out) return false;
  RoomServerEntry server;
  // Asked for before the statistics lock is taken; the copy goes into the summary below.
  GetCurrentServer(&server);
  // A copy of what the hello noted: the connection is not asked under the statistics lock.
  ScopedLock hold(stats_lock_);
  out->send_rate_kbps = send_rate_kbps_;
  out->send_packet_rate = send_packet_rate_;
  out->uplink_loss = uplink_loss_;
  out->reply_word = reply_word_;
  out->recv_rate_kbps = recv_rate_kbps_;
  out->recv_packet_rate = recv_packet_rate_;
  out->downlink_loss = downlink_loss_;
  out->downlink_loss_percent = downlink_percent_;
  out->process_cpu = last_process_cpu_;
  out->system_cpu = last_system_cpu_;
  out->rtt_ms = rtt_ms_;
  out->udt_send_running = udt_send_running_ ? 1 : 0;
  out->udt_recv_running = udt_recv_running_ ? 1 : 0;
  out->udt_send_loss = udt_send_loss_;
  out->udt_send_second = udt_send_second_;
  out->udt_recv_loss = udt_recv_loss_;
  out->udt_recv_second = udt_recv_second_;
  out->udt_send_speed = udt_send_speed_;
  out->udt_send_packet_speed = udt_send_packet_speed_;
  out->loss_before_retransmission = loss_before_retransmission_;
  out->loss_companion = loss_companion_;
  out->udt_channels_2_1 = udt_channels_2_1_;
  out->udt_channels_7_3 = udt_channels_7_3_;
  out->server = server;
  out->client_address = client_address_;
  out->server_flag_test = room_->server_flag == 1 ? 1 : 0;
  out->udt_on = udt_on_ ? 1 : 0;
  return true;
}

void CZUNRoomLogic::FillQualityReport(nsvyra::av::QualityStatRecord* report) {
  if (report) rates_.FillQualityReport(*report);
}

// Hands out a copy of what UpdateEnterInfo stored at the last hello that was sent, so the values
// do not change between hellos. A null target gives false.
bool CZUNRoomLogic::GetRoomEnterInfo(AVRoomEnterInfo* out) const {
  if (!out) return false;
  ScopedLock hold(record_lock_);
  *out = enter_info_;
  return true;
}

// Takes the outcome of a hello, with or without a reply. It first updates the round trip, rates
// and loss under stats_lock_, then tells the transport and the sink with the lock released. Both
// send and reply may be null, and each part checks the one it needs.
void CZUNRoomLogic::Hello_OnCallback(int32_t result, Cs0x115_0x116::tagDataSend* send,
                                     Cs0x115_0x116::tagDataReply* reply) {
  const uint32_t now_ms = static_cast<uint32_t>(clock().NowMs());
  // A missing reply is counted as well, with a loss of 0.
  rates_.OnHelloOutcome(reply != nullptr, reply ? reply->uplink_loss : 0);
  // Read once, so that the rates and the uplink loss below follow the same state even if the
  // switch changes meanwhile.
  const bool udt_on = udt_on_;
  uint32_t rtt = 0;
  uint16_t uplink = 0;
  {
    ScopedLock hold(stats_lock_);
    if (send) {
      // Unsigned subtraction survives a wrap of the tick: sent at 4294967290 and answered at 94
      // gives 100 ms.
      const uint32_t measured = now_ms - send->tick_ms;
      // After a timeout the elapsed time says how long the wait was, not how long the round trip
      // is. The previous value stays and the measured one is only logged.
      if (result == kCsCmdResultNoReply) {
        ROOM_LOG(kLogLevelError, "Hello_OnCallback",
                 "RTT  HelloTimeOut NoReply  Use  PreRtt:%d  to overwirte dwRTT:%d ", rtt_ms_,
                 measured);
      } else {
        rtt_ms_ = measured;
      }
      // The interval of the hello: none when its ticks run backwards.
      const uint32_t d =
          send->tick_ms >= send->entry_tick_ms ? send->tick_ms - send->entry_tick_ms : 0;
      // While the server has switched UDT on, the send rates are the transport's.
      if (!udt_on) {
        send_rate_kbps_ = RateOver(send->bytes_sent, 8, d);
        send_packet_rate_ = RateOver(send->packets_sent, 1000, d);
      }
      recv_rate_kbps_ = RateOver(send->bytes_received, 8, d);
      recv_packet_rate_ = RateOver(send->packets_received, 1000, d);
      last_process_cpu_ = send->process_cpu;
      last_system_cpu_ = send->system_cpu;
      // A round trip of 20 s or more is kept, but stays out of the mean round trip.
      rates_.CountRtt(rtt_ms_);
    }
    // While UDT is on, uplink_loss_ comes from ReadUdtSendFigures, so the reply must not replace
    // it.
    if (reply && !udt_on) {
      uplink_loss_ = reply->uplink_loss;
      reply_word_ = static_cast<uint16_t>(reply->reply_word);
    }
    // Local copies let the calls below run without the lock.
    rtt = rtt_ms_;
    uplink = uplink_loss_;
  }
  AVScopePtr<IZUNCsProcessor> network = this->network();
  if (reply && network) network->SetUDTRTT(rtt);
  AVScopePtr<IZUNRoomSink> target = sink();
  if (result == kCsCmdResultOk && reply) {
    // The uplink figure of a running UDT sender is its own send loss.
    if (network && network->IsUDTSendStarted()) {
      ScopedLock hold(stats_lock_);
      // Changes only the value passed to OnKalmanParam; uplink_loss_, which the summary shows,
      // stays as it is.
      uplink = udt_send_loss_;
    }
    // A key the frames cannot carry (none, or longer than their one-byte length) is not taken.
    if (reply->has_key && !reply->room_key.empty()) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(reply->room_key.data());
      if (!room_->SetRoomKey({bytes, reply->room_key.size()})) {
        ROOM_LOG(kLogLevelError, "Hello_OnCallback", "hello key of %u bytes refused",
                 static_cast<unsigned>(reply->room_key.size()));
      }
    }
    if (target) target->OnKalmanParam(this, rtt, uplink);
  }
  // Checked whatever the result code says. A refusal ends the handling, so no change of room type
  // is reported for it.
  if (reply && IsRefusal(reply->ret_code)) {
    if (target) target->OnServerRefused(this, reply->reply_sub_command, reply->ret_code);
    return;
  }
  if (reply && target) {
    AVScopePtr<IZUNRoomOwner> owner;
    {
      ScopedLock hold(state_lock_);
      // The owner is copied under the lock and asked after it is released. Without an owner the
      // type counts as 0, so a reply with another type is reported as a change.
      owner = owner_;
    }
    const uint32_t session_type = owner ? owner->GetRoomType() : 0;
    if (session_type != reply->room_type) target->OnRoomTypeChanged(session_type, reply->room_type);
  }
}

// Runs after each hello and measures how long nothing has been received. Each time the limit is
// passed it uses up one attempt; the sink hears of a breakup while attempts remain, and of a
// kick-out once they are gone.
void CZUNRoomLogic::WatchBreak() {
  AVScopePtr<IZUNRoomSink> target = sink();
  if (!target) return;
  const uint64_t now_ms = clock().NowMs();
  const uint64_t last = room_->last_recv_ms;
  // The first test guards the unsigned subtraction: a receive time later than now would otherwise
  // look like a huge silence.
  if (now_ms <= last || now_ms - last <= kBreakTimeoutMs) return;
  // The attempt is taken off before the test, so a count of 3 gives two retries (2 and 1 left) and
  // then the kick-out. At 0 it stays 0 and does not wrap.
  const uint32_t left = reconnect_attempts_ > 0 ? --reconnect_attempts_ : 0;
  if (left > 0) {
    ROOM_LOG(kLogLevelError, "WatchBreak",
             "Room Redirect And Try More 15 Seconds Reconnect Times = %d", left);
    // Sets the receive time back so that the limit is passed again after kBreakRetryMs more of
    // silence, not after the full timeout. A packet that arrives meanwhile and renews the time
    // ends the countdown.
    room_->last_recv_ms = now_ms - kBreakTimeoutMs + kBreakRetryMs;
    target->OnConnectBreakup(this);
    return;
  }
  ROOM_LOG(kLogLevelError, "WatchBreak",
           "Room Redirect OnConnectBreakup No Try More Reconnect Times = %d", 0);
  target->OnServerKickOut(this, 0);
}

void CZUNRoomLogic::WriteStatusLine() {
  // One line of at most 512 characters: what was sent and received in the last 4 s.
  constexpr size_t kMaxStatusChars = 512;
  std::string text;
  char piece[128];
  auto add = [&](int n) {
    // A piece that would pass the limit is left out whole, not cut. A shorter one after it may
    // still fit.
    if (n > 0 && text.size() + static_cast<size_t>(n) <= kMaxStatusChars) text += piece;
  };
  {
    ScopedLock hold(stats_lock_);
    if (window_packets_sent_ != 0) {
      // Dividing bytes by 500 gives kbit/s over the 4 s window, since 8 / 4 / 1000 = 1 / 500:
      // 100000 bytes print as 200.00k.
      add(std::snprintf(piece, sizeof piece, "send[%llu,%d,%.2fk] ",
                        static_cast<unsigned long long>(self_uin_), window_packets_sent_,
                        window_bytes_sent_ / 500.0));
    }
    if (window_packets_received_ != 0) {
      // Cannot be 0, because the received count was just tested. With 95 received and 5 lost the
      // line shows 5.00%.
      const uint32_t counted = window_packets_received_ + window_lost_;
      add(std::snprintf(piece, sizeof piece, "recv[%d,%.2fk] rloss[%.2f%%] ",
                        window_packets_received_, window_bytes_received_ / 500.0,
                        window_lost_ * 100.0 / counted));
    }
    for (auto& [uin, window] : senders_) {
      if (window.packets != 0) {
        add(std::snprintf(piece, sizeof piece, "%llu[%d,%.2fk] ",
                          static_cast<unsigned long long>(uin), window.packets,
                          window.bytes / 500.0));
      }
      // Reset for each sender, also one whose piece did not fit, so that the next line covers its
      // own window only. The entry itself stays in the map.
      window = {};
    }
    // Cleared under the same lock that covered the reading, so a packet counted in between cannot
    // vanish from both windows.
    window_packets_sent_ = window_bytes_sent_ = 0;
    window_packets_received_ = window_bytes_received_ = 0;
    window_lost_ = 0;
  }
  // With nothing sent or received in the window no line is written; the delay alone is not worth
  // one.
  if (text.empty()) return;
  AVRoomEnterInfo info;
  // Takes record_lock_, and is called after the statistics lock has been released. The delay shown
  // is therefore that of the last hello sent, not a fresh measurement.
  GetRoomEnterInfo(&info);
  add(std::snprintf(piece, sizeof piece, "delay[%d] ", info.rtt_ms));
  LogWriter::GetInstance()->Log(kLogLevelError, "Status", __FILE__, __LINE__, "AVDATA", 0, "%s",
                                text.c_str());
}
