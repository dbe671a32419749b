// Running the graph's devices and processing nodes: microphone and speaker switches, the
// processing switches, device selection and volumes, the side restarts, the audio format and
// the registered methods.
#include <algorithm>
#include <cstring>

#include "audio/device/capture_base.h"
#include "audio/device/render_base.h"
#include "audio/engine/topology/voice_topology.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/graph/stream_type.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"
#include "audio/nodes/aux_mixer.h"
#include "audio/nodes/echo_cancel.h"
#include "audio/nodes/mixer.h"
#include "audio/nodes/prep.h"
#include "audio/packet/receive/demux.h"
#include "audio/packet/receive/net_source.h"
#include "audio/packet/receive/packet_decoder.h"
#include "platform/os/clock.h"

namespace {

// Carries out switch, device and volume requests by handing them to the graph's nodes: prep_,
// echo_, mixer_, capture_ and render_. Some requests are also kept in members such as micOn_ and
// speakerOn_, apart from what the nodes are told, because the data observer can keep the
// microphone stream running and VAD off against the request. Selecting a device ends by reapplying
// loopback. A side restart collects its nodes in graph order and takes them through each phase
// together. The named methods share one entry, RunMethod, which checks the arguments before a
// handler sees them.
inline constexpr int32_t kSrcMixToSend = 1;
inline constexpr int32_t kSrcSyncMixToSend = 7;
inline constexpr int32_t kSrcLoopback = 9;
inline constexpr int32_t kMaxScene = 8;

// True while the observer takes either of the two mixes that carry the sent signal. It asks for
// the instance only if one exists, so the question never creates an observer.
bool ObserverNeedsBitStream() {
  CKELDDataObserver* o = CKELDDataObserver::GetInstanceIfCreated();
  return o && (o->isEnabled(kSrcMixToSend) || o->isEnabled(kSrcSyncMixToSend));
}

// 0..65535 to a software percentage, rounded. A negative request is silence, never a wrapped
// value far above full scale.
uint32_t SoftwarePercent(int32_t volume) {
  if (volume <= 0) return 0;
  // The product is taken in 64 bits because a large request times 100 overflows 32. Adding about
  // half the divisor rounds to nearest: 328 gives 65567 / 65535 = 1, while 327 gives 0. There is
  // no upper clamp, so 131070 comes out as 200 percent.
  return static_cast<uint32_t>((static_cast<uint64_t>(volume) * 100 + 32767) / kVolumeFullScale);
}

// Truncates, so 50 percent gives 32767. SoftwarePercent rounds that back to 50, which keeps a get
// followed by a set from drifting.
uint32_t ToVolumeScale(uint32_t percent) { return percent * kVolumeFullScale / 100; }

}  // namespace

// Records the caller's wish in micOn_ and switches the processing node separately. The two differ
// while the observer needs the stream: the node stays on although the microphone was switched off.
int32_t CMOXTopo::EnableMic(bool on) {
  ScopedLock hold(micLock_);
  if (!prep_ || !capture_) return keld::kNullPointer;
  KELD_LOG(kKeldWarning, "[CMOXTopo]EnableMic: %s\n", on ? "on" : "off");
  auxMixer_->SetMicOpen(on);
  if (CKELDEngineStat* s = CKELDEngineStat::GetInstance()) s->onReportMicStat(on);
  // Read before micOn_ is overwritten; the delayed switch-off below applies only to a real change
  // from on to off.
  const bool wasOn = micOn_;
  micOn_ = on;
  // Returning here on a switch-off leaves the node feeding the observer's mixes, and no delayed
  // switch-off is requested.
  if (on || ObserverNeedsBitStream()) {
    prep_->EnableMic(true);
    return keld::kOk;
  }
  prep_->EnableMic(false);
  const uint32_t now = static_cast<uint32_t>(SystemClock().NowMs());
  // The clock is cut to 32 bits and the difference is unsigned, so it survives one wrap: a start
  // at 0xFFFFFF00 and a now of 0x100 still give 512 ms. A graph that has run no longer than the
  // limit gets no delay.
  if (wasOn && started_.load() && now - startedAtMs_ > kDelayedBitStreamOffMs) {
    KELD_LOG(kKeldInfo, "SetDelayDisableBitStream true\n");
    if (CKELDDataObserver* o = CKELDDataObserver::GetInstanceIfCreated()) {
      o->SetDelayDisableBitStream(true);
    }
  }
  return keld::kOk;
}

