// The session's part of the hello: the client's load, the media engine's audio statistics and
// the band estimator's figures, and the accounting of the same moment into the quality
// statistics and the node report. Runs on the room's task thread every hello.
#include <algorithm>

#include "platform/sysinfo/cpu_usage.h"
#include "room/commands/hello_cmd.h"
#include "services/reports/quality_accumulators.h"
#include "services/reports/quality_statistics.h"
#include "session/core/session.h"
#include "session/session_log.h"

namespace {

using nsvyra::av::QualityHistogramId;
using nsvyra::av::ZUNQualityStatistics;

// The hello's period: the figures of one hello stand for this many milliseconds.
constexpr uint32_t kHelloPeriodMs = 2000;
// A bit that is or-ed into the hello's status, so bits set there earlier survive.
constexpr uint16_t kStatusNotSending = 4;
constexpr uint32_t kSendStateOn = 1;
constexpr uint32_t kSendStateOff = 3;
// Copied from every stream entry without a size check, so both the engine's entry and the report's
// entry must hold at least 18 words.
constexpr size_t kStreamWordsReported = 18;

// Null when there is no instance; the callers test for that and skip their accounting.
AVScopePtr<ZUNQualityStatistics> QualityStatistics() {
  AVScopePtr<ZUNQualityStatistics> stats;
  if (!ZUNQualityStatistics::GetInstance(&stats)) return nullptr;
  return stats;
}

// Engine information values 1 to 17, by their number.
uint32_t Info(const AudioStatInfo& stat, int number) {
  // The numbers start at 1, so value 1 is engine_info[0]. Passing 0 would wrap to a huge index.
  return stat.engine_info[static_cast<size_t>(number - 1)];
}

// Packs seven engine values into 14 bits: value 2 in bit 0, 5 in bit 1, 6 in bit 2, 3 in bits 3-4,
// 1 in bits 5-7, 4 in bits 8-10 and 9 in bits 11-13. Each is masked to its width first, so an
// oversized value loses its high bits instead of spilling into its neighbour. With value 2 = 1,
// value 3 = 2, value 1 = 5 and the rest 0, the result is 1 + 16 + 160 = 177.
uint32_t PackEngineFlags(const AudioStatInfo& s) {
  return (Info(s, 2) & 1) | (Info(s, 5) & 1) << 1 | (Info(s, 6) & 1) << 2 | (Info(s, 3) & 3) << 3 |
         (Info(s, 1) & 7) << 5 | (Info(s, 4) & 7) << 8 | (Info(s, 9) & 7) << 11;
}

// Copies one statistics snapshot into the positions of the report. It leaves leading[7] alone,
// because the send state is not in the snapshot; OnHelloStat writes it afterwards.
void FillAudioReport(const AudioStatInfo& s, tagAudioReportState& report) {
  report.leading[0] = s.expected;
  report.leading[1] = s.received;
  report.leading[2] = s.arq_extra;
  report.leading[3] = s.fourth_word;
  report.leading[4] = s.arq_value;
  report.leading[5] = s.recv_bit_rate;
  report.leading[6] = s.jitter;
  report.leading[8] = s.score1;
  report.leading[9] = s.score2;
  // The hello may bring an audio block that is already filled, so old channels must go or they
  // would be sent again.
  report.channels.clear();
  for (const AudioStatInfo::StreamEntry& stream : s.streams) {
    tagAudioReportState::ChannelEntry entry{};
    std::copy_n(stream.begin(), kStreamWordsReported, entry.begin());
    report.channels.push_back(entry);
  }
  report.further[0] = s.send_bit_rate;
  report.further[1] = s.send_packet_bit_rate;
  report.further[2] = PackEngineFlags(s);
  report.further[3] = Info(s, 7);
  report.further[4] = Info(s, 8);
  report.further[5] = Info(s, 10);
}

}  // namespace

