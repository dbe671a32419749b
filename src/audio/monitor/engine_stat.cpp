#include "audio/monitor/engine_stat.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/graph/log.h"
#include "audio/graph/trace_line.h"
#include "platform/text/text_convert.h"

namespace {

// One statistics word as the text shows it.
template <typename T>
T Word(const StatWord<T>& word) {
  return word.load(std::memory_order_relaxed);
}

struct CodecNameRow {
  int32_t type;
  const char* name;
};
constexpr CodecNameRow kCodecNames[] = {
    {0x1000, "AUDIO"},       {0x1001, "PCM"},      {0x1002, "SPEEX_MONO"}, {0x1003, "CELT_0_11_1"},
    {0x1004, "SPEEX_ST"},    {0x1005, "SPEEX_IS"}, {0x1006, "SILK"},       {0x1007, "CELT_AUDIO"},
    {0x1008, "G711_A"},      {0x1009, "G711_U"},   {0x100a, "AAC_HEV2"},   {0x100b, "AAC_HEV2_STD"},
    {0x100c, "AAC_LC_STD"},  {0x2000, "VIDEO"},    {0x3000, "MUX"},        {0x3001, "RILK"},
    {0x3002, "RR_INTERNAL"}, {0x4000, "SUB"},      {0x5000, "MISC"},       {0x1021, "OPUS"},
};
constexpr const char* kRunStateNames[] = {"E_UNKOWN", "E_CREATE", "E_INIT",   "E_START",  "E_PAUSE",
                                          "E_RESUME", "E_STOP",   "E_UNINIT", "E_DESTROY"};
constexpr const char* kInterruptOwners[] = {"SDK", "Client"};
constexpr const char* kOutputKinds[] = {"NA",           "Receiver",      "Speaker", "Headphones",
                                        "BluetoothHFP", "BluetoothA2DP", "USBAudio"};
constexpr const char* kInputKinds[] = {"NA", "BuiltInMic", "WiredMic", "USBAudio", "BluetoothHFP"};
constexpr const char* kOrientations[] = {"Unkown", "Top", "Bottom", "Front", "Back"};
constexpr const char* kPolarPatterns[] = {"Unkown", "Omnidirectional", "Cardioid", "Subcardioid"};
constexpr int32_t kBluetoothHfpOutput = 4;
// The scene that leaves the encoder as it is when it changes, and the scenes it may change to.
constexpr int32_t kSceneWatched = 7;
constexpr int32_t kSceneSwitchFirst = 5;
constexpr int32_t kSceneSwitchLast = 8;
constexpr uint64_t kMsPerSecond = 1000;

template <size_t N>
const char* Name(const char* const (&names)[N], int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < N ? names[index] : "NA";
}
const char* YesNo(bool v) { return v ? "Y" : "N"; }
const char* OnOff(bool v) { return v ? "ON" : "OFF"; }
const char* OnOffLower(bool v) { return v ? "On" : "Off"; }
const char* TrueFalse(bool v) { return v ? "true" : "false"; }

uint64_t UserId(uint32_t lo, uint32_t hi) { return (static_cast<uint64_t>(hi) << 32) | lo; }

CKYBLock& InstanceLock() {
  static CKYBLock lock;
  return lock;
}
CKELDEngineStat* g_instance = nullptr;
int32_t g_instanceCount = 0;

}  // namespace

CKELDEngineStat* CKELDEngineStat::CreateInstance(IClock& clock) {
  ScopedLock lock(InstanceLock());
  KELD_LOG(kKeldInfo, "CKELDDataObserver [%s] entry, ins_count_: %d", __func__, g_instanceCount);
  if (!g_instance) g_instance = new CKELDEngineStat(clock);
  ++g_instanceCount;
  KELD_LOG(kKeldInfo, "CKELDDataObserver [%s] exit, ins_count_: %d", __func__, g_instanceCount);
  return g_instance;
}

void CKELDEngineStat::DestroyEngineStatInstance() {
  // Destroyed after the lock is let go: its signals' destructors take the lock of all signals,
  // under which slots ask for the instance.
  std::unique_ptr<CKELDEngineStat> last;
  ScopedLock lock(InstanceLock());
  KELD_LOG(kKeldInfo, "CKELDDataObserver [%s] entry, ins_count_: %d", __func__, g_instanceCount);
  if (g_instanceCount > 0 && --g_instanceCount == 0) {
    last.reset(g_instance);
    g_instance = nullptr;
  }
  KELD_LOG(kKeldInfo, "CKELDDataObserver [%s] exit, ins_count_: %d", __func__, g_instanceCount);
}