bool CMOXTopo::IsMicEnabled() {
  ScopedLock hold(micLock_);
  // Answers from the request, not from the node, so it says off even while the observer keeps the
  // node's microphone on.
  return prep_ && micOn_;
}

int32_t CMOXTopo::EnableSpeaker(bool on) {
  KELD_LOG(kKeldWarning, "[CMOXTopo]EnableSpeaker: %s\n", on ? "on" : "off");
  // Stored before the mixer check, so the wish is remembered even when the call returns
  // kNullPointer.
  speakerOn_.store(on);
  if (!mixer_) return keld::kNullPointer;
  mixer_->SetOutputMute(!on);
  if (CKELDEngineStat* s = CKELDEngineStat::GetInstance()) s->onReportSpeakerStat(on);
  // The observer's loopback source follows the speaker switch, so it is muted together with the
  // mixer's output.
  if (CKELDDataObserver* o = CKELDDataObserver::GetInstanceIfCreated()) o->mute(kSrcLoopback, !on);
  return keld::kOk;
}

// The user id travels as two 32-bit halves. Each stream that has a decoder is told, and the result
// is kOk even if none has one.
int32_t CMOXTopo::EnableSpeakerByUid(bool enable, uint32_t low, uint32_t high) {
  for (Stream& s : streams_) {
    if (s.decoder) s.decoder->UpdateClearedUser(enable, low, high);
  }
  return keld::kOk;
}

// Ends reception for each in-use channel whose user is not in the list. lows[k] and highs[k]
// together form one user id, so both arrays must hold count entries.
int32_t CMOXTopo::WhiteListClearAudioRecvState(const uint32_t* lows, const uint32_t* highs,
                                               uint32_t count) {
  if (!demux_) return keld::kGenericError;
  const uint32_t channels = demux_->channel_count();
  // A list longer than the channel count clears nobody, yet the call still reports kOk.
  if (count > channels) {
    KELD_LOG(kKeldInfo, "[CMOXTopo]%s, nListNum: %u > nStrmCnt: %u",
             "CMOXTopo::WhiteListClearAudioRecvState", count, channels);
    return keld::kOk;
  }
  if (!started_.load() || !netSource_ || channels == 0) return keld::kOk;
  for (uint32_t i = 0; i < channels; ++i) {
    const CDmxCh& c = demux_->channel(i);
    if (c.state != CDmxCh::kInUse) continue;
    KELD_LOG(kKeldInfo, "[CMOXTopo]%s, UID:%llu, DCS_STRM",
             "CMOXTopo::WhiteListClearAudioRecvState", static_cast<unsigned long long>(c.userId));
    bool listed = false;
    // With count 0 or a null array the loop does not run, nobody counts as listed, and all in-use
    // channels are cleared.
    for (uint32_t k = 0; k < count && lows && highs; ++k) {
      // The high half is widened before the shift, since shifting a 32-bit value by 32 is
      // undefined. High 1 and low 5 form 4294967301.
      listed |= c.userId == (static_cast<uint64_t>(highs[k]) << 32 | lows[k]);
    }
    if (listed) continue;
    // The user is ended as if the network had signalled the end of the stream; the demultiplexer's
    // channel is not touched directly here.
    netSource_->ReceiveUserEOS(static_cast<uint32_t>(c.userId),
                               static_cast<uint32_t>(c.userId >> 32));
    KELD_LOG(kKeldInfo, "[CMOXTopo][Info]%s, Clear recv state of uin %u\n",
             "CMOXTopo::WhiteListClearAudioRecvState", static_cast<uint32_t>(c.userId));
  }
  return keld::kOk;
}

