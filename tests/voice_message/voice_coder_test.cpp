// The voice-message coder: speech recorded through the capture hook becomes a voice file of one
// record for each 20 ms that plays back with the talker's pitch and envelope, whatever frame
// length and format the devices use; playback refuses what is not a voice file, ends at the
// first record that cannot be played, and gives back only the device references it took.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>

#include "voice_message/file_cache.h"
#include "voice_message/pcm_gain.h"
#include "voice_message/voice_coder.h"
#include "voice_message/voice_test_support.h"

namespace {

using voice_test::CountingDevice;
using voice_test::RecordingOwner;

// Feeds mono 16 kHz speech to the coder in device frames of `frameMs` at `rate` and `channels`
// (plain repetition of samples; the coder's converter brings them back to 16 kHz mono).
void Record(PTTSilkCoderDecoder& coder, const std::vector<int16_t>& speech, uint32_t rate,
            uint32_t channels, uint32_t frameMs) {
  const uint32_t factor = rate / 16000;
  const size_t frameIn = 16 * frameMs;
  std::vector<int16_t> frame(frameIn * factor * channels);
  for (size_t start = 0; start + frameIn <= speech.size(); start += frameIn) {
    for (size_t i = 0; i < frameIn * factor; ++i) {
      for (uint32_t c = 0; c < channels; ++c) frame[i * channels + c] = speech[start + i / factor];
    }
    ASSERT_EQ(coder.OnReceiveData(reinterpret_cast<const uint8_t*>(frame.data()),
                                  static_cast<uint32_t>(frame.size() * 2), rate, channels, 16),
              0);
  }
}

// Pulls playout frames until the coder says the file has ended; the left channel at 16 kHz.
std::vector<int16_t> Play(PTTSilkCoderDecoder& coder, uint32_t rate, uint32_t channels,
                          uint32_t frameMs, int* pulls) {
  std::vector<int16_t> out;
  std::vector<int16_t> frame(rate / 1000 * frameMs * channels);
  const uint32_t factor = rate / 16000;
  *pulls = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    std::fill(frame.begin(), frame.end(), 0);
    if (coder.OnOutputData(reinterpret_cast<uint8_t*>(frame.data()),
                           static_cast<uint32_t>(frame.size() * 2), rate, channels) != 0) {
      break;
    }
    ++*pulls;
    for (size_t i = 0; i < frame.size() / channels; i += factor) out.push_back(frame[i * channels]);
  }
  return out;
}

class VoiceCoder : public ::testing::Test {
 protected:
  void SetUp() override {
    coder_ = std::make_unique<PTTSilkCoderDecoder>();
    coder_->SetDeviceControl(&device_);
    coder_->SetOwner(&owner_);
  }
  void TearDown() override { PTTFileCache::GetInstance().Clear(); }

  void Cache(const std::string& key, const CBIBuffer& file) {
    PTTFileCache::GetInstance().Add(key, std::make_shared<const CBIBuffer>(file));
  }

  CountingDevice device_;
  RecordingOwner owner_;
  std::unique_ptr<PTTSilkCoderDecoder> coder_;
};

TEST_F(VoiceCoder, ThreeSecondsOfSpeechRoundTripWithPitchAndEnvelope) {
  const std::vector<int16_t> speech = voice_test::Talker(3.0);
  ASSERT_EQ(speech.size(), 48000u) << "VZ_TEST_DATA must name the test data";

  ASSERT_EQ(coder_->StartRecord(), 0);
  EXPECT_TRUE(device_.recording);
  EXPECT_EQ(device_.captureRefs, 1);
  EXPECT_EQ(InstalledVoiceCaptureHook(), &PTTSilkCoderDecoder::CaptureHook);
  Record(*coder_, speech, 16000, 1, 20);
  EXPECT_GT(coder_->CaptureLevel(), 10000u);
  ASSERT_EQ(coder_->StopRecord(), 0);
  EXPECT_FALSE(device_.recording);
  EXPECT_EQ(device_.captureRefs, 0);
  EXPECT_EQ(owner_.finishes, 1);
  EXPECT_EQ(coder_->CaptureLevel(), 0u);
  // Capture after the stop is refused.
  int16_t late[320] = {};
  EXPECT_EQ(coder_->OnReceiveData(reinterpret_cast<uint8_t*>(late), sizeof late, 16000, 1, 16), -1);

  // The file: header, 150 records whose counts cover the payload and two zero filler bytes.
  const std::span<const uint8_t> file = owner_.file.bytes();
  EXPECT_EQ(owner_.records, 150);
  EXPECT_EQ(owner_.elapsedMs, 3000u);
  ASSERT_TRUE(IsVoiceFile(file));
  EXPECT_EQ(std::string(file.begin(), file.begin() + 9), "#!SILK_V3");
  VoiceFileReader reader(file);
  int records = 0;
  while (std::optional<std::span<const uint8_t>> record = reader.Next()) {
    ++records;
    ASSERT_GT(record->size(), 2u);
    EXPECT_EQ((*record)[record->size() - 1], 0);
    EXPECT_EQ((*record)[record->size() - 2], 0);
  }
  EXPECT_EQ(records, 150);
  EXPECT_EQ(reader.offset(), file.size());
  EXPECT_EQ(VoiceFileDurationMs(file), 3000);
  // About 15 kbit/s of payload.
  EXPECT_NEAR(static_cast<double>(file.size()) * 8 / 3.0, 15000 + 150 * 4 * 8 / 3.0, 3000);

  Cache("speech", owner_.file);
  ASSERT_EQ(coder_->StartPlayback("speech"), 0);
  EXPECT_TRUE(device_.playing);
  EXPECT_EQ(device_.playoutRefs, 1);
  int pulls = 0;
  const std::vector<int16_t> played = Play(*coder_, 16000, 1, 20, &pulls);
  EXPECT_EQ(pulls, 150);
  EXPECT_EQ(device_.ends, 1);
  EXPECT_FALSE(device_.playing);
  EXPECT_GT(coder_->PlaybackLevel(), 5000u);
  ASSERT_EQ(coder_->StopPlayback(), 0);
  EXPECT_EQ(device_.playoutRefs, 0);
  EXPECT_EQ(owner_.playDone, 1);

  // The envelope follows the talker (at the coder's delay), and voiced blocks keep their pitch.
  const voice_test::SpeechLikeness like = voice_test::CompareWithTalker(speech, played, 150);
  EXPECT_GT(like.envelope, 0.95);
  ASSERT_GT(like.voiced, 20);
  EXPECT_GT(like.samePitch, like.voiced * 8 / 10)
      << like.samePitch << " of " << like.voiced << " voiced blocks";
}

