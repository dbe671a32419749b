// The sender is entered from the media thread (packets) and the room network's thread (timers,
// acknowledgements, statistics) at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

TEST(UdtSendThreaded, SpeedReadersNeverReachCountersThatStopFrees) {
  // The room logic and the session read the registered counters while the network thread
  // starts and stops the sender; a reading must see a live counter or none.
  SendHarness h;
  std::atomic<bool> done{false};
  std::atomic<uint32_t> readings{0};
  std::thread reader([&] {
    uint32_t kbps = 0, pps = 0;
    while (!done.load(std::memory_order_acquire)) {
      h.registry.GetTotalSendSpeed(&kbps, &pps);
      h.registry.GetTotalAudioSendSpeed(&kbps, &pps);
      h.registry.GetRTT();
      readings.fetch_add(1, std::memory_order_release);
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (readings.load(std::memory_order_acquire) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  for (uint32_t round = 0; round < 200; ++round) {
    h.sender.Start();
    h.Save(round + 1, 1);
    h.sender.Stop();
  }
  done.store(true, std::memory_order_release);
  reader.join();
  uint32_t kbps = 1, pps = 1;
  h.registry.GetTotalSendSpeed(&kbps, &pps);
  EXPECT_EQ(kbps, 0u);
  EXPECT_EQ(pps, 0u);
  EXPECT_EQ(h.registry.GetRTT(), 0u);
}

}  // namespace
