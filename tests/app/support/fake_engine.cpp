#include "app/support/fake_engine.h"

#include <cstdio>
#include <cstring>

namespace app_test {
namespace {

void CopyDevice(const FakeDevice& device, DeviceInfoRecord* record) {
  std::snprintf(record->name, sizeof record->name, "%s", device.name.c_str());
  std::snprintf(record->id, sizeof record->id, "%s", device.id.c_str());
}

// The microphone and the speaker controllers differ only in their lists and values.
template <class Base, bool kMic>
class FakeControl : public Base {
 public:
  int32_t GetDeviceCount(uint32_t* count) override {
    std::lock_guard<std::mutex> hold(Script().lock);
    *count = static_cast<uint32_t>(List().size());
    return 0;
  }
  int32_t GetDeviceName(int32_t index, DeviceInfoRecord* record) override {
    std::lock_guard<std::mutex> hold(Script().lock);
    if (index < 0 || static_cast<size_t>(index) >= List().size()) return -1;
    CopyDevice(List()[index], record);
    return 0;
  }
  int32_t SelectDevice(int32_t index) override {
    (kMic ? Script().mic_selected : Script().speaker_selected) = index;
    return 0;
  }
  int32_t GetVolume(uint32_t* volume) override {
    *volume = static_cast<uint32_t>((kMic ? Script().mic_volume : Script().speaker_volume).load());
    return 0;
  }
  int32_t SetVolume(int32_t volume) override {
    (kMic ? Script().mic_volume : Script().speaker_volume) = volume;
    return 0;
  }
  int32_t GetLevel(uint32_t* level) override {
    std::lock_guard<std::mutex> hold(Script().lock);
    *level = kMic ? Script().mic_level : Script().speaker_level;
    return 0;
  }
  int32_t GetMuteState(bool* muted) override {
    *muted = false;
    return 0;
  }
  int32_t SetMuteState(bool) override { return 0; }
  int32_t GetCurrentDeviceInfo(DeviceInfoRecord* record) override {
    std::lock_guard<std::mutex> hold(Script().lock);
    if (List().empty()) return -1;
    CopyDevice(List().front(), record);
    return 0;
  }

