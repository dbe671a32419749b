// What the last connections to room servers did, for the room information report. The room
// network writes them, entering a room clears them. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

struct RoomConnectCounters {
  std::atomic<uint8_t> last_connect_succeeded{0};
  std::atomic<uint8_t> last_connection_tcp{0};
  std::atomic<uint8_t> tcp_connect_failures{0};
  std::atomic<uint8_t> udp_connect_failures{0};

  void Clear() {
    last_connect_succeeded = 0;
    last_connection_tcp = 0;
    tcp_connect_failures = 0;
    udp_connect_failures = 0;
  }
};

RoomConnectCounters& GetRoomConnectCounters();
