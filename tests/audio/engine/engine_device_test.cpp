// The engine's device side beyond selection and volumes: the layer above's receiver of device
// changes, the capture device's options and facts, the kinds of the device nodes, the paths of
// systems older than Vista, and the dump and reserved operations of the control interface.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "audio/device/device_notification.h"
#include "audio/engine/probe_devices.h"
#include "audio/engine/system_device_changes.h"
#include "audio/graph/log_capture.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"
#include "audio/nodes/splitter.h"
#include "engine_fixture.h"
#include "support/wait_for.h"

namespace {

using namespace engine_test;

// A version code of Windows XP (5.1).
constexpr uint32_t kWindowsXp = 10050102;

class CountingReceiver final : public IDeviceNotification {
 public:
  std::atomic<int> defaults{0};
  int32_t OnNewDeviceAdded(int32_t, const wchar_t*, const wchar_t*) override { return 0; }
  int32_t OnCurrentDeviceUnuseable(int32_t, const wchar_t*, const wchar_t*) override { return 0; }
  int32_t OnDefaultDeviceChanged(int32_t, const wchar_t*, const wchar_t*) override {
    ++defaults;
    return 0;
  }
  int32_t OnPropertyValueChanged(int32_t, const wchar_t*, const wchar_t*, int32_t) override {
    return 0;
  }
};

TEST(EngineDeviceNotifyTest, OneReceiverAtATimeUntilTheEngineStops) {
  SystemDeviceChanges system;
  auto mic = std::make_unique<ProbeMic>("WinWasapiCapture");
  mic->coreAudio = 1;  // switching to the line input restarts the graph
  QueueDevices(std::move(mic), nullptr);
  TestEngine e;
  CountingReceiver first, second;
  EXPECT_EQ(e.mox->UnregisterDeviceNotify(), -1);
  EXPECT_EQ(e.mox->RegisterDeviceNotify(nullptr), -1);
  ASSERT_EQ(e.mox->RegisterDeviceNotify(&first), 0);
  ASSERT_EQ(e.mox->RegisterDeviceNotify(&second), 0);  // replaces the first
  if (system.Observable()) {
    EXPECT_EQ(system.Registered(), 1u);
    ASSERT_TRUE(system.RaiseDefaultRenderChanged());
    EXPECT_EQ(first.defaults, 0);
    EXPECT_EQ(second.defaults, 1);
  }
  ASSERT_EQ(e.mox->StartEngine(), 0);
  // The graph's own restart around the capture source keeps the receiver.
  EXPECT_EQ(e.mox->EnableLoopback(true), 0);
  EXPECT_TRUE(e.mox->IsStarted());
  if (system.Observable()) {
    EXPECT_EQ(system.Registered(), 1u);
  }
  EXPECT_EQ(e.mox->UnregisterDeviceNotify(), 0);
  ASSERT_EQ(e.mox->RegisterDeviceNotify(&second), 0);
  // Stopping the engine withdraws it: nothing reaches the receiver any more.
  ASSERT_EQ(e.mox->StopEngine(), 0);
  if (system.Observable()) {
    EXPECT_EQ(system.Registered(), 0u);
    EXPECT_FALSE(system.RaiseDefaultRenderChanged());
  }
  EXPECT_EQ(e.mox->UnregisterDeviceNotify(), -1);
  ASSERT_EQ(e.mox->RegisterDeviceNotify(&first), 0);
  EXPECT_EQ(e.mox->UnregisterDeviceNotify(), 0);
  EXPECT_EQ(e.mox->UnregisterDeviceNotify(), -1);
}

TEST(EngineDeviceOptionsTest, CaptureOptionsAndDeviceFacts) {
  auto probeMic = std::make_unique<ProbeMic>("DSIn");
  ProbeMic* mic = probeMic.get();
  QueueDevices(std::move(probeMic), std::make_unique<ProbeSpeaker>("WaveOut"));
  TestEngine e;
  CMOXTopo& t = e.topo();
  EXPECT_EQ(e.mox->CapDevOption38(), -1);  // no line input
  EXPECT_EQ(t.CapDevOption47(2), 0);
  EXPECT_EQ(mic->boostMode, 2);
  EXPECT_EQ(t.GetCapDevType(), 1);
  EXPECT_EQ(t.GetRndDevType(), 2);
  EXPECT_EQ(t.GetCapDevValue24(), 0);
  mic->SetDeviceFlag(1);  // its endpoint changed
  EXPECT_EQ(t.GetCapDevValue24(), 1);
  EXPECT_EQ(t.GetRndDevValue24(), 0);
  // The virtual gain takes 400 .. 0x1FFFE0 only.
  EXPECT_EQ(t.CapDevOption57(2), 0);
  EXPECT_EQ(t.SetVirtualMicGain(65535 * 2), 0);
  EXPECT_FLOAT_EQ(mic->VirtualGain(), 2.0f);
  EXPECT_EQ(t.SetVirtualMicGain(100), 0);
  EXPECT_FLOAT_EQ(mic->VirtualGain(), 2.0f);
  EXPECT_EQ(t.SetPrepDevVolMode(0), 0);
  EXPECT_EQ(t.SetPrepKeepProcessed(7), 7);

  // The boost level reaches the canceller's status once the statistics thread has read it.
  auto* aec = e.Get<CKELDAecCtrl>("keld_AecInfo");
  AecStatusReport status{};
  ASSERT_EQ(aec->GetAecStatus(&status), 0);
  EXPECT_EQ(status.captureDeviceValue, -1);
  ASSERT_EQ(e.mox->StartEngine(), 0);
  EXPECT_TRUE(WaitFor([&] {
    aec->GetAecStatus(&status);
    return status.captureDeviceValue == 2;
  }));
  CaptureBoostInfo boost;
  ASSERT_EQ(t.GetCapDevInfo46(&boost), 0);
  EXPECT_FLOAT_EQ(boost.value[2], 3.0f);
  EXPECT_EQ(t.GetCapDevInfo46(nullptr), keld::kNullPointer);
}

TEST(EngineSelectionTest, TheStatisticsLearnTheSelectedMicrophone) {
  QueueDevices(std::make_unique<ProbeMic>("DSIn"), nullptr);
  TestEngine e;
  auto* stat = e.Get<CKELDEngieStatInterface>("keld_engine_stat_interface_id");
  CMicControl* mic = nullptr;
  ASSERT_EQ(e.mox->GetMicControl(&mic), 0);
  const auto text = [&] {
    std::vector<char> buffer(kEngineStatTextBytes);
    stat->getAudioEngineStat(buffer.data(), static_cast<int32_t>(buffer.size()));
    return std::string(buffer.data());
  };
  ASSERT_EQ(mic->SelectDevice(1), 0);
  EXPECT_NE(text().find("CurCap:Probe microphone 1  chooseidx:1  isdefDev:N"), std::string::npos)
      << text();
  ASSERT_EQ(mic->SelectDevice(-1), 0);
  EXPECT_NE(text().find("CurCap:Probe microphone  chooseidx:-1  isdefDev:Y"), std::string::npos)
      << text();
}

TEST(EngineSelectionTest, AFailedSelectionIsReportedThoughTheRestartWorks) {
  TestEngine e;  // the scripted microphone has device 0 only
  CMicControl* mic = nullptr;
  ASSERT_EQ(e.mox->GetMicControl(&mic), 0);
  ASSERT_EQ(e.mox->StartEngine(), 0);
  ASSERT_EQ(e.mox->EnableMic(true), 0);
  LogCapture logged;
  EXPECT_NE(mic->SelectDevice(3), 0);
  EXPECT_TRUE(logged.Contains("[ERROR] Engine -- m_pTopo->SelCapDev(nDevIdx) return error"));
  EXPECT_FALSE(logged.Contains("StartMicCapture() return error"));
  // The capture side runs again, with the microphone switched on as before.
  EXPECT_TRUE(e.mox->IsMicEnabled());
  EXPECT_TRUE(WaitFor([&] { return e.mox->GetCapDevState(); }));
  EXPECT_EQ(mic->SelectDevice(0), 0);
}

TEST(EngineDeviceOptionsTest, WhetherTheMicrophoneOpenedAndWhatItAnswered) {
  struct Case {
    bool failOpen;
    bool working;
    int32_t openResult;
  };
  for (const Case c : {Case{false, true, 0}, Case{true, false, -1}}) {
    SCOPED_TRACE(c.failOpen);
    auto mic = std::make_unique<ScriptedCaptureDevice>();
    mic->failInit = c.failOpen;
    QueueDevices(std::move(mic), nullptr);
    TestEngine e;
    ASSERT_EQ(e.mox->StartEngine(), 0);
    EXPECT_EQ(e.topo().IsCapDevWorking(), c.working);
    EXPECT_EQ(e.topo().GetCapDevError(), c.openResult);
  }
}

TEST(EngineFormatTest, TheFormatIsStoredAndGivenToTheEchoCancellerThoughCaptureRefusesIt) {
  TestEngine e;  // the scripted microphone delivers 48000 Hz mono only
  CMOXTopo& t = e.topo();
  uint32_t rate = 0, channels = 0;
  LogCapture log;
  EXPECT_EQ(e.mox->SetAudioFormat(16000, 1), 0);
  EXPECT_TRUE(log.Contains("Set Output Format of Capture-node Failed"));
  ASSERT_EQ(t.GetAudioFormat(&rate, &channels), 0);
  EXPECT_EQ(rate, 16000u);
  EXPECT_EQ(channels, 1u);
  const CSpeexEC::FarendFormat far = t.echo_canceller()->farendFormat();
  EXPECT_EQ(far.rate, 16000u);
  EXPECT_EQ(far.channels, 1u);
  EXPECT_TRUE(far.pending);
  // The same format again changes nothing.
  LogCapture again;
  EXPECT_EQ(e.mox->SetAudioFormat(16000, 1), 0);
  EXPECT_FALSE(again.Contains("Audio Format to be set"));
}

// A speaker that answers from its device's format each time it is asked, as the Windows one
// does, and whose device turns from 48000 Hz stereo to mono at reading number `changeAt`
// (counted from 1; 0 never), as when a sound device appears while the graph is being linked.
class FormatChangingSpeaker final : public engine_test::ProbeSpeaker {
 public:
  FormatChangingSpeaker() : ProbeSpeaker("FormatChangingSpeaker") {}
  std::atomic<uint32_t> readings{0};
  std::atomic<uint32_t> changeAt{0};

