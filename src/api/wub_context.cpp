// The C++ interface: a context with a room, an audio-control, an audio-effect and a
// voice-message interface, each method calling the exported functions. The context's poll
// turns the message queue into events for the host's delegate on the polling thread.
#include <atomic>
#include <cstring>
#include <mutex>

#include "api/api_state.h"
#include "vavezur/vavezur_interface.h"

namespace {

constexpr int kAreaBytes = 1024;
constexpr const char* kDefaultRecognitionLanguage = "cmn-Hans-CN";
// What a member's text is moved right by for its "in:  " or "out: " prefix.
constexpr size_t kMemberPrefixBytes = 5;

class WUBRoomMultiImp final : public IWUBRoom {
 public:
  int SetAudioStreamProfile(int roomType) override {
    return VAVEZUR_SetAudioStreamProfile(roomType);
  }
  const char* GetQualityTips() override { return VAVEZUR_GetQualityTips(); }
  int SetRangeAudioRecvRange(int range) override { return VAVEZUR_SetRangeAudioRecvRange(range); }
  int SetSelfPosition(const int position[3]) override {
    if (position == nullptr) return VYRA_ERR_INVALID_ARGUMENT;
    return VAVEZUR_SetSelfPosition(position[0], position[1], position[2]);
  }
};

// The first non-zero result of the two calls, else 0.
int FirstFailure(int first, int second) { return first != 0 ? first : second; }

class WUBAudioCtrlImp final : public IWUBAudioCtrl {
 public:
  int EnableMic(bool enable) override {
    const int device = VAVEZUR_EnableAudioCaptureDevice(enable);
    return FirstFailure(device, VAVEZUR_EnableAudioSendStream(enable));
  }
  bool GetMicState() override {
    return VAVEZUR_IsAudioCaptureDeviceEnabled() && VAVEZUR_IsAudioSendStreamEnabled();
  }
  int EnableSpeaker(bool enable) override {
    const int device = VAVEZUR_EnableAudioPlayoutDevice(enable);
    return FirstFailure(device, VAVEZUR_EnableAudioRecvStream(enable));
  }
  bool GetSpeakerState() override {
    return VAVEZUR_IsAudioPlayoutDeviceEnabled() && VAVEZUR_IsAudioRecvStreamEnabled();
  }
  int EnableAudioCaptureDevice(bool enable) override {
    return VAVEZUR_EnableAudioCaptureDevice(enable);
  }
  int EnableAudioPlayoutDevice(bool enable) override {
    return VAVEZUR_EnableAudioPlayoutDevice(enable);
  }
  bool IsAudioCaptureDeviceEnabled() override { return VAVEZUR_IsAudioCaptureDeviceEnabled(); }
  bool IsAudioPlayoutDeviceEnabled() override { return VAVEZUR_IsAudioPlayoutDeviceEnabled(); }
  int EnableAudioSendStream(bool enable) override { return VAVEZUR_EnableAudioSendStream(enable); }
  int EnableAudioRecvStream(bool enable) override { return VAVEZUR_EnableAudioRecvStream(enable); }
  bool IsAudioSendStreamEnabled() override { return VAVEZUR_IsAudioSendStreamEnabled(); }
  bool IsAudioRecvStreamEnabled() override { return VAVEZUR_IsAudioRecvStreamEnabled(); }
  int GetMicLevel() override { return VAVEZUR_GetAudioCaptureDeviceLevel(); }
  int SetMicVolume(int gain) override { return VAVEZUR_SetAudioCaptureDeviceGain(gain); }
  int GetMicVolume() override { return VAVEZUR_GetAudioCaptureDeviceGain(); }
  int GetSpeakerLevel() override { return VAVEZUR_GetAudioPlayoutDeviceLevel(); }
  int SetSpeakerVolume(int gain) override { return VAVEZUR_SetAudioPlayoutDeviceGain(gain); }
  int GetSpeakerVolume() override { return VAVEZUR_GetAudioPlayoutDeviceGain(); }
  int EnableLoopBack(bool enable) override { return VAVEZUR_EnableLoopBack(enable); }
  int AddAudioBlackList(const char* openId) override { return VAVEZUR_AddAudioBlackList(openId); }
  int RemoveAudioBlackList(const char* openId) override {
    return VAVEZUR_RemoveAudioBlackList(openId);
  }
  int GetSendStreamLevel() override { return VAVEZUR_GetAudioSendStreamLevel(); }
  int GetRecvStreamLevel(const char* openId) override {
    return VAVEZUR_GetAudioRecvStreamLevel(openId);
  }
  int Reserved24() override { return 0; }
  int Reserved25() override { return 0; }
};

class WUBAudioEffectCtrlImp final : public IWUBAudioEffectCtrl {
 public:
  int StartAccompany(const char* path, bool remote, int loopCount) override {
    VAVEZUR_SetPlayFileRoute(true, remote);
    return VAVEZUR_StartPlayFile(path, loopCount);
  }
  int StopAccompany() override { return VAVEZUR_StopPlayFile(); }
  int PauseAccompany() override { return VAVEZUR_PausePlayFile(); }
  int ResumeAccompany() override { return VAVEZUR_ResumePlayFile(); }
  int SetAccompanyVolume(int gain) override { return VAVEZUR_SetPlayFileGain(gain); }
  int GetAccompanyVolume() override { return VAVEZUR_GetPlayFileGain(); }
  int SetVoiceType(int type) override { return VAVEZUR_SetVoiceChangeType(type); }
  int SetKaraokeType(int type) override { return VAVEZUR_SetKaraokeType(type); }
};

class WUBPTTImp final : public IWUBPTT {
 public:
  int StartRecordingWithStreamingRecognition(const char*, const char*) override {
    return VAVEZUR_PTT_StartRecordingWithRecognition(kDefaultRecognitionLanguage);
  }
  int StopRecording() override { return VAVEZUR_PTT_StopRecording(); }
  int Reserved3() override { return 0; }
  int Reserved4() override { return 0; }
  int PlayRecordedFile(const char* path) override { return VAVEZUR_PTT_PlayRecordFile(path); }
  int Reserved6() override { return 0; }
  int Reserved7() override { return 0; }
  int Reserved8() override { return 0; }
  int Reserved9() override { return 0; }
  int Reserved10() override { return 0; }
};

// The event type of a message, and its text as the delegate gets it.
int EventOf(unsigned int type, unsigned int code, char* text) {
  switch (type) {
    case VYRA_MSG_ROOM_STATE:
      if (code == VYRA_ROOM_EXITED) return WUB_EVENT_EXITED;
      if (code == VYRA_ROOM_ENTERED) return WUB_EVENT_ENTERED_OR_ERROR;
      return WUB_EVENT_ROOM_STATE;
    case VYRA_MSG_MEMBER_JOINED:
    case VYRA_MSG_MEMBER_LEFT:
      std::memmove(text + kMemberPrefixBytes, text, kAreaBytes - kMemberPrefixBytes);
      std::memcpy(text, type == VYRA_MSG_MEMBER_JOINED ? "in:  " : "out: ", kMemberPrefixBytes);
      text[kAreaBytes - 1] = '\0';
      return WUB_EVENT_MEMBER;
    default:
      return static_cast<int>(type);
  }
}

class WUBContextImp final : public IWUBContext {
 public:
  int Poll() override {
    char first[kAreaBytes] = {};
    char second[kAreaBytes] = {};
    for (;;) {
      unsigned int time = 0;
      unsigned int type = 0;
      unsigned int code = 0;
      const int result =
          VAVEZUR_GetMessage(&time, &type, &code, first, kAreaBytes, second, kAreaBytes);
      if (result != 0) return result;
      const int event = EventOf(type, code, first);
      if (IWUBDelegate* delegate = delegate_.load()) delegate->OnEvent(event, first);
    }
  }
  int Pause() override { return VAVEZUR_Pause(); }
  int Resume() override { return VAVEZUR_Resume(); }
  void SetRegion(const char* region) override { VAVEZUR_SetRegion(region); }
  int SetLogLevel(int fileLevel, int consoleLevel) override {
    return VAVEZUR_SetLogLevel(fileLevel, consoleLevel);
  }
  int SetLogPath(const char* folder) override { return VAVEZUR_SetLogPath(folder ? folder : ""); }
  int SetWUBDelegate(IWUBDelegate* delegate) override {
    delegate_ = delegate;
    return 0;
  }
  const char* GetSDKVersion() override { return VAVEZUR_GetSDKVersion(); }
  int SetAppVersion(const char* version) override { return VAVEZUR_SetAppVersion(version); }
  int Init() override { return VAVEZUR_Initialize(); }
  int Uninit() override { return VAVEZUR_Uninitialize(); }
  int EnterRoom(const char* appId, const char* authKey, const char* openId, const char* roomId,
                int roomType) override {
    VAVEZUR_SetAudioStreamProfile(roomType);
    return VAVEZUR_EnterRoom(appId, authKey, openId, roomId);
  }
  int ExitRoom() override { return VAVEZUR_ExitRoom(); }
  bool IsRoomEntered() override { return VAVEZUR_GetRoomState() == VYRA_ROOM_ENTERED; }
  IWUBRoom* GetRoom() override { return &room_; }
  IWUBAudioCtrl* GetAudioCtrl() override { return &audio_; }
  IWUBAudioEffectCtrl* GetAudioEffectCtrl() override { return &effects_; }
  IWUBPTT* GetPTT() override { return &ptt_; }
  int SetTestEnv(bool test) override {
    VAVEZUR_SetTestEnv(test);
    return 0;
  }
  int Reserved20() override { return 0; }
  int SetRangeAudioTeamMode(int mode) override { return VAVEZUR_SetRangeAudioTeamMode(mode); }
  int SetRangeAudioTeamID(int teamId) override { return VAVEZUR_SetRangeAudioTeamID(teamId); }
  int SetAppID(const char* appId) override { return VAVEZUR_SetAppID(appId); }
  int SetAuthKey(const char* authKey) override { return VAVEZUR_SetAuthKey(authKey); }
  int SetUserID(const char* openId) override { return VAVEZUR_SetUserID(openId); }

 private:
  std::atomic<IWUBDelegate*> delegate_{nullptr};
  WUBRoomMultiImp room_;
  WUBAudioCtrlImp audio_;
  WUBAudioEffectCtrlImp effects_;
  WUBPTTImp ptt_;
};

}  // namespace

extern "C" VAVEZUR_API IWUBContext* IWUBContextGetInstance(void) {
  return nsvyra::av::api::Guarded("IWUBContextGetInstance", static_cast<IWUBContext*>(nullptr), [] {
    // Made once, also under concurrent first calls; never
    // destroyed, so nothing runs at process exit.
    static WUBContextImp* context = new WUBContextImp();
    return static_cast<IWUBContext*>(context);
  });
}
