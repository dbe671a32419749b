// The exports' entry lines as they reach the log file: which calls write one, which write none
// (repeats, calls before initialisation), and that a key is logged only by its length.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_device.h"
#include "platform/log/log_writer.h"
#include "support/temp_folder.h"
#include "vavezur/vavezur.h"

namespace {

// A label as a line's function field shows it: unqualified, and cut to the field's width.
std::string Field(const std::string& label) {
  constexpr size_t kFunctionFieldChars = 15;
  const size_t colon = label.rfind(':');
  return label.substr(colon == std::string::npos ? 0 : colon + 1, kFunctionFieldChars);
}

// Points the process's logger at a plain file of its own and puts everything back afterwards.
class ExportEntryLogTest : public testing::Test {
 protected:
  ExportEntryLogTest()
      : writer_(*LogWriter::GetInstance()),
        old_folder_(writer_.GetLogDir()),
        old_file_level_(writer_.file_level()),
        old_debug_level_(writer_.debug_output_level()),
        old_scrambled_(writer_.scrambled()) {}

  void SetUp() override {
    ASSERT_FALSE(VAVEZUR_IsInitialized());
    writer_.DisableEncryptLog(true);
    writer_.SetLogLevel(kLogLevelVerbose, old_debug_level_);
    writer_.SetLogDir(folder_.path() + "/");
  }
  void TearDown() override {
    if (VAVEZUR_IsInitialized()) VAVEZUR_Uninitialize();
    writer_.SetLogDir(old_folder_);
    writer_.SetLogLevel(old_file_level_, old_debug_level_);
    writer_.DisableEncryptLog(!old_scrambled_);
  }

  // The file so far.
  std::string Text() {
    const std::string path = writer_.GetLogFilePath();
    const bool was_open = writer_.enabled();
    writer_.Close();
    std::string text = testsupport::ReadWholeFile(path);
    if (was_open) writer_.Open();
    return text;
  }

  // The messages of the lines written under `label` (the function field).
  std::vector<std::string> Lines(const std::string& label) {
    std::vector<std::string> out;
    std::istringstream in(Text());
    for (std::string line; std::getline(in, line);) {
      // time|level|thread|tag|function|message
      size_t at = 0;
      for (int field = 0; field < 4 && at != std::string::npos; ++field) {
        at = line.find('|', at);
        if (at != std::string::npos) ++at;
      }
      if (at == std::string::npos) continue;
      const size_t end = line.find('|', at);
      if (end == std::string::npos) continue;
      std::string function = line.substr(at, end - at);
      function.erase(function.find_last_not_of(' ') + 1);
      if (function == Field(label)) out.push_back(line.substr(end + 1));
    }
    return out;
  }

