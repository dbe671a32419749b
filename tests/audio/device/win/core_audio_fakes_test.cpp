// The Windows devices against fake Core Audio objects: what Wine does not offer (device
// topology, endpoint volume that can be set, hot-plug, older Windows versions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "audio/device/device_factory.h"
#include "audio/device/win/core_audio_base.h"
#include "audio/device/win/device_enumerator.h"
#include "audio/device/win/device_notification_win.h"
#include "audio/device/win/dsound_capture.h"
#include "audio/device/win/dsound_render.h"
#include "audio/device/win/fake_core_audio.h"
#include "audio/device/win/wasapi_capture.h"
#include "audio/device/win/wasapi_render.h"
#include "audio/graph/log_capture.h"
#include "audio/monitor/engine_stat.h"

namespace {

using fake::Make;
using fake::Part;

WAVEFORMATEXTENSIBLE Extensible(uint16_t bits, const GUID& sub) {
  WAVEFORMATEXTENSIBLE x{};
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x.Format.nChannels = 2;
  x.Format.nSamplesPerSec = 48000;
  x.Format.wBitsPerSample = bits;
  x.Format.nBlockAlign = static_cast<WORD>(2 * bits / 8);
  x.Format.nAvgBytesPerSec = x.Format.nBlockAlign * 48000;
  x.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  x.Samples.wValidBitsPerSample = bits;
  x.SubFormat = sub;
  return x;
}

template <class T>
std::vector<uint8_t> Bytes(const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  return {p, p + sizeof(T)};
}

class CoreAudioFakes : public testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    CKELDEngineStat::CreateInstance();
    CWinInCap::ResetBoostRequestsForTest();
    speaker = system.enumerator->Add(L"{render-1}", eRender, L"Speakers");
    headset = system.enumerator->Add(L"{render-2}", eRender, L"Headset");
    mic = system.enumerator->Add(L"{capture-1}", eCapture, L"Microphone");
    line = system.enumerator->Add(L"{capture-2}", eCapture, L"Line In");
    system.enumerator->defaultRender = L"{render-1}";
    system.enumerator->defaultCapture = L"{capture-1}";
  }
  void TearDown() override {
    CKELDEngineStat::DestroyEngineStatInstance();
    CoUninitialize();
  }
  // A microphone topology: capture volume (-34..12 dB), then the boost part.
  void GiveMicBoost(float lo, float hi, float step, float now, bool agc = false) {
    auto volume = Make<Part>(Subunit, GUID{}, L"Capture Volume");
    volume->volume = AVScopePtr<IUnknown>(Make<fake::VolumeLevel>(-34.0f, 12.0f, 1.5f, 0.0f));
    boostPart = Make<Part>(Subunit, GUID{}, L"Microphone Boost");
    boost = Make<fake::VolumeLevel>(lo, hi, step, now);
    boostPart->volume = AVScopePtr<IUnknown>(boost);
    std::vector<AVScopePtr<Part>> chain = {volume, boostPart};
    if (agc) {
      auto agcPart = Make<Part>(Subunit, GUID{}, L"AGC");
      gain = Make<fake::GainControl>();
      agcPart->agc = AVScopePtr<IUnknown>(gain);
      chain.push_back(agcPart);
    }
    mic->topology = fake::MakeTopology(kNodeMicrophone, chain);
  }

  fake::System system;
  AVScopePtr<fake::Device> speaker, headset, mic, line;
  AVScopePtr<Part> boostPart;
  AVScopePtr<fake::VolumeLevel> boost;
  AVScopePtr<fake::GainControl> gain;
};

TEST_F(CoreAudioFakes, BoostStepsAndTheFirstOffRequest) {
  GiveMicBoost(0.0f, 30.0f, 10.0f, 0.0f);
  CWinWasapiCapture device;
  uint8_t on = 9;
  EXPECT_EQ(device.GetMicBoost(&on), 1);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(device.SetMicBoost(true), 0);
  EXPECT_FLOAT_EQ(boost->level, 20.0f);
  EXPECT_EQ(device.SetMicBoostLevel(2), 0);
  EXPECT_FLOAT_EQ(boost->level, 30.0f);
  const uint32_t sets = boost->sets;
  EXPECT_EQ(device.SetMicBoostLevel(2), 0);  // at the top: nothing set
  EXPECT_EQ(boost->sets, sets);
  EXPECT_EQ(device.SetMicBoostLevel(-2), 0);
  EXPECT_FLOAT_EQ(boost->level, 20.0f);
  float level = 0, lo = 0, hi = 0, step = 0;
  EXPECT_EQ(device.GetMicBoostLevel(&level, &lo, &hi, &step), 0);
  EXPECT_FLOAT_EQ(level, 20.0f);
  EXPECT_FLOAT_EQ(hi, 30.0f);
  EXPECT_FLOAT_EQ(step, 10.0f);
  // The first request of the process to switch it off changes nothing; the second does.
  EXPECT_EQ(device.SetMicBoost(false), 0);
  EXPECT_FLOAT_EQ(boost->level, 20.0f);
  EXPECT_EQ(device.SetMicBoost(false), 0);
  EXPECT_FLOAT_EQ(boost->level, 0.0f);
  EXPECT_EQ(device.EnableHardWareAGCWASAPI(true), -1);  // no gain-control part
}

TEST_F(CoreAudioFakes, BoostWithoutStepAndWithGainControl) {
  GiveMicBoost(0.0f, 36.0f, 0.0f, 0.0f);
  {
    CWinWasapiCapture device;
    EXPECT_EQ(device.SetMicBoost(true), 0);  // a step of 0 does not divide
    EXPECT_FLOAT_EQ(boost->level, 20.0f);
    EXPECT_EQ(device.SetMicBoostLevel(1), 0);
    EXPECT_FLOAT_EQ(boost->level, 20.0f);
  }
  GiveMicBoost(0.0f, 30.0f, 10.0f, 0.0f, true);
  CWinWasapiCapture device;
  EXPECT_EQ(device.EnableHardWareAGCWASAPI(true), 0);
  EXPECT_TRUE(gain->enabled);
  uint8_t on = 0;
  EXPECT_EQ(device.GetMicBoost(&on), 1);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(device.SetMicBoost(false), 0);
  EXPECT_FALSE(gain->enabled);
  EXPECT_FLOAT_EQ(boost->level, 0.0f);  // the boost part is left alone
  float level = 5.0f;
  EXPECT_EQ(device.GetMicBoostLevel(&level, nullptr, nullptr, nullptr), 0);
  EXPECT_FLOAT_EQ(level, 5.0f);  // nothing written with a gain-control part
}

