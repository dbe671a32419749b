/* VAVEZUR: real-time voice for games. The C API of VAVEZUR.dll.
 *
 * Every function is exported by name with the C calling convention, returns plain C values and
 * never lets an exception out. Usable from C99 and C++.
 *
 * Conventions of every function below:
 * - Texts are zero-terminated byte texts (UTF-8); a null text counts as the empty text.
 *   Booleans are one byte, non-zero meaning true.
 * - Results are VyraErrorCode values. A function that needs the library initialised answers
 *   VYRA_ERR_NOT_INITIALISED (1001) before VAVEZUR_Initialize and after VAVEZUR_Uninitialize,
 *   and does nothing else; getters answer a neutral value instead (given with each).
 * - Threads: any host thread may call any function. Work that takes time is done on the
 *   library's own task thread; the function returns at once with 0 ("accepted"), and the
 *   outcome arrives later as a message (VAVEZUR_GetMessage). Functions that act at once say so.
 * - Each call that acts writes one line to the library's log; keys and authentication values
 *   are never logged, only their length.
 *
 * The host starts Winsock (WSAStartup, version 2.2) before it enters a room and keeps it
 * started while the library runs: the library opens its sockets in the host's Winsock and never
 * starts or stops it itself. When Winsock was not started, the library's log says so.
 *
 * A typical host: VAVEZUR_Initialize; VAVEZUR_EnableAudioCaptureDevice(true),
 * VAVEZUR_EnableAudioPlayoutDevice(true), VAVEZUR_EnableAudioSendStream(true),
 * VAVEZUR_EnableAudioRecvStream(true); VAVEZUR_EnterRoom(...); then, once a frame,
 * VAVEZUR_GetMessage until it answers 1; at the end VAVEZUR_ExitRoom and VAVEZUR_Uninitialize.
 * examples/ holds a complete one. */
#ifndef VAVEZUR_VAVEZUR_H_
#define VAVEZUR_VAVEZUR_H_

/* VAVEZUR_STATIC: the library is linked in (the native test builds); VAVEZUR_BUILDING_DLL:
 * compiling the library itself; neither: a host importing from VAVEZUR.dll. */
#if defined(VAVEZUR_STATIC)
#define VAVEZUR_API
#elif defined(VAVEZUR_BUILDING_DLL)
#define VAVEZUR_API __declspec(dllexport)
#else
#define VAVEZUR_API __declspec(dllimport)
#endif

/* The version of this header and of the library built with it. VAVEZUR_GetSDKVersion() begins
 * with VAVEZUR_VERSION_TEXT and a dot, then the source revision and the build date; the DLL's
 * version resource carries the same numbers. Within one major version the calls and records
 * stay compatible (COMPATIBILITY.md). */
#define VAVEZUR_VERSION_MAJOR 2
#define VAVEZUR_VERSION_MINOR 5
#define VAVEZUR_VERSION_PATCH 11
#define VAVEZUR_VERSION_TEXT "2.5.11"

#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "vavezur_audio_delegate.h"

