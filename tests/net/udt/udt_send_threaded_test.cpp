// The sender is entered from the media thread (packets) and the room network's thread (timers,
// acknowledgements, statistics) at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "send_harness.h"

namespace {

using udtsim::SendHarness;

TEST(UdtSendThreaded, MediaAndNetworkThreadsShareTheSender) {
  SendHarness h;
  h.sender.Start();
  constexpr uint32_t kPackets = 3000;
  std::atomic<uint32_t> saved{0};
  std::thread media([&] {
    for (uint32_t s = 1; s <= kPackets; ++s) {
      h.Save(s, s % 3 == 0 ? 2 : 1);
      saved.store(s, std::memory_order_release);
    }
  });
  // The network thread: timers, acknowledgements of everything sent, and the readers.
  uint32_t kbps = 0, pps = 0, rate = 0, counted = 0, acked = 0, flag = 0;
  while (saved.load(std::memory_order_acquire) < kPackets || h.sender.queue_size() > 0) {
    h.Run(5);
    h.AckNewlySent([](uint32_t) { return true; });
    h.registry.GetTotalSendSpeed(&kbps, &pps);
    h.sender.GetSendLossInfo(&rate, &counted, &acked, &flag);
    h.sender.IsSendQueueFull();
  }
  media.join();
  h.Run(5000);
  h.sender.CheckSendDataAndLoss(1);
  h.sender.GetSendLossInfo(&rate, &counted, &acked, &flag);
  EXPECT_EQ(rate, 0u);
  h.sender.Stop();
}

}  // namespace
