// The room parameters that the room logic shares with the frame coder of its room network:
// the room id and context word that the server hands out on entering, the room key, and the
// time of the last frame received from the server.
//
// Threads: the room logic writes the parameters on its threads while the network thread and
// the media sender encode frames with them. The numbers are atomics; the key is copied in and
// out under a lock of its own, so an encoder never reads a key that is being replaced.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/object/record.h"
#include "platform/os/lock.h"

struct tagRoomInfo : tag_pt_obj {
  // Requests carry the key's length in one byte.
  static constexpr size_t kMaxRoomKeyBytes = 255;

  // 0 until the enter reply; then the id that the server assigned.
  std::atomic<uint32_t> room_id{0};
  // From the enter reply; sent in every later frame.
  std::atomic<uint32_t> context{0};
  // A word that is 1 from creation.
  std::atomic<uint32_t> one{1};
  // Tick (ms) of the last frame received from the server; the break watch reads and moves it.
  std::atomic<uint64_t> last_recv_ms{0};
  // Field 3 of the enter reply: the upper half of the room's 64-bit identity.
  std::atomic<uint32_t> identity{0};
  // Field 12 of the enter reply.
  std::atomic<uint8_t> server_flag{0};

  // Replaces the key. False, keeping the old key, for a key longer than kMaxRoomKeyBytes.
  bool SetRoomKey(std::span<const uint8_t> key) {
    if (key.size() > kMaxRoomKeyBytes) return false;
    ScopedLock hold(key_lock_);
    room_key_.assign(key.begin(), key.end());
    return true;
  }
  std::vector<uint8_t> RoomKey() const {
    ScopedLock hold(key_lock_);
    return room_key_;
  }

 protected:
  ~tagRoomInfo() override = default;

 private:
  mutable CKYBLock key_lock_;
  std::vector<uint8_t> room_key_;
};