// The same clearing as with an empty white list, for all channels in use. A graph that is not
// started has nothing to clear and still returns kOk.
int32_t CMOXTopo::ClearAudioRecvState() {
  KELD_LOG(kKeldInfo, "[CMOXTopo]_ClearAudioRecvState\n");
  if (!started_.load() || !demux_ || !netSource_) return keld::kOk;
  for (uint32_t i = 0; i < demux_->channel_count(); ++i) {
    const CDmxCh& c = demux_->channel(i);
    if (c.state != CDmxCh::kInUse) continue;
    netSource_->ReceiveUserEOS(static_cast<uint32_t>(c.userId),
                               static_cast<uint32_t>(c.userId >> 32));
    KELD_LOG(kKeldInfo, "[CMOXTopo][Info]Clear recv state of uin %u\n",
             static_cast<uint32_t>(c.userId));
  }
  return keld::kOk;
}

int32_t CMOXTopo::EnableVAD(bool on) {
  if (!prep_) return keld::kNullPointer;
  // While the observer takes one of the mixes, VAD is forced off whatever was asked, and the
  // result is that of switching it off.
  if (ObserverNeedsBitStream()) {
    KELD_LOG(kKeldInfo,
             "[CMOXTopo][Info] now vad force set to false,when CKELDDataObserver don't need "
             "bitstream,it will emit a signal to recover vad setting\n");
    return prep_->EnableVAD(false);
  }
  return prep_->EnableVAD(on);
}

bool CMOXTopo::IsVADEnabled() { return prep_ && prep_->vadOn(); }

int32_t CMOXTopo::EnableAGC(bool on) { return prep_ ? prep_->EnableAGC(on) : keld::kNullPointer; }

bool CMOXTopo::IsAGCEnabled() { return prep_ && prep_->agcOn(); }

int32_t CMOXTopo::EnableNS(bool on) {
  if (!echo_) return keld::kGenericError;
  // The wish is stored before the node answers, so nsOn_ can be true although the node returned an
  // error. EnableEC works the same way but drops the node's answer and reports kOk.
  nsOn_.store(on);
  return echo_->EnableNS(on);
}

int32_t CMOXTopo::EnableEC(bool on) {
  if (!echo_) return keld::kNullPointer;
  ecOn_.store(on);
  echo_->EnableEC(on);
  return keld::kOk;
}

int32_t CMOXTopo::ResetAGC() { return prep_ ? prep_->ResetAGC() : keld::kNullPointer; }

int32_t CMOXTopo::EnableCapTimer(bool on) {
  return capture_ ? capture_->EnableCapTimer(on) : keld::kNullPointer;
}

bool CMOXTopo::IsCapDevWorking() const { return capture_->IsDeviceWorking(); }

int32_t CMOXTopo::GetCapDevError() const { return capture_->LastDeviceOpenResult(); }

// Render side.

int32_t CMOXTopo::GetOutDevCnt(uint32_t* count) {
  return render_ ? render_->GetDevCnt(count) : keld::kNullPointer;
}

int32_t CMOXTopo::GetOutDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                                uint32_t idSize) {
  return render_ ? render_->GetDevName(index, name, nameSize, id, idSize) : keld::kNullPointer;
}

int32_t CMOXTopo::SelOutDev(int32_t index) {
  if (!render_) return keld::kNullPointer;
  // The graph lock covers the selection and the loopback step together, so nobody else holding
  // that lock sees the new device without its loopback state.
  ScopedLock hold(graphLock());
  const int32_t r = render_->SelDev(index);
  // Runs even if the selection failed. Its own result is dropped; the caller gets that of SelDev.
  ReapplyLoopback();
  return r;
}

