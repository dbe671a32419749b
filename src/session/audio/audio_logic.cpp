/*
 * Keeps the audio state in small records under their own locks and carries it to the engine by
 * tasks. The stream switches and the audio-control push store their value first and then post a
 * task that reads it again when it runs, so the newest value counts. Values are copied out under
 * their lock before the engine or the sink is called. Speaking works from two sides:
 * CheckUserAudio adds a member or resets its count, OnTimer raises the counts and drops the silent
 * ones, and both report through NotifySwitch.
 */
#include "session/audio/audio_logic.h"

#include <cstdlib>
#include <utility>

#include "session/audio/audio_capability.h"
#include "session/session_log.h"

namespace {
// The markers the audio limit and the ability option's byte buffers carry.
const AbilityBytes kEncodeMarker = {0xAA, 0x88, 0xAA, 0xBB};
const AbilityBytes kMarkerAA88 = {0xAA, 0x88};
const AbilityBytes kMarkerAABB = {0xAA, 0xBB};
constexpr uint32_t kPresenceAudioLimit = 0x20;
// The names count the buffers from 1, so buffer 5 is leading_buffers[4]. The bits do not follow
// the buffer order (buffer 7 has bit 6, buffer 5 bit 7), so a bit cannot be worked out from an
// index.
constexpr uint32_t kPresenceBuffer5 = 1u << 7;
constexpr uint32_t kPresenceBuffer7 = 1u << 6;
constexpr uint32_t kPresenceBuffer6 = 1u << 8;
constexpr uint32_t kPresenceBuffer8 = 1u << 9;
}  // namespace

CZUNAudioLogic::CZUNAudioLogic(const RoomTask& task) : RoomTaskBinding(task) {
  SetTask(task.get());
}

CZUNAudioLogic::~CZUNAudioLogic() = default;

void CZUNAudioLogic::DeleteThis() {
  RoomTaskDeleter::Run(room_task(), [this] { DeleteNow(); });
}

bool CZUNAudioLogic::Init(MediaEngineHandle* engine, CRefObjectProxy<ICoreSession>* session,
                          IAudioSink* sink) {
  engine_ = AVScopePtr<MediaEngineHandle>::Retain(engine);
  session_ = AVScopePtr<CRefObjectProxy<ICoreSession>>::Retain(session);
  ScopedLock hold(sink_lock_);
  sink_ = AVScopePtr<IAudioSink>::Retain(sink);
  return true;
}

// The sink goes first, so neither the clearing below nor a timer task that is still queued reports
// anything to it. KillCheckTimer may only post its work when called off the task.
void CZUNAudioLogic::Uninit() {
  {
    ScopedLock hold(sink_lock_);
    sink_.reset();
  }
  {
    ScopedLock hold(speaking_lock_);
    speaking_.clear();
  }
  {
    ScopedLock hold(blacklist_lock_);
    blacklist_.clear();
  }
  {
    ScopedLock hold(param_lock_);
    special_.reset();
  }
  KillCheckTimer();
}

AVScopePtr<IMultiMediaEngine> CZUNAudioLogic::Engine() {
  return engine_ ? engine_->Get() : nullptr;
}

void CZUNAudioLogic::EnableSend(bool on) {
  send_on_ = on;
  AsynCheckStream(kStreamSend);
}

void CZUNAudioLogic::EnableRecv(bool on) {
  recv_on_ = on;
  AsynCheckStream(kStreamRecv);
}

// The task holds a reference to this object, which keeps it alive until the task has run. Only the
// mask travels with it; the switches are read in CheckStream.
void CZUNAudioLogic::AsynCheckStream(uint32_t mask) {
  AVScopePtr<CZUNAudioLogic> self = AVScopePtr<CZUNAudioLogic>::Retain(this);
  RunOnTask("AsynCheckStream", [self, mask] { self->CheckStream(mask); });
}

