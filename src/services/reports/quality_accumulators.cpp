/*
 * Gathers transport, video and audio statistics and turns them into sections of a node_report.
 * Writers feed samples into AVStatItem objects, each created on its first sample with a kind that
 * fixes how samples combine, or they overwrite plain scalars. ConvertPBQuality reads them into the
 * message without emptying the accumulators; ResetByType does that. Where locks nest,
 * accumulator_lock_ comes first and interval_lock_ or audio_lock_ second. The conversion calls
 * methods that take accumulator_lock_ again while it is held, so that lock has to be reentrant.
 */
#include "services/reports/quality_accumulators.h"

#include "services/reports/report_log.h"

namespace nsvyra::av {
namespace {

namespace pb = plinth::node::report;

using ull = unsigned long long;

constexpr char kConvert[] = "nsvyra::av::AVQualityReport::ConvertPBQuality";

// The two values ResetByType understands; any other value resets nothing.
constexpr uint32_t kResetAccumulators = 1;
constexpr uint32_t kResetScalars = 2;
// First part of the interval-total key, so the same channel number is counted separately for
// decoding and encoding.
constexpr uint8_t kDirectionDecode = 0;
constexpr uint8_t kDirectionEncode = 1;
// Bitrates are read against their time length in bits (8 per byte), frame rates in 1/10000.
constexpr uint64_t kBitrateScale = 8;
constexpr uint64_t kFrameRateScale = 10000;
constexpr uint32_t kSubStreamChannel = 2;

// Keeps the low 32 bits, so a larger value wraps instead of stopping at the maximum: 4294967301
// becomes 5.
uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }

}  // namespace

// The kind decides what a sample changes. After the samples 10, 0 and 20, kMean reads 10,
// kMeanOfNonZero 15, kTotal 30 and kLast 20.
void AVStatItem::Add(uint32_t sample) {
  // Kept for each kind, even when the sample is not counted; AddChannelSample reads it to tell
  // whether data is flowing right now.
  last_sample_ = sample;
  switch (kind_) {
    case AVStatKind::kMean:
    case AVStatKind::kTotal:
      value_ += sample;
      ++count_;
      break;
    case AVStatKind::kSum:
      value_ += sample;
      break;
    case AVStatKind::kDuration:
      // A duration grows through StartInterval and CloseInterval, not through samples.
      break;
    case AVStatKind::kHistogram:
      // Here the sample is a bucket index; one beyond the last bucket is dropped, which keeps the
      // write inside the array.
      if (sample < kStatHistogramBuckets) ++histogram_[sample];
      break;
    case AVStatKind::kMeanOfNonZero:
      if (sample != 0) {
        value_ += sample;
        ++count_;
      }
      break;
    case AVStatKind::kLast:
      value_ = sample;
      ++count_;
      break;
  }
}

// A second start while an interval is open moves the start and loses the time run so far.
void AVStatItem::StartInterval(uint64_t now_ms) { interval_start_ms_ = now_ms; }

void AVStatItem::CloseInterval(uint64_t now_ms) {
  // A start of 0 means that no interval is open, so a close without a start, or a second close,
  // adds nothing.
  if (interval_start_ms_ == 0) return;
  value_ += now_ms - interval_start_ms_;
  interval_start_ms_ = 0;
}

// The arguments matter by kind: divisor for kSum, scale for means and kSum, now_ms for kDuration.
// Reading changes nothing in the item.
uint64_t AVStatItem::Value(uint64_t divisor, uint64_t scale, uint64_t now_ms) const {
  switch (kind_) {
    case AVStatKind::kMean:
    case AVStatKind::kMeanOfNonZero:
      // Scaling before the division loses less to rounding: 5 over 2 samples with a scale of 10
      // gives 25, not 20.
      return count_ == 0 ? 0 : scale * value_ / count_;
    case AVStatKind::kSum:
      // A sum of 3000 with divisor 1000 and scale 8 gives 24. A divisor of 0, meaning no time was
      // measured, gives 0.
      return divisor == 0 ? 0 : scale * value_ / divisor;
    case AVStatKind::kDuration:
      // An open interval counts up to now without being closed: 300 stored and a start at 1000,
      // read at 1500, give 800.
      return interval_start_ms_ != 0 ? value_ + (now_ms - interval_start_ms_) : value_;
    case AVStatKind::kHistogram:
      // A histogram has no single figure; Distribution reads it instead.
      return 0;
    case AVStatKind::kLast:
    case AVStatKind::kTotal:
      return Low32(value_);
  }
  return 0;
}

// Packs each bucket's whole percentage into its own byte, bucket 0 lowest. Counts of 1 and 2 give
// 33 and 66, packed as 0x4221. Shares are rounded down, so they can add up to less than 100.
uint64_t AVStatItem::Distribution() const {
  uint64_t total = 0;
  for (uint32_t count : histogram_) total += count;
  if (total == 0) return 0;
  uint64_t packed = 0;
  for (size_t k = 0; k < kStatHistogramBuckets; ++k) {
    // The 64-bit 100 widens the product, so a large count cannot overflow it, and lets the shift
    // run in 64 bits.
    packed |= (histogram_[k] * uint64_t{100} / total) << (8 * k);
  }
  return packed;
}