  uint32_t DeviceChannels() const { return changeAt != 0 && readings >= changeAt ? 1 : 2; }
  // The device's format, as the graph would read it.
  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override {
    if (pin != 0) return keld::kInvalidArgument;
    if (index > 0) return keld::kNoMoreItems;
    const uint32_t channels = ReadChannels();
    AVScopePtr<CPCMStrmType> type;
    if (CPCMStrmType::CreatePCM(&type, 48000, channels, 16, kFrame20msUnits) != 0) return -1;
    *out = std::move(type);
    return 0;
  }
  // The device's rate, and its channel count or mono on a stereo device.
  int32_t CheckType(CParStrmType* type) override {
    if (!type) return 0;
    const uint32_t channels = ReadChannels();
    const AudioFormat* f = type->GetAudioFormatPtr();
    if (!type->IsAudioPcm() || f->bitsPerSample != 16 || f->sampleRate != 48000) return -1;
    return f->channels == channels || (f->channels == 1 && channels == 2) ? 0 : -1;
  }

 private:
  uint32_t ReadChannels() {
    ++readings;
    return DeviceChannels();
  }
};

TEST(EngineFormatTest, TheSpeakerAndTheEchoReferenceFollowOneReadingOfAChangingFormat) {
  // How often one build reads a speaker whose format holds.
  uint32_t readings = 0;
  {
    auto steady = std::make_unique<FormatChangingSpeaker>();
    FormatChangingSpeaker* speaker = steady.get();
    QueueDevices(nullptr, std::move(steady));
    TestEngine e;
    const uint32_t before = speaker->readings;
    ASSERT_EQ(e.topo().Init(), 0);
    readings = speaker->readings - before;
    ASSERT_GT(readings, 1u);
  }
  // Whichever reading first finds the device changed, the build succeeds, and the speaker and
  // the splitter that also feeds the echo canceller's reference hold the device's new format.
  for (uint32_t changeAt = 1; changeAt <= readings; ++changeAt) {
    SCOPED_TRACE(changeAt);
    auto changing = std::make_unique<FormatChangingSpeaker>();
    FormatChangingSpeaker* speaker = changing.get();
    QueueDevices(nullptr, std::move(changing));
    TestEngine e;
    // Counted from the start of the build, whatever the engine read while it was made.
    speaker->changeAt = speaker->readings + changeAt;
    ASSERT_EQ(e.topo().Init(), 0);
    ASSERT_EQ(speaker->DeviceChannels(), 1u);
    ASSERT_NE(e.topo().render()->InputType(), nullptr);
    EXPECT_EQ(e.topo().render()->InputType()->GetAudioFormatPtr()->channels, 1u);
    AVScopePtr<CParStrmType> reference;
    ASSERT_EQ(e.topo().splitter()->GetOutputType(1, 0, &reference), 0);
    EXPECT_EQ(reference->GetAudioFormatPtr()->channels, 1u);
  }
}

TEST(EngineDeviceOptionsTest, ScriptedDevicesAreOfNoKnownKind) {
  TestEngine e;
  EXPECT_EQ(e.topo().GetCapDevType(), -1);
  EXPECT_EQ(e.topo().GetRndDevType(), -1);
}

TEST(EngineOlderSystemTest, VolumesSourceFormatAndDeviceIds) {
  struct Case {
    uint32_t osVersion;
    bool xp;
  };
  for (const Case c : {Case{kWindowsXp, true}, Case{10060100, false}}) {
    SCOPED_TRACE(c.osVersion);
    auto probeMic = std::make_unique<ProbeMic>("WaveIn");
    auto probeSpeaker = std::make_unique<ProbeSpeaker>("WaveOut");
    ProbeMic* mic = probeMic.get();
    ProbeSpeaker* speaker = probeSpeaker.get();
    QueueDevices(std::move(probeMic), std::move(probeSpeaker));
    TestEngine e(c.osVersion);
    ASSERT_EQ(e.topo().windows_xp(), c.xp);
    CSpeakerControl* spk = nullptr;
    CMicControl* mc = nullptr;
    ASSERT_EQ(e.mox->GetSpeakerControl(&spk), 0);
    ASSERT_EQ(e.mox->GetMicControl(&mc), 0);
    // The speaker's hardware volume: the mixer line on XP, the endpoint volume later.
    ASSERT_EQ(spk->SetHardwareVolume(30000), 0);
    uint32_t volume = 0;
    ASSERT_EQ(spk->GetHardwareVolume(&volume), 0);
    if (c.xp) {
      EXPECT_EQ(speaker->lineVolume, 30000u);
      EXPECT_FLOAT_EQ(speaker->endpointVolume, 1.0f);
      EXPECT_EQ(volume, 30000u);
    } else {
      EXPECT_EQ(speaker->lineVolume, 1234u);
      EXPECT_NEAR(speaker->endpointVolume, 30000.0f / 65535 + 0.001511f, 1e-6);
      EXPECT_EQ(volume, static_cast<uint32_t>(speaker->endpointVolume.load() * 65535.0f));
    }
    // The playout source volume exists on XP only.
    auto* apv = e.Get<CKELDHookSystemVolume>("keld_apv");
    uint32_t source = 0;
    EXPECT_EQ(apv->SetSrcWaveOutDev(4000), c.xp ? 0 : -1);
    EXPECT_EQ(apv->GetSrcWaveOutDev(&source), c.xp ? 0 : -1);
    EXPECT_EQ(source, c.xp ? 4000u : 0u);
    // XP captures at 16 kHz at least.
    EXPECT_EQ(e.mox->SetAudioFormat(8000, 1), 0);
    EXPECT_EQ(mic->requestedRate, c.xp ? 16000u : 8000u);
    // XP tells the two sides' devices apart by the id.
    DeviceInfoRecord record;
    ASSERT_EQ(mc->GetDeviceName(0, &record), 0);
    EXPECT_STREQ(record.id, c.xp ? "probe-mic_Mic" : "probe-mic");
    ASSERT_EQ(spk->GetCurrentDeviceInfo(&record), 0);
    EXPECT_STREQ(record.id, c.xp ? "probe-speaker_Spk" : "probe-speaker");
  }
}

// A node that keeps the properties sent to its name.
class PropertyProbe final : public CParserBase {
 public:
  explicit PropertyProbe(const char* name) : CParserBase(name) {}
  struct Seen {
    uint32_t size;
    std::string name;
    std::vector<uint8_t> value;
  };
  std::vector<Seen> seen;
  int32_t HandleProperty(const PropertyHeader* r) override {
    const auto* bytes = reinterpret_cast<const uint8_t*>(r);
    seen.push_back(
        {r->size, r->name, std::vector<uint8_t>(bytes + sizeof(PropertyHeader), bytes + r->size)});
    return 0;
  }
  int32_t GetInPinCount(uint32_t* n) override { return *n = 0, 0; }
  int32_t GetOutPinCount(uint32_t* n) override { return *n = 0, 0; }
  int32_t GetInputType(uint32_t, uint32_t, AVScopePtr<CParStrmType>*) override { return 3; }
  int32_t SetInputType(uint32_t, CParStrmType*) override { return 0; }
  int32_t GetOutputType(uint32_t, uint32_t, AVScopePtr<CParStrmType>*) override { return 3; }
  int32_t SetOutputType(uint32_t, CParStrmType*) override { return 0; }
  int32_t ProcessInput(uint32_t, CDatBuf*) override { return 0; }
  int32_t ProcessOutput(uint32_t, CDatBuf*) override { return 0; }
  int32_t GetInAllocProps(uint32_t, AllocProps*) override { return 0; }
  int32_t GetOutAllocProps(uint32_t, AllocProps*) override { return 0; }
  int32_t StartParser() override { return 0; }
  int32_t StopParser() override { return 0; }
};

TEST(EngineControlTest, DumpSwitchesReachTheirNodes) {
  TestEngine e;
  PropertyProbe prep("prep"), mix("mix");
  prep.SetContext(&e.topo().context());
  mix.SetContext(&e.topo().context());
  ASSERT_EQ(e.mox->EnableInputDump(true), 0);
  ASSERT_EQ(e.mox->EnableDataDump(false), 0);
  ASSERT_EQ(e.mox->EnableOutputDump(true), 0);
  const char* texts[3] = {"a", "b", "c"};
  ASSERT_EQ(e.mox->SetupOutputDump(texts[0], texts[1], texts[2]), 0);
  ASSERT_EQ(prep.seen.size(), 2u);
  EXPECT_EQ(prep.seen[0].name, "EnableInputDump");
  EXPECT_EQ(prep.seen[0].size, 536u);
  EXPECT_EQ(prep.seen[0].value, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(prep.seen[1].name, "EnableDataDump");
  EXPECT_EQ(prep.seen[1].value, (std::vector<uint8_t>{0, 0, 0, 0}));
  ASSERT_EQ(mix.seen.size(), 2u);
  EXPECT_EQ(mix.seen[0].name, "EnableOutputDump");
  EXPECT_EQ(mix.seen[1].name, "SetupOutputDump");
  EXPECT_EQ(mix.seen[1].size, 632u);
  const char* carried[3] = {};
  std::memcpy(carried, mix.seen[1].value.data(), sizeof(carried));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(carried[i], texts[i]);
}

TEST(EngineControlTest, ReservedStatisticsTextAndArguments) {
  TestEngine e;
  ReservedStat record;
  std::memset(&record, 0xEE, sizeof(record));
  ASSERT_EQ(e.mox->GetReservedStat(&record), 0);
  EXPECT_EQ(record.count, 0u);
  EXPECT_EQ(record.values[4], 0u);
  EXPECT_EQ(record.items[0], 0xEEEEEEEEu);  // no items to copy
  EXPECT_EQ(e.mox->GetReservedStat(nullptr), keld::kNullPointer);
  EXPECT_EQ(e.mox->CheckArg(&record), 0);
  EXPECT_EQ(e.mox->CheckArg(nullptr), keld::kNullPointer);
  EXPECT_EQ(e.mox->NetSinkReserved(1, 2, 3, 4), 0);
  const std::string longText(400, 'x');
  ASSERT_EQ(e.mox->SetCtxText(longText.c_str()), 0);
  EXPECT_EQ(e.topo().context_text(), std::string(259, 'x'));
  ASSERT_EQ(e.mox->SetCtxText(""), 0);
  EXPECT_EQ(e.topo().context_text(), "");
}

}  // namespace