CKELDEngineStat* CKELDEngineStat::GetInstance() {
  ScopedLock lock(InstanceLock());
  return g_instance;
}

CKELDEngineStat::CKELDEngineStat(IClock& clock) : clock_(clock) {
  reportStartMs_ = clock_.NowMs();
  micChangeMs_ = speakerChangeMs_ = reportStartMs_;
  sendLevelResetMs_ = reportStartMs_;
  topologyCreatedMs_ = reportStartMs_;
  const char* name = RunStateName(runState_);
  LogElement trace(__LINE__, this, "EngineStat");
  trace.AppendText(&name, "m_eStrEngineState");
  trace.print();
}

const char* CKELDEngineStat::CodecName(int32_t codecType) {
  for (const CodecNameRow& row : kCodecNames) {
    if (row.type == codecType) return row.name;
  }
  return "UNKNOWN";
}

const char* CKELDEngineStat::RunStateName(int32_t state) {
  return state >= E_UNKOWN && state <= E_DESTROY ? kRunStateNames[state] : "E_UNKOWN";
}

void CKELDEngineStat::EnableEngineStatReport(bool enable) {
  if (enable) {
    reportStartMs_ = clock_.NowMs();
    KELD_LOG(kKeldInfo, "[%s] state: %s", __func__, "OPEN");
  }
  reportEnabled_ = enable;
}

