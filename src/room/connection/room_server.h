// One room server as the application server lists it.
#pragma once

#include <cstdint>

struct RoomServerEntry {
  uint32_t address = 0;  // IPv4, network byte order
  uint16_t port = 0;
  uint8_t is_tcp = 0;
  uint8_t is_oc = 0;
};