int32_t CMOXTopo::GetSelOutDev(uint32_t* index) {
  return render_ ? render_->GetSelDev(index) : keld::kNullPointer;
}

int32_t CMOXTopo::GetDigtalOutDevVol(uint32_t* volume) {
  if (!render_) return keld::kNullPointer;
  if (!volume) return keld::kNullPointer;
  // Starts at 0, so a node that fails without writing a value yields volume 0 beside its error
  // code.
  uint32_t percent = 0;
  const int32_t r = render_->GetVolume(&percent);
  *volume = ToVolumeScale(percent);
  return r;
}

int32_t CMOXTopo::SetDigtalOutDevVol(int32_t volume) {
  if (!render_) return keld::kNullPointer;
  const uint32_t percent = SoftwarePercent(volume);
  KELD_LOG(kKeldInfo, "SetDevVol nVol = %d ---> nVolDbLevel = %u\n", volume, percent);
  if (CKELDEngineStat* s = CKELDEngineStat::GetInstance()) s->facts.playoutDigitalVolume = percent;
  return render_->SetVolume(percent);
}

int32_t CMOXTopo::GetOutDevLvl(uint32_t* level) {
  return render_ ? render_->GetLevel(level) : keld::kNullPointer;
}

int32_t CMOXTopo::GetRndMuteState(bool* muted) {
  return render_ ? render_->GetMuteState(muted) : keld::kNullPointer;
}

int32_t CMOXTopo::SetRndMuteState(bool mute) {
  return render_ ? render_->SetMute(mute) : keld::kNullPointer;
}

int32_t CMOXTopo::GetCurrentOutDevInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) {
  return render_ ? render_->GetCurrentDeviceInfo(name, nameSize, id, idSize) : keld::kNullPointer;
}

bool CMOXTopo::GetRndDevState() { return render_ && render_->IsRunning(); }

// Capture side.

int32_t CMOXTopo::GetCapDevCnt(uint32_t* count) {
  return capture_ ? capture_->GetDevCnt(count) : keld::kNullPointer;
}

int32_t CMOXTopo::GetCapDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                                uint32_t idSize) {
  return capture_ ? capture_->GetDevName(index, name, nameSize, id, idSize) : keld::kNullPointer;
}

int32_t CMOXTopo::SelCapDev(int32_t index) {
  if (!capture_) return keld::kNullPointer;
  const int32_t r = capture_->SelDev(index);
  ReapplyLoopback();
  // Checked only now: without prep_ the device has already been selected and loopback reapplied
  // when kNullPointer is returned.
  if (!prep_) return keld::kNullPointer;
  KELD_LOG(kKeldInfo, "Sel Cap ResetAGC \n");
  prep_->ResetAGC();
  return r;
}

int32_t CMOXTopo::GetSelCapDev(uint32_t* index) {
  return capture_ ? capture_->GetSelDev(index) : keld::kNullPointer;
}

// The node keeps a gain, not the percentage it was set with, so the volume is found by searching
// the gain table backwards.
int32_t CMOXTopo::GetDigtalCapDevVol(uint32_t* volume) {
  if (!prep_) return keld::kNullPointer;
  if (!volume) return keld::kNullPointer;
  // A negative gain is treated as 0 and so reads as volume 0, without a search.
  const float g = std::max(0.0f, prep_->digitalGain());
  *volume = 0;
  if (g == 0.0f) return keld::kOk;
  *volume = 2 * kVolumeFullScale;  // beyond the table: 200 %
  // Takes the first percentage whose gain reaches g, which relies on DigitalVolumeGain not falling
  // as i grows. A match at 50 gives 50 * 65535 / 100 = 32767. If no step up to 200 matches, the
  // 200 percent value set above stays.
  for (int32_t i = 0; i <= 200; ++i) {
    if (DigitalVolumeGain(i) >= g) {
      *volume = static_cast<uint32_t>(i) * kVolumeFullScale / 100;
      break;
    }
  }
  return keld::kOk;
}