TEST_F(CoreAudioFakes, NoBoostPartAnswersNoBoost) {
  CWinWasapiCapture device;  // no topology at all, as under Wine
  uint8_t on = 9;
  EXPECT_EQ(device.GetMicBoost(&on), 0);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(device.SetMicBoost(true), -1);
  float v[4];
  EXPECT_EQ(device.GetMicBoostLevel(&v[0], &v[1], &v[2], &v[3]), -1);
  EXPECT_FLOAT_EQ(v[0], -1.0f);
  EXPECT_FLOAT_EQ(v[3], -1.0f);
}

TEST_F(CoreAudioFakes, HardwareVolumeAndMute) {
  CWinWasapiCapture device;
  EXPECT_EQ(device.SetVolume(65535), 0);
  EXPECT_FLOAT_EQ(mic->volume->scalar, 1.0f);
  EXPECT_EQ(device.SetVolume(0), 0);  // never fully off
  EXPECT_NEAR(mic->volume->scalar, 99.0f / 65535.0f, 1e-6f);
  mic->volume->scalar = 0.25f;
  uint32_t volume = 0;
  EXPECT_EQ(device.GetVolume(&volume), 0);
  EXPECT_NEAR(volume, 16384, 1);
  float db = 0.0f;
  EXPECT_EQ(device.GetCurfDBVol(&db), 0);
  EXPECT_FLOAT_EQ(db, -6.0f);
  EXPECT_EQ(device.SetMute(false), 0);
  bool muted = true;
  EXPECT_EQ(device.GetMuteState(&muted), 0);
  EXPECT_FALSE(muted);

  CWinWasapiRender render;
  EXPECT_EQ(render.SetAudioEndpointVolume(1.5f), 0);
  EXPECT_FLOAT_EQ(speaker->volume->scalar, 1.0f);
  EXPECT_EQ(render.SetAudioEndpointVolume(-0.1f), -1);
  EXPECT_FLOAT_EQ(speaker->volume->scalar, 1.0f);
  float read = 0.0f;
  EXPECT_EQ(render.GetAudioEndpointVolume(&read), 0);
  EXPECT_FLOAT_EQ(CKELDEngineStat::GetInstance()->facts.endpointVolumeRangeDb[0], -64.0f);
  EXPECT_EQ(render.SetAudioEndpointMute(true), 0);
  EXPECT_TRUE(speaker->volume->mute);
}