int32_t CKELDEngineStat::BuildText() {
  std::memset(text_, 0, sizeof text_);
  const EngineStatFacts& f = facts;
  const uint64_t seconds = (clock_.NowMs() - reportStartMs_) / kMsPerSecond;
  int written = std::snprintf(
      text_, sizeof text_,
      "V:%s State:%s lowmach:%s  RvMixCnt:%d \n%s_%s\nWin10:%s CapMager:%d MCCh:%d RndMager:%d "
      "MRCh %d ModelB:%s M:%d S:%d P:%s InterruptOwner:%s\nAdapter: IO:%s CP:%d LR:%d AGC:%s "
      "HQ:%s MR:%d MSReset %s\noutDev:%s InDev:%s exSetoutDev:%s \nRCRvNS:%s  NdReJt:%s "
      "ForceVpioVol:%d bypass:%d\nT:%ds Mix:%s PLAY:%d CAP:%d E:%d Ref:%d A:%p\n%-10s:%-6f "
      "%-10s:%-6f %-10s:%-6u\nMuteEngine:%-6s RvNetStream:%-3s\n%-4s:%-3s %-10s:%-6s %-10s:%-6s "
      "%-10s:%s \n%-4s:%-3s %-13s:%-3s\n%-11s:%-3d\n%-11s:%-3s %-11s:%-3d\n%-13s:%-3s I:%d,%d "
      "F:%d,%d O:%d,%d\n%-4s:%-3s G:%.1fdB N:%.1fdB M:%.1fdB E:%.1fdB\n%-4s:%-3s RNN:%d "
      "S:%d\n%-4s:%-3s\n%-4s:%-3s %d,%d\n%-4s:%-3s hw:%d,%d sr:%d,%d, gain:%.2f "
      "delay:%d\n%-4s %-3s %d,%d,%d,%d,%d\n%-4s:%-3s hw:%d,%d sr:%d,%d gain:%.2f\n%-4s %-3s "
      "%d,%d,%d,%d,%d Jack %s 35mm %s \n%-4s:%-3s %s %d,%d B:%d\n%-4s:%-3s HB:%d "
      "loop:%s\nCapVol:Hardware:%u Digtal:%u RndVol:Hardware:%u "
      "Digtal:%u\nMiddleware:%s\n3DSetPath:%s Spatializer:%s\n ",
      f.version, RunStateName(runState_), YesNo(Word(f.lowMachine)), recvMixStreams_.load(),
      f.osName, f.osVersion, TrueFalse(Word(f.win10)), Word(f.captureManager),
      Word(f.captureChannels), Word(f.renderManager), Word(f.renderChannels),
      TrueFalse(Word(f.modelB)), Word(f.mValue), Word(f.sValue), OnOff(enginePaused_),
      Name(kInterruptOwners, interruptOwner_), YesNo(Word(f.ioAdapter)), Word(f.cpValue),
      Word(f.lrValue), YesNo(Word(f.agcAdapter)), YesNo(Word(f.highQuality)), Word(f.mrValue),
      TrueFalse(Word(f.msReset)), Name(kOutputKinds, Word(f.outputKind)),
      Name(kInputKinds, Word(f.inputKind)), Name(kOutputKinds, Word(f.externalOutputKind) + 1),
      OnOffLower(routeActive_), OnOffLower(routeChanged_), static_cast<int>(speakerStreamType_),
      Word(f.bypass), static_cast<int>(seconds), OnOffLower(Word(f.mixRoute)), PlayoutDelayMs(),
      Word(f.captureValue), Word(f.eValue), engineRefs_.load(), engine_.load(), "iobuffer(s)",
      static_cast<double>(Word(f.ioBufferSeconds)), "inputgain",
      static_cast<double>(Word(f.inputGain)), "firstplay", Word(f.firstPlayMs),
      muteOutput_ ? "Mute" : "Unmute", OnOffLower(netStream_), "Mic", OnOff(micOn_),
      "MicOrientation", Name(kOrientations, Word(f.micOrientation) + 1), "MicPolarPattern",
      Name(kPolarPatterns, Word(f.micPolarPattern) + 1), "RecordPermission",
      YesNo(Word(f.recordPermission)), "Spk", OnOff(speakerOn_), "StreamSwitch",
      OnOff(Word(f.streamSwitch)), "PLCKind", Word(f.plcKind), "HardwareAEC",
      OnOff(Word(f.hardwareAec)), "ExSetAEC", Word(f.exSetAec), "SoftwareAEC",
      OnOff(Word(f.softwareAec)), Word(f.softwareAecValues[0]), Word(f.softwareAecValues[1]),
      Word(f.softwareAecValues[2]), Word(f.softwareAecValues[3]), Word(f.softwareAecValues[4]),
      Word(f.softwareAecValues[5]), "AGC", OnOff(Word(f.agc)),
      static_cast<double>(Word(f.agcDb[0])), static_cast<double>(Word(f.agcDb[1])),
      static_cast<double>(Word(f.agcDb[2])), static_cast<double>(Word(f.agcDb[3])), "NS",
      OnOff(Word(f.ns)), rnn_ ? 1 : 0, Word(f.rnnValue), "VAD", OnOff(Word(f.vad)), "MIX", "",
      mixer_.rateHz(), mixer_.channels(), "CAP", "", captureDevice_.rateHz(),
      captureDevice_.channels(), encoderInput_.rateHz(), encoderInput_.channels(),
      static_cast<double>(Word(f.captureGain)), Word(f.captureDelayMs), "", "",
      captureMeter_[0].load(), captureMeter_[1].load(), captureMeter_[2].load(),
      captureMeter_[3].load(), captureMeter_[4].load(), "PLAY", "", playoutDevice_.rateHz(),
      playoutDevice_.channels(), decoder_.rateHz(), decoder_.channels(),
      static_cast<double>(Word(f.playoutGain)), "", "", playoutMeter_[0].load(),
      playoutMeter_[1].load(), playoutMeter_[2].load(), playoutMeter_[3].load(),
      playoutMeter_[4].load(), YesNo(Word(f.jack)), YesNo(Word(f.jack35mm)), "ENC", "",
      CodecName(encCodecType_), encoderInput_.rateHz(), encoderInput_.channels(),
      encBitRate_.load(), "Howling", OnOff(Word(f.howling)), Word(f.howlingValue), "None",
      Word(f.captureHardwareVolume), Word(f.captureDigitalVolume), Word(f.playoutHardwareVolume),
      Word(f.playoutDigitalVolume), YesNo(Word(f.middleware)), YesNo(Word(f.path3d)),
      YesNo(Word(f.spatializer)));
  if (written < 0) {
    KELD_LOG(kKeldError, "[%s] ERROR CONST_STR, nWrittenInBytes: %d", __func__, written);
    text_[0] = '\0';
    return -1;
  }
  int32_t length = std::min<int32_t>(written, kEngineStatTextBytes - 1);
  auto append = [&](const char* format, auto... values) {
    const int32_t room = kEngineStatTextBytes - length;
    const int n = std::snprintf(text_ + length, room, format, values...);
    if (n < 0 || n >= room) {
      text_[length] = '\0';
      KELD_LOG(kKeldError, "[%s] ERROR nLen, nLen: %d", "BuildText", length);
      return false;
    }
    length += n;
    return true;
  };
  {
    ScopedLock lock(channelsLock_);
    for (int32_t i = 0; i < kEngineDecoderChannels; ++i) {
      const DecoderChannel& c = channels_[i];
      if (!c.entered) continue;
      if (!append("%-3s%d:%-3s %s %d,%d\n", "DEC", i, "", CodecName(c.codecType), c.rateHz,
                  c.channels)) {
        return length;
      }
    }
  }
  for (IStatTextSource* source : {Word(f.sendStats), Word(f.receiveStats)}) {
    if (source) length += source->AppendStatText(text_ + length, kEngineStatTextBytes - length);
  }
  if (!append("PrepIn:%u AuxIn:%u ECIn_0:%u ECIn_1:%u ms", Word(f.prepInMs), Word(f.auxInMs),
              Word(f.echoInMs[0]), Word(f.echoInMs[1]))) {
    return length;
  }
  if (Word(f.observerState)) {
    length += Word(f.observerState)->AppendStatText(text_ + length, kEngineStatTextBytes - length);
  }
  append(
      "BufStatistic:\nPFnd %-4d Least   %-4d Target %-4d Filter %-4d CurBuf %-4d\nAcce  %-4d "
      "Preem %-4d Plc      %-4d Loss %-4d(ms)\nFEC:[%-2d]\n",
      Word(f.jitter[0]), Word(f.jitter[1]), Word(f.jitter[2]), Word(f.jitter[3]), Word(f.jitter[4]),
      Word(f.jitter[5]), Word(f.jitter[6]), Word(f.jitter[7]), Word(f.jitter[8]),
      Word(f.jitterFec));
  return length;
}

