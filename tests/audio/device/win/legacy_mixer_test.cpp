// The Windows XP paths of the devices, through the multimedia mixer: against a fake mixer for
// the lines and controls that Wine's mixer lacks (source selection, boost, sister mixers,
// monitoring mutes), and against Wine's own mixer for the volumes and mutes that it has.
#include <gtest/gtest.h>

#include <memory>

#include "audio/device/win/device_enumerator.h"
#include "audio/device/win/dsound_capture.h"
#include "audio/device/win/dsound_render.h"
#include "audio/device/win/fake_core_audio.h"
#include "audio/device/win/fake_mixer.h"
#include "audio/monitor/engine_stat.h"

namespace {

using fake::Control;
using fake::LineId;
using fake::MixerLine;

MixerLine Line(DWORD type, const wchar_t* name, std::vector<fake::MixerControl> controls = {}) {
  MixerLine l;
  l.type = type;
  l.name = name;
  l.controls = std::move(controls);
  return l;
}

fake::MixerControl Mux(std::vector<DWORD> lines, size_t selected) {
  fake::MixerControl c = Control(MIXERCONTROL_CONTROLTYPE_MUX, L"Recording Source");
  c.muxLines = lines;
  c.muxSelected.assign(lines.size(), false);
  c.muxSelected[selected] = true;
  return c;
}

// Windows XP with one sound card: a playback destination that also hears the microphone, and
// a recording destination with a multiplexer over microphone, stereo mix and line input.
class XpMixer : public testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    CKELDEngineStat::CreateInstance();
    system.version = WindowsVersion{5, 1, 3, 0, true};
    fake::MixerDevice card;
    card.mid = 7;
    card.pid = 42;
    MixerLine speakers = Line(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, L"Master Volume",
                              {fake::Volume(50000), fake::Mute(false)});
    speakers.sources = {Line(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, L"Wave",
                             {fake::Volume(40000), fake::Mute(false)}),
                        Line(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, L"Mic Volume",
                             {fake::Volume(20000), fake::Mute(false)}),
                        Line(MIXERLINE_COMPONENTTYPE_SRC_ANALOG, L"CD Audio", {fake::Mute(false)})};
    MixerLine recording = Line(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, L"Recording Control",
                               {fake::Volume(30000), Mux({LineId(1, 0), LineId(1, 1)}, 0)});
    recording.sources = {
        Line(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, L"Mic Volume",
             {fake::Volume(10000), fake::Mute(false),
              Control(MIXERCONTROL_CONTROLTYPE_ONOFF, L"Advanced", 0)}),
        Line(MIXERLINE_COMPONENTTYPE_SRC_ANALOG, L"Stereo Mix", {fake::Mute(true)}),
        Line(MIXERLINE_COMPONENTTYPE_SRC_LINE, L"Line In", {fake::Mute(true)})};
    card.destinations = {speakers, recording};
    mixer.devices = {card};
    mixer.waveInMixer.assign(8, 0);
    mixer.waveOutMixer.assign(8, 0);
    enumerator = CWinDeviceEnumerator::CreateEnumerator();
    ASSERT_NE(enumerator, nullptr);
    ASSERT_TRUE(enumerator->UsesWaveLayer());
    // The devices read the version when they are made.
    mic = std::make_unique<CDSIn>();
    speaker = std::make_unique<CDSOut>();
    mic->SetDeviceEnumerator(enumerator.get());
    speaker->SetDeviceEnumerator(enumerator.get());
    mic->SelDev(0);
    speaker->SelDev(0);
  }
  void TearDown() override {
    EXPECT_EQ(mixer.opens, mixer.closes) << "a mixer was left open";
    CKELDEngineStat::DestroyEngineStatInstance();
    CoUninitialize();
  }
  fake::MixerControl& RecordingControl(size_t c) { return mixer.Destination(0, 1).controls[c]; }
  fake::MixerControl& RecordingSource(DWORD s, size_t c) {
    return mixer.Source(0, 1, s).controls[c];
  }
  // Without the multiplexer the sources are chosen by their mutes.
  void DropMux() { mixer.Destination(0, 1).controls.pop_back(); }

  fake::System system;
  fake::Mixer mixer;
  std::unique_ptr<CWinDeviceEnumerator> enumerator;
  std::unique_ptr<CDSIn> mic;
  std::unique_ptr<CDSOut> speaker;
};