// A 96000 Hz, four-channel microphone is opened as 48000 Hz stereo with the system's
// conversion, once more after a busy answer, and un-muted; its packets of any size (a silent
// one among them) come out as 20 ms frames with their age.
TEST_F(CoreAudioFakes, WasapiCaptureOpensAWideEndpointAndCutsItsPackets) {
  mic->SetFormat(96000, 4, 16);
  mic->client = Make<fake::AudioClient>();
  fake::AudioClient& c = *mic->client;
  c.busyAnswers = 1;
  std::unique_ptr<CAudCapBase> device = CWinWasapiCapture::Create();
  ASSERT_NE(device, nullptr);
  const AudioFormat* out = device->OutputType()->GetAudioFormatPtr();
  EXPECT_EQ(out->sampleRate, 48000u);
  EXPECT_EQ(out->channels, 2u);
  device->GetDeviceEvent()->Signal();  // ends the wait before the retry at once
  ASSERT_EQ(device->InitCapture(), 0);
  EXPECT_EQ(c.initializeCalls, 2);
  EXPECT_EQ(c.streamFlags, static_cast<DWORD>(0x880C0000));
  EXPECT_EQ(c.bufferUnits, 10000000);
  EXPECT_EQ(c.format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(c.format.nSamplesPerSec, 48000u);
  EXPECT_EQ(c.format.nChannels, 2u);
  EXPECT_EQ(c.format.wBitsPerSample, 16u);
  EXPECT_EQ(c.format.nBlockAlign, 4u);
  EXPECT_EQ(c.format.nAvgBytesPerSec, 192000u);
  EXPECT_EQ(c.format.cbSize, 0u);
  EXPECT_NE(c.event, nullptr);
  EXPECT_EQ(mic->volume->mute, FALSE);
  uint8_t status = 0;
  device->GetDevStatusFlags(&status);
  EXPECT_NE(status & kDevStatusCaptureStereo, 0);

  const auto packet = [](uint32_t frames, uint8_t value, DWORD flags, UINT64 qpc) {
    return fake::AudioClient::Packet{std::vector<uint8_t>(frames * 4, value), frames, flags, qpc};
  };
  c.packets = {packet(480, 1, 0, 1000000), packet(480, 9, AUDCLNT_BUFFERFLAGS_SILENT, 1100000),
               packet(1440, 5, 0, 1200000)};
  c.qpcNow = 1300000;
  std::vector<uint8_t> frame(3840);
  uint32_t word = 0, buffered = 0;
  uint64_t position = 0;
  // Ten milliseconds of audio, ten of silence: the frame began with the first packet, 30 ms
  // ago, so 10 ms more than the frame itself are waiting.
  ASSERT_EQ(device->FillBuffer(frame.data(), 3840, &word, &buffered, &position), 3840);
  std::vector<uint8_t> expected(1920, 1);
  expected.resize(3840, 0);
  EXPECT_EQ(frame, expected);
  EXPECT_EQ(buffered, 1920u);
  EXPECT_EQ(position, 1300000u);
  // A packet of a frame and a half: one frame now, with more data waiting the capture thread
  // is woken again; the half stays for the next frame.
  c.padding = 480;
  device->GetWakeEvent()->Wait(0);
  ASSERT_EQ(device->FillBuffer(frame.data(), 3840, &word, &buffered, &position), 3840);
  EXPECT_EQ(frame, std::vector<uint8_t>(3840, 5));
  EXPECT_EQ(buffered, 0u);
  EXPECT_TRUE(device->GetWakeEvent()->Wait(0));
  EXPECT_EQ(device->FillBuffer(frame.data(), 3840, &word, &buffered, &position), 0);
  EXPECT_EQ(device->UninitCapture(), 0);
  EXPECT_EQ(device->FillBuffer(frame.data(), 3840, &word, &buffered, &position), 0);
}

TEST_F(CoreAudioFakes, JacksReachTheStatistics) {
  auto jacks = Make<fake::Jacks>();
  jacks->jacks = {{3, 0}, {1, 2}};  // internal, then a 3.5 mm front jack
  speaker->topology = fake::MakeTopology(GUID{}, {}, jacks);
  auto micJacks = Make<fake::Jacks>();
  micJacks->jacks = {{1, 1}};
  mic->topology = fake::MakeTopology(kNodeMicrophone, {}, micJacks);
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  CWinWasapiRender render;
  render.SelDev(0);
  EXPECT_TRUE(stat->facts.jack);
  EXPECT_TRUE(stat->facts.jack35mm);
  uint32_t type = 0, place = 0;
  EXPECT_EQ(GetJackDescription(speaker.get(), 1, &type, &place), 0);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(place, 2u);
  EXPECT_EQ(GetJackDescription(speaker.get(), 2, &type, &place), -1);
  // Values outside the driver's tables are refused, not used as indices.
  jacks->jacks = {{42, 0}};
  EXPECT_EQ(GetJackDescription(speaker.get(), 0, &type, &place), -1);
  render.SelDev(1);  // a speaker without topology
  EXPECT_FALSE(stat->facts.jack);

  std::unique_ptr<CAudCapBase> capture = CWinWasapiCapture::Create();
  EXPECT_TRUE(stat->facts.captureIs35mmMic);
  micJacks->jacks = {{1, 1}, {3, 0}};
  int32_t index = 0;
  capture->SelDevInternal(&index);
  EXPECT_FALSE(stat->facts.captureIs35mmMic);
}

// A laptop's own microphone: every jack internal by type and not on the outside of the case.
TEST_F(CoreAudioFakes, InternalMicrophoneFromItsJacks) {
  struct Case {
    bool laptop;
    std::vector<std::pair<uint32_t, uint32_t>> jacks;  // connection type, location
    bool internal;
  };
  const Case cases[] = {
      {true, {{3, 0}}, true},           // internal ATAPI, location unknown
      {true, {{6, 13}, {7, 9}}, true},  // other digital and other analog, inside the case
      {false, {{3, 0}}, false},         // not a laptop
      {true, {}, false},                // no jack
      {true, {{1, 0}}, false},          // a 3.5 mm jack
      {true, {{3, 2}}, false},          // on the front
      {true, {{3, 0}, {7, 7}}, false},  // one jack on the rear panel
      {true, {{7, 5}, {0, 0}}, false},  // one jack of unknown type
  };
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  auto jacks = Make<fake::Jacks>();
  mic->topology = fake::MakeTopology(kNodeMicrophone, {}, jacks);
  CWinWasapiCapture device;
  for (const Case& c : cases) {
    stat->facts.laptop = c.laptop;
    jacks->jacks = c.jacks;
    EXPECT_EQ(device.CurrentDeviceIsInternalMic(), c.internal)
        << c.laptop << " " << c.jacks.size() << " jacks";
  }
  stat->facts.laptop = true;
  jacks->jacks = {{3, 0}};
  mic->topology.reset();
  EXPECT_FALSE(device.CurrentDeviceIsInternalMic()) << "an endpoint without topology";
}

TEST_F(CoreAudioFakes, SourceSelectionByJackUsesTheEndpointPosition) {
  mic->topology = fake::MakeTopology(kNodeMicrophone, {});
  line->topology = fake::MakeTopology(kNodeLineInput, {});
  CWinWasapiCapture device;
  EXPECT_EQ(device.HasLineCapture(), 0);
  EXPECT_EQ(device.SelectLineCapture(), 0);
  uint32_t selected = 9;
  device.GetSelDev(&selected);
  EXPECT_EQ(selected, 1u);  // the second endpoint, not the one after it
  EXPECT_EQ(device.SelectMicCapture(), 0);
  device.GetSelDev(&selected);
  EXPECT_EQ(selected, 0u);
  EXPECT_EQ(device.IsLineCaptureSelected(), -1);
  line->topology.reset();
  EXPECT_EQ(device.HasLineCapture(), -1);
  EXPECT_EQ(device.SelectLineCapture(), -1);
}

TEST_F(CoreAudioFakes, FormatsComeOutAsSixteenBitPcm) {
  CWindwosCoreAudioBase base("Render", eRender);
  const struct {
    std::vector<uint8_t> blob;
    int32_t result;
    WORD tag, bits, align;
    DWORD bytesPerSecond;
  } cases[] = {
      {Bytes(WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 384000, 8, 32, 0}), 0, 1, 16, 4,
       192000},
      {Bytes(Extensible(32, kSubFormatFloat)), 0, WAVE_FORMAT_EXTENSIBLE, 16, 4, 192000},
      {Bytes(Extensible(24, kSubFormatPcm)), 0, WAVE_FORMAT_EXTENSIBLE, 16, 4, 192000},
      {Bytes(WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 288000, 6, 24, 0}), -1, 0, 0, 0, 0},
      {Bytes(WAVEFORMATEX{0x55, 2, 48000, 0, 0, 0, 0}), -1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    speaker->store->format = c.blob;
    CoTaskPtr<WAVEFORMATEX> f;
    ASSERT_EQ(base.LoadFormat(speaker.get(), &f), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(f->wFormatTag, c.tag);
    EXPECT_EQ(f->wBitsPerSample, c.bits);
    EXPECT_EQ(f->nBlockAlign, c.align);
    EXPECT_EQ(f->nAvgBytesPerSec, c.bytesPerSecond);
    if (c.tag == WAVE_FORMAT_EXTENSIBLE) {
      const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f.get());
      EXPECT_TRUE(IsEqualGUID(x->SubFormat, kSubFormatPcm));
      EXPECT_EQ(x->Samples.wValidBitsPerSample, 16);
    }
  }
  // A blob shorter than the extension it announces is refused.
  std::vector<uint8_t> cut = Bytes(Extensible(32, kSubFormatFloat));
  cut.resize(sizeof(WAVEFORMATEX) + 4);
  speaker->store->format = cut;
  CoTaskPtr<WAVEFORMATEX> f;
  EXPECT_EQ(base.LoadFormat(speaker.get(), &f), -1);
  speaker->store->format.resize(10);
  EXPECT_EQ(base.LoadFormat(speaker.get(), &f), -1);
}

