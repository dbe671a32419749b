// The accompaniment over a scripted engine: the order of the player's calls at a start, the
// gain kept while idle, the one engine reference of a playing file, and a host thread setting
// the gain while the task thread stops the file and with it the engine.
#include "app/app_accompany.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/app_device.h"
#include "app/support/fake_engine.h"
#include "platform/task/task_test_support.h"

namespace {
using app_test::Script;
using nsvyra::av::AppAccompany;
using nsvyra::av::AppDevice;
using Calls = std::vector<std::string>;

void DrainTaskThread() {
  AVScopePtr<AVMainThreadTaskSchedule> schedule;
  ASSERT_TRUE(AVMainThreadTaskSchedule::GetInstance(&schedule));
  ASSERT_TRUE(task_test::RunOn(*schedule->task(), [] {}));
}

class AppAccompanyTest : public ::testing::Test {
 protected:
  AppAccompanyTest() {
    Script().Reset();
    AppDevice::Links links;
    links.wrapper = &wrapper;
    links.delegates = &delegates;
    device = MakeRef<AppDevice>(links);
    accompany = MakeRef<AppAccompany>(&wrapper, device.get());
  }
  ~AppAccompanyTest() override {
    accompany.reset();
    device.reset();
    DrainTaskThread();
  }

  CKELDInstanceWrapper wrapper{RoomTask(), app_test::FakeEngineEntryPoints()};
  nsvyra::av::AudioDelegates delegates;
  AVScopePtr<AppDevice> device;
  AVScopePtr<AppAccompany> accompany;
};

TEST_F(AppAccompanyTest, StartAppliesTheRouteAfterTheStartAndTheGainKeptWhileIdle) {
  EXPECT_EQ(accompany->SetPlayFileGain(150), 0);
  EXPECT_EQ(accompany->GetPlayFileGain(), 150);
  EXPECT_EQ(accompany->SetPlayFileRoute(false, true), 0);
  DrainTaskThread();
  EXPECT_EQ(Script().PlayerCalls(), Calls{});  // no engine: nothing reaches a player

  EXPECT_EQ(accompany->StartPlayFile("music.wav", -1), 0);
  DrainTaskThread();
  EXPECT_TRUE(accompany->engine_held());
  // Sent but not heard locally; the route follows the start, then the kept gain.
  EXPECT_EQ(Script().PlayerCalls(),
            (Calls{"start music.wav 1 -1", "route 1 0", "route 0 1", "gain 150"}));

  // While playing the gain applies at once, on the caller's thread.
  accompany->SetPlayFileGain(80);
  EXPECT_EQ(Script().PlayerCalls().back(), "gain 80");
  accompany->PausePlayFile();
  accompany->ResumePlayFile();
  DrainTaskThread();
  const Calls calls = Script().PlayerCalls();
  EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"pause", "resume"}));
}

TEST_F(AppAccompanyTest, OneEngineReferenceForAnyNumberOfStartsAndNoneTakenByAStrayStop) {
  accompany->StopPlayFile();
  DrainTaskThread();
  EXPECT_EQ(wrapper.init_count(), 0u);
  EXPECT_EQ(Script().PlayerCalls(), Calls{});

  // The device holds the engine too: the stray stop must not have taken its reference.
  device->playout_on = true;
  device->AsyncEnablePlayout();
  accompany->StopPlayFile();
  DrainTaskThread();
  EXPECT_EQ(wrapper.init_count(), 1u);

  accompany->StartPlayFile("a.wav", 1);
  accompany->StartPlayFile("b.wav", 2);
  DrainTaskThread();
  EXPECT_EQ(wrapper.init_count(), 2u);
  accompany->StopPlayFile();
  DrainTaskThread();
  EXPECT_FALSE(accompany->engine_held());
  EXPECT_EQ(wrapper.init_count(), 1u);
  EXPECT_EQ(Script().PlayerCalls().back(), "stop");
}

using AppAccompanyThreadedTest = AppAccompanyTest;

TEST_F(AppAccompanyThreadedTest, GainFromAHostThreadWhileFilesStartAndStop) {
  std::atomic<bool> stop{false};
  std::thread host([&] {
    int gain = 0;
    while (!stop) accompany->SetPlayFileGain(gain++ % 200);
  });
  for (int cycle = 0; cycle < 200; ++cycle) {
    accompany->StartPlayFile("loop.wav", 1);
    accompany->StopPlayFile();
    DrainTaskThread();
  }
  stop = true;
  host.join();
  EXPECT_EQ(Script().engines_made, 200);
  EXPECT_EQ(Script().engines_alive, 0);
}

}  // namespace