TEST_F(VoiceCoder, DeviceFramesOfTenMillisecondsAtFortyEightKilohertzStereo) {
  const std::vector<int16_t> speech = voice_test::Talker(1.0);
  ASSERT_EQ(speech.size(), 16000u);
  coder_->StartRecord();
  Record(*coder_, speech, 48000, 2, 10);
  coder_->StopRecord();
  // Half frames are gathered: still one record for each 20 ms, none of them empty.
  EXPECT_NEAR(owner_.records, 50, 1);
  EXPECT_NEAR(VoiceFileDurationMs(owner_.file.bytes()), 1000, 20);

  Cache("stereo", owner_.file);
  ASSERT_EQ(coder_->StartPlayback("stereo"), 0);
  int pulls = 0;
  const std::vector<int16_t> played = Play(*coder_, 48000, 2, 10, &pulls);
  // Two device frames for each record: the file plays for its own duration.
  EXPECT_NEAR(pulls, owner_.records * 2, 2);
  EXPECT_GT(voice_test::Correlation(voice_test::EnvelopeDb(speech, 45),
                                    voice_test::EnvelopeDb(played, 45)),
            0.8);
  coder_->StopPlayback();
  EXPECT_EQ(device_.playoutRefs, 0);
}

TEST_F(VoiceCoder, PlaybackRefusesWhatIsNoVoiceFileAndEndsAtAnUnplayableRecord) {
  // No such key, or a buffer that is no voice file: refused, nothing taken, the file closed.
  EXPECT_EQ(coder_->StartPlayback("absent"), -1);
  CBIBuffer shortFile;
  shortFile.Assign("#!SILK_V", 8);
  Cache("eight", shortFile);
  EXPECT_EQ(coder_->StartPlayback("eight"), -1);
  EXPECT_EQ(device_.playoutRefs, 0);
  EXPECT_FALSE(device_.playing);
  // The clean-up of a failed start gives back nothing it did not take.
  coder_->StopPlayback();
  EXPECT_EQ(device_.playoutRefs, 0);
  EXPECT_EQ(owner_.playDone, 1);

  // A file of the header alone starts and ends at the first pull.
  CBIBuffer empty;
  BeginVoiceFile(empty);
  Cache("empty", empty);
  ASSERT_EQ(coder_->StartPlayback("empty"), 0);
  int pulls = -1;
  Play(*coder_, 16000, 1, 20, &pulls);
  EXPECT_EQ(pulls, 0);
  EXPECT_EQ(device_.ends, 1);
  coder_->StopPlayback();
  EXPECT_EQ(device_.playoutRefs, 0);

  // One second of speech with an empty record (L = 2) after 10 records: playback ends there,
  // the duration counts it.
  coder_->StartRecord();
  Record(*coder_, voice_test::Talker(1.0), 16000, 1, 20);
  coder_->StopRecord();
  VoiceFileReader reader(owner_.file.bytes());
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(reader.Next());
  CBIBuffer cut;
  cut.Assign(owner_.file.data(), reader.offset());
  const uint8_t emptyRecord[] = {2, 0, 0, 0};
  cut.Append(emptyRecord, sizeof emptyRecord);
  cut.Append(owner_.file.data() + reader.offset(), owner_.file.length() - reader.offset());
  EXPECT_EQ(VoiceFileDurationMs(cut.bytes()), VoiceFileDurationMs(owner_.file.bytes()) + 20);
  Cache("cut", cut);
  ASSERT_EQ(coder_->StartPlayback("cut"), 0);
  Play(*coder_, 16000, 1, 20, &pulls);
  EXPECT_EQ(pulls, 10);
  coder_->StopPlayback();
  // Only open entries survive a clear: none is left open.
  PTTFileCache::GetInstance().Clear();
  EXPECT_EQ(PTTFileCache::GetInstance().size(), 0u);
}

TEST(VoiceGain, CurveAndSamples) {
  struct Case {
    uint32_t volume;
    double factor;
  } cases[] = {{0, 0.0},        {1, 0.032734},    {99, 0.966051},  {100, 1.0},
               {150, 1.995262}, {151, 2.0115095}, {200, 2.990536}, {250, 2.990536}};
  for (const Case& c : cases) {
    EXPECT_NEAR(VolumeFactor(c.volume), c.factor, 2e-6) << c.volume;
  }
  struct Samples {
    uint32_t volume;
    int16_t in;
    int16_t out;
  } samples[] = {{100, 12345, 12345}, {0, 20000, 0}, {200, 20000, 32767}, {200, -20000, -32768},
                 {200, 1000, 2990},   {150, -3, -5}, {50, 10000, 1778}};
  for (const Samples& s : samples) {
    int16_t x = s.in;
    PcmApplyGain(std::span(&x, 1), s.volume);
    EXPECT_EQ(x, s.out) << s.volume << " " << s.in;
  }
}

}  // namespace
