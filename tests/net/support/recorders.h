// Sinks that write down what the sockets and channels under test report. They are called on
// the input/output thread and read on the test thread through their journals.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/channel/channel.h"
#include "net/socket/socket_interfaces.h"
#include "net/support/io_thread.h"

namespace net_test {

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

struct ConnectResult {
  bool success = false;
  bool by_error = false;
};

// Takes the handle of a successful connect.
class ConnectRecorder final : public CKYBITCPCnnSocketSink {
 public:
  void OnConnect(bool success, CKYBITCPCnnSocket* socket, bool by_error) override {
    if (success) handle = socket->Detach();
    results.Add({success, by_error});
  }
  Journal<ConnectResult> results;
  SocketHandle handle = kNoSocket;  // written before the result is added
};

struct Datagram {
  std::vector<uint8_t> bytes;
  uint32_t address = 0;
  uint16_t port = 0;
};

struct BindResult {
  bool success = false;
  uint32_t address = 0;
  uint16_t port = 0;
};

class DatagramRecorder final : public CKYBIUDPSocketSink {
 public:
  void OnBind(bool success, uint32_t address, uint16_t port) override {
    binds.Add({success, address, port});
  }
  void OnRecv(const uint8_t* data, uint32_t len, uint32_t address, uint16_t port,
              CKYBIUDPSocket*) override {
    datagrams.Add({std::vector<uint8_t>(data, data + len), address, port});
  }
  Journal<BindResult> binds;
  Journal<Datagram> datagrams;
};

// What a channel reported, in order.
struct ChannelEvent {
  enum Kind { kConnect, kRecv, kTimeOut, kClose } kind;
  bool success = false;
  std::vector<uint8_t> bytes;
  uint32_t id = 0;
  uint32_t reason = 0;
};

class ChannelRecorder final : public CBIIChannelSink {
 public:
  void OnConnect(bool success) override {
    ChannelEvent e{ChannelEvent::kConnect};
    e.success = success;
    Record(std::move(e));
  }
  void OnRecv(const uint8_t* data, uint32_t len) override {
    ChannelEvent e{ChannelEvent::kRecv};
    e.bytes.assign(data, data + len);
    Record(std::move(e));
  }
  void OnTimeOut(uint32_t id, uint32_t reason) override {
    ChannelEvent e{ChannelEvent::kTimeOut};
    e.id = id;
    e.reason = reason;
    Record(std::move(e));
  }
  void OnClose() override { Record(ChannelEvent{ChannelEvent::kClose}); }

  std::vector<ChannelEvent> Of(ChannelEvent::Kind kind) const {
    std::vector<ChannelEvent> out;
    for (ChannelEvent& e : events.Events()) {
      if (e.kind == kind) out.push_back(std::move(e));
    }
    return out;
  }
  size_t CountOf(ChannelEvent::Kind kind) const { return Of(kind).size(); }
  bool WaitFor(ChannelEvent::Kind kind, size_t n) const {
    return Eventually([&] { return CountOf(kind) >= n; });
  }

  Journal<ChannelEvent> events;
  // Runs after each event is written down, on the channel's thread.
  std::function<void(const ChannelEvent&)> react;

 private:
  void Record(ChannelEvent e) {
    events.Add(e);
    if (react) react(e);
  }
};

}  // namespace net_test