 private:
  std::vector<FakeDevice>& List() { return kMic ? Script().mics : Script().speakers; }
};

// The hardware settings of each side answer as a device at rest.
class FakeMicControl final : public FakeControl<CMicControl, true> {
 public:
  int32_t GetHardwareVolume(uint32_t* volume) override {
    *volume = 0;
    return 0;
  }
  int32_t SetHardwareVolume(int32_t) override { return 0; }
  int32_t GetMicBoost(bool* on) override {
    *on = false;
    return 0;
  }
  int32_t SetMicBoost(bool) override { return 0; }
};

class FakeSpeakerControl final : public FakeControl<CSpeakerControl, false> {
 public:
  int32_t GetHardwareVolume(uint32_t* volume) override {
    *volume = 0;
    return 0;
  }
  int32_t SetHardwareVolume(int32_t) override { return 0; }
  int32_t GetRenderSessionVolume(float* volume) override {
    *volume = 1.0f;
    return 0;
  }
  int32_t GetRenderSessionMute(bool* mute) override {
    *mute = false;
    return 0;
  }
  int32_t SetRenderSessionVolume(float) override { return 0; }
  int32_t SetRenderSessionMute(bool) override { return 0; }
};

class FakeMox final : public CSpeechEngine {
 public:
  FakeMox(CMicControl* mic, CSpeakerControl* speaker) : mic_(mic), speaker_(speaker) {}
  int32_t SetNotify(CSpeechNotify*) override { return 0; }
  int32_t SetNetworkSink(CNetworkSink*) override { return 0; }
  int32_t SetUserID(uint32_t, uint32_t) override { return 0; }
  int32_t SetPacketSpan(int32_t) override { return 0; }
  int32_t StartEngine() override {
    ++Script().start_calls;
    return 0;
  }
  int32_t StopEngine() override { return 0; }
  int32_t SetAudioFormat(uint32_t, int32_t) override { return 0; }
  int32_t SetCodec(uint32_t, bool) override { return 0; }
  int32_t SetBitRate(int32_t, bool) override { return 0; }
  int32_t SetEncFrameCount(uint32_t, bool) override { return 0; }
  int32_t SetEncPacketLoss(int32_t, bool) override { return 0; }
  int32_t SetRSPacketRedundance(uint32_t, uint32_t, bool) override { return 0; }
  int32_t GetSpeakerControl(CSpeakerControl** out) override {
    *out = speaker_;
    return 0;
  }
  int32_t GetMicControl(CMicControl** out) override {
    *out = mic_;
    return 0;
  }
  int32_t EnableMic(bool) override { return 0; }
  bool IsMicEnabled() override { return false; }
  int32_t EnableSpeaker(bool) override { return 0; }
  bool IsSpeakerEnabled() override { return false; }
  uint32_t GetMicState() override { return 0; }
  uint32_t GetSpeakerState() override { return 0; }
  int32_t ReceiveNetPacket(const uint8_t*, uint32_t) override { return 0; }
  int32_t ReceiveNetPacketFromUser(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                   uint32_t) override {
    return 0;
  }
  int32_t ReceiveEOS(uint32_t, uint32_t) override { return 0; }
  int32_t ReceiveEOS(uint32_t) override { return 0; }
  int32_t EnableVAD(bool) override { return 0; }
  int32_t EnableDTX(bool) override { return 0; }
  int32_t EnableFB(bool) override { return 0; }
  int32_t EnableEC(bool) override { return 0; }
  int32_t EnableNS(bool) override { return 0; }
  int32_t EnableAGC(bool) override { return 0; }
  bool IsVADEnabled() override { return false; }
  bool IsECEnabled() override { return false; }
  bool IsNSEnabled() override { return false; }
  bool IsAGCEnabled() override { return false; }
  int32_t ResetAGC() override { return 0; }
  bool GetCapDevState() override { return true; }
  bool GetRndDevState() override { return true; }
  int32_t EnableLoopback(bool) override { return 0; }
  int32_t GetLoopbackState() override { return 0; }
  int32_t SetLoopbackHold(bool) override { return 0; }
  int32_t SetLoopbackForce(bool) override { return 0; }
  int32_t GetAudioEncAbility(uint8_t*, int32_t) override { return 0; }
  int32_t GetAudioEncAbilityLen(uint32_t* out) override {
    *out = 0;
    return 0;
  }
  int32_t GetAudioDecAbility(uint8_t*, int32_t) override { return 0; }
  int32_t GetAudioDecAbilityLen(uint32_t* out) override {
    *out = 0;
    return 0;
  }
  int32_t GetRecvStatCount(uint32_t* out) override {
    *out = 0;
    return 0;
  }
  int32_t EnableRecvStat(bool) override { return 0; }
  bool IsRecvStatEnabled() override { return false; }
  int32_t GetRecvStatSummary(uint32_t*, int32_t* count) override {
    *count = 0;
    return 0;
  }
  int32_t SetProperty(const PropertyHeader*) override { return 0; }
  bool IsStarted() override { return true; }
  int32_t RegisterDeviceNotify(IDeviceNotification*) override { return 0; }
  int32_t UnregisterDeviceNotify() override { return 0; }
  int32_t CapDevOption38() override { return -1; }
  int32_t NetSinkReserved(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  int32_t GetReservedStat(ReservedStat*) override { return 0; }
  int32_t CheckArg(const void* p) override { return p ? 0 : -1; }
  int32_t EnableInputDump(bool) override { return 0; }
  int32_t EnableOutputDump(bool) override { return 0; }
  int32_t EnableDataDump(bool) override { return 0; }
  int32_t SetupOutputDump(const char*, const char*, const char*) override { return 0; }
  int32_t SetCtxText(const char*) override { return 0; }

 private:
  CMicControl* mic_;
  CSpeakerControl* speaker_;
};

class FakeStat final : public CKELDEngieStatInterface {
 public:
  int32_t getAudioEngineStat(char* text, int32_t size) override {
    return std::snprintf(text, static_cast<size_t>(size), "fake engine\nstatistics");
  }
  uint32_t getAudioEngineInfo(AudioEngineInfo*) override { return 0; }
  uint32_t getAudioSynChroInfoReport(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
    return 0;
  }
  uint32_t GetDecChannelValue(uint32_t lo, uint32_t hi) override {
    std::lock_guard<std::mutex> hold(Script().lock);
    const uint64_t member = (uint64_t{hi} << 32) | lo;
    return member == Script().member_level_of ? Script().member_level : 0xFFFFFFFFu;
  }
  uint32_t GetSendStreamLevel() override {
    std::lock_guard<std::mutex> hold(Script().lock);
    return Script().send_level;
  }
  uint32_t GetMicOnSeconds() override { return 0; }
  uint32_t setRecvMixStrmCnt(int32_t) override { return 0; }
  int32_t getRecvMixStrmCnt() override { return 0; }
  uint32_t setInterruptOwner(int32_t) override { return 0; }
  uint32_t setSpeakerStreamType(uint32_t) override { return 0; }
  uint32_t EnableRnn(bool) override { return 0; }
  uint32_t EnableNetStream(bool) override { return 0; }
  uint32_t SetPttCaptureMode(uint8_t) override { return 0; }
  uint32_t MuteEngineOutput(bool mute) override {
    ++Script().mutes;
    Script().muted = mute;
    return 0;
  }
};

class FakeObserver final : public CKELDDataInterface {
 public:
  uint32_t reg(int32_t src, data_callback fcb, void* user, int32_t) override {
    std::lock_guard<std::mutex> hold(Script().lock);
    Script().callbacks[src] = fcb;
    Script().users[src] = user;
    return 0;
  }
  uint32_t unreg(int32_t, data_callback, int32_t) override { return 0; }
  uint32_t unreg_all(int32_t) override { return 0; }
  uint32_t enable(int32_t, bool) override { return 0; }
  bool isEnabled(int32_t) override { return false; }
  uint32_t SetBluetoothCap(bool) override { return 0; }
  uint32_t AddUin(int32_t, uint32_t, uint32_t) override { return 0; }
  uint32_t RemoveUin(int32_t, uint32_t, uint32_t) override { return 0; }
  uint32_t ClearUins(int32_t) override { return 0; }
  uint32_t SetOutputFormat(int32_t src, const audio_param* format) override {
    std::lock_guard<std::mutex> hold(Script().lock);
    Script().formats[src] = *format;
    return 0;
  }
  uint32_t GetOutputFormat(int32_t, audio_param*) override { return 0; }
  uint32_t SetVolume(int32_t, data_callback, float) override { return 0; }
  uint32_t GetVolume(int32_t, data_callback, float*) override { return 0; }
  uint32_t SetVolumeIndex(int32_t, data_callback, int32_t) override { return 0; }
  uint32_t GetVolumeIndex(int32_t, data_callback, int32_t*) override { return 0; }
  uint32_t ExternalFillCapBuffer(const void*, int32_t, uint32_t, uint32_t, uint32_t) override {
    return 0;
  }
  int32_t GetRingBufSize(int32_t) override { return 0; }
  int32_t GetBufferedSize(int32_t) override { return 0; }
  uint32_t EnableExternalCap(bool) override { return 0; }
  bool IsExternalCapEnabled() override { return false; }
  uint32_t EnableExternalRnd(bool) override { return 0; }
  bool IsExternalRndEnabled() override { return false; }
  uint32_t ExternalPullRndBuffer(const void*, int32_t, uint32_t, uint32_t, uint32_t) override {
    return 0;
  }
  uint32_t regPTT(int32_t, data_callback, void*) override { return 0; }
  uint32_t unregPTT(int32_t, data_callback) override { return 0; }
  uint32_t muteRealTimeCommnicationSend(bool) override { return 0; }
  bool isMuteRealTimeCommnicationSend() override { return false; }
  uint32_t muteRealTimeCommnicationPlay(bool) override { return 0; }
  bool isMuteRealTimeCommnicationPlay() override { return false; }
};

class FakePlayer final : public CKELDFileAccompyInterface {
 public:
  int32_t StartAccompany(const char* path, bool loopback, int32_t loops, int32_t,
                         int32_t) override {
    Script().Note("start " + std::string(path) + " " + std::to_string(loopback) + " " +
                  std::to_string(loops));
    return 0;
  }
  int32_t StopAccompany(int32_t) override {
    Script().Note("stop");
    return 0;
  }
  int32_t EnableSrc(int32_t which, bool enable) override {
    Script().Note("route " + std::to_string(which) + " " + std::to_string(enable));
    return 0;
  }
  int32_t PauseAccompany() override {
    Script().Note("pause");
    return 0;
  }
  int32_t ResumeAccompany() override {
    Script().Note("resume");
    return 0;
  }
  int32_t SetAccompanyVolumeDB(int32_t index) override {
    Script().Note("gain " + std::to_string(index));
    return 0;
  }
  uint32_t GetAccompanyVolumeIndex(int32_t*) override { return 0; }
  int32_t SetGlobalVolume(double) override { return 0; }
  double GetGlobalVolume() override { return 1.0; }
  uint32_t GetFileTotalTimeMs() override { return 0; }
  uint32_t GetCurrentPlayedTimeMs() override { return 0; }
  bool IsPlayEnd() override { return false; }
  int32_t SeekTo(int32_t) override { return 0; }
};

class FakeMethods final : public CKELDMethods {
 public:
  int32_t call_method_name(const char* name, void* data, uint32_t size) override {
    if (std::strcmp(name, "PauseEngine") == 0) ++Script().pause_calls;
    if (std::strcmp(name, "SetScene") == 0 && data && size == sizeof(uint32_t)) {
      uint32_t scene = 0;
      std::memcpy(&scene, data, sizeof scene);
      std::lock_guard<std::mutex> hold(Script().lock);
      Script().scenes.push_back(scene);
    }
    return 0;
  }
  int32_t call_method_id(uint32_t, void*, uint32_t) override { return 0; }
};

class FakeLoopback final : public CKELDLoopback {
 public:
  bool EnableLoopback(bool enable) override {
    Script().loopback = enable;
    return true;
  }
  bool IsLoopbackEnabled() override { return Script().loopback; }
  int32_t GetLoopbackRingBytes() override { return 0; }
  int32_t GetLoopbackBufferedBytes() override { return 0; }
};

// Every interface is a member: destroying the engine frees them all, as the real one does
// with its statistics, observer and players.
class FakeEngine final : public CKELDInstance {
 public:
  FakeEngine() : mox_(&mic_, &speaker_) { ++Script().engines_alive; }
  ~FakeEngine() { --Script().engines_alive; }