// Fills the hello first and accounts second. Without audio logic the hello only gets the load
// figures and the not-sending bit, but UpdateHelloQuality still runs, so CPU, members and delay
// are counted for every non-null hello.
void CZUNSession::OnHelloStat(CZUNRoomLogic* logic, Cs0x115_0x116::tagDataSend* hello) {
  if (!hello) return;
  uint32_t time_ms = 0;
  uint16_t process_cpu = 0, system_cpu = 0;
  // Without a sink the three figures stay 0.
  if (AVScopePtr<IZUNSessionSink> sink = Sink())
    sink->QueryCpuUsage(&time_ms, &process_cpu, &system_cpu);
  hello->time = time_ms;
  hello->process_cpu = process_cpu;
  hello->system_cpu = system_cpu;
  CpuDescription cpu;
  hello->cpu_mhz = CpuUsage::GetInstance().GetCpuInfo(&cpu) == 0 ? cpu.speed_mhz : 0;

  AVScopePtr<CZUNAudioLogic> audio;
  AVScopePtr<ZUNQualityStatistics> stats = QualityStatistics();
  if (!QueryAudioLogic(&audio)) {
    hello->status |= kStatusNotSending;
  } else {
    if (!hello->audio) hello->audio = MakeRef<tagAudioReportState>();
    const bool sending = audio->IsSendEnabled();
    if (!sending) hello->status |= kStatusNotSending;
    AudioStatInfo stat;
    audio->GetAudioStat(&stat, true);
    // Widened to 64 bits before multiplying, then capped at INT32_MAX below. A rate of 64 gives
    // 128000; rates above 1073741 would no longer fit a signed 32-bit sample.
    const uint64_t send = static_cast<uint64_t>(stat.send_bit_rate) * kHelloPeriodMs;
    const uint64_t recv = static_cast<uint64_t>(stat.recv_bit_rate) * kHelloPeriodMs;
    // The node report weighs each rate by the hello period itself.
    nsvyra::av::AVQualityReport& node = nsvyra::av::AVQualityReport::GetInstance();
    node.AddAudioBitrates(stat.send_bit_rate, stat.recv_bit_rate);
    node.AddTrafficBytes(stat.send_bit_rate ? kHelloPeriodMs : 0,
                         stat.recv_bit_rate ? kHelloPeriodMs : 0);
    if (stats) {
      stats->AddAudioSample(static_cast<int32_t>(std::min<uint64_t>(send, INT32_MAX)),
                            static_cast<int32_t>(std::min<uint64_t>(recv, INT32_MAX)));
    }
    FillAudioReport(stat, *hello->audio);
    hello->audio->leading[7] = sending ? kSendStateOn : kSendStateOff;
    ZUNQuality_UpdateAudioStat(stat);
    UpdateNetQuality();
    // The lock covers both the null test and the use of the estimator. The estimate and state are
    // read before this hello's delay is fed in, so they describe the estimator as it stood before
    // this step.
    ScopedLock hold(session_lock_);
    if (band_estimator_) {
      hello->estimated_rate = band_estimator_->GetEstimate();
      hello->detector_state = band_estimator_->GetState();
      band_estimator_->SetRtt(stat.arq_value);
      band_estimator_->Process(static_cast<uint32_t>(clock().NowMs()));
    }
  }
  const uint32_t members = logic ? logic->GetMemberCount() : 0;
  // Either pointer can be null here. The state at this moment stands for the whole period: three
  // hellos with sending on add 6000 ms, whatever was switched in between.
  if (stats && audio) {
    auto record = stats->Record();
    if (audio->IsSendEnabled()) record->sendEnabledMs += kHelloPeriodMs;
    if (audio->IsRecvEnabled()) record->recvEnabledMs += kHelloPeriodMs;
  }
  UpdateHelloQuality(members);
}

void CZUNSession::ZUNQuality_UpdateAudioStat(const AudioStatInfo& stat) {
  if (AVScopePtr<ZUNQualityStatistics> stats = QualityStatistics()) {
    auto record = stats->Record();
    ++record->audioSampleCount;
    // The same arq_value that OnHelloStat gives the band estimator as its round-trip time.
    record->histogram(QualityHistogramId::kAudioLinkDelay).Count(stat.arq_value);
    record->histogram(QualityHistogramId::kAudioJitter).Count(stat.jitter);
  }
  VZ_SESSION_LOG(kLogLevelDebug,
                 "UpdateAudioStat:: Send Br: %d, Recv Br: %d, Jitter: %d, Pesq: %d.",
                 static_cast<int>(stat.send_packet_bit_rate), static_cast<int>(stat.recv_bit_rate),
                 static_cast<int>(stat.jitter), static_cast<int>(stat.score1));
}

void CZUNSession::UpdateNetQuality() {
  AVScopePtr<CZUNRoomLogic> logic;
  AVScopePtr<CZUNAudioLogic> audio;
  AVScopePtr<ZUNQualityStatistics> stats = QualityStatistics();
  RoomQualitySummary q;
  // All four are needed; if one is missing nothing is counted, so the four loss histograms gain
  // their samples together.
  if (!stats || !GetRoomLogic(&logic) || !QueryAudioLogic(&audio) ||
      !logic->GetQualitySummary(&q)) {
    return;
  }
  // Each direction from the reliable-UDP transport while it runs, from the hello otherwise.
  auto record = stats->Record();
  // The choice depends on whether the transport runs, not on its figure: a running transport with
  // a loss of 0 counts 0, even if the hello's uplink loss is 7.
  record->histogram(QualityHistogramId::kAudioSendLossPackRate)
      .Count(q.udt_send_running ? q.udt_send_loss : q.uplink_loss);
  record->histogram(QualityHistogramId::kAudioRecvLossPackRate)
      .Count(q.udt_recv_running ? q.udt_recv_loss : q.downlink_loss);
  record->histogram(QualityHistogramId::kAudioVideoSendLossPackRate)
      .Count(q.udt_send_running ? q.udt_send_second : q.reply_word);
  record->histogram(QualityHistogramId::kAudioVideoRecvLossPackRate)
      .Count(q.udt_recv_running ? q.udt_recv_second : q.downlink_loss_percent);
}

