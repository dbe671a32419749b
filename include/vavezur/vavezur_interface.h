/* VAVEZUR: the C++ interface. IWUBContextGetInstance (vavezur.h) returns the context; the
 * context hands out the room, audio-control, audio-effect and voice-message interfaces, and
 * turns the library's messages into events for the host's delegate when the host calls Poll.
 * Every method calls the C function named beside it and answers what that answers, with the
 * same thread rules; methods marked reserved answer 0 and do nothing.
 *
 * Layout: every interface begins with a placeholder in slot 0 that nobody calls and has a
 * protected, non-virtual destructor, and none uses overloads, library types or structures by
 * value, so that the tables are the same whichever compiler built the host. The library owns
 * the objects; a host never deletes them. The host's IWUBDelegate is best declared final
 * (class Events final : public IWUBDelegate): -Wnon-virtual-dtor then has nothing to flag. */
#ifndef VAVEZUR_VAVEZUR_INTERFACE_H_
#define VAVEZUR_VAVEZUR_INTERFACE_H_

#ifndef __cplusplus
#error "vavezur_interface.h is C++; C hosts use the functions of vavezur.h"
#endif

#include "vavezur.h"

/* Event types of IWUBDelegate::OnEvent. */
enum WUBEventType {
  WUB_EVENT_ENTERED_OR_ERROR = 1, /* the room was entered; also every error (told apart by text) */
  WUB_EVENT_EXITED = 2,           /* the room was left */
  WUB_EVENT_MEMBER = 4,           /* "in:  " or "out: " followed by the member's user number */
  WUB_EVENT_ROOM_STATE = 101      /* entering or exiting */
  /* 104 to 109: the voice-message and audio-route messages, with the first text of
   * VAVEZUR_GetMessage. */
};

/* Implemented by the host; called on the thread that calls IWUBContext::Poll. */
class IWUBDelegate {
 public:
  virtual void Reserved0() {}
  /* text: the message's first text, at most 1023 bytes, zero-terminated. */
  virtual void OnEvent(int type, const char* text) = 0;

 protected:
  ~IWUBDelegate() {}
};

class IWUBRoom {
 public:
  virtual void Reserved0() {}
  virtual int SetAudioStreamProfile(int roomType) = 0;    /* VAVEZUR_SetAudioStreamProfile */
  virtual const char* GetQualityTips() = 0;               /* VAVEZUR_GetQualityTips */
  virtual int SetRangeAudioRecvRange(int range) = 0;      /* VAVEZUR_SetRangeAudioRecvRange */
  virtual int SetSelfPosition(const int position[3]) = 0; /* VAVEZUR_SetSelfPosition */

 protected:
  ~IWUBRoom() {}
};

class IWUBAudioCtrl {
 public:
  virtual void Reserved0() {}
  /* The microphone and the send stream together; the first non-zero result, else 0. */
  virtual int EnableMic(bool enable) = 0;
  virtual bool GetMicState() = 0;
  /* The speakers and the receive stream together; the first non-zero result, else 0. */
  virtual int EnableSpeaker(bool enable) = 0;
  virtual bool GetSpeakerState() = 0;
  virtual int EnableAudioCaptureDevice(bool enable) = 0;
  virtual int EnableAudioPlayoutDevice(bool enable) = 0;
  virtual bool IsAudioCaptureDeviceEnabled() = 0;
  virtual bool IsAudioPlayoutDeviceEnabled() = 0;
  virtual int EnableAudioSendStream(bool enable) = 0;
  virtual int EnableAudioRecvStream(bool enable) = 0;
  virtual bool IsAudioSendStreamEnabled() = 0;
  virtual bool IsAudioRecvStreamEnabled() = 0;
  virtual int GetMicLevel() = 0;              /* VAVEZUR_GetAudioCaptureDeviceLevel */
  virtual int SetMicVolume(int gain) = 0;     /* VAVEZUR_SetAudioCaptureDeviceGain */
  virtual int GetMicVolume() = 0;             /* VAVEZUR_GetAudioCaptureDeviceGain */
  virtual int GetSpeakerLevel() = 0;          /* VAVEZUR_GetAudioPlayoutDeviceLevel */
  virtual int SetSpeakerVolume(int gain) = 0; /* VAVEZUR_SetAudioPlayoutDeviceGain */
  virtual int GetSpeakerVolume() = 0;         /* VAVEZUR_GetAudioPlayoutDeviceGain */
  virtual int EnableLoopBack(bool enable) = 0;
  virtual int AddAudioBlackList(const char* openId) = 0;
  virtual int RemoveAudioBlackList(const char* openId) = 0;
  virtual int GetSendStreamLevel() = 0;                   /* VAVEZUR_GetAudioSendStreamLevel */
  virtual int GetRecvStreamLevel(const char* openId) = 0; /* VAVEZUR_GetAudioRecvStreamLevel */
  virtual int Reserved24() = 0;
  virtual int Reserved25() = 0;

