/*
 * Builds, links and runs the audio graph of a voice session. The constructor creates the nodes,
 * Init links them, and Start runs the graph with a statistics thread beside it; Stop, Uninit and
 * the destructor undo this in reverse. Received packets go from the network source through the
 * demultiplexer and a chain of four nodes per stream to the mixer, the splitter and the speaker.
 * Captured sound goes through the echo canceller, which takes the splitter's second output as its
 * reference, then through processing, encoder, packetiser and error-correction sender to the
 * network sink. The speech-break statistics are shared between the thread and its callers under
 * statsLock_.
 */
#include "audio/engine/topology/voice_topology.h"

#include "audio/engine/topology/topology_reports.h"
#include "audio/packet/jitter/jitter_node.h"

#include <algorithm>
#include <cstring>

#include "audio/device/capture_base.h"
#include "audio/device/capture_wrapper.h"
#include "audio/device/device_factory.h"
#include "audio/device/render_base.h"
#include "audio/graph/log.h"
#include "audio/graph/os_version.h"
#include "audio/graph/result.h"
#include "audio/graph/stream_type.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"
#include "audio/nodes/aux_mixer.h"
#include "audio/nodes/codec/auto_dec.h"
#include "audio/nodes/codec/auto_enc.h"
#include "audio/nodes/echo_cancel.h"
#include "audio/nodes/mixer.h"
#include "audio/nodes/prep.h"
#include "audio/nodes/splitter.h"
#include "audio/packet/receive/demux.h"
#include "audio/packet/receive/fec_receive_node.h"
#include "audio/packet/receive/net_source.h"
#include "audio/packet/receive/packet_decoder.h"
#include "audio/packet/send/packetiser.h"
#include "platform/os/clock.h"

// Hands one stream's decode feedback from its jitter buffer to the retransmission receiver of
// the same stream's error-correction decoder.
class CMOXTopo::NackRoute final : public IJitterNackDelegate {
 public:
  // The pointer is not owned: the route is usable only while the stream's error-correction decoder
  // exists.
  explicit NackRoute(CFECDecParser* fec) : fec_(fec) {}
  int32_t ResetNack(uint32_t, uint32_t) override {
    fec_->arq().ResetNack();
    fec_->arq().ReportArqState();
    return 0;
  }
  int32_t Decoded(uint32_t sequence, uint32_t timestamp, uint32_t, uint32_t low) override {
    fec_->arq().UpdateLastDecodedPacket(sequence, timestamp, low);
    return 0;
  }

 private:
  CFECDecParser* fec_;
};

namespace {

uint32_t TickMs() { return static_cast<uint32_t>(SystemClock().NowMs()); }

// Reports a failed allocation as false, where make_unique would throw.
template <class T>
bool Make(std::unique_ptr<T>* out) {
  out->reset(new (std::nothrow) T());
  return *out != nullptr;
}

}  // namespace

// The report must not be null; OnEvent checks it before the call. The id is widened to 64 bits
// before the shift, because shifting a 32-bit uintptr_t by 32 is undefined. An id of 4294967301
// gives the words 5 and 1.
std::array<uint32_t, kJitterReportWordCount> JitterReportWords(uintptr_t report, uintptr_t sender) {
  const JitterReport& r = *reinterpret_cast<const JitterReport*>(report);
  return {static_cast<uint32_t>(sender),
          static_cast<uint32_t>(static_cast<uint64_t>(sender) >> 32),
          static_cast<uint32_t>(r.leastMs),
          static_cast<uint32_t>(r.targetMs),
          static_cast<uint32_t>(r.bufferMs),
          r.accelerationRate,
          r.expansionRate,
          r.concealmentRate,
          r.lossRate,
          0,
          0};
}

// Zero streams count as one, here and in the size of the statistics store, so there is at least
// one receive chain. A constructor cannot return an error, so the result of the creation is kept
// for ConnectTopo to return.
CMOXTopo::CMOXTopo(uint32_t featureMask, uint32_t streams, uint32_t osVersion)
    : featureMask_(featureMask),
      recvStats_(NewRecvStatStore(static_cast<int32_t>(streams ? streams : 1))) {
  if (osVersion == 0) {
    OSVersionInfo os;
    if (GetOSVersionInfo(&os) == 0) osVersion = os.version;
  }
  // An unknown version counts as a current system.
  windowsXp_ = osVersion != 0 && osVersion < kVistaVersionCode;
  // The wrappers stand before the system's devices when the process has made none yet.
  RegisterWrapperFactories(featureMask & kFeatureInDevWrap, featureMask & kFeatureOutDevWrap);
  streams_.resize(streams ? streams : 1);
  creationResult_ = CreateParsers();
  // Comes after CreateParsers because it passes the setting to the nodes that exist at that
  // moment.
  EnableRecvStat(true);
  thread_.SetName("MOXTopo");
  KELD_LOG(kKeldInfo, "[CMOXTopo] created: %u streams, result %s\n", stream_count(),
           GetErrorText(creationResult_));
}

