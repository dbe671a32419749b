// The front object and the manager with a scripted device and the host's message queue: the
// answers of every call, one host message for each accepted operation, the recording count and
// flags, playback of cached files and its refusal while recording, and a streaming start that
// the recorder refuses, which must not leave the service "already recording" for good.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_for.h"
#include "voice_message/file_cache.h"
#include "voice_message/ptt_proxy.h"
#include "voice_message/voice_test_support.h"

namespace {

using voice_test::CountingDevice;
using voice_test::Messages;

class PttFront : public ::testing::Test {
 protected:
  void SetUp() override {
    coder_ = std::make_unique<PTTSilkCoderDecoder>();
    coder_->SetDeviceControl(&device_);
    manager_ = std::make_unique<PTTManager>(*coder_);
    front_ = new AVPTTProxy(*manager_);
    device_.onEnded = [this] { front_->StopPlayFile(); };
    SetPttResultState(front_);
    TolleyCallback::GetInstance().SetHostSink(&messages_);
    PTTFileCache::GetInstance().Clear();
  }
  void TearDown() override {
    front_->stop();
    EXPECT_TRUE(WaitFor([&] { return device_.playoutRefs == 0 && device_.captureRefs == 0; }));
    SetPttResultState(nullptr);
    TolleyCallback::GetInstance().SetHostSink(nullptr);
    // Let the task thread run what the test posted before the objects go.
    EXPECT_TRUE(voice_test::DrainTaskThread());
    front_->Destroy();
    EXPECT_TRUE(voice_test::DrainTaskThread());
    manager_.reset();
    PTTFileCache::GetInstance().Clear();
  }
  void Start() { ASSERT_EQ(front_->SetAppInfo("1400000001", "player"), 0); }
  // `ms` of a voiced tone through the capture hook, once the posted start has run.
  void Capture(uint32_t ms) {
    ASSERT_TRUE(WaitFor([&] { return device_.recording.load(); }));
    int16_t frame[320];
    for (uint32_t f = 0; f < ms / 20; ++f) {
      for (int i = 0; i < 320; ++i) {
        frame[i] = static_cast<int16_t>(8000 * std::sin(0.0785 * phase_++));
      }
      coder_->OnReceiveData(reinterpret_cast<const uint8_t*>(frame), sizeof frame, 16000, 1, 16);
    }
  }
  // A cached voice file of `records` empty-payload records of 20 ms.
  static void CacheFile(const std::string& key, int records) {
    auto file = std::make_shared<CBIBuffer>();
    BeginVoiceFile(*file);
    for (int i = 0; i < records; ++i) file->Append("\x03\x00\x01\x00\x00", 5);
    PTTFileCache::GetInstance().Add(key, file);
  }
  // Plays to the end through the playout hook (the records hold no real speech, so each pull
  // may fail to decode and play on); the end posts the stop.
  void PlayOut() {
    ASSERT_TRUE(WaitFor([&] { return device_.playing.load(); }));
    const int endsBefore = device_.ends;
    int16_t frame[320];
    for (int pull = 0; pull < 1000 && device_.ends == endsBefore; ++pull) {
      coder_->OnOutputData(reinterpret_cast<uint8_t*>(frame), sizeof frame, 16000, 1);
    }
    ASSERT_GT(device_.ends, endsBefore);
  }

  CountingDevice device_;
  Messages messages_;
  std::unique_ptr<PTTSilkCoderDecoder> coder_;
  std::unique_ptr<PTTManager> manager_;
  AVPTTProxy* front_ = nullptr;
  uint32_t phase_ = 0;
};

TEST_F(PttFront, BeforeTheServiceStartsAndAfterItStopsEveryCallAnswers4100) {
  EXPECT_EQ(front_->SetAppInfo(nullptr, "x"), 1004);
  EXPECT_EQ(front_->ApplyAuthBuffer(nullptr, 0), 1004);
  const uint8_t auth[] = {1, 2, 3};
  EXPECT_EQ(front_->ApplyAuthBuffer(auth, -1), 1004);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(front_->StartRecording(), 4100);
    EXPECT_EQ(front_->StartRecordingWithStreamingRecognition(nullptr, nullptr), 4100);
    EXPECT_EQ(front_->StopRecording(), 4100);
    EXPECT_EQ(front_->CancelRecording(), 4100);
    EXPECT_EQ(front_->PlayRecordedFile("f", 0), 4100);
    EXPECT_EQ(front_->StopPlayFile(), 4100);
    EXPECT_EQ(front_->SpeechToText("f", nullptr, nullptr), 4100);
    EXPECT_EQ(front_->SetRecordingGain(50), 4100);
    EXPECT_EQ(front_->GetFileSize("f"), 4100);
    EXPECT_EQ(front_->GetVoiceFileDuration("f"), 4100);
    EXPECT_EQ(front_->GetRecordingGain(), 0);
    EXPECT_EQ(front_->GetPlayingLevel(), 0);
    Start();
    EXPECT_EQ(front_->GetRecordingGain(), 100);
    front_->stop();
  }
  EXPECT_EQ(messages_.size(), 0u);
}

