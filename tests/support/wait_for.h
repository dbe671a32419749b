// Waiting for a condition in tests: polls with a deadline, never sleeps and hopes.
#pragma once

#include <chrono>
#include <thread>

// Waits until the condition holds, at most `limit`. True when it held.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