// Watches the system's task memory: what was allocated while it was installed and is not freed.
class TaskMemorySpy final : public IMallocSpy {
 public:
  bool Live(void* p) const { return live_.count(p) != 0; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IMallocSpy)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    return S_OK;
  }
  // Lives as long as the program: the system may keep it past its revocation.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T bytes) override { return bytes; }
  void* STDMETHODCALLTYPE PostAlloc(void* p) override {
    if (p) live_.insert(p);
    return p;
  }
  void* STDMETHODCALLTYPE PreFree(void* p, BOOL) override {
    live_.erase(p);
    return p;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* p, SIZE_T bytes, void** next, BOOL) override {
    live_.erase(p);
    *next = p;
    return bytes;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* p, BOOL) override {
    if (p) live_.insert(p);
    return p;
  }
  void* STDMETHODCALLTYPE PreGetSize(void* p, BOOL) override { return p; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T bytes, BOOL) override { return bytes; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* p, BOOL) override { return p; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int did) override { return did; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

 private:
  std::set<void*> live_;
};

// The capture endpoint's trial of plain formats: at each rate of (its own, 48000, 44100, 16000,
// 8000) stereo then mono, 16-bit PCM, until the system accepts one with S_OK; the closest
// matches that the system proposes for the others are freed.
TEST_F(CoreAudioFakes, CaptureFormatTrialTakesTheFirstAcceptedPlainFormat) {
  CWindwosCoreAudioBase base("Capture", eCapture);
  mic->client = Make<fake::AudioClient>();
  fake::AudioClient& c = *mic->client;
  c.acceptRate = 16000;
  c.acceptChannels = 1;
  c.proposeClosest = true;
  mic->store->format = Bytes(WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT, 6, 96000, 2304000, 24, 32, 0});
  static TaskMemorySpy spy;
  ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
  CoTaskPtr<WAVEFORMATEX> f;
  const int32_t loaded = base.LoadFormat(mic.get(), &f);
  const std::vector<void*> given = c.closestGiven;
  ASSERT_EQ(loaded, 0);
  const WAVEFORMATEX accepted = *f;
  f.reset();
  CoRevokeMallocSpy();
  EXPECT_EQ(accepted.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(accepted.nSamplesPerSec, 16000u);
  EXPECT_EQ(accepted.nChannels, 1u);
  EXPECT_EQ(accepted.wBitsPerSample, 16u);
  EXPECT_EQ(accepted.nBlockAlign, 2u);
  EXPECT_EQ(accepted.nAvgBytesPerSec, 32000u);
  EXPECT_EQ(CKELDEngineStat::GetInstance()->facts.captureChannels, 6);
  const std::vector<std::pair<DWORD, WORD>> order = {{96000, 2}, {96000, 1}, {48000, 2},
                                                     {48000, 1}, {44100, 2}, {44100, 1},
                                                     {16000, 2}, {16000, 1}};
  ASSERT_EQ(c.asked.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const WAVEFORMATEX& a = c.asked[i];
    EXPECT_EQ(a.nSamplesPerSec, order[i].first) << i;
    EXPECT_EQ(a.nChannels, order[i].second) << i;
    EXPECT_EQ(a.wFormatTag, WAVE_FORMAT_PCM) << i;
    EXPECT_EQ(a.wBitsPerSample, 16u) << i;
    EXPECT_EQ(a.nBlockAlign, 2u * order[i].second) << i;
    EXPECT_EQ(a.nAvgBytesPerSec, 2u * order[i].second * order[i].first) << i;
    EXPECT_EQ(a.cbSize, 0u) << i;
  }
  ASSERT_EQ(given.size(), order.size() - 1);
  for (void* p : given) EXPECT_FALSE(spy.Live(p)) << "a closest match was not freed";

  // When none of the ten is accepted the format stays exactly as it was read.
  c.asked.clear();
  c.acceptRate = 0;
  WAVEFORMATEXTENSIBLE read = Extensible(24, kSubFormatPcm);
  WAVEFORMATEXTENSIBLE trial = read;
  EXPECT_EQ(base.IsSupportMonoOrStereoWhenDeviceIsMultiChannel(mic.get(), &trial.Format), 0);
  EXPECT_EQ(c.asked.size(), 10u);
  EXPECT_EQ(std::memcmp(&trial, &read, sizeof(read)), 0);
  // A render endpoint is not tried.
  speaker->client = Make<fake::AudioClient>();
  CWindwosCoreAudioBase render("Render", eRender);
  CoTaskPtr<WAVEFORMATEX> rendered;
  EXPECT_EQ(render.LoadFormat(speaker.get(), &rendered), 0);
  EXPECT_TRUE(speaker->client->asked.empty());
}

