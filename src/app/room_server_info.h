// One room server of the application server's enter-room answer.
#pragma once

#include <cstdint>

namespace nsvyra::av {

struct RoomServerInfo {
  uint32_t ipv4_network_order = 0;  // as it stands on the wire
  uint16_t port = 0;
  uint8_t is_tcp = 0;
  uint8_t is_oc = 0;

  bool operator==(const RoomServerInfo&) const = default;
};

}  // namespace nsvyra::av