int32_t CKELDEngineStat::getAudioEngineStat(char* text, int32_t size) {
  if (!text || size < 1) {
    KELD_LOG(kKeldError, "engineStatStr: %p,maxBufLen: %d", static_cast<void*>(text), size);
    return 0;
  }
  std::memset(text, 0, static_cast<size_t>(size));
  if (!reportEnabled_) return 0;
  const int32_t length = BuildText();
  if (length <= 0) return 0;
  int32_t total = length;
  {
    // The names are UTF-8 inside the library, as the text is; a name that is not gives no
    // device line.
    ScopedLock lock(devicesLock_);
    std::u16string unused;
    if (Utf8ToUtf16Strict(micName_, &unused) && Utf8ToUtf16Strict(speakerName_, &unused)) {
      const int32_t room = kEngineStatTextBytes - length;
      const int n = std::snprintf(
          text_ + length, room,
          "CurCap:%s  chooseidx:%d  isdefDev:%s \nCurRnd:%s  chooseidx:%d  isdefDev:%s\n",
          micName_.c_str(), micIndex_, YesNo(micDefault_), speakerName_.c_str(), speakerIndex_,
          YesNo(speakerDefault_));
      if (n > 0 && n < room) {
        total += n;
      } else {
        text_[length] = '\0';
      }
    }
  }
  // The whole text, device line included, must fit the caller's buffer with its terminator.
  if (total >= size) return 0;
  std::memcpy(text, text_, static_cast<size_t>(total));
  return length;
}

uint32_t CKELDEngineStat::getAudioEngineInfo(AudioEngineInfo* record) {
  if (!record) {
    KELD_LOG(kKeldError, "%s,m_AudioEngineStat == NULL", __func__);
    return kEngineStatFailure;
  }
  AudioEngineInfo info;
  info.encoderRateHz = static_cast<uint32_t>(encoderInput_.rateHz());
  info.encoderChannels = static_cast<uint32_t>(encoderInput_.channels());
  info.encoderCodec = encCodecType_ < 0 ? 0 : static_cast<uint32_t>(encCodecType_.load());
  info.encoderBitRate = static_cast<uint32_t>(std::max(encBitRate_.load(), 0));
  info.playDelayMs = static_cast<uint32_t>(std::max(PlayoutDelayMs(), 0));
  {
    ScopedLock lock(channelsLock_);
    for (const DecoderChannel& c : channels_) {
      if (!c.entered) continue;
      if (info.decoderCount < kEngineInfoDecoders) {
        const uint32_t i = info.decoderCount;
        info.decoderCodec[i] = c.codecType < 0 ? 0 : static_cast<uint32_t>(c.codecType);
        info.decoderRateHz[i] = c.rateHz < 0 ? 0 : static_cast<uint32_t>(c.rateHz);
        info.decoderChannels[i] = c.channels < 0 ? 0 : static_cast<uint32_t>(c.channels);
        info.decoderUserLow[i] = static_cast<uint32_t>(c.userId);
        info.decoderUserHigh[i] = static_cast<uint32_t>(c.userId >> 32);
      }
      ++info.decoderCount;
    }
  }
  *record = info;
  return 0;
}

