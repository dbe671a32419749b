// The accompaniment and sound-effect players: whole playback, loops, fades, stops, seeks and
// the observer's watchdog, on a manual clock. The players' callbacks are called here as the
// data observer calls them; the observer's own thread ticks only when the clock moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/accompaniment/accompaniment_players.h"
#include "audio/engine/accompaniment/audio_file_accompany.h"
#include "audio/engine/python_wave_fixture.h"
#include "audio/graph/log_capture.h"
#include "audio/monitor/data_observer.h"
#include "platform/os/clock.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"
#include "wav_file.h"

namespace {

using audio_param = CKELDDataInterface::audio_param;
using extra_param = CKELDDataInterface::extra_param;
using testsupport::TempFolder;
using testsupport::WriteWholeFile;

using engine_test::Wav;

std::vector<int16_t> Ramp(size_t count) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(i % 2000 + 1);
  return samples;
}

int16_t Scaled(int16_t sample) { return static_cast<int16_t>(std::trunc(sample * 0.43)); }

class AccompanimentThreadedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(observer_.Start(), 0u);
    ASSERT_TRUE(WaitFor([&] { return observer_.TickCount() == 1; }));
  }
  void TearDown() override {
    players_.StopPlayers();
    observer_.Stop();
  }

  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = folder_.Child(name);
    WriteWholeFile(path, bytes);
    return path;
  }

  // One call of a callback as the observer makes it; the frame, or empty for a failure.
  std::vector<int16_t> Call(CKELDDataInterface::data_callback callback, CAudioFileAccompany& player,
                            audio_param* format = nullptr) {
    int16_t buffer[kObserverFrameBytes / 2];
    uint32_t len = kObserverFrameBytes;
    audio_param f{48000, 2, 16};
    extra_param extra{&player, 0, 0};
    const int32_t result = callback(eMixToPlay, buffer, &len, &f, &extra);
    if (format) *format = f;
    if (result != 0) return {};
    return std::vector<int16_t>(buffer, buffer + len / 2);
  }

  // Takes the local copy frame by frame until the player has nothing more; each call waits
  // for the decoding thread to have the frame ready.
  std::vector<int16_t> PlayAll(CAudioFileAccompany& player, size_t maxFrames = 10000) {
    std::vector<int16_t> out;
    for (size_t n = 0; n < maxFrames; ++n) {
      EXPECT_TRUE(WaitFor(
          [&] { return player.PlayQueuedBytes() >= player.FrameBytes() || player.IsPlayEnd(); }));
      const auto frame = Call(player.GetAudioDataCbForSrcMixToPlay(), player);
      if (frame.empty()) break;
      out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
  }

  TempFolder folder_;
  ManualClock clock_;
  CKELDDataObserver observer_{clock_};
  AccompanimentPlayers players_{observer_, clock_};
  CAudioFileAccompany& accompany_ = players_.player(0);
};