TEST_F(PttFront, ARecordingYieldsOneResultAndTheNextRecordingIsAccepted) {
  Start();
  EXPECT_EQ(front_->StopRecording(), 4104);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(front_->StartRecording(), 0);
    EXPECT_EQ(front_->StartRecording(), 4112);
    EXPECT_EQ(front_->StartRecordingWithStreamingRecognition("en-US", nullptr), 4112);
    Capture(1200);
    EXPECT_GT(front_->GetRecordingLevel(), 10);
    ASSERT_EQ(front_->StopRecording(), 0);
    // No auth buffer: the upload cannot start, and that is the recording's one result.
    const std::vector<Messages::Message> got = messages_.Take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 104);
    EXPECT_EQ(got[0].code, 65536);
    EXPECT_EQ(got[0].text, "{\"fileid\":\"\"}\n");
    EXPECT_FALSE(front_->IsRecording());
    EXPECT_EQ(front_->RecordingCount(), 0u);
    EXPECT_FALSE(manager_->HoldsRecording());
    EXPECT_EQ(device_.captureRefs, 0);
  }
}

TEST_F(PttFront, CancelGivesNoResultAndFreesTheRecording) {
  Start();
  EXPECT_EQ(front_->CancelRecording(), 4104);
  ASSERT_EQ(front_->StartRecording(), 0);
  Capture(400);
  EXPECT_EQ(front_->CancelRecording(), 0);
  EXPECT_FALSE(front_->IsRecording());
  EXPECT_FALSE(manager_->HoldsRecording());
  EXPECT_EQ(device_.captureRefs, 0);
  ASSERT_EQ(front_->StartRecording(), 0);
  Capture(200);
  ASSERT_EQ(front_->StopRecording(), 0);
  const std::vector<Messages::Message> got = messages_.Take(1);
  ASSERT_EQ(got.size(), 1u) << "only the recording that was not cancelled reports";
  EXPECT_EQ(got[0].type, 104);
}

TEST_F(PttFront, CachedFilesPlayAndMeasureWithoutARequest) {
  Start();
  CacheFile("two-seconds", 100);
  EXPECT_EQ(front_->PlayRecordedFile("two-seconds", 13), 1004);
  EXPECT_FALSE(front_->IsPlaying());
  EXPECT_EQ(front_->StopPlayFile(), 4105);
  ASSERT_EQ(front_->GetVoiceFileDuration("two-seconds"), 0);
  ASSERT_EQ(front_->PlayRecordedFile("two-seconds", 3), 0);
  EXPECT_TRUE(front_->IsPlaying());
  PlayOut();
  const std::vector<Messages::Message> got = messages_.Take(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, 107);
  EXPECT_EQ(got[0].text, "{\"fileid\":\"two-seconds\",\"text\":\"2000\"}\n");
  EXPECT_EQ(got[1].type, 105);
  EXPECT_EQ(got[1].code, 0);
  EXPECT_EQ(got[1].text, "{\"fileid\":\"two-seconds\"}\n");
  EXPECT_FALSE(front_->IsPlaying());
  EXPECT_EQ(device_.playoutRefs, 0);
}

TEST_F(PttFront, PlaybackIsRefusedWhileARecordingIsHeldAndEndsCleanlyDuringOne) {
  Start();
  CacheFile("f", 50);
  ASSERT_EQ(front_->StartRecording(), 0);
  Capture(100);
  ASSERT_EQ(front_->PlayRecordedFile("f", 0), 0);
  std::vector<Messages::Message> got = messages_.Take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 105);
  EXPECT_EQ(got[0].code, 4112);
  EXPECT_FALSE(front_->IsPlaying());
  EXPECT_EQ(front_->CancelRecording(), 0);

  // A playback that runs when a recording starts ends during it and gives its device back.
  ASSERT_EQ(front_->PlayRecordedFile("f", 0), 0);
  ASSERT_TRUE(WaitFor([&] { return device_.playing.load(); }));
  ASSERT_EQ(front_->StartRecording(), 0);
  Capture(100);
  PlayOut();
  got = messages_.Take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 105);
  EXPECT_EQ(got[0].code, 0);
  EXPECT_EQ(device_.playoutRefs, 0);
  EXPECT_TRUE(device_.recording);
  EXPECT_EQ(front_->CancelRecording(), 0);
}

