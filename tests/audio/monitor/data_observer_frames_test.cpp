// Frame delivery of the data observer: pulls from the host's callbacks with conversion and
// mixing, pushes to them with their volumes, the engine-side calls, fades, members, and the
// thread's schedule on a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/graph/log_capture.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/tick_schedule.h"
#include "platform/os/clock.h"
#include "support/wait_for.h"

namespace {

using audio_param = CKELDDataInterface::audio_param;
using extra_param = CKELDDataInterface::extra_param;

constexpr double kPi = 3.14159265358979323846;
const audio_param kStereo48k{48000, 2, 16};

// What one callback supplies and sees. The callbacks find their record through `user`.
struct Host {
  audio_param supplyFormat{48000, 2, 16};
  int32_t supplyBytes = -1;  // -1: 20 ms of supplyFormat
  bool fill = true;
  int16_t constant = 0;                    // when toneHz is 0
  double toneHz = 0;                       // a sine of amplitude 8000
  int64_t phase = 0;                       // samples per channel supplied so far
  int16_t scale = 1;                       // in-place: multiply every sample
  std::vector<std::vector<int16_t>> seen;  // frames received
  std::vector<uint32_t> lengths;
  std::vector<int32_t> ids;
  std::vector<extra_param> extras;
  std::vector<audio_param> toldFormats;  // what each call said of its frame
};

int32_t Supply(int32_t src, int16_t* data, uint32_t* len, audio_param* format, extra_param* extra) {
  Host& h = *static_cast<Host*>(extra->user);
  h.ids.push_back(src);
  h.toldFormats.push_back(*format);
  *format = h.supplyFormat;
  const uint32_t bytes = h.supplyBytes >= 0 ? static_cast<uint32_t>(h.supplyBytes)
                                            : ObserverFrameBytes(h.supplyFormat);
  *len = bytes;
  if (!h.fill) return 0;
  const uint32_t channels = h.supplyFormat.channels;
  const uint32_t frames = std::min<uint32_t>(bytes, kObserverFrameBytes) / 2 / channels;
  for (uint32_t i = 0; i < frames; ++i, ++h.phase) {
    const double t = static_cast<double>(h.phase) / h.supplyFormat.sampleRate;
    const auto v =
        h.toneHz > 0 ? static_cast<int16_t>(8000 * std::sin(2 * kPi * h.toneHz * t)) : h.constant;
    for (uint32_t c = 0; c < channels; ++c) data[i * channels + c] = v;
  }
  return 0;
}

// Records what it receives and scales it in place.
int32_t Watch(int32_t src, int16_t* data, uint32_t* len, audio_param* format, extra_param* extra) {
  Host& h = *static_cast<Host*>(extra->user);
  h.ids.push_back(src);
  h.toldFormats.push_back(*format);
  h.lengths.push_back(*len);
  h.extras.push_back(*extra);
  h.seen.emplace_back(data, data + *len / 2);
  for (uint32_t i = 0; i < *len / 2; ++i) data[i] = static_cast<int16_t>(data[i] * h.scale);
  return 0;
}
int32_t WatchToo(int32_t src, int16_t* data, uint32_t* len, audio_param* f, extra_param* e) {
  return Watch(src, data, len, f, e);
}
int32_t SupplyToo(int32_t src, int16_t* data, uint32_t* len, audio_param* f, extra_param* e) {
  return Supply(src, data, len, f, e);
}

// Zero crossings per second of one channel of an interleaved stream: twice the pitch.
double PitchHz(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate) {
  int crossings = 0;
  for (size_t i = channels; i < pcm.size(); i += channels) {
    if ((pcm[i - channels] < 0) != (pcm[i] < 0)) ++crossings;
  }
  const double seconds = static_cast<double>(pcm.size() / channels) / rate;
  return crossings / seconds / 2;
}

// The gain stages look ahead by a few samples, so a stream comes out a little late: the
// leading zeros of `out`, at most a handful of sample frames.
size_t LeadingZeros(const std::vector<int16_t>& out) {
  size_t n = 0;
  while (n < out.size() && out[n] == 0) ++n;
  return n;
}

// `out` is `in` delayed by its leading zeros, sample for sample.
void ExpectDelayedCopy(const std::vector<int16_t>& out, const std::vector<int16_t>& in) {
  const size_t delay = LeadingZeros(out);
  ASSERT_LE(delay, 40u);
  ASSERT_GE(out.size(), delay);
  for (size_t i = delay; i < out.size(); ++i) ASSERT_EQ(out[i], in[i - delay]) << i;
}

int32_t Peak(const std::vector<int16_t>& v) {
  int32_t m = 0;
  for (const int16_t s : v) m = std::max(m, std::abs(int32_t{s}));
  return m;
}

class DataObserverFramesThreadedTest : public ::testing::Test {
 protected:
  // Starts the thread and lets it run its first tick; the manual clock then holds it, and
  // the test runs the ticks by hand.
  void SetUp() override {
    ASSERT_EQ(observer_.Start(), 0u);
    ASSERT_TRUE(WaitFor([&] { return observer_.TickCount() == 1; }));
  }
  void TearDown() override { observer_.Stop(); }