// The object is held through a pointer that is never deleted here, so static destruction at exit
// does not destroy it.
AVQualityReport& AVQualityReport::GetInstance() {
  // Made once, under the language's own guard; the node report and the writers use it until
  // the process ends.
  static AVQualityReport* const report =
      new AVQualityReport(SystemClock(), *LogWriter::GetInstance());
  return *report;
}

AVQualityReport::AVQualityReport(const IClock& clock, LogWriter& log) : clock_(clock), log_(log) {
  ReportLog(log_, kLogLevelInfo, "nsvyra::av::AVQualityReport::AVQualityReport",
            "AVQualityReport Construction");
}

AVQualityReport::~AVQualityReport() {
  ResetByType(kResetAccumulators);
  ReportLog(log_, kLogLevelInfo, "nsvyra::av::AVQualityReport::~AVQualityReport",
            "AVQualityReport Deconstruction");
}

// The same unit as the times given to SetDecodeSuccessTime, so the two can be compared directly.
uint32_t AVQualityReport::NowSeconds() const {
  return static_cast<uint32_t>(clock_.WallMs() / 1000);
}

// An item without samples reads as 0, just like one measured as 0. Callers that need the
// difference test the optional first, as ReportEncodeInfo and ReportRecvInfo do.
uint64_t AVQualityReport::ValueOf(const std::optional<AVStatItem>& item, uint64_t now_ms,
                                  uint64_t divisor, uint64_t scale) {
  return item ? item->Value(divisor, scale, now_ms) : 0;
}

// The two groups are independent, so clearing both takes two calls. Items become empty rather than
// zero, and the next sample creates them again with their kind.
void AVQualityReport::ResetByType(uint32_t type) {
  if (type == kResetAccumulators) {
    ScopedLock hold(accumulator_lock_);
    send_.fill(std::nullopt);
    for (auto& channel : encode_) channel.fill(std::nullopt);
    // An empty recv_ also makes ConvertPBQuality take the ReportDecodeOnly branch until a new
    // receive sample arrives.
    recv_.clear();
    enter_.clear();
    decode_.clear();
    // Taken inside accumulator_lock_, the same order the conversion follows through IntervalTotal;
    // taking them the other way round elsewhere could deadlock.
    ScopedLock hold_intervals(interval_lock_);
    interval_totals_.clear();
  } else if (type == kResetScalars) {
    ScopedLock hold(accumulator_lock_);
    // 0 stands for no decode success yet, a case both freshness checks treat separately.
    main_decode_success_s_ = sub_decode_success_s_ = 0;
    pkg_send_state_.fill(0);
    recv_pkg_status_.fill(0);
    main_video_interval_ = 0;
    audio_arq_.fill(0);
    ScopedLock hold_audio(audio_lock_);
    send_bitrate_sum_ = send_bitrate_count_ = recv_bitrate_sum_ = recv_bitrate_count_ = 0;
    send_active_ms_ = recv_active_ms_ = 0;
    sending_ = receiving_ = 0;
    sync_ = AVSyncCounters();
    not_sync_time_rate_ = 0;
  }
}

// The latest speed sample gates the other figures, so the order of calls matters. After speeds of
// 500 and then 0, a round-trip sample is dropped until a speed above 0 comes in, although the mean
// speed is still 500.
void AVQualityReport::AddChannelSample(uint32_t id, uint32_t sample) {
  if (id >= kSendStatCount) return;
  ScopedLock hold(accumulator_lock_);
  std::optional<AVStatItem>& item = send_[id];
  // The item is created even when the sample is then dropped; it reads as 0 until one is counted.
  if (!item) item.emplace(id == kSendTotalSpeed ? AVStatKind::kMeanOfNonZero : AVStatKind::kMean);
  // The other figures mean something only while data is being sent.
  const std::optional<AVStatItem>& speed = send_[kSendTotalSpeed];
  if (id == kSendTotalSpeed || (speed && speed->last_sample() > 0)) item->Add(sample);
}

void AVQualityReport::SetRecvReportValue(uint64_t member, uint32_t channel_type, uint32_t data_type,
                                         uint32_t sample) {
  // Checked before recv_[member], which inserts the member, so a bad index cannot leave an empty
  // member behind to be listed in the report.
  if (channel_type >= kChannelTypeCount || data_type >= kRecvStatCount) {
    ReportLog(log_, kLogLevelError, "nsvyra::av::AVQualityReport::SetRecvReportValue",
              "ChnType %u or DataType %u error!", channel_type, data_type);
    return;
  }
  ScopedLock hold(accumulator_lock_);
  std::optional<AVStatItem>& item = recv_[member][channel_type][data_type];
  // Keeping the latest sample suits the figures that pack a maximum and a minimum into one word,
  // since averaging such words would mix the halves.
  if (!item) item.emplace(data_type == kRecvLossRateRaw ? AVStatKind::kMean : AVStatKind::kLast);
  item->Add(sample);
}