#ifdef __cplusplus
class IWUBContext;
extern "C" {
#else
typedef struct IWUBContext IWUBContext;
#endif

/* Results of the functions. */
typedef enum VyraErrorCode {
  VYRA_OK = 0,                       /* success; for work on the task thread: accepted */
  VYRA_PTT_RECORDING = 1,            /* a device operation refused while a voice message records */
  VYRA_NO_MESSAGE = 1,               /* VAVEZUR_GetMessage: the queue is empty */
  VYRA_ERR_NOT_INITIALISED = 1001,   /* VAVEZUR_Initialize has not been called */
  VYRA_ERR_INVALID_ARGUMENT = 1004,  /* an argument is out of range or a needed pointer is null */
  VYRA_ERR_NOT_SUPPORTED = 1006,     /* the operation is not supported */
  VYRA_ERR_PTT_NOT_STARTED = 4100,   /* voice messages: no credentials given yet */
  VYRA_ERR_PTT_NOT_RECORDING = 4104, /* voice messages: nothing is being recorded */
  VYRA_ERR_PTT_NOT_PLAYING = 4105,   /* voice messages: nothing is playing */
  VYRA_ERR_PTT_RECORDING = 4112      /* voice messages: a recording is running already */
} VyraErrorCode;

/* Message types of VAVEZUR_GetMessage. */
typedef enum VyraMessageType {
  VYRA_MSG_ERROR = 1, /* code: the error (codes below); text: what happened */
  /* code: VyraRoomState; text: "room entering: appid=..,openid=..,roomID=.." (also "room
   * exited:", "room entered:", "room exiting:") */
  VYRA_MSG_ROOM_STATE = 101,
  VYRA_MSG_MEMBER_JOINED = 102,    /* text: the member's user number in decimal */
  VYRA_MSG_MEMBER_LEFT = 103,      /* text: the member's user number in decimal */
  VYRA_MSG_PTT_RECORDED = 104,     /* text1: the file id; text2: the recognised text, if any */
  VYRA_MSG_PTT_PLAYED = 105,       /* text1: the file id */
  VYRA_MSG_PTT_TEXT = 106,         /* text1: the file id; text2: the recognised text */
  VYRA_MSG_PTT_DURATION = 107,     /* text1: the file id; text2: the duration in milliseconds */
  VYRA_MSG_PTT_PARTIAL_TEXT = 108, /* text1: the text recognised so far while recording */
  VYRA_MSG_AUDIO_ROUTE = 109       /* the server's answer to VAVEZUR_SetServerAudioRoute */
} VyraMessageType;

/* Room states: VAVEZUR_GetRoomState and the code of VYRA_MSG_ROOM_STATE. */
typedef enum VyraRoomState {
  VYRA_ROOM_EXITED = 0,
  VYRA_ROOM_ENTERING = 1,
  VYRA_ROOM_ENTERED = 2,
  VYRA_ROOM_EXITING = 3
} VyraRoomState;

/* Codes of VYRA_MSG_ERROR (room errors). */
typedef enum VyraRoomError {
  VYRA_ERR_TIMEOUT = 1005,          /* the server did not answer in time */
  VYRA_ERR_REMOVED = 10003,         /* refused or removed from the room */
  VYRA_ERR_NO_ROOM_SERVER = 10004,  /* no room server could be had */
  VYRA_ERR_ENTER_FAILED = 10005,    /* the room server refused the entry */
  VYRA_ERR_CONNECTION_LOST = 10006, /* the room is entered again on its own */
  VYRA_ERR_CANNOT_CONNECT = 10007   /* an attempt to reach the application server failed */
  /* 10011 to 10015: further refusals of the application server or the room server. */
} VyraRoomError;

/* A device of the device lists: its name and its id, each zero-terminated. */
#define VAVEZUR_DEVICE_TEXT_BYTES 512
typedef struct DeviceInfo {
  char name[VAVEZUR_DEVICE_TEXT_BYTES];
  char id[VAVEZUR_DEVICE_TEXT_BYTES];
} DeviceInfo;

/* One entry of a server audio-route list: a user id, at most 20 characters, zero-terminated. */
#define VAVEZUR_ROUTE_ENTRY_BYTES 21
#define VAVEZUR_ROUTE_MAX_ENTRIES 10

/* ---- Life cycle and settings ---------------------------------------------------------- */

/* Starts the library: opens today's log file and starts the task thread. A second call
 * answers 0 and does nothing. Result: 0. */
VAVEZUR_API int VAVEZUR_Initialize(void);
/* Leaves the room, switches the devices, streams, accompaniment and effects off, resets
 * gains and profiles, waits until the task thread has done everything asked before, and closes
 * the log. Credentials, region and team id stay for the next VAVEZUR_Initialize. Result: 0
 * (also when not initialised, doing nothing then). Blocks until the teardown is done; never
 * call it from a delegate. */
VAVEZUR_API int VAVEZUR_Uninitialize(void);
/* Whether the library is initialised. */
VAVEZUR_API bool VAVEZUR_IsInitialized(void);
/* The library's version text, such as "2.5.11.5c07a3b1@1021". Never null; the text stays
 * valid, at the same address, for the life of the process. May be called at any time, also
 * before initialisation; writes no log. */
VAVEZUR_API const char* VAVEZUR_GetSDKVersion(void);
/* The game's own version, reported with the library's reports. Any time. Result: 0. */
VAVEZUR_API int VAVEZUR_SetAppVersion(const char* version);
/* Reports go to the test collectors when on. Any time. Result: 0. */
VAVEZUR_API int VAVEZUR_SetTestEnv(bool test);
/* Log levels 0 (nothing) to 4 (everything) of the file and of the debugger output; a level
 * outside 0 to 4 in either changes neither. Ignored when "av_config.json" names a level. Any
 * time; starts the task thread. Result: 0. */
VAVEZUR_API int VAVEZUR_SetLogLevel(int fileLevel, int consoleLevel);
/* The folder of the log files (created when missing). An empty text changes nothing; a folder
 * that cannot be created gives the default folder. Any time; starts the task thread.
 * Result: 0. */
VAVEZUR_API int VAVEZUR_SetLogPath(const char* folder);
/* Scrambles the log file's lines when enable. Before initialisation: 0, nothing changes.
 * Result: 0. */
VAVEZUR_API int VAVEZUR_EnableEncryptLog(bool enable);
/* Writes one line of the host's own into the library's log (level 0 to 4). Any time. */
VAVEZUR_API void VAVEZUR_WriteLog(int level, const char* module, const char* file, int line,
                                  const char* function, const char* message);
/* Pauses the audio engine (for example while the game is in the background) until
 * VAVEZUR_Resume. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_Pause(void);
VAVEZUR_API int VAVEZUR_Resume(void);
/* The region whose service hosts are used ("DEFAULT" until set). Set it before entering. */
VAVEZUR_API void VAVEZUR_SetRegion(const char* region);
/* Accepted for compatibility; the hooks are neither stored nor used. Result: 0. */
VAVEZUR_API int VAVEZUR_HookAllocFunction(void* allocHook, void* freeHook, void* reallocHook);
/* Accepted for compatibility; does nothing. Result: 0. */
VAVEZUR_API int VAVEZUR_DumpMemleak(void);

/* ---- Credentials and region ----------------------------------------------------------- */

/* The application id (decimal), the authentication key (16 characters, or a ready
 * authentication buffer as hexadecimal text), the user id (the "openid", decimal) and the room
 * id used by the next entry. Any time, also before initialisation. A change while the room is
 * in use leaves and enters it again. Result: 0. */
VAVEZUR_API int VAVEZUR_SetAppID(const char* appId);
VAVEZUR_API int VAVEZUR_SetAuthKey(const char* authKey);
VAVEZUR_API int VAVEZUR_SetUserID(const char* openId);
VAVEZUR_API int VAVEZUR_SetRoomID(const char* roomId);
/* Builds the authentication buffer for a room from the 16-character key, as upper-case
 * hexadecimal text into out, zero-terminated, when outSize is greater than the text's length
 * (otherwise out is untouched). Answers the text's length, 0 for a key that is not 16
 * characters long or a null open id. Any time; no log. */
VAVEZUR_API int VAVEZUR_GenAuthBuffer(unsigned int appId, const char* roomId, const char* openId,
                                      const char* key, char* out, unsigned int outSize);

/* ---- Room ----------------------------------------------------------------------------- */

/* Enters the room; the texts are stored as with the setters above. Result: 0 (accepted),
 * 1001. Messages: VYRA_MSG_ROOM_STATE with VYRA_ROOM_ENTERING, then VYRA_ROOM_ENTERED, or
 * VYRA_MSG_ERROR followed by VYRA_ROOM_EXITED. */
VAVEZUR_API int VAVEZUR_EnterRoom(const char* appId, const char* authKey, const char* openId,
                                  const char* roomId);
/* Leaves the room. Result: 0 (accepted), 1001. Message: VYRA_MSG_ROOM_STATE with
 * VYRA_ROOM_EXITED. */
VAVEZUR_API int VAVEZUR_ExitRoom(void);
/* The room state (VyraRoomState); 0 before initialisation. Acts at once. */
VAVEZUR_API int VAVEZUR_GetRoomState(void);
/* A diagnostic text on the library, the devices, the room and the engine, lines ending in
 * "\r\n". Valid until the next call. Before initialisation: the text of the last call. */
VAVEZUR_API const char* VAVEZUR_GetQualityTips(void);
/* The room type (stream profile) used for the voice: 1 everyone talks (the default), 2 a party
 * room, 3 a host and an audience; any other value acts as 1 (docs/integration.md). Results:
 * 0, 1001. */
VAVEZUR_API int VAVEZUR_SetAudioStreamProfile(int roomType);
/* Which users the server sends this user's voice to (sendType) and whose voice it forwards to
 * this user (recvType): 1 or 2 everyone or no one, 3 or 4 only or all but the users listed.
 * Each list holds count entries of VAVEZUR_ROUTE_ENTRY_BYTES bytes; count is at most 10, and
 * types 3 and 4 need at least one entry. Results: 0 (accepted), 1001, 1004 (a type outside 1
 * to 4, a count above 10, an empty list for type 3 or 4, or a null list with a positive
 * count); a count below 1 gives an empty list. Message: VYRA_MSG_AUDIO_ROUTE with the server's
 * answer. */
VAVEZUR_API int VAVEZUR_SetServerAudioRoute(int sendType, const char* sendList, int sendCount,
                                            int recvType, const char* recvList, int recvCount);
/* The route the server confirmed. *sendCount and *recvCount give the room in the lists, in
 * entries of VAVEZUR_ROUTE_ENTRY_BYTES bytes, and return the entries written (at most 10).
 * Results: 0, 1001, 1004 (a null pointer, or a negative count). Acts at once. */
VAVEZUR_API int VAVEZUR_GetServerAudioRoute(int* sendType, char* sendList, int* sendCount,
                                            int* recvType, char* recvList, int* recvCount);
/* The voice of the user (decimal user id) is not played here / played again. Local only.
 * Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_AddAudioBlackList(const char* openId);
VAVEZUR_API int VAVEZUR_RemoveAudioBlackList(const char* openId);
/* Range audio: the team id (sent with every entry), the team mode, the distance within which
 * other teams are heard, and this user's position. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_SetRangeAudioTeamID(int teamId);
VAVEZUR_API int VAVEZUR_SetRangeAudioTeamMode(int mode);
VAVEZUR_API int VAVEZUR_SetRangeAudioRecvRange(int range);
VAVEZUR_API int VAVEZUR_SetSelfPosition(int x, int y, int z);

/* ---- Streams -------------------------------------------------------------------------- */

/* Sends this user's voice to the room / plays the room's voice. The host's switch counts as
 * one reference together with those of the Ref functions below; it never enters or leaves the
 * room. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_EnableAudioSendStream(bool enable);
VAVEZUR_API int VAVEZUR_EnableAudioRecvStream(bool enable);
/* Whether the voice is sent / received; false before initialisation. */
VAVEZUR_API bool VAVEZUR_IsAudioSendStreamEnabled(void);
VAVEZUR_API bool VAVEZUR_IsAudioRecvStreamEnabled(void);
/* Counted references: the first reference of either kind enters the room with the stored
 * credentials (unless the host's switch or VAVEZUR_EnterRoom is in use), the last one given
 * back leaves it (unless the host entered it). Pair every true with a false. Results: 0,
 * 1001. */
VAVEZUR_API int VAVEZUR_RefEnableSendStream(bool enable);
VAVEZUR_API int VAVEZUR_RefEnableRecvStream(bool enable);
/* The level of the sent voice / of one member's received voice (decimal user id), 0 to 100;
 * 0 before initialisation or while the engine does not run. Acts at once. */
VAVEZUR_API int VAVEZUR_GetAudioSendStreamLevel(void);
VAVEZUR_API int VAVEZUR_GetAudioRecvStreamLevel(const char* openId);

/* ---- Devices -------------------------------------------------------------------------- */

/* Switches the microphone / the speakers. The host's switch counts as one reference with
 * those of the Ref functions; the device runs while any reference holds it. Results: 0, 1001,
 * 1 (refused while a voice message records). */
VAVEZUR_API int VAVEZUR_EnableAudioCaptureDevice(bool enable);
VAVEZUR_API int VAVEZUR_EnableAudioPlayoutDevice(bool enable);
/* Whether the microphone / the speakers are on; false before initialisation. */
VAVEZUR_API bool VAVEZUR_IsAudioCaptureDeviceEnabled(void);
VAVEZUR_API bool VAVEZUR_IsAudioPlayoutDeviceEnabled(void);
/* Counted device references; pair every true with a false. Results: 0, 1001, 1 (refused while
 * a voice message records). */
VAVEZUR_API int VAVEZUR_RefEnableAudioCaptureDevice(bool enable);
VAVEZUR_API int VAVEZUR_RefEnableAudioPlayoutDevice(bool enable);
/* The voice messages' own capture reference (never refused). Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_RefEnableAudioCaptureDeviceForPTT(bool enable);
/* Gains of the microphone and the speakers in percent (100: the device's full volume). Stored
 * as given; applied capped to 0 to 100. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_SetAudioCaptureDeviceGain(int gain);
VAVEZUR_API int VAVEZUR_SetAudioPlayoutDeviceGain(int gain);
/* The gains set; 100 before initialisation. */
VAVEZUR_API int VAVEZUR_GetAudioCaptureDeviceGain(void);
VAVEZUR_API int VAVEZUR_GetAudioPlayoutDeviceGain(void);
/* The devices' current levels, 0 to 100; 0 before initialisation or while the engine does not
 * run. Act at once. */
VAVEZUR_API int VAVEZUR_GetAudioCaptureDeviceLevel(void);
VAVEZUR_API int VAVEZUR_GetAudioPlayoutDeviceLevel(void);
/* The numbers of microphones and speakers; 0 while the engine does not run (switch a device
 * on first). 1001 before initialisation: not a count. Act at once. */
VAVEZUR_API int VAVEZUR_GetMicCount(void);
VAVEZUR_API int VAVEZUR_GetSpeakerCount(void);
/* Fills the count records of list: the devices first (devices beyond count are left out),
 * then empty records (all of them while the engine does not run). Acts at once. Results: 0,
 * 1001, 1004 (a null list with a positive count). */
VAVEZUR_API int VAVEZUR_GetMicList(DeviceInfo* list, int count);
VAVEZUR_API int VAVEZUR_GetSpeakerList(DeviceInfo* list, int count);
/* The device in use (empty texts while the engine does not run). Results: 0, 1001, 1004 (null
 * out). */
VAVEZUR_API int VAVEZUR_GetCurrentMicDeviceInfo(DeviceInfo* out);
VAVEZUR_API int VAVEZUR_GetCurrentSpeakerDeviceInfo(DeviceInfo* out);
/* Chooses a device by its index in the list, or the microphone by its id. Results: 0, 1001,
 * 0xFFFFFFFF (-1; no such device, or the engine does not run), or the device's error. Act at
 * once. */
VAVEZUR_API int VAVEZUR_SelectMicDevice(int index);
VAVEZUR_API int VAVEZUR_SelectSpeakerDevice(int index);
VAVEZUR_API int VAVEZUR_SelectMicDeviceByDevId(const char* devId);
/* Mutes the played audio at the device. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_MuteHardwarePlayoutDevice(bool mute);
/* Device profiles (capture 1 to 3, playout 1 or 2; any other value gives the default
 * processing), applied when the devices next start. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_SetAudioDeviceProfile(int captureProfile, int playoutProfile);
/* The format of the frames that audio delegates see: 8000, 12000, 16000, 22050, 24000, 32000,
 * 44100 or 48000 Hz, 1 or 2 channels, 16 bits. Another rate or channel count is stored but
 * not applied (the delegates keep their format); bits other than 16 are accepted and logged
 * as a risk. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_SetAudioFormat(unsigned int sampleRate, int channels, int bitsPerSample);
/* Not supported: 1006 (1001 before initialisation). */
VAVEZUR_API int VAVEZUR_SetNumSamplesPerFrame(int samples);
/* Captures from a Bluetooth headset when on. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_EnableBluetoothCapture(bool enable);
/* The user hears the own microphone. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_EnableLoopBack(bool enable);

/* ---- Effects -------------------------------------------------------------------------- */

/* Stored and accepted, but this library has no voice-change or karaoke effect: the voice is
 * unchanged. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_SetVoiceChangeType(int type);
VAVEZUR_API int VAVEZUR_SetKaraokeType(int type);

/* ---- Accompaniment -------------------------------------------------------------------- */

/* Plays a WAV file loopCount times (-1: until stopped), into the own speakers and/or into the
 * sent voice as VAVEZUR_SetPlayFileRoute chose. Playing starts the engine. Failures are only
 * logged. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_StartPlayFile(const char* path, int loopCount);
VAVEZUR_API int VAVEZUR_StopPlayFile(void);
VAVEZUR_API int VAVEZUR_PausePlayFile(void);
VAVEZUR_API int VAVEZUR_ResumePlayFile(void);
/* The file's gain, a volume index 0 to 200 (100: unchanged). Stored as given; applied capped
 * to 0 to 200. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_SetPlayFileGain(int gain);
/* The gain set; 100 until set, also before initialisation. */
VAVEZUR_API int VAVEZUR_GetPlayFileGain(void);
/* local: heard in the own speakers; remote: mixed into the sent voice. Results: 0, 1001. */
VAVEZUR_API int VAVEZUR_SetPlayFileRoute(bool local, bool remote);

/* ---- Voice messages ------------------------------------------------------------------- */
/* They need the app id, the user id and the key set (VAVEZUR_SetAppID, VAVEZUR_SetUserID,
 * VAVEZUR_SetAuthKey); until then they answer 4100. Messages 104 to 108 carry the outcomes. */

/* Records a voice message (message 104 with its file id when stopped). Results: 0, 1001,
 * 4100, 4112. */
VAVEZUR_API int VAVEZUR_PTT_StartRecording(void);
/* The same, with the text recognised while speaking (messages 108, then 104 with the text).
 * language: a tag of the speech service such as "cmn-Hans-CN" (null gives that), passed on
 * unchecked. Results: 0, 1001, 4100, 4112. */
VAVEZUR_API int VAVEZUR_PTT_StartRecordingWithRecognition(const char* language);
/* Ends the recording. Results: 0, 1001, 4100, 4104. */
VAVEZUR_API int VAVEZUR_PTT_StopRecording(void);
/* Plays a recorded message by its file id (message 105 at the end). Results: 0, 1001, 4100. */
VAVEZUR_API int VAVEZUR_PTT_PlayRecordFile(const char* path);
/* Results: 0, 1001, 4100, 4105. */
VAVEZUR_API int VAVEZUR_PTT_StopPlayFile(void);
/* Turns a message into text (message 106). Results: 0, 1001, 4100. */
VAVEZUR_API int VAVEZUR_PTT_SpeechToText(const char* fileId, const char* language,
                                         const char* translateLanguage);
/* The size in bytes of a local file (0 when it cannot be read), or 4100 until voice messages
 * have credentials (a result that a size may share). */
VAVEZUR_API int VAVEZUR_PTT_GetFileSize(const char* path);
/* Asks for a message's duration (message 107, text2 in milliseconds). Results: 0, 4100. */
VAVEZUR_API int VAVEZUR_PTT_GetVoiceFileDuration(const char* pathOrFileId);
/* The log folder (VAVEZUR_SetLogPath) into area (zero-terminated, never beyond size bytes);
 * answers the text's length, 0 when not initialised, the folder is not set or it does not fit. */
VAVEZUR_API int VAVEZUR_PTT_GetFileDir(char* area, int size);
/* Empties the cache of voice messages. Result: 0. */
VAVEZUR_API int VAVEZUR_PTT_ClearCache(void);
/* which 0: recording, 1: playing (1 or 0); other values 0. 1 before initialisation. */
VAVEZUR_API int VAVEZUR_PTT_GetPTTState(int which);
/* Levels 0 to 100 of the recording and of the playback; volumes 0 to 200 (100: unchanged),
 * a volume beyond them stored capped to 0 to 200 and read back so. The getters answer 0 until
 * voice messages have started; the setters 0 or 4100. */
VAVEZUR_API int VAVEZUR_PTT_GetMicLevel(void);
VAVEZUR_API int VAVEZUR_PTT_SetMicVolume(int volume);
VAVEZUR_API int VAVEZUR_PTT_GetMicVolume(void);
VAVEZUR_API int VAVEZUR_PTT_GetSpeakerLevel(void);
VAVEZUR_API int VAVEZUR_PTT_SetSpeakerVolume(int volume);
VAVEZUR_API int VAVEZUR_PTT_GetSpeakerVolume(void);

/* ---- Messages and audio --------------------------------------------------------------- */

/* Takes the oldest message. time (seconds since 1970), type (VyraMessageType) and code are
 * written; text1 and text2 (sizes in bytes) are zeroed and receive the message's texts, cut
 * to size - 1 bytes and always terminated (text2 may be null). Results: 0 (a message was
 * taken), 1 (no message; nothing written), 1004 (time, type, code or text1 null; nothing
 * taken). An area whose size is below 1 is not written. Any time, also before initialisation;
 * poll it once a frame. */
VAVEZUR_API int VAVEZUR_GetMessage(unsigned int* time, unsigned int* type, unsigned int* code,
                                   char* text1, int size1, char* text2, int size2);
/* Adds or removes an audio delegate (vavezur_audio_delegate.h). A delegate is held once
 * however often it is added; a null or unknown delegate is ignored. After Unregister returns
 * the delegate is not called again. Registering blocks while a frame is being offered: never from
 * inside a delegate's wait. Any time. Result: 0. */
VAVEZUR_API int VAVEZUR_RegisterAudioDelegate(IVyraAudioDelegate* delegate);
VAVEZUR_API int VAVEZUR_UnregisterAudioDelegate(IVyraAudioDelegate* delegate);

/* ---- Bindings for the audio middleware's plug-ins ------------------------------------- */
/* A shared store for the send and receive plug-ins, which call these themselves; the library
 * does not read it. Any time. */
VAVEZUR_API void VAVEZUR_SendPlugin_EnableLoopbackWithGameObjectID(unsigned long long gameObjectId,
                                                                   int enable);
/* Writes the loopback flag through out (when not null). */
VAVEZUR_API void VAVEZUR_SendPlugin_GetEnableLoopbackWithGameObjectID(
    unsigned long long gameObjectId, int* out);
VAVEZUR_API void VAVEZUR_ReceivePlugin_SetReceiveOpenIDWithGameObjectID(
    unsigned long long gameObjectId, const char* openId);
/* The user bound to the game object into area, zero-terminated (empty when unbound); nothing
 * is written for a null area or a size below 1. */
VAVEZUR_API void VAVEZUR_ReceivePlugin_GetReceiveOpenIDWithGameObjectID(
    unsigned long long gameObjectId, char* area, int size);

/* ---- The C++ interface ---------------------------------------------------------------- */

/* The root object of the C++ interface (vavezur_interface.h), made on the first call; the
 * same pointer every time. Any time. */
VAVEZUR_API IWUBContext* IWUBContextGetInstance(void);

#ifdef __cplusplus
}
#endif

#endif /* VAVEZUR_VAVEZUR_H_ */
