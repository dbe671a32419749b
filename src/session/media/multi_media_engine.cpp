/*
 * Links the session and the audio engine in both directions. Parameter records and received
 * packets go down through engine interfaces looked up by name, and a step whose interface is
 * absent is skipped. Outgoing packets and notices come back through two receiver objects,
 * retransmission requests through a static callback, and all of them end at the one sink. Start
 * creates the receivers and hands them to the engine; Stop makes the engine let go of them before
 * they are freed. A full statistics read gathers fresh figures, feeds the histograms and is kept
 * to answer the light reads.
 */
#include "session/media/multi_media_engine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/engine/topology/speech_breaks.h"
#include "audio/monitor/engine_stat.h"
#include "platform/sysinfo/cpu_usage.h"
#include "session/media/audio_param_limits.h"
#include "session/media/stream_entries.h"
#include "session/session_log.h"

namespace {
constexpr const char* kEngineReason = "MediaEngine";
constexpr const char* kDspBlock = "DSP1.0";

// A loss figure as a whole number: a negative or undefined one counts as none.
uint32_t WholeLoss(double value) {
  // Written as a negation because every ordering comparison with NaN is false, so NaN leaves here
  // too.
  if (!(value > 0)) return 0;
  // The cap comes before the cast: converting a double beyond the uint32_t range is undefined. A
  // value of 3.7 becomes 3.
  return value >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// CopyEngineInfo reads the engine's decoder arrays and fills the statistics' arrays with one
// index, so both must have the same number of slots.
static_assert(AudioStatInfo::kEngineDecoders == static_cast<size_t>(kEngineInfoDecoders));

// The engine's state record as the statistics number it: values 1 to 17, the byte-sized
// switches reduced to 0 or 1, and the first decoders when the engine lists one to six.
void CopyEngineInfo(const AudioEngineInfo& e, AudioStatInfo& out) {
  out.engine_info = {e.audioCategory,
                     e.value2 != 0 ? 1u : 0u,
                     e.value3,
                     e.value4,
                     e.value5 != 0 ? 1u : 0u,
                     e.value6 != 0 ? 1u : 0u,
                     e.value7,
                     e.value8,
                     e.value9,
                     e.value10,
                     e.encoderRateHz,
                     e.encoderChannels,
                     e.encoderCodec,
                     e.encoderBitRate,
                     e.value15,
                     e.value16,
                     e.playDelayMs};
  // A count out of range drops the whole list instead of cutting it: 6 copies six decoders, 7
  // copies none.
  const uint32_t n =
      e.decoderCount >= 1 && e.decoderCount <= AudioStatInfo::kEngineDecoders ? e.decoderCount : 0;
  out.decoder_count = n;
  for (uint32_t i = 0; i < n; ++i) {
    out.decoder_codec[i] = e.decoderCodec[i];
    out.decoder_rate[i] = e.decoderRateHz[i];
    out.decoder_channels[i] = e.decoderChannels[i];
    out.decoder_user_low[i] = e.decoderUserLow[i];
    out.decoder_user_high[i] = e.decoderUserHigh[i];
  }
}

// The speech-break records the engine keeps: a 768-byte list.
constexpr int32_t kMaxSpeechBreakRecords = 32;
// More decoder streams than this are logged and cut to kMaxStreams.
constexpr uint32_t kMaxListedStreams = 9;

// Up to `limit` fixed-size records from one of the engine's list calls (room in, count out).
template <class Record, class List>
std::vector<Record> ReadRecords(int32_t limit, List&& list) {
  // `limit` must be at least 1, since front() of an empty vector is undefined; the callers skip
  // the read when their count is 0.
  std::vector<Record> records(static_cast<size_t>(limit));
  int32_t count = limit;
  if (list(records.front().data(), &count) != 0) count = 0;
  // The count that comes back is clamped, so a negative one gives an empty list and one above
  // `limit` can't add records that the engine had no room to write.
  records.resize(static_cast<size_t>(std::clamp(count, 0, limit)));
  return records;
}

// Lowest byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
// ReceiveNetData reads the capture time back in the same order.
void PutU32Le(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// The eight ARQ words map by position, so their order in the record must not change. No word is
// left for the last threshold, which is set to 0.
KeldArqParam ArqParamFromRecord(const AudioParamRecord& r) {
  KeldArqParam param;
  param.ulCurJitterVarTh = r.arq_words[0];
  param.ulCurAvgJitterTh = r.arq_words[1];
  param.ulJitterVarFactor = r.arq_words[2];
  param.ulMaxArqDelayTh = r.arq_words[3];
  param.ulMaxArqRequestCnTh = r.arq_words[4];
  param.ulBigJitterHoldFactor = r.arq_words[5];
  param.ulNackPacketMissGapTh = r.arq_words[6];
  param.ulArqJitterListATh = r.arq_words[7];
  param.ulArqJitterListBTh = 0;
  return param;
}

// --- Uplink ---

void CNetWorkSinkImp::SetSink(IMediaEngineSink* sink) {
  // SendNetPacket holds this lock while it calls the sink, so a change of sink waits for the
  // packet under way, and the old sink gets no packet from here afterwards.
  ScopedLock hold(send_lock_);
  sink_ = AVScopePtr<IMediaEngineSink>::Retain(sink);
}

// The result is 0xFFFFFFFF on every path; whether a packet counts as sent depends only on the `ok`
// that the sink sets.
uint32_t CNetWorkSinkImp::SendNetPacket(const uint8_t* bytes, uint32_t length, uint64_t,
                                        uint32_t timeMs) {
  bool ok = false;
  {
    ScopedLock hold(send_lock_);
    if (!sink_ || !bytes || length > kMaxPacketBytes) return 0xFFFFFFFF;
    uint8_t header[kStreamHeaderBytes];
    PutU32Le(header, timeMs);
    header[kStreamTypeOffset] = kStreamTypeAudio;
    header[5] = 1;
    const std::vector<uint8_t> payload(bytes, bytes + length);
    sink_->SendAudioData(header, payload, timeMs, &ok);
  }
  // Only packets the sink reports as taken enter the rates and the counter. `ok` starts out false,
  // so a sink that leaves it alone counts as a refusal.
  if (ok) {
    const auto now = static_cast<int64_t>(clock_.NowMs());
    {
      ScopedLock hold(payload_lock_);
      // The payload rate leaves out the overhead inside the packet. The test keeps a packet
      // shorter than that overhead from wrapping round to a huge unsigned size; it adds 0 instead.
      payload_.Add(length > kPayloadOverheadBytes ? length - kPayloadOverheadBytes : 0, now);
    }
    {
      ScopedLock hold(packet_lock_);
      // The packet rate adds the overhead that each packet costs on top of `length`, so it is kept
      // in a window of its own under its own lock.
      packet_.Add(length + kPacketOverheadBytes, now);
    }
    ++sent_;
    last_sent_ms_ = static_cast<uint64_t>(now);
  }
  return 0xFFFFFFFF;
}

// Shared by the payload rate and the packet rate. `lock`, `window` and `mark` must belong
// together, as the lock guards the window and the mark holds what earlier reads of that rate saw;
// `kind` only selects the log text.
uint32_t CNetWorkSinkImp::Read(CKYBLock& lock, RateWindow& window, ReadMark& mark, RateKind kind) {
  ScopedLock hold(lock);
  const uint32_t sent = sent_;
  const uint64_t last = last_sent_ms_;
  window.Advance(static_cast<int64_t>(clock_.NowMs()));
  uint32_t rate = window.BitRateKbps();
  // Nothing sent since the last read: the rate is 0 once the last packet is old.
  if (sent == mark.count && clock_.NowMs() > mark.time_ms + kStallMs) {
    rate = 0;
    const int counts[4] = {static_cast<int>(sent), static_cast<int>(mark.count),
                           static_cast<int>(last), static_cast<int>(mark.time_ms)};
    if (kind == RateKind::kPayload) {
      VZ_SESSION_LOG(kLogLevelDebug,
                     "ulGetAudioBr, m_uSendPacket :%2d, m_uLastTimeSendPacket:%2d, "
                     "m_uSendPacketTs :%2d, m_uLatsetSendPacketTs:%2d. \n",
                     counts[0], counts[1], counts[2], counts[3]);
    } else {
      VZ_SESSION_LOG(kLogLevelDebug,
                     "ulGetAudioPktBr, m_uSendPacket :%2d, m_uLastTimeSendPacketPkt:%2d, "
                     "m_uSendPacketTs :%2d, m_uLatestSendPacketTsPkt:%2d. \n",
                     counts[0], counts[1], counts[2], counts[3]);
    }
    mark.time_ms = last;
  }
  // Updated on every read, so the next one can tell whether a packet went out in between.
  mark.count = sent;
  return rate;
}

// --- Notices ---

void CSpeechNotifyImp::SetSink(IMediaEngineSink* sink) {
  // OnEvent delivers with this lock held, so a change of sink waits until the notice in progress
  // is through.
  ScopedLock hold(lock_);
  sink_ = AVScopePtr<IMediaEngineSink>::Retain(sink);
}

int32_t CSpeechNotifyImp::OnEvent(uint32_t event, uint32_t param1, uint32_t param2) {
  ScopedLock hold(lock_);
  if (!sink_) return -1;
  switch (event) {
    case kNotifyMemberVoice: {
      // The pair lives on this stack frame: the sink must copy the two words before it returns.
      const uint32_t member[2] = {param1, param2};
      sink_->OnMEEvent(0, kMEEventMemberSpeaking, 0, member);
      break;
    }
    case kNotifyOwnVoice:
      // A report with param1 of 0 is dropped here, though the engine still gets 0 as the result,
      // as it does for an unknown event.
      if (param1 != 0) sink_->OnMEEvent(0, kMEEventSelfSpeaking, 0, nullptr);
      break;
    case kNotifyCaptureNoData:
      sink_->OnMEEvent(0, kMEEventAudioDataNull, 0, nullptr);
      break;
    case kNotifyCaptureTooLittle:
      sink_->OnMEEvent(0, kMEEventAudioDataLess, 0, nullptr);
      break;
    case kNotifyEngineReady:
      sink_->OnMEEvent(0, kMEEventEngineReady, 0, nullptr);
      break;
    case kNotifyEngineStarted:
      sink_->OnMEEvent(0, kMEEventFurther, 0, nullptr);
      break;
    default:
      break;
  }
  return 0;
}

// --- The media engine ---

CMultiMediaEngine::CMultiMediaEngine(CKELDInstanceWrapper& wrapper, const IClock& clock)
    : wrapper_(wrapper), clock_(clock) {
  CpuDescription cpu;
  if (CpuUsage::GetInstance().GetCpuInfo(&cpu) == kSysInfoOk) {
    // The entries follow the order given at AudioDeviceLimit; the high id and both cache sizes are
    // set to 0. If the processor can't be read, all six numbers stay 0.
    info_.device.numbers = {cpu.speed_mhz, cpu.cpu_code, 0, cpu.processor_count, 0, 0};
  }
  void* out = nullptr;
  if (wrapper_.GetEngineInterface("keld_mox", &out) && out) {
    auto* mox = static_cast<CSpeechEngine*>(out);
    uint32_t size = 0;
    // Each blob is read in two steps, the length first and then the bytes into a buffer of that
    // size. A failed or zero length leaves the blob empty.
    if (mox->GetAudioEncAbilityLen(&size) == 0 && size) {
      info_.capability_blob.resize(size);
      mox->GetAudioEncAbility(info_.capability_blob.data(), static_cast<int32_t>(size));
    }
    size = 0;
    if (mox->GetAudioDecAbilityLen(&size) == 0 && size) {
      info_.second_blob.resize(size);
      mox->GetAudioDecAbility(info_.second_blob.data(), static_cast<int32_t>(size));
    }
  }
}

// Without this the engine could go on calling the receivers and the ARQ callback of an object that
// is gone.
CMultiMediaEngine::~CMultiMediaEngine() { Stop(); }

CSpeechEngine* CMultiMediaEngine::Mox() { return wrapper_.Find<CSpeechEngine>("keld_mox"); }

// The sink is stored as well as passed on, because the receivers exist only between Start and
// Stop. One set before Start reaches them when Start creates them, and OnArqRequest takes the
// stored one.
bool CMultiMediaEngine::SetSink(IMediaEngineSink* sink) {
  {
    ScopedLock hold(sink_lock_);
    sink_ = AVScopePtr<IMediaEngineSink>::Retain(sink);
  }
  if (network_sink_) network_sink_->SetSink(sink);
  if (notify_) notify_->SetSink(sink);
  return true;
}

AVScopePtr<IMediaEngineSink> CMultiMediaEngine::Sink() {
  ScopedLock hold(sink_lock_);
  return sink_;
}

// Static because the engine takes a plain function pointer; `context` is the `this` that Apply
// registers. Missing arguments give -1, while a request that arrives with no sink set is dropped
// with 0.
int32_t CMultiMediaEngine::OnArqRequest(uint32_t* low, uint32_t* high, uint32_t* count,
                                        uint32_t* items, uint32_t, void* context) {
  if (!low || !high || !count || !items || !context) return -1;
  const AVScopePtr<IMediaEngineSink> sink = static_cast<CMultiMediaEngine*>(context)->Sink();
  if (!sink) return 0;
  // The member id arrives in two halves: high 1 and low 5 make 0x100000005. The cast before the
  // shift is needed, since shifting a 32-bit value by 32 is undefined.
  sink->SendNackList(static_cast<uint64_t>(*high) << 32 | *low, kArqRequestKind,
                     std::span<const uint32_t>(items, *count));
  return 0;
}

// The id is kept even if the engine interface can't be had yet; Start passes it on again.
bool CMultiMediaEngine::SetSelfUin(uint64_t uin) {
  self_uin_ = uin;
  void* out = nullptr;
  if (wrapper_.GetEngineInterface("keld_mox", &out) && out) {
    static_cast<CSpeechEngine*>(out)->SetUserID(static_cast<uint32_t>(uin),
                                                static_cast<uint32_t>(uin >> 32));
  }
  return true;
}

// Does nothing when already started, so EnableMic and EnableNetStream can call it every time.
void CMultiMediaEngine::Start() {
  if (started_) return;
  void* out = nullptr;
  wrapper_.GetEngineInterface("keld_mox", &out);
  auto* mox = static_cast<CSpeechEngine*>(out);
  const AVScopePtr<IMediaEngineSink> sink = Sink();
  network_sink_ = std::make_unique<CNetWorkSinkImp>(clock_);
  // The receivers get their sink before the engine gets the receivers, so that an early packet or
  // notice doesn't find them without one.
  network_sink_->SetSink(sink.get());
  notify_ = std::make_unique<CSpeechNotifyImp>();
  notify_->SetSink(sink.get());
  if (mox) {
    mox->SetUserID(static_cast<uint32_t>(self_uin_), static_cast<uint32_t>(self_uin_ >> 32));
    mox->SetNetworkSink(network_sink_.get());
    mox->SetNotify(notify_.get());
  }
  void* stat = nullptr;
  wrapper_.GetEngineInterface("keld_engine_stat_interface_id", &stat);
  if (stat) static_cast<CKELDEngieStatInterface*>(stat)->EnableNetStream(false);
  wrapper_.InitAudEngine(kEngineReason);
  // This engine builds its graph at the first start and keeps the receivers only once the
  // graph exists: hand them over again now that it does.
  if (auto* started = Mox()) {
    started->SetNetworkSink(network_sink_.get());
    started->SetNotify(notify_.get());
  }
  histograms_.Reset();
  started_ = true;
}

void CMultiMediaEngine::Stop() {
  if (!started_) return;
  // Cleared before the teardown, so that ReceiveNetData turns packets away from here on.
  started_ = false;
  if (auto* arq = wrapper_.Find<CKELDArq>("keld_arq")) {
    arq->EnableKeldArq(false);
    // Waits for a request in progress: the engine, which may outlive this bridge, holds no
    // pointer to it afterwards.
    arq->SetArqCallbacks(nullptr, nullptr);
  }
  // The engine must drop both receivers before the resets below free them.
  if (auto* mox = Mox()) {
    mox->SetNetworkSink(nullptr);
    mox->SetNotify(nullptr);
  }
  wrapper_.UninitAudEngine(kEngineReason);
  // The engine has let go of both receivers: it holds no pointer to them past these calls.
  network_sink_.reset();
  notify_.reset();
  histograms_.Reset();
  // Back to an all-zero record, so that after a restart the same push counts as new and is applied
  // in full instead of being dropped as equal.
  current_ = AudioParamRecord();
}

// Starts the engine even when `on` is false.
uint32_t CMultiMediaEngine::EnableMic(bool on) {
  Start();
  if (auto* mox = Mox()) mox->EnableMic(on);
  return 0;
}

uint32_t CMultiMediaEngine::EnableNetStream(bool on) {
  Start();
  if (auto* stat = wrapper_.Find<CKELDEngieStatInterface>("keld_engine_stat_interface_id")) {
    stat->EnableNetStream(on);
  }
  return 0;
}

void CMultiMediaEngine::GetAudParam(AudioInfoRecord* out) {
  if (out) *out = info_;
}

bool CMultiMediaEngine::SetAudParam(const AudioParamRecord* record) {
  if (!record) return false;
  audio_limits::Correction corrections[2];
  // The corrected record is what gets compared, applied and stored. For a codec other than 0x1006,
  // a push with bit rate 3000 is stored with 6000, so the same push again compares equal and
  // returns false.
  const AudioParamRecord r = audio_limits::Working(*record, current_, corrections);
  for (const audio_limits::Correction& c : corrections) {
    if (c.field) {
      VZ_SESSION_LOG(kLogLevelError, "pushed %s %u does not work, %u used", c.field, c.pushed,
                     c.used);
    }
  }
  if (r == current_) {
    VZ_SESSION_LOG(kLogLevelInfo, "audio Param is same");
    return false;
  }
  const AudioParamRecord& c = current_;
  // Only chooses what is logged. A record that differs in anything, such as the FEC or ARQ values,
  // still goes to Apply as a whole.
  const bool switches_same =
      r.codec == c.codec && r.format_a == c.format_a && r.format_b == c.format_b &&
      r.bit_rate == c.bit_rate && r.packet_span == c.packet_span && r.aec == c.aec &&
      r.agc == c.agc && r.ns == c.ns && r.dtx == c.dtx && r.vad == c.vad && r.fb == c.fb &&
      r.rs_switch == c.rs_switch && r.arq_switch == c.arq_switch && r.jitter0 == c.jitter0 &&
      r.jitter1 == c.jitter1 && r.jitter2 == c.jitter2 && r.jitter3 == c.jitter3;
  if (switches_same) {
    VZ_SESSION_LOG(kLogLevelInfo, "audio switch Param is same");
  } else {
    VZ_SESSION_LOG(kLogLevelInfo,
                   "codetype:%u %u %u %u %u DTX:%u VAD:%u AEC:%u NS:%u AGC:%u FB:%u RS:%u ARQ:%u "
                   "JBM:%u,%u-%u,%u",
                   r.codec, r.format_a, r.format_b, r.bit_rate, r.packet_span, r.dtx, r.vad, r.aec,
                   r.ns, r.agc, r.fb, r.rs_switch, r.arq_switch, r.jitter0, r.jitter1, r.jitter2,
                   r.jitter3);
  }
  VZ_SESSION_LOG(kLogLevelInfo, "FEC Param:%u,%u,%u", r.fec_value, r.rs_n, r.rs_m);
  if (r.arq_switch) {
    VZ_SESSION_LOG(kLogLevelInfo, "ARQ:%u mode:%u param:%u,%u,%u,%u,%u,%u,%u,%u K:%u", r.arq_switch,
                   r.arq_mode, r.arq_words[0], r.arq_words[1], r.arq_words[2], r.arq_words[3],
                   r.arq_words[4], r.arq_words[5], r.arq_words[6], r.arq_words[7], r.k_threshold);
  }
  if (auto* mox = Mox()) Apply(*mox, r);
  current_ = r;
  return true;
}

// Sends the whole record, not just the changed values. Each engine part beyond `mox` is looked up
// on its own, so a missing one doesn't hold up the rest.
void CMultiMediaEngine::Apply(CSpeechEngine& mox, const AudioParamRecord& r) {
  mox.SetAudioFormat(r.format_a, static_cast<int32_t>(r.format_b));
  mox.SetBitRate(static_cast<int32_t>(r.bit_rate), false);
  mox.SetCodec(r.codec, false);
  mox.SetEncPacketLoss(static_cast<int32_t>(r.fec_value), false);
  mox.SetRSPacketRedundance(r.rs_n, r.rs_m, false);
  k_threshold_ = r.k_threshold;
  mox.SetPacketSpan(static_cast<int32_t>(r.packet_span));
  // These switches are on only at exactly 1: a 2 turns them off. The ARQ switch below differs, as
  // any value but 0 turns it on.
  mox.EnableEC(r.aec == 1);
  mox.EnableAGC(r.agc == 1);
  mox.EnableNS(r.ns == 1);
  mox.EnableDTX(r.dtx == 1);
  mox.EnableVAD(r.vad == 1);
  mox.EnableFB(r.fb == 1);
  // (The two reserved values have no engine operation that would take them.)
  auto* dsp = wrapper_.Find<CKELDDSPCtrl>("keld_DSPctrl");
  // With all three at 0 the DSP settings stay as they were; if one is set, all three are sent,
  // zeros included.
  if (dsp && (r.dsp_max_volume_x1000 != 0 || r.dsp_vad_kind != 0 || r.dsp_agc_dy != 0)) {
    const float dy = r.dsp_agc_dy;
    const float vad_kind = r.dsp_vad_kind;
    // The volume travels in thousandths: 1500 becomes 1.5.
    const float max_volume = static_cast<float>(r.dsp_max_volume_x1000) / 1000.0f;
    dsp->SetDspParam(kDspBlock, "preAGCdy", dy, 0);
    dsp->SetDspParam(kDspBlock, "preVADkind", vad_kind, 0);
    dsp->SetDspParam(kDspBlock, "preAGCvvolmax", max_volume, 0);
    VZ_SESSION_LOG(kLogLevelInfo, "DSP Param dy[%f]vadkind[%f]fbmax[%f]", static_cast<double>(dy),
                   static_cast<double>(vad_kind), static_cast<double>(max_volume));
  }
  if (auto* fec = wrapper_.Find<CKELDFecConfig>("keld_fecconfig")) {
    fec->SetMergePacketMode(r.rs_switch == 1);
  }
  if (auto* jitter = wrapper_.Find<CKELDJitterCtrl>("keld_JitterInfo")) {
    jitter->SetJitterMinDelay(r.jitter0);
    jitter->SetJitterDelayParams(r.jitter1, r.jitter2, r.jitter3);
  }
  if (auto* arq = wrapper_.Find<CKELDArq>("keld_arq")) {
    arq->EnableKeldArq(r.arq_switch != 0);
    arq->SetKeldArqMode(r.arq_mode);
    // Hands the engine a raw pointer to this object, which Stop has to take back.
    arq->SetArqCallbacks(&CMultiMediaEngine::OnArqRequest, this);
    // Sent with the switch off as well: the engine leaves a group of words whose first word
    // is 0 as it was.
    const KeldArqParam param = ArqParamFromRecord(r);
    arq->SetKeldArqParam(&param);
  }
}

bool CMultiMediaEngine::ReceiveNetData(uint64_t member, uint32_t seq, std::span<const uint8_t> data,
                                       uint32_t send_seq) {
  // The size is checked before anything else because the header bytes are read by index further
  // down.
  if (data.empty() || data.size() < kMinPacketBytes || data.size() > kMaxPacketBytes) {
    VZ_SESSION_LOG(kLogLevelError, "ReceiveNetPacket data size error: %u",
                   static_cast<unsigned>(data.size()));
    return false;
  }
  if (!started_) return false;
  // Another stream type is passed over without being counted, and is no error to the caller.
  if (data[kStreamTypeOffset] != kStreamTypeAudio) return true;
  const uint32_t capture = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                           static_cast<uint32_t>(data[2]) << 16 |
                           static_cast<uint32_t>(data[3]) << 24;
  const uint64_t now = clock_.NowMs();
  {
    // Guards the receive figures that GetAudioStat also reads. It is released before the packet
    // goes to the engine, so a slow engine call doesn't hold up a statistics read.
    ScopedLock hold(lock_);
    qos_.UpdateStatistics(seq, capture, static_cast<uint32_t>(now));
    recv_window_.Add(static_cast<uint32_t>(data.size()) + CNetWorkSinkImp::kPacketOverheadBytes,
                     static_cast<int64_t>(now));
    recv_kbps_ = recv_window_.BitRateKbps();
    ++received_;
    last_received_ms_ = now;
  }
  if (auto* mox = Mox()) {
    // The engine gets the payload without the stream header; the capture time read from that
    // header goes along as an argument, and the member id is split into its low and high halves.
    mox->ReceiveNetPacketFromUser(
        data.data() + kStreamHeaderBytes, static_cast<uint32_t>(data.size() - kStreamHeaderBytes),
        static_cast<uint32_t>(member), static_cast<uint32_t>(member >> 32), 0, capture, send_seq);
  }
  // The round-trip time is the value last given to SetArqParam, passed on again with each voice
  // packet.
  if (auto* arq = wrapper_.Find<CKELDArq>("keld_arq")) arq->UpdateRtt(arq_value_);
  const uint64_t cost = clock_.NowMs() - now;
  if (cost >= kSlowReceiveMs) {
    VZ_SESSION_LOG(kLogLevelError,
                   "CMultiMediaEngine::ReceiveNetData, ReceiveNetPacket cost Long time: %llu",
                   static_cast<unsigned long long>(cost));
  }
  return true;
}

// `text` stays untouched when the interface is missing or `size` is 0; the result is true either
// way.
bool CMultiMediaEngine::GetEngineStatText(char* text, uint32_t size) {
  auto* stat = wrapper_.Find<CKELDEngieStatInterface>("keld_engine_stat_interface_id");
  if (stat && text && size) stat->getAudioEngineStat(text, static_cast<int32_t>(size));
  return true;
}

// Nothing reaches the engine here: `value` goes out with the next voice packet received, and both
// values are reported in the next full statistics.
void CMultiMediaEngine::SetArqParam(uint32_t value, uint16_t extra) {
  arq_value_ = value;
  arq_extra_ = extra;
}

void CMultiMediaEngine::GetAudioStat(AudioStatInfo* out, bool full) {
  // Without an engine `*out` keeps what the caller had in it.
  if (!out || !Mox()) return;
  if (!full) {
    *out = last_stat_;
    return;
  }
  // Read before lock_ is taken, so the receive path doesn't wait for these engine calls.
  const EngineStreamRecords records = ReadStreamRecords();
  AudioStatInfo stat;
  {
    ScopedLock hold(lock_);
    const TransportQosReport report = qos_.Statistics(clock_.NowMs());
    stat.expected = report.expected;
    stat.received = report.received;
    stat.jitter = report.jitter;
    recv_window_.Advance(static_cast<int64_t>(clock_.NowMs()));
    stat.recv_bit_rate = recv_window_.BitRateKbps();
    // Both conditions are needed: two reads in quick succession may see the same count while the
    // stream is still running, so the last packet must also be older than kRecvStallMs.
    if (received_ == received_at_last_stat_ && clock_.NowMs() > last_received_ms_ + kRecvStallMs) {
      stat.recv_bit_rate = 0;
    }
    received_at_last_stat_ = received_;
  }
  stat.arq_extra = arq_extra_;
  stat.arq_value = arq_value_;
  // The network sink exists only between Start and Stop; otherwise both send rates stay 0.
  if (network_sink_) {
    stat.send_bit_rate = network_sink_->ulGetAudioBr();
    stat.send_packet_bit_rate = network_sink_->ulGetAudioPktBr();
    VZ_SESSION_LOG(kLogLevelDebug, "Upload br:%2d kbps, enc_pktbr:%2d kbps, dec_pktbr:%2d kbps",
                   static_cast<int>(stat.send_bit_rate),
                   static_cast<int>(stat.send_packet_bit_rate),
                   static_cast<int>(stat.recv_bit_rate));
  }
  if (auto* info = wrapper_.Find<CKELDEngieStatInterface>("keld_engine_stat_interface_id")) {
    AudioEngineInfo record;
    info->getAudioEngineInfo(&record);
    CopyEngineInfo(record, stat);
  }
  const SpeechBreakScores scores = ScoreSpeechBreaks(ReadSpeechBreaks(), current_.codec);
  // Each full read adds one set of scores, so the figures in GetSmallStat and GetQualityHistograms
  // move on only when full reads are made.
  histograms_.Add(scores);
  stat.score1 = scores.weighted.codecScore;
  stat.score2 = scores.weighted.plainScore;
  stat.score_valid = scores.valid ? 1 : 0;
  stat.quality_flags = scores.flags;
  stat.streams = BuildStreamEntries(records, scores);
  last_stat_ = stat;
  *out = stat;
}

// Collects three independent lists (decoder, jitter, retransmission). One whose interface is
// missing, whose count is 0 or whose read fails stays empty, and the others are still filled.
EngineStreamRecords CMultiMediaEngine::ReadStreamRecords() {
  using Records = EngineStreamRecords;
  constexpr auto kMaxStreams = static_cast<uint32_t>(Records::kMaxStreams);
  Records records;
  if (auto* mox = Mox()) {
    uint32_t count = 0;
    mox->GetRecvStatCount(&count);
    // A count of 9 is requested as it stands; 10 is logged and cut.
    if (count > kMaxListedStreams) {
      VZ_SESSION_LOG(kLogLevelInfo, "nSize = %u\n", static_cast<unsigned>(count));
      count = kMaxStreams;
    }
    if (count > 0) {
      records.decoders = ReadRecords<Records::Decoder>(
          static_cast<int32_t>(count),
          [&](uint32_t* items, int32_t* n) { return mox->GetRecvStatSummary(items, n); });
    }
  }
  if (auto* jitter = wrapper_.Find<CKELDJitterCtrl>("keld_JitterInfo")) {
    uint32_t count = 0;
    jitter->GetRecvStatCount(&count);
    count = std::min(count, kMaxStreams);
    if (count > 0) {
      records.jitter = ReadRecords<Records::Jitter>(
          static_cast<int32_t>(count),
          [&](uint32_t* items, int32_t* n) { return jitter->GetJitterStat(items, n); });
    }
  }
  if (auto* arq = wrapper_.Find<CKELDArq>("keld_arq")) {
    uint32_t count = 0;
    arq->GetArqStatCount(&count);
    count = std::min(count, kMaxStreams);
    if (count > 0) {
      records.retransmission = ReadRecords<Records::Retransmission>(
          static_cast<int32_t>(count),
          [&](uint32_t* items, int32_t* n) { return arq->GetArqStat(items, n); });
    }
  }
  return records;
}

std::vector<SpeechBreakRecord> CMultiMediaEngine::ReadSpeechBreaks() {
  auto* detect = wrapper_.Find<CKELDSpeechBreakDetect>("keld_SpeechBreakDetect");
  if (!detect) return {};
  std::array<SenderBreakRecord, kMaxSpeechBreakRecords> raw{};
  // Goes in as the room in `raw` and comes back as the number of records, hence the clamp in the
  // loop below.
  int32_t count = kMaxSpeechBreakRecords;
  // A failed read gives an empty list, the same as no speech breaks, and the caller scores it as
  // such.
  if (detect->GetSpeechBreakInfo(raw.data(), &count) != 0) return {};
  std::vector<SpeechBreakRecord> records;
  for (int32_t i = 0; i < std::clamp(count, 0, kMaxSpeechBreakRecords); ++i) {
    const SenderBreakRecord& r = raw[static_cast<size_t>(i)];
    records.push_back({r.code, r.averagePeak, r.userLow, r.userHigh, r.bitRate, r.decoderRate});
  }
  return records;
}

bool CMultiMediaEngine::GetSmallStat(uint32_t out[4]) {
  if (!out) return false;
  // Set up front, so that a missing interface or a failed list call reports 0 and not what the
  // caller's array held.
  out[0] = 0;
  out[1] = 0;
  if (auto* rs = wrapper_.Find<CKELDRsFEC>("keld_rsfec")) {
    uint32_t count = 0;
    rs->GetRecvStatCount(&count);
    // Nine words for each record plus nine spare, so the buffer is never empty: a count of 2 gives
    // 27 words, a count of 0 still gives 9. The records are thrown away; only `ratio` is used.
    std::vector<uint32_t> items(static_cast<size_t>(count) * 9 + 9);
    int32_t listed = static_cast<int32_t>(count);
    uint32_t ratio = 0;
    if (rs->GetRecvStatList(items.data(), &listed, &ratio) == 0) out[1] = ratio;
  }
  out[2] = WholeLoss(histograms_.lossA());
  out[3] = WholeLoss(histograms_.lossB());
  return true;
}

void CMultiMediaEngine::GetQualityHistograms(uint64_t* a, uint64_t* b, uint64_t* c) {
  // All three or none: a single null pointer leaves the other outputs untouched.
  if (a && b && c) histograms_.Get(a, b, c);
}
