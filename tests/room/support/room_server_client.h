// The test side of the loopback room server (tests/support/services/room_server): its control
// port, and room members that speak to it with the library's own frames over plain sockets.
// ctest's fixture room_server starts the server and names its state file in VZ_ROOM_SERVER.
//
// The SDK environment's uin is process-wide, so a member sets it to its own before each frame
// it encodes or decodes through Coder(); the tests run one member at a time on one thread.
// Receive reads frame heads without touching it, so a member may wait for frames while a
// session of the same process sends its own.
#pragma once

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "net/support/raw_socket.h"
#include "platform/os/clock.h"
#include "platform/pack/byte_buffer.h"
#include "room/wire/packet_coder.h"

namespace room_test {

// Why the server can't be reached; nothing when it can.
std::optional<std::string> RoomServerUnavailable();

class RoomServerControl {
 public:
  RoomServerControl();
  ~RoomServerControl();
  RoomServerControl(const RoomServerControl&) = delete;
  RoomServerControl& operator=(const RoomServerControl&) = delete;

  // Sends one command; the answer (with "ok" false and an "error" when it failed or none came).
  Json::Value Command(const Json::Value& command);
  // The same from JSON text.
  Json::Value Run(const std::string& json);
  // Opens (or reopens) a room server; its UDP and TCP ports.
  std::pair<uint16_t, uint16_t> Open(const std::string& name);
  // Everything the servers received, in order.
  Json::Value Requests();

 private:
  net_test::RawSocket socket_ = net_test::kNoRaw;
  std::string pending_;
};

// One client of the room: a uin, the room parameters, a packet coder and a socket to one
// server over UDP or TCP.
class RoomMember {
 public:
  RoomMember(uint64_t uin, std::vector<uint8_t> room_key, IClock& clock);
  ~RoomMember();
  RoomMember(const RoomMember&) = delete;
  RoomMember& operator=(const RoomMember&) = delete;

  bool ConnectUdp(uint16_t port);
  bool ConnectTcp(uint16_t port);

  // Makes this member's uin the SDK environment's, and answers the coder.
  IPacketCoder& Coder();
  tagRoomInfo& Room() { return *room_; }
  uint64_t uin() const { return uin_; }

  bool Send(const CBIBuffer& frame);
  // The next frame from the server within the limit; frames of other sub-commands that arrive
  // meanwhile are kept for later calls. A 0x02 frame is matched by its sub-command, a PB frame
  // by its head's sub-command.
  std::optional<std::vector<uint8_t>> Receive(uint32_t sub_command,
                                              std::chrono::milliseconds limit);
  // True when no frame at all arrives within the limit (the server stays silent).
  bool NothingArrives(std::chrono::milliseconds limit);

 private:
  std::optional<std::vector<uint8_t>> ReadFrame(std::chrono::milliseconds limit);
  std::optional<uint32_t> SubCommandOf(const std::vector<uint8_t>& frame);

  uint64_t uin_;
  AVScopePtr<tagRoomInfo> room_;
  AVScopePtr<IPacketCoder> coder_;
  net_test::RawSocket socket_ = net_test::kNoRaw;
  bool tcp_ = false;
  uint16_t port_ = 0;
  std::vector<uint8_t> stream_;  // TCP bytes not yet cut into frames
  std::deque<std::vector<uint8_t>> kept_;
};

}  // namespace room_test