int32_t CKELDEngineStat::FindEnteredChannel(uint64_t userId) const {
  for (int32_t i = 0; i < kEngineDecoderChannels; ++i) {
    if (channels_[i].entered && channels_[i].userId == userId) return i;
  }
  return -1;
}

uint32_t CKELDEngineStat::getAudioSynChroInfoReport(uint32_t uinLo, uint32_t uinHi,
                                                    uint32_t* lastPlayMeCapTimeStamp,
                                                    uint32_t* lastPlaySysTimeStamp) {
  if (!lastPlayMeCapTimeStamp || !lastPlaySysTimeStamp) {
    KELD_LOG(kKeldError, "[ERROR] lastPlayMeCapTimeStamp == NULL || lastPlaySysTimeStamp == NULL");
    return kEngineStatFailure;
  }
  ScopedLock lock(channelsLock_);
  const uint64_t id = UserId(uinLo, uinHi);
  for (const DecoderChannel& c : channels_) {
    if (c.entered && c.userId == id && c.syncValid) {
      *lastPlayMeCapTimeStamp = c.lastPlayCaptureTimestamp;
      *lastPlaySysTimeStamp = c.lastPlaySystemTimestamp;
      return 0;
    }
  }
  return kEngineStatFailure;
}

uint32_t CKELDEngineStat::GetDecChannelValue(uint32_t uinLo, uint32_t uinHi) {
  ScopedLock lock(channelsLock_);
  const int32_t i = FindEnteredChannel(UserId(uinLo, uinHi));
  return i < 0 ? kEngineStatFailure : channels_[i].level;
}

void CKELDEngineStat::SetSendStreamLevel(uint32_t level) {
  sendLevel_ = level;
  sendLevelResetMs_ = clock_.NowMs();
}

uint32_t CKELDEngineStat::GetSendStreamLevel() {
  const uint32_t level = sendLevel_;
  if (level == 0) return 0;
  const uint64_t now = clock_.NowMs();
  if (now - sendLevelResetMs_ > kSendLevelHoldMs) {
    sendLevel_ = 0;
    sendLevelResetMs_ = now;
    return 0;
  }
  return level;
}

uint32_t CKELDEngineStat::GetMicOnSeconds() {
  uint64_t ms = micOnAccumulatedMs_;
  if (micOn_) ms += clock_.NowMs() - micChangeMs_;
  return static_cast<uint32_t>(ms / kMsPerSecond);
}

uint32_t CKELDEngineStat::setRecvMixStrmCnt(int32_t count) {
  KELD_LOG(kKeldInfo, "[Info]setRecvMixStrmCnt %d\n", count);
  // The decoder-channel table has 20 entries: more streams could not be reported.
  if (count < 1 || count > kEngineDecoderChannels) return kEngineStatFailure;
  if (topologyCreated_) {
    KELD_LOG(kKeldError, "[Error]setRecvMixStrmCnt Failed,Because MOXTopo is Created\n");
    return kEngineStatFailure;
  }
  recvMixStreams_ = count;
  return 0;
}

void CKELDEngineStat::OnReportMOXTopoCreate() {
  KELD_LOG(kKeldInfo, "MOXTopo Create %s\n", "true");
  topologyCreatedMs_ = clock_.NowMs();
  topologyCreated_ = true;
}

uint32_t CKELDEngineStat::MsSinceTopologyCreated() const {
  return static_cast<uint32_t>(clock_.NowMs() - topologyCreatedMs_);
}