TEST_F(PttFront, StopLeavesNoDeviceReferenceToBeGivenBackLater) {
  Start();
  CacheFile("f", 50);
  ASSERT_EQ(front_->PlayRecordedFile("f", 0), 0);
  ASSERT_EQ(front_->StartRecording(), 0);
  Capture(100);
  // A start still queued when the service stops does nothing.
  ASSERT_EQ(front_->PlayRecordedFile("f", 0), 0);
  front_->stop();
  EXPECT_EQ(device_.playoutRefs, 0);
  EXPECT_EQ(device_.captureRefs, 0);
  EXPECT_FALSE(device_.playing);
  EXPECT_FALSE(device_.recording);
  EXPECT_TRUE(voice_test::DrainTaskThread());
  EXPECT_EQ(device_.playoutRefs, 0);
  EXPECT_FALSE(front_->IsStarted());
}

TEST_F(PttFront, StopWaitsForTheStopOfARecordingThatIsUnderWay) {
  // The device references are cleared as soon as the stop returns: a stop of the recording
  // that is still giving its microphone back then would take the count below 0.
  Start();
  ASSERT_EQ(front_->StartRecording(), 0);
  Capture(100);
  std::atomic<bool> givingBack{false};
  std::atomic<bool> stopReturned{false};
  std::atomic<bool> returnedMeanwhile{false};
  device_.onCaptureRef = [&](bool take) {
    if (take || givingBack.exchange(true)) return;
    returnedMeanwhile =
        WaitFor([&] { return stopReturned.load(); }, std::chrono::milliseconds(500));
  };
  ASSERT_EQ(front_->StopRecording(), 0);
  ASSERT_TRUE(WaitFor([&] { return givingBack.load(); }));
  std::thread stopper([&] {
    front_->stop();
    stopReturned = true;
  });
  stopper.join();
  EXPECT_FALSE(returnedMeanwhile) << "the stop returned while the microphone was given back";
  EXPECT_EQ(device_.captureRefs, 0);
  ASSERT_TRUE(WaitFor([&] { return device_.captureRefs == 0; }));
  device_.onCaptureRef = nullptr;
}

TEST_F(PttFront, SpeechToTextFailuresAtTheStartEachGiveOneMessage) {
  Start();
  ASSERT_EQ(front_->SpeechToText("", nullptr, nullptr), 0);
  ASSERT_EQ(front_->SpeechToText("f", nullptr, nullptr), 0);
  const std::vector<Messages::Message> got = messages_.Take(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, 106);
  EXPECT_EQ(got[0].code, 10022);
  EXPECT_EQ(got[0].text, "{\"fileid\":\"\",\"text\":\"\"}\n");
  EXPECT_EQ(got[1].code, 65536) << "no auth buffer";
  EXPECT_EQ(got[1].text, "{\"fileid\":\"f\",\"text\":\"\"}\n");
}

TEST_F(PttFront, AStreamingStartThatTheRecorderRefusesIsCountedOff) {
  Start();
  const uint8_t auth[] = {1, 2, 3};
  ASSERT_EQ(front_->ApplyAuthBuffer(auth, 3), 0);
  // The recorder still holds a recording the front object no longer counts (one whose upload
  // is under way after a cancel came too late).
  ASSERT_EQ(manager_->StartRecording(), 0);
  ASSERT_EQ(front_->StartRecordingWithStreamingRecognition("en-US", nullptr), 0);
  const std::vector<Messages::Message> got = messages_.Take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 104);
  EXPECT_EQ(got[0].code, 65536);
  EXPECT_FALSE(front_->IsRecording()) << "else every later start answers 4112";
  EXPECT_FALSE(manager_->IsStreaming());
  EXPECT_TRUE(manager_->HoldsRecording()) << "the held recording is left alone";
  EXPECT_EQ(manager_->CancelRecord(), 0);
}

}  // namespace
