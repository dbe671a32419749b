// The library's life cycle through the exports: what VAVEZUR_Uninitialize puts back, and what
// a later VAVEZUR_Initialize finds as the host left it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/app_device.h"
#include "app/credentials.h"
#include "app/device_refs.h"
#include "services/http/http_worker.h"
#include "services/http/https_client.h"
#include "services/http/scripted_transport.h"
#include "services/settings/region_hosts.h"
#include "session/engine/engine_instance.h"
#include "support/wait_for.h"
#include "vavezur/vavezur.h"

namespace {

using nsvyra::av::AppCredentials;
using nsvyra::av::AppDevice;
using nsvyra::av::AppDeviceRefs;

void DrainQueue() {
  unsigned time, type, code;
  char text[16];
  while (VAVEZUR_GetMessage(&time, &type, &code, text, sizeof text, nullptr, 0) == 0) {
  }
}

TEST(ExportsLife, UninitialiseResetsTheSessionAndKeepsTheCredentials) {
  ASSERT_FALSE(VAVEZUR_IsInitialized());
  const std::string region = GetCurrentRegion();
  AppDevice* device = AppDevice::GetInstance();
  AppCredentials& credentials = AppCredentials::Instance();

  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  ASSERT_EQ(VAVEZUR_SetAppID("1400000077"), 0);
  ASSERT_EQ(VAVEZUR_SetUserID("31"), 0);
  ASSERT_EQ(VAVEZUR_SetRangeAudioTeamID(12), 0);
  VAVEZUR_SetRegion("LIFE_TEST");
  const struct {
    const char* name;
    int result;
  } settings[] = {
      {"capture gain", VAVEZUR_SetAudioCaptureDeviceGain(40)},
      {"playout gain", VAVEZUR_SetAudioPlayoutDeviceGain(30)},
      {"play-file gain", VAVEZUR_SetPlayFileGain(70)},
      {"loopback", VAVEZUR_EnableLoopBack(true)},
      {"voice change", VAVEZUR_SetVoiceChangeType(2)},
      {"karaoke", VAVEZUR_SetKaraokeType(3)},
      {"profiles", VAVEZUR_SetAudioDeviceProfile(3, 2)},
      {"mute", VAVEZUR_MuteHardwarePlayoutDevice(true)},
      {"send", VAVEZUR_EnableAudioSendStream(true)},
      {"receive", VAVEZUR_EnableAudioRecvStream(true)},
      {"playout reference", VAVEZUR_RefEnableAudioPlayoutDevice(true)},
  };
  for (const auto& s : settings) EXPECT_EQ(s.result, 0) << s.name;
  ASSERT_TRUE(VAVEZUR_IsAudioSendStreamEnabled());
  ASSERT_EQ(AppDeviceRefs::Instance().playout_count(), 1);

  ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
  ASSERT_EQ(VAVEZUR_Initialize(), 0);

  // The session's state is back to its start...
  EXPECT_EQ(VAVEZUR_GetAudioCaptureDeviceGain(), 100);
  EXPECT_EQ(VAVEZUR_GetAudioPlayoutDeviceGain(), 100);
  EXPECT_EQ(VAVEZUR_GetPlayFileGain(), 100);
  EXPECT_FALSE(device->loopback_on);
  EXPECT_EQ(device->voice_change_type, 0);
  EXPECT_EQ(device->karaoke_type, 0);
  EXPECT_EQ(device->capture_profile, 1);
  EXPECT_EQ(device->playout_profile, 1);
  EXPECT_FALSE(device->hardware_playout_mute);
  EXPECT_FALSE(VAVEZUR_IsAudioPlayoutDeviceEnabled());
  EXPECT_FALSE(VAVEZUR_IsAudioSendStreamEnabled());
  EXPECT_FALSE(VAVEZUR_IsAudioRecvStreamEnabled());
  EXPECT_EQ(AppDeviceRefs::Instance().playout_count(), 0);
  EXPECT_EQ(credentials.send_count(), 0);
  EXPECT_EQ(credentials.recv_count(), 0);
  EXPECT_FALSE(credentials.user_entered());
  EXPECT_FALSE(device->engine_started());
  // ...and the host's switches count again from there.
  EXPECT_EQ(VAVEZUR_EnableAudioSendStream(true), 0);
  EXPECT_EQ(credentials.send_count(), 1);
  EXPECT_EQ(VAVEZUR_EnableAudioSendStream(false), 0);
  EXPECT_EQ(credentials.send_count(), 0);

  // The credentials, the team id and the region are as the host left them.
  EXPECT_EQ(credentials.GetCurrentCredentialAppID(), "1400000077");
  EXPECT_EQ(credentials.GetCurrentCredentialOpenID(), "31");
  EXPECT_EQ(credentials.team_id.load(), 12u);
  EXPECT_EQ(GetCurrentRegion(), "LIFE_TEST");

  VAVEZUR_SetRegion(region.c_str());
  ASSERT_EQ(VAVEZUR_SetRangeAudioTeamID(0), 0);
  ASSERT_EQ(VAVEZUR_SetUserID(nullptr), 0);
  ASSERT_EQ(VAVEZUR_SetAppID(nullptr), 0);
  ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
  DrainQueue();
}

class CountingSink final : public nsvyra::av::IHttpClientSink {
 public:
  void OnDownloadComplete(void*, uint32_t) override { ++results; }
  std::atomic<int> results{0};
};

TEST(ExportsLife, UninitialiseReturnsOnlyOnceTheLibrarysRequestsHaveRun) {
  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  // A report on its way to a slow server when the host shuts the library down.
  auto transport = http_test::MakeScriptedTransport();
  http_test::Gate gate;
  http_test::ScriptedReply slow;
  slow.chunks = {"{}"};
  slow.on_send = [&] {
    gate.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  transport->Script(slow);
  AVScopePtr<AVHttpsClient> client;
  ASSERT_TRUE(AVHttpsClient::CreateWithTransport(&client, transport));
  CountingSink sink;
  client->SetSink(&sink);
  ASSERT_TRUE(client->Upload(CKYBString("https://gw.test/report"), "r", 1));
  ASSERT_TRUE(WaitFor([&] { return transport->Seen().size() == 1; }));
  // The server answers once the shutdown has begun.
  std::thread server([&] {
    WaitFor([] { return !VAVEZUR_IsInitialized(); });
    gate.Open();
  });
  EXPECT_EQ(VAVEZUR_Uninitialize(), 0);
  EXPECT_EQ(sink.results, 1) << "the request was still running when the host got control back";
  server.join();
  client->SetSink(nullptr);
}

// The engine's starts make the device object once the library is initialised: the session's
// media engine, the first to start it in a room, then finds the device object there.
TEST(ExportsLife, InitialisingLetsEveryEngineStartMakeTheDeviceObject) {
  ASSERT_FALSE(VAVEZUR_IsInitialized());
  CKELDInstanceWrapper& wrapper = CKELDInstanceWrapper::GetInstance();
  wrapper.SetDeviceObjectHook(nullptr);
  ASSERT_EQ(VAVEZUR_Initialize(), 0);
  EXPECT_NE(wrapper.device_object_hook(), nullptr);
  ASSERT_EQ(VAVEZUR_Uninitialize(), 0);
  DrainQueue();
}

}  // namespace