// The order matters: Stop joins the thread that reads the devices and streams, Uninit drops the
// graph's records of the nodes, and only then are the nodes destroyed.
CMOXTopo::~CMOXTopo() {
  if (started_.load()) Stop();
  if (initialized_) Uninit();
  UnregisterDeviceNotify();
  DestroyParsers();
}

// Returns at the first failure and leaves the nodes after it null, which is why many methods of
// the class test a node before they use it.
int32_t CMOXTopo::CreateParsers() {
  if (!(netSource_ = std::make_unique<CNetSrc>()) || !(netSink_ = std::make_unique<CNetSink>()) ||
      !Make(&mixer_)) {
    return keld::kOutOfMemory;
  }
  mixer_->SetInputCount(static_cast<int32_t>(streams_.size()));
  for (uint32_t i = 0; i < streams_.size(); ++i) {
    Stream& s = streams_[i];
    s.fec = std::make_unique<CFECDecParser>();
    s.decoder = std::make_unique<CMOXDec>();
    s.jitter = std::make_unique<CJitter>();
    s.autoDec = std::make_unique<CAutoDec>();
    // The default route for retransmission requests; SetArqCallbacks can replace it and returns to
    // it when it is given no function.
    s.fec->RegisterArqFunc(&CMOXTopo::RequestRetransmission, this);
    nackRoutes_.push_back(std::make_unique<NackRoute>(s.fec.get()));
  }
  enumerator_ = CreateSystemDeviceEnumerator();
  // Only logged: whether creation fails is decided by the devices below, when they are handed the
  // enumerator.
  if (!enumerator_) {
    KELD_LOG(kKeldWarning, "[CMOXTopo][Error] CMOXTopo -- Create Win Device Enumerator Failed.\n");
  }
  capture_ = CreateCaptureDevice();
  if (!capture_) return keld::kCaptureCreateError;
  render_ = CreateRenderDevice();
  if (!render_) return keld::kRendererCreateError;
  if (capture_->SetDeviceEnumerator(enumerator_.get()) != 0) return keld::kCaptureCreateError;
  if (render_->SetDeviceEnumerator(enumerator_.get()) != 0) return keld::kRendererCreateError;
  if (!Make(&prep_) || !Make(&auxMixer_)) return keld::kOutOfMemory;
  encoder_ = std::make_unique<CAutoEnc>();
  demux_ = std::make_unique<CDmx>(CDmx::kDefaultChannels);
  if (!Make(&splitter_) || !Make(&packetiser_)) return keld::kOutOfMemory;
  fecSender_ = std::make_unique<CFECEncParser>();
  fecSender_->SetBandWidthNotify(this);
  // One output per stream, as LinkStream connects output i to stream i.
  demux_->SetChannelCount(stream_count());
  echo_ = std::make_unique<CSpeexEC>();
  RegisterMethods();
  return keld::kOk;
}

void CMOXTopo::DestroyParsers() {
  // The nodes unregister from the context as they go; the graph records are gone (Uninit).
  netSource_.reset();
  netSink_.reset();
  mixer_.reset();
  for (Stream& s : streams_) s = Stream();
  // The jitter buffers hold plain pointers to these routes, so the routes go after the streams.
  nackRoutes_.clear();
  capture_.reset();
  render_.reset();
  prep_.reset();
  auxMixer_.reset();
  encoder_.reset();
  demux_.reset();
  splitter_.reset();
  packetiser_.reset();
  fecSender_.reset();
  echo_.reset();
  // Both devices were given this pointer without ownership, so it outlives them.
  enumerator_.reset();
}

// initialized_ is set only when linking succeeds, so a failed call can be repeated. The Uninit
// before the new start clears what such an attempt left in the graph.
int32_t CMOXTopo::Init() {
  if (initialized_) {
    KELD_LOG(kKeldInfo, "[CMOXTopo] MOXTopo -- Already Initialized.\n");
    return keld::kOk;
  }
  Uninit();
  CTopo::Init();
  const int32_t r = ConnectTopo();
  if (r == keld::kOk) initialized_ = true;
  return r;
}