// Reads the CPU figures itself rather than taking those the sink put into the hello. A failed
// reading is counted as 0, not left out, so each call adds one sample to both CPU histograms.
void CZUNSession::UpdateHelloQuality(uint32_t member_count) {
  AVScopePtr<ZUNQualityStatistics> stats = QualityStatistics();
  if (!stats) return;
  uint16_t process_cpu = 0, system_cpu = 0;
  CpuUsage& cpu = CpuUsage::GetInstance();
  if (cpu.GetProcessUsage(&process_cpu) != kSysInfoOk) process_cpu = 0;
  if (cpu.GetSystemUsage(&system_cpu) != kSysInfoOk) system_cpu = 0;
  AVScopePtr<CZUNRoomLogic> logic;
  RoomQualitySummary q;
  const bool has_summary = GetRoomLogic(&logic) && logic->GetQualitySummary(&q);
  auto record = stats->Record();
  // Hundredths of a percent become whole percent, rounded down: 1250 counts as 12.
  record->histogram(QualityHistogramId::kBraskCPUUsagRate).Count(process_cpu / 100u);
  record->histogram(QualityHistogramId::kSysCPUUsageRate).Count(system_cpu / 100u);
  record->histogram(QualityHistogramId::kRoomMemberCount).Count(member_count);
  // Leaving here keeps helloCount in step with the two sums below, which have no value to add
  // without a summary.
  if (!has_summary) return;
  record->histogram(QualityHistogramId::kIntServerDelay).Count(q.rtt_ms);
  // The loss of both directions, weighted by their packet rates.
  const uint64_t rates = static_cast<uint64_t>(q.recv_packet_rate) + q.send_packet_rate;
  // With a downlink loss of 10 at 300 packets and an uplink loss of 2 at 100, this is (3000 + 200)
  // / 400 = 8. When both rates are 0 the loss is taken as 0, which also avoids a division by zero.
  const uint64_t weighted = static_cast<uint64_t>(q.downlink_loss) * q.recv_packet_rate +
                            static_cast<uint64_t>(q.uplink_loss) * q.send_packet_rate;
  record->lossRateSum += rates ? static_cast<uint32_t>(weighted / rates) : 0;
  record->serverDelaySum += q.rtt_ms;
  // Raised once for each addition to lossRateSum and serverDelaySum, so dividing either sum by it
  // gives the mean per hello.
  ++record->helloCount;
}

// Takes the engine's own figures into the record. Without an engine the record keeps what it had.
void CZUNSession::ZUNQuality_SetAudioStat() {
  AVScopePtr<ZUNQualityStatistics> stats = QualityStatistics();
  if (!stats) return;
  AVScopePtr<IMultiMediaEngine> engine = Engine();
  uint32_t third = 0, fourth = 0;
  bool have_pair = false;
  if (engine) {
    uint32_t words[4] = {};
    engine->GetSmallStat(words);
    third = words[2];
    fourth = words[3];
    have_pair = true;
  }
  auto record = stats->Record();
  if (have_pair) {
    // The speech-break loss figures of the audio block.
    record->audioBasic[1] = third;
    record->audioBasic[2] = fourth;
  }
  if (!engine) return;
  uint64_t a = 0, b = 0, c = 0;
  engine->GetQualityHistograms(&a, &b, &c);
  for (int i = 0; i < 7; ++i) {
    // Seven bytes are read from bits 48-55 down to bits 0-7; the top byte is not used. For a =
    // 0x0001020304050607, entry 0 gets 1 and entry 6 gets 7.
    const int shift = 8 * (6 - i);
    const uint32_t va = static_cast<uint32_t>((a >> shift) & 0xFF);
    const uint32_t vb = static_cast<uint32_t>((b >> shift) & 0xFF);
    // Two bytes share one entry, the one from a on top: 3 and 200 give 968. The log line below
    // shifts by 8 to get the 3 back.
    record->audioQualityRate[static_cast<size_t>(i)] = va * 256 + vb;
  }
  const auto& q = record->audioQualityRate;
  VZ_SESSION_LOG(kLogLevelInfo, "CSReport-Multi Audio Stat[%d %d %d %d %d %d] AvgQuality:%d\n",
                 static_cast<int>(q[0] >> 8), static_cast<int>(q[1] >> 8),
                 static_cast<int>(q[2] >> 8), static_cast<int>(q[3] >> 8),
                 static_cast<int>(q[4] >> 8), static_cast<int>(q[5] >> 8),
                 static_cast<int>(q[6] >> 8));
}
