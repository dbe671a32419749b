// The voice-message exports: their answers before initialisation, before the credentials and
// after them, and their outcomes as they reach the host through VAVEZUR_GetMessage. Without
// an authentication key no request leaves the process: each outcome is the one of a missing
// key, and the next call is still accepted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "app/device_refs.h"
#include "vavezur/vavezur.h"

namespace {

struct Polled {
  unsigned int type = 0;
  unsigned int code = 0;
  std::string text1;
  std::string text2;
};

// The next message of a voice-message type, waited for with a deadline.
bool NextVoiceMessage(Polled* out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    unsigned int time = 0;
    char text1[256];
    char text2[256];
    if (VAVEZUR_GetMessage(&time, &out->type, &out->code, text1, sizeof text1, text2,
                           sizeof text2) == 0) {
      if (out->type < VYRA_MSG_PTT_RECORDED || out->type > VYRA_MSG_PTT_PARTIAL_TEXT) continue;
      out->text1 = text1;
      out->text2 = text2;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool WaitForState(int which, int value) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (VAVEZUR_PTT_GetPTTState(which) != value) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(VoiceMessageExports, AnswerBeforeInitialisationAndBeforeTheCredentials) {
  ASSERT_FALSE(VAVEZUR_IsInitialized());
  const struct {
    const char* name;
    int got;
    int want;
  } before[] = {
      {"StartRecording", VAVEZUR_PTT_StartRecording(), VYRA_ERR_NOT_INITIALISED},
      {"StartRecordingWithRecognition", VAVEZUR_PTT_StartRecordingWithRecognition(nullptr),
       VYRA_ERR_NOT_INITIALISED},
      {"StopRecording", VAVEZUR_PTT_StopRecording(), VYRA_ERR_NOT_INITIALISED},
      {"PlayRecordFile", VAVEZUR_PTT_PlayRecordFile(nullptr), VYRA_ERR_NOT_INITIALISED},
      {"StopPlayFile", VAVEZUR_PTT_StopPlayFile(), VYRA_ERR_NOT_INITIALISED},
      {"SpeechToText", VAVEZUR_PTT_SpeechToText(nullptr, nullptr, nullptr),
       VYRA_ERR_NOT_INITIALISED},
      {"GetFileSize", VAVEZUR_PTT_GetFileSize(nullptr), VYRA_ERR_PTT_NOT_STARTED},
      {"GetVoiceFileDuration", VAVEZUR_PTT_GetVoiceFileDuration(nullptr), VYRA_ERR_PTT_NOT_STARTED},
      {"SetMicVolume", VAVEZUR_PTT_SetMicVolume(50), VYRA_ERR_PTT_NOT_STARTED},
      {"GetMicVolume", VAVEZUR_PTT_GetMicVolume(), 0},
      {"GetMicLevel", VAVEZUR_PTT_GetMicLevel(), 0},
      {"GetSpeakerLevel", VAVEZUR_PTT_GetSpeakerLevel(), 0},
      {"ClearCache", VAVEZUR_PTT_ClearCache(), 0},
      {"GetPTTState", VAVEZUR_PTT_GetPTTState(5), 1},
      {"GetFileDir", VAVEZUR_PTT_GetFileDir(nullptr, 0), 0},
  };
  for (const auto& row : before) EXPECT_EQ(row.got, row.want) << row.name;

  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  EXPECT_EQ(VAVEZUR_PTT_StartRecording(), VYRA_ERR_PTT_NOT_STARTED);
  EXPECT_EQ(VAVEZUR_PTT_GetPTTState(5), 0);
  char area[4] = {'x', 'x', 'x', 'x'};
  const int written = VAVEZUR_PTT_GetFileDir(area, sizeof area);
  EXPECT_LT(written, 4);
  EXPECT_EQ(area[3], '\0') << "the area is terminated and never overrun";
  ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
}

TEST(VoiceMessageExports, RecordPlayReadAndMeasureThroughTheExports) {
  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  ASSERT_EQ(VAVEZUR_SetAppID("1400000001"), 0);
  ASSERT_EQ(VAVEZUR_SetUserID("player"), 0);
  EXPECT_EQ(VAVEZUR_PTT_GetMicVolume(), 100);
  EXPECT_EQ(VAVEZUR_PTT_SetMicVolume(300), 0);
  EXPECT_EQ(VAVEZUR_PTT_GetMicVolume(), 200);
  EXPECT_EQ(VAVEZUR_PTT_StopRecording(), VYRA_ERR_PTT_NOT_RECORDING);
  EXPECT_EQ(VAVEZUR_PTT_StopPlayFile(), VYRA_ERR_PTT_NOT_PLAYING);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(VAVEZUR_PTT_StartRecording(), 0);
    EXPECT_EQ(VAVEZUR_PTT_StartRecording(), VYRA_ERR_PTT_RECORDING);
    ASSERT_TRUE(WaitForState(0, 1));
    // While a message records, the host may not take the microphone from it.
    EXPECT_EQ(VAVEZUR_EnableAudioCaptureDevice(false), VYRA_PTT_RECORDING);
    ASSERT_EQ(VAVEZUR_PTT_StopRecording(), 0);
    Polled m;
    ASSERT_TRUE(NextVoiceMessage(&m));
    EXPECT_EQ(m.type, VYRA_MSG_PTT_RECORDED);
    EXPECT_EQ(m.code, 65536u) << "no key: the upload cannot start";
    EXPECT_EQ(m.text1, "");
    EXPECT_EQ(VAVEZUR_PTT_GetPTTState(0), 0);
  }

  const struct {
    const char* name;
    int (*call)();
    unsigned int type;
    unsigned int code;
    const char* fileId;
  } outcomes[] = {
      {"text of no file", [] { return VAVEZUR_PTT_SpeechToText("", nullptr, nullptr); },
       VYRA_MSG_PTT_TEXT, 10022, ""},
      {"text without a key", [] { return VAVEZUR_PTT_SpeechToText("f1", "en-US", nullptr); },
       VYRA_MSG_PTT_TEXT, 65536, "f1"},
      {"play of a file not cached", [] { return VAVEZUR_PTT_PlayRecordFile("f2"); },
       VYRA_MSG_PTT_PLAYED, 65536, "f2"},
      {"duration of a file not cached", [] { return VAVEZUR_PTT_GetVoiceFileDuration("f3"); },
       VYRA_MSG_PTT_DURATION, 65536, "f3"},
  };
  for (const auto& row : outcomes) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.call(), 0);
    Polled m;
    ASSERT_TRUE(NextVoiceMessage(&m));
    EXPECT_EQ(m.type, row.type);
    EXPECT_EQ(m.code, row.code);
    EXPECT_EQ(m.text1, row.fileId);
  }
  EXPECT_EQ(VAVEZUR_PTT_GetPTTState(1), 0);
  EXPECT_EQ(VAVEZUR_PTT_GetFileSize("no such file here"), 0);

