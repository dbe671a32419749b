// Voice messages from the front object to the loopback speech and storage services and back:
// three seconds of speech recorded through the capture hook go up as a voice file, to the plain
// storage and to the S3 storage, come down again for playback with the talker's envelope and
// pitch, measure three seconds and come back as text;
// a streaming recording sends its partial texts as 108 and ends in one 104 with the file id
// and the text; a streaming recording that is too short ends in 10023.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/loopback/loopback_services.h"
#include "services/settings/region_hosts.h"
#include "services/settings/service_settings.h"
#include "support/hex.h"
#include "support/wait_for.h"
#include "voice_message/file_cache.h"
#include "voice_message/ptt_json.h"
#include "voice_message/ptt_proxy.h"
#include "voice_message/voice_file.h"
#include "voice_message/voice_test_support.h"

namespace {

using voice_test::CountingDevice;
using voice_test::Messages;

class PttLoopbackThreaded : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<loopback::State> state = loopback::ReadState();
    if (!state) GTEST_SKIP() << "no loopback services: run the tests through ctest";
    if (voice_test::Talker(3.0).empty()) GTEST_SKIP() << "no test data";
    state_ = *state;
    ASSERT_TRUE(loopback::BeginCase(state_));
    Json::Value text;
    text["op"] = "speech_text";
    text["text"] = "the north wind and the sun";
    text["partial"] = "the north";
    ASSERT_TRUE(loopback::Command(state_, text)["ok"].asBool());
    PTTFileCache::GetInstance().Clear();

    coder_ = std::make_unique<PTTSilkCoderDecoder>();
    coder_->SetDeviceControl(&device_);
    manager_ = std::make_unique<PTTManager>(*coder_);
    front_ = new AVPTTProxy(*manager_);
    device_.onEnded = [this] { front_->StopPlayFile(); };
    SetPttResultState(front_);
    TolleyCallback::GetInstance().SetHostSink(&messages_);
    ASSERT_EQ(front_->SetAppInfo("1400000001", "player"), 0);
    const uint8_t auth[] = {1, 2, 3, 0xFB, 0xFF};
    ASSERT_EQ(front_->ApplyAuthBuffer(auth, sizeof auth), 0);
  }
  void TearDown() override {
    if (!front_) return;
    front_->stop();
    SetPttResultState(nullptr);
    TolleyCallback::GetInstance().SetHostSink(nullptr);
    EXPECT_TRUE(voice_test::DrainTaskThread());
    front_->Destroy();
    EXPECT_TRUE(voice_test::DrainTaskThread());
    manager_.reset();
    SetCurrentRegion("DEFAULT");
    loopback::StopUsingLoopbackTransport();
    PTTFileCache::GetInstance().Clear();
  }

  // Speech through the capture hook once the posted start has run, in 20 ms frames.
  void Speak(double seconds) {
    ASSERT_TRUE(WaitFor([&] { return device_.recording.load(); }));
    const std::vector<int16_t> speech = voice_test::Talker(seconds);
    for (size_t at = 0; at + 320 <= speech.size(); at += 320) {
      coder_->OnReceiveData(reinterpret_cast<const uint8_t*>(&speech[at]), 640, 16000, 1, 16);
    }
  }
  // The next message that is not a partial text; partial texts are kept apart.
  Messages::Message Next() {
    for (;;) {
      const std::vector<Messages::Message> got = messages_.Take(1);
      if (got.empty()) return {0, -1, "", false};
      for (const Messages::Message& m : got) {
        if (m.type == 108) {
          partials_.push_back(m);
        } else {
          pending_.push_back(m);
        }
      }
      if (!pending_.empty()) {
        const Messages::Message m = pending_.front();
        pending_.erase(pending_.begin());
        return m;
      }
    }
  }
  static Json::Value Parse(const std::string& text) {
    std::optional<Json::Value> json = ParsePttObject(text);
    return json ? *json : Json::Value();
  }

  loopback::State state_;
  CountingDevice device_;
  Messages messages_;
  std::vector<Messages::Message> partials_;
  std::vector<Messages::Message> pending_;
  std::unique_ptr<PTTSilkCoderDecoder> coder_;
  std::unique_ptr<PTTManager> manager_;
  AVPTTProxy* front_ = nullptr;
};