void CKELDEngineStat::UpdateEngineRef(int32_t referenceCount, const void* engine) {
  engineRefs_ = referenceCount;
  engine_ = engine;
  auto count = static_cast<uint32_t>(referenceCount);
  LogElement trace(__LINE__, this, "EngineStat");
  trace.AppendU32(&count, "m_nKeldRef");
  trace.print();
}

uint32_t CKELDEngineStat::setInterruptOwner(int32_t owner) {
  interruptOwner_ = owner;
  KELD_LOG(kKeldInfo, "%s : %s", __func__, Name(kInterruptOwners, owner));
  return 0;
}

uint32_t CKELDEngineStat::setSpeakerStreamType(uint32_t type) {
  KELD_LOG(kKeldInfo, "[Info]setSpeakerStreamType %u\n", type);
  if (type > 2) {
    KELD_LOG(kKeldInfo, "[Info]setSpeakerStreamType wrong param: %u", type);
    return kEngineStatFailure;
  }
  speakerStreamType_ = type;
  return 0;
}

uint32_t CKELDEngineStat::EnableRnn(bool enable) {
  if (rnn_.exchange(enable) != enable) KELD_LOG(kKeldInfo, "%s, bEnable: %d", __func__, enable);
  return 0;
}

uint32_t CKELDEngineStat::EnableNetStream(bool enable) {
  if (netStream_.exchange(enable) != enable) {
    KELD_LOG(kKeldInfo, "%s, bEnable: %d", __func__, enable);
  }
  return 0;
}

uint32_t CKELDEngineStat::MuteEngineOutput(bool mute) {
  if (muteOutput_.exchange(mute) != mute) KELD_LOG(kKeldInfo, "%s, bMute: %d", __func__, mute);
  return 0;
}

uint32_t CKELDEngineStat::SetPttCaptureMode(uint8_t mode) {
  pttCapture_.store(mode);
  return 0;
}

void CKELDEngineStat::OnReportEngineRunState(int32_t state) {
  KELD_LOG(kKeldInfo, "[EngineStateSwitch] %s to %s \n", RunStateName(runState_),
           RunStateName(state));
  runState_ = state;
  const char* name = RunStateName(state);
  LogElement trace(__LINE__, this, "EngineStat");
  trace.AppendText(&name, "m_eStrEngineState");
  trace.print();
}

void CKELDEngineStat::OnReportCurrentScene(int32_t scene) {
  KELD_LOG(kKeldInfo, "%s, Scene: %d", __func__, scene);
  const int32_t old = scene_.exchange(scene);
  if (old == kSceneWatched && scene >= kSceneSwitchFirst && scene <= kSceneSwitchLast &&
      scene != kSceneWatched) {
    sceneSwitched_ = true;
  }
}

void CKELDEngineStat::onReportPCMStrmType(uint32_t point, uint32_t rateHz, uint32_t channels) {
  const StatPcmFormat format{static_cast<int32_t>(rateHz), static_cast<int32_t>(channels)};
  const char* rateName = nullptr;
  const char* channelsName = nullptr;
  switch (point) {
    case kPcmPointMixer:
      mixer_ = format;
      return;
    case kPcmPointCapture:
      captureDevice_ = format;
      rateName = "m_nCapSr", channelsName = "m_nCapCh";
      break;
    case kPcmPointPlayout:
      playoutDevice_ = format;
      rateName = "m_nPlaySr", channelsName = "m_nPlayCh";
      break;
    case kPcmPointEncoderInput:
      encoderInput_ = format;
      rateName = "m_nEncSr", channelsName = "m_nEncCh";
      break;
    default:
      KELD_LOG(kKeldWarning, "%s Wrong pcm strmtype", __func__);
      return;
  }
  LogElement trace(__LINE__, this, "EngineStat");
  trace.AppendU32(&rateHz, rateName);
  trace.AppendU32(&channels, channelsName);
  trace.print();
}

void CKELDEngineStat::onReportEncCodecType(int32_t codecType) {
  encCodecType_ = codecType;
  LogElement trace(__LINE__, this, "EngineStat");
  trace.AppendInt(&codecType, "m_codecType");
  trace.print();
}

void CKELDEngineStat::onReportDecCodecType(uint64_t userId, int32_t codecType) {
  {
    ScopedLock lock(channelsLock_);
    if (const int32_t i = FindEnteredChannel(userId); i >= 0) channels_[i].codecType = codecType;
  }
  decCodecType_ = codecType;
  LogElement trace(__LINE__, this, "EngineStat");
  trace.AppendInt(&codecType, "m_DecCodeType");
  trace.print();
}