  int32_t GetInterface(const char* id, void** out) override {
    struct Row {
      const char* id;
      void* facet;
    };
    const Row rows[] = {
        {"keld_mox", static_cast<CSpeechEngine*>(&mox_)},
        {"keld_engine_stat_interface_id", static_cast<CKELDEngieStatInterface*>(&stat_)},
        {"keld_do", static_cast<CKELDDataInterface*>(&observer_)},
        {"keld_fileAccompany", static_cast<CKELDFileAccompyInterface*>(&player_)},
        {"keld_methods", static_cast<CKELDMethods*>(&methods_)},
        {"keld_loopback", static_cast<CKELDLoopback*>(&loopback_)},
    };
    *out = nullptr;
    for (const Row& row : rows) {
      if (std::strcmp(row.id, id) == 0) {
        *out = row.facet;
        return 0;
      }
    }
    return static_cast<int32_t>(0x80000006u);
  }

 private:
  FakeMicControl mic_;
  FakeSpeakerControl speaker_;
  FakeMox mox_;
  FakeStat stat_;
  FakeObserver observer_;
  FakePlayer player_;
  FakeMethods methods_;
  FakeLoopback loopback_;
};

CKELDInstance* MakeFakeEngine(uint32_t) {
  ++Script().engines_made;
  return new FakeEngine();
}

void DestroyFakeEngine(CKELDInstance* instance) { delete static_cast<FakeEngine*>(instance); }

}  // namespace

FakeEngineScript& Script() {
  static FakeEngineScript* script = new FakeEngineScript();
  return *script;
}

EngineEntryPoints FakeEngineEntryPoints() {
  return EngineEntryPoints{&MakeFakeEngine, &DestroyFakeEngine};
}

}  // namespace app_test