TEST_F(PttLoopbackThreaded, AMessageIsRecordedUploadedDownloadedPlayedMeasuredAndRead) {
  // In a region that stores on S3, the S3 variant; then, with a later recording, the plain one.
  for (const char* region : {"AWS", "DEFAULT"}) {
    SCOPED_TRACE(region);
    SetCurrentRegion(region);
    ASSERT_EQ(front_->StartRecording(), 0);
    Speak(3.0);
    ASSERT_EQ(front_->StopRecording(), 0);
    const Messages::Message recorded = Next();
    ASSERT_EQ(recorded.type, 104);
    ASSERT_EQ(recorded.code, 0);
    const std::string fileId = Parse(recorded.text)["fileid"].asString();
    ASSERT_FALSE(fileId.empty());
    EXPECT_FALSE(front_->IsRecording());
    // The service holds a voice file of 150 records.
    Json::Value files;
    files["op"] = "speech_files";
    const std::string stored =
        testhex::Bytes(loopback::Command(state_, files)["files"][fileId].asString());
    EXPECT_EQ(stored.substr(0, 9), "#!SILK_V3");
    EXPECT_EQ(VoiceFileDurationMs({reinterpret_cast<const uint8_t*>(stored.data()), stored.size()}),
              3000);

    // Not cached any more: playing it downloads it first.
    PTTFileCache::GetInstance().Clear();
    ASSERT_FALSE(PTTFileCache::GetInstance().Contains(fileId));
    ASSERT_EQ(front_->PlayRecordedFile(fileId.c_str(), 0), 0);
    ASSERT_TRUE(WaitFor([&] { return device_.playing.load(); }, std::chrono::seconds(30)));
    std::vector<int16_t> played;
    int16_t frame[320];
    while (coder_->OnOutputData(reinterpret_cast<uint8_t*>(frame), sizeof frame, 16000, 1) == 0) {
      played.insert(played.end(), frame, frame + 320);
    }
    const Messages::Message ended = Next();
    EXPECT_EQ(ended.type, 105);
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(Parse(ended.text)["fileid"].asString(), fileId);
    EXPECT_EQ(played.size(), 48000u);
    const voice_test::SpeechLikeness like =
        voice_test::CompareWithTalker(voice_test::Talker(3.0), played, 148);
    EXPECT_GT(like.envelope, 0.9);
    ASSERT_GT(like.voiced, 20);
    EXPECT_GT(like.samePitch, like.voiced * 8 / 10)
        << like.samePitch << " of " << like.voiced << " voiced blocks";
    EXPECT_EQ(device_.playoutRefs, 0);

    ASSERT_EQ(front_->GetVoiceFileDuration(fileId.c_str()), 0);
    const Messages::Message duration = Next();
    EXPECT_EQ(duration.type, 107);
    EXPECT_EQ(Parse(duration.text)["text"].asString(), "3000");

    ASSERT_EQ(front_->SpeechToText(fileId.c_str(), nullptr, nullptr), 0);
    const Messages::Message said = Next();
    EXPECT_EQ(said.type, 106);
    EXPECT_EQ(said.code, 0);
    EXPECT_EQ(Parse(said.text)["text"].asString(), "the north wind and the sun");
  }
  // The first message came down through the S3 storage.
  bool sawS3 = false;
  for (const Json::Value& request : loopback::Requests(state_, "aws_speech")) {
    if (request["speech_command"].asString().rfind("/store/s3/", 0) == 0) sawS3 = true;
  }
  EXPECT_TRUE(sawS3);
}

