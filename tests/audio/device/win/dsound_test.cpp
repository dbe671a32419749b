#include <gtest/gtest.h>

#include "audio/device/win/core_audio_system.h"
#include "audio/device/win/device_enumerator.h"
#include "audio/device/win/dsound_capture.h"
#include "audio/device/win/dsound_list.h"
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

// Wine's own devices, with the Windows version said to be Vista: the wave layer.
class VistaSystem final : public ICoreAudioSystem {
 public:
  VistaSystem() { SetCoreAudioSystemForTest(this); }
  ~VistaSystem() { SetCoreAudioSystemForTest(nullptr); }
  HRESULT CreateEnumerator(IMMDeviceEnumerator** out) override {
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                            __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(out));
  }
  WindowsVersion Version() override { return WindowsVersion{6, 0, 0, 0, true}; }
};

TEST(DirectSoundThreaded, WaveLayerNamesDevicesAndFindsTheirDirectSoundGuid) {
  CoInitialize(nullptr);
  {
    VistaSystem vista;
    std::unique_ptr<CWinDeviceEnumerator> e = CWinDeviceEnumerator::CreateEnumerator();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->UsesWaveLayer());
    EXPECT_EQ(e->GetPlayoutDeviceNum(), waveOutGetNumDevs());
    ASSERT_GE(e->GetPlayoutDeviceNum(), 1u);
    char name[512] = "", id[512] = "";
    ASSERT_EQ(e->GetPlayoutDeviceName(0, name, sizeof(name), id, sizeof(id)), 0);
    EXPECT_STREQ(name, id);  // in this layer a device's id is its name
    // The default device is found through the wave mapper's mixer, which Wine's PulseAudio
    // driver does not offer: the test selects the first device.
    ASSERT_EQ(e->SelectPlayoutDevice(0), 0);
    uint32_t index = 99, size = 4;
    ASSERT_EQ(e->GetCurrentPlayoutDeviceId(kDeviceIdWave, &index, &size), 0);
    EXPECT_LT(index, e->GetPlayoutDeviceNum());
    std::wstring text(64, L'\0');
    size = 128;
    EXPECT_EQ(e->GetCurrentPlayoutDeviceId(kDeviceIdCoreAudio, text.data(), &size), -1);
  }
  CoUninitialize();
}

}  // namespace