TEST_F(CoreAudioFakes, SelectionByPositionAndDefault) {
  CWindwosCoreAudioBase base("Render", eRender);
  EXPECT_EQ(base.SelectDevice(eRender, -1), 0);
  EXPECT_EQ(base.SelectedIndex(), 0);
  EXPECT_EQ(base.SelectedName(), "Speakers");
  EXPECT_EQ(base.SelectDevice(eRender, 1), 0);
  EXPECT_FALSE(base.UseDefault());
  EXPECT_EQ(base.SelectedId(), "{render-2}");
  // An index past the list keeps the selection, also the choice of the default.
  EXPECT_EQ(base.SelectDevice(eRender, -1), 0);
  EXPECT_EQ(base.SelectDevice(eRender, 2), -1);
  EXPECT_TRUE(base.UseDefault());
  EXPECT_EQ(base.SelectedIndex(), 0);
  // The default's position is looked up by its id.
  system.enumerator->defaultRender = L"{render-2}";
  EXPECT_EQ(base.SelectDevice(eRender, -1), 0);
  EXPECT_EQ(base.SelectedIndex(), 1);
  EXPECT_EQ(base.SelectedName(), "Headset");
  // Without a default endpoint the default stays chosen for the next open.
  system.enumerator->defaultRender = L"{gone}";
  EXPECT_EQ(base.SelectDevice(eRender, -1), -1);
  EXPECT_TRUE(base.UseDefault());
  char name[8];
  EXPECT_EQ(base.GetDeviceName(eRender, 0, name, sizeof(name), nullptr, 0), 0);
  EXPECT_STREQ(name, "Speaker");  // cut to the buffer
}

// The devices' identity: the selected endpoint's id and the ids of all endpoints of the flow,
// each failure marked in the operation trace.
TEST_F(CoreAudioFakes, DeviceIdsAndTheirTraceBit) {
  CWinWasapiCapture capture;
  CWinWasapiRender render;
  std::wstring id;
  std::vector<std::wstring> ids;
  EXPECT_EQ(capture.GetCurrentDeviceId(&id), 0);
  EXPECT_EQ(id, L"{capture-1}");
  EXPECT_EQ(render.GetAllDeviceIds(&ids), 0);
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"{render-1}", L"{render-2}"}));
  uint32_t bits = 0;
  capture.GetDevOpTrace(&bits);
  EXPECT_EQ(bits & kTraceDeviceId, 0u);
  render.GetDevOpTrace(&bits);
  EXPECT_EQ(bits & kTraceDeviceId, 0u);
  system.enumerator->defaultCapture = L"{gone}";
  EXPECT_EQ(capture.GetCurrentDeviceId(&id), -1);
  // The list is taken through an enumerator made for the call.
  system.failCreate = true;
  EXPECT_EQ(render.GetAllDeviceIds(&ids), -1);
  EXPECT_TRUE(ids.empty());
  capture.GetDevOpTrace(&bits);
  EXPECT_NE(bits & kTraceDeviceId, 0u);
  render.GetDevOpTrace(&bits);
  EXPECT_NE(bits & kTraceDeviceId, 0u);
}

TEST(BoostControlName, BoostWordsInEitherScript) {
  const struct {
    const wchar_t* text;
    int32_t boost;
  } cases[] = {
      {L"Microphone Boost", 1}, {L"mic boost", 1},  {L"MIC BOOST", 0},  {L"Microphone", 0},
      {L"麦克风增强", 1},       {L"麦克风加强", 1}, {L"麥克風增強", 1}, {L"前置加強", 1},
      {L"麦克风音量", 0},       {L"", 0},           {nullptr, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBoostControlName(c.text), c.boost) << (c.text ? "text" : "null");
  }
}

class Receiver final : public IDeviceNotification {
 public:
  struct Event {
    std::string kind;
    int32_t flow;
    std::wstring name, id;
    int32_t code;
  };
  std::vector<Event> events;
  int32_t OnNewDeviceAdded(int32_t f, const wchar_t* n, const wchar_t* i) override {
    events.push_back({"added", f, n, i, 0});
    return 0;
  }
  int32_t OnCurrentDeviceUnuseable(int32_t f, const wchar_t* n, const wchar_t* i) override {
    events.push_back({"unusable", f, n, i, 0});
    return 0;
  }
  int32_t OnDefaultDeviceChanged(int32_t f, const wchar_t* n, const wchar_t* i) override {
    events.push_back({"default", f, n, i, 0});
    return 0;
  }
  int32_t OnPropertyValueChanged(int32_t f, const wchar_t* n, const wchar_t* i,
                                 int32_t c) override {
    events.push_back({"format", f, n, i, c});
    return 0;
  }
};