  std::vector<int16_t> Read(int32_t src, const audio_param& format = kStereo48k,
                            int32_t* result = nullptr) {
    std::vector<int16_t> frame(ObserverFrameBytes(format) / 2, 12345);
    const int32_t r =
        observer_.ReadData(src, frame.data(), static_cast<uint32_t>(frame.size() * 2), &format);
    if (result) *result = r;
    return frame;
  }

  ManualClock clock_;
  CKELDDataObserver observer_{clock_};
};

TEST_F(DataObserverFramesThreadedTest, EachHostFormatIsConvertedToTheSourceAndMixed) {
  // Two listeners in different formats, each a tone of its own pitch.
  Host low;
  low.supplyFormat = {16000, 1, 16};
  low.toneHz = 440;
  Host high;
  high.supplyFormat = {32000, 2, 16};
  high.toneHz = 2000;
  ASSERT_EQ(observer_.reg(eMixToPlay, &Supply, &low, 0), 0u);
  std::vector<int16_t> mixed;
  for (int tick = 0; tick < 25; ++tick) {
    observer_.RunTick();
    for (int32_t r = 0; r == 0;) {
      const auto frame = Read(eMixToPlay, kStereo48k, &r);
      if (r == 0) mixed.insert(mixed.end(), frame.begin(), frame.end());
    }
  }
  ASSERT_EQ(mixed.size(), 50u * 1920);  // two frames a tick
  const std::vector<int16_t> settled(mixed.begin() + 1920 * 4, mixed.end());
  EXPECT_NEAR(PitchHz(settled, 2, 48000), 440, 5);
  for (size_t i = 0; i + 1 < settled.size(); i += 2) ASSERT_EQ(settled[i], settled[i + 1]);

  // The listener reads the source in its own format too.
  observer_.RunTick();
  const audio_param mono8k{8000, 1, 16};
  int32_t r = -1;
  const auto small = Read(eMixToPlay, mono8k, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(small.size(), 160u);

  ASSERT_EQ(observer_.unreg(eMixToPlay, &Supply, 0), 0u);
  ASSERT_EQ(observer_.reg(eMixToPlay, &SupplyToo, &high, 0), 0u);
  mixed.clear();
  for (int tick = 0; tick < 25; ++tick) {
    observer_.RunTick();
    for (int32_t got = 0; got == 0;) {
      const auto frame = Read(eMixToPlay, kStereo48k, &got);
      if (got == 0) mixed.insert(mixed.end(), frame.begin(), frame.end());
    }
  }
  ASSERT_GT(mixed.size(), 1920u * 10);
  EXPECT_NEAR(PitchHz(std::vector<int16_t>(mixed.begin() + 1920 * 4, mixed.end()), 2, 48000), 2000,
              20);
}

TEST_F(DataObserverFramesThreadedTest, AMixCallbackFadesInAndAMutedSourceReadsAsSilence) {
  Host host;
  host.constant = 8000;
  ASSERT_EQ(observer_.reg(eMixToPlay, &Supply, &host, 100), 0u);  // a 100 ms fade-in
  std::vector<int32_t> peaks;
  for (int tick = 0; tick < 4; ++tick) {
    observer_.RunTick();
    for (int n = 0; n < 2; ++n) peaks.push_back(Peak(Read(eMixToPlay)));
  }
  for (size_t n = 1; n < 5; ++n) EXPECT_GT(peaks[n], peaks[n - 1]) << n;
  EXPECT_LT(peaks[0], 8000 / 4);  // 30 dB down plus one step of five
  EXPECT_EQ(peaks[6], peaks[7]);  // risen
  EXPECT_GT(peaks[7], 7000);
  ASSERT_EQ(observer_.mute(eMixToPlay, true), 0u);
  observer_.RunTick();
  int32_t r = -1;
  EXPECT_EQ(Read(eMixToPlay, kStereo48k, &r), std::vector<int16_t>(1920, 0));
  EXPECT_EQ(r, 0);
}

TEST_F(DataObserverFramesThreadedTest, ACallbacksLengthIsCheckedBeforeItIsTrusted) {
  LogCapture log;
  Host host;
  host.supplyFormat = {16000, 1, 16};
  ASSERT_EQ(observer_.reg(eMixToSend, &Supply, &host, 0), 0u);
  struct Case {
    int32_t bytes;
    bool queued;
  };
  const Case cases[] = {{640, true}, {700, false}, {100000, false}, {3842, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    host.supplyBytes = c.bytes;
    host.constant = 1000;
    const int32_t before = observer_.GetBufferedSize(eMixToSend);
    observer_.RunTick();
    EXPECT_EQ(observer_.GetBufferedSize(eMixToSend) > before, c.queued);
    while (observer_.GetBufferedSize(eMixToSend) > 0) Read(eMixToSend);
  }
  EXPECT_TRUE(log.Contains("[DataObserver] The buf Len Is Not match"));
}

TEST_F(DataObserverFramesThreadedTest, ACallbackThatFillsNothingIsNeverMixed) {
  Host host;
  host.fill = false;
  ASSERT_EQ(observer_.reg(eMixToPlay, &Supply, &host, 0), 0u);
  LogCapture log;
  for (int tick = 0; tick < 249; ++tick) observer_.RunTick();  // 498 empty frames
  EXPECT_EQ(observer_.GetBufferedSize(eMixToPlay), 0);
  EXPECT_FALSE(log.Contains("Pull One Frame Invaild Data"));
  observer_.RunTick();
  EXPECT_TRUE(log.Contains("nSilenceCount = 500"));
}

TEST_F(DataObserverFramesThreadedTest, FullScaleCallbacksAreLimitedNotWrapped) {
  Host a;
  a.constant = 32767;
  Host b;
  b.constant = 32767;
  ASSERT_EQ(observer_.reg(eMixToSend, &Supply, &a, 0), 0u);
  ASSERT_EQ(observer_.reg(eMixToSend, &SupplyToo, &b, 0), 0u);
  for (int tick = 0; tick < 10; ++tick) {
    observer_.RunTick();
    int32_t r = 0;
    const auto frame = Read(eMixToSend, kStereo48k, &r);
    ASSERT_EQ(r, 0);
    EXPECT_GE(*std::min_element(frame.begin(), frame.end()), 0) << tick;
    if (tick > 0) {
      EXPECT_GT(*std::min_element(frame.begin(), frame.end()), 10000) << tick;
    }
    Read(eMixToSend);
  }
}

TEST_F(DataObserverFramesThreadedTest, EachListenerOfAPlaySourceGetsItsOwnCopyAtItsVolume) {
  Host loud;
  loud.scale = -1;  // changes its copy; the next listener must not see that
  Host muted;
  ASSERT_EQ(observer_.reg(ePlay, &Watch, &loud, 0), 0u);
  ASSERT_EQ(observer_.reg(ePlay, &WatchToo, &muted, 0), 0u);
  ASSERT_EQ(observer_.SetVolume(ePlay, &WatchToo, 0.0f), 0u);
  std::vector<int16_t> frame(1920);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<int16_t>(i % 200 - 100);
  ASSERT_EQ(observer_.WriteData(ePlay, frame.data(), 3840, &kStereo48k), 0);
  observer_.RunTick();
  ASSERT_EQ(loud.seen.size(), 1u);
  ExpectDelayedCopy(loud.seen[0], frame);
  ASSERT_EQ(muted.seen.size(), 1u);
  EXPECT_EQ(muted.seen[0], std::vector<int16_t>(1920, 0));
  EXPECT_EQ(loud.ids[0], ePlay);
  EXPECT_EQ(loud.lengths[0], 3840u);
}

TEST_F(DataObserverFramesThreadedTest, AFullRingRefusesWholeFramesSoTheQueuedOnesStayAligned) {
  // 20 ms at 44100 Hz stereo (3528 bytes) does not divide the 46080-byte ring.
  const audio_param format{44100, 2, 16};
  ASSERT_EQ(observer_.SetOutputFormat(eMic, &format), 0u);
  Host host;
  ASSERT_EQ(observer_.reg(eMic, &Watch, &host, 0), 0u);
  int accepted = 0;
  for (int16_t n = 1; n <= 15; ++n) {
    std::vector<int16_t> frame(1764, n);
    if (observer_.WriteData(eMic, frame.data(), 3528, &format) == 0) ++accepted;
  }
  EXPECT_EQ(accepted, 46080 / 3528);
  EXPECT_EQ(observer_.GetBufferedSize(eMic), accepted * 3528);
  for (int tick = 0; tick < 10; ++tick) observer_.RunTick();
  ASSERT_EQ(host.seen.size(), static_cast<size_t>(accepted));
  std::vector<int16_t> all, sent;
  for (size_t n = 0; n < host.seen.size(); ++n) {
    all.insert(all.end(), host.seen[n].begin(), host.seen[n].end());
    sent.insert(sent.end(), 1764, static_cast<int16_t>(n + 1));
  }
  ExpectDelayedCopy(all, sent);
}

// A host may ask for 24 bits; the frames stay 16-bit, and every callback is told so.
TEST_F(DataObserverFramesThreadedTest, CallbacksAreToldTheSixteenBitsTheirFramesHold) {
  const audio_param asked{44100, 2, 24};
  ASSERT_EQ(observer_.SetOutputFormat(eMic, &asked), 0u);
  ASSERT_EQ(observer_.SetOutputFormat(eMixToPlay, &asked), 0u);
  Host watcher, supplier;
  supplier.supplyFormat = {44100, 2, 16};
  ASSERT_EQ(observer_.reg(eMic, &Watch, &watcher, 0), 0u);
  ASSERT_EQ(observer_.reg(eMixToPlay, &Supply, &supplier, 0), 0u);
  std::vector<int16_t> frame(1764, 100);
  const audio_param pcm{44100, 2, 16};
  ASSERT_EQ(observer_.WriteData(eMic, frame.data(), 3528, &pcm), 0);
  observer_.RunTick();
  Read(eMixToPlay, kStereo48k);
  ASSERT_EQ(watcher.toldFormats.size(), 1u);
  ASSERT_FALSE(supplier.toldFormats.empty());
  for (const audio_param& told : {watcher.toldFormats[0], supplier.toldFormats[0]}) {
    EXPECT_EQ(told.sampleRate, 44100u);
    EXPECT_EQ(told.channels, 2u);
    EXPECT_EQ(told.bitsPerSample, 16u);
  }
  EXPECT_EQ(watcher.lengths[0], 3528u);
  audio_param stored{};
  ASSERT_EQ(observer_.GetOutputFormat(eMic, &stored), 0u);
  EXPECT_EQ(stored.bitsPerSample, 24u);  // kept as asked
}

TEST_F(DataObserverFramesThreadedTest, AnEmptyMixSourceWithoutCallbacksGivesSilenceAndSwitchesOff) {
  LogCapture log;
  ASSERT_EQ(observer_.enable(eMixToPlay, true), 0u);
  int32_t r = -1;
  EXPECT_EQ(Read(eMixToPlay, kStereo48k, &r), std::vector<int16_t>(1920, 0));
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(observer_.isEnabled(eMixToPlay));
  EXPECT_TRUE(log.Contains("setDataEnableTofalse"));

  Host host;
  host.fill = false;
  ASSERT_EQ(observer_.reg(eMixToPlay, &Supply, &host, 0), 0u);
  Read(eMixToPlay, kStereo48k, &r);
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(observer_.isEnabled(eMixToPlay));
  // A wrong length and a paused observer are refused.
  std::vector<int16_t> frame(1920);
  EXPECT_EQ(observer_.ReadData(eMixToPlay, frame.data(), 3000, &kStereo48k), -1);
  EXPECT_EQ(observer_.WriteData(ePlay, frame.data(), 3840, nullptr), -1);
  observer_.Pause();
  ASSERT_TRUE(WaitFor([&] { return observer_.IsThreadHeld(); }));
  EXPECT_EQ(observer_.WriteData(eMixToPlay, frame.data(), 3840, &kStereo48k), -1);
  // Resuming runs one tick on the observer's thread, which asks the host once more.
  observer_.Resume();
  ASSERT_TRUE(WaitFor([&] { return observer_.TickCount() == 2; }));
}

TEST_F(DataObserverFramesThreadedTest, InPlaceSourcesTakeTwentyOrTenMillisecondFrames) {
  Host host;
  host.scale = 2;
  ASSERT_EQ(observer_.regPTT(0, &Watch, &host), 0u);  // eSrcSyncMic at 16 kHz mono
  std::vector<int16_t> frame(1920, 0);
  for (size_t i = 0; i < frame.size(); i += 2) {
    frame[i] = frame[i + 1] =
        static_cast<int16_t>(3000 * std::sin(2 * kPi * 300 * i / 2 / 48000.0));
  }
  std::vector<int16_t> changed = frame;
  for (int n = 0; n < 5; ++n) {
    changed = frame;
    observer_.UserDefinedVoiceDispose(eSrcSyncMic, changed.data(), 3840, &kStereo48k);
  }
  ASSERT_EQ(host.lengths.size(), 5u);
  EXPECT_EQ(host.lengths[0], 640u);  // 20 ms at 16 kHz mono
  EXPECT_EQ(host.ids[0], 0);         // the voice-message recorder's id
  // Doubled in the source's format and back: the peak doubles.
  EXPECT_NEAR(Peak(changed), 2 * Peak(frame), 400);

  std::vector<int16_t> tenMs(960, 10);
  observer_.UserDefinedVoiceDispose(eSrcSyncMic, tenMs.data(), 1920, &kStereo48k);
  EXPECT_EQ(host.lengths.back(), 320u);
  LogCapture log;
  std::vector<int16_t> odd(1440, 10);
  observer_.UserDefinedVoiceDispose(eSrcSyncMic, odd.data(), 2880, &kStereo48k);
  EXPECT_TRUE(log.Contains("Only Support 10ms or 20ms process,nbytelen = 2880,nrlen = 1920"));
  EXPECT_EQ(odd, std::vector<int16_t>(1440, 10));
  EXPECT_EQ(host.lengths.size(), 6u);

  // Registered for playback, the voice message is reported as id 1.
  Host player;
  ASSERT_EQ(observer_.regPTT(1, &WatchToo, &player), 0u);
  observer_.UserDefinedVoiceDispose(eSrcSyncMixtoPlay, frame.data(), 3840, &kStereo48k);
  ASSERT_EQ(player.ids.size(), 1u);
  EXPECT_EQ(player.ids[0], 1);
}

TEST_F(DataObserverFramesThreadedTest, ASendMixCallbackFadesOutOverItsTimeAndThenGoes) {
  Host host;
  ASSERT_EQ(observer_.reg(eSyncMixtosend, &Watch, &host, 0), 0u);
  ASSERT_EQ(observer_.unreg(eSyncMixtosend, &Watch, 100), 0u);
  std::vector<int> peaks;
  for (int n = 0; n < 8; ++n) {
    std::vector<int16_t> frame(1920, 10000);
    observer_.UserDefinedVoiceDispose(eSyncMixtosend, frame.data(), 3840, &kStereo48k);
    peaks.push_back(Peak(frame));
  }
  EXPECT_EQ(host.seen.size(), 5u);
  for (size_t n = 1; n < 5; ++n) EXPECT_LT(peaks[n], peaks[n - 1]) << n;
  EXPECT_NEAR(peaks[4], 316, 2);  // -30 dB
  EXPECT_EQ(peaks[5], 10000);     // gone: the frame passes untouched
  EXPECT_FALSE(observer_.isEnabled(eSyncMixtosend));
}

TEST_F(DataObserverFramesThreadedTest,
       MembersGetTheirOwnConvertersAndTheTwentyFirstTakesTheOldest) {
  Host host;
  ASSERT_EQ(observer_.reg(eNetStream, &Watch, &host, 0), 0u);
  std::vector<int16_t> frame(1920, 5);
  LogCapture log;
  for (uint32_t member = 1; member <= 21; ++member) {
    clock_.Advance(1);
    ASSERT_EQ(observer_.WriteDataWithUin(frame.data(), 3840, &kStereo48k, member, 100 + member), 0);
  }
  EXPECT_TRUE(log.Contains(
      "[DataObserver][warning] NetStremOutputResampleIndex OverWrite 0 index,the old uidHigh = "
      "1,uidLow = 101"));
  ASSERT_EQ(host.extras.size(), 21u);
  EXPECT_EQ(host.extras[20].uinHigh, 21u);
  EXPECT_EQ(host.extras[20].uinLow, 121u);
  EXPECT_EQ(host.ids[20], eNetStream);
  // Member 2 is now the oldest and gives way to the next newcomer.
  clock_.Advance(1);
  ASSERT_EQ(observer_.WriteDataWithUin(frame.data(), 3840, &kStereo48k, 22, 122), 0);
  EXPECT_TRUE(log.Contains("OverWrite 1 index,the old uidHigh = 2,uidLow = 102"));
  EXPECT_EQ(observer_.WriteDataWithUin(frame.data(), 1000, &kStereo48k, 1, 1), -1);
}

TEST(TickScheduleTest, FollowsTheClockCatchesUpAfterAStallAndNotAfterAPause) {
  TickSchedule schedule(1000, kObserverTickMs);
  uint64_t now = 1000;
  int ticks = 0;
  for (; now < 2000; ++now) {
    while (schedule.TakeTick(now)) ++ticks;
  }
  EXPECT_EQ(ticks, 50);  // one second

  // A 100 ms stall: five ticks are owed and run back to back.
  now += 100;
  EXPECT_EQ(schedule.Behind(now), 6u);
  int burst = 0;
  while (schedule.TakeTick(now)) ++burst;
  EXPECT_EQ(burst, 6);

  // A ten-second pause owes nothing but the next tick.
  now += 10000;
  schedule.Resume(now);
  int afterPause = 0;
  while (schedule.TakeTick(now)) ++afterPause;
  EXPECT_EQ(afterPause, 1);
  EXPECT_EQ(schedule.Behind(now + 19), 0u);
  EXPECT_EQ(schedule.Behind(now + 20), 1u);
}

class DataObserverThreadedTest : public ::testing::Test {
 protected:
  ManualClock clock_;
  CKELDDataObserver observer_{clock_};
};

TEST_F(DataObserverThreadedTest, TheThreadTicksFiftyTimesASecondAndSkipsAPause) {
  Host host;
  ASSERT_EQ(observer_.reg(ePlay, &Watch, &host, 0), 0u);
  ASSERT_EQ(observer_.Start(), 0u);
  ASSERT_TRUE(WaitFor([&] { return observer_.TickCount() == 1; }));
  for (int step = 0; step < 50; ++step) {
    clock_.Advance(20);
    ASSERT_TRUE(WaitFor([&] { return observer_.TickCount() == 2u + step; }));
  }
  EXPECT_EQ(observer_.TickCount(), 51u);  // one second after the first tick

  // A stall of 100 ms: the five missed ticks follow at once.
  clock_.Advance(100);
  ASSERT_TRUE(WaitFor([&] { return observer_.TickCount() == 56; }));

  // Ten seconds paused: one tick on resuming, then the clock again.
  observer_.Pause();
  ASSERT_TRUE(WaitFor([&] { return observer_.IsThreadHeld(); }));
  clock_.Advance(10000);
  observer_.Resume();
  ASSERT_TRUE(WaitFor([&] { return observer_.TickCount() == 57; }));
  clock_.Advance(20);
  ASSERT_TRUE(WaitFor([&] { return observer_.TickCount() == 58; }));

  // Frames queued on the engine's thread reach the listener on the observer's thread.
  std::vector<int16_t> frame(1920, 77);
  ASSERT_EQ(observer_.WriteData(ePlay, frame.data(), 3840, &kStereo48k), 0);
  clock_.Advance(20);
  ASSERT_TRUE(WaitFor([&] { return observer_.TickCount() == 59; }));
  observer_.Stop();
  ASSERT_EQ(host.seen.size(), 1u);
  ExpectDelayedCopy(host.seen[0], frame);
  EXPECT_EQ(observer_.TickCount(), 59u);
}

}  // namespace