// Sets the engine's switches named in the mask, then sends the audio parameters if one of those
// switches is on. Turning a stream off therefore sends no parameters. A push takes precedence over
// the special parameters, and with neither the engine gets only the switch.
void CZUNAudioLogic::CheckStream(uint32_t mask) {
  AVScopePtr<IMultiMediaEngine> engine = Engine();
  if (!engine || !session_ || !session_->Get()) return;
  bool changed = false;
  if (mask & kStreamSend) {
    engine->EnableMic(send_on_);
    changed = send_on_;
  }
  if (mask & kStreamRecv) {
    changed = changed || recv_on_;
    engine->EnableNetStream(recv_on_);
  }
  if (!changed) return;
  std::optional<AudioParamRecord> record;
  bool from_special = false;
  {
    // The record is copied here so that the engine is called without the lock, which the network
    // thread needs to store a push.
    ScopedLock hold(param_lock_);
    if (pushed_) {
      record = pushed_;
    } else if (special_) {
      record = FromSpecial(*special_);
      from_special = true;
    }
  }
  if (!record) return;
  if (from_special) VZ_SESSION_LOG(kLogLevelError, "setAudParam before qos received");
  engine->SetAudParam(&*record);
}

// Fields not set here keep the defaults of AudioParamRecord. The jitter bounds change places on
// the way: the minimum goes to jitter0, the lower and upper maximum to jitter1 and jitter2.
AudioParamRecord CZUNAudioLogic::FromSpecial(const SpecialAudioParams& s) {
  AudioParamRecord r;
  r.format_a = s.sample_rate;
  r.codec = s.codec;
  r.format_b = s.channels;
  r.bit_rate = s.bit_rate;
  r.packet_span = s.frame_ms;
  r.rs_n = kSpecialRsN;
  r.aec = static_cast<uint8_t>(s.aec);
  r.agc = static_cast<uint8_t>(s.agc);
  r.ns = static_cast<uint8_t>(s.ns);
  r.vad = static_cast<uint8_t>(s.vad);
  r.fb = 1;
  r.jitter1 = s.jitter_max_lower;
  r.jitter2 = s.jitter_max_upper;
  r.jitter3 = s.fourteenth;
  r.jitter0 = s.jitter_min;
  r.rs_switch = 1;
  return r;
}

AudioParamRecord CZUNAudioLogic::FromAudioControl(
    const nsvyra::im::groupvideo::access::AudioControl& c) {
  AudioParamRecord r;
  r.format_a = c.format_a;
  r.codec = c.codec;
  r.format_b = c.format_b;
  r.bit_rate = c.bitrate;
  r.packet_span = c.packet_span;
  r.fec_value = c.fec;
  // N is the push's field 8 and M its field 7.
  r.rs_n = c.rs_n;
  r.rs_m = c.rs_m;
  r.reserved_c = c.reserved_c;
  r.reserved_d = c.reserved_d;
  r.aec = c.aec;
  r.agc = c.agc;
  r.ns = c.ns;
  r.dtx = c.dtx;
  r.vad = c.vad;
  r.fb = c.fb;
  r.jitter1 = c.jitter1;
  r.jitter2 = c.jitter2;
  r.jitter3 = c.jitter3;
  r.jitter0 = c.jitter0;
  r.rs_switch = c.rs;
  r.arq_switch = c.arq;
  // Only the low 8 bits fit the mode: 0x102 becomes 2, while arq_unused keeps the full value.
  r.arq_mode = static_cast<uint8_t>(c.arq_mode & 0xFF);
  r.arq_unused = c.arq_mode;
  r.arq_words = {c.arq_variance,      c.arq_average,     c.arq_factor, c.arq_delay,
                 c.arq_request_count, c.arq_hold_factor, c.arq_gap,    c.arq_jitter_delay};
  r.k_threshold = c.k_threshold;
  return r;
}