int32_t CMOXTopo::SetDigtalCapDevVol(int32_t volume) {
  if (!prep_) return keld::kNullPointer;
  const uint32_t percent = SoftwarePercent(volume);
  KELD_LOG(kKeldInfo, "SetDevVol nVol = %d ---> nVolDbLevel = %u\n", volume, percent);
  if (CKELDEngineStat* s = CKELDEngineStat::GetInstance()) s->facts.captureDigitalVolume = percent;
  return prep_->SetDigitalVolume(static_cast<int32_t>(percent));
}

int32_t CMOXTopo::GetCapDevLvl(uint32_t* level) {
  if (!capture_) return keld::kNullPointer;
  if (!level) return keld::kNullPointer;
  *level = 0;
  // The level was cleared first, so a node that fails without writing leaves 0 and not the
  // caller's old value.
  return capture_->GetLevel(level);
}

int32_t CMOXTopo::GetCapMuteState(bool* muted) {
  return capture_ ? capture_->GetMuteState(muted) : keld::kNullPointer;
}

int32_t CMOXTopo::SetCapMuteState(bool mute) {
  return capture_ ? capture_->SetMute(mute) : keld::kNullPointer;
}

int32_t CMOXTopo::GetCurrentCapDevInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) {
  return capture_ ? capture_->GetCurrentDeviceInfo(name, nameSize, id, idSize) : keld::kNullPointer;
}

bool CMOXTopo::GetCapDevState() { return capture_ && capture_->IsRunning(); }

// Restarting one side of a started graph around a device change.

int32_t CMOXTopo::RunSidePasses(uint32_t kindBit, bool start) {
  // The capture side is one node, the first capture node of the graph; the render side is
  // every node started with the speakers (mixer, splitter, render device).
  std::vector<CParserBase*> nodes;
  // Nodes keep the order ResolveOrder gives them, and each pass below walks them in that order,
  // for starting and stopping alike.
  for (CTopoNode* n : ResolveOrder(false)) {
    if (!(n->parser()->GetParserType() & kindBit)) continue;
    nodes.push_back(n->parser());
    // Without this stop, any further capture node in the graph would be restarted too.
    if (kindBit == kParserCapture) break;
  }
  int32_t all = 0;
  // Runs one step on all collected nodes, even after one fails, and ORs their codes. The result is
  // 0 only if each node returned 0; with several failures the combined value may match no single
  // code.
  auto pass = [&](auto step) {
    int32_t r = 0;
    for (CParserBase* n : nodes) r |= step(n);
    all |= r;
    return r;
  };
  if (start) {
    // A failure on the render side ends the start here, so no node is started after a failed
    // prepare. The capture node goes through all three passes regardless, and its failure shows
    // only in the returned value.
    if (pass([](CParserBase* n) { return n->PrepareParser(); }) != 0 && kindBit != kParserCapture)
      return all;
    if (pass([](CParserBase* n) { return n->StartParser(); }) != 0 && kindBit != kParserCapture)
      return all;
    pass([](CParserBase* n) { return n->AfterStartParser(); });
    return all;
  }
  // Stopping never breaks off: a node that fails in one pass still gets the following ones, so
  // that as much as possible is released.
  pass([](CParserBase* n) { return n->BeforeStopParser(); });
  pass([](CParserBase* n) { return n->StopParser(); });
  pass([](CParserBase* n) { return n->UnprepareParser(); });
  return all;
}

int32_t CMOXTopo::StartMicCapture() {
  return capture_ ? RunSidePasses(kParserCapture, true) : keld::kNullPointer;
}
int32_t CMOXTopo::StopMicCapture() {
  return capture_ ? RunSidePasses(kParserCapture, false) : keld::kNullPointer;
}
// Despite the name this restarts the playback side: the nodes marked kParserRenderSide.
int32_t CMOXTopo::StartSpeakerCapture() {
  return render_ ? RunSidePasses(kParserRenderSide, true) : keld::kNullPointer;
}
int32_t CMOXTopo::StopSpeakerCapture() {
  return render_ ? RunSidePasses(kParserRenderSide, false) : keld::kNullPointer;
}

