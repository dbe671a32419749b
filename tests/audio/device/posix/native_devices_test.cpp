#include <gtest/gtest.h>

#include "audio/device/capture_base.h"
#include "audio/device/device_factory.h"
#include "audio/device/render_base.h"

namespace {

// The native build has no audio devices of its own.
TEST(SystemDevices, NoneNatively) {
  ResetDeviceFactoriesForTest();
  EXPECT_EQ(CreateCaptureDevice(), nullptr);
  EXPECT_EQ(CreateRenderDevice(), nullptr);
  ResetDeviceFactoriesForTest();
}

}  // namespace