TEST_F(XpMixer, MicrophoneVolumeMuteAndBoost) {
  EXPECT_EQ(mic->IsCoreAudioOS(), 0);
  // The recording destination's volume when it has one, else every microphone line's.
  EXPECT_EQ(mic->OnVolLinear(12345), 0);
  EXPECT_EQ(RecordingControl(0).value, 12345u);
  uint32_t volume = 0;
  EXPECT_EQ(mic->GetVolLinear(&volume), 0);
  EXPECT_EQ(volume, 12345u);
  mixer.Destination(0, 1).controls.erase(mixer.Destination(0, 1).controls.begin());
  EXPECT_EQ(mic->OnVolLinear(0), 0);
  EXPECT_EQ(RecordingSource(0, 0).value, 0u);
  EXPECT_EQ(mixer.Source(0, 0, 1).controls[0].value, 20000u);  // the monitor path is not it
  RecordingSource(0, 0).value = 777;
  EXPECT_EQ(mic->GetVolLinear(&volume), 0);
  EXPECT_EQ(volume, 777u);

  // Mute is the microphone line's; a multiplexer makes its state unreadable.
  EXPECT_EQ(mic->SetMute(true), 0);
  EXPECT_EQ(RecordingSource(0, 1).value, 1u);
  bool muted = false;
  EXPECT_EQ(mic->GetMuteState(&muted), -1);
  DropMux();
  EXPECT_EQ(mic->GetMuteState(&muted), 0);
  EXPECT_TRUE(muted);
  RecordingSource(0, 1).failRead = true;
  EXPECT_EQ(mic->GetMuteState(&muted), -1);

  // The boost is the microphone line's on/off switch.
  uint8_t on = 9;
  EXPECT_EQ(mic->GetMicBoost(&on), 1);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(mic->SetMicBoost(true), 0);
  EXPECT_EQ(RecordingSource(0, 2).value, 1u);
  float level = 0, lo = 0, hi = 0, step = 0;
  EXPECT_EQ(mic->GetMicBoostLevel(&level, &lo, &hi, &step), 0);
  EXPECT_FLOAT_EQ(level, 1.0f);
  EXPECT_FLOAT_EQ(lo, -1.0f);
  EXPECT_FLOAT_EQ(step, -1.0f);
  EXPECT_EQ(mic->SetMicBoostLevel(0), 0);
  EXPECT_EQ(RecordingSource(0, 2).value, 0u);
  EXPECT_EQ(mic->SetMicBoostLevel(2), 0);
  EXPECT_EQ(RecordingSource(0, 2).value, 1u);
  // A microphone without any boost switch has none, and cannot set one.
  mixer.Source(0, 1, 0).controls.pop_back();
  EXPECT_EQ(mic->GetMicBoost(&on), 0);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(mic->SetMicBoost(true), -1);
  EXPECT_EQ(mic->GetMicBoostLevel(&level, &lo, &hi, &step), -1);
  EXPECT_FLOAT_EQ(level, -1.0f);
  EXPECT_EQ(mic->EnableHardWareAGCWASAPI(true), -1);
  EXPECT_EQ(mic->GetCurfDBVol(&level), -1);
}

TEST_F(XpMixer, SourceSelectionByTheMultiplexer) {
  fake::MixerControl& mux = RecordingControl(1);
  EXPECT_EQ(mic->HasLineCapture(), 0);
  EXPECT_EQ(mic->IsLineCaptureSelected(), 0);
  EXPECT_EQ(mic->SelectLineCapture(), 0);  // the stereo mix, an analog line that is no microphone
  EXPECT_EQ(mux.muxSelected, (std::vector<bool>{false, true}));
  EXPECT_EQ(mic->IsLineCaptureSelected(), 1);
  EXPECT_EQ(mic->SelectMicCapture(), 0);
  EXPECT_EQ(mux.muxSelected, (std::vector<bool>{true, false}));
  EXPECT_EQ(mic->IsLineCaptureSelected(), 0);
  const uint32_t sets = mux.sets;
  EXPECT_EQ(mic->SelectMicCapture(), 0);  // already the microphone: nothing set
  EXPECT_EQ(mux.sets, sets);
}