int32_t CMOXTopo::SetAudioFormat(uint32_t rate, uint32_t channels) {
  KELD_LOG(kKeldInfo, "[CMOXTopo] Preferred Audio Format -- Sample rate: %u, Channels: %u\n", rate,
           channels);
  // The same format is skipped unless formatChanged_ asks for it to be applied again; the flag is
  // used up by the next line.
  if (rate == rate_ && channels == channels_ && !formatChanged_) return keld::kOk;
  formatChanged_ = false;
  rate_ = rate;
  channels_ = channels;
  KELD_LOG(kKeldInfo, "[CMOXTopo] Audio Format to be set -- Sample rate: %u, Channels: %u\n", rate,
           channels);
  // With a device node missing, the format is only remembered in rate_ and channels_, where
  // GetAudioFormat reads it.
  if (!capture_ || !render_) return keld::kOk;
  AVScopePtr<CPCMStrmType> type;
  // The type object is not handed on. Creating it tests whether the rate and channel count form a
  // valid 16-bit PCM format before any node is changed.
  if (CPCMStrmType::CreatePCM(&type, rate, channels, 16, 200000) != keld::kOk || !type) {
    KELD_LOG(kKeldWarning, "[Error][CMOXTopo]: Create new Type Failed\n");
    return keld::kGenericError;
  }
  // Results are compared unsigned: a negative refusal is a failure too. A refusal leaves the
  // capture node on its old format and is only logged.
  const uint32_t captureRate = windowsXp_ ? std::max(rate, kXpMinCaptureRateHz) : rate;
  const uint32_t r = static_cast<uint32_t>(capture_->SetOutputFormat(captureRate, channels));
  // 0 and 1 both count as accepted. A refusal of -1 becomes 4294967295 in the unsigned comparison
  // and is logged as well.
  if (r > 1) KELD_LOG(kKeldInfo, "[Error][CMOXTopo]: Set Output Format of Capture-node Failed\n");
  // The canceller gets the requested rate, not the raised capture rate of the older systems.
  if (echo_) echo_->SetFarendFormat(rate, channels);
  return keld::kOk;
}

int32_t CMOXTopo::GetAudioFormat(uint32_t* rate, uint32_t* channels) {
  if (!rate || !channels) return keld::kNullPointer;
  *rate = rate_;
  *channels = channels_;
  return keld::kOk;
}

// The registered methods, reached by name or id through the parser context.

