#include <gtest/gtest.h>

#include "audio/device/win/device_enumerator.h"
#include "audio/device/win/dsound_capture.h"
#include "audio/device/win/dsound_render.h"
#include "audio/device/win/sweep_graphs.h"

namespace {

TEST(DirectSound, RenderBufferSizesFollowTheInputFormat) {
  CDSOut out;  // 48000 Hz stereo until told otherwise
  EXPECT_EQ(out.GetDeviceBufferBytes(), 192000u);
  EXPECT_EQ(out.BufferBytes(), 384000u);
  EXPECT_EQ(out.WriteThreshold(), 9600u);
  uint32_t count = 0;
  EXPECT_EQ(out.GetDevCnt(&count), -1);  // no enumerator yet
}

TEST(DirectSound, CaptureIsMonoAtItsOwnRate) {
  CDSIn in;
  EXPECT_EQ(in.Rate(), 48000u);
  EXPECT_EQ(in.SetOutputFormat(48000, 2), -1);
  EXPECT_EQ(in.SetOutputFormat(48000, 1), 0);
  EXPECT_EQ(in.InitCapture(), -1);  // no enumerator
}

TEST(DirectSoundThreaded, SweepReachesTheSpeakerWithoutGaps) {
  std::unique_ptr<CWinDeviceEnumerator> enumerator = CWinDeviceEnumerator::CreateEnumerator();
  ASSERT_NE(enumerator, nullptr);
  std::unique_ptr<CAudRndBase> speaker = CDSOut::Create();
  ASSERT_NE(speaker, nullptr);
  speaker->SetDeviceEnumerator(enumerator.get());
  char name[512] = "", id[512] = "";
  ASSERT_EQ(speaker->GetCurrentDeviceInfo(name, sizeof(name), id, sizeof(id)), 0);
  PlaySweepAndCheck(speaker.get());
}

TEST(DirectSoundThreaded, SweepFromTheMicrophoneArrivesWithoutGaps) {
  std::unique_ptr<CWinDeviceEnumerator> enumerator = CWinDeviceEnumerator::CreateEnumerator();
  ASSERT_NE(enumerator, nullptr);
  std::unique_ptr<CAudCapBase> mic = CDSIn::Create();
  mic->SetDeviceEnumerator(enumerator.get());
  int32_t index = -1;
  ASSERT_EQ(mic->SelDevInternal(&index), 0);
  CaptureSweepAndCheck(mic.get());
}

}  // namespace
