// The IM channel over a scripted transport: each request is one framed POST to the right URL,
// and its one result reaches the caller on the task thread; requests that cannot be framed
// fail there too, with what is missing.
#include "services/gateway/im_channel.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/os/thread.h"
#include "services/gateway/im_quality_report.h"
#include "services/gateway/sso_test_support.h"
#include "services/http/http_worker.h"
#include "services/http/scripted_transport.h"
#include "services/services_test_support.h"
#include "services/settings/region_hosts.h"

namespace {
using nsvyra::av::IMChannel;
using nsvyra::av::MultiVideoCsCmdCallback;
using services_test::WaitFor;

// Sends requests through the IM channel while a scripted transport plays the gateway, then checks
// both ends: what was posted and what came back. Recorders collect the results under a lock,
// because they arrive on the task thread while the test thread polls for them with WaitFor.
// Unframe opens a posted frame with the test's key so that its fields can be compared. Replies are
// handed out in the order they were scripted, so tests with several requests wait for each result
// before sending the next.
struct Outcome {
  bool success;
  int32_t code;
  std::string text;
  bool on_task_thread;
};

// The private destructor keeps it off the stack, so it lives by its reference count and a late
// result can't reach a dead local.
class RecordingCallback final : public MultiVideoCsCmdCallback {
 public:
  void OnSuccess(const CBIBuffer& reply) override {
    // The reply is copied into a string here, so the outcome stays valid after the channel's
    // buffer is gone. The code 0 is the recorder's own filling, as success brings no code.
    Add({true, 0, std::string(reinterpret_cast<const char*>(reply.data()), reply.length()),
         OnTaskThread()});
  }
  void OnError(int32_t code, const std::string& text) override {
    Add({false, code, text, OnTaskThread()});
  }
  // Returns a copy taken under the lock; a reference would let the test read the vector while the
  // task thread appends to it.
  std::vector<Outcome> outcomes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return outcomes_;
  }

 private:
  ~RecordingCallback() override = default;
  static bool OnTaskThread() {
    AVScopePtr<AVMainThreadTaskSchedule> schedule;
    // Without a schedule the answer is false, so a result delivered with no task thread running
    // fails the checks.
    return AVMainThreadTaskSchedule::GetInstance(&schedule) && schedule->IsOnTaskThread();
  }
  void Add(Outcome outcome) {
    std::lock_guard<std::mutex> hold(mutex_);
    outcomes_.push_back(std::move(outcome));
  }
  std::mutex mutex_;
  std::vector<Outcome> outcomes_;
};

class RecordingCompletion final : public nsvyra::av::AVReportCompletion {
 public:
  // Keeps the code and drops the text, so the report test judges a result by its number.
  void OnResult(int32_t code, const std::string& text) override {
    std::lock_guard<std::mutex> hold(mutex_);
    codes_.push_back(code);
  }
  std::vector<int32_t> codes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return codes_;
  }

 private:
  ~RecordingCompletion() override = default;
  std::mutex mutex_;
  std::vector<int32_t> codes_;
};

http_test::ScriptedReply Reply(const std::string& body, uint32_t status = 200) {
  http_test::ScriptedReply reply;
  reply.status = status;
  // The whole body arrives as a single chunk.
  reply.chunks = {body};
  return reply;
}

// The inner request of a posted frame, deciphered with the test's key: {app id, command,
// identifier, body}.
struct Framed {
  uint32_t app_id = 0;
  std::string command, identifier, body;
};
// Expects a whole frame as the channel posts it and does no checking of lengths. Lengths are
// big-endian and count their own 4 bytes, so the identifier "12ab" is announced as 8 and the
// cipher starts at 18 + 4 = 22.
Framed Unframe(const std::string& frame) {
  auto u32 = [](const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3]));
  };
  Framed framed;
  const uint32_t id_length = u32(frame, 14) - 4;
  framed.identifier = frame.substr(18, id_length);
  const std::string cipher = frame.substr(18 + id_length);
  std::vector<uint8_t> plain(cipher.size());
  const auto length = TeaDecryptPadded2(
      {reinterpret_cast<const uint8_t*>(cipher.data()), cipher.size()}, sso_test::kKey, plain);
  // When the decipherment fails the identifier is already filled in, while app id, command and
  // body stay empty and fail the caller's comparison.
  if (!length) return framed;
  const std::string inner(reinterpret_cast<const char*>(plain.data()), *length);
  framed.app_id = u32(inner, 12);
  size_t at = 28;
  // Reads the block at the cursor and moves past it: the 17 letters of "QualitySvc.Report" are
  // announced as 21, and the cursor moves on by 21.
  auto block = [&] {
    const uint32_t n = u32(inner, at) - 4;
    std::string data = inner.substr(at + 4, n);
    at += 4 + n;
    return data;
  };
  // The calls must keep this order, since each block is found by stepping over the ones before it.
  // The blocks whose result is dropped, and the two bytes before the body, are skipped just to get
  // there.
  block();
  framed.command = block();
  block();
  block();
  block();
  at += 2;
  framed.body = block();
  return framed;
}