 protected:
  ~IWUBAudioCtrl() {}
};

class IWUBAudioEffectCtrl {
 public:
  virtual void Reserved0() {}
  /* Always heard locally; remote: also mixed into the sent voice. VAVEZUR_StartPlayFile. */
  virtual int StartAccompany(const char* path, bool remote, int loopCount) = 0;
  virtual int StopAccompany() = 0;
  virtual int PauseAccompany() = 0;
  virtual int ResumeAccompany() = 0;
  virtual int SetAccompanyVolume(int gain) = 0; /* VAVEZUR_SetPlayFileGain */
  virtual int GetAccompanyVolume() = 0;         /* VAVEZUR_GetPlayFileGain */
  virtual int SetVoiceType(int type) = 0;       /* VAVEZUR_SetVoiceChangeType */
  virtual int SetKaraokeType(int type) = 0;     /* VAVEZUR_SetKaraokeType */

 protected:
  ~IWUBAudioEffectCtrl() {}
};

class IWUBPTT {
 public:
  virtual void Reserved0() {}
  /* Records with recognition in "cmn-Hans-CN"; the arguments are not used. */
  virtual int StartRecordingWithStreamingRecognition(const char* language,
                                                     const char* translateLanguage) = 0;
  virtual int StopRecording() = 0;
  virtual int Reserved3() = 0;
  virtual int Reserved4() = 0;
  virtual int PlayRecordedFile(const char* path) = 0; /* VAVEZUR_PTT_PlayRecordFile */
  virtual int Reserved6() = 0;
  virtual int Reserved7() = 0;
  virtual int Reserved8() = 0;
  virtual int Reserved9() = 0;
  virtual int Reserved10() = 0;

 protected:
  ~IWUBPTT() {}
};

class IWUBContext {
 public:
  virtual void Reserved0() {}
  /* Takes every message and passes each to the delegate as an event (WUBEventType); without
   * a delegate they are dropped. Answers 1 once the queue is empty. */
  virtual int Poll() = 0;
  virtual int Pause() = 0;
  virtual int Resume() = 0;
  virtual void SetRegion(const char* region) = 0;
  virtual int SetLogLevel(int fileLevel, int consoleLevel) = 0;
  virtual int SetLogPath(const char* folder) = 0;
  /* The delegate of Poll; null removes it. 0. */
  virtual int SetWUBDelegate(IWUBDelegate* delegate) = 0;
  virtual const char* GetSDKVersion() = 0;
  virtual int SetAppVersion(const char* version) = 0;
  virtual int Init() = 0;   /* VAVEZUR_Initialize */
  virtual int Uninit() = 0; /* VAVEZUR_Uninitialize */
  /* VAVEZUR_SetAudioStreamProfile(roomType), then VAVEZUR_EnterRoom, whose result it is. */
  virtual int EnterRoom(const char* appId, const char* authKey, const char* openId,
                        const char* roomId, int roomType) = 0;
  virtual int ExitRoom() = 0;
  virtual bool IsRoomEntered() = 0; /* the room state is VYRA_ROOM_ENTERED */
  virtual IWUBRoom* GetRoom() = 0;
  virtual IWUBAudioCtrl* GetAudioCtrl() = 0;
  virtual IWUBAudioEffectCtrl* GetAudioEffectCtrl() = 0;
  virtual IWUBPTT* GetPTT() = 0;
  virtual int SetTestEnv(bool test) = 0;
  virtual int Reserved20() = 0;
  virtual int SetRangeAudioTeamMode(int mode) = 0;
  virtual int SetRangeAudioTeamID(int teamId) = 0;
  virtual int SetAppID(const char* appId) = 0;
  virtual int SetAuthKey(const char* authKey) = 0;
  virtual int SetUserID(const char* openId) = 0;

 protected:
  ~IWUBContext() {}
};

#endif /* VAVEZUR_VAVEZUR_INTERFACE_H_ */