// Without an engine the push is dropped, not kept for later. Otherwise it replaces the earlier one
// as a whole, and the engine gets it on the task.
void CZUNAudioLogic::OnRecvQosPush(const nsvyra::im::groupvideo::access::AudioControl* control) {
  VZ_SESSION_LOG(kLogLevelInfo, "CZUNAudioLogic::OnRecvQosPush");
  if (!control || !Engine()) return;
  const AudioParamRecord record = FromAudioControl(*control);
  {
    ScopedLock hold(param_lock_);
    pushed_ = record;
  }
  AsynSetAudParam();
}

void CZUNAudioLogic::AsynSetAudParam() {
  AVScopePtr<CZUNAudioLogic> self = AVScopePtr<CZUNAudioLogic>::Retain(this);
  RunOnTask("AsynSetAudParam", [self] {
    std::optional<AudioParamRecord> record;
    {
      ScopedLock hold(self->param_lock_);
      // Read when the task runs: if two pushes arrive before it, both tasks send the second one.
      record = self->pushed_;
    }
    AVScopePtr<IMultiMediaEngine> engine = self->Engine();
    if (record && engine) engine->SetAudParam(&*record);
  });
}

// Answers only from a push. Special parameters do not count, and on false the output is left
// alone.
bool CZUNAudioLogic::GetAudParam(AudioParamRecord* out) {
  ScopedLock hold(param_lock_);
  if (!out || !pushed_) return false;
  *out = *pushed_;
  return true;
}

// Only stores the values. They reach the engine when CheckStream next runs with a stream switched
// on, and only if no push has come by then.
bool CZUNAudioLogic::SetSpeciAudParam(const SpecialAudioParams* params) {
  if (!params) return false;
  ScopedLock hold(param_lock_);
  special_ = *params;
  return true;
}

// The option is touched only after the blob has been decoded, so a false result leaves it
// unchanged. The blob is passed on byte for byte in bufDecode; the decoded table supplies just the
// three leading words.
bool CZUNAudioLogic::FillAudioLimit(const AudioInfoRecord* info, tagZUNAbilityOption* ability) {
  if (!info || !ability || !Engine()) return false;
  AudioCapabilityTable table;
  if (!AudioCapabilityDec(info->capability_blob, &table)) {
    VZ_SESSION_LOG(kLogLevelInfo, "AudioCapabilityDec audio enc err");
    return false;
  }
  ability->dwCheckInfo = table.first_word;
  ability->dwVersion = table.version;
  ability->dwChannel = table.third_word;
  if (!info->capability_blob.empty()) {
    ability->bufEncode = kEncodeMarker;
    ability->bufDecode = info->capability_blob;
  }
  VZ_SESSION_LOG(kLogLevelInfo, "CZUNAudioLogic::FillAudioLimit");
  ability->presence_mask |= kPresenceAudioLimit;
  ability->leading_buffers[4] = kMarkerAA88;
  ability->presence_mask |= kPresenceBuffer5;
  ability->leading_buffers[6] = kMarkerAA88;
  ability->presence_mask |= kPresenceBuffer7;
  ability->leading_buffers[5] = kMarkerAABB;
  ability->presence_mask |= kPresenceBuffer6;
  ability->leading_buffers[7] = kMarkerAABB;
  ability->presence_mask |= kPresenceBuffer8;
  // Replaces the low byte and keeps the other bits: 0x1234 becomes 0x1203.
  ability->first_word = (ability->first_word & ~0xFFu) | kAudioLimitHeadWord;
  FillSpeciLimit(ability);
  return true;
}