TEST_F(AccompanimentThreadedTest, AWavWrittenByAnotherToolPlaysWholeAtTheAccompanimentLevel) {
  const std::string path = folder_.Child("python.wav");
  ASSERT_TRUE(WritePythonWave(path));
  ASSERT_EQ(players_.accompaniment().StartAccompany(path.c_str(), false, 1, 0, 0), 0);
  EXPECT_EQ(players_.accompaniment().GetFileTotalTimeMs(), 51u);  // 410 frames at 8 kHz
  EXPECT_EQ(std::string(observer_.GetStatusText()),
            "\nKAccompanyState: Start EnableSend true EnablePlay true\n");
  audio_param format{};
  ASSERT_TRUE(WaitFor([&] { return accompany_.PlayQueuedBytes() > 0; }));
  const auto first = Call(accompany_.GetAudioDataCbForSrcMixToPlay(), accompany_, &format);
  EXPECT_EQ(format.sampleRate, 8000u);
  EXPECT_EQ(format.channels, 2u);
  const std::vector<int16_t> rest = PlayAll(accompany_);
  std::vector<int16_t> played = first;
  played.insert(played.end(), rest.begin(), rest.end());

  // Every sample after the first 20 ms, which are never played, times 0.43; the short last
  // frame is completed with silence.
  const size_t skipped = 160 * 2;
  const size_t samples = kPythonWaveSampleFrames * 2 - skipped;
  ASSERT_EQ(played.size(), 2u * 320);
  for (size_t i = 0; i < samples; ++i) {
    ASSERT_EQ(played[i], Scaled(PythonWaveSample(skipped + i))) << i;
  }
  for (size_t i = samples; i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
  EXPECT_TRUE(players_.accompaniment().IsPlayEnd());
  EXPECT_EQ(players_.accompaniment().GetCurrentPlayedTimeMs(), 40u);
}

TEST_F(AccompanimentThreadedTest, ALoopCountOfTwoPlaysTheFileTwiceWithoutAGap) {
  const std::string path = folder_.Child("python.wav");
  ASSERT_TRUE(WritePythonWave(path));
  LogCapture log;
  ASSERT_EQ(accompany_.StartAccompany(path.c_str(), false, 2, 0, 0, 1.0), 0);
  const std::vector<int16_t> played = PlayAll(accompany_);
  const size_t samples = kPythonWaveSampleFrames * 2;
  const size_t skipped = 160 * 2;      // the first 20 ms, at the start only
  ASSERT_EQ(played.size(), 5u * 320);  // 250 + 410 sample frames in five frames of 160
  for (size_t i = 0; i < 2 * samples - skipped; ++i) {
    ASSERT_EQ(played[i], Scaled(PythonWaveSample((skipped + i) % samples))) << i;
  }
  const std::vector<std::string> lines = log.messages();
  const auto reopened = std::count_if(lines.begin(), lines.end(), [](const std::string& m) {
    return m.find("ReOpenFile succeed") != std::string::npos;
  });
  EXPECT_EQ(reopened, 1);
}

TEST_F(AccompanimentThreadedTest, AnEndlessLoopRepeatsEvenAFileCutShortAndStopsOnRequest) {
  // The header promises 100 frames, the file holds two and a half.
  const std::vector<int16_t> held = Ramp(400);
  const std::string path = File("cut.wav", Wav(8000, 1, held, 100 * 160));
  ASSERT_EQ(accompany_.StartAccompany(path.c_str(), false, -1, 0, 0, 1.0), 0);
  const std::vector<int16_t> played = PlayAll(accompany_, 12);
  ASSERT_EQ(played.size(), 12u * 160);
  // The first 20 ms are never played; each loop after that plays the whole file.
  for (size_t i = 0; i < played.size(); ++i) {
    ASSERT_EQ(played[i], Scaled(held[(160 + i) % 400])) << i;
  }
  EXPECT_FALSE(accompany_.IsPlayEnd());
  EXPECT_EQ(accompany_.StopAccompany(0), 0);
  EXPECT_EQ(accompany_.state(), KAccompanyState_Stop);
  EXPECT_TRUE(accompany_.IsPlayEnd());

  // A file with a header and no samples is refused at the start.
  const std::string empty = File("empty.wav", Wav(8000, 1, {}, 100));
  EXPECT_EQ(accompany_.StartAccompany(empty.c_str(), false, -1, 0, 0, 1.0), kAccompanyOpenFailed);
}

TEST_F(AccompanimentThreadedTest, StartRefusesWhatItCannotPlay) {
  LogCapture log;
  const std::string wav = File("a.wav", Wav(8000, 1, Ramp(1600)));
  const std::string mp3 = File("a.mp3", "ID3 not really");
  const std::string fast = File("fast.wav", Wav(96000, 2, Ramp(7680)));
  const std::string longPath(600, 'x');
  struct Case {
    const char* path;
    int32_t loops;
    int32_t result;
  };
  const Case cases[] = {
      {wav.c_str(), 0, kAccompanyBadArgument},      {wav.c_str(), -2, kAccompanyBadArgument},
      {nullptr, 1, kAccompanyBadArgument},          {"", 1, kAccompanyBadArgument},
      {longPath.c_str(), 1, kAccompanyBadArgument}, {mp3.c_str(), 1, kAccompanyNoDecoder},
      {fast.c_str(), 1, kAccompanyOpenFailed},      {"/no/such/file.wav", 1, kAccompanyNoDecoder},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accompany_.StartAccompany(c.path, false, c.loops, 0, 0, 1.0), c.result)
        << (c.path ? c.path : "null");
    EXPECT_TRUE(accompany_.stopped());
  }
  EXPECT_TRUE(log.Contains("UnKnown Type"));
  EXPECT_EQ(accompany_.StopAccompany(0), kAccompanyWrongState);
  EXPECT_EQ(observer_.CallbackCount(eMixToPlay), 0);
}