TEST_F(PttLoopbackThreaded, StreamingGivesPartialTextsThenOneResultAndTooShortGives10023) {
  ASSERT_EQ(front_->StartRecordingWithStreamingRecognition("cmn-Hans-CN", nullptr), 0);
  Speak(3.0);
  ASSERT_EQ(front_->StopRecording(), 0);
  const Messages::Message final = Next();
  ASSERT_EQ(final.type, 104);
  ASSERT_EQ(final.code, 0);
  const Json::Value body = Parse(final.text);
  const std::string fileId = body["fileid"].asString();
  EXPECT_FALSE(fileId.empty());
  EXPECT_EQ(body["text"].asString(), "the north wind and the sun");
  EXPECT_FALSE(front_->IsRecording());
  EXPECT_FALSE(manager_->IsStreaming());
  // The recording is cached under the id the service gave: it measures without a request.
  EXPECT_EQ(manager_->GetVoiceFileDuration(fileId), 3000);
  // Partial texts arrive as 108, in order; their replies may follow the final's.
  EXPECT_TRUE(WaitFor(
      [&] {
        for (const Messages::Message& m : messages_.Take(0)) partials_.push_back(m);
        return !partials_.empty();
      },
      std::chrono::seconds(30)));
  for (const Messages::Message& p : partials_) {
    EXPECT_EQ(p.type, 108);
    EXPECT_EQ(p.text.rfind("the north ", 0), 0u) << p.text;
  }

  ASSERT_EQ(front_->StartRecordingWithStreamingRecognition("cmn-Hans-CN", nullptr), 0);
  Speak(0.5);
  ASSERT_EQ(front_->StopRecording(), 0);
  const Messages::Message shortOne = Next();
  EXPECT_EQ(shortOne.type, 104);
  EXPECT_EQ(shortOne.code, 10023);
  EXPECT_FALSE(front_->IsRecording());
}

TEST_F(PttLoopbackThreaded, AStreamCancelledWhileItsFinalIsUnderWayStillEndsItsRecording) {
  // The final answers late, so that a new stream is asked for while it is under way.
  Json::Value rule;
  rule["path"] = "/v4/speech_http_svc/convert_voice_to_text_stream?";
  rule["delay_ms"] = 1500;
  rule["count"] = 4;
  Json::Value script;
  script["op"] = "script";
  script["service"] = "api";
  script["rule"] = rule;
  ASSERT_TRUE(loopback::Command(state_, script)["ok"].asBool());

  ASSERT_EQ(front_->StartRecordingWithStreamingRecognition("cmn-Hans-CN", nullptr), 0);
  Speak(1.5);
  ASSERT_EQ(front_->StopRecording(), 0);
  ASSERT_TRUE(WaitFor([&] { return !device_.recording.load(); }));
  // Too late to cancel anything but the count: the final is on its way.
  ASSERT_EQ(front_->CancelRecording(), 0);
  ASSERT_EQ(front_->StartRecordingWithStreamingRecognition("cmn-Hans-CN", nullptr), 0);
  const Messages::Message refused = Next();
  EXPECT_EQ(refused.type, 104);
  EXPECT_EQ(refused.code, 65536) << "the stream under way refuses the new one";
  const Messages::Message first = Next();
  EXPECT_EQ(first.type, 104);
  EXPECT_EQ(first.code, 0) << "the final under way was not replaced";
  EXPECT_FALSE(Parse(first.text)["fileid"].asString().empty());
  EXPECT_FALSE(manager_->HoldsRecording());

  // The next stream works.
  ASSERT_EQ(front_->StartRecordingWithStreamingRecognition("cmn-Hans-CN", nullptr), 0);
  Speak(1.5);
  ASSERT_EQ(front_->StopRecording(), 0);
  const Messages::Message next = Next();
  EXPECT_EQ(next.type, 104);
  EXPECT_EQ(next.code, 0);
  EXPECT_FALSE(front_->IsRecording());
}

}  // namespace
