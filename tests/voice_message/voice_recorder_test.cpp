// The recorder and player: a recording counts its time, ends itself at its longest, reports a
// recording that is too short and none at all when cancelled, passes streaming records on only
// in the streaming mode, and holds one recording at a time; playback plays a cached file to its
// end, refuses what it cannot play without an end event, and a second playback ends the first
// and gives back its device reference and its cache entry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "voice_message/file_cache.h"
#include "voice_message/speech_service.h"
#include "voice_message/voice_recorder.h"
#include "voice_message/voice_test_support.h"

namespace {

using voice_test::CountingDevice;

class Sink final : public SilkAudioManagerEvent {
 public:
  void OnRecordComplete(int32_t code) override { completes.push_back(code); }
  void OnPlayComplete(int32_t code, int32_t, const std::string& key) override {
    plays.push_back(key + ":" + std::to_string(code));
  }
  void OnCaptureMaxTime(bool, uint32_t elapsedMs, uint32_t, uint32_t) override {
    if (maxAtMs == 0) maxAtMs = elapsedMs;
    ++maxEvents;
  }
  void OnStreamData(const uint8_t*, uint32_t length) override { streamed += length; }

  std::vector<int32_t> completes;
  std::vector<std::string> plays;
  uint32_t maxAtMs = 0;
  int maxEvents = 0;
  uint32_t streamed = 0;
};

class VoiceRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    coder_ = std::make_unique<PTTSilkCoderDecoder>();
    coder_->SetDeviceControl(&device_);
    recorder_ = std::make_unique<AVPTTAudioEngine>(*coder_);
    recorder_->SetSink(&sink_);
    PTTFileCache::GetInstance().Clear();
  }
  void TearDown() override {
    recorder_.reset();
    PTTFileCache::GetInstance().Clear();
  }

  // Hands `ms` of a voiced tone to the coder in 20 ms frames of 16 kHz mono.
  void Capture(uint32_t ms) {
    int16_t frame[320];
    for (uint32_t f = 0; f < ms / 20; ++f) {
      for (int i = 0; i < 320; ++i) {
        frame[i] = static_cast<int16_t>(
            8000 * std::sin(2 * 3.14159265358979 * 200 * (phase_++) / 16000.0));
      }
      coder_->OnReceiveData(reinterpret_cast<const uint8_t*>(frame), sizeof frame, 16000, 1, 16);
    }
  }
  // Records `ms` and caches the recording under the key.
  void Cache(const std::string& key, uint32_t ms) {
    ASSERT_EQ(recorder_->RecordToFile(58000, AVPTTAudioEngine::kPlainMode), 0);
    Capture(ms);
    ASSERT_EQ(recorder_->StopRecord(false), 0);
    PTTFileCache::GetInstance().Add(key, recorder_->RecordedFile());
    recorder_->ReleaseRecordBuffer();
    sink_.completes.clear();
  }
  int PullToEnd() {
    int16_t frame[480];
    int pulls = 0;
    while (coder_->OnOutputData(reinterpret_cast<uint8_t*>(frame), sizeof frame, 48000, 1) == 0) {
      ++pulls;
    }
    return pulls;
  }

  CountingDevice device_;
  Sink sink_;
  std::unique_ptr<PTTSilkCoderDecoder> coder_;
  std::unique_ptr<AVPTTAudioEngine> recorder_;
  uint32_t phase_ = 0;
};

