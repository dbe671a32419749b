#include "audio/device/win/wasapi_render.h"

#include <gtest/gtest.h>

#include "audio/device/device_factory.h"
#include "audio/device/win/far_end.h"
#include "audio/device/win/sweep_graphs.h"
#include "audio/graph/frame_graph.h"
#include "audio/graph/topology.h"
#include "support/wait_for.h"

namespace {

TEST(WasapiRenderThreaded, SystemFactoryGivesTheWasapiSpeaker) {
  ResetDeviceFactoriesForTest();
  std::unique_ptr<CAudRndBase> speaker = CreateRenderDevice();
  ASSERT_NE(speaker, nullptr);
  EXPECT_STREQ(speaker->GetName(), "WinWasapiRender");
  uint32_t count = 0;
  EXPECT_EQ(speaker->GetDevCnt(&count), 0);
  EXPECT_GE(count, 1u);
  char name[512] = "", id[512] = "";
  EXPECT_EQ(speaker->GetCurrentDeviceInfo(name, sizeof(name), id, sizeof(id)), 0);
  EXPECT_NE(std::string(name), "");
  ResetDeviceFactoriesForTest();
}

// A sweep played through WASAPI arrives whole at the speaker's monitor, recorded by parec.
TEST(WasapiRenderThreaded, SweepReachesTheSpeakerWithoutGaps) {
  std::unique_ptr<CAudRndBase> speaker = CWinWasapiRender::Create();
  ASSERT_NE(speaker, nullptr);
  PlaySweepAndCheck(speaker.get());
}

}  // namespace