void CKELDEngineStat::onReportDecFormat(int32_t codecType, int32_t rateHz, int32_t channels) {
  {
    ScopedLock lock(channelsLock_);
    for (DecoderChannel& c : channels_) {
      c.codecType = codecType;
      c.rateHz = rateHz;
      c.channels = channels;
    }
  }
  decCodecType_ = codecType;
  decoder_ = StatPcmFormat{rateHz, channels};
}

void CKELDEngineStat::onReportDecChannelFormat(uint64_t userId, int32_t rateHz, int32_t channels) {
  ScopedLock lock(channelsLock_);
  if (const int32_t i = FindEnteredChannel(userId); i >= 0) {
    channels_[i].rateHz = rateHz;
    channels_[i].channels = channels;
  }
}

void CKELDEngineStat::onReportJitterDelay(int32_t ms) {
  jitterDelayMs_ = ms;
  if (ms > 0) jitterDelaySumMs_ += static_cast<uint64_t>(ms);
}

void CKELDEngineStat::onReportChannelJitterDelay(uint64_t userId, int32_t ms) {
  onReportJitterDelay(ms);
  ScopedLock lock(channelsLock_);
  if (const int32_t i = FindEnteredChannel(userId); i >= 0) channels_[i].jitterDelayMs = ms;
}

void CKELDEngineStat::onReportDecLevel(uint64_t userId, uint32_t level) {
  ScopedLock lock(channelsLock_);
  if (const int32_t i = FindEnteredChannel(userId); i >= 0) channels_[i].level = level;
}

void CKELDEngineStat::onReportPlayTimestamps(uint64_t userId, uint32_t captureMs, uint32_t tickMs) {
  ScopedLock lock(channelsLock_);
  if (const int32_t i = FindEnteredChannel(userId); i >= 0) {
    channels_[i].lastPlayCaptureTimestamp = captureMs;
    channels_[i].lastPlaySystemTimestamp = tickMs;
  }
}

void CKELDEngineStat::onReportTalkPacket(uint64_t userId, bool endOfStream, uint32_t timestamp) {
  ScopedLock lock(channelsLock_);
  for (DecoderChannel& c : channels_) {
    if (c.userId != userId) continue;
    if (endOfStream) {
      c.endOfStreamTimestamp = timestamp;
      c.talking = false;
    } else if (!c.talking && timestamp > c.endOfStreamTimestamp) {
      c.talking = true;
    }
    return;
  }
}

void CKELDEngineStat::IndevMeter(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e) {
  const int16_t values[5] = {a, b, c, d, e};
  for (int i = 0; i < 5; ++i) captureMeter_[i].store(values[i], std::memory_order_relaxed);
  KELD_LOG(kKeldWarning, "IndevMeter[%d,%d,%d,%d,%d] S[%d]", a, b, c, d, e, scene_.load());
}

void CKELDEngineStat::OutdevMeter(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e) {
  const int16_t values[5] = {a, b, c, d, e};
  for (int i = 0; i < 5; ++i) playoutMeter_[i].store(values[i], std::memory_order_relaxed);
  KELD_LOG(kKeldWarning, "OutdevMeter[%d,%d,%d,%d,%d] S[%d]", a, b, c, d, e, scene_.load());
}

void CKELDEngineStat::onReportMicStat(bool on) {
  const uint64_t now = clock_.NowMs();
  if (micOn_ == on) return;
  const auto spent = static_cast<uint32_t>(now - micChangeMs_);
  KELD_LOG(kKeldWarning, "[Warning]Mic State From %s To %s Spent %u ms\n", OnOffLower(micOn_),
           OnOffLower(on), spent);
  if (!on) micOnAccumulatedMs_ += now - micChangeMs_;
  micChangeMs_ = now;
  micOn_ = on;
}

void CKELDEngineStat::onReportSpeakerStat(bool on) {
  const uint64_t now = clock_.NowMs();
  if (speakerOn_ == on) return;
  KELD_LOG(kKeldWarning, "[Warning]Speaker State From %s To %s Spent %u ms\n",
           OnOffLower(speakerOn_), OnOffLower(on), static_cast<uint32_t>(now - speakerChangeMs_));
  speakerChangeMs_ = now;
  speakerOn_ = on;
}

