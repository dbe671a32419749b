// Every export's answer before initialisation, and with null or out-of-range arguments once
// initialised: one table each. Nothing may crash, and every handed-out text is terminated.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/host_message_queue.h"
#include "services/settings/region_hosts.h"
#include "vavezur/vavezur.h"

namespace {

struct Row {
  const char* name;
  std::function<int()> call;
  int expected;
};

#define ROW(expected, call)                                \
  Row {                                                    \
#call, [] { return static_cast<int>(call); }, expected \
  }
// An export without a result: it only has to come back.
#define VOID_ROW(call) \
  Row {                \
#call, [] {        \
      call;            \
      return 0;        \
    },                 \
        0   \
  }

constexpr int kNotInit = VYRA_ERR_NOT_INITIALISED;
constexpr int kInvalid = VYRA_ERR_INVALID_ARGUMENT;
constexpr int kPttNotStarted = VYRA_ERR_PTT_NOT_STARTED;

void CheckRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) EXPECT_EQ(row.call(), row.expected) << row.name;
}

TEST(ExportsTable, BeforeInitialisationEveryExportAnswersItsNeutralValue) {
  ASSERT_FALSE(VAVEZUR_IsInitialized());
  CheckRows({
      // Life cycle and settings.
      ROW(0, VAVEZUR_Uninitialize()),
      ROW(0, VAVEZUR_IsInitialized()),
      ROW(1, VAVEZUR_GetSDKVersion() != nullptr),
      ROW(0, VAVEZUR_SetAppVersion(nullptr)),
      ROW(0, VAVEZUR_SetTestEnv(false)),
      // Levels out of range and an empty folder change nothing, but still answer 0.
      ROW(0, VAVEZUR_SetLogLevel(-1, 99)),
      ROW(0, VAVEZUR_SetLogPath(nullptr)),
      ROW(0, VAVEZUR_EnableEncryptLog(true)),
      VOID_ROW(VAVEZUR_WriteLog(2, nullptr, nullptr, 0, nullptr, nullptr)),
      ROW(kNotInit, VAVEZUR_Pause()),
      ROW(kNotInit, VAVEZUR_Resume()),
      ROW(0, VAVEZUR_HookAllocFunction(nullptr, nullptr, nullptr)),
      ROW(0, VAVEZUR_DumpMemleak()),
      // Credentials: stored also before initialisation.
      ROW(0, VAVEZUR_SetAppID(nullptr)),
      ROW(0, VAVEZUR_SetAuthKey(nullptr)),
      ROW(0, VAVEZUR_SetUserID(nullptr)),
      ROW(0, VAVEZUR_SetRoomID(nullptr)),
      ROW(0, VAVEZUR_GenAuthBuffer(1, nullptr, nullptr, nullptr, nullptr, 0)),
      ROW(0, VAVEZUR_GenAuthBuffer(1, nullptr, "7", "0123456789abcdef", nullptr, 0) == 0),
      // Room.
      ROW(kNotInit, VAVEZUR_EnterRoom(nullptr, nullptr, nullptr, nullptr)),
      ROW(kNotInit, VAVEZUR_ExitRoom()),
      ROW(VYRA_ROOM_EXITED, VAVEZUR_GetRoomState()),
      ROW(1, VAVEZUR_GetQualityTips() != nullptr),
      ROW(kNotInit, VAVEZUR_SetAudioStreamProfile(1)),
      ROW(kNotInit, VAVEZUR_SetServerAudioRoute(1, nullptr, 0, 1, nullptr, 0)),
      ROW(kNotInit,
          VAVEZUR_GetServerAudioRoute(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)),
      ROW(kNotInit, VAVEZUR_AddAudioBlackList(nullptr)),
      ROW(kNotInit, VAVEZUR_RemoveAudioBlackList(nullptr)),
      ROW(kNotInit, VAVEZUR_SetRangeAudioTeamID(3)),
      ROW(kNotInit, VAVEZUR_SetRangeAudioTeamMode(1)),
      ROW(kNotInit, VAVEZUR_SetRangeAudioRecvRange(100)),
      ROW(kNotInit, VAVEZUR_SetSelfPosition(1, 2, 3)),
      // Streams.
      ROW(kNotInit, VAVEZUR_EnableAudioSendStream(true)),
      ROW(kNotInit, VAVEZUR_EnableAudioRecvStream(true)),
      ROW(0, VAVEZUR_IsAudioSendStreamEnabled()),
      ROW(0, VAVEZUR_IsAudioRecvStreamEnabled()),
      ROW(kNotInit, VAVEZUR_RefEnableSendStream(true)),
      ROW(kNotInit, VAVEZUR_RefEnableRecvStream(true)),
      ROW(0, VAVEZUR_GetAudioSendStreamLevel()),
      ROW(0, VAVEZUR_GetAudioRecvStreamLevel(nullptr)),
      // Devices.
      ROW(kNotInit, VAVEZUR_EnableAudioCaptureDevice(true)),
      ROW(kNotInit, VAVEZUR_EnableAudioPlayoutDevice(true)),
      ROW(0, VAVEZUR_IsAudioCaptureDeviceEnabled()),
      ROW(0, VAVEZUR_IsAudioPlayoutDeviceEnabled()),
      ROW(kNotInit, VAVEZUR_RefEnableAudioCaptureDevice(true)),
      ROW(kNotInit, VAVEZUR_RefEnableAudioPlayoutDevice(true)),
      ROW(kNotInit, VAVEZUR_RefEnableAudioCaptureDeviceForPTT(true)),
      ROW(kNotInit, VAVEZUR_SetAudioCaptureDeviceGain(50)),
      ROW(kNotInit, VAVEZUR_SetAudioPlayoutDeviceGain(50)),
      ROW(100, VAVEZUR_GetAudioCaptureDeviceGain()),
      ROW(100, VAVEZUR_GetAudioPlayoutDeviceGain()),
      ROW(0, VAVEZUR_GetAudioCaptureDeviceLevel()),
      ROW(0, VAVEZUR_GetAudioPlayoutDeviceLevel()),
      ROW(kNotInit, VAVEZUR_GetMicCount()),
      ROW(kNotInit, VAVEZUR_GetSpeakerCount()),
      ROW(kNotInit, VAVEZUR_GetMicList(nullptr, 4)),
      ROW(kNotInit, VAVEZUR_GetSpeakerList(nullptr, 4)),
      ROW(kNotInit, VAVEZUR_GetCurrentMicDeviceInfo(nullptr)),
      ROW(kNotInit, VAVEZUR_GetCurrentSpeakerDeviceInfo(nullptr)),
      ROW(kNotInit, VAVEZUR_SelectMicDevice(0)),
      ROW(kNotInit, VAVEZUR_SelectSpeakerDevice(0)),
      ROW(kNotInit, VAVEZUR_SelectMicDeviceByDevId(nullptr)),
      ROW(kNotInit, VAVEZUR_MuteHardwarePlayoutDevice(true)),
      ROW(kNotInit, VAVEZUR_SetAudioDeviceProfile(1, 1)),
      ROW(kNotInit, VAVEZUR_SetAudioFormat(16000, 1, 16)),
      ROW(kNotInit, VAVEZUR_SetNumSamplesPerFrame(480)),
      ROW(kNotInit, VAVEZUR_EnableBluetoothCapture(true)),
      ROW(kNotInit, VAVEZUR_EnableLoopBack(true)),
      // Effects and accompaniment.
      ROW(kNotInit, VAVEZUR_SetVoiceChangeType(1)),
      ROW(kNotInit, VAVEZUR_SetKaraokeType(1)),
      ROW(kNotInit, VAVEZUR_StartPlayFile(nullptr, 1)),
      ROW(kNotInit, VAVEZUR_StopPlayFile()),
      ROW(kNotInit, VAVEZUR_PausePlayFile()),
      ROW(kNotInit, VAVEZUR_ResumePlayFile()),
      ROW(kNotInit, VAVEZUR_SetPlayFileGain(50)),
      ROW(100, VAVEZUR_GetPlayFileGain()),
      ROW(kNotInit, VAVEZUR_SetPlayFileRoute(true, true)),
      // Voice messages: 1001, or 4100 (not started) for those without the check.
      ROW(kNotInit, VAVEZUR_PTT_StartRecording()),
      ROW(kNotInit, VAVEZUR_PTT_StartRecordingWithRecognition(nullptr)),
      ROW(kNotInit, VAVEZUR_PTT_StopRecording()),
      ROW(kNotInit, VAVEZUR_PTT_PlayRecordFile(nullptr)),
      ROW(kNotInit, VAVEZUR_PTT_StopPlayFile()),
      ROW(kNotInit, VAVEZUR_PTT_SpeechToText(nullptr, nullptr, nullptr)),
      ROW(kPttNotStarted, VAVEZUR_PTT_GetFileSize(nullptr)),
      ROW(kPttNotStarted, VAVEZUR_PTT_GetVoiceFileDuration(nullptr)),
      ROW(kPttNotStarted, VAVEZUR_PTT_SetMicVolume(50)),
      ROW(kPttNotStarted, VAVEZUR_PTT_SetSpeakerVolume(50)),
      ROW(0, VAVEZUR_PTT_ClearCache()),
      ROW(0, VAVEZUR_PTT_GetMicLevel()),
      ROW(0, VAVEZUR_PTT_GetMicVolume()),
      ROW(0, VAVEZUR_PTT_GetSpeakerLevel()),
      ROW(0, VAVEZUR_PTT_GetSpeakerVolume()),
      ROW(1, VAVEZUR_PTT_GetPTTState(5)),
      ROW(0, VAVEZUR_PTT_GetFileDir(nullptr, 64)),
      // Messages, delegates and plug-ins need no initialisation.
      ROW(kInvalid, VAVEZUR_GetMessage(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0)),
      ROW(0, VAVEZUR_RegisterAudioDelegate(nullptr)),
      ROW(0, VAVEZUR_UnregisterAudioDelegate(nullptr)),
      VOID_ROW(VAVEZUR_SendPlugin_EnableLoopbackWithGameObjectID(1, 1)),
      VOID_ROW(VAVEZUR_SendPlugin_GetEnableLoopbackWithGameObjectID(1, nullptr)),
      VOID_ROW(VAVEZUR_ReceivePlugin_SetReceiveOpenIDWithGameObjectID(1, nullptr)),
      VOID_ROW(VAVEZUR_ReceivePlugin_GetReceiveOpenIDWithGameObjectID(1, nullptr, 16)),
      ROW(1, IWUBContextGetInstance() != nullptr),
  });
  EXPECT_FALSE(VAVEZUR_IsInitialized());

  // A null region is the empty one.
  const std::string region = GetCurrentRegion();
  VAVEZUR_SetRegion(nullptr);
  EXPECT_EQ(GetCurrentRegion(), "");
  VAVEZUR_SetRegion(region.c_str());
}