TEST_F(CoreAudioFakes, PlugAndUnplugEventsWithoutRepeats) {
  Receiver receiver;
  AVScopePtr<CWin32DeviceNotification> holder;
  EXPECT_EQ(CWin32DeviceNotification::Create(&holder, nullptr), -1);
  EXPECT_FALSE(holder);
  ASSERT_EQ(CWin32DeviceNotification::Create(&holder, &receiver), 0);
  ASSERT_EQ(system.enumerator->clients.size(), 1u);
  IMMNotificationClient* client = system.enumerator->clients[0];
  const PROPERTYKEY nameKey = kKeyFriendlyName;
  const PROPERTYKEY formatKey = kKeyDeviceFormat;
  client->OnDeviceStateChanged(L"{capture-1}", DEVICE_STATE_UNPLUGGED);
  client->OnDeviceStateChanged(L"{capture-1}", DEVICE_STATE_UNPLUGGED);  // a repeat
  client->OnDeviceStateChanged(L"{capture-1}", DEVICE_STATE_ACTIVE);
  client->OnDeviceStateChanged(L"{capture-1}", DEVICE_STATE_UNPLUGGED);
  client->OnDefaultDeviceChanged(eRender, eCommunications, L"{render-2}");
  client->OnDefaultDeviceChanged(eRender, eConsole, L"{render-2}");
  client->OnDefaultDeviceChanged(eRender, eConsole, nullptr);  // no default left
  client->OnPropertyValueChanged(L"{capture-2}", nameKey);
  client->OnPropertyValueChanged(L"{capture-2}", formatKey);
  client->OnPropertyValueChanged(L"{render-1}", formatKey);
  client->OnDeviceStateChanged(L"{unknown}", DEVICE_STATE_ACTIVE);
  const std::vector<std::string> kinds = {"unusable", "added",  "unusable",
                                          "default",  "format", "format"};
  ASSERT_EQ(receiver.events.size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(receiver.events[i].kind, kinds[i]) << i;
  EXPECT_EQ(receiver.events[0].name, L"Microphone");
  EXPECT_EQ(receiver.events[0].flow, kDataFlowCapture);
  EXPECT_EQ(receiver.events[3].id, L"{render-2}");
  EXPECT_EQ(receiver.events[4].code, kFormatChangedCapture);
  EXPECT_EQ(receiver.events[5].code, kFormatChangedRender);

  // The system may still hold the object after Destroy: it stays alive and calls nobody.
  client->AddRef();
  EXPECT_EQ(CWin32DeviceNotification::Destroy(&holder), 0);
  EXPECT_FALSE(holder);
  EXPECT_TRUE(system.enumerator->clients.empty());
  EXPECT_NE(client->OnDeviceStateChanged(L"{capture-2}", DEVICE_STATE_UNPLUGGED), S_OK);
  EXPECT_EQ(receiver.events.size(), kinds.size());
  client->Release();
  EXPECT_EQ(CWin32DeviceNotification::Destroy(&holder), -1);
}

// A receiver whose format-change handler runs while another object's format change arrives (the
// system may call two registered objects at once): each object guards only its own handler.
class NestingReceiver final : public IDeviceNotification {
 public:
  IMMNotificationClient* other = nullptr;
  HRESULT nested = E_FAIL;
  uint32_t formats = 0;
  int32_t OnNewDeviceAdded(int32_t, const wchar_t*, const wchar_t*) override { return 0; }
  int32_t OnCurrentDeviceUnuseable(int32_t, const wchar_t*, const wchar_t*) override { return 0; }
  int32_t OnDefaultDeviceChanged(int32_t, const wchar_t*, const wchar_t*) override { return 0; }
  int32_t OnPropertyValueChanged(int32_t, const wchar_t*, const wchar_t* id, int32_t) override {
    ++formats;
    if (other) nested = other->OnPropertyValueChanged(id, kKeyDeviceFormat);
    return 0;
  }
};

TEST_F(CoreAudioFakes, FormatChangesReachEveryObjectWhileAnotherHandlesOne) {
  NestingReceiver first;
  Receiver second;
  AVScopePtr<CWin32DeviceNotification> a, b;
  ASSERT_EQ(CWin32DeviceNotification::Create(&a, &first), 0);
  ASSERT_EQ(CWin32DeviceNotification::Create(&b, &second), 0);
  ASSERT_EQ(system.enumerator->clients.size(), 2u);
  first.other = system.enumerator->clients[1];
  system.enumerator->clients[0]->OnPropertyValueChanged(L"{render-1}", kKeyDeviceFormat);
  EXPECT_EQ(first.formats, 1u);
  EXPECT_EQ(first.nested, S_OK);
  ASSERT_EQ(second.events.size(), 1u);
  EXPECT_EQ(second.events[0].code, kFormatChangedRender);
  // Once the handler has ended, the first object takes the next change again.
  first.other = nullptr;
  system.enumerator->clients[0]->OnPropertyValueChanged(L"{capture-1}", kKeyDeviceFormat);
  EXPECT_EQ(first.formats, 2u);
  CWin32DeviceNotification::Destroy(&a);
  CWin32DeviceNotification::Destroy(&b);
}

TEST_F(CoreAudioFakes, DevicesFlagTheirOwnDataFlowOnly) {
  CWinWasapiRender render;
  CWinWasapiCapture capture;
  ASSERT_EQ(system.enumerator->clients.size(), 2u);
  DeviceEvent changed;
  render.SetDeviceChangeEvent(&changed);
  const std::vector<IMMNotificationClient*> clients = system.enumerator->clients;
  for (IMMNotificationClient* c : clients) c->OnDeviceStateChanged(L"{render-2}", 4);
  EXPECT_EQ(render.GetDevFlag(), 1);
  EXPECT_EQ(capture.GetDevFlag(), 0);
  EXPECT_TRUE(changed.Wait(0));
  for (IMMNotificationClient* c : clients) c->OnDeviceStateChanged(L"{capture-2}", 4);
  EXPECT_EQ(capture.GetDevFlag(), 1);
  render.SelDev(0);  // a selection that finds endpoints clears it
  EXPECT_EQ(render.GetDevFlag(), 0);
}

TEST_F(CoreAudioFakes, OlderWindowsVersions) {
  system.version = WindowsVersion{6, 0, 0, 0, true};
  EXPECT_EQ(CWinWasapiRender::Create(), nullptr);
  EXPECT_EQ(CWinWasapiCapture::Create(), nullptr);
  // Before Windows 7 the DirectSound microphone is the one that the factories give.
  ResetDeviceFactoriesForTest();
  std::unique_ptr<CAudCapBase> older = CreateCaptureDevice();
  ASSERT_NE(older, nullptr);
  EXPECT_STREQ(older->GetName(), "DSIn");
  older.reset();
  ResetDeviceFactoriesForTest();
  system.version = WindowsVersion{6, 1, 1, 0, true};
  EXPECT_NE(CWinWasapiCapture::Create(), nullptr);
  // Windows XP: no Core Audio for volume, boost and mute.
  system.version = WindowsVersion{5, 1, 3, 0, true};
  GiveMicBoost(0.0f, 30.0f, 10.0f, 0.0f);
  CWinWasapiCapture xp;
  EXPECT_EQ(xp.IsCoreAudioOS(), 0);
  EXPECT_EQ(xp.SetMicBoost(true), -1);
  EXPECT_FLOAT_EQ(boost->level, 0.0f);
  EXPECT_EQ(xp.EnableHardWareAGCWASAPI(true), -1);
  EXPECT_EQ(xp.OnVolLinear(1000), -1);
  float db = 0.0f;
  EXPECT_EQ(xp.GetCurfDBVol(&db), -1);
  CWinWasapiRender render;
  bool muted = false;
  EXPECT_EQ(render.GetMuteState(&muted), -1);
  uint32_t value = 0;
  EXPECT_EQ(render.GetSpeakerOutHareWareDevForXP(&value), -1);
}

}  // namespace