TEST_F(AccompanimentThreadedTest, TheRoomHearsTheFile200MillisecondsAfterTheListener) {
  const std::string path = File("tone.wav", Wav(48000, 2, std::vector<int16_t>(2 * 48000, 9000)));
  ASSERT_EQ(accompany_.StartAccompany(path.c_str(), true, 1, 0, 0, 1.0), 0);
  EXPECT_EQ(observer_.CallbackCount(eMixToSend), 1);
  // The engine's side: each tick the mixers take one frame of each mix source.
  std::vector<int16_t> play, send;
  const audio_param format{48000, 2, 16};
  for (int tick = 0; tick < 30; ++tick) {
    ASSERT_TRUE(WaitFor([&] { return accompany_.PlayQueuedBytes() >= 2 * 3840; }));
    observer_.RunTick();
    std::vector<int16_t> frame(1920);
    if (observer_.ReadData(eMixToPlay, frame.data(), 3840, &format) == 0) {
      play.insert(play.end(), frame.begin(), frame.end());
    }
    if (observer_.ReadData(eMixToSend, frame.data(), 3840, &format) == 0) {
      send.insert(send.end(), frame.begin(), frame.end());
    }
  }
  const auto firstSound = [](const std::vector<int16_t>& v) {
    return std::find_if(v.begin(), v.end(), [](int16_t s) { return s != 0; }) - v.begin();
  };
  ASSERT_EQ(play.size(), send.size());
  EXPECT_EQ(firstSound(send) - firstSound(play), 10 * 1920);
  EXPECT_EQ(play.back(), Scaled(9000));

  // Muting the room's copy leaves the listener's.
  EXPECT_EQ(players_.accompaniment().EnableSrc(0, false), 0);
  EXPECT_TRUE(observer_.isMuted(eMixToSend));  // the accompaniment is its only sender
  EXPECT_EQ(players_.accompaniment().EnableSrc(0, true), 0);
  EXPECT_FALSE(observer_.isMuted(eMixToSend));
  ASSERT_TRUE(WaitFor([&] { return accompany_.SendQueuedBytes() >= 2 * 3840; }));
  EXPECT_EQ(Call(accompany_.GetAudioDataCbForSrcMixToSend(), accompany_),
            std::vector<int16_t>(1920, Scaled(9000)));
  accompany_.EnableSrc(0, false);
  EXPECT_EQ(Call(accompany_.GetAudioDataCbForSrcMixToSend(), accompany_),
            std::vector<int16_t>(1920, 0));
  ASSERT_TRUE(WaitFor([&] { return accompany_.PlayQueuedBytes() >= 3840; }));
  const auto heard = Call(accompany_.GetAudioDataCbForSrcMixToPlay(), accompany_);
  EXPECT_EQ(heard, std::vector<int16_t>(1920, Scaled(9000)));
  EXPECT_EQ(accompany_.EnableSrc(2, true), -1);
}