  // A recording still running at uninitialise is cancelled: no message, the microphone freed.
  ASSERT_EQ(VAVEZUR_PTT_StartRecording(), 0);
  ASSERT_TRUE(WaitForState(0, 1));
  ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  EXPECT_EQ(VAVEZUR_PTT_GetPTTState(0), 0);
  EXPECT_EQ(VAVEZUR_PTT_StartRecording(), VYRA_ERR_PTT_NOT_STARTED)
      << "the credentials went with uninitialise";
  Polled m;
  EXPECT_FALSE(NextVoiceMessage(&m) && m.type == VYRA_MSG_PTT_RECORDED);
  ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
}

TEST(VoiceMessageExports, AStartOrStopStillQueuedAtUninitialiseLeavesNoDeviceReference) {
  nsvyra::av::AppDeviceRefs& refs = nsvyra::av::AppDeviceRefs::Instance();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(VAVEZUR_Initialize(), 0);
    // A new user id starts the voice messages again: uninitialise stopped them.
    ASSERT_EQ(VAVEZUR_SetAppID("1400000001"), 0);
    ASSERT_EQ(VAVEZUR_SetUserID(("queued" + std::to_string(round)).c_str()), 0);
    if (round % 2 == 1) {
      // A recording that runs, with its stop still queued.
      ASSERT_EQ(VAVEZUR_PTT_StartRecording(), 0);
      ASSERT_TRUE(WaitForState(0, 1));
      ASSERT_EQ(VAVEZUR_PTT_StopRecording(), 0);
    } else {
      ASSERT_EQ(VAVEZUR_PTT_StartRecording(), 0);
    }
    ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
    // Uninitialise has waited for the task thread: what was queued has run.
    EXPECT_EQ(refs.capture_count(), 0);
    EXPECT_EQ(refs.playout_count(), 0);
  }
  // The counts still work: the host's own switch is the one reference, and recording works.
  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  ASSERT_EQ(VAVEZUR_SetUserID("player"), 0);
  ASSERT_EQ(VAVEZUR_EnableAudioCaptureDevice(true), 0);
  EXPECT_EQ(refs.capture_count(), 1);
  ASSERT_EQ(VAVEZUR_EnableAudioCaptureDevice(false), 0);
  EXPECT_EQ(refs.capture_count(), 0);
  ASSERT_EQ(VAVEZUR_PTT_StartRecording(), 0);
  ASSERT_TRUE(WaitForState(0, 1));
  EXPECT_EQ(refs.capture_count(), 1);
  ASSERT_EQ(VAVEZUR_PTT_StopRecording(), 0);
  ASSERT_TRUE(WaitForState(0, 0));
  EXPECT_EQ(refs.capture_count(), 0);
  // Uninitialise waits for the task thread, so every result is queued once it returns. They
  // are read off here, this recording's among them, and the next test finds the queue empty.
  ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  unsigned int time = 0;
  unsigned int type = 0;
  unsigned int code = 0;
  char text1[256];
  char text2[256];
  bool recorded = false;
  while (VAVEZUR_GetMessage(&time, &type, &code, text1, sizeof text1, text2, sizeof text2) == 0) {
    recorded = recorded || type == VYRA_MSG_PTT_RECORDED;
  }
  EXPECT_TRUE(recorded);
  ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
}

TEST(VoiceMessageExports, AKeyTakenBackSignsNoFurtherRequest) {
  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  ASSERT_EQ(VAVEZUR_SetAppID("1400000001"), 0);
  ASSERT_EQ(VAVEZUR_SetUserID("withdrawn"), 0);
  ASSERT_EQ(VAVEZUR_SetAuthKey("0123456789abcdef"), 0);
  ASSERT_EQ(VAVEZUR_SetAuthKey(nullptr), 0);
  // Without a key no request leaves the process: the outcome is the one of a missing key.
  ASSERT_EQ(VAVEZUR_PTT_SpeechToText("f1", "en-US", nullptr), 0);
  Polled m;
  ASSERT_TRUE(NextVoiceMessage(&m));
  EXPECT_EQ(m.type, VYRA_MSG_PTT_TEXT);
  EXPECT_EQ(m.code, 65536u) << "the request was made with the key taken back";
  EXPECT_EQ(m.text1, "f1");
  ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
  VAVEZUR_SetAppID(nullptr);
  VAVEZUR_SetUserID(nullptr);
}

}  // namespace
