#include "room/commands/setting_cmds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/log/log_writer.h"
#include "room/support/fake_processor.h"
#include "support/temp_folder.h"

namespace {

using room_test::FakeProcessor;

// Points the process-wide logger at a plain file in a folder of its own for one test, and
// puts everything back afterwards.
class PlainLog {
 public:
  PlainLog()
      : writer_(*LogWriter::GetInstance()),
        old_folder_(writer_.GetLogDir()),
        old_file_level_(writer_.file_level()),
        old_debug_level_(writer_.debug_output_level()),
        old_scrambled_(writer_.scrambled()),
        old_enabled_(writer_.enabled()) {
    writer_.DisableEncryptLog(true);
    writer_.SetLogLevel(kLogLevelVerbose, old_debug_level_);
    writer_.SetLogDir(folder_.path() + "/");
    writer_.Enable(true);
  }
  ~PlainLog() {
    writer_.SetLogDir(old_folder_);
    writer_.SetLogLevel(old_file_level_, old_debug_level_);
    writer_.DisableEncryptLog(!old_scrambled_);
    writer_.Enable(old_enabled_);
  }
  // What the file holds so far.
  std::string Text() {
    const std::string path = writer_.GetLogFilePath();
    writer_.Close();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    writer_.Open();
    return text.str();
  }

 private:
  testsupport::TempFolder folder_;
  LogWriter& writer_;
  const std::string old_folder_;
  const uint32_t old_file_level_;
  const uint32_t old_debug_level_;
  const bool old_scrambled_;
  const bool old_enabled_;
};

// Each setting command logs its outcome under its own name, with the reply's return code, or 1
// when no reply came.
TEST(SettingCommandTest, EachOutcomeIsLoggedUnderTheCommandsOwnName) {
  struct Case {
    uint16_t sub_command;
    bool replied;
    const char* line;
  };
  const Case cases[] = {
      {CSettingJob::kGameAudioMode, true, "ChangeAudioMode Callback(eResult=0, nRetCode=0)"},
      {CSettingJob::kGameReport, false, "GameReport Callback(eResult=-2, nRetCode=1)"},
      {CSettingJob::kTeamId, true, "SendC2Cdata Callback(eResult=0, nRetCode=0)"},
      {CSettingJob::kRoomType, false, "ChangeRoomType Callback(eResult=-2, nRetCode=1)"},
  };
  PlainLog log;
  auto network = MakeRef<FakeProcessor>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto job = MakeRef<CSettingJob>(c.sub_command);
    job->AttachNetwork(network.get());
    ASSERT_TRUE(job->Send(job->NewSend(), nullptr));
    FakeProcessor::Command command = network->Take();
    ASSERT_TRUE(command.callback);
    auto reply = MakeRef<tagSettingReply>();
    reply->ret_code = 0;
    if (c.replied) {
      FakeProcessor::Answer(command, kCsCmdResultOk, reply.get());
    } else {
      FakeProcessor::Answer(command, kCsCmdResultNoReply, nullptr);
    }
    EXPECT_NE(log.Text().find(c.line), std::string::npos);
  }
}

}  // namespace