int32_t CMOXTopo::Uninit() {
  const int32_t r = CTopo::Uninit();
  initialized_ = false;
  return r;
}

// A failed creation is returned with its own code, while any linking error becomes
// kTopoBuildError; the details are in the log of ConnectParsers.
int32_t CMOXTopo::ConnectTopo() {
  if (creationResult_ != keld::kOk) return creationResult_;
  ScopedLock hold(graphLock());
  return ConnectParsers() == keld::kOk ? keld::kOk : keld::kTopoBuildError;
}

// Connects one receive chain: demultiplexer output i, error correction, packet decoder, jitter
// buffer, decoder, mixer input i. All links are tried even after one fails. As the results are
// ORed together, only zero or non-zero has a meaning, not the value.
int32_t CMOXTopo::LinkStream(uint32_t i, CTopoNode* demux, CTopoNode* mixer) {
  Stream& s = streams_[i];
  CTopoNode* fec = AddNode(s.fec.get());
  CTopoNode* dec = AddNode(s.decoder.get());
  CTopoNode* jit = AddNode(s.jitter.get());
  CTopoNode* ad = AddNode(s.autoDec.get());
  int32_t r = 0;
  r |= Link(ad, 0, mixer, i, nullptr, PAR_STRM_MODE_NONE);
  r |= Link(jit, 0, ad, 0, nullptr, PAR_STRM_MODE_NONE);
  r |= Link(demux, i, fec, 0, nullptr, PAR_STRM_MODE_NONE);
  r |= Link(fec, 0, dec, 0, nullptr, PAR_STRM_MODE_NONE);
  r |= Link(dec, 0, jit, 0, nullptr, PAR_STRM_MODE_NONE);
  return r;
}

namespace {

// Builds of the graph, at most, while the speaker's format keeps changing under them.
constexpr uint32_t kLinkAttempts = 3;

// The format the speaker's device has now: its first input type (rate and channels; 0 and 0
// when it has none).
struct SpeakerFormat {
  uint32_t rate = 0;
  uint32_t channels = 0;
  bool operator==(const SpeakerFormat&) const = default;
};

// Two failed readings are both 0 and 0 and so compare equal, which means that a missing speaker
// does not make ConnectParsers link again.
SpeakerFormat ReadSpeakerFormat(CAudRndBase* render) {
  AVScopePtr<CParStrmType> type;
  if (!render || render->GetInputType(0, 0, &type) != 0 || !type) return {};
  const AudioFormat* f = type->GetAudioFormatPtr();
  return {f->sampleRate, f->channels};
}

}  // namespace

int32_t CMOXTopo::ConnectParsers() {
  AVScopePtr<CPCMStrmType> engineType;
  CPCMStrmType::CreatePCM(&engineType, kEngineRateHz, kEngineChannels, 16, 200000);
  CParCtx& ctx = context();
  ctx.SetEngineSink(this);
  for (uint32_t event : {kEventVoiceActivity, kEventCaptureNoData, kEventCaptureTooLittle}) {
    ctx.AddNotify(event, this);
  }

  // The speaker's links read its device's format several times: the splitter's candidates for
  // either output come from it, and the speaker checks every type against it. A device that
  // changes its format meanwhile (a sound device that appears as the engine starts) leaves the
  // splitter typed from an older reading than the one its echo-reference output is then checked
  // against, so that link fails; or the speaker keeps a format its device no longer has. Such a
  // build is dropped and the graph linked again, until one reading holds from start to end.
  int32_t r = 0;
  // If the first pass reads 44100 Hz before and 48000 Hz after, the graph is dropped and linked
  // again; a second pass that reads 48000 Hz both times ends the loop. r is the result of the last
  // pass only.
  for (uint32_t attempt = 1;; ++attempt) {
    const SpeakerFormat before = ReadSpeakerFormat(render_.get());
    r = LinkNodes(engineType.get());
    const SpeakerFormat after = ReadSpeakerFormat(render_.get());
    if (after == before) break;
    const bool again = attempt < kLinkAttempts;
    KELD_LOG(kKeldInfo,
             "[CMOXTopo] speaker format changed while linking: %u Hz ch=%u -> %u Hz ch=%u%s\n",
             before.rate, before.channels, after.rate, after.channels,
             again ? ", linking again" : "");
    // After the last attempt the graph stays as it was linked, with its result, instead of being
    // dropped.
    if (!again) break;
    CTopo::Init();  // drops the graph's nodes and links; the processing nodes stay
  }
  if (r != 0) KELD_LOG(kKeldWarning, "[CMOXTopo] linking failed: %d\n", r);
  return r;
}

