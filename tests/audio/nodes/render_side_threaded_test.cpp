// The render side across threads: the splitter's outputs drained on two threads while frames
// arrive, and the mixer's switches written by the engine's driving thread while the render
// thread pulls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/nodes/mixer.h"
#include "audio/nodes/splitter.h"
#include "node_test_util.h"
#include "pcm_graph.h"

namespace {

constexpr uint64_t kFrames = 3000;

// Drains one output until the last frame came through; each frame must be newer than the one
// before (a queue drops the oldest frames, never reorders them). The feeder's end is read before
// the pull: an empty queue then means every frame was taken, while an end read after a failed
// pull could leave frames that arrived between the two.
void Drain(CTee* tee, uint32_t pin, const std::atomic<bool>* done, bool* ordered) {
  uint64_t last = 0;
  for (;;) {
    const bool fed = done->load();
    AVScopePtr<CDatBuf> out = CDatBuf::Create();
    if (tee->ProcessOutput(pin, out.get()) != 0) {
      if (fed) return;
      std::this_thread::yield();
      continue;
    }
    if (out->timeStamp <= last) *ordered = false;
    last = out->timeStamp;
  }
}

TEST(RenderSideThreadedTest, SplitterOutputsDrainOnTheirOwnThreads) {
  CTee tee;
  std::atomic<bool> done{false};
  bool ordered0 = true, ordered1 = true;
  std::thread first(Drain, &tee, 0u, &done, &ordered0);
  std::thread second(Drain, &tee, 1u, &done, &ordered1);
  for (uint64_t n = 1; n <= kFrames; ++n) {
    AVScopePtr<CDatBuf> frame = node_test::Frame({1, 2});
    frame->timeStamp = n;
    ASSERT_EQ(tee.ProcessInput(0, frame.get()), 0);
    ASSERT_LE(tee.QueuedFrames(0), CTee::kMaxQueuedFrames);
  }
  done = true;
  first.join();
  second.join();
  EXPECT_TRUE(ordered0);
  EXPECT_TRUE(ordered1);
  EXPECT_EQ(tee.QueuedFrames(0) + tee.QueuedFrames(1), 0u);
}

TEST(RenderSideThreadedTest, MixerSwitchesChangeWhileTheRenderThreadPulls) {
  node_test::ToneSource voice({48000, 2, 440.0, 3000.0});
  CMix mix;
  mix.SetInputCount(1);
  node_test::PullRenderer speakers({{48000, 2}});
  CTopo topo;
  topo.Init();
  CTopoNode* m = topo.AddNode(&mix);
  ASSERT_EQ(topo.Link(topo.AddNode(&voice), 0, m, 0, nullptr, PAR_STRM_MODE_PULL), 0);
  ASSERT_EQ(topo.Link(m, 0, topo.AddNode(&speakers), 0, nullptr, PAR_STRM_MODE_PULL), 0);
  ASSERT_EQ(topo.Start(), 0);
  std::atomic<bool> done{false};
  std::thread driver([&] {
    for (int i = 0; !done.load(); ++i) {
      mix.SetOutputMute(i % 2 == 0);
      mix.SetDspParam("DSP1.0", "weights", static_cast<float>(-(i % 12)), 0);
      mix.SetDspParam("DSP1.0", "grcng", i % 3 == 0 ? 0.0f : -70.0f, 0);
    }
  });
  for (int frame = 0; frame < 500; ++frame) ASSERT_EQ(speakers.Pull(), 0);
  done = true;
  driver.join();
  topo.Stop();
  topo.Uninit();
}

}  // namespace