TEST_F(AccompanimentThreadedTest, StopFadesOutUnlessItCannot) {
  const std::string path = File("long.wav", Wav(8000, 1, Ramp(8000 * 5)));  // five seconds
  LogCapture log;
  ASSERT_EQ(accompany_.StartAccompany(path.c_str(), false, -1, 0, 0, 1.0), 0);
  // 10 ms becomes 20: one frame of fading, then the watchdog stops the player.
  EXPECT_EQ(accompany_.StopAccompany(10), 0);
  EXPECT_TRUE(log.Contains("< 20ms,we will set to 20"));
  EXPECT_EQ(accompany_.state(), KAccompanyState_DelayStop);
  EXPECT_EQ(accompany_.StopAccompany(100), kAccompanyFadeRunning);
  EXPECT_EQ(accompany_.SeekTo(100), kAccompanyWrongState);
  ASSERT_TRUE(WaitFor([&] { return accompany_.PlayQueuedBytes() > 0; }));
  EXPECT_FALSE(Call(accompany_.GetAudioDataCbForSrcMixToPlay(), accompany_).empty());
  EXPECT_TRUE(log.Contains("DuckerOut End"));
  // The observer's own thread may be the one stopping it: its look holds the player meanwhile.
  ASSERT_TRUE(WaitFor([&] {
    players_.WatchPlayers();
    return accompany_.state() == KAccompanyState_Stop;
  }));
  EXPECT_EQ(observer_.CallbackCount(eMixToPlay), 0);

  // While paused a fade is not worth it: the stop is immediate.
  ASSERT_EQ(accompany_.StartAccompany(path.c_str(), false, 1, 0, 0, 1.0), 0);
  EXPECT_EQ(accompany_.ResumeAccompany(), kAccompanyWrongState);
  EXPECT_EQ(accompany_.PauseAccompany(), 0);
  EXPECT_EQ(Call(accompany_.GetAudioDataCbForSrcMixToPlay(), accompany_).size(), 0u);
  EXPECT_EQ(accompany_.StopAccompany(500), 0);
  EXPECT_EQ(accompany_.state(), KAccompanyState_Stop);

  // A fade longer than what is left of the file: stopped at once, reported as 1.
  ASSERT_EQ(accompany_.StartAccompany(path.c_str(), false, 1, 0, 0, 1.0), 0);
  EXPECT_EQ(accompany_.StopAccompany(6000), kAccompanyStoppedWithoutFade);
  EXPECT_EQ(accompany_.StopAccompany(-1), kAccompanyWrongState);
  ASSERT_EQ(accompany_.StartAccompany(path.c_str(), false, 1, 0, 0, 1.0), 0);
  EXPECT_EQ(accompany_.StopAccompany(-1), kAccompanyBadArgument);
  EXPECT_EQ(accompany_.StopAccompany(0), 0);
}

TEST_F(AccompanimentThreadedTest, TheEndOfTheLastLoopFadesOutOnItsOwn) {
  const std::string path = File("five.wav", Wav(8000, 1, std::vector<int16_t>(8000 * 5, 10000)));
  ASSERT_EQ(accompany_.StartAccompany(path.c_str(), false, 1, 0, 1000, 1.0), 0);
  uint32_t fadeBeganAt = 0;
  std::vector<int32_t> peaks;
  for (int n = 0; n < 260; ++n) {
    ASSERT_TRUE(
        WaitFor([&] { return accompany_.PlayQueuedBytes() >= 320 || accompany_.IsPlayEnd(); }));
    const uint32_t before = accompany_.PlayedMs();
    const auto frame = Call(accompany_.GetAudioDataCbForSrcMixToPlay(), accompany_);
    if (frame.empty()) break;
    if (!fadeBeganAt && accompany_.state() == KAccompanyState_DelayStop) fadeBeganAt = before;
    if (fadeBeganAt) peaks.push_back(*std::max_element(frame.begin(), frame.end()));
  }
  EXPECT_EQ(fadeBeganAt, 3980u);
  // A second of fading, and nothing after it: the last 20 ms of the file are not heard.
  ASSERT_EQ(peaks.size(), 50u);
  EXPECT_LT(peaks.back(), peaks.front() / 20);
  EXPECT_TRUE(accompany_.IsPlayEnd());
}

TEST_F(AccompanimentThreadedTest, SeeksStayInTheFile) {
  const std::string path = File("five.wav", Wav(8000, 1, Ramp(8000 * 5)));
  EXPECT_EQ(accompany_.SeekTo(0), kAccompanyWrongState);
  ASSERT_EQ(accompany_.StartAccompany(path.c_str(), false, 1, 0, 0, 1.0), 0);
  EXPECT_EQ(accompany_.SeekTo(-5), kAccompanyBadArgument);
  ASSERT_TRUE(WaitFor([&] { return accompany_.PlayQueuedBytes() >= 10 * 320; }));
  EXPECT_EQ(accompany_.SeekTo(2000), 0);
  // The queued 200 ms play first; the decoder went on to 2000 + 200 ms, 1980 ms on from where
  // it stood (the 20 ms never played at the start and the 200 ms queued).
  EXPECT_EQ(accompany_.PlayedMs(), 1980u);
  // Beyond the end: to the end, which the decoder reaches after 2800 of the 3000 ms asked for
  // (it stood at 2200 ms).
  EXPECT_EQ(accompany_.SeekTo(99999), 0);
  EXPECT_EQ(accompany_.PlayedMs(), 4780u);
  EXPECT_EQ(accompany_.PauseAccompany(), 0);
  EXPECT_EQ(accompany_.SeekTo(1000), 0);  // also while paused
}