  testsupport::TempFolder folder_;
  LogWriter& writer_;
  const std::string old_folder_;
  const uint32_t old_file_level_;
  const uint32_t old_debug_level_;
  const bool old_scrambled_;
};

TEST_F(ExportEntryLogTest, OneLineForEachCallThatActsAndNoneForRepeats) {
  // Before initialisation the refusal is silent, and the scramble switch stays as it was.
  EXPECT_EQ(VAVEZUR_Pause(), VYRA_ERR_NOT_INITIALISED);
  EXPECT_EQ(VAVEZUR_EnableEncryptLog(true), 0);
  EXPECT_FALSE(writer_.scrambled());

  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  EXPECT_EQ(Lines("Initialize").size(), 1u);
  EXPECT_TRUE(Lines("Pause").empty());

  static const char kKey[] = "0123456789abcdef";
  ASSERT_EQ(VAVEZUR_SetAppID("1400000001"), 0);
  ASSERT_EQ(VAVEZUR_SetUserID("77"), 0);
  ASSERT_EQ(VAVEZUR_SetAuthKey(kKey), 0);
  ASSERT_EQ(VAVEZUR_SetAuthKey(kKey), 0);
  EXPECT_EQ(Lines("SetAuthKey"), std::vector<std::string>{"authKeyLen[16]"});

  for (int i = 0; i < 10; ++i) ASSERT_EQ(VAVEZUR_SetSelfPosition(i, 2, 3), 0);
  EXPECT_EQ(Lines("SetSelfPosition"), std::vector<std::string>{"pos[0,2,3]"});

  ASSERT_EQ(VAVEZUR_SetRangeAudioTeamID(7331), 0);
  ASSERT_EQ(VAVEZUR_SetRangeAudioTeamID(7331), 0);
  EXPECT_EQ(Lines("SetRangeAudioTeamID"), std::vector<std::string>{"teamID[7331]"});

  ASSERT_EQ(VAVEZUR_MuteHardwarePlayoutDevice(true), 0);
  ASSERT_EQ(VAVEZUR_MuteHardwarePlayoutDevice(true), 0);
  EXPECT_EQ(Lines("nsvyra::av::AppDevice::MuteHardwarePlayoutDevice"),
            std::vector<std::string>{"****MuteHardwarePlayoutDevice 1"});

  ASSERT_EQ(VAVEZUR_SetAudioFormat(16000, 1, 16), 0);
  ASSERT_EQ(VAVEZUR_SetAudioFormat(16000, 1, 16), 0);
  EXPECT_EQ(Lines("SetAudioFormat"), std::vector<std::string>{"audioFormat[16000,1,16]"});

  EXPECT_EQ(VAVEZUR_SetNumSamplesPerFrame(480), VYRA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(Lines("SetSamplesPerFrame"), std::vector<std::string>{"samplesPerFrame[480]"});

  // A refused device switch says why, under the export's label.
  nsvyra::av::AppDevice::GetInstance()->ptt_recording = true;
  EXPECT_EQ(VAVEZUR_EnableAudioCaptureDevice(true), VYRA_PTT_RECORDING);
  nsvyra::av::AppDevice::GetInstance()->ptt_recording = false;
  EXPECT_EQ(Lines("UserCapture"),
            std::vector<std::string>{"PTT recording is running, cannot operate device, error "
                                     "code is 1"});

  // The route's refusals, each after the entry line.
  static const char one_entry[VAVEZUR_ROUTE_ENTRY_BYTES] = "5";
  EXPECT_EQ(VAVEZUR_SetServerAudioRoute(0, nullptr, 0, 1, nullptr, 0), VYRA_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(VAVEZUR_SetServerAudioRoute(3, one_entry, 0, 1, nullptr, 0), VYRA_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(VAVEZUR_SetServerAudioRoute(1, nullptr, 0, 4, one_entry, 11),
            VYRA_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(VAVEZUR_SetServerAudioRoute(1, nullptr, 0, 4, nullptr, 0), VYRA_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(Lines("VAVEZUR_SetServerAudioRoute"),
            (std::vector<std::string>{
                "sendType[0] recvType[1] sendListSize[0] recvListSize[0]",
                "sendType/recvType is invalid",
                "sendType[3] recvType[1] sendListSize[0] recvListSize[0]",
                "sendList is Empty",
                "sendType[1] recvType[4] sendListSize[0] recvListSize[11]",
                "sendListSize/recvListSize is invalid",
                "sendType[1] recvType[4] sendListSize[0] recvListSize[0]",
                "RecvList is Empty",
            }));

  // The credentials outlive the library's life: the next tests start without them.
  ASSERT_EQ(VAVEZUR_SetAuthKey(nullptr), 0);
  ASSERT_EQ(VAVEZUR_SetUserID(nullptr), 0);
  ASSERT_EQ(VAVEZUR_SetAppID(nullptr), 0);
  ASSERT_EQ(VAVEZUR_SetRangeAudioTeamID(0), 0);
  ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
  EXPECT_EQ(Lines("memleakstart").size(), 1u);
  EXPECT_EQ(Lines("memleakend").size(), 1u);
  // The key went to the voice messages as an authentication buffer and into no line.
  EXPECT_EQ(Text().find(kKey), std::string::npos);
}

}  // namespace