TEST_F(XpMixer, SourceSelectionByMutes) {
  DropMux();
  EXPECT_EQ(mic->SelectLineCapture(), 0);
  EXPECT_EQ(RecordingSource(0, 1).value, 1u);  // microphone muted
  EXPECT_EQ(RecordingSource(1, 0).value, 0u);  // stereo mix open
  EXPECT_EQ(RecordingSource(2, 0).value, 1u);
  EXPECT_EQ(mic->IsLineCaptureSelected(), 1);
  EXPECT_EQ(mic->SelectMicCapture(), 0);
  EXPECT_EQ(RecordingSource(0, 1).value, 0u);
  EXPECT_EQ(RecordingSource(1, 0).value, 1u);
  EXPECT_EQ(mic->IsLineCaptureSelected(), 0);
  // Without a line input there is nothing to select.
  mixer.Destination(0, 1).sources.resize(1);
  EXPECT_EQ(mic->HasLineCapture(), -1);
  EXPECT_EQ(mic->SelectLineCapture(), -1);
  EXPECT_EQ(mic->IsLineCaptureSelected(), 0);
}

// A driver that puts the microphone on an analog line, and its boost on the microphone line of
// the playback side of a second mixer of the same card.
TEST_F(XpMixer, AnalogMicrophoneAndBoostOnASisterMixer) {
  MixerLine& recording = mixer.Destination(0, 1);
  DropMux();
  recording.sources = {Line(MIXERLINE_COMPONENTTYPE_SRC_ANALOG, L"Front Mic", {fake::Mute(false)}),
                       Line(MIXERLINE_COMPONENTTYPE_SRC_ANALOG, L"Stereo Mix", {fake::Mute(true)})};
  fake::MixerDevice sister;
  sister.mid = 7;
  sister.pid = 42;
  MixerLine playback = Line(MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, L"Headphones");
  playback.sources = {Line(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, L"Front Mic",
                           {Control(MIXERCONTROL_CONTROLTYPE_ONOFF, L"Front Mic Boost"),
                            Control(MIXERCONTROL_CONTROLTYPE_ONOFF, L"Front Mic Jack Sense")})};
  sister.destinations = {playback};
  fake::MixerDevice other = sister;  // another card: never consulted
  other.pid = 43;
  other.destinations[0].sources[0].controls[0].name = L"Boost";
  mixer.devices.push_back(other);
  mixer.devices.push_back(sister);

  EXPECT_EQ(mic->SetMute(true), 0);  // "Front Mic" is the microphone, by the sister's line
  EXPECT_EQ(recording.sources[0].controls[0].value, 1u);
  EXPECT_EQ(mic->SetMicBoost(true), 0);
  EXPECT_EQ(mixer.devices[2].destinations[0].sources[0].controls[0].value, 1u);
  EXPECT_EQ(mixer.devices[2].destinations[0].sources[0].controls[1].value, 0u);
  EXPECT_EQ(mixer.devices[1].destinations[0].sources[0].controls[0].sets, 0u);
  uint8_t on = 0;
  EXPECT_EQ(mic->GetMicBoost(&on), 1);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(mic->SelectLineCapture(), 0);
  EXPECT_EQ(recording.sources[1].controls[0].value, 0u);
  EXPECT_EQ(recording.sources[0].controls[0].value, 1u);
  // Without the sister's answer the analog line is no microphone but the line input.
  mixer.devices.pop_back();
  EXPECT_EQ(mic->SetMute(false), -1);
}