TEST_F(AccompanimentThreadedTest, TheWatchdogStopsAPlayerOnceItsAudioHasPlayedOut) {
  const std::string path = folder_.Child("python.wav");
  ASSERT_TRUE(WritePythonWave(path));
  ASSERT_EQ(accompany_.StartAccompany(path.c_str(), false, 1, 0, 0, 1.0), 0);
  PlayAll(accompany_);
  EXPECT_EQ(accompany_.state(), KAccompanyState_Start);
  players_.WatchPlayers();  // drained now; stopped 220 ms on
  clock_.Advance(200);
  players_.WatchPlayers();
  EXPECT_EQ(accompany_.state(), KAccompanyState_Start);
  clock_.Advance(20);
  ASSERT_TRUE(WaitFor([&] {
    players_.WatchPlayers();
    return accompany_.stopped();
  }));
  EXPECT_EQ(observer_.CallbackCount(eMixToPlay), 0);
}

TEST_F(AccompanimentThreadedTest, VolumesOfTheTwoInterfacesAreKeptApart) {
  const std::string path = File("a.wav", Wav(8000, 1, Ramp(1600)));
  ASSERT_EQ(players_.accompaniment().StartAccompany(path.c_str(), false, -1, 0, 0), 0);
  EXPECT_EQ(players_.accompaniment().SetAccompanyVolumeDB(150), 0);
  int32_t index = 0;
  EXPECT_EQ(players_.accompaniment().GetAccompanyVolumeIndex(&index), 0u);
  EXPECT_EQ(index, 150);
  EXPECT_EQ(players_.accompaniment().SetGlobalVolume(40.0), 0);
  EXPECT_DOUBLE_EQ(players_.accompaniment().GetGlobalVolume(), 30.0);  // capped
  EXPECT_EQ(players_.effects().SetGlobalVolume(0.5), 0);
  EXPECT_DOUBLE_EQ(players_.effects().GetGlobalVolume(), 0.5);
  EXPECT_DOUBLE_EQ(players_.player(0).GlobalVolume(), 40.0);
  float volume = 0;
  ASSERT_EQ(observer_.GetVolume(eMixToPlay, accompany_.GetAudioDataCbForSrcMixToPlay(), &volume),
            0u);
  EXPECT_FLOAT_EQ(volume, 3.981072f);  // the observer's own ceiling
}

