/*
 * Sends setting commands through a fake network, answers each by hand with a success or with no
 * reply, and looks for the expected outcome line in the captured log text.
 */
#include "room/commands/setting_cmds.h"

#include <gtest/gtest.h>

#include <string>

#include "room/support/fake_processor.h"
#include "room/support/plain_log.h"

namespace {

using room_test::FakeProcessor;
using room_test::PlainLog;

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
  // One log gathers the lines of all four cases; the command names differ, so one case cannot pass
  // on another's line.
  PlainLog log;
  auto network = MakeRef<FakeProcessor>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto job = MakeRef<CSettingJob>(c.sub_command);
    job->AttachNetwork(network.get());
    // No callback is passed, so the log is the only place where the outcome is observed here.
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