void AVQualityReport::SetEnterReportValue(uint64_t member, uint32_t channel_type,
                                          uint32_t data_type, uint32_t sample) {
  if (channel_type >= kChannelTypeCount || data_type >= kEnterStatCount) {
    ReportLog(log_, kLogLevelError, "nsvyra::av::AVQualityReport::SetEnterReportValue",
              "ChnType %u or DataType %u error!", channel_type, data_type);
    return;
  }
  ScopedLock hold(accumulator_lock_);
  // An entry here does not by itself put the member into the report: ReportRecvInfo walks recv_
  // and only looks up enter_ for the members it finds there.
  std::optional<AVStatItem>& item = enter_[member][channel_type][data_type];
  if (!item) {
    item.emplace(data_type == kEnterIFrameFirstSequence ? AVStatKind::kMean : AVStatKind::kLast);
  }
  item->Add(sample);
}

void AVQualityReport::CountSentStream() {
  ScopedLock hold(accumulator_lock_);
  if (send_[kSendDropVideoTick]) send_[kSendDropVideoTick]->CloseInterval(NowMs());
}

// Zero bitrates count neither in the sum nor in the number of samples: 30, 0 and 50 are reported
// as 40.
void AVQualityReport::AddAudioBitrates(uint32_t send_bitrate, uint32_t recv_bitrate) {
  ScopedLock hold(audio_lock_);
  if (send_bitrate > 0) {
    // The factor kAudioSampleMs is divided out again in ReportAudioInfo, so both places have to
    // use the same one.
    send_bitrate_sum_ += send_bitrate * kAudioSampleMs;
    ++send_bitrate_count_;
  }
  if (recv_bitrate > 0) {
    recv_bitrate_sum_ += recv_bitrate * kAudioSampleMs;
    ++recv_bitrate_count_;
  }
}

// Both arguments are milliseconds. They add up to the values reported as audiosndtotalenctime and
// audiorcvtotaldectime.
void AVQualityReport::AddTrafficBytes(uint64_t send_ms, uint64_t recv_ms) {
  ScopedLock hold(audio_lock_);
  send_active_ms_ += send_ms;
  recv_active_ms_ += recv_ms;
}

// A latch: it is cleared by the scalar reset, not by a pause in sending.
void AVQualityReport::SetSending() {
  ScopedLock hold(audio_lock_);
  sending_ = 1;
}

void AVQualityReport::SetReceiving() {
  ScopedLock hold(audio_lock_);
  receiving_ = 1;
}

void AVQualityReport::AddEncodeSample(uint32_t channel, AVEncodeStat stat, uint32_t sample) {
  // Indexed by AVEncodeStat, so the entries must keep the enum's order. The kinds have to fit how
  // ReportEncodeInfo reads them: the bitrate is a sum to be divided by the time length, the
  // resolution a histogram.
  static constexpr AVStatKind kKinds[kEncodeStatCount] = {AVStatKind::kMean, AVStatKind::kSum,
                                                          AVStatKind::kMean, AVStatKind::kHistogram,
                                                          AVStatKind::kTotal};
  if (channel >= kEncodeChannelCount || stat >= kEncodeStatCount) return;
  ScopedLock hold(accumulator_lock_);
  std::optional<AVStatItem>& item = encode_[channel][stat];
  if (!item) item.emplace(kKinds[stat]);
  item->Add(sample);
}

void AVQualityReport::AddDecodeSample(uint64_t member, uint32_t channel, AVDecodeStat stat,
                                      uint32_t sample) {
  // Indexed by AVDecodeStat. Unlike on the encode side the frame rate is a sum, because
  // FillDecodeInfo divides it by the time length.
  static constexpr AVStatKind kKinds[kDecodeStatCount] = {
      AVStatKind::kSum,   AVStatKind::kSum,   AVStatKind::kHistogram,
      AVStatKind::kTotal, AVStatKind::kTotal, AVStatKind::kMean};
  if (channel >= kChannelTypeCount || stat >= kDecodeStatCount) return;
  ScopedLock hold(accumulator_lock_);
  std::optional<AVStatItem>& item = decode_[member][channel][stat];
  if (!item) item.emplace(kKinds[stat]);
  item->Add(sample);
}

// A new key starts from 0. Encoding totals are read back under member 0, so they are reported only
// if they were added under member 0.
void AVQualityReport::AddIntervalTotal(uint8_t direction, uint64_t member, uint32_t channel,
                                       uint64_t ms) {
  ScopedLock hold(interval_lock_);
  interval_totals_[{direction, member, channel}] += ms;
}

// Replaces the whole set instead of adding to it, so the report shows the last set given.
void AVQualityReport::SetSyncCounters(const AVSyncCounters& counters) {
  ScopedLock hold(audio_lock_);
  sync_ = counters;
}

