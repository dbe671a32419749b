#include "audio/device/win/wasapi_capture.h"

#include <gtest/gtest.h>

#include "audio/device/device_graph.h"
#include "audio/device/win/far_end.h"
#include "audio/device/win/sweep_graphs.h"

namespace {

// A sweep played into the microphone's feed by pacat arrives whole through WASAPI capture.
TEST(WasapiCaptureThreaded, SweepFromTheMicrophoneArrivesWithoutGaps) {
  std::unique_ptr<CAudCapBase> mic = CWinWasapiCapture::Create();
  ASSERT_NE(mic, nullptr);
  CaptureSweepAndCheck(mic.get());
}

TEST(WasapiCaptureThreaded, DeviceListAndFormatRequests) {
  std::unique_ptr<CAudCapBase> mic = CWinWasapiCapture::Create();
  ASSERT_NE(mic, nullptr);
  uint32_t count = 0;
  EXPECT_EQ(mic->GetDevCnt(&count), 0);
  EXPECT_GE(count, 1u);
  char name[512] = "", id[512] = "";
  EXPECT_EQ(mic->GetCurrentDeviceInfo(name, sizeof(name), id, sizeof(id)), 0);
  EXPECT_NE(std::string(id), "");
  EXPECT_EQ(mic->GetDevName(static_cast<int32_t>(count), name, sizeof(name), id, sizeof(id)), -1);
  // Only the device's own format is produced: any other request answers 1.
  const AudioFormat* f = mic->OutputType()->GetAudioFormatPtr();
  EXPECT_EQ(mic->SetOutputFormat(f->sampleRate, f->channels), 0);
  EXPECT_EQ(mic->SetOutputFormat(f->sampleRate == 8000 ? 16000 : 8000, f->channels), 1);
  // Session volume works under Wine; the endpoint's mute is read back.
  bool muted = true;
  EXPECT_EQ(mic->GetMuteState(&muted), 0);
}

}  // namespace
