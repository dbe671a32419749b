#include "audio/device/win/wasapi_render.h"

#include <gtest/gtest.h>

#include "audio/device/device_factory.h"
#include "audio/device/win/far_end.h"
#include "audio/device/win/sweep_graphs.h"
#include "audio/graph/frame_graph.h"
#include "audio/graph/topology.h"
#include "support/wait_for.h"

namespace {

// 48000 Hz stereo (192000 bytes a second) under the clock frequencies that systems report.
TEST(WasapiRender, ClockPositionsBecomeBytesInTheClocksOwnUnit) {
  const struct {
    uint64_t position;
    uint64_t frequency;
    uint64_t bytes;
  } cases[] = {
      {96000, 192000, 96000},                       // the clock counts bytes
      {5000000, 10000000, 96000},                   // 100-ns units: half a second
      {24000, 48000, 96000},                        // frames
      {864000000000000, 10000000, 16588800000000},  // 1000 days in 100 ns: past 64-bit products
      {1, 10000000, 0},                             // truncated
      {12345, 0, 0},                                // no frequency: nothing played
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClockPositionToBytes(c.position, c.frequency, 192000), c.bytes)
        << c.position << " at " << c.frequency << " Hz";
  }
}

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