namespace {

// One method that can be called by name. run may read exactly size bytes of data; with size 0 it
// must not touch data, which may then be null.
struct MethodRow {
  const char* name;
  const char* logName;
  uint32_t size;  // 0: no data expected
  int32_t (*run)(CMOXTopo* topo, const void* data);
};

int32_t PauseEngine(CMOXTopo*, const void*) {
  CKELDEngineStat* s = CKELDEngineStat::GetInstance();
  const int32_t state = s ? s->RunState() : 0;
  // Pausing is accepted only from the started or resumed state. Without a statistics instance the
  // state counts as 0.
  if (state != E_START && state != E_RESUME) {
    KELD_LOG(kKeldInfo, "[CMOXTopo]PauseEngine failed!! not in Engine ready state, %d", state);
    return -1;
  }
  if (CKELDDataObserver* o = CKELDDataObserver::GetInstanceIfCreated()) o->Pause();
  s->onReportEnginePause(true);
  s->OnReportEngineRunState(E_PAUSE);
  return 0;
}

int32_t SetScene(CMOXTopo*, const void* data) {
  int32_t scene = 0;
  // Copied rather than cast because the caller's buffer need not be aligned for an int32_t.
  // RunMethod has already made sure it holds 4 bytes.
  std::memcpy(&scene, data, sizeof(scene));
  if (scene < 0 || scene > kMaxScene) {
    KELD_LOG(kKeldInfo, "[CMOXTopo][%s] error param, scene:%d", "CMOXTopo::_SetScene", scene);
    return -1;
  }
  if (CKELDEngineStat* s = CKELDEngineStat::GetInstance()) s->OnReportCurrentScene(scene);
  return 0;
}

// Only logs the flag; no device or node is changed.
int32_t SetBluetoothCap(CMOXTopo*, const void* data) {
  KELD_LOG(kKeldInfo, "[CMOXTopo]SetBluetoothCap bUseBluetooth:[%d] \n",
           *static_cast<const uint8_t*>(data));
  return 0;
}

int32_t ClearRecvState(CMOXTopo* topo, const void*) { return topo->ClearAudioRecvState(); }

int32_t EnableMiddleware(CMOXTopo*, const void* data) {
  int32_t v = 0;
  std::memcpy(&v, data, sizeof(v));
  if (CKELDEngineStat* s = CKELDEngineStat::GetInstance()) s->facts.middleware = v != 0;
  return 0;
}

// For names that are accepted but have no effect. RunMethod's checks still apply, so
// ENABLE_Middleware_EffectPlay with a size other than 4 returns -1 and not 0.
int32_t Nothing(CMOXTopo*, const void*) { return 0; }

// Each size must match what the row's handler reads, since the handlers do no checks of their own.
// GetScene and GetBufSizeToPlay return 0 and deliver no value.
constexpr MethodRow kMethods[] = {
    {"PauseEngine", "PauseEngine", 0, PauseEngine},
    {"SetScene", "SetScene", 4, SetScene},
    {"GetScene", "GetScene", 0, Nothing},
    {"SetBluetoothCap", "SetBluetoothCap", 1, SetBluetoothCap},
    {"AcquireAudioDevice", "AcquireAudioDevice", 0, Nothing},
    {"ReleaseAudioDevice", "ReleaseAudioDevice", 0, Nothing},
    {"ClearAudioRecvState", "ClearAudioRecvState", 0, ClearRecvState},
    {"GetBufSizeToPlay", "GetBufSizeToPlay", 0, Nothing},
    {"ENABLE_Middleware", "EnableMiddleware", 4, EnableMiddleware},
    {"ENABLE_Middleware_EffectPlay", "EnableMiddlewareEffctPlay", 4, Nothing},
};

// The single entry for all registered names. It finds the row by method.name and casts user back
// to the CMOXTopo that RegisterMethods passed as this. An unknown name gives -1.
int32_t RunMethod(void* user, void* data, uint32_t size, const ParMethod& method) {
  for (const MethodRow& row : kMethods) {
    if (std::strcmp(row.name, method.name) != 0) continue;
    // Methods without data ignore data and size altogether, so a caller may pass anything there.
    if (row.size == 0) {
      if (!user) {
        KELD_LOG(kKeldInfo, "[CMOXTopo][ERROR] %s(%p)", row.logName, user);
        return -1;
      }
      return row.run(static_cast<CMOXTopo*>(user), data);
    }
    // The size must match exactly: SetScene with 8 bytes is refused just like one with 2.
    if (!user || !data || size != row.size) {
      KELD_LOG(kKeldInfo, "[CMOXTopo][ERROR] %s(%p,%p,%u) %u", row.logName, user, data, size,
               row.size);
      return -1;
    }
    return row.run(static_cast<CMOXTopo*>(user), data);
  }
  return -1;
}

}  // namespace

void CMOXTopo::RegisterMethods() {
  // The names are string literals in a constant table, so their pointers stay valid as long as the
  // program runs.
  for (const MethodRow& row : kMethods) context().add_methods(this, row.name, &RunMethod);
}