// Can run several times for one Init, so it must do nothing that a second pass would spoil. The
// listeners are simply set again to the same objects.
int32_t CMOXTopo::LinkNodes(CParStrmType* engineType) {
  CTopoNode* src = AddNode(netSource_.get());
  CTopoNode* dmx = AddNode(demux_.get());
  CTopoNode* mix = AddNode(mixer_.get());
  CTopoNode* tee = AddNode(splitter_.get());
  CTopoNode* rnd = render_ ? AddNode(render_.get()) : nullptr;
  CTopoNode* cap = AddNode(capture_.get());
  CTopoNode* prep = AddNode(prep_.get());
  CTopoNode* aux = AddNode(auxMixer_.get());
  CTopoNode* enc = AddNode(encoder_.get());
  CTopoNode* mox = AddNode(packetiser_.get());
  CTopoNode* sink = AddNode(netSink_.get());
  CTopoNode* fecEnc = AddNode(fecSender_.get());
  CTopoNode* ec = AddNode(echo_.get());

  int32_t r = 0;
  r |= Link(src, 0, dmx, 0, nullptr, PAR_STRM_MODE_NONE);
  // This link and the one from the microphone are the only ones that name the engine's type; the
  // others pass null.
  r |= Link(tee, 0, rnd, 0, engineType, PAR_STRM_MODE_NONE);
  r |= Link(mix, 0, tee, 0, nullptr, PAR_STRM_MODE_NONE);
  demux_->SetChannelClosedListener(this);
  for (uint32_t i = 0; i < streams_.size(); ++i) {
    r |= LinkStream(i, dmx, mix);
    // The stream's ways back out of the graph: records and retransmission notices go to
    // OnFecNotice, jitter reports to OnEvent, and decode feedback to the stream's own route.
    streams_[i].fec->SetNotice(&CMOXTopo::OnFecNotice, this);
    streams_[i].jitter->SetStatisticsNotifier(this);
    streams_[i].jitter->SetNackDelegate(nackRoutes_[i].get());
  }
  r |= Link(cap, 0, ec, 0, engineType, PAR_STRM_MODE_NONE);
  r |= Link(tee, 1, ec, 1, nullptr, PAR_STRM_MODE_NONE);  // the far-end reference
  r |= Link(ec, 0, prep, 0, nullptr, PAR_STRM_MODE_NONE);
  r |= Link(prep, 0, aux, 0, nullptr, PAR_STRM_MODE_NONE);
  r |= Link(aux, 0, enc, 0, nullptr, PAR_STRM_MODE_NONE);
  r |= Link(enc, 0, mox, 0, nullptr, PAR_STRM_MODE_NONE);
  r |= Link(mox, 0, fecEnc, 0, nullptr, PAR_STRM_MODE_NONE);
  r |= Link(fecEnc, 0, sink, 0, nullptr, PAR_STRM_MODE_NONE);
  return r;
}

int32_t CMOXTopo::Start() {
  if (started_.load()) {
    KELD_LOG(kKeldInfo, " [CMOXTopo] -- Already Started.\n");
    return keld::kOk;
  }
  // Gives encoder and packetiser their frame counts from the current codec and span before any
  // sound flows.
  ApplyFrameCounts();
  // The graph's start stops it first (this topology's Stop, which withdraws the device-change
  // receiver): a receiver registered before the start stays registered.
  IDeviceNotification* receiver = deviceReceiver_;
  int32_t r = CTopo::Start();
  if (receiver && !deviceChanges_.active()) RegisterDeviceNotify(receiver);
  ClearRecvStats();
  if (r == keld::kOk) {
    started_.store(true);
    startedAtMs_ = TickMs();
    // Must be cleared before the thread starts: the flag is still set from the last Stop, and the
    // loop would end at once.
    threadStop_.store(false);
    wake_.Wait(0);  // a signal left from before this start
    r = thread_.Start(&CMOXTopo::ThreadEntry, this);
  }
  if (CKELDDataObserver* o = CKELDDataObserver::GetInstanceIfCreated()) o->Start();
  return r;
}

