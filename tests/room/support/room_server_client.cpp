#include "room/support/room_server_client.h"

#include <cstdlib>
#include <fstream>
#include <map>

#include "room/wire/frame_codecs.h"
#include "room/wire/sdk_env.h"
#include "services/logs/json_fields.h"

namespace room_test {
namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> ReadState(std::string* problem) {
  std::map<std::string, std::string> values;
  const char* path = std::getenv("VZ_ROOM_SERVER");
  if (!path || !*path) {
    *problem = "VZ_ROOM_SERVER is not set: ctest's fixture room_server starts the server";
    return values;
  }
  std::ifstream in(path);
  if (!in) {
    *problem = std::string("the room server's state file is missing: ") + path;
    return values;
  }
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::optional<std::string> RoomServerUnavailable() {
  std::string problem;
  const auto values = ReadState(&problem);
  if (!problem.empty()) return problem;
  if (values.count("control") == 0) return std::string("the state file names no control port");
  return std::nullopt;
}

RoomServerControl::RoomServerControl() {
  std::string problem;
  const auto values = ReadState(&problem);
  const auto port = values.find("control");
  if (port != values.end()) {
    socket_ = net_test::RawConnect(static_cast<uint16_t>(std::atoi(port->second.c_str())));
  }
}

RoomServerControl::~RoomServerControl() {
  if (socket_ != net_test::kNoRaw) net_test::RawClose(socket_);
}

Json::Value RoomServerControl::Run(const std::string& json) {
  const std::optional<Json::Value> command = ParseJson(json);
  return command ? Command(*command) : Json::Value();
}

Json::Value RoomServerControl::Command(const Json::Value& command) {
  Json::Value failed;
  failed["ok"] = false;
  const std::string line = CompactJson(command) + "\n";
  if (socket_ == net_test::kNoRaw ||
      net_test::RawSend(socket_, line.data(), line.size()) != static_cast<int>(line.size())) {
    failed["error"] = "no control connection";
    return failed;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    char buffer[65536];
    if (!net_test::RawWaitReadable(socket_, Remaining(deadline))) {
      failed["error"] = "no answer";
      return failed;
    }
    const int n = net_test::RawRecv(socket_, buffer, sizeof buffer);
    if (n <= 0) {
      failed["error"] = "control connection closed";
      return failed;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
  const std::string answer = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  const std::optional<Json::Value> parsed = ParseJson(answer);
  return parsed ? *parsed : failed;
}

std::pair<uint16_t, uint16_t> RoomServerControl::Open(const std::string& name) {
  Json::Value command;
  command["op"] = "open";
  command["server"] = name;
  const Json::Value answer = Command(command);
  return {static_cast<uint16_t>(answer["udp"].asUInt()),
          static_cast<uint16_t>(answer["tcp"].asUInt())};
}

Json::Value RoomServerControl::Requests() {
  Json::Value command;
  command["op"] = "requests";
  return Command(command)["requests"];
}

RoomMember::RoomMember(uint64_t uin, std::vector<uint8_t> room_key, IClock& clock)
    : uin_(uin), room_(MakeRef<tagRoomInfo>()) {
  room_->SetRoomKey(room_key);
  coder_ = AVScopePtr<IPacketCoder>::Adopt(new CPacketCoder(room_, clock));
}

RoomMember::~RoomMember() {
  if (socket_ != net_test::kNoRaw) net_test::RawClose(socket_);
}

bool RoomMember::ConnectUdp(uint16_t port) {
  uint16_t own = 0;
  socket_ = net_test::RawUdp(&own);
  port_ = port;
  tcp_ = false;
  return socket_ != net_test::kNoRaw;
}

bool RoomMember::ConnectTcp(uint16_t port) {
  socket_ = net_test::RawConnect(port);
  port_ = port;
  tcp_ = true;
  return socket_ != net_test::kNoRaw;
}

IPacketCoder& RoomMember::Coder() {
  ZUNAPI_SetSDKEnv(1400, uin_, 3, 0x025B0000);
  return *coder_;
}

bool RoomMember::Send(const CBIBuffer& frame) {
  const int n = tcp_ ? net_test::RawSend(socket_, frame.data(), frame.length())
                     : net_test::RawSendTo(socket_, port_, frame.data(), frame.length());
  return n == static_cast<int>(frame.length());
}

std::optional<std::vector<uint8_t>> RoomMember::ReadFrame(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    if (tcp_) {
      // The stream is cut into frames with the room's own framing rule.
      uint64_t length = 0;
      if (GetRoomFrameLength(stream_.data(), static_cast<uint32_t>(stream_.size()), &length) &&
          stream_.size() >= length) {
        std::vector<uint8_t> frame(stream_.begin(), stream_.begin() + static_cast<long>(length));
        stream_.erase(stream_.begin(), stream_.begin() + static_cast<long>(length));
        return frame;
      }
    }
    if (!net_test::RawWaitReadable(socket_, Remaining(deadline))) return std::nullopt;
    uint16_t from = 0;
    const int n = tcp_ ? net_test::RawRecv(socket_, buffer.data(), buffer.size())
                       : net_test::RawRecvFrom(socket_, buffer.data(), buffer.size(), &from);
    if (n <= 0) return std::nullopt;
    if (!tcp_) return std::vector<uint8_t>(buffer.begin(), buffer.begin() + n);
    stream_.insert(stream_.end(), buffer.begin(), buffer.begin() + n);
  }
}

std::optional<uint32_t> RoomMember::SubCommandOf(const std::vector<uint8_t>& frame) {
  if (!frame.empty() && frame[0] == kPBStartByte) {
    AVScopePtr<tagPBCmdPacket> packet;
    if (!coder_->DecodePBPacket(frame, &packet)) return std::nullopt;
    return packet->sub_command;
  }
  uint16_t sub = 0;
  uint32_t sequence = 0;
  if (!coder_->PeekCsHead(frame, &sub, &sequence)) return std::nullopt;
  return sub;
}

std::optional<std::vector<uint8_t>> RoomMember::Receive(uint32_t sub_command,
                                                        std::chrono::milliseconds limit) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (SubCommandOf(*it) == sub_command) {
      std::vector<uint8_t> frame = std::move(*it);
      kept_.erase(it);
      return frame;
    }
  }
  const auto deadline = Clock::now() + limit;
  for (;;) {
    std::optional<std::vector<uint8_t>> frame =
        ReadFrame(std::chrono::milliseconds(Remaining(deadline)));
    if (!frame) return std::nullopt;
    if (SubCommandOf(*frame) == sub_command) return frame;
    kept_.push_back(std::move(*frame));
  }
}

bool RoomMember::NothingArrives(std::chrono::milliseconds limit) {
  return kept_.empty() && !ReadFrame(limit);
}

}  // namespace room_test