// Starts the freshness window tested by GetRecvPkgStatus and ReportDecodeOnly; a later time
// extends it.
void AVQualityReport::SetDecodeSuccessTime(bool sub_stream, uint32_t seconds_since_1970) {
  ScopedLock hold(accumulator_lock_);
  (sub_stream ? sub_decode_success_s_ : main_decode_success_s_) = seconds_since_1970;
}

void AVQualityReport::SetPkgSendState(uint32_t channel, uint32_t state) {
  if (channel >= kEncodeChannelCount) return;
  ScopedLock hold(accumulator_lock_);
  pkg_send_state_[channel] = state;
}

void AVQualityReport::SetMainVideoInterval(uint32_t interval) {
  ScopedLock hold(accumulator_lock_);
  main_video_interval_ = interval;
}

// Position carries the meaning: ReportAudioInfo writes element k to field k + 1.
void AVQualityReport::SetAudioArq(const std::array<uint64_t, 8>& counters) {
  ScopedLock hold(accumulator_lock_);
  audio_arq_ = counters;
}

uint64_t AVQualityReport::IntervalTotal(uint8_t direction, uint64_t member, uint32_t channel) {
  ScopedLock hold(interval_lock_);
  // Uses find because operator[] would add an empty entry for each total asked about.
  auto it = interval_totals_.find({direction, member, channel});
  return it == interval_totals_.end() ? 0 : it->second;
}

// Shares are counted in half percents, so a full share of 200 still fits in a byte. With 3 of 4
// counted in a bucket, its byte holds 3 * 200 / 4 = 150.
uint64_t AVQualityReport::CalcAVSyncTimeRate() {
  ScopedLock hold(audio_lock_);
  not_sync_time_rate_ = 0;
  // With nothing counted the rate stays 0 and the division is skipped.
  if (sync_.not_sync_count != 0) {
    for (size_t k = 0; k < sync_.buckets.size(); ++k) {
      const uint64_t share = sync_.buckets[k] * 200u / sync_.not_sync_count;
      // The mask keeps a share within its own byte, so it cannot spill into the next bucket's.
      not_sync_time_rate_ |= (share & 0xFF) << (8 * k);
    }
  }
  const std::array<uint32_t, 6>& b = sync_.buckets;
  ReportLog(log_, kLogLevelInfo, "nsvyra::av::AVQualityReport::CalcAVSyncTimeRate",
            "AVQualityReport OnTimer CalcAVSyncTimeRate m_less200 = %u, m_less400 = %u, "
            "m_less600 = %u, m_less800= %u, m_less1000 = %u, m_big1000= %u, "
            "m_not_sync_count= %u, m_not_sync_time_rate=%llu",
            b[0], b[1], b[2], b[3], b[4], b[5], sync_.not_sync_count,
            static_cast<ull>(not_sync_time_rate_));
  return not_sync_time_rate_;
}

// More than a read: it can move a decoded channel to stalled and stores the new status. An index
// without a slot gives kRecvPkgStatusNoChannel.
uint32_t AVQualityReport::GetRecvPkgStatus(uint32_t index) {
  if (index >= recv_pkg_status_.size()) return kRecvPkgStatusNoChannel;
  ScopedLock hold(accumulator_lock_);
  const uint32_t decoded_at =
      index == kSubStreamChannel ? sub_decode_success_s_ : main_decode_success_s_;
  // A decoded channel whose frames stopped for longer than the freshness stalls.
  if (decoded_at != 0 && NowSeconds() > decoded_at + kDecodeFreshSeconds &&
      recv_pkg_status_[index] == kRecvPkgStatusDecoded) {
    recv_pkg_status_[index] = kRecvPkgStatusStalled;
  }
  return recv_pkg_status_[index];
}

void AVQualityReport::SetRecvPkgStatus(uint32_t index) {
  if (index >= recv_pkg_status_.size()) return;
  ScopedLock hold(accumulator_lock_);
  // A status of stalled or above is kept, so a stalled channel does not return to decoded here;
  // the scalar reset clears it.
  if (recv_pkg_status_[index] >= kRecvPkgStatusStalled) return;
  recv_pkg_status_[index] = kRecvPkgStatusDecoded;
  ReportLog(log_, kLogLevelVerbose, "nsvyra::av::AVQualityReport::SetRecvPkgStatus",
            "=XX= SetRecvPkgStatus, index = %u, m_nRecvPkgStatus[index] = %u", index,
            recv_pkg_status_[index]);
}

// The accumulators stay locked for the whole conversion, so their sections describe one state.
// Repeated entries are appended, so converting twice into the same message would list members and
// channels twice.
void AVQualityReport::ConvertPBQuality(pb::node_report* message) {
  if (message == nullptr) return;
  ScopedLock hold(accumulator_lock_);
  ReportUDTSend(*message);
  ReportEncodeInfo(*message);
  ReportAudioInfo(*message);
  // Exactly one branch runs. With receive statistics the members come from recv_, without them
  // from decode_.
  if (recv_.empty()) {
    ReportDecodeOnly(*message);
  } else {
    ReportRecvInfo(*message);
  }
}