void CKELDEngineStat::onReportLoopbackState(bool on) {
  loopback_ = on;
  LogElement trace(__LINE__, this, "EngineStat");
  trace.AppendBool(&on, "m_bLoopbackState");
  trace.print();
}

void CKELDEngineStat::onReportEnginePause(bool paused) {
  enginePaused_ = paused;
  LogElement trace(__LINE__, this, "EngineStat");
  trace.AppendBool(&paused, "m_bEnginePause");
  trace.print();
}

void CKELDEngineStat::onReportTargetJitterMs(uint64_t userId, int32_t ms) {
  ScopedLock lock(jitterLock_);
  const auto [entry, added] = targetJitterMs_.insert_or_assign(userId, ms);
  if (!added) return;
  KELD_LOG(kKeldInfo, "%s ,add new pair, uin: %" PRIu64 ", tgtJitterMs: %d", __func__, userId, ms);
  // More users than decoder channels: keep only those who hold one (and the newcomer).
  if (targetJitterMs_.size() <= static_cast<size_t>(kEngineDecoderChannels)) return;
  ScopedLock channels(channelsLock_);
  std::erase_if(targetJitterMs_, [&](const auto& pair) {
    return pair.first != userId && FindEnteredChannel(pair.first) < 0;
  });
}

int32_t CKELDEngineStat::GetTargetJitterMs(uint64_t userId) {
  ScopedLock lock(jitterLock_);
  const auto it = targetJitterMs_.find(userId);
  return it == targetJitterMs_.end() ? 0 : it->second;
}

void CKELDEngineStat::addDeleteDecChannel(int32_t index, bool enter, uint64_t userId) {
  if (index < 0 || index >= kEngineDecoderChannels) {
    KELD_LOG(kKeldError, "[%s], WRONG nChIdex!!,nChIdex: %d", __func__, index);
    return;
  }
  uint64_t left = 0;
  {
    ScopedLock lock(channelsLock_);
    DecoderChannel& c = channels_[index];
    if (enter) {
      c.userId = userId;
      c.entered = true;
      c.syncValid = true;
    } else {
      left = c.userId;
      c.entered = false;
      c.userId = 0;
    }
  }
  // A user who left keeps no jitter target, so the map holds only the users in the room.
  if (left != 0) {
    ScopedLock lock(jitterLock_);
    targetJitterMs_.erase(left);
  }
  if (userId != 0) {
    auto indexWord = static_cast<uint32_t>(index);
    auto low = static_cast<uint32_t>(userId);
    LogElement trace(__LINE__, this, "EngineStat");
    trace.AppendU32(&indexWord, "m_DecChIndex");
    trace.AppendBool(&enter, "m_bEnter");
    trace.AppendU32(&low, "m_uin");
    trace.print();
  }
}

void CKELDEngineStat::SetRouteChangeRecvNetStream(bool receiving) {
  KELD_LOG(kKeldInfo, "%s_%s", __func__, TrueFalse(receiving));
  receiveEnabled_ = receiving;
  if (receiving) {
    routeActive_ = true;
    return;
  }
  if (routeActive_) routeChanged_ = true;
  routeActive_ = false;
}

void CKELDEngineStat::OnReportEverSetHardwareMicVol() {
  if (!everSetHardwareMicVolume_.exchange(true)) KELD_LOG(kKeldInfo, "%s_%s", __func__, "Y");
}

void CKELDEngineStat::SetSelectedDevices(const std::string& mic, int32_t micIndex, bool micDefault,
                                         const std::string& speaker, int32_t speakerIndex,
                                         bool speakerDefault) {
  ScopedLock lock(devicesLock_);
  micName_ = mic.substr(0, kDeviceNameBytes - 1);
  speakerName_ = speaker.substr(0, kDeviceNameBytes - 1);
  micIndex_ = micIndex;
  speakerIndex_ = speakerIndex;
  micDefault_ = micDefault;
  speakerDefault_ = speakerDefault;
}

bool CKELDEngineStat::IsBluetoothOutput() const {
  const int32_t state = runState_;
  return facts.outputKind == kBluetoothHfpOutput && state != E_UNINIT && state != E_DESTROY;
}

DecoderChannel CKELDEngineStat::Channel(int32_t index) const {
  if (index < 0 || index >= kEngineDecoderChannels) return {};
  ScopedLock lock(channelsLock_);
  return channels_[index];
}