void CZUNAudioLogic::FillSpeciLimit(tagZUNAbilityOption* ability) {
  std::optional<SpecialAudioParams> special;
  {
    ScopedLock hold(param_lock_);
    special = special_;
  }
  if (!special) return;
  if (!ability->special_audio) ability->special_audio.emplace();
  tagSpeciAudParam& a = *ability->special_audio;
  // The order is fixed by position and differs from SpecialAudioParams at the end: the lower
  // jitter maximum is at 10, the upper at 11, fourteenth at 12 and the minimum at 13. The log line
  // below picks its values by these indexes.
  a = {special->codec,
       special->sample_rate,
       special->channels,
       special->frame_ms,
       special->bit_rate,
       special->aec,
       special->agc,
       special->ns,
       special->vad,
       special->fec,
       special->jitter_max_lower,
       special->jitter_max_upper,
       special->fourteenth,
       special->jitter_min};
  VZ_SESSION_LOG(kLogLevelInfo,
                 "FillAudioSpeciLimit Codec:%d Fs:%d Ch:%d Duration:%d Bitrate:%d Aec:%d Agc:%d "
                 "Ans:%d Vad:%d Fec:%d, Jitter:%d[%d--%d, JS:%d]",
                 a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[13], a[10], a[11],
                 a[12]);
}

// Zero for either value stops the timer. The limit counts timer ticks, not milliseconds, so the
// silence allowed depends on both values.
void CZUNAudioLogic::SetCheckTimer(uint32_t interval_ms, uint32_t silence_limit) {
  silence_limit_ = silence_limit;
  if (interval_ms == 0 || silence_limit == 0) {
    KillCheckTimer();
  } else {
    StartCheckTimer(interval_ms);
  }
}

void CZUNAudioLogic::StartCheckTimer(uint32_t interval_ms) {
  AVScopePtr<CZUNAudioLogic> self = AVScopePtr<CZUNAudioLogic>::Retain(this);
  RunOnTask("StartCheckTimer",
            [self, interval_ms] { self->SetTimer(interval_ms, kCheckTimer, false); });
}

// Stops the timer and reports everyone still in the speaking map as stopped, since no later tick
// would do so. On the room's task this happens before the call returns; elsewhere it is posted,
// and the captured self keeps the object alive for the body's plain this.
void CZUNAudioLogic::KillCheckTimer() {
  AVScopePtr<CZUNAudioLogic> self = AVScopePtr<CZUNAudioLogic>::Retain(this);
  auto body = [this] {
    KillTimer(kAllTimers);
    std::vector<uint64_t> stopped;
    {
      ScopedLock hold(speaking_lock_);
      for (const auto& [member, ticks] : speaking_) stopped.push_back(member);
      speaking_.clear();
    }
    if (!stopped.empty()) NotifySwitch({}, std::move(stopped));
  };
  if (OnTask()) {
    body();
  } else {
    RunOnTask("KillCheckTimer", [self, body] { body(); });
  }
}