void AVQualityReport::ReportUDTSend(pb::node_report& m) {
  const uint64_t now = NowMs();
  // Without a speed sample above 0 the method returns before touching the message, so the
  // transport section stays unset.
  if (!send_[kSendTotalSpeed] || ValueOf(send_[kSendTotalSpeed], now) == 0) return;
  std::array<uint32_t, kSendStatCount> v{};
  // All figures are read once with the same time, and both the message and the log use these
  // copies. The log prints them by position, so the ids have to follow the order of its labels.
  for (uint32_t id = 0; id < kSendStatCount; ++id) v[id] = Low32(ValueOf(send_[id], now));
  m.SetHasBit(pb::kVideoSendInfoField);
  m.video_send.SetHasBit(1);
  pb::udt_send_info& s = m.video_send.udt_send;
  SetField(s, 1, s.sendlossrateraw, v[kSendLossRateRaw]);
  SetField(s, 2, s.sendlossrateresend, v[kSendLossRateResend]);
  SetField(s, 3, s.sendresendrate, v[kSendResendRate]);
  SetField(s, 4, s.sendavgrtt, v[kSendAvgRtt]);
  SetField(s, 5, s.sendunsenddata, v[kSendUnsendData]);
  SetField(s, 6, s.sendavgcwnd, v[kSendAvgCwnd]);
  SetField(s, 7, s.sendtotalspeed, v[kSendTotalSpeed]);
  SetField(s, 8, s.senddropvideotick, v[kSendDropVideoTick]);
  SetField(s, 9, s.sendskipframerate, v[kSendSkipFrameRate]);
  ReportLog(log_, kLogLevelInfo, kConvert,
            "=AH=, ReportUDTSend sendlossrateraw:%u, sendlossrateresend:%u, sendresendrate:%u, "
            "sendavgrtt:%u, sendunsenddata:%u,sendavgcwnd:%u, sendtotalspeed:%u, "
            "senddropvideotick:%u, sendskipframerate:%u",
            v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

void AVQualityReport::ReportEncodeInfo(pb::node_report& m) {
  const uint64_t now = NowMs();
  for (uint32_t i = 0; i < kEncodeChannelCount; ++i) {
    const auto& channel = encode_[i];
    // A channel never measured and one measured as 0 are logged differently, but both are left out
    // of the report.
    if (!channel[kEncodeTimeLength]) {
      ReportLog(log_, kLogLevelInfo, kConvert, "Time len not exist");
      continue;
    }
    const uint64_t time_length = ValueOf(channel[kEncodeTimeLength], now);
    if (time_length == 0) {
      ReportLog(log_, kLogLevelInfo, kConvert, "Time len is zero");
      continue;
    }
    m.SetHasBit(pb::kVideoSendInfoField);
    pb::video_encode_info& e = *m.video_send.video_encode.Add();
    SetField(e, 1, e.enccapturefps, Low32(ValueOf(channel[kEncodeCaptureFps], now)));
    // The sum times 8, divided by the time length: 125000 over 1000 gives 1000.
    SetField(e, 2, e.encbitrate,
             Low32(ValueOf(channel[kEncodeBitrate], now, time_length, kBitrateScale)));
    SetField(e, 3, e.encfps, Low32(ValueOf(channel[kEncodeFps], now)));
    SetField(e, 4, e.encresolution,
             channel[kEncodeResolution] ? channel[kEncodeResolution]->Distribution() : 0);
    SetField(e, 5, e.enctime, Low32(time_length));
    SetField(e, 6, e.channel_index, i);
    SetField(e, 7, e.sendpkgstatus, pkg_send_state_[i]);
    // Encoding belongs to no remote member, so its totals are looked up under member 0.
    SetField(e, 8, e.enctotalintevaltime, IntervalTotal(kDirectionEncode, 0, i));
    ReportLog(log_, kLogLevelInfo, kConvert, "ReportEncodeInfo  i = %u, pkg_send_state = %u", i,
              pkg_send_state_[i]);
    ReportLog(log_, kLogLevelInfo, kConvert,
              "ReportEncodeInfo i = %u, sendpkgstatus = %u, enctime = %u, encbitrate = %u, "
              "enccapturefps = %u, encfps = %u, encresolution = 0x%llx, "
              "enctotalintevaltime = %llu",
              i, e.sendpkgstatus, e.enctime, e.encbitrate, e.enccapturefps, e.encfps,
              static_cast<ull>(e.encresolution), static_cast<ull>(e.enctotalintevaltime));
  }
}

void AVQualityReport::ReportAudioInfo(pb::node_report& m) {
  {
    // This inner scope releases audio_lock_ before CalcAVSyncTimeRate, which takes the lock
    // itself.
    ScopedLock hold(audio_lock_);
    // Removes the kAudioSampleMs weight and then averages; with no non-zero sample it returns 0
    // instead of dividing by zero.
    auto mean_bitrate = [](uint64_t sum, uint64_t count) {
      return count == 0 ? 0 : Low32(sum / kAudioSampleMs / count);
    };
    m.SetHasBit(pb::kAudioSendInfoField);
    pb::audio_send_info& s = m.audio_send;
    SetField(s, 1, s.audiosendbitrate, mean_bitrate(send_bitrate_sum_, send_bitrate_count_));
    SetField(s, 2, s.sending, sending_);
    SetField(s, 3, s.audiosndtotalenctime, send_active_ms_);
    m.SetHasBit(pb::kAudioRecvInfoField);
    pb::audio_recv_info& r = m.audio_recv;
    SetField(r, 1, r.audiorcvbitrate, mean_bitrate(recv_bitrate_sum_, recv_bitrate_count_));
    SetField(r, 2, r.receiving, receiving_);
    SetField(r, 3, r.audiorcvtotaldectime, recv_active_ms_);
    ReportLog(log_, kLogLevelInfo, kConvert,
              "ReportAudioInfo audiosndtotalenctime = %llu, audiosendbitrate = %d, "
              "audiorcvtotaldectime = %llu, audiorcvbitrate = %d\r\n",
              static_cast<ull>(s.audiosndtotalenctime), static_cast<int>(s.audiosendbitrate),
              static_cast<ull>(r.audiorcvtotaldectime), static_cast<int>(r.audiorcvbitrate));
  }

  m.SetHasBit(pb::kMainVideoIntevalTimeField);
  SetField(m.main_video_inteval, 3, m.main_video_inteval.main_video_interval, main_video_interval_);

  const uint64_t rate = CalcAVSyncTimeRate();
  AVSyncCounters sync;
  {
    // Copied under the lock so that the field writes and the log below can run without it.
    ScopedLock hold(audio_lock_);
    sync = sync_;
  }
  m.SetHasBit(pb::kAvNotSyncTimeField);
  pb::av_not_sync_time& n = m.not_sync_time;
  SetField(n, 1, n.notsynctimerate, rate);
  SetField(n, 2, n.notsynccount, sync.not_sync_count);
  SetField(n, 3, n.notsyncduration, sync.not_sync_duration);
  ReportLog(log_, kLogLevelInfo, kConvert,
            "ReportAudioInfo notsynccount = %u, notsyncduration = %u, notsynctimerate = %llu",
            n.notsynccount, n.notsyncduration, static_cast<ull>(n.notsynctimerate));

  m.SetHasBit(pb::kAvAudioArqField);
  pb::av_audio_arq& a = m.audio_arq;
  // The order has to match both the array given to SetAudioArq and the field numbers, because the
  // loop pairs them by index.
  uint64_t* const fields[] = {&a.AudioArqBeforeLossRate, &a.AudioArqAfterLossRate,
                              &a.AudioArqBeforeBitRate,  &a.AudioArqAfterBitRate,
                              &a.AudioArqMaxRequestCnt,  &a.AudioArqAvgRequestCnt,
                              &a.AudioArqMaxCostTime,    &a.AudioArqAvgCostTime};
  for (uint32_t k = 0; k < audio_arq_.size(); ++k) SetField(a, k + 1, *fields[k], audio_arq_[k]);
  ReportLog(log_, kLogLevelInfo, kConvert,
            "ReportAudioInfo m_AudioArqBeforeLossRate = %llu, m_AudioArqAfterLossRate = %llu, "
            "m_AudioArqBeforeBitRate = %llu, m_AudioArqAfterBitRate = %llu.",
            static_cast<ull>(audio_arq_[0]), static_cast<ull>(audio_arq_[1]),
            static_cast<ull>(audio_arq_[2]), static_cast<ull>(audio_arq_[3]));
  ReportLog(log_, kLogLevelInfo, kConvert,
            "ReportAudioInfo m_AudioArqMaxRequestCnt = %llu, m_AudioArqAvgRequestCnt = %llu, "
            "m_AudioArqMaxCostTime = %llu, m_AudioArqAvgCostTime = %llu.",
            static_cast<ull>(audio_arq_[4]), static_cast<ull>(audio_arq_[5]),
            static_cast<ull>(audio_arq_[6]), static_cast<ull>(audio_arq_[7]));
}

// A member is added before its channels are looked at, so one whose channels are all skipped still
// appears with its id.
void AVQualityReport::ReportRecvInfo(pb::node_report& m) {
  const uint64_t now = NowMs();
  ReportLog(log_, kLogLevelVerbose, kConvert, "=XF= av_quality begin");
  for (const auto& [member, block] : recv_) {
    m.SetHasBit(pb::kVideoRecvInfoField);
    pb::video_recv_info& info = *m.video_recv.Add();
    SetField(info, 1, info.shortid, member);
    for (uint32_t i = 0; i < kChannelTypeCount; ++i) {
      const auto& stats = block[i];
      // A missing packet total skips the channel silently, a total of 0 with a log line.
      if (!stats[kRecvTotalPkg]) continue;
      if (ValueOf(stats[kRecvTotalPkg], now) == 0) {
        ReportLog(log_, kLogLevelInfo, kConvert,
                  "ReportUDTRecv uShortId:%llu, ChnType:%u, uTotalPkg=0!!",
                  static_cast<ull>(member), i);
        continue;
      }
      info.SetHasBit(2);
      pb::recv_info_by_channel& entry = *info.channels.Add();
      SetField(entry, 1, entry.channeltype, i);
      // Only channel types with a status slot get field 5. The call may itself turn the status to
      // stalled, so the reported value is current.
      if (i < recv_pkg_status_.size()) {
        SetField(entry, 5, entry.recv_pkg_status, GetRecvPkgStatus(i));
        ReportLog(log_, kLogLevelInfo, kConvert,
                  "ReportDecodeInfo uShortId:%llu, i = %u, recv_pkg_status = %u",
                  static_cast<ull>(member), i, entry.recv_pkg_status);
      }
      std::array<uint32_t, kRecvStatCount> v{};
      for (uint32_t t = 0; t < kRecvStatCount; ++t) v[t] = Low32(ValueOf(stats[t], now));
      entry.SetHasBit(3);
      pb::udt_recv_info& u = entry.udt_recv;
      // Entry t receives statistic t and is written as field t + 1, so the list must keep the
      // order of the statistic ids.
      uint32_t* const fields[] = {&u.LossRateRaw,  &u.LossRateResend, &u.ResendRate, &u.P2PDelay,
                                  &u.HelloRtt,     &u.DelayConfig,    &u.ChnClear,   &u.DropPkg,
                                  &u.TimeStampErr, &u.TotalPkg,       &u.LossPkg,    &u.FailPkg};
      for (uint32_t t = 0; t < kRecvStatCount; ++t) SetField(u, t + 1, *fields[t], v[t]);
      ReportLog(log_, kLogLevelInfo, kConvert,
                "ReportUDTRecv uShortId:%llu, ChnType:%u, LossRateRaw:%u, LossRateResend:%u, "
                "ResendRate:%u, P2PDelayMax:%u, P2PDelayMin:%u, HelloRtt:%u, "
                "DelayConfigMax:%u, DelayConfigMin:%u, ChnClear:%u, DropPkg:%u, "
                "TimeStampErr:%u, TotalPkg:%u, LossPkg:%u, FailPkg:%u",
                static_cast<ull>(member), i, v[0], v[1], v[2], v[3] >> 16, v[3] & 0xFFFF, v[4],
                v[5] >> 16, v[5] & 0xFFFF, v[6], v[7], v[8], v[9], v[10], v[11]);

      const auto enter = enter_.find(member);
      // The enter_room section is set only for members with enter statistics; single values never
      // sampled read as 0.
      if (enter != enter_.end()) {
        const auto& e = enter->second[i];
        entry.SetHasBit(2);
        pb::enter_room_info& r = entry.enter_room;
        SetField(r, 1, r.iframefirstsequence, Low32(ValueOf(e[0], now)));
        SetField(r, 2, r.iframeelapserecv, Low32(ValueOf(e[1], now)));
        SetField(r, 3, r.iframeelapseoutput, Low32(ValueOf(e[2], now)));
        SetField(r, 4, r.iframedecodeflag, Low32(ValueOf(e[3], now)));
        ReportLog(log_, kLogLevelInfo, kConvert,
                  "ReportEnterInfo shortid:%llu, channeltype:%u, iframefirstsequence:%u, "
                  "iframeelapserecv:%u, iframeelapseoutput:%u, iframedecodeflag:%u",
                  static_cast<ull>(member), i, r.iframefirstsequence, r.iframeelapserecv,
                  r.iframeelapseoutput, r.iframedecodeflag);
      }
      // The returned bitrate is not needed here; ReportDecodeOnly uses it to update the channel
      // status.
      FillDecodeInfo(member, i, entry);
    }
  }
  ReportLog(log_, kLogLevelVerbose, kConvert, "=XF= av_quality end");
}

// Writes the interval total in any case and the decode section only when there is decoding time.
// Returns the bitrate before it is cut to 32 bits, or 0 if the section was not written.
uint64_t AVQualityReport::FillDecodeInfo(uint64_t member, uint32_t channel,
                                         pb::recv_info_by_channel& entry) {
  const uint64_t now = NowMs();
  SetField(entry, 6, entry.intevalTime, IntervalTotal(kDirectionDecode, member, channel));
  uint64_t bitrate = 0;
  const auto decode = decode_.find(member);
  // Channel type 3 gets no decode section, even if decode samples exist for it.
  if (channel != 3 && decode != decode_.end()) {
    const auto& d = decode->second[channel];
    const uint64_t time_length = ValueOf(d[kDecodeTimeLength], now);
    if (time_length != 0) {
      bitrate = ValueOf(d[kDecodeBitrate], now, time_length, kBitrateScale);
      entry.SetHasBit(4);
      pb::video_decode_info& v = entry.video_decode;
      SetField(v, 1, v.decbitrate, Low32(bitrate));
      // Divided by the same time length as the bitrate but with its own scale: 45 over 3000 gives
      // 10000 * 45 / 3000 = 150.
      SetField(v, 2, v.decfps, Low32(ValueOf(d[kDecodeFps], now, time_length, kFrameRateScale)));
      SetField(v, 3, v.decresolution,
               d[kDecodeResolution] ? d[kDecodeResolution]->Distribution() : 0);
      SetField(v, 4, v.decstuck, Low32(ValueOf(d[kDecodeStuck], now)));
      SetField(v, 5, v.dectime, Low32(time_length));
      SetField(v, 6, v.decdelay, Low32(ValueOf(d[kDecodeDelay], now)));
      ReportLog(log_, kLogLevelInfo, kConvert,
                "ReportDecodeInfo shortid:%llu, channeltype:%u, decbitrate:%u, decfps:%u, "
                "decresolution:0x%llx, decstuck:%u, dectime:%u, intevalTime:%llu, decdelay:%u",
                static_cast<ull>(member), channel, v.decbitrate, v.decfps,
                static_cast<ull>(v.decresolution), v.decstuck, v.dectime,
                static_cast<ull>(entry.intevalTime), v.decdelay);
    }
  }
  ReportLog(log_, kLogLevelInfo, kConvert, "=W= Dec Bitrate = %u", Low32(bitrate));
  return bitrate;
}

// Builds the member list from decode_ alone, so its entries carry no transport or enter_room
// section.
void AVQualityReport::ReportDecodeOnly(pb::node_report& m) {
  const uint64_t now = NowMs();
  for (const auto& [member, block] : decode_) {
    m.SetHasBit(pb::kVideoRecvInfoField);
    pb::video_recv_info& info = *m.video_recv.Add();
    SetField(info, 1, info.shortid, member);
    for (uint32_t i = 0; i < kChannelTypeCount; ++i) {
      // Covers both a missing time length and one of 0, since ValueOf returns 0 for either.
      if (ValueOf(block[i][kDecodeTimeLength], now) == 0) continue;
      info.SetHasBit(2);
      pb::recv_info_by_channel& entry = *info.channels.Add();
      SetField(entry, 1, entry.channeltype, i);
      if (i < recv_pkg_status_.size()) {
        SetField(entry, 5, entry.recv_pkg_status, GetRecvPkgStatus(i));
        ReportLog(log_, kLogLevelInfo, kConvert,
                  "ReportDecodeInfo-1 uShortId:%llu, i = %u, recv_pkg_status = %u",
                  static_cast<ull>(member), i, entry.recv_pkg_status);
      }
      const uint64_t bitrate = FillDecodeInfo(member, i, entry);
      // A positive bitrate moves a channel from decoding to decoded. Other statuses are left
      // alone, including one that GetRecvPkgStatus has just turned to stalled.
      if (bitrate > 0 && i < recv_pkg_status_.size() &&
          recv_pkg_status_[i] == kRecvPkgStatusDecoding) {
        const bool sub = i == kSubStreamChannel;
        const uint32_t decoded_at = sub ? sub_decode_success_s_ : main_decode_success_s_;
        // No success time yet counts as fresh. When now equals decoded_at + kDecodeFreshSeconds,
        // neither this check nor the stall check in GetRecvPkgStatus applies, and the status stays
        // as it is.
        if (decoded_at == 0 || decoded_at + kDecodeFreshSeconds > NowSeconds()) {
          SetRecvPkgStatus(i);
          // Field 5 already holds the status from before the change, so it is written again.
          SetField(entry, 5, entry.recv_pkg_status, recv_pkg_status_[i]);
          ReportLog(log_, kLogLevelInfo, kConvert,
                    sub ? "ReportDecodeInfo-1 new recv_pkg_status, uShortId:%llu, i = %u, "
                          "recv_pkg_status = %u, nSubDecSuccessTime %d"
                        : "ReportDecodeInfo-1 new recv_pkg_status, uShortId:%llu, i = %u, "
                          "recv_pkg_status = %u, nMainDecSuccessTime %d",
                    static_cast<ull>(member), i, entry.recv_pkg_status,
                    static_cast<int>(decoded_at));
        }
      }
      // For channel type 3 no decode section was written, so the log shows the default zeros.
      const pb::video_decode_info& v = entry.video_decode;
      ReportLog(log_, kLogLevelInfo, kConvert,
                "ReportDecodeInfo-1 shortid:%llu, channeltype:%u, decbitrate:%u, decfps:%u, "
                "decresolution:0x%llx, decstuck:%u, dectime:%u, intevalTime:%llu, "
                "decdelay:%llu",
                static_cast<ull>(member), i, v.decbitrate, v.decfps,
                static_cast<ull>(v.decresolution), v.decstuck, v.dectime,
                static_cast<ull>(entry.intevalTime), static_cast<ull>(v.decdelay));
    }
  }
}

}  // namespace nsvyra::av