TEST(ExportsTable, InitialisedExportsRefuseNullAndOutOfRangeArguments) {
  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  static const char two_entries[2 * VAVEZUR_ROUTE_ENTRY_BYTES] = "1001";
  CheckRows({
      ROW(1, VAVEZUR_IsInitialized()),
      // Null outputs and lists: 1004, never a write through them.
      ROW(kInvalid,
          VAVEZUR_GetServerAudioRoute(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)),
      ROW(kInvalid, VAVEZUR_SetServerAudioRoute(3, nullptr, 2, 1, nullptr, 0)),
      ROW(kInvalid, VAVEZUR_SetServerAudioRoute(1, nullptr, 0, 4, nullptr, 1)),
      ROW(kInvalid, VAVEZUR_SetServerAudioRoute(0, nullptr, 0, 1, nullptr, 0)),
      ROW(kInvalid, VAVEZUR_SetServerAudioRoute(1, nullptr, 0, 5, nullptr, 0)),
      ROW(kInvalid, VAVEZUR_SetServerAudioRoute(3, two_entries, 0, 1, nullptr, 0)),
      ROW(kInvalid, VAVEZUR_SetServerAudioRoute(1, nullptr, 0, 3, two_entries, 11)),
      // A count below 1 is an empty list, not a refusal.
      ROW(0, VAVEZUR_SetServerAudioRoute(1, nullptr, -4, 2, nullptr, 0)),
      ROW(0, VAVEZUR_SetServerAudioRoute(3, two_entries, 2, 2, nullptr, 0)),
      ROW(kInvalid, VAVEZUR_GetMicList(nullptr, 2)),
      ROW(kInvalid, VAVEZUR_GetSpeakerList(nullptr, 2)),
      ROW(0, VAVEZUR_GetMicList(nullptr, 0)),
      ROW(0, VAVEZUR_GetSpeakerList(nullptr, -3)),
      ROW(kInvalid, VAVEZUR_GetCurrentMicDeviceInfo(nullptr)),
      ROW(kInvalid, VAVEZUR_GetCurrentSpeakerDeviceInfo(nullptr)),
      // Without an engine nothing is chosen, and that is not success.
      ROW(-1, VAVEZUR_SelectMicDevice(0)),
      ROW(-1, VAVEZUR_SelectSpeakerDevice(0)),
      ROW(-1, VAVEZUR_SelectMicDeviceByDevId(nullptr)),
      ROW(-1, VAVEZUR_SelectMicDeviceByDevId("{none}")),
      ROW(0, VAVEZUR_GetMicCount()),
      ROW(0, VAVEZUR_GetSpeakerCount()),
      ROW(0, VAVEZUR_GetAudioCaptureDeviceLevel()),
      ROW(0, VAVEZUR_GetAudioRecvStreamLevel(nullptr)),
      ROW(VYRA_ERR_NOT_SUPPORTED, VAVEZUR_SetNumSamplesPerFrame(480)),
      ROW(0, VAVEZUR_AddAudioBlackList(nullptr)),
      ROW(0, VAVEZUR_RemoveAudioBlackList(nullptr)),
      ROW(0, VAVEZUR_StartPlayFile(nullptr, 1)),
      ROW(0, VAVEZUR_StopPlayFile()),
      ROW(0, VAVEZUR_SetAudioFormat(16000, 1, 16)),
      ROW(0, VAVEZUR_ExitRoom()),
      ROW(kInvalid, VAVEZUR_GetMessage(nullptr, nullptr, nullptr, nullptr, 16, nullptr, 16)),
      ROW(0, VAVEZUR_PTT_GetFileDir(nullptr, 64)),
      ROW(0, VAVEZUR_PTT_GetFileDir(nullptr, -1)),
      ROW(0, VAVEZUR_PTT_GetPTTState(5)),
      ROW(kPttNotStarted, VAVEZUR_PTT_StartRecording()),
      ROW(kPttNotStarted, VAVEZUR_PTT_StartRecordingWithRecognition(nullptr)),
      ROW(kPttNotStarted, VAVEZUR_PTT_PlayRecordFile(nullptr)),
      ROW(kPttNotStarted, VAVEZUR_PTT_SpeechToText(nullptr, nullptr, nullptr)),
      ROW(kPttNotStarted, VAVEZUR_PTT_GetFileSize(nullptr)),
      ROW(kPttNotStarted, VAVEZUR_PTT_GetVoiceFileDuration(nullptr)),
      VOID_ROW(VAVEZUR_WriteLog(2, nullptr, nullptr, 0, nullptr, nullptr)),
      ROW(0, VAVEZUR_SetAppVersion(nullptr)),
      ROW(0, VAVEZUR_SetRoomID(nullptr)),
      ROW(0, VAVEZUR_RegisterAudioDelegate(nullptr)),
      ROW(0, VAVEZUR_GenAuthBuffer(1, nullptr, nullptr, nullptr, nullptr, 0)),
  });

  // An entry that fills its slot without a terminating zero is read within the slot: the list
  // is exactly one slot on the heap, so a read past it is caught.
  std::vector<char> unterminated(VAVEZUR_ROUTE_ENTRY_BYTES, '9');
  EXPECT_EQ(VAVEZUR_SetServerAudioRoute(3, unterminated.data(), 1, 2, nullptr, 0), 0);

  // Every record the host hands in is written: without an engine, each comes back empty.
  std::vector<DeviceInfo> devices(3);
  for (auto* list : {&VAVEZUR_GetMicList, &VAVEZUR_GetSpeakerList}) {
    std::memset(devices.data(), 'x', sizeof(DeviceInfo) * devices.size());
    EXPECT_EQ(list(devices.data(), static_cast<int>(devices.size())), 0);
    for (const DeviceInfo& d : devices) {
      EXPECT_STREQ(d.name, "");
      EXPECT_STREQ(d.id, "");
    }
  }
  std::memset(devices.data(), 'x', sizeof(DeviceInfo));
  EXPECT_EQ(VAVEZUR_GetCurrentMicDeviceInfo(devices.data()), 0);
  EXPECT_STREQ(devices[0].name, "");
  EXPECT_STREQ(devices[0].id, "");

  // A text is handed out cut and terminated, and a negative size writes nothing.
  nsvyra::av::HostMessageQueue::Instance().PushMessage(VYRA_MSG_ERROR, 7, "0123456789");
  unsigned int time = 0, type = 0, code = 0;
  char text1[4];
  char text2[8];
  std::memset(text2, 'x', sizeof text2);
  ASSERT_EQ(VAVEZUR_GetMessage(&time, &type, &code, text1, sizeof text1, text2, -5), 0);
  EXPECT_EQ(type, static_cast<unsigned>(VYRA_MSG_ERROR));
  EXPECT_STREQ(text1, "012");
  EXPECT_EQ(text2[0], 'x');

  VAVEZUR_ReceivePlugin_SetReceiveOpenIDWithGameObjectID(99, "123456789");
  char id[4];
  std::memset(id, 'x', sizeof id);
  VAVEZUR_ReceivePlugin_GetReceiveOpenIDWithGameObjectID(99, id, -1);
  EXPECT_EQ(id[0], 'x');
  VAVEZUR_ReceivePlugin_GetReceiveOpenIDWithGameObjectID(99, id, sizeof id);
  EXPECT_STREQ(id, "123");
  VAVEZUR_ReceivePlugin_GetReceiveOpenIDWithGameObjectID(100, id, sizeof id);
  EXPECT_STREQ(id, "");

  // The quality text has no bare line feed.
  const std::string tips = VAVEZUR_GetQualityTips();
  EXPECT_NE(tips.find("Version["), std::string::npos);
  EXPECT_NE(tips.find("Device:[Capture=0"), std::string::npos);
  for (size_t at = tips.find('\n'); at != std::string::npos; at = tips.find('\n', at + 1)) {
    ASSERT_GT(at, 0u);
    EXPECT_EQ(tips[at - 1], '\r') << at;
  }

  EXPECT_EQ(VAVEZUR_Uninitialize(), 0);
  EXPECT_FALSE(VAVEZUR_IsInitialized());
  EXPECT_EQ(VAVEZUR_Pause(), kNotInit);
  // Drain what the room posted on the way.
  while (VAVEZUR_GetMessage(&time, &type, &code, text1, sizeof text1, nullptr, 0) == 0) {
  }
}

}  // namespace
