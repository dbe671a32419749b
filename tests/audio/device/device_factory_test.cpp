/*
 * Checks that creation passes over a capture factory returning null and gives the scripted
 * microphone, and that rendering gets the scripted speaker.
 */
#include "audio/device/device_factory.h"

#include <gtest/gtest.h>

#include "support/scripted_devices.h"

namespace {

std::unique_ptr<CAudCapBase> NoCapture() { return nullptr; }

// Factories appended before the first creation are asked before the system's own.
TEST(DeviceFactory, FirstFactoryThatGivesANodeWins) {
  ResetDeviceFactoriesForTest();
  AppendCaptureDeviceFactory(&NoCapture);
  RegisterScriptedDevices();
  std::unique_ptr<CAudCapBase> mic = CreateCaptureDevice();
  ASSERT_NE(mic, nullptr);
  EXPECT_STREQ(mic->GetName(), "ScriptedMic");
  std::unique_ptr<CAudRndBase> speaker = CreateRenderDevice();
  ASSERT_NE(speaker, nullptr);
  EXPECT_STREQ(speaker->GetName(), "ScriptedSpeaker");
  // Without this, the appended factories would stay registered for later tests in the process.
  ResetDeviceFactoriesForTest();
}

}  // namespace