void CZUNAudioLogic::OnTimer(uint32_t timer_id) {
  if (timer_id != kCheckTimer) return;
  std::vector<uint64_t> stopped;
  {
    ScopedLock hold(speaking_lock_);
    for (auto it = speaking_.begin(); it != speaking_.end();) {
      // The count is raised before it is compared, so with a limit of 3 a member survives three
      // silent ticks and is dropped on the fourth.
      if (++it->second > silence_limit_) {
        stopped.push_back(it->first);
        it = speaking_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Reported after the speaking lock is released, because NotifySwitch takes the sink lock and the
  // two must not be held together.
  if (!stopped.empty()) NotifySwitch({}, std::move(stopped));
}

// To be called whenever audio of a member arrives. Only the first call inserts the member and
// reports a start; later ones just set its silent ticks back to 0. Blacklisted members are
// ignored, so one who was speaking when added to the blacklist runs out through OnTimer.
void CZUNAudioLogic::CheckUserAudio(uint64_t member) {
  if (IsInBlackList(member) || silence_limit_ == 0) return;
  bool started = false;
  {
    ScopedLock hold(speaking_lock_);
    auto [it, inserted] = speaking_.try_emplace(member, 0);
    started = inserted;
    it->second = 0;
  }
  if (started) NotifySwitch({member}, {});
}

// The lock is held during the call, so Uninit cannot let go of the sink until the callback has
// returned.
void CZUNAudioLogic::NotifySwitch(std::vector<uint64_t> started, std::vector<uint64_t> stopped) {
  ScopedLock hold(sink_lock_);
  if (sink_) sink_->OnUserSwitch(std::move(started), std::move(stopped), {}, {});
}

std::vector<uint64_t> CZUNAudioLogic::GetSpeakingList() {
  ScopedLock hold(speaking_lock_);
  std::vector<uint64_t> out;
  for (const auto& [member, ticks] : speaking_) out.push_back(member);
  return out;
}

bool CZUNAudioLogic::IsSpeaking(uint64_t member) {
  ScopedLock hold(speaking_lock_);
  return speaking_.count(member) != 0;
}

// Reports no stop, unlike KillCheckTimer; a member heard afterwards is reported as started again.
void CZUNAudioLogic::ClearSpeaking() {
  ScopedLock hold(speaking_lock_);
  speaking_.clear();
}

void CZUNAudioLogic::AddBlackList(uint64_t member) {
  ScopedLock hold(blacklist_lock_);
  blacklist_.insert(member);
}

void CZUNAudioLogic::RemoveBlackList(uint64_t member) {
  ScopedLock hold(blacklist_lock_);
  blacklist_.erase(member);
}

void CZUNAudioLogic::ClearBlackList() {
  ScopedLock hold(blacklist_lock_);
  blacklist_.clear();
}

bool CZUNAudioLogic::IsInBlackList(uint64_t member) {
  ScopedLock hold(blacklist_lock_);
  return blacklist_.count(member) != 0;
}

std::vector<uint64_t> CZUNAudioLogic::GetBlackList() {
  ScopedLock hold(blacklist_lock_);
  return {blacklist_.begin(), blacklist_.end()};
}

bool CZUNAudioLogic::GetAudioStat(AudioStatInfo* out, bool full) {
  AVScopePtr<IMultiMediaEngine> engine = Engine();
  if (!engine) return false;
  engine->GetAudioStat(out, full);
  return true;
}

bool CZUNAudioLogic::GetEngineStatText(char* text, uint32_t size) {
  AVScopePtr<IMultiMediaEngine> engine = Engine();
  return engine && engine->GetEngineStatText(text, size);
}

// Without an engine the output is not written, so the caller should set it beforehand.
void CZUNAudioLogic::GetSmallStat(uint32_t out[4]) {
  if (AVScopePtr<IMultiMediaEngine> engine = Engine()) engine->GetSmallStat(out);
}

void CZUNAudioLogic::GetQualityHistograms(uint64_t* a, uint64_t* b, uint64_t* c) {
  if (AVScopePtr<IMultiMediaEngine> engine = Engine()) engine->GetQualityHistograms(a, b, c);
}

void CZUNAudioLogic::SetArqParam(uint32_t value, uint16_t extra) {
  if (AVScopePtr<IMultiMediaEngine> engine = Engine()) engine->SetArqParam(value, extra);
}

uint32_t CZUNAudioLogic::GetKThreshold() {
  AVScopePtr<IMultiMediaEngine> engine = Engine();
  return engine ? engine->GetKThreshold() : 0;
}

void CZUNAudioLogic::OnAudioDataIssue(uint32_t code) {
  ScopedLock hold(sink_lock_);
  if (sink_) sink_->OnDetectAudioDataIssue(code);
}

// Negative codes are added to the base by their size: -3 gives 4003. Zero and positive codes give
// 0. Widening to 64 bits before the sign change keeps the lowest 32-bit value from overflowing.
uint32_t CZUNAudioLogic::ParseAccompanyErrorCode(int32_t code) {
  VZ_SESSION_LOG(kLogLevelError, "ERROR: Accompany operation failed errorcode = %d", code);
  return code < 0 ? kAccompanyErrorBase + static_cast<uint32_t>(-static_cast<int64_t>(code)) : 0;
}

uint32_t CZUNAudioLogic::ParseEffectErrorCode(int32_t code) {
  VZ_SESSION_LOG(kLogLevelError, "ERROR: Effect operation failed errorcode = %d", code);
  return code < 0 ? kEffectErrorBase + static_cast<uint32_t>(-static_cast<int64_t>(code)) : 0;
}