namespace {

DeviceListEntry Preferred(const char* name) {
  DeviceListEntry e{};
  std::snprintf(e.name, sizeof(e.name), "%s", name);
  e.length = static_cast<int32_t>(std::strlen(name));
  return e;
}

TEST_F(CoreAudioFakes, EnumeratorNamesSelectsAndPrefers) {
  std::unique_ptr<CWinDeviceEnumerator> e = CWinDeviceEnumerator::CreateEnumerator();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetPlayoutDeviceNum(), 2u);
  EXPECT_EQ(e->GetRecordingDeviceNum(), 2u);
  char name[512] = "", id[512] = "";
  EXPECT_EQ(e->GetRecordingDeviceName(1, name, sizeof(name), id, sizeof(id)), 0);
  EXPECT_STREQ(name, "Line In");
  EXPECT_STREQ(id, "{capture-2}");
  EXPECT_EQ(e->GetRecordingDeviceName(2, name, sizeof(name), id, sizeof(id)), -1);
  // The default follows the system when it changes.
  EXPECT_EQ(e->SelectRecordingDevice(-1), 0);
  EXPECT_EQ(e->GetCurrentRecordingDeviceName(name, sizeof(name), id, sizeof(id)), 0);
  EXPECT_STREQ(name, "Microphone");
  system.enumerator->defaultCapture = L"{capture-2}";
  std::vector<wchar_t> text(64);
  uint32_t size = static_cast<uint32_t>(text.size() * sizeof(wchar_t));
  EXPECT_EQ(e->GetCurrentRecordingDeviceId(kDeviceIdCoreAudio, text.data(), &size), 0);
  EXPECT_EQ(std::wstring(text.data()), L"{capture-2}");
  EXPECT_EQ(size, 24u);
  // A buffer too small for the id and its terminator is not written, and learns the size.
  std::fill(text.begin(), text.end(), L'#');
  uint32_t small = 22;
  EXPECT_EQ(e->GetCurrentRecordingDeviceId(kDeviceIdCoreAudio, text.data(), &small), -1);
  EXPECT_EQ(small, 24u);
  EXPECT_EQ(text[0], L'#');
  // The size protocol, and the DirectSound GUID from the endpoint's property.
  uint32_t asked = 0;
  EXPECT_EQ(e->GetCurrentPlayoutDeviceId(kDeviceIdDirectSound, nullptr, &asked), 0);
  EXPECT_EQ(asked, 16u);
  asked = 0;
  EXPECT_EQ(e->GetCurrentPlayoutDeviceId(kDeviceIdWave, nullptr, &asked), 0);
  EXPECT_EQ(asked, 4u);
  speaker->store->guid = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
  EXPECT_EQ(e->SelectPlayoutDevice(0), 0);
  GUID guid{};
  uint32_t guidSize = 16;
  EXPECT_EQ(e->GetCurrentPlayoutDeviceId(kDeviceIdDirectSound, &guid, &guidSize), 0);
  EXPECT_EQ(guid.Data1, 0x01234567u);
  EXPECT_EQ(e->GetCurrentPlayoutDeviceId(7, &guid, &guidSize), -1);
  HMIXER mixer = nullptr;
  MIXERCAPSW caps{};
  EXPECT_EQ(e->OpenMixer(2, &mixer, &caps), -1);
  // A preferred name present among the devices overrides the index asked for.
  EXPECT_EQ(e->SetDeviceList(nullptr, 1), -1);
  const DeviceListEntry list[] = {Preferred("Nowhere"), Preferred("Headset")};
  EXPECT_EQ(e->SetDeviceList(list, 2), 0);
  EXPECT_EQ(e->MapDeviceListIndex(eRender), 1);
  EXPECT_EQ(e->MapDeviceListIndex(eCapture), -1);
  {
    LogCapture log;
    EXPECT_EQ(e->SelectPlayoutDevice(0), 0);
    EXPECT_TRUE(log.Contains("[Info][Conf] Sel Rnd Device--0, Actual Device--1\n"));
  }
  EXPECT_EQ(e->GetCurrentPlayoutDeviceName(name, sizeof(name), id, sizeof(id)), 0);
  EXPECT_STREQ(name, "Headset");
  // A failed selection leaves no current device.
  EXPECT_EQ(e->SelectRecordingDevice(5), -1);
  EXPECT_EQ(e->GetCurrentRecordingDeviceName(name, sizeof(name), id, sizeof(id)), -1);
}

