/*
 * Collects the figures of one room visit in a single record and turns them into the quality report
 * for the gateway. RecordEnterStart clears the record and opens a visit, the completion and exit
 * calls stamp times and end reasons, and Report adds the device facts, copies the record into a
 * message, serialises it and hands the bytes to the sender. The record and the sample totals are
 * shared by the callers under lock_; Fill and NowSeconds take no lock themselves and are used
 * while it is held. The running audio and video totals go to the log, not into the message.
 */
#include "services/reports/quality_statistics.h"

#include <charconv>
#include <string_view>

#include "platform/pack/byte_buffer.h"
#include "platform/sysinfo/version.h"
#include "services/reports/im_channel_report_sender.h"
#include "services/reports/report_log.h"
#include "services/reports/report_message.h"

namespace nsvyra::av {
namespace {

namespace q = quality::report;
using ull = unsigned long long;

// This and the next constant are stored at RecordEnterStart and depend on neither the device nor
// the visit.
constexpr uint32_t kFixed14 = 7;
constexpr uint32_t kFixed15 = 6;
// A fixed value: SetDevInfo does not take the architecture from the probe.
constexpr uint32_t kCpuArch = 1;
// All 32 bits are set, which keeps the value apart from 0, an empty set of features.
constexpr uint32_t kCpuFeaturesUnknown = 0xFFFFFFFF;
// Figure 26 of the connection facts: by whether the machine has more than one processor.
constexpr uint32_t kMultiProcessorFigure = 5000;
// Used for a count of exactly 1. SetDevInfo tests for "not 1", so a count of 0 takes the other
// figure.
constexpr uint32_t kSingleProcessorFigure = 100;

// The leading decimal digits of a text as a number; 0 when it starts with none.
uint64_t LeadingDecimal(std::string_view text) {
  // The start value is also the failure result, since from_chars leaves it alone when it cannot
  // convert. "12ab" gives 12, "ab12" gives 0, and a run of digits too large for 64 bits gives 0 as
  // well, not a cut-off number.
  uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The histogram that reports in this message, found by the message's name.
const QualityHistogram* HistogramOf(const QualityStatRecord& record, std::string_view type) {
  // Keeps what follows the last dot: "nsvyra.av.quality.report.AudioJitter" becomes "AudioJitter".
  // Without a dot rfind returns npos, and npos + 1 wraps to 0, so the whole text is used.
  const std::string_view name = type.substr(type.rfind('.') + 1);
  for (const QualityHistogram& h : record.histograms) {
    // The pointer leads into the record itself, so it may be used only while the record stays
    // alive and unchanged; Report holds the lock for that time.
    if (h.message == name) return &h;
  }
  return nullptr;
}

// A histogram message of a container: always present; its buckets once it has samples.
template <class Message>
void FillHistogram(MessageLite& container, uint32_t number, Message& message,
                   const QualityStatRecord& record) {
  // The presence bit is set on the container before the lookup, so a histogram that is not found
  // or has no samples still goes out, as an empty message.
  container.SetHasBit(number);
  const QualityHistogram* h = HistogramOf(record, Message::kTypeName);
  // Leaving on a total of 0 also means that shares are never asked of a histogram without samples.
  if (h == nullptr || h->total == 0) return;
  const std::array<uint32_t, kQualityHistogramMaxBuckets> values =
      h->reports_counts ? h->counts : h->Shares();
  // Only as many values are read as the message has buckets. For a message of four, values[0] to
  // values[3] go to the numbers 1 to 4 and the rest of the array is ignored.
  for (size_t k = 0; k < Message::kBuckets; ++k) {
    SetField(message, static_cast<uint32_t>(k + 1), message.buckets[k], values[k]);
  }
}

// Each call names the field number, the member and the record's value. The number must match the
// member's row in kBasicInfoFields; the compiler cannot check this, so a new field needs both
// places changed.
void FillBasicInfo(const QualityStatRecord& r, q::BasicInfo& b) {
  SetField(b, 1, b.devName, r.devName);
  SetField(b, 2, b.termType, r.termType);
  SetField(b, 3, b.cpucnt, r.cpucnt);
  SetField(b, 4, b.cpuNum, r.cpuNum);
  SetField(b, 5, b.cpuFreq, r.cpuFreq);
  SetField(b, 6, b.cpuarch, r.cpuarch);
  SetField(b, 7, b.cpufeatures, r.cpufeatures);
  SetField(b, 8, b.osType, r.osType);
  SetField(b, 9, b.apn, r.apn);
  SetField(b, 10, b.aptype, r.aptype);
  SetField(b, 11, b.appIdText, r.appIdText);
  SetField(b, 12, b.openId, r.openId);
  SetField(b, 13, b.shortId, r.shortId);
  SetField(b, 14, b.fixed14, r.fixed14);
  SetField(b, 15, b.fixed15, r.fixed15);
  SetField(b, 16, b.hostAppId, r.hostAppId);
  SetField(b, 17, b.sdkVersion, r.sdkVersion);
  SetField(b, 18, b.enterReplyFlag, r.enterReplyFlag);
  for (uint32_t value : r.replyValueList) b.replyValueList.Add(value);  // ascending
}

// The device facts must be in the record before this runs, because field26 is worked out in
// SetDevInfo.
void FillConnectInfo(const QualityStatRecord& r, q::ConnectInfo& c) {
  SetField(c, 1, c.roomId, r.roomId);
  SetField(c, 2, c.field2, r.field2);
  SetField(c, 3, c.field3, r.field3);
  SetField(c, 4, c.enterFlag, r.enterFlag);
  SetField(c, 5, c.localIp, r.localIp);
  SetField(c, 6, c.localPort, r.localPort);
  SetField(c, 7, c.serverIp, r.serverIp);
  SetField(c, 8, c.serverPort, r.serverPort);
  SetField(c, 9, c.endReason, r.endReason);
  SetField(c, 10, c.exitMark, r.exitMark);
  SetField(c, 11, c.enterTime, r.enterTime);
  SetField(c, 12, c.endTime, r.endTime);
  SetField(c, 13, c.sendEnabledMs, r.sendEnabledMs);
  SetField(c, 14, c.recvEnabledMs, r.recvEnabledMs);
  SetField(c, 15, c.field15, r.field15);
  // Figures 16 and 18 have no writer and never go out.
  SetField(c, 17, c.field17, r.field17);
  SetField(c, 19, c.field19, r.field19);
  SetField(c, 20, c.field20, r.field20);
  SetField(c, 21, c.transportKind, r.transportKind);
  SetField(c, 22, c.field22, r.field22);
  SetField(c, 23, c.field23, r.field23);
  SetField(c, 24, c.lastResultCode, r.lastResultCode);
  SetField(c, 25, c.field25, r.field25);
  SetField(c, 26, c.field26, r.field26);
  // Gives the seven separate members an index so that they can be paired with the record's array.
  // The array must not have more than seven elements, or the loop would read past this list.
  uint32_t* const figures27to33[] = {&c.field27, &c.field28, &c.field29, &c.field30,
                                     &c.field31, &c.field32, &c.field33};
  for (size_t i = 0; i < r.field27to33.size(); ++i) {
    // Index 0 is number 27 and index 6 is number 33.
    SetField(c, static_cast<uint32_t>(27 + i), *figures27to33[i], r.field27to33[i]);
  }
  // Guards both divisions against a visit without a single hello. The two means are then not set
  // at all, and with sums present both use the same divisor.
  if (r.helloCount != 0) {
    SetField(c, 34, c.meanLossRate, r.lossRateSum / r.helloCount);
    SetField(c, 35, c.meanServerDelay, r.serverDelaySum / r.helloCount);
  }
  SetField(c, 36, c.enterStage, r.enterStage);
  SetField(c, 37, c.field37, r.field37to39[0]);
  SetField(c, 38, c.field38, r.field37to39[1]);
  SetField(c, 39, c.field39, r.field37to39[2]);
  SetField(c, 40, c.field40, r.field40);
  SetField(c, 41, c.field41, r.field41);
  SetField(c, 42, c.exitCostMs, r.exitCostMs);
}

void FillAudioQuality(const QualityStatRecord& r, q::AudioQuality& a) {
  // Marked by hand because this part is not a histogram; the block is present even when its
  // figures are all 0.
  a.SetHasBit(1);
  q::AudioBasicInfo& basic = a.audioBasicInfo;
  // The order of this list decides which element of audioBasic lands in which member, and i + 1 is
  // then its field number. It must be at least as long as the array.
  uint32_t* const figures[] = {&basic.basic1, &basic.speechBreak1, &basic.speechBreak2,
                               &basic.basic4, &basic.basic5};
  for (size_t i = 0; i < r.audioBasic.size(); ++i) {
    SetField(basic, static_cast<uint32_t>(i + 1), *figures[i], r.audioBasic[i]);
  }
  // The three means are means already (the room signalling divides them by its own samples);
  // they go out as stored, once the visit has counted audio hellos.
  if (r.audioSampleCount > 0) {
    SetField(basic, 6, basic.sendLossMean, r.audioBasicSum[0]);
    SetField(basic, 7, basic.recvLossMean, r.audioBasicSum[1]);
    SetField(basic, 8, basic.meanHelloRtt, r.audioBasicSum[2]);
  }
  FillHistogram(a, 2, a.audioSendBitRate, r);
  FillHistogram(a, 3, a.audioRecvBitRate, r);
  FillHistogram(a, 4, a.audioSendLossPackRate, r);
  FillHistogram(a, 5, a.audioRecvLossPackRate, r);
  FillHistogram(a, 6, a.audioLinkDelay, r);
  a.SetHasBit(7);
  q::AudioQualityRate& rate = a.audioQualityRate;
  // The same pairing by position as above, with seven entries: the last one, index 6, is
  // meanQuality with number 7.
  uint32_t* const grades[] = {&rate.stat1, &rate.stat2, &rate.stat3,      &rate.stat4,
                              &rate.stat5, &rate.stat6, &rate.meanQuality};
  for (size_t i = 0; i < r.audioQualityRate.size(); ++i) {
    SetField(rate, static_cast<uint32_t>(i + 1), *grades[i], r.audioQualityRate[i]);
  }
  FillHistogram(a, 8, a.audioJitter, r);
}

void FillAudioVideoQuality(const QualityStatRecord& r, q::AudioVideoQuality& av) {
  FillHistogram(av, 1, av.audioVideoSendBitRate, r);
  FillHistogram(av, 2, av.audioVideoRecvBitRate, r);
  FillHistogram(av, 3, av.audioVideoSendLossPackRate, r);
  FillHistogram(av, 4, av.audioVideoRecvLossPackRate, r);
  FillHistogram(av, 5, av.audioVideoSendLossPackMode, r);
  FillHistogram(av, 6, av.audioVideoRecvLossPackMode, r);
}

// The number and the member in each call have to name the same row of kVideoQualityFields. The
// samples themselves are found through the member's type, so a wrong number would spoil the
// presence bit and not the bucket values.
void FillVideoQuality(const QualityStatRecord& r, q::VideoQuality& v) {
  FillHistogram(v, 1, v.videoSendMainBigViewBitRate, r);
  FillHistogram(v, 2, v.videoSendMainSmallViewBitRate, r);
  FillHistogram(v, 3, v.videoSendSubViewBitRate, r);
  FillHistogram(v, 4, v.videoRecvMainViewBitRate, r);
  FillHistogram(v, 5, v.videoRecvMainViewDecodeBitRate, r);
  FillHistogram(v, 6, v.videoRecvSubViewBitRate, r);
  FillHistogram(v, 7, v.videoRecvDecodeSubViewBitRate, r);
  FillHistogram(v, 8, v.videoSendLossPackRate, r);
  FillHistogram(v, 9, v.videoRecvLossPackRate, r);
  FillHistogram(v, 10, v.videoSendBigViewEncodeFrameRate, r);
  FillHistogram(v, 11, v.videoSendSmallViewEncodeFrameRate, r);
  FillHistogram(v, 12, v.videoSendSubViewEncodeFrameRate, r);
  FillHistogram(v, 13, v.videoRecvMainViewDecodeFrameRate, r);
  FillHistogram(v, 14, v.videoRecvSubViewDecodeFrameRate, r);
  FillHistogram(v, 15, v.videoEncodeResolution, r);
  FillHistogram(v, 16, v.videoCaptureFrameRate, r);
  FillHistogram(v, 17, v.videoSendMainViewCount, r);
  FillHistogram(v, 18, v.videoJitter, r);
  FillHistogram(v, 19, v.audioQualityInAV, r);
  FillHistogram(v, 20, v.cameraVFRenderInteval, r);
  FillHistogram(v, 21, v.subVFRenderInteval, r);
}

}  // namespace

// The pool keeps the object in its slot and the lambda describes how to make one. The sources of
// the device facts, the time and the log are bound here, and the rest of the class reaches them
// only through sources_.
bool ZUNQualityStatistics::GetInstance(AVScopePtr<ZUNQualityStatistics>* out, SingletonPool& pool) {
  return pool.Get(SingletonSlot::kQualityStatistics, out, [] {
    return MakeRef<ZUNQualityStatistics>(
        QualityStatisticsSources{&IMChannelReportSender(), OsSystemProbe(), CpuUsage::GetInstance(),
                                 SystemClock(), *LogWriter::GetInstance()});
  });
}

ZUNQualityStatistics::ZUNQualityStatistics(const QualityStatisticsSources& sources)
    : sources_(sources) {}

// Divides before it narrows, so 12345678 ms gives 12345 s; the other order would cut the
// milliseconds to 32 bits first. It takes no lock, so the callers may hold lock_.
uint32_t ZUNQualityStatistics::NowSeconds() const {
  return static_cast<uint32_t>(sources_.clock.WallMs() / 1000);
}

// Reads only the record it is given and expects an empty message. The five containers are marked
// present before they are filled, so they go out whatever the visit has gathered.
void ZUNQualityStatistics::Fill(const QualityStatRecord& record,
                                q::AllReportContent& content) const {
  SetField(content, 1, content.contentKind, record.contentKind);
  content.SetHasBit(2);
  FillBasicInfo(record, content.basicInfo);
  content.SetHasBit(3);
  FillConnectInfo(record, content.connectInfo);
  content.SetHasBit(4);
  FillAudioQuality(record, content.audioQuality);
  content.SetHasBit(5);
  FillAudioVideoQuality(record, content.audioVideoQuality);
  content.SetHasBit(6);
  FillVideoQuality(record, content.videoQuality);
  FillHistogram(content, 7, content.intServerDelay, record);
  FillHistogram(content, 8, content.braskCpuUsagRate, record);
  FillHistogram(content, 9, content.sysCpuUsageRate, record);
  FillHistogram(content, 10, content.roomMemberCount, record);
}

void ZUNQualityStatistics::Report(uint32_t app_id, std::string identifier) {
  // A fresh message each time: a second report of the visit lists each reply value once.
  q::AllReportContent content;
  {
    // The limit itself is still accepted; only larger figures become 0. The change is made in the
    // stored record, so a later report of the same visit sees the 0 too.
    ScopedLock hold(lock_);
    if (record_.field40 > kMaxPlausibleFigure) record_.field40 = 0;
    if (record_.field41 > kMaxPlausibleFigure) record_.field41 = 0;
    record_.contentKind = kContentKindReport;
  }
  // Has to run before Fill, which copies the device facts, and outside the locked blocks, since it
  // takes lock_ itself.
  SetDevInfo();
  {
    ScopedLock hold(lock_);
    // The copy is made in one piece under the lock, so no writer can change the record halfway.
    // What follows works on the local message, and a slow sender does not hold up the writers.
    Fill(record_, content);
  }
  // The size pass has to come first: the buffer is cut to this size, and the serialiser below
  // relies on the sizes that this pass leaves in the messages.
  const size_t size = content.ByteSizeByTable();
  if (size == 0) return;
  CBIBuffer bytes;
  // A failed allocation, a failed serialisation or an absent sender ends the report quietly. The
  // record is left as it is in each case, so the figures are not lost until the next Reset.
  if (bytes.Resize(static_cast<uint32_t>(size)) == nullptr) return;
  if (!content.SerializeWithCachedSizesToArray(bytes.data())) return;
  if (sources_.sender == nullptr) return;
  sources_.sender->SendQualityReport(app_id, identifier, kReportTypeQualityStatistics, bytes);
}

// Clears the record and the totals under one lock, so no sample can fall between the two. Figures
// of the last visit are gone after this, so its report has to be made before the next
// RecordEnterStart.
void ZUNQualityStatistics::Reset() {
  ScopedLock hold(lock_);
  record_ = QualityStatRecord();
  audio_send_total_ = audio_recv_total_ = audio_send_count_ = audio_recv_count_ = 0;
  video_send_total_ = video_recv_total_ = video_count_ = 0;
  sub_video_send_total_ = sub_video_recv_total_ = sub_video_count_ = 0;
}

void ZUNQualityStatistics::SetDevInfo() {
  // The system is read outside the lock: the per-hello writers need not wait for it.
  terminal_.Fill(sources_.probe, sources_.cpu);
  // From here on the collected facts are copied into the record in one locked step.
  ScopedLock hold(lock_);
  QualityStatRecord& r = record_;
  const uint32_t processors = terminal_.dev_info.processor_count;
  r.devName = terminal_.device_name;
  r.termType = terminal_.terminal_type;
  r.osType = terminal_.os_product_name;
  // The speed goes out as text with its unit: 2400 becomes "2400MHz".
  r.cpuFreq = std::to_string(terminal_.dev_info.cpu_speed_mhz) + "MHz";
  // The single processor count fills both cpucnt and cpuNum.
  r.cpucnt = processors;
  r.cpuNum = processors;
  r.cpuarch = kCpuArch;
  r.cpufeatures = kCpuFeaturesUnknown;
  r.field26 = processors != 1 ? kMultiProcessorFigure : kSingleProcessorFigure;
  r.aptype = static_cast<uint32_t>(terminal_.access_point_type);
  r.apn = terminal_.access_point_name;
  ReportLog(sources_.log, kLogLevelInfo, "nsvyra::av::ZUNQualityStatistics::SetDevInfo",
            "devName %s, termType %u, osType %s, cpuFreq %s, cpucnt %u, cpuarch %u, "
            "cpufeatures %u, aptype %u, apn %s",
            r.devName.c_str(), r.termType, r.osType.c_str(), r.cpuFreq.c_str(), r.cpucnt, r.cpuarch,
            r.cpufeatures, r.aptype, r.apn.c_str());
}

// Each direction has its own count, because a value of 0 or less is left out for that direction
// alone. A call with 50 and 0 adds 50 and one sample to sending and leaves receiving as it was.
// The figures logged as averages are the running totals.
void ZUNQualityStatistics::AddAudioSample(int32_t send_value, int32_t recv_value) {
  ScopedLock hold(lock_);
  if (send_value > 0) {
    audio_send_total_ += static_cast<uint64_t>(send_value);
    ++audio_send_count_;
  }
  if (recv_value > 0) {
    audio_recv_total_ += static_cast<uint64_t>(recv_value);
    ++audio_recv_count_;
  }
  ReportLog(sources_.log, kLogLevelVerbose, "nsvyra::av::ZUNQualityStatistics::AddAudioSample",
            "=Q=, AddAudioSample, m_audioAvgSendBitrate = %llu, m_audioAvgRecvBitrate = %llu, "
            "m_audioSendCount = %llu, m_audioRecvCount = %llu",
            static_cast<ull>(audio_send_total_), static_cast<ull>(audio_recv_total_),
            static_cast<ull>(audio_send_count_), static_cast<ull>(audio_recv_count_));
}

void ZUNQualityStatistics::AddVideoSample(int32_t send_value, int32_t recv_value, bool sub_stream) {
  static constexpr char kFunction[] = "nsvyra::av::ZUNQualityStatistics::AddVideoSample";
  ScopedLock hold(lock_);
  // Added as they come, negative values included (sign-extended).
  const uint64_t send = static_cast<uint64_t>(static_cast<int64_t>(send_value));
  // Unsigned addition wraps, so the extended sign makes a negative value subtract: a total of 100
  // with a value of -30 becomes 70.
  const uint64_t recv = static_cast<uint64_t>(static_cast<int64_t>(recv_value));
  if (sub_stream) {
    sub_video_send_total_ += send;
    sub_video_recv_total_ += recv;
    // One count covers both directions of a stream, because unlike the audio samples every call
    // counts here, whatever its values.
    ++sub_video_count_;
  } else {
    video_send_total_ += send;
    video_recv_total_ += recv;
    ++video_count_;
  }
  LogWriter& log = sources_.log;
  // The added value is printed as unsigned, so -30 appears as 18446744073709551586.
  ReportLog(log, kLogLevelVerbose, kFunction, "endreport:m_videoAvgSendBitrate+%llu",
            static_cast<ull>(send));
  ReportLog(log, kLogLevelVerbose, kFunction,
            "=Q=, AddVideoSample, m_videoAvgSendBitrate = %llu, m_videoAvgRecvBitrate = %llu, "
            "m_videoCount = %llu",
            static_cast<ull>(video_send_total_), static_cast<ull>(video_recv_total_),
            static_cast<ull>(video_count_));
  ReportLog(log, kLogLevelVerbose, kFunction,
            "=Q=, AddVideoSample, m_subVideoAvgSendBitrate = %llu, m_subVideoAvgRecvBitrate = "
            "%llu, m_videoCount = %llu",
            static_cast<ull>(sub_video_send_total_), static_cast<ull>(sub_video_recv_total_),
            static_cast<ull>(sub_video_count_));
}

void ZUNQualityStatistics::RecordEnterStart(uint32_t app_id, const std::string& open_id) {
  // Runs before the lock is taken because Reset locks by itself. Anything recorded before this
  // call belongs to the previous visit and is dropped.
  Reset();
  ScopedLock hold(lock_);
  record_.appIdText = std::to_string(app_id);
  record_.hostAppId = app_id;
  record_.openId = open_id;
  // An id of "987xyz" is stored as 987, while openId keeps the full text.
  record_.shortId = LeadingDecimal(open_id);
  record_.fixed14 = kFixed14;
  record_.fixed15 = kFixed15;
  record_.enterFlag = 1;
}

void ZUNQualityStatistics::RecordEnterCompletion(bool entered) {
  ScopedLock hold(lock_);
  // The time is stamped for a failed entry too. Such a visit ends in the same second, so its
  // length works out as 0, and it needs no exit call to have an end reason.
  record_.enterTime = NowSeconds();
  if (!entered) {
    record_.endTime = record_.enterTime;
    record_.endReason = kEndReasonFailure;
  }
}

void ZUNQualityStatistics::RecordExitRequest() {
  ScopedLock hold(lock_);
  // For the time being exitCostMs holds the start of the exit, not a cost; RecordExitCompletion
  // replaces it with the difference. exitRequested tells the two meanings apart.
  record_.exitCostMs = static_cast<uint32_t>(sources_.clock.WallMs());
  record_.exitRequested = true;
}

void ZUNQualityStatistics::RecordExitCompletion(bool with_error) {
  ScopedLock hold(lock_);
  // The end time and reason set here overwrite those of a failed entry. The report has to follow
  // this call if it is to carry the exit facts and the version.
  record_.endTime = NowSeconds();
  record_.endReason = with_error ? kEndReasonFailure : kEndReasonExit;
  // The cost of an exit that nobody asked for is 0, not the wall clock.
  const uint32_t now_ms = static_cast<uint32_t>(sources_.clock.WallMs());
  // Both stamps are cut to 32 bits, and the unsigned difference stays right when the clock passes
  // the limit between them: from 4294967290 to 10 it is 16 ms.
  record_.exitCostMs = record_.exitRequested ? now_ms - record_.exitCostMs : 0;
  // Without this a second completion would take the finished cost for a start time; now it stores
  // 0.
  record_.exitRequested = false;
  record_.sdkVersion = GetSDKVersionPacked();
}

}  // namespace nsvyra::av