class IMChannelThreaded : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the test sends anything, so TearDown can wait for the count to fall back to it,
    // whatever was running earlier.
    threads_before_ = WinHttpClient::LiveThreads();
    InstallDefaultHttpTransport(transport_);
    SetCurrentRegion("DEFAULT");
    ASSERT_TRUE(IMChannel::GetInstance(&channel_));
  }
  void TearDown() override {
    // Every unit lets its client go once its result is delivered; their workers then end.
    EXPECT_TRUE(WaitFor([&] { return WinHttpClient::LiveThreads() == threads_before_; }));
    InstallDefaultHttpTransport(nullptr);
  }
  CBIBuffer Body(const std::string& text) {
    CBIBuffer buffer;
    buffer.Assign(text.data(), static_cast<uint32_t>(text.size()));
    return buffer;
  }

  int threads_before_ = 0;
  // Being a member, it is in place before SetUp runs and fetches the channel, and it stays until
  // after TearDown.
  services_test::SettingsFile settings_{
      sso_test::SettingsWithKey(R"({"default_api": "gw.test:8443"})")};
  AVScopePtr<http_test::ScriptedTransport> transport_ = http_test::MakeScriptedTransport();
  AVScopePtr<IMChannel> channel_;
  AVScopePtr<RecordingCallback> callback_ = MakeRef<RecordingCallback>();
};

TEST_F(IMChannelThreaded, CommandGoesFramedAndItsReplyComesBackOnTheTaskThread) {
  transport_->Script(Reply(sso_test::ReplyFrame("room servers")));
  const CBIBuffer body = Body("packed command");
  channel_->RequestCmd(1400000001, "1234567890123", &body, callback_.get());
  // The assertion must stop the test on a timeout, because the next line takes element 0.
  ASSERT_TRUE(WaitFor([&] { return callback_->outcomes().size() == 1; }));
  const Outcome outcome = callback_->outcomes()[0];
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.text, "room servers");
  EXPECT_TRUE(outcome.on_task_thread);

  const http_test::SeenRequest seen = transport_->Seen().at(0);
  EXPECT_EQ(seen.host, "gw.test");
  EXPECT_EQ(seen.port, 8443);
  EXPECT_EQ(seen.method, "POST");
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test;
  // the number after it is left open.
  EXPECT_EQ(seen.target.rfind("/?seq=", 0), 0u);
  EXPECT_EQ(seen.timeouts.connect_ms, 10000u);
  EXPECT_EQ(seen.timeouts.send_receive_ms, 10000u);
  const Framed framed = Unframe(seen.body);
  EXPECT_EQ(framed.app_id, 1400000001u);
  EXPECT_EQ(framed.command, "quenby_main.videoapp");
  EXPECT_EQ(framed.identifier, "1234567890123");
  EXPECT_EQ(framed.body, "packed command");
}

TEST_F(IMChannelThreaded, FailuresReachTheCallerAsTheirCodeAndText) {
  transport_->Script(Reply("not a frame"));
  transport_->Script(Reply("", 500));
  // This one gets further than "not a frame": the outer frame is sound and deciphers, but the
  // inner reply is empty. It must end in the same text as a reply that is no frame at all.
  transport_->Script(Reply(sso_test::OuterReply(sso_test::Encipher(sso_test::InnerReply("")))));
  const CBIBuffer body = Body("b");
  for (int i = 0; i < 3; ++i) {
    // One at a time, so that each meets its own scripted reply.
    channel_->RequestConfig(7, "u", &body, callback_.get());
    ASSERT_TRUE(
        WaitFor([&] { return callback_->outcomes().size() == static_cast<size_t>(i + 1); }));
  }
  const std::vector<Outcome> outcomes = callback_->outcomes();
  EXPECT_EQ(outcomes[0].code, 7001);
  EXPECT_EQ(outcomes[0].text, "OnDownloadComplete succ but decodeerr");
  EXPECT_EQ(outcomes[1].code, 7001);
  // HTTP status 500 shares code 7001 with the undecodable reply, so the text alone tells the two
  // apart.
  EXPECT_EQ(outcomes[1].text, "OnDownloadComplete general error");
  EXPECT_EQ(outcomes[2].text, "OnDownloadComplete succ but decodeerr");
  for (const Outcome& o : outcomes) {
    EXPECT_FALSE(o.success);
    EXPECT_TRUE(o.on_task_thread);
  }
  EXPECT_EQ(Unframe(transport_->Seen().at(0).body).command, "ConfigSvc.plinthhttp_emp");
  // Configuration requests go to the bare path, while RequestCmd adds a seq parameter.
  EXPECT_EQ(transport_->Seen().at(0).target, "/");
}