int32_t CMOXTopo::Stop() {
  if (CKELDDataObserver* o = CKELDDataObserver::GetInstanceIfCreated()) o->Stop();
  UnregisterDeviceNotify();
  // Read before CTopo::Stop changes it. When this runs on an idle graph, as at the beginning of a
  // start, the format and the receive statistics are left alone.
  const bool graphWasStarted = started();
  if (graphWasStarted || started_.load()) {
    // The flag is set before the signal, so the thread finds it when it wakes and does not sleep
    // through another period.
    threadStop_.store(true);
    wake_.Signal();
    // statsLock_ must not be held here, since the thread takes it after each wait and the join
    // would never end. Joining before the graph stops also keeps the thread from querying nodes
    // while they stop.
    thread_.Join();
  }
  const int32_t r = CTopo::Stop();
  if (graphWasStarted) {
    ClearRecvStats();
    // The next SetAudioFormat applies its format again.
    rate_ = 0;
    channels_ = 0;
  }
  {
    // The thread has ended, but GetSpeechBreakInfo may still be called from another one.
    ScopedLock hold(statsLock_);
    breaks_.Clear();
  }
  started_.store(false);
  return r;
}

int32_t CMOXTopo::ThreadEntry(void* self) {
  static_cast<CMOXTopo*>(self)->RunStatistics();
  return 0;
}

void CMOXTopo::RunStatistics() {
  uint32_t volume = 0;
  if (capture_) {
    CaptureBoostInfo boost;
    GetCapDevInfo46(&boost);
    // Gives hardwareCapVolume_ a value at once; the loop takes its first sample only after
    // kHardwareVolumeSamplePasses passes.
    if (capture_->GetVolume(&volume) == 0) hardwareCapVolume_.store(volume);
  }
  // An endpoint change of the speakers wakes the thread early.
  if (render_) render_->SetDeviceChangeEvent(&wake_);
  for (uint32_t pass = 1; !threadStop_.load(); ++pass) {
    wake_.Wait(kStatisticsPeriodMs);
    ScopedLock hold(statsLock_);
    // Tested again because Stop may have set the flag during the wait, and then nothing more
    // should be collected.
    if (threadStop_.load()) break;
    CollectSpeechBreaks();
    // Counts wake-ups, not time: a device change that wakes the thread early brings the next
    // sample nearer.
    if (pass % kHardwareVolumeSamplePasses == 0 && capture_ && capture_->GetVolume(&volume) == 0) {
      hardwareCapVolume_.store(volume);
    }
  }
}

// Called with statsLock_ held. Streams beyond SpeechBreakStats::kStreams are not collected.
void CMOXTopo::CollectSpeechBreaks() {
  const uint32_t n = std::min<uint32_t>(stream_count(), SpeechBreakStats::kStreams);
  for (uint32_t i = 0; i < n; ++i) {
    Stream& s = streams_[i];
    if (!s.jitter) continue;
    SpeechBreakInfo window;
    DecoderStatsInfo decoder;
    s.jitter->GetSpeechBreakInfo(&window, &decoder);
    breaks_.AddWindow(i, window, s.autoDec ? &decoder : nullptr);
  }
  breaks_.PublishIfDue();
}

// On entry *count is the room in out, on return the number of records copied. A negative count is
// taken as 0.
int32_t CMOXTopo::GetSpeechBreakInfo(SenderBreakRecord* out, int32_t* count) {
  if (!out || !count) return keld::kNullPointer;
  ScopedLock hold(statsLock_);
  *count = static_cast<int32_t>(breaks_.Copy(out, static_cast<uint32_t>(std::max(*count, 0))));
  return keld::kOk;
}

// There is one receiver at a time, and a new one replaces the old. It is remembered only if the
// watch really started, so that Start does not restore one that was never active.
int32_t CMOXTopo::RegisterDeviceNotify(IDeviceNotification* receiver) {
  if (deviceChanges_.active()) UnregisterDeviceNotify();
  const int32_t r = deviceChanges_.Start(receiver);
  if (deviceChanges_.active()) deviceReceiver_ = receiver;
  return r;
}

// Also forgets the receiver, which is why Start takes its own copy before it starts the graph.
int32_t CMOXTopo::UnregisterDeviceNotify() {
  deviceReceiver_ = nullptr;
  return deviceChanges_.Stop();
}

// Without a sink nothing is sent and the result is 0, not the kNullPointer that the setters
// return. The resend below does the same.
int32_t CMOXTopo::SendArqRequestPacket(uint32_t length, const uint8_t* item) {
  return netSink_ ? netSink_->SendArqRequestPacket(length, item) : 0;
}

int32_t CMOXTopo::SendArqResendPacket(uint32_t length, const uint8_t* bytes) {
  return netSink_ ? netSink_->SendArqResendPacket(length, bytes) : 0;
}