TEST_F(AccompanimentThreadedTest, EffectsAreBoundToSoundIdsTenAtATime) {
  const std::string path = File("fx.wav", Wav(8000, 1, Ramp(1600)));
  CKELDEffectInterface& fx = players_.effects();
  LogCapture log;
  for (int32_t id = 100; id < 110; ++id) {
    ASSERT_EQ(fx.playEffect(id, path.c_str(), true, 1.0, 0.0, 50.0), 0u) << id;
  }
  EXPECT_TRUE(log.Contains("gain is too large, change 50.000000 to 30.0"));
  EXPECT_EQ(fx.playEffect(110, path.c_str(), false, 1.0, 0.0, 1.0), kDataObserverFailed);
  EXPECT_TRUE(log.Contains("FILE ACCOMPANY > 10"));
  EXPECT_EQ(fx.playEffect(105, path.c_str(), false, 1.0, 0.0, 1.0), 0u);  // its own player again
  EXPECT_EQ(fx.pauseEffect(104), 0u);
  EXPECT_EQ(players_.player(5).state(), KAccompanyState_Pause);
  EXPECT_EQ(fx.resumeEffect(104), 0u);
  EXPECT_EQ(fx.pauseEffect(999), kDataObserverFailed);
  EXPECT_TRUE(log.Contains("[Error]pauseEffect ,but the sound id 999 not exist"));
  EXPECT_EQ(fx.setVolumeOfEffect(101, 2.0), 0u);
  EXPECT_DOUBLE_EQ(players_.player(2).SoundIdVolume(), 2.0);
  EXPECT_EQ(fx.preloadEffect(1, path.c_str()), kAccompanyUnsupported);
  EXPECT_EQ(fx.preloadEffect(1, nullptr), kAccompanyBadArgument);
  EXPECT_EQ(fx.unloadEffect(1), kAccompanyUnsupported);
  EXPECT_EQ(fx.stopEffect(100), 0u);
  EXPECT_EQ(fx.stopEffect(100), kDataObserverFailed);
  EXPECT_EQ(fx.playEffect(110, path.c_str(), false, 1.0, 0.0, 1.0), 0u);  // a player came free
  EXPECT_EQ(fx.pauseAllEffects(), 0u);
  EXPECT_EQ(players_.player(3).state(), KAccompanyState_Pause);
  EXPECT_EQ(fx.resumeAllEffects(), 0u);
  EXPECT_EQ(players_.player(3).state(), KAccompanyState_Start);
  EXPECT_EQ(fx.selectEffectInterface(2), kDataObserverFailed);
  EXPECT_EQ(fx.selectEffectInterface(0), 0u);
  EXPECT_EQ(fx.stopEffect(101), 0u);  // switched off: does nothing
  EXPECT_EQ(players_.player(2).state(), KAccompanyState_Start);
  EXPECT_EQ(fx.selectEffectInterface(1), 0u);
  EXPECT_EQ(fx.stopAllEffects(), 0u);
  for (int32_t i = 1; i <= kEffectPlayers; ++i) {
    EXPECT_TRUE(players_.player(i).stopped()) << i;
    EXPECT_EQ(players_.player(i).soundId, -1);
  }
  EXPECT_EQ(observer_.CallbackCount(eMixToPlay), 0);
}

// The observer's thread runs the callbacks and the watchdog while the clock runs fast; the
// host stops the player right at the end of its file, as the watchdog may be doing too.
TEST(AccompanimentStopThreadedTest, StoppingAtTheVeryEndNeverHangs) {
  TempFolder folder;
  const std::string path = folder.Child("python.wav");
  ASSERT_TRUE(WritePythonWave(path));
  ManualClock clock;
  CKELDDataObserver observer(clock);
  auto owned = std::make_unique<AccompanimentPlayers>(observer, clock);
  AccompanimentPlayers& players = *owned;
  ASSERT_EQ(observer.Start(), 0u);
  std::atomic<bool> running{true};
  std::thread pump([&] {
    while (running) {
      clock.Advance(20);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  CAudioFileAccompany& player = players.player(0);
  const audio_param format{48000, 2, 16};
  for (int round = 0; round < 30; ++round) {
    ASSERT_EQ(players.accompaniment().StartAccompany(path.c_str(), round % 2 == 0, 1, 0,
                                                     round % 3 == 0 ? 40 : 0),
              0);
    // The mixers drain the sources meanwhile, on a thread of their own.
    std::atomic<bool> mixing{true};
    std::thread mixer([&] {
      std::vector<int16_t> frame(1920);
      while (mixing) {
        observer.ReadData(eMixToPlay, frame.data(), 3840, &format);
        observer.ReadData(eMixToSend, frame.data(), 3840, &format);
        std::this_thread::yield();
      }
    });
    ASSERT_TRUE(WaitFor([&] { return player.IsPlayEnd(); }));
    auto stop = std::async(std::launch::async, [&] {
      return players.accompaniment().StopAccompany(round % 4 == 0 ? 100 : 0);
    });
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(10)), std::future_status::ready) << round;
    const int32_t result = stop.get();
    EXPECT_TRUE(result == 0 || result == kAccompanyWrongState || result == 1) << result;
    EXPECT_TRUE(WaitFor([&] { return player.stopped(); }));
    mixing = false;
    mixer.join();
  }
  // The players may go while the observer's thread is looking at them.
  owned.reset();
  running = false;
  pump.join();
  observer.Stop();
}

}  // namespace