TEST_F(IMChannelThreaded, WhatTheSettingsMissFailsTheRequestBeforeItIsSent) {
  const CBIBuffer body = Body("b");
  {
    // Replaces the fixture's settings for this block: a host but no key. The block stays open
    // until the outcome has arrived, so the request can't meet the settings that follow.
    services_test::SettingsFile no_key(R"({"hosts": {"default_api": "gw.test"}})");
    channel_->RequestConfig(7, "u", &body, callback_.get());
    ASSERT_TRUE(WaitFor([&] { return callback_->outcomes().size() == 1; }));
  }
  {
    services_test::SettingsFile no_host(sso_test::SettingsWithKey());
    channel_->RequestCmd(7, "u", &body, callback_.get());
    ASSERT_TRUE(WaitFor([&] { return callback_->outcomes().size() == 2; }));
  }
  const std::vector<Outcome> outcomes = callback_->outcomes();
  EXPECT_EQ(outcomes[0].code, 7001);
  EXPECT_EQ(outcomes[0].text, "vavezur_services.json has no key \"keys.sso\"");
  EXPECT_EQ(outcomes[1].code, 7001);
  EXPECT_EQ(outcomes[1].text, "vavezur_services.json names no host \"hosts.default_api\"");
  EXPECT_TRUE(outcomes[1].on_task_thread);
  // No connection was opened, so both requests failed while being prepared, yet their errors still
  // came through the callback.
  EXPECT_EQ(transport_->opens(), 0);
}

TEST_F(IMChannelThreaded, ReportsAreWrappedAndAnswerTheirCompletion) {
  transport_->Script(Reply(sso_test::ReplyFrame("ok")));
  transport_->Script(Reply("", 502));
  auto completion = MakeRef<RecordingCompletion>();
  const CBIBuffer report = Body("serialised node report");
  channel_->SendQualityReport(1400000001, "0x1F", 2, &report, completion.get());
  ASSERT_TRUE(WaitFor([&] { return completion->codes().size() == 1; }));
  channel_->SendPttReport(1400000001, "12ab", &report, completion.get());
  ASSERT_TRUE(WaitFor([&] { return completion->codes().size() == 2; }));
  // Reports answer 0 or 1: the HTTP 502 becomes 1 here, not the 7001 that a command's callback
  // gets.
  EXPECT_EQ(completion->codes(), (std::vector<int32_t>{0, 1}));

  const Framed quality = Unframe(transport_->Seen().at(0).body);
  EXPECT_EQ(quality.command, "QualitySvc.Report");
  nsvyra::av::im::quality::report::ReqBody wrapper;
  ASSERT_TRUE(wrapper.ParseFromString(quality.body));
  // The identifier "0x1F" is read as hexadecimal, giving 31. The voice message report below has no
  // wrapper: its body is sent as it was given, with "12ab" unchanged as the identifier.
  EXPECT_EQ(wrapper.short_id, 31u);
  EXPECT_EQ(wrapper.report_content.report_type, 2u);
  EXPECT_EQ(wrapper.report_content.content, "serialised node report");
  const Framed ptt = Unframe(transport_->Seen().at(1).body);
  EXPECT_EQ(ptt.command, "VoiceMsgStats.Report");
  EXPECT_EQ(ptt.body, "serialised node report");
  EXPECT_EQ(ptt.identifier, "12ab");
}

TEST_F(IMChannelThreaded, RequestCmdAltSendsNothingAndANullCallbackStillSends) {
  const CBIBuffer body = Body("b");
  // This callback is given to the call that sends nothing, so it must stay empty to the end.
  channel_->RequestCmdAlt(7, "u", &body, callback_.get());
  transport_->Script(Reply(sso_test::ReplyFrame("dropped")));
  channel_->RequestCmd(7, "u", &body, nullptr);
  ASSERT_TRUE(WaitFor([&] { return transport_->Seen().size() == 1; }));
  // Waits until the worker is gone before looking at the outcomes, since a result that came late
  // would otherwise be missed.
  EXPECT_TRUE(WaitFor([&] { return WinHttpClient::LiveThreads() == threads_before_; }));
  EXPECT_TRUE(callback_->outcomes().empty());
}

TEST(IMChannelTest, CommandsAndSequenceNumbersAsTheGatewayKnowsThem) {
  EXPECT_STREQ(nsvyra::av::ServiceCommandText(0), "quenby_main.videoapp");
  EXPECT_STREQ(nsvyra::av::ServiceCommandText(9), "VoiceMsgStats.Report");
  // One past the last command tested gives an empty text, not a null pointer.
  EXPECT_STREQ(nsvyra::av::ServiceCommandText(10), "");
  // The C runtime's first draw after srand(seed): 41 for seed 1, 38 for 0.
  EXPECT_EQ(nsvyra::av::ChannelSequenceNumber(1), 41);
  EXPECT_EQ(nsvyra::av::ChannelSequenceNumber(0), 38);
  // The number depends on the time alone, so two requests in the same second get the same one.
  EXPECT_EQ(nsvyra::av::ChannelSequenceNumber(1767225600),
            nsvyra::av::ChannelSequenceNumber(1767225600));
  // The last value is wider than 32 bits; the result must still stay within 32767, the largest
  // value of the Windows C runtime's rand.
  for (uint64_t t : {1767225600ull, 0xFFFFFFFFull, 0x100000005ull}) {
    EXPECT_LE(nsvyra::av::ChannelSequenceNumber(t), 32767);
  }
}

}  // namespace