TEST_F(XpMixer, SpeakerMuteVolumesAndTheMicrophoneMonitor) {
  bool muted = true;
  EXPECT_EQ(speaker->GetMuteState(&muted), 0);
  EXPECT_FALSE(muted);
  mixer.Destination(0, 0).controls[1].value = 1;
  EXPECT_EQ(speaker->GetMuteState(&muted), 0);
  EXPECT_TRUE(muted);

  uint32_t value = 0;
  EXPECT_EQ(speaker->GetSpeakerOutHareWareDevForXP(&value), 0);
  EXPECT_EQ(value, 50000u);
  EXPECT_EQ(speaker->SetSpeakerOutHareWareDevForXP(100), 0);
  EXPECT_EQ(mixer.Destination(0, 0).controls[0].value, 100u);
  EXPECT_EQ(speaker->GetSrcWaveOutDev(&value), 0);
  EXPECT_EQ(value, 40000u);
  EXPECT_EQ(speaker->SetSrcWaveOutDev(200), 0);
  EXPECT_EQ(mixer.Source(0, 0, 0).controls[0].value, 200u);
  EXPECT_EQ(mixer.Source(0, 0, 1).controls[0].value, 20000u);

  // The monitoring mute: the microphone lines of the speakers, else their analog lines.
  EXPECT_EQ(speaker->SetMicPlaybackMute(true), 0);
  EXPECT_EQ(mixer.Source(0, 0, 1).controls[1].value, 1u);
  EXPECT_EQ(mixer.Source(0, 0, 2).controls[0].value, 0u);
  mixer.Destination(0, 0).sources.erase(mixer.Destination(0, 0).sources.begin() + 1);
  EXPECT_EQ(speaker->SetMicPlaybackMute(true), 0);
  EXPECT_EQ(mixer.Source(0, 0, 1).controls[0].value, 1u);

  // Headphones when there are no speakers; nothing without either.
  mixer.Destination(0, 0).type = MIXERLINE_COMPONENTTYPE_DST_HEADPHONES;
  EXPECT_EQ(speaker->GetMuteState(&muted), 0);
  mixer.Destination(0, 0).type = MIXERLINE_COMPONENTTYPE_DST_LINE;
  EXPECT_EQ(speaker->GetMuteState(&muted), -1);
  EXPECT_EQ(speaker->GetSpeakerOutHareWareDevForXP(&value), -1);
  EXPECT_EQ(speaker->SetMicPlaybackMute(true), -1);

  // A mixer that cannot be opened.
  mixer.failOpen = true;
  muted = false;
  EXPECT_EQ(speaker->GetMuteState(&muted), -1);  // no answer, rather than "muted"
  EXPECT_EQ(speaker->SetSrcWaveOutDev(1), -1);
  EXPECT_EQ(mic->OnVolLinear(1), -1);
}

TEST_F(XpMixer, LaterWindowsKeepsTheMixerForXp) {
  system.version = WindowsVersion{6, 1, 1, 0, true};
  CDSOut later;
  later.SetDeviceEnumerator(enumerator.get());
  uint32_t value = 0;
  EXPECT_EQ(later.GetSpeakerOutHareWareDevForXP(&value), -1);
  EXPECT_EQ(later.SetSrcWaveOutDev(5), -1);
  EXPECT_EQ(mixer.opens, 0u);
  CDSIn laterMic;
  EXPECT_EQ(laterMic.IsLineCaptureSelected(), -1);
}

// Wine's own mixer: one destination a device, with a volume and a mute that it keeps.
class XpWineMixer : public testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    CKELDEngineStat::CreateInstance();
    system.version = WindowsVersion{5, 1, 3, 0, true};
    enumerator = CWinDeviceEnumerator::CreateEnumerator();
  }
  void TearDown() override {
    CKELDEngineStat::DestroyEngineStatInstance();
    CoUninitialize();
  }
  fake::System system;  // for the version only: the wave layer asks no endpoint
  std::unique_ptr<CWinDeviceEnumerator> enumerator;
};

TEST_F(XpWineMixer, VolumesAndMuteReachTheSystemMixer) {
  ASSERT_NE(enumerator, nullptr);
  ASSERT_GT(waveInGetNumDevs(), 0u);
  CDSIn mic;
  mic.SetDeviceEnumerator(enumerator.get());
  mic.SelDev(0);
  uint32_t before = 0, volume = 0;
  ASSERT_EQ(mic.GetVolLinear(&before), 0);
  EXPECT_EQ(mic.OnVolLinear(30000), 0);
  EXPECT_EQ(mic.GetVolLinear(&volume), 0);
  EXPECT_EQ(volume, 30000u);
  EXPECT_EQ(mic.OnVolLinear(before), 0);
  EXPECT_EQ(mic.HasLineCapture(), -1);  // Wine records the microphone only

  CDSOut speaker;
  speaker.SetDeviceEnumerator(enumerator.get());
  speaker.SelDev(0);
  ASSERT_EQ(speaker.GetSpeakerOutHareWareDevForXP(&before), 0);
  EXPECT_EQ(speaker.SetSpeakerOutHareWareDevForXP(40000), 0);
  EXPECT_EQ(speaker.GetSpeakerOutHareWareDevForXP(&volume), 0);
  EXPECT_EQ(volume, 40000u);
  EXPECT_EQ(speaker.SetSpeakerOutHareWareDevForXP(before), 0);
  bool muted = true;
  EXPECT_EQ(speaker.GetMuteState(&muted), 0);
  EXPECT_FALSE(muted);
}

}  // namespace
