// The room logic's callbacks that most room tests give it alike: an owner of room type 0 that
// leaves every other question to its defaults, and a receiver of the enter request's result.
#pragma once

#include <atomic>
#include <cstdint>

#include "room/logic/room_logic.h"

namespace room_test {

class PlainOwner final : public IZUNRoomOwner {
 public:
  uint32_t GetRoomType() override { return 0; }
};

// The last result of the request and how many came; 99 until the first.
class EnterResult final : public IZUNRoomRequestCallback {
 public:
  void OnRequestResult(int32_t r, tagCsCmdDataReply*, uint32_t, uint8_t, uint32_t,
                       uint32_t) override {
    result = r;
    ++count;
  }
  std::atomic<int32_t> result{99};
  std::atomic<int> count{0};
};

}  // namespace room_test