// Each failure is logged in the texts of the layer that failed.
TEST_F(CoreAudioFakes, EnumeratorFailuresNameTheirLayer) {
  char name[512] = "", id[512] = "";
  {
    std::unique_ptr<CWinDeviceEnumerator> core = CWinDeviceEnumerator::CreateEnumerator();
    ASSERT_NE(core, nullptr);
    LogCapture log;
    // Wine's wave and mixer devices are not the fake endpoints.
    int32_t wave = 0;
    uint32_t size = 4;
    EXPECT_EQ(core->SelectPlayoutDevice(0), 0);
    EXPECT_EQ(core->GetCurrentPlayoutDeviceId(kDeviceIdWave, &wave, &size), -1);
    EXPECT_TRUE(log.Contains(
        "[Error] WinDeviceEnumeratorCore -- GetDeviceWaveOutIndex, Find WaveOutId Failed.\n"));
    HMIXER mixer = nullptr;
    MIXERCAPSW caps{};
    EXPECT_EQ(core->OpenMixer(eCapture, &mixer, &caps), -1);
    EXPECT_TRUE(
        log.Contains("[Error] WinDeviceEnumeratorCore -- GetDeviceMixerIndex, Find "
                     "MixerId Failed, DataFlow: 1.\n"));
  }
  system.failCreate = true;
  std::unique_ptr<CWinDeviceEnumerator> none = CWinDeviceEnumerator::CreateEnumerator();
  ASSERT_NE(none, nullptr);
  system.failCreate = false;
  {
    LogCapture log;
    EXPECT_EQ(none->GetPlayoutDeviceNum(), 0u);
    EXPECT_TRUE(
        log.Contains("[Error] WinDeviceEnumeratorCore -- _GetDeviceNum, "
                     "EnumAudioEndpoints Failed, DataFlow: 0, Error Code: 0x"));
    EXPECT_EQ(none->SelectRecordingDevice(0), -1);
    EXPECT_EQ(log.messages().back(),
              "[Error] WinDeviceEnumeratorCore -- SelectRecordingDevice, Generic Error.\n");
  }
  system.version = WindowsVersion{6, 0, 0, 0, true};
  std::unique_ptr<CWinDeviceEnumerator> older = CWinDeviceEnumerator::CreateEnumerator();
  ASSERT_TRUE(older->UsesWaveLayer());
  LogCapture log;
  EXPECT_EQ(older->SelectRecordingDevice(99), -1);
  EXPECT_EQ(older->GetCurrentRecordingDeviceName(name, sizeof(name), id, sizeof(id)), -1);
  EXPECT_TRUE(
      log.Contains("[Error] WinDeviceEnumeratorWave -- GetRecordingDeviceName, Index is "
                   "out of range, Index: 99.\n"));
  EXPECT_TRUE(log.Contains(
      "[Error] WinDeviceEnumeratorWave -- SelectRecordingDevice, Failed, Index: 99.\n"));
  EXPECT_TRUE(
      log.Contains("[Error] WinDeviceEnumeratorWave -- GetCurrentRecordingDeviceName, "
                   "Name or Guid is Unusable.\n"));
  EXPECT_FALSE(log.Contains("WinDeviceEnumeratorCore"));
}

TEST_F(CoreAudioFakes, DirectSoundDevicesUseTheEnumerator) {
  std::unique_ptr<CWinDeviceEnumerator> e = CWinDeviceEnumerator::CreateEnumerator();
  CDSOut out;
  uint32_t count = 0;
  EXPECT_EQ(out.GetDevCnt(&count), -1);
  out.SetDeviceEnumerator(e.get());
  EXPECT_EQ(out.GetDevCnt(&count), 0);
  EXPECT_EQ(count, 2u);
  char name[512] = "", id[512] = "";
  EXPECT_EQ(out.GetCurrentDeviceInfo(name, sizeof(name), id, sizeof(id)), 0);
  EXPECT_STREQ(name, "Speakers");
  CDSIn in;
  in.SetDeviceEnumerator(e.get());
  EXPECT_EQ(in.GetDevCnt(&count), 0);
  EXPECT_EQ(in.GetDevName(1, name, sizeof(name), id, sizeof(id)), 0);
  EXPECT_STREQ(name, "Line In");
  // Wine's DirectSound lists other devices than the fakes: no GUID matches, the first is used.
  speaker->store->guid = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
  EXPECT_EQ(out.SelDev(0), 0);
  uint32_t selected = 9;
  out.GetSelDev(&selected);
  EXPECT_EQ(selected, 0u);
  // Before Windows 7 the enumerator lists the wave devices instead.
  system.version = WindowsVersion{6, 0, 0, 0, true};
  std::unique_ptr<CWinDeviceEnumerator> older = CWinDeviceEnumerator::CreateEnumerator();
  ASSERT_NE(older, nullptr);
  EXPECT_TRUE(older->UsesWaveLayer());
  EXPECT_FALSE(e->UsesWaveLayer());
}

}  // namespace

namespace {

// Speaker topology: jack <- mute <- sum <- {wave path, microphone path with its own mute}.
TEST_F(CoreAudioFakes, SpeakerMuteAndTheMicrophoneMonitorPath) {
  auto speakerMute = Make<Part>(Subunit, kNodeMute, L"Master Mute");
  auto masterMute = Make<fake::Mute>();
  speakerMute->mute = AVScopePtr<IUnknown>(masterMute);
  auto sum = Make<Part>(Subunit, kNodeSum, L"Sum");
  auto wave = Make<Part>(Subunit, GUID{}, L"Wave");
  auto monitorMute = Make<Part>(Subunit, kNodeMute, L"Mic Mute");
  auto micMute = Make<fake::Mute>();
  monitorMute->mute = AVScopePtr<IUnknown>(micMute);
  auto micPart = Make<Part>(Subunit, kNodeMicrophone, L"Microphone");
  monitorMute->incoming.push_back(micPart);
  sum->incoming.push_back(wave);
  sum->incoming.push_back(monitorMute);
  speakerMute->incoming.push_back(sum);
  speaker->topology = fake::MakeTopology(GUID{}, {speakerMute});
  CWinWasapiRender render;
  masterMute->mute = TRUE;
  bool muted = false;
  EXPECT_EQ(render.GetMuteState(&muted), 0);
  EXPECT_TRUE(muted);
  EXPECT_EQ(render.SetMicPlaybackMute(true), 0);
  EXPECT_TRUE(micMute->mute);
  EXPECT_TRUE(masterMute->mute);  // the speaker's own mute is not the target
  EXPECT_EQ(render.SetMicPlaybackMute(false), 0);
  EXPECT_FALSE(micMute->mute);
  // Without a microphone path behind a mute node nothing is found.
  monitorMute->incoming.clear();
  EXPECT_EQ(render.SetMicPlaybackMute(true), -1);
}

}  // namespace
