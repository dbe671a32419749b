// The small interfaces of the engine on scripted devices: loopback of the capture device,
// hardware volumes, the configuration's device lists, DSP and canceller reports, the module
// report and the unsupported spatial audio.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "audio/device/device_base.h"
#include "audio/engine/topology/topology_reports.h"
#include "audio/graph/data_buffer.h"
#include "audio/graph/log_capture.h"
#include "audio/graph/result.h"
#include "audio/nodes/prep.h"
#include "audio/packet/send/net_sink.h"
#include "engine_fixture.h"
#include "support/wait_for.h"

namespace {

using namespace engine_test;

TEST(EngineLoopbackTest, HoldRecordsTheRequestAndForceReportsTheDevice) {
  TestEngine e;
  ASSERT_EQ(e.mox->EnableVAD(true), 0);
  ASSERT_TRUE(e.mox->IsVADEnabled());
  ASSERT_EQ(e.mox->SetLoopbackHold(true), 0);
  ASSERT_EQ(e.mox->EnableLoopback(true), 0);
  EXPECT_FALSE(e.mox->IsVADEnabled());
  EXPECT_EQ(e.mox->GetLoopbackState(), 1);  // the request, whatever the device says
  ASSERT_EQ(e.mox->SetLoopbackForce(true), 0);
  EXPECT_EQ(e.mox->GetLoopbackState(), 0);  // the scripted microphone has no line input
  // Switching off clears hold and force: the device's state is reported again.
  ASSERT_EQ(e.mox->EnableLoopback(false), 0);
  EXPECT_EQ(e.mox->GetLoopbackState(), 0);
  auto* apv = e.Get<CKELDHookSystemVolume>("keld_apv");
  uint32_t level = 0;
  EXPECT_EQ(apv->GetLoopbackLevel(&level), keld::kGenericError);  // no loopback requested
  EXPECT_EQ(apv->SetSrcWaveOutDev(1), keld::kGenericError);
}

TEST(EngineVolumeTest, HardwareVolumesAreCheckedAndScaled) {
  TestEngine e;
  CSpeakerControl* speaker = nullptr;
  CMicControl* mic = nullptr;
  ASSERT_EQ(e.mox->GetSpeakerControl(&speaker), 0);
  ASSERT_EQ(e.mox->GetMicControl(&mic), 0);
  // A negative or oversized volume is refused, never wrapped into a loud one.
  EXPECT_EQ(speaker->SetHardwareVolume(-1), keld::kInvalidArgument);
  EXPECT_EQ(speaker->SetHardwareVolume(65536), keld::kInvalidArgument);
  EXPECT_EQ(mic->SetHardwareVolume(-5), keld::kInvalidArgument);
  uint32_t volume = 0;
  ASSERT_EQ(speaker->GetHardwareVolume(&volume), 0);
  EXPECT_EQ(volume, 65535u);  // the scripted endpoint stands at full volume
  EXPECT_EQ(speaker->GetHardwareVolume(nullptr), keld::kGenericError);
  // The scripted microphone has no volume in dB: the setting fails and says so.
  EXPECT_NE(mic->SetHardwareVolume(30000), 0);
  bool boost = true;
  EXPECT_EQ(mic->GetMicBoost(&boost), 0);
  EXPECT_FALSE(boost);
  EXPECT_EQ(speaker->SetRenderSessionVolume(std::numeric_limits<float>::quiet_NaN()),
            keld::kInvalidArgument);
}

TEST(EngineInfoTest, DeviceListsAndPathRecords) {
  TestEngine e;
  auto* info = e.Get<CKELDInfoRecv>("keld_InfoRecv");
  ASSERT_NE(info, nullptr);
  DeviceListEntry entries[2] = {};
  std::memset(entries[0].name, 'x', sizeof(entries[0].name));  // no terminator
  entries[0].length = 4;
  EXPECT_EQ(info->InfoRecv(0, nullptr, 1), keld::kGenericError);
  EXPECT_EQ(info->InfoRecv(0, entries, 2), 0);
  EXPECT_EQ(info->InfoRecv(1, entries, 2), 0);
  EXPECT_EQ(info->InfoRecv(4, entries, 1), 0);
  entries[0].length = 0;
  EXPECT_EQ(info->InfoRecv(4, entries, 1), keld::kGenericError);
  EXPECT_EQ(info->InfoRecv(7, entries, 1), keld::kGenericError);
  // Once stopped, the engine is uninitialised and takes nothing.
  ASSERT_EQ(e.mox->StartEngine(), 0);
  ASSERT_EQ(e.mox->StopEngine(), 0);
  EXPECT_EQ(info->InfoRecv(0, entries, 1), keld::kGenericError);
}

TEST(EngineInfoTest, DspCancellerSpatialAndEnergyInterfaces) {
  TestEngine e;
  auto* dsp = e.Get<CKELDDSPCtrl>("keld_DSPctrl");
  auto* aec = e.Get<CKELDAecCtrl>("keld_AecInfo");
  auto* spatial = e.Get<CKELDSpatializer>("keld_spatializer");
  auto* energy = e.Get<CKELDEnergyReport>("keld_energyreport");
  auto* module = e.Get<CKELDModuleReport>("keld_ModuleReport");
  auto* route = e.Get<CKELDiOSAudioRoute>("keld_ios_audio_route");
  ASSERT_TRUE(dsp && aec && spatial && energy && module && route);
  EXPECT_EQ(dsp->SetDspParam("no such block", "no such name", 1.0f, 0), keld::kGenericError);
  EXPECT_EQ(dsp->SetDspParam("DSP1.0", "preAGCvvolmax", 20.0f, 0), 0);
  uint32_t howling = 0;
  EXPECT_EQ(dsp->GetDspInfo("howlinginfo", &howling, 4), 0);
  EXPECT_EQ(dsp->GetDspInfo("no such tag", &howling, 4), 1);
  EXPECT_EQ(aec->GetAecStatus(nullptr), keld::kGenericError);
  AecStatusReport status{};
  EXPECT_EQ(aec->GetAecStatus(&status), 0);
  EXPECT_EQ(status.captureDeviceValue, -1);
  EXPECT_EQ(spatial->EnableSpatializer(true), 0);
  EXPECT_FALSE(spatial->IsEnableSpatializer());
  EXPECT_EQ(route->SetAudioRoute(1), keld::kGenericError);
  EXPECT_EQ(module->GetModuleReport(nullptr), keld::kNullPointer);
  uint64_t report = ~0ull;
  EXPECT_EQ(module->GetModuleReport(&report), 0);
  EXPECT_EQ(report, 0u);  // no node has reported an error
}

TEST(EngineInfoTest, TheEnergyReportFollowsItsSwitch) {
  QueueDevices(TalkingMic(48000), nullptr);
  Relay relay(nullptr, 1);
  TestEngine e;
  auto* energy = e.Get<CKELDEnergyReport>("keld_energyreport");
  ASSERT_EQ(e.mox->SetNetworkSink(&relay), 0);
  ASSERT_EQ(e.mox->StartEngine(), 0);
  ASSERT_EQ(e.mox->EnableMic(true), 0);
  // Switched off, the encoder measures nothing, however loud the talker.
  ASSERT_TRUE(WaitFor([&] { return relay.packets.load() >= 25; }));
  EXPECT_EQ(energy->GetEnergyReport(), 0);
  ASSERT_EQ(energy->EnableEnergyReport(true), 0);
  EXPECT_TRUE(WaitFor([&] { return energy->GetEnergyReport() > 100; }));
}

TEST(EngineInfoTest, ModuleReportPacking) {
  struct Case {
    const char* what;
    ModuleReportValues v;
    uint32_t second, third;
  };
  const auto with = [](auto set) {
    ModuleReportValues v;
    set(v);
    return v;
  };
  const Case cases[] = {
      {"nothing", {}, 0, 0},
      {"sender report", with([](auto& v) { v.a = 1; }), 1u << 14, 0},
      {"fec decoder report", with([](auto& v) { v.j = 1; }), 1u << 17, 0},
      {"packetiser", with([](auto& v) { v.b = 1; }), 1u << 20, 0},
      {"packet decoder", with([](auto& v) { v.g = 1; }), 1u << 21, 0},
      {"encoder errors", with([](auto& v) { v.d = 1; }), 1u << 23, 0},
      {"decoder errors", with([](auto& v) { v.h1 = 1; }), 1u << 27, 0},
      {"network source", with([](auto& v) { v.e = 1; }), 1u << 30, 0},
      {"encoder status", with([](auto& v) { v.c = 3; }), 0, 3},
      {"decoder status", with([](auto& v) { v.h2 = 1; }), 0, 1u << 9},
      {"network sink", with([](auto& v) { v.f = 1; }), 0, 1u << 25},
      {"mixer", with([](auto& v) { v.m = 1; }), 0, 1u << 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t second = 0, third = 0;
    PackModuleReport(c.v, second, third);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(third, c.third);
  }
  // Bits already reported stay; the third word keeps its low bits only below 0x8000.
  uint32_t second = 1, third = 0xFFFF0001;
  PackModuleReport({}, second, third);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(third, 1u);
}

}  // namespace

TEST(EngineCodecConfigTest, ValuesAreKeptAndAnsweredWithMinusOne) {
  TestEngine e;
  auto* codec = e.Get<CKELDCodecConfig>("keld_codec_config");
  ASSERT_NE(codec, nullptr);
  struct Case {
    int32_t rate;
    uint32_t complexity;
    bool rateWarned, complexityWarned;
  };
  for (const Case c : {Case{16000, 2, false, false}, Case{0, 3, true, true}}) {
    SCOPED_TRACE(c.rate);
    LogCapture log;
    EXPECT_EQ(codec->SetInternalSampleRate(c.rate), keld::kGenericError);
    EXPECT_EQ(codec->SetComplexity(c.complexity), keld::kGenericError);
    EXPECT_EQ(e.topo().internal_sample_rate(), c.rate);
    EXPECT_EQ(e.topo().complexity(), c.complexity);
    EXPECT_EQ(log.Contains("InternalSampleRate is Wrong"), c.rateWarned);
    EXPECT_EQ(log.Contains("nComplexity is Wrong"), c.complexityWarned);
  }
}

TEST(EngineStatRecordTest, SendQueueMarkAndCoveredStreams) {
  TestEngine e;
  // Packets wait in the sink's queue while its thread does not run.
  for (int i = 0; i < 3; ++i) {
    AVScopePtr<CDatBuf> packet = CDatBuf::Create();
    ASSERT_EQ(e.topo().net_sink()->ProcessInput(0, packet.get()), 0);
  }
  EngineStatRecord record;
  std::memset(&record, 0xA5, sizeof(record));
  ASSERT_EQ(e.topo().GetEngineStat(&record), 0);
  EXPECT_EQ(record.sendQueueHighWater, 3u);
  EXPECT_EQ(record.statisticsStreams, 6u);
  for (uint32_t word : record.reserved) ASSERT_EQ(word, 0u);
  EXPECT_EQ(e.topo().GetEngineStat(nullptr), keld::kNullPointer);
  // The speech-break statistics cover the first twenty streams only.
  CMOXTopo many(0, 24);
  ASSERT_EQ(many.GetEngineStat(&record), 0);
  EXPECT_EQ(record.statisticsStreams, 20u);
}

TEST(EngineLogTest, FailedForwardedCallsAreLoggedWithTheirText) {
  TestEngine e;
  CSpeakerControl* speaker = nullptr;
  CMicControl* mic = nullptr;
  ASSERT_EQ(e.mox->GetSpeakerControl(&speaker), 0);
  ASSERT_EQ(e.mox->GetMicControl(&mic), 0);
  struct Case {
    const char* call;
    std::function<int32_t()> run;
  };
  const Case cases[] = {
      {"GetDigtalOutDevVol(pnVol)", [&] { return speaker->GetVolume(nullptr); }},
      {"GetDigtalCapDevVol(pnVol)", [&] { return mic->GetVolume(nullptr); }},
      {"GetHardwareOutDevVol(pnVol)", [&] { return speaker->GetHardwareVolume(nullptr); }},
      {"GetHardwareCapDevVol(pnVol)", [&] { return mic->GetHardwareVolume(nullptr); }},
      {"SetHardwareOutDevVol(nVol)", [&] { return speaker->SetHardwareVolume(-1); }},
      {"GetCtx()->SetProperty(p)", [&] { return e.mox->SetProperty(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    LogCapture log;
    const int32_t r = c.run();
    ASSERT_NE(r, 0);
    EXPECT_TRUE(log.Contains(std::string("[ERROR] Engine -- m_pTopo->") + c.call +
                             " return error [" + GetErrorText(r) + "]"));
  }
  // A call that works logs no error.
  LogCapture log;
  uint32_t volume = 0;
  ASSERT_EQ(speaker->GetVolume(&volume), 0);
  EXPECT_FALSE(log.Contains("return error"));
}