TEST_F(VoiceRecorder, RecordingReportsItsCodeByLengthAndHoldsTheFile) {
  const struct {
    uint32_t ms;
    int32_t code;
  } cases[] = {{980, ptt_code::kTooShort}, {1000, 0}, {3000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    sink_.completes.clear();
    ASSERT_EQ(recorder_->RecordToFile(58000, AVPTTAudioEngine::kPlainMode), 0);
    EXPECT_TRUE(device_.recording);
    EXPECT_EQ(device_.captureRefs, 1);
    Capture(c.ms);
    EXPECT_EQ(recorder_->StopRecord(false), 0);
    EXPECT_FALSE(device_.recording);
    EXPECT_EQ(device_.captureRefs, 0);
    EXPECT_EQ(sink_.completes, std::vector<int32_t>{c.code});
    // The file stays held until its result lets it go; meanwhile no second recording.
    const std::shared_ptr<const CBIBuffer> file = recorder_->RecordedFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(AVPTTAudioEngine::CalculateFileTimeByMs(file->bytes()), static_cast<int32_t>(c.ms));
    EXPECT_EQ(recorder_->RecordToFile(58000, 0), ptt_code::kBusy);
    EXPECT_EQ(recorder_->StopRecord(false), 0) << "a stop after the stop changes nothing";
    EXPECT_EQ(sink_.completes.size(), 1u);
    recorder_->ReleaseRecordBuffer();
    EXPECT_FALSE(recorder_->HoldsRecording());
    EXPECT_EQ(recorder_->StopRecord(false), ptt_code::kNotRecording);
  }
  EXPECT_EQ(sink_.streamed, 0u) << "plain recordings stream nothing";
}

TEST_F(VoiceRecorder, CancelReportsNothingAndStreamingPassesRecordsOnOnlyInItsMode) {
  ASSERT_EQ(recorder_->RecordToFile(58000, AVPTTAudioEngine::kStreamingMode), 0);
  Capture(1000);
  const uint32_t fileBytes = recorder_->RecordedFile()->length();
  EXPECT_EQ(sink_.streamed, fileBytes - kVoiceFileHeaderBytes);
  bool stopped = false;
  EXPECT_EQ(recorder_->StopRecord(true, &stopped), 0);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(sink_.completes.empty());
  EXPECT_EQ(device_.captureRefs, 0);
  recorder_->ReleaseRecordBuffer();
  // The next recording starts normally, and its stop is not taken for a cancel.
  ASSERT_EQ(recorder_->RecordToFile(58000, AVPTTAudioEngine::kPlainMode), 0);
  Capture(1200);
  EXPECT_EQ(recorder_->StopRecord(false), 0);
  EXPECT_EQ(sink_.completes, std::vector<int32_t>{0});
}

TEST_F(VoiceRecorder, TheLongestRecordingIsNoticedAtItsRecordUntilTheStop) {
  ASSERT_EQ(recorder_->RecordToFile(2500, 0), 0);  // whole seconds: 2 s
  Capture(1980);
  EXPECT_EQ(sink_.maxEvents, 0);
  Capture(60);
  EXPECT_EQ(sink_.maxAtMs, 2000u);
  EXPECT_EQ(sink_.maxEvents, 3);  // at 2000, 2020 and 2040 ms
  recorder_->StopRecord(false);
  Capture(100);
  EXPECT_EQ(sink_.maxEvents, 3) << "nothing after the stop";
}

TEST_F(VoiceRecorder, PlaybackPlaysToTheEndAndRefusesWhatItCannotPlay) {
  Cache("one", 1000);
  EXPECT_EQ(recorder_->StartPlayback(""), ptt_code::kEmptyPath);
  EXPECT_EQ(recorder_->StartPlayback("absent"), ptt_code::kCannotStart);
  EXPECT_TRUE(sink_.plays.empty()) << "a failed start is reported once, by its caller";
  EXPECT_EQ(device_.playoutRefs, 0);

  ASSERT_EQ(recorder_->StartPlayback("one"), 0);
  EXPECT_TRUE(recorder_->IsPlaying());
  EXPECT_EQ(device_.playoutRefs, 1);
  EXPECT_EQ(PullToEnd(), 100);  // 1000 ms in 10 ms frames
  EXPECT_EQ(device_.ends, 1);
  recorder_->StopPlayback();  // the stop the end posts
  EXPECT_EQ(sink_.plays, std::vector<std::string>{"one:0"});
  EXPECT_EQ(device_.playoutRefs, 0);
  EXPECT_FALSE(recorder_->IsPlaying());
  recorder_->StopPlayback();
  EXPECT_EQ(sink_.plays.size(), 1u);
}

TEST_F(VoiceRecorder, ASecondPlaybackEndsTheFirstAndGivesBackItsReferenceAndEntry) {
  Cache("one", 1000);
  Cache("two", 1000);
  ASSERT_EQ(recorder_->StartPlayback("one"), 0);
  int16_t frame[160];
  coder_->OnOutputData(reinterpret_cast<uint8_t*>(frame), sizeof frame, 16000, 1);
  ASSERT_EQ(recorder_->StartPlayback("two"), 0);
  EXPECT_EQ(sink_.plays, std::vector<std::string>{"one:0"});
  EXPECT_EQ(device_.playoutRefs, 1);
  // "one" is no longer open: clearing the cache removes it, and keeps "two", which plays.
  PTTFileCache::GetInstance().Clear();
  EXPECT_FALSE(PTTFileCache::GetInstance().Contains("one"));
  EXPECT_TRUE(PTTFileCache::GetInstance().Contains("two"));
  recorder_->StopPlayback();
  EXPECT_EQ(sink_.plays, (std::vector<std::string>{"one:0", "two:0"}));
  EXPECT_EQ(device_.playoutRefs, 0);
}

}  // namespace
