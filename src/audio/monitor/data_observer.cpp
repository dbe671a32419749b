// The observer object: its creation, the source table, registration, switching, formats,
// volumes, mutes and the external buffers. Frame delivery and the thread are in
// data_observer_frames.cpp and data_observer_thread.cpp.
#include "audio/monitor/data_observer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/graph/log.h"
#include "audio/graph/trace_line.h"
#include "audio/monitor/data_observer_records.h"
#include "audio/monitor/volume_table.h"
#include "platform/object/object.h"

namespace {

constexpr const char* kSourceNames[kDataSrcCount] = {
    "eMic",
    "eMixToSend",
    "eSend",
    "eMixToPlay",
    "ePlay",
    "eNetStream",
    "eVoiceDispose",
    "eSyncMixtosend",
    "eSrcAACRawStraem ",
    "eLoopback",
    "sSrcExternalCap",
    "sSrcExternalRnd",
    "sSrcSpeakerLoopback",
    "eSrcSyncMixtoPlay",
    "eSrcSyncMic",
    "eSrcSyncPlay",
    "eSrcSyncSend",
    "eSrcSyncSpeaker",
};

constexpr uint32_t kObserverRates[] = {8000, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr CKELDDataInterface::audio_param kPttFormat = {16000, 1, 16};
constexpr int32_t kMinFadeMs = 20;
constexpr float kFadeFloorDb = -30.0f;
constexpr int32_t kStatusTextBytes = 2048;

// The sources whose callbacks fade in at registration and out at unregistration.
bool FadesByDefault(int32_t src) {
  return src == eMixToSend || src == eMixToPlay || src == eSyncMixtosend;
}

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

CKYBLock& CreationLock() {
  static CKYBLock lock;
  return lock;
}
std::atomic<CKELDDataObserver*> g_instance{nullptr};
int32_t g_instanceCount = 0;

}  // namespace

const char* DataSrcName(int32_t src) {
  return src >= 0 && src < kDataSrcCount ? kSourceNames[src] : "unknown";
}

uint32_t ObserverFrameBytes(const CKELDDataInterface::audio_param& format, uint32_t divisor) {
  return static_cast<uint32_t>(static_cast<uint64_t>(format.sampleRate) * format.channels * 40 /
                               1000 / divisor);
}

bool IsObserverFormat(uint32_t sampleRate, uint32_t channels) {
  return (channels == 1 || channels == 2) &&
         std::find(std::begin(kObserverRates), std::end(kObserverRates), sampleRate) !=
             std::end(kObserverRates);
}

ConverterPtr NewConverter() {
  void* memory = VyraAlloc(sizeof(CAudioConverter));
  return ConverterPtr(memory ? CAudioConverter::Init(memory) : nullptr);
}

// Creation.

CKELDDataObserver* CKELDDataObserver::CreateInstance(IClock& clock) {
  ScopedLock hold(CreationLock());
  KELD_LOG(kKeldInfo, "CKELDDataObserver [%s] entry, ins_count_: %d", __func__, g_instanceCount);
  if (g_instanceCount == 0) g_instance = new (std::nothrow) CKELDDataObserver(clock);
  ++g_instanceCount;
  KELD_LOG(kKeldInfo, "CKELDDataObserver [%s] exit, ins_count_: %d", __func__, g_instanceCount);
  return g_instance;
}

void CKELDDataObserver::DestroyInstance() {
  ScopedLock hold(CreationLock());
  KELD_LOG(kKeldInfo, "CKELDDataObserver [%s] entry, ins_count_: %d", __func__, g_instanceCount);
  if (g_instanceCount > 0 && --g_instanceCount == 0) {
    delete g_instance.exchange(nullptr);
  }
  KELD_LOG(kKeldInfo, "CKELDDataObserver [%s] exit, ins_count_: %d", __func__, g_instanceCount);
}

CKELDDataObserver* CKELDDataObserver::GetInstanceIfCreated() {
  if (CKELDDataObserver* instance = g_instance.load()) return instance;
  ScopedLock hold(CreationLock());
  return g_instance;
}

CKELDDataObserver::CKELDDataObserver(IClock& clock)
    : clock_(clock), sources_(new Source[kDataSrcCount]), members_(new Member[kObserverMembers]) {
  SetName("DataObserver");
  for (int32_t i = 0; i < kObserverMembers; ++i) {
    members_[i].inbound = NewConverter();
    members_[i].outbound = NewConverter();
  }
  enable(sSrcSpeakerLoopback, true);
}

CKELDDataObserver::~CKELDDataObserver() {
  Stop();
  {
    ScopedLock hold(playersLock_);
    if (players_) players_->StopPlayers();
  }
  for (int32_t src = 0; src < kDataSrcCount; ++src) unreg_all(src);
  KELD_LOG(kKeldInfo, "CKELDDataObserver::~CKELDDataObserver");
}

bool CKELDDataObserver::CheckDataSrc(int32_t src) const {
  if (src >= 0 && src < kDataSrcCount) return true;
  KELD_LOG(kKeldWarning, "[Error][DataObserver]src type  is unkown,%d\n", src);
  return false;
}

CKELDDataObserver::Listener* CKELDDataObserver::FindListener(Source& s, data_callback fcb) {
  for (auto& listener : s.listeners) {
    if (listener->callback == fcb) return listener.get();
  }
  return nullptr;
}

// Registration.

uint32_t CKELDDataObserver::reg(int32_t src, data_callback fcb, void* user, int32_t fadeInMs) {
  if (!fcb) {
    KELD_LOG(kKeldInfo, "[Error][DataObserver]src callback is null\n");
    return kDataObserverFailed;
  }
  if (!CheckDataSrc(src)) return kDataObserverFailed;
  return AddListener(src, fcb, user, FadesByDefault(src) ? fadeInMs : 0, nullptr);
}

uint32_t CKELDDataObserver::regWithVolume(int32_t src, data_callback fcb, void* user, float volume,
                                          int32_t fadeInMs) {
  if (!fcb) {
    KELD_LOG(kKeldWarning, "[Error][Info][DataObserver]src callback is null\n");
    return kDataObserverFailed;
  }
  if (!CheckDataSrc(src)) return kDataObserverFailed;
  KELD_LOG(kKeldInfo, "[Info][DataObServer]reg  src = %s ,fcb = %p, data: %p\n", DataSrcName(src),
           reinterpret_cast<void*>(fcb), user);
  return AddListener(src, fcb, user, fadeInMs, &volume);
}

// Appends the record (unless fcb is already there) with its volume, then switches the source
// on and unmutes it. The switch runs after the source's lock is released: it may emit the
// bit-stream signal, whose lock the engine's nodes hold while they call into their sources.
uint32_t CKELDDataObserver::AddListener(int32_t src, data_callback fcb, void* user,
                                        int32_t fadeInMs, const float* volume) {
  Source& s = sources_[src];
  {
    ScopedLock hold(s.lock);
    if (FindListener(s, fcb)) return 0;
    auto listener = std::unique_ptr<Listener>(new (std::nothrow) Listener);
    if (!listener) return kDataObserverFailed;
    listener->callback = fcb;
    listener->user = user;
    listener->volume = 1.0f;
    listener->converter = NewConverter();
    listener->gainStage.reset(new (std::nothrow) CGainProcessor);
    FadeState_ArmFadeIn(&listener->fadeIn, fadeInMs);
    s.listeners.push_back(std::move(listener));
    if (volume) SetVolume(src, fcb, *volume);
  }
  if (!s.enabled) enable(src, true);
  if (s.muted) mute(src, false);
  return 0;
}

void CKELDDataObserver::EraseListener(Source& s, size_t index) {
  s.listeners.erase(s.listeners.begin() + static_cast<std::ptrdiff_t>(index));
}

uint32_t CKELDDataObserver::unreg(int32_t src, data_callback fcb, int32_t fadeOutMs) {
  KELD_LOG(kKeldInfo, "[DataObServer]Unreg  src = %s ,fcb = %p,nFadeOutTimeByMs = %d\n",
           DataSrcName(src), reinterpret_cast<void*>(fcb), fadeOutMs);
  if (!CheckDataSrc(src)) return kDataObserverFailed;
  Source& s = sources_[src];
  bool switchOff = false;
  {
    ScopedLock hold(s.lock);
    size_t index = 0;
    while (index < s.listeners.size() && s.listeners[index]->callback != fcb) ++index;
    if (index == s.listeners.size()) return kDataObserverFailed;
    if (FadesByDefault(src) && fadeOutMs >= 1) {
      const int32_t ms = std::max(fadeOutMs, kMinFadeMs);
      FadeState& fade = s.listeners[index]->fadeOut;
      AudioDucker_Init(&fade.ramp, 0.0f, kFadeFloorDb, 0.0f, static_cast<float>(ms) / 1000.0f);
      fade.callCount = 0;
      fade.remainingMs = ms;
      fade.active = 1;
      KELD_LOG(kKeldInfo,
               "will will do FaceOut, and delay to unreg client should delay to regnew callback");
      return 0;
    }
    EraseListener(s, index);
    switchOff = s.listeners.empty() && s.enabled;
  }
  if (switchOff) SwitchOffIfUnused(src);
  return 0;
}

uint32_t CKELDDataObserver::unreg_all(int32_t src) {
  KELD_LOG(kKeldInfo, "[DataObServer]UnregAll src = %s \n", DataSrcName(src));
  if (!CheckDataSrc(src)) return kDataObserverFailed;
  {
    ScopedLock hold(sources_[src].lock);
    sources_[src].listeners.clear();
  }
  if (src != sSrcSpeakerLoopback) enable(src, false);
  return 0;
}

// Switching.

void CKELDDataObserver::InitSourceBuffers(int32_t src) {
  Source& s = sources_[src];
  if (!s.ring.Exists()) {
    int32_t bytes = kSourceRingBytes;
    if (src == eLoopback) {
      const CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
      bytes = stat && stat->IsBluetoothOutput() ? kLoopbackBluetoothRingBytes : kLoopbackRingBytes;
    } else if (src == sSrcExternalCap) {
      bytes = kExternalCapRingBytes;
    }
    s.ring.Init(bytes);
  }
  if (!s.work) {
    s.workBytes = src == eLoopback && s.ring.Exists() ? s.ring.Capacity() : kSourceWorkBytes;
    s.work.reset(new (std::nothrow) int16_t[static_cast<size_t>(s.workBytes) / 2]());
    if (!s.work) s.workBytes = 0;
  }
  if (!s.inbound) s.inbound = NewConverter();
  if (!s.outbound) s.outbound = NewConverter();
  if (!s.tenMsInbound) s.tenMsInbound = NewConverter();
  if (!s.tenMsOutbound) s.tenMsOutbound = NewConverter();
}

uint32_t CKELDDataObserver::enable(int32_t src, bool on) { return Switch(src, on, false); }

uint32_t CKELDDataObserver::Switch(int32_t src, bool on, bool onlyWhenUnused) {
  if (!CheckDataSrc(src)) return kDataObserverFailed;
  Source& s = sources_[src];
  {
    ScopedLock hold(s.lock);
    if (onlyWhenUnused && !s.listeners.empty()) return 0;
    if (s.enabled == on) {
      KELD_LOG(kKeldInfo, "[DataObServer]DataSrc %s has %d\n", DataSrcName(src), on ? 1 : 0);
      return 0;
    }
    KELD_LOG(kKeldInfo, "[DataObServer]SetDataSrc %s to %d\n", DataSrcName(src), on ? 1 : 0);
    if (on) {
      InitSourceBuffers(src);
    } else {
      ClearMeter(s);
    }
    KELD_LOG(kKeldInfo, "[DataObServer] Clear old data,Src = %s\n", DataSrcName(src));
    if (s.ring.Exists()) s.ring.Clear();
    if (s.inbound) CAudioConverter::Prime(s.inbound.get());
    if (s.outbound) CAudioConverter::Prime(s.outbound.get());
    if (src == eLoopback) {
      if (s.tenMsInbound) CAudioConverter::Prime(s.tenMsInbound.get());
      if (s.tenMsOutbound) CAudioConverter::Prime(s.tenMsOutbound.get());
    }
    s.enabled = on;
    if ((src == eMixToSend || src == eSyncMixtosend) && !on) delayDisableBitStream_ = true;
    if (src == eNetStream) ReleaseMembers();
    LogElement line(__LINE__, this, "DataObserver");
    const char* name = DataSrcName(src);
    const bool enabled = on;
    line.AppendText(&name, "m_strSrc");
    line.AppendBool(&enabled, "m_bSrcEnable");
    line.print();
    s.notFilled = 0;
  }
  if (src == eMixToSend || src == eSyncMixtosend) {
    KELD_LOG(kKeldInfo, "[DataObServer] emit bitstrem signal\n");
    bitStreamChanged.Emit();
  }
  return 0;
}

bool CKELDDataObserver::isEnabled(int32_t src) {
  if (src < 0 || src >= kDataSrcCount || paused_) return false;
  return sources_[src].enabled;
}

uint32_t CKELDDataObserver::SetBluetoothCap(bool use) {
  KELD_LOG(kKeldWarning,
           "[DataObserver] SetBluetoothCap bUseBluetooth: %d, m_bDefaultUseBluetooth: %d",
           use ? 1 : 0, bluetoothCap_.load());
  bluetoothCap_ = use ? 1 : 2;
  return 0;
}

// Members of eNetStream.

namespace {

bool CheckUinSrc(int32_t src) {
  if (src == eNetStream) return true;
  KELD_LOG(kKeldWarning, "[DataObserver]Unspport this src = %d\n", src);
  return false;
}

}  // namespace

uint32_t CKELDDataObserver::AddUin(int32_t src, uint32_t high, uint32_t low) {
  if (!CheckUinSrc(src)) return kDataObserverFailed;
  ScopedLock hold(sources_[src].lock);
  return sources_[src].members.AddUin(high, low);
}

uint32_t CKELDDataObserver::RemoveUin(int32_t src, uint32_t high, uint32_t low) {
  if (!CheckUinSrc(src)) return kDataObserverFailed;
  ScopedLock hold(sources_[src].lock);
  return sources_[src].members.RemoveUin(high, low);
}

uint32_t CKELDDataObserver::ClearUins(int32_t src) {
  if (!CheckUinSrc(src)) return kDataObserverFailed;
  ScopedLock hold(sources_[src].lock);
  sources_[src].members.Clear();
  return 0;
}

// Formats.

uint32_t CKELDDataObserver::SetOutputFormat(int32_t src, const audio_param* format) {
  const bool valid =
      CheckDataSrc(src) && format && IsObserverFormat(format->sampleRate, format->channels);
  if (!valid) {
    if (format) {
      KELD_LOG(kKeldInfo, "[DataObserver]setoutput format error,pOutputFormatParam: (%d,%d,%d)\n",
               format->sampleRate, format->channels, format->bitsPerSample);
    }
    return kDataObserverFailed;
  }
  if (format->bitsPerSample != 16) {
    KELD_LOG(kKeldInfo,
             "[warning] bit not 16,may be casue exception of audio,we need 16,but your set is "
             "%d\n",
             format->bitsPerSample);
  }
  Source& s = sources_[src];
  ScopedLock hold(s.lock);
  if (s.format.sampleRate == format->sampleRate && s.format.channels == format->channels) return 0;
  s.format = *format;
  if (s.ring.Exists()) s.ring.Clear();
  KELD_LOG(kKeldInfo, "[DataObserver]src = %s,audioparam sr= %d,ch = %d,bits = %d\n",
           DataSrcName(src), format->sampleRate, format->channels, format->bitsPerSample);
  LogElement line(__LINE__, this, "DataObserver");
  const char* name = DataSrcName(src);
  line.AppendText(&name, "m_strSrc");
  line.AppendU32(&s.format.sampleRate, "m_nSrcSr");
  line.AppendU32(&s.format.channels, "m_nSrcCh");
  line.print();
  return 0;
}

uint32_t CKELDDataObserver::GetOutputFormat(int32_t src, audio_param* format) {
  if (!CheckDataSrc(src) || !format) return kDataObserverFailed;
  ScopedLock hold(sources_[src].lock);
  *format = sources_[src].format;
  return 0;
}

// Volumes.

uint32_t CKELDDataObserver::SetVolume(int32_t src, data_callback fcb, float volume) {
  if (!CheckDataSrc(src)) return kDataObserverFailed;
  Source& s = sources_[src];
  ScopedLock hold(s.lock);
  Listener* listener = FindListener(s, fcb);
  if (!listener) return kDataObserverFailed;
  if (volume > VolumeOfIndex(kVolumeIndexMax - 1)) {
    volume = MaxCallbackVolume();
    KELD_LOG(kKeldInfo, "[DataObserver][Warning]max 30db,src = %s,fcb = %p,volume = %f\n",
             DataSrcName(src), reinterpret_cast<void*>(fcb), static_cast<double>(volume));
  } else if (!(volume >= 0.0f)) {  // negative, or not a number
    volume = 0.0f;
    KELD_LOG(kKeldInfo, "[DataObserver][Warning] src = %s,fcb = %p,volume = %f\n", DataSrcName(src),
             reinterpret_cast<void*>(fcb), static_cast<double>(volume));
  }
  listener->volume = volume;
  s.lastVolume = volume;
  KELD_LOG(kKeldInfo, "[DataObserver]src = %s,fcb = %p,volume = %f\n", DataSrcName(src),
           reinterpret_cast<void*>(fcb), static_cast<double>(volume));
  LogElement line(__LINE__, this, "DataObserver");
  const char* name = DataSrcName(src);
  line.AppendText(&name, "m_strSrc");
  line.AppendVolume(&s.lastVolume);
  line.print();
  return 0;
}

uint32_t CKELDDataObserver::GetVolume(int32_t src, data_callback fcb, float* volume) {
  if (!CheckDataSrc(src) || !volume) return kDataObserverFailed;
  Source& s = sources_[src];
  ScopedLock hold(s.lock);
  const Listener* listener = FindListener(s, fcb);
  if (!listener) return kDataObserverFailed;
  *volume = listener->volume;
  return 0;
}

uint32_t CKELDDataObserver::SetVolumeIndex(int32_t src, data_callback fcb, int32_t index) {
  return SetVolume(src, fcb, VolumeOfIndex(index));
}

uint32_t CKELDDataObserver::GetVolumeIndex(int32_t src, data_callback fcb, int32_t* index) {
  float volume = 0.0f;
  if (!index || GetVolume(src, fcb, &volume) != 0) return kDataObserverFailed;
  *index = IndexOfVolume(volume);
  return 0;
}

// External buffers.

uint32_t CKELDDataObserver::ExternalFillCapBuffer(const void* buf, int32_t len, uint32_t rate,
                                                  uint32_t channels, uint32_t bits) {
  if (!buf || len < 1 || bits != 16) {
    KELD_LOG(kKeldWarning, "[ERROR] %s, buf: %p, len: %d, bits: %d", __func__, buf, len, bits);
    return kDataObserverFailed;
  }
  if (!systemPlayReady_) {
    KELD_LOG(kKeldInfo, "[CKELDDataObserver]SystemPlay Not Ready\n");
    return kDataObserverFailed;
  }
  if (!sources_[sSrcExternalCap].enabled) enable(sSrcExternalCap, true);
  return FillExternal(sSrcExternalCap, buf, len, rate, channels);
}

uint32_t CKELDDataObserver::ExternalPullRndBuffer(const void* buf, int32_t len, uint32_t rate,
                                                  uint32_t channels, uint32_t bits) {
  if (!buf || len < 1 || bits != 16) {
    KELD_LOG(kKeldWarning, "[ERROR] %s, buf: %p, len: %d, bits: %d", __func__, buf, len, bits);
    return kDataObserverFailed;
  }
  if (!sources_[sSrcExternalRnd].enabled) return kDataObserverFailed;
  return FillExternal(sSrcExternalRnd, buf, len, rate, channels);
}

// The first frame fixes the source's format and sizes its ring for 20 frames of it. Only whole
// sample frames enter the ring, so that the channels stay in step.
uint32_t CKELDDataObserver::FillExternal(int32_t src, const void* buf, int32_t len, uint32_t rate,
                                         uint32_t channels) {
  Source& s = sources_[src];
  ScopedLock hold(s.lock);
  if (s.externalBytes == 0) {
    KELD_LOG(kKeldInfo, " %s first audio frame: (%d,%d)", __func__, rate, channels);
    const audio_param format{rate, channels, 16};
    const bool sized = IsObserverFormat(rate, channels) &&
                       s.ring.ReInit(static_cast<int32_t>(ObserverFrameBytes(format)) *
                                     kExternalCapRingFrames) == 0;
    if (!sized) {
      KELD_LOG(kKeldInfo, "[ERROR] %s, init externCapRingbuf failed", __func__);
      s.enabled = false;
      return kDataObserverFailed;
    }
    s.format = format;
  }
  s.externalBytes += static_cast<uint32_t>(len);
  const int32_t block = static_cast<int32_t>(s.format.channels) * 2;
  const int32_t room = s.ring.Capacity() - s.ring.GetBufferedSize();
  const int32_t fits = std::min(len, room) / block * block;
  if (fits > 0) s.ring.WriteBuffer(buf, fits);
  return 0;
}

int32_t CKELDDataObserver::GetRingBufSize(int32_t src) {
  if (!CheckDataSrc(src)) return 0;
  ScopedLock hold(sources_[src].lock);
  return sources_[src].ring.Capacity();
}

int32_t CKELDDataObserver::GetBufferedSize(int32_t src) {
  if (!CheckDataSrc(src)) return 0;
  ScopedLock hold(sources_[src].lock);
  return sources_[src].ring.GetBufferedSize();
}

// Voice messages.

uint32_t CKELDDataObserver::regPTT(int32_t type, data_callback fcb, void* user) {
  KELD_LOG(kKeldInfo, "[KELDDataObserver][PTT]%s %d %p %p\n", __func__, type,
           reinterpret_cast<void*>(fcb), user);
  if (type != 0 && type != 1) return kDataObserverFailed;
  const int32_t src = type == 0 ? eSrcSyncMic : eSrcSyncMixtoPlay;
  if (reg(src, fcb, user, 0) != 0) return kDataObserverFailed;
  return SetOutputFormat(src, &kPttFormat);
}

uint32_t CKELDDataObserver::unregPTT(int32_t type, data_callback fcb) {
  KELD_LOG(kKeldInfo, "[KELDDataObserver][PTT]%s %d %p \n", __func__, type,
           reinterpret_cast<void*>(fcb));
  if (type == 0) return unreg(eSrcSyncMic, fcb, 0);
  if (type == 1) return unreg(eSrcSyncMixtoPlay, fcb, 0);
  return kDataObserverFailed;
}

uint32_t CKELDDataObserver::muteRealTimeCommnicationSend(bool mute) {
  KELD_LOG(kKeldInfo, "[KELDDataObserver][PTT]%s %s\n", __func__, TrueFalse(mute));
  muteSend_ = mute;
  return 0;
}

uint32_t CKELDDataObserver::muteRealTimeCommnicationPlay(bool mute) {
  KELD_LOG(kKeldInfo, "[KELDDataObserver][PTT]%s %s\n", __func__, TrueFalse(mute));
  mutePlay_ = mute;
  return 0;
}

// Flags.

uint32_t CKELDDataObserver::mute(int32_t src, bool on) {
  if (!CheckDataSrc(src)) return kDataObserverFailed;
  KELD_LOG(kKeldInfo, "[DataObServer]MuteDataSrc %s to %d\n", DataSrcName(src), on ? 1 : 0);
  ScopedLock hold(sources_[src].lock);
  sources_[src].muted = on;
  return 0;
}

bool CKELDDataObserver::isMuted(int32_t src) {
  return src >= 0 && src < kDataSrcCount && sources_[src].muted;
}

bool CKELDDataObserver::SetDelayDisableBitStream(bool on) {
  if (delayDisableBitStream_.exchange(on) != on) {
    KELD_LOG(kKeldInfo, "CKELDDataObserver [%s]  %s", __func__, TrueFalse(on));
  }
  return true;
}

void CKELDDataObserver::SetSystemPlayReady() { systemPlayReady_ = true; }

void CKELDDataObserver::AttachPlayers(IDataObserverPlayers* players) {
  ScopedLock hold(playersLock_);
  players_ = players;
}

bool CKELDDataObserver::IsMixToSendActive() {
  return isEnabled(eMixToSend) || isEnabled(eSyncMixtosend);
}

int32_t CKELDDataObserver::CallbackCount(int32_t src) {
  if (src < 0 || src >= kDataSrcCount) return 0;
  ScopedLock hold(sources_[src].lock);
  return static_cast<int32_t>(sources_[src].listeners.size());
}

const char* CKELDDataObserver::GetStatusText() {
  ScopedLock hold(playersLock_);
  std::memset(statusText_, 0, sizeof statusText_);
  if (players_) {
    players_->AppendPlayersStatus(statusText_, kStatusTextBytes);
  } else {
    std::snprintf(statusText_, sizeof statusText_, "\n%s EnableSend %s EnablePlay %s\n",
                  "KAccompanyState: NONE", "true", "true");
  }
  return statusText_;
}

int32_t CKELDDataObserver::AppendStatText(char* out, int32_t room) {
  if (!out || room <= 0) return 0;
  ScopedLock hold(playersLock_);  // the status text is one buffer
  const int32_t written = std::snprintf(out, static_cast<size_t>(room), "%s", GetStatusText());
  return std::clamp(written, 0, room - 1);
}

// Meter.

void CKELDDataObserver::ClearMeter(Source& s) {
  std::fill(std::begin(s.meter), std::end(s.meter), 0);
  s.meterIndex = 0;
  s.meterFrames = 0;
}

void CKELDDataObserver::UpdateMeter(int32_t src, const int16_t* data, uint32_t bytes) {
  Source& s = sources_[src];
  int32_t peak = 0;
  for (uint32_t i = 0; i < bytes / 2; ++i) peak = std::max(peak, std::abs(int32_t{data[i]}));
  s.meter[s.meterIndex] = std::max(s.meter[s.meterIndex], peak);
  if (++s.meterFrames < kMeterFramesPerSlot) return;
  s.meterFrames = 0;
  if (++s.meterIndex < kMeterSlots) return;
  KELD_LOG(kKeldInfo, "%s Meter : %d, %d, %d, %d, %d\n", DataSrcName(src), s.meter[0], s.meter[1],
           s.meter[2], s.meter[3], s.meter[4]);
  ClearMeter(s);
}
