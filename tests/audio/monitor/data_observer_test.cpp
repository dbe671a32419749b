// The data observer's sources and registration: callbacks, switching, formats, volumes, mutes,
// members, the external buffers and the instance count; and its ring.
#include "audio/monitor/data_observer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "audio/graph/log_capture.h"
#include "audio/monitor/data_ring.h"
#include "audio/monitor/uin_list.h"
#include "audio/monitor/volume_table.h"
#include "platform/os/clock.h"
#include "support/wait_for.h"

namespace {

using audio_param = CKELDDataInterface::audio_param;
using extra_param = CKELDDataInterface::extra_param;

// Both callbacks do nothing and return 0. Two are needed because a registration is found again by
// its callback's address, so Other stands for a second client on the same source.
int32_t Quiet(int32_t, int16_t*, uint32_t*, audio_param*, extra_param*) { return 0; }
int32_t Other(int32_t, int16_t*, uint32_t*, audio_param*, extra_param*) { return 0; }

// Sample rate, channel count and bits per sample. At this format 20 ms is 960 sample frames of 2
// channels and 2 bytes, which gives the 3840 bytes used below.
const audio_param kStereo48k{48000, 2, 16};

// Each test gets its own clock and observer, so registrations and switches do not carry over from
// one test to the next. Only tests that call StartHeld run the observer's thread; in the others
// the state changes through direct calls alone.
class DataObserverTest : public ::testing::Test {
 protected:
  // Queues one 20 ms frame of 48 kHz stereo into a to-host source.
  int32_t Queue(int32_t src) {
    // 48000 samples per second for 0.020 s in 2 channels make 1920 values, and WriteData is given
    // their length in bytes, 1920 * 2 = 3840.
    std::vector<int16_t> frame(1920, 100);
    return observer_.WriteData(src, frame.data(), 3840, &kStereo48k);
  }

  // Starts the thread and lets it run its first tick; the manual clock then holds it.
  void StartHeld() {
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(observer_.Start(), 0u);
    // The wait matters: audio queued before the first tick could be taken by that tick, and the
    // tests that count buffered bytes would then depend on timing.
    ASSERT_TRUE(WaitFor([&] { return observer_.TickCount() == 1; }));
  }

  // Declared before the observer, which is constructed with it, so the clock is built first and
  // destroyed last.
  ManualClock clock_;
  CKELDDataObserver observer_{clock_};
};

// Counts signal emissions. It derives from SlotHolder so that it can be connected to the
// observer's signal, and a plain int is enough because the test using it starts no thread.
class BitStreamListener : public SlotHolder {
 public:
  void Changed() { ++count; }
  int count = 0;
};

// The source's switch follows its list of callbacks: the first registration turns it on, and it
// goes off when no callback is left.
TEST_F(DataObserverTest, ARegistrationSwitchesItsSourceOnAndTheLastRemovalOff) {
  EXPECT_FALSE(observer_.isEnabled(ePlay));
  EXPECT_EQ(observer_.reg(ePlay, &Quiet, nullptr, 0), 0u);
  EXPECT_EQ(observer_.reg(ePlay, &Quiet, nullptr, 0), 0u);  // the same callback: one record
  EXPECT_TRUE(observer_.isEnabled(ePlay));
  EXPECT_EQ(observer_.GetRingBufSize(ePlay), kSourceRingBytes);
  EXPECT_EQ(observer_.unreg(ePlay, &Quiet, 0), 0u);
  // The second removal fails although there were two registrations, so duplicates are not counted:
  // one unreg undoes any number of equal reg calls.
  EXPECT_EQ(observer_.unreg(ePlay, &Quiet, 0), kDataObserverFailed);
  EXPECT_FALSE(observer_.isEnabled(ePlay));

  // Registered again, the source starts with an empty ring.
  StartHeld();
  ASSERT_EQ(observer_.reg(ePlay, &Quiet, nullptr, 0), 0u);
  ASSERT_EQ(Queue(ePlay), 0);
  // The whole frame is still there because the held thread takes nothing out of the ring.
  EXPECT_EQ(observer_.GetBufferedSize(ePlay), 3840);
  EXPECT_EQ(observer_.unreg(ePlay, &Quiet, 0), 0u);
  EXPECT_EQ(observer_.reg(ePlay, &Quiet, nullptr, 0), 0u);
  // The 3840 bytes queued before the removal must not be played to the new registration, so the
  // ring reads empty here.
  EXPECT_EQ(observer_.GetBufferedSize(ePlay), 0);
  observer_.Stop();

  // The speaker-loopback switch is on from the start and survives unreg_all.
  EXPECT_TRUE(observer_.isEnabled(sSrcSpeakerLoopback));
  EXPECT_EQ(observer_.unreg_all(sSrcSpeakerLoopback), 0u);
  EXPECT_TRUE(observer_.isEnabled(sSrcSpeakerLoopback));
  EXPECT_EQ(observer_.reg(eMic, &Quiet, nullptr, 0), 0u);
  EXPECT_EQ(observer_.reg(eMic, &Other, nullptr, 0), 0u);
  // Two different callbacks are registered at this point. One call has to remove both, which the
  // failing unreg of Other confirms.
  EXPECT_EQ(observer_.unreg_all(eMic), 0u);
  EXPECT_FALSE(observer_.isEnabled(eMic));
  EXPECT_EQ(observer_.unreg(eMic, &Other, 0), kDataObserverFailed);
}

TEST_F(DataObserverTest, BadSourcesAndNullArgumentsFail) {
  LogCapture log;
  audio_param format{};
  float volume = 0;
  int32_t index = 0;
  // -1 lies below the valid sources, 18 and 1000 lie outside them too; 18 is also the number the
  // log check after the loop looks for.
  for (const int32_t src : {-1, 18, 1000}) {
    SCOPED_TRACE(src);
    EXPECT_EQ(observer_.reg(src, &Quiet, nullptr, 0), kDataObserverFailed);
    EXPECT_EQ(observer_.unreg(src, &Quiet, 0), kDataObserverFailed);
    EXPECT_EQ(observer_.unreg_all(src), kDataObserverFailed);
    EXPECT_EQ(observer_.enable(src, true), kDataObserverFailed);
    // The bool queries have no failure code, so a bad source reads as switched off and, further
    // down, as not muted.
    EXPECT_FALSE(observer_.isEnabled(src));
    EXPECT_EQ(observer_.SetOutputFormat(src, &kStereo48k), kDataObserverFailed);
    EXPECT_EQ(observer_.GetOutputFormat(src, &format), kDataObserverFailed);
    EXPECT_EQ(observer_.SetVolume(src, &Quiet, 1.0f), kDataObserverFailed);
    EXPECT_EQ(observer_.GetVolume(src, &Quiet, &volume), kDataObserverFailed);
    EXPECT_EQ(observer_.mute(src, true), kDataObserverFailed);
    EXPECT_FALSE(observer_.isMuted(src));
  }
  // Log texts are matched literally, with their spelling and spacing, so rewording a message in
  // the observer means changing it here as well.
  EXPECT_TRUE(log.Contains("[Error][DataObserver]src type  is unkown,18"));
  EXPECT_EQ(observer_.reg(ePlay, nullptr, nullptr, 0), kDataObserverFailed);
  EXPECT_TRUE(log.Contains("[Error][DataObserver]src callback is null"));
  EXPECT_EQ(observer_.GetOutputFormat(ePlay, nullptr), kDataObserverFailed);
  // ePlay is a valid source, but the only reg on it above was refused for its null callback, so
  // there is no record to take a volume from.
  EXPECT_EQ(observer_.GetVolume(ePlay, &Quiet, &volume), kDataObserverFailed);  // not registered
  EXPECT_EQ(observer_.GetVolumeIndex(ePlay, &Quiet, nullptr), kDataObserverFailed);
  EXPECT_EQ(observer_.GetVolumeIndex(ePlay, &Quiet, &index), kDataObserverFailed);
}

TEST_F(DataObserverTest, MixSourcesFadeOutBeforeTheyLetGo) {
  ASSERT_EQ(observer_.reg(eMixToPlay, &Quiet, nullptr, 0), 0u);
  ASSERT_EQ(observer_.reg(ePlay, &Quiet, nullptr, 0), 0u);
  LogCapture log;
  // The third argument asks for a fade. For a mix source a result of 0 means the fade was
  // accepted, not that the callback has gone.
  EXPECT_EQ(observer_.unreg(eMixToPlay, &Quiet, 5), 0u);
  EXPECT_TRUE(log.Contains("will will do FaceOut"));
  float volume = 0;
  EXPECT_EQ(observer_.GetVolume(eMixToPlay, &Quiet, &volume), 0u);  // still there, fading
  // The source has to stay on while it fades, otherwise the tail of the sound would be cut off.
  EXPECT_TRUE(observer_.isEnabled(eMixToPlay));
  EXPECT_EQ(observer_.unreg(ePlay, &Quiet, 100), 0u);  // not a mix source: gone at once
  EXPECT_EQ(observer_.GetVolume(ePlay, &Quiet, &volume), kDataObserverFailed);
  EXPECT_FALSE(observer_.isEnabled(ePlay));
}

// The expected count goes 1 on registration, 2 on removal, 3 on switching the sync mix on, and
// stays 3 for an unrelated source. The signal therefore marks changes of the send mix sources, not
// calls.
TEST_F(DataObserverTest, SwitchingTheSendMixEmitsTheBitStreamSignal) {
  BitStreamListener listener;
  observer_.bitStreamChanged.Connect(&listener, &BitStreamListener::Changed);
  ASSERT_EQ(observer_.reg(eMixToSend, &Quiet, nullptr, 0), 0u);
  EXPECT_EQ(listener.count, 1);
  EXPECT_TRUE(observer_.IsMixToSendActive());
  // The delay flag is clear while the send mix runs and is set once the source is switched off.
  EXPECT_FALSE(observer_.DelayDisableBitStream());
  EXPECT_EQ(observer_.unreg(eMixToSend, &Quiet, 0), 0u);
  EXPECT_EQ(listener.count, 2);
  EXPECT_TRUE(observer_.DelayDisableBitStream());
  EXPECT_FALSE(observer_.IsMixToSendActive());
  // Either of the two send mix sources makes IsMixToSendActive true, and enable reaches the switch
  // without any callback being registered.
  EXPECT_EQ(observer_.enable(eSyncMixtosend, true), 0u);
  EXPECT_EQ(observer_.enable(eSyncMixtosend, true), 0u);  // no change, no signal
  EXPECT_EQ(listener.count, 3);
  EXPECT_TRUE(observer_.IsMixToSendActive());
  EXPECT_EQ(observer_.enable(ePlay, true), 0u);
  EXPECT_EQ(listener.count, 3);
}

TEST_F(DataObserverTest, OutputFormatsAreCheckedAndAChangeEmptiesTheRing) {
  struct Case {
    audio_param format;
    uint32_t result;
  };
  // Refused are the rates 96000 and 11025 and the channel counts 3 and 0. The 24-bit case passes,
  // so a sample size other than 16 is not a reason for refusal.
  const Case cases[] = {
      {{96000, 2, 16}, kDataObserverFailed},
      {{48000, 3, 16}, kDataObserverFailed},
      {{11025, 1, 16}, kDataObserverFailed},
      {{48000, 0, 16}, kDataObserverFailed},
      {{44100, 2, 24}, 0},
      {{8000, 1, 16}, 0},
  };
  // The cases run in order on one source, so the last accepted one, 8000 Hz mono, is what
  // GetOutputFormat must return afterwards.
  for (const Case& c : cases) {
    EXPECT_EQ(observer_.SetOutputFormat(eMic, &c.format), c.result) << c.format.sampleRate;
  }
  audio_param format{};
  ASSERT_EQ(observer_.GetOutputFormat(eMic, &format), 0u);
  EXPECT_EQ(format.sampleRate, 8000u);
  EXPECT_EQ(format.channels, 1u);

  ASSERT_EQ(observer_.SetOutputFormat(eMic, &kStereo48k), 0u);
  ASSERT_EQ(observer_.reg(eMic, &Quiet, nullptr, 0), 0u);
  StartHeld();
  ASSERT_EQ(Queue(eMic), 0);
  // Differs from the current format only in bits per sample. Rate and channels are the same, so
  // the queued audio is kept.
  const audio_param sameLayout{48000, 2, 24};
  EXPECT_EQ(observer_.SetOutputFormat(eMic, &sameLayout), 0u);
  EXPECT_EQ(observer_.GetBufferedSize(eMic), 3840);  // untouched
  const audio_param mono{48000, 1, 16};
  EXPECT_EQ(observer_.SetOutputFormat(eMic, &mono), 0u);
  EXPECT_EQ(observer_.GetBufferedSize(eMic), 0);  // the old format's audio is dropped
  observer_.Stop();
}

// The table runs from silence at index 0 over unity gain at 100 to about 3.98, or 12 dB, at 200.
// Index 1 is -29.7 dB, about 0.0327, and index 150 is 6 dB, about 1.995.
TEST_F(DataObserverTest, VolumesAreClampedAndMapToTheTable) {
  EXPECT_FLOAT_EQ(VolumeOfIndex(0), 0.0f);
  EXPECT_NEAR(VolumeOfIndex(1), std::pow(10.0, -29.7 / 20), 1e-6);
  EXPECT_FLOAT_EQ(VolumeOfIndex(100), 1.0f);
  EXPECT_NEAR(VolumeOfIndex(200), 3.981072, 1e-6);
  EXPECT_NEAR(VolumeOfIndex(150), std::pow(10.0, 6.0 / 20), 1e-6);

  ASSERT_EQ(observer_.reg(ePlay, &Quiet, nullptr, 0), 0u);
  LogCapture log;
  struct Case {
    float set;
    float stored;
    int32_t index;
  };
  // Values outside the range are clamped, not refused: 5 becomes the top gain and -1 becomes 0.
  // NAN also becomes 0; it compares false with every limit, so it needs care of its own. 3.95 lies
  // just below the top and is still stored as the top gain, while 0.5 is kept as given and only
  // its index is looked up.
  const Case cases[] = {
      {5.0f, 3.981072f, 200}, {-1.0f, 0.0f, 0}, {1.0f, 1.0f, 100},
      {0.5f, 0.5f, 80},       {NAN, 0.0f, 0},   {3.95f, 3.981072f, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    ASSERT_EQ(observer_.SetVolume(ePlay, &Quiet, c.set), 0u);
    // Starts at a value no clamped volume can have, so a getter that returned 0 without writing
    // would be noticed. The index below starts at -1 for the same reason.
    float volume = -5;
    ASSERT_EQ(observer_.GetVolume(ePlay, &Quiet, &volume), 0u);
    EXPECT_NEAR(volume, c.stored, 1e-5);
    int32_t index = -1;
    ASSERT_EQ(observer_.GetVolumeIndex(ePlay, &Quiet, &index), 0u);
    EXPECT_EQ(index, c.index);
  }
  EXPECT_TRUE(log.Contains("[DataObserver][Warning]max 30db,src = ePlay"));
  // An index is clamped in the same way: 250 is accepted and reads back as 200, -3 as 0.
  ASSERT_EQ(observer_.SetVolumeIndex(ePlay, &Quiet, 250), 0u);
  int32_t index = -1;
  ASSERT_EQ(observer_.GetVolumeIndex(ePlay, &Quiet, &index), 0u);
  EXPECT_EQ(index, 200);
  ASSERT_EQ(observer_.SetVolumeIndex(ePlay, &Quiet, -3), 0u);
  ASSERT_EQ(observer_.GetVolumeIndex(ePlay, &Quiet, &index), 0u);
  EXPECT_EQ(index, 0);
  // A volume belongs to one callback's record, not to the source, so Other has none although ePlay
  // is registered.
  EXPECT_EQ(observer_.SetVolume(ePlay, &Other, 1.0f), kDataObserverFailed);
}

TEST_F(DataObserverTest, MembersAreKeptOnlyForTheNetStream) {
  LogCapture log;
  EXPECT_EQ(observer_.AddUin(ePlay, 1, 2), kDataObserverFailed);
  EXPECT_TRUE(log.Contains("[DataObserver]Unspport this src = 4"));
  EXPECT_EQ(observer_.RemoveUin(eMic, 1, 2), kDataObserverFailed);
  EXPECT_EQ(observer_.ClearUins(-1), kDataObserverFailed);
  EXPECT_EQ(observer_.AddUin(eNetStream, 1, 2), 0u);
  EXPECT_EQ(observer_.AddUin(eNetStream, 1, 2), 0u);
  EXPECT_EQ(observer_.RemoveUin(eNetStream, 1, 2), 0u);
  EXPECT_EQ(observer_.RemoveUin(eNetStream, 1, 2), kDataObserverFailed);  // it was one entry
  // Clearing a list that is already empty succeeds, unlike removing an entry that is missing.
  EXPECT_EQ(observer_.ClearUins(eNetStream), 0u);

  CUinList list;
  // The 64-bit form carries the high word in its upper half: 0x100000002 is high 1, low 2. The
  // later AddUin(1, 2) is thus a duplicate, and four calls leave three entries.
  list.AddUin(0x100000002ull);
  list.AddUin(3, 4);
  list.AddUin(1, 2);
  list.AddUin(5, 6);
  ASSERT_EQ(list.ids().size(), 3u);
  EXPECT_EQ(list.RemoveUin(3, 4), 0u);
  ASSERT_EQ(list.ids().size(), 2u);
  // Removing the middle entry keeps the others in the order they were added: (1, 2), then (5, 6).
  EXPECT_EQ(list.ids()[0].high, 1u);
  EXPECT_EQ(list.ids()[0].low, 2u);
  EXPECT_EQ(list.ids()[1].high, 5u);
  EXPECT_EQ(list.RemoveUin(0x500000006ull), 0u);
  EXPECT_EQ(list.RemoveUin(7, 8), 0xFFFFFFFFu);
}

TEST_F(DataObserverTest, ExternalCaptureWaitsForPlaybackAndSizesItsRingByTheFirstFrame) {
  LogCapture log;
  std::vector<int16_t> frame(320, 7);  // 20 ms of 16 kHz mono
  // This call is complete and valid, so only the missing ready flag can make it fail. The same
  // call succeeds further down.
  EXPECT_EQ(observer_.ExternalFillCapBuffer(frame.data(), 640, 16000, 1, 16), kDataObserverFailed);
  EXPECT_TRUE(log.Contains("[CKELDDataObserver]SystemPlay Not Ready"));
  EXPECT_FALSE(observer_.IsExternalCapEnabled());
  observer_.SetSystemPlayReady();
  // With playback ready, a null pointer, a length of 0 and 8-bit samples are each refused. None of
  // these counts as the first frame, so the ring is still sized by the valid one that follows.
  EXPECT_EQ(observer_.ExternalFillCapBuffer(nullptr, 640, 16000, 1, 16), kDataObserverFailed);
  EXPECT_EQ(observer_.ExternalFillCapBuffer(frame.data(), 0, 16000, 1, 16), kDataObserverFailed);
  EXPECT_EQ(observer_.ExternalFillCapBuffer(frame.data(), 640, 16000, 1, 8), kDataObserverFailed);

  // The first accepted frame switches the source on, takes over its format and sizes the ring for
  // 20 such frames, 640 * 20 = 12800 bytes.
  EXPECT_EQ(observer_.ExternalFillCapBuffer(frame.data(), 640, 16000, 1, 16), 0u);
  EXPECT_TRUE(observer_.IsExternalCapEnabled());
  EXPECT_EQ(observer_.GetRingBufSize(sSrcExternalCap), 640 * 20);
  EXPECT_EQ(observer_.GetBufferedSize(sSrcExternalCap), 640);
  audio_param format{};
  ASSERT_EQ(observer_.GetOutputFormat(sSrcExternalCap, &format), 0u);
  EXPECT_EQ(format.sampleRate, 16000u);
  EXPECT_EQ(format.channels, 1u);
  // Bytes past the ring's room are dropped, never overwriting what is queued.
  for (int i = 0; i < 25; ++i) observer_.ExternalFillCapBuffer(frame.data(), 640, 16000, 1, 16);
  // With the first frame, 26 frames or 16640 bytes were offered and nothing reads them, so the
  // ring stops at its 12800 bytes and the last six frames are lost.
  EXPECT_EQ(observer_.GetBufferedSize(sSrcExternalCap), 640 * 20);

  // External render audio needs its source switched on first.
  EXPECT_EQ(observer_.ExternalPullRndBuffer(frame.data(), 640, 16000, 1, 16), kDataObserverFailed);
  ASSERT_EQ(observer_.EnableExternalRnd(true), 0u);
  EXPECT_EQ(observer_.ExternalPullRndBuffer(frame.data(), 640, 16000, 1, 16), 0u);
  // The render side has its own ring, sized by the same rule of 20 first frames.
  EXPECT_EQ(observer_.GetRingBufSize(sSrcExternalRnd), 640 * 20);
}

TEST_F(DataObserverTest, ExternalStereoKeepsWholeSampleFrames) {
  observer_.SetSystemPlayReady();
  std::vector<int16_t> frame(1920, 1);
  ASSERT_EQ(observer_.ExternalFillCapBuffer(frame.data(), 3840, 48000, 2, 16), 0u);
  // An odd length cannot split a stereo sample frame.
  ASSERT_EQ(observer_.ExternalFillCapBuffer(frame.data(), 7, 48000, 2, 16), 0u);
  // A 16-bit stereo sample frame takes 4 bytes, so of the 7 offered one whole frame is kept and 3
  // bytes are dropped. Storing a part of a frame would swap or garble the channels of what comes
  // after it.
  EXPECT_EQ(observer_.GetBufferedSize(sSrcExternalCap), 3840 + 4);
  // A first frame in a format the converters cannot take is refused.
  CKELDDataObserver other(clock_);
  // The second observer needs its own ready flag; without it the call below would be refused for
  // that and not for the 96000 Hz format.
  other.SetSystemPlayReady();
  EXPECT_EQ(other.ExternalFillCapBuffer(frame.data(), 3840, 96000, 2, 16), kDataObserverFailed);
  EXPECT_FALSE(other.IsExternalCapEnabled());
}

// The first argument picks the source: 0 stands for eSrcSyncMic and 1 for eSrcSyncMixtoPlay, while
// 2 and 3 are refused. Registration sets the format itself, without a call to SetOutputFormat.
TEST_F(DataObserverTest, VoiceMessagesRegisterAtSixteenKilohertzMono) {
  EXPECT_EQ(observer_.regPTT(2, &Quiet, nullptr), kDataObserverFailed);
  EXPECT_EQ(observer_.regPTT(0, &Quiet, nullptr), 0u);
  audio_param format{};
  ASSERT_EQ(observer_.GetOutputFormat(eSrcSyncMic, &format), 0u);
  EXPECT_EQ(format.sampleRate, 16000u);
  EXPECT_EQ(format.channels, 1u);
  EXPECT_TRUE(observer_.isEnabled(eSrcSyncMic));
  EXPECT_EQ(observer_.regPTT(1, &Quiet, nullptr), 0u);
  EXPECT_TRUE(observer_.isEnabled(eSrcSyncMixtoPlay));
  EXPECT_EQ(observer_.unregPTT(0, &Quiet), 0u);
  EXPECT_FALSE(observer_.isEnabled(eSrcSyncMic));
  EXPECT_EQ(observer_.unregPTT(1, &Quiet), 0u);
  EXPECT_EQ(observer_.unregPTT(3, &Quiet), kDataObserverFailed);
}

TEST_F(DataObserverTest, FlagsAndMutes) {
  ASSERT_EQ(observer_.reg(eMixToPlay, &Quiet, nullptr, 0), 0u);
  EXPECT_EQ(observer_.mute(eMixToPlay, true), 0u);
  // Muting applies to the whole source, so registering a second callback ends the mute for the
  // first one as well.
  EXPECT_TRUE(observer_.isMuted(eMixToPlay));
  EXPECT_EQ(observer_.reg(eMixToPlay, &Other, nullptr, 0), 0u);  // a registration unmutes
  EXPECT_FALSE(observer_.isMuted(eMixToPlay));
  EXPECT_EQ(observer_.SetBluetoothCap(true), 0u);
  EXPECT_EQ(observer_.BluetoothCap(), 1);
  EXPECT_EQ(observer_.SetBluetoothCap(false), 0u);
  // Switching off is stored as 2, not 0, so the value must not be read as a bool.
  EXPECT_EQ(observer_.BluetoothCap(), 2);
  EXPECT_EQ(observer_.muteRealTimeCommnicationSend(true), 0u);
  EXPECT_TRUE(observer_.isMuteRealTimeCommnicationSend());
  // Send and play have separate mutes; setting one leaves the other alone.
  EXPECT_FALSE(observer_.isMuteRealTimeCommnicationPlay());
  EXPECT_TRUE(observer_.SetDelayDisableBitStream(true));
  EXPECT_TRUE(observer_.DelayDisableBitStream());
  EXPECT_EQ(std::string(observer_.GetStatusText()),
            "\nKAccompanyState: NONE EnableSend true EnablePlay true\n");
  // While paused no source looks enabled from outside.
  observer_.Pause();
  EXPECT_FALSE(observer_.isEnabled(eMixToPlay));
  observer_.Resume();
  // Pausing only hides the switch. The registrations stay, so Resume needs no new reg.
  EXPECT_TRUE(observer_.isEnabled(eMixToPlay));
}

TEST_F(DataObserverTest, TheInstanceIsCounted) {
  // Relies on no other test in the same process leaving an instance behind.
  EXPECT_EQ(CKELDDataObserver::GetInstanceIfCreated(), nullptr);
  CKELDDataObserver* first = CKELDDataObserver::CreateInstance(clock_);
  ASSERT_NE(first, nullptr);
  // Two creations return the same object and need two destructions; the first DestroyInstance only
  // lowers the count. Both are made before the test ends because the instance works on the
  // fixture's clock.
  EXPECT_EQ(CKELDDataObserver::CreateInstance(clock_), first);
  CKELDDataObserver::DestroyInstance();
  EXPECT_EQ(CKELDDataObserver::GetInstanceIfCreated(), first);
  CKELDDataObserver::DestroyInstance();
  EXPECT_EQ(CKELDDataObserver::GetInstanceIfCreated(), nullptr);
  CKELDDataObserver::DestroyInstance();  // one too many changes nothing
  EXPECT_EQ(CKELDDataObserver::GetInstanceIfCreated(), nullptr);
}

// One thread removes the source's last callback while another registers a new one, as the
// watchdog stops a sound effect while the host starts the next: whichever comes first, a
// source that has a callback is on.
TEST(DataObserverRegistrationThreadedTest, ACallbackRegisteredWhileTheLastOneGoesKeepsItsSourceOn) {
  ManualClock clock;
  CKELDDataObserver observer(clock);
  constexpr int kRounds = 4000;
  // go holds the number of the round the remover may run, and done the number it has finished.
  // Rounds count from 1, so the remover waits at first.
  std::atomic<int> go{0};
  std::atomic<int> done{0};
  std::thread remover([&] {
    for (int round = 1; round <= kRounds; ++round) {
      while (go.load() < round) std::this_thread::yield();
      // The fade of 0 makes the removal immediate even for a mix source. With a fade the record
      // would outlive the call and the source would not be switched off here.
      observer.unreg(eMixToPlay, &Quiet, 0);
      done.store(round);
    }
  });
  int leftOff = 0;
  for (int round = 1; round <= kRounds; ++round) {
    ASSERT_EQ(observer.reg(eMixToPlay, &Quiet, nullptr, 0), 0u);
    // Quiet is now the only callback. From here the remover takes it away while this thread
    // registers Other.
    go.store(round);
    // Each round starts the registration a little later, so that the rounds sweep across
    // the removal.
    for (int spin = (round * 37) % 4000; spin > 0; --spin) {
      // The fence acts on the compiler only: it keeps the empty loop from being optimized away. As
      // 37 and 4000 share no factor, the 4000 rounds use each delay from 0 to 3999 once.
      std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ASSERT_EQ(observer.reg(eMixToPlay, &Other, nullptr, 0), 0u);
    while (done.load() < round) std::this_thread::yield();
    // Read only after the removal has finished, with Other registered in either order. A removal
    // that found the list empty and then switched off after the new registration would show up
    // here as a source left off.
    if (!observer.isEnabled(eMixToPlay)) ++leftOff;
    // Leaves the source without callbacks, so the next round starts from the same state.
    ASSERT_EQ(observer.unreg(eMixToPlay, &Other, 0), 0u);
  }
  remover.join();
  EXPECT_EQ(leftOff, 0);
}

TEST(DataRingTest, WrapsRefusesWhatDoesNotFitAndNeverOverwrites) {
  LogCapture log;
  CRingBuf ring;
  uint8_t byte = 0;
  // Before Init there is no buffer: reads and writes return -1, and the fill level is 0.
  EXPECT_EQ(ring.WriteBuffer(&byte, 1), -1);
  EXPECT_EQ(ring.ReadBuffer(&byte, 1), -1);
  EXPECT_EQ(ring.GetBufferedSize(), 0);
  EXPECT_TRUE(log.Contains("WriteBuffer m_ppbufInst == NULL"));
  EXPECT_EQ(ring.Init(-1), -1);
  ASSERT_EQ(ring.Init(10), 0);
  EXPECT_EQ(ring.Init(10), -1);  // already there
  EXPECT_EQ(ring.ReInit(10), 0);
  EXPECT_TRUE(log.Contains("ReInit SameSize"));

  const uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  uint8_t out[10] = {};
  // After writing 7 and reading 5, the bytes 6 and 7 remain, the next write goes to position 7 and
  // 8 bytes are free.
  EXPECT_EQ(ring.WriteBuffer(in, 7), 7);
  EXPECT_EQ(ring.ReadBuffer(out, 5), 5);
  EXPECT_EQ(ring.WriteFrame(in, 9), 0);  // 8 bytes of room: refused whole
  EXPECT_EQ(ring.GetBufferedSize(), 2);
  // Starting at position 7, three bytes go to the end of the buffer and five to its start, which
  // fills the ring exactly.
  EXPECT_EQ(ring.WriteFrame(in, 8), 8);  // across the end
  EXPECT_TRUE(ring.IsFull());
  // A full ring takes 0 bytes, which is not an error. More than the capacity, 11 of 10, gives -1
  // even when the ring is empty.
  EXPECT_EQ(ring.WriteBuffer(in, 1), 0);
  EXPECT_EQ(ring.ReadBuffer(out, 10), 10);
  // The two old bytes come first, then the eight written across the end, so the order survives the
  // wrap. The refused nine-byte frame left nothing behind.
  const uint8_t expected[10] = {6, 7, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(expected, expected + 10));
  EXPECT_TRUE(ring.IsEmpty());
  EXPECT_EQ(ring.WriteBuffer(in, 11), -1);
  EXPECT_EQ(ring.ReadBuffer(out, 0), -1);
  EXPECT_EQ(ring.WriteBuffer(in, 4), 4);
  EXPECT_EQ(ring.ReadBuffer(out, 10), 4);  // what there is
  // A size of 0 is accepted here and leaves a capacity of 4 bytes.
  EXPECT_EQ(ring.ReInit(0), 0);
  EXPECT_EQ(ring.Capacity(), 4);
}

}  // namespace
