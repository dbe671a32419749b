// The SOCKS5 client engine: speaks SOCKS version 5 over one TCP connection to the proxy, with
// the username/password sub-negotiation when a user name is set, and runs one command
// (CONNECT or UDP ASSOCIATE). Each step of the negotiation has its own deadline.
//
// Start answers false, calling nothing, when the command can't be started at all; every later
// failure ends in exactly one result call with success false. After a successful CONNECT the
// owner takes the connection (TakeHandle); after a successful UDP ASSOCIATE the connection
// stays open, unwatched, for as long as the engine lives: the association lasts while it is
// open.
//
// Belongs to the input/output thread that created it (see fe_socket.h); the sink may destroy
// the engine's owner inside a result call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/proxy/proxy_settings.h"
#include "net/proxy/socks5_messages.h"
#include "net/socket/fe_socket.h"

inline constexpr uint32_t kSocksDefaultTimeoutMs = 5000;

class CKYBSock5ProxyTCPSink {
 public:
  virtual void OnConnectResult(bool success) { static_cast<void>(success); }
  virtual void OnUdpAssociateResult(bool success, uint32_t relay_address, uint16_t relay_port) {
    static_cast<void>(success), static_cast<void>(relay_address), static_cast<void>(relay_port);
  }

 protected:
  ~CKYBSock5ProxyTCPSink() = default;
};

struct Socks5Params {
  ProxyEndpoint proxy;
  std::optional<std::string> target_host;  // CONNECT only
  uint16_t target_port = 0;                // for UDP ASSOCIATE: the local datagram port
};

class CKYBSock5ProxyTCP final : private CKYBFESocketSink {
 public:
  enum State : uint32_t {
    kFailed = 0,
    kConnecting = 4,
    kGreeted = 5,
    kPasswordSent = 6,
    kReadingPasswordReply = 7,
    kRequestSent = 8,
    kReadingReply = 9,
    kEstablished = 10,
  };

  CKYBSock5ProxyTCP();
  ~CKYBSock5ProxyTCP();

  void SetParams(Socks5Params params) { params_ = std::move(params); }
  void SetTimeout(uint32_t timeout_ms) { timeout_ms_ = timeout_ms; }
  void SetSink(CKYBSock5ProxyTCPSink* sink) { sink_ = sink; }
  // False for a command other than CONNECT and UDP ASSOCIATE, credentials or a target that
  // can't be sent, or a proxy that can't be reached at once.
  bool Start(uint8_t command);
  // Hands the connection over (after a successful CONNECT).
  SocketHandle TakeHandle() { return socket_.Detach(); }
  void Close() { socket_.Close(); }

  State state() const { return state_; }
  uint32_t relay_address() const { return relay_address_; }
  uint16_t relay_port() const { return relay_port_; }
  uint32_t bound_address() const { return bound_address_; }
  uint16_t bound_port() const { return bound_port_; }

 private:
  void OnRead() override;
  void OnWrite() override;
  void OnClose() override { Fail(); }
  void OnTimeOut() override { Fail(); }
  bool HasUser() const;
  bool SendAll(const std::vector<uint8_t>& bytes);
  // Sends the next message and waits for its reply with a fresh deadline.
  bool SendStep(const std::vector<uint8_t>& bytes, Socks5ReplyReader::Kind reply,
                uint8_t offered_method = kSocksMethodNone);
  void SendRequest();
  // Reads what is there of the current reply: true when it is complete.
  bool ReadReply();
  void Fail();
  void Finish(bool success);

  Socks5Params params_;
  uint32_t local_address_ = 0;
  uint16_t local_port_ = 0;
  uint32_t relay_address_ = 0;
  uint16_t relay_port_ = 0;
  uint32_t bound_address_ = 0;
  uint16_t bound_port_ = 0;
  uint8_t command_ = 0;
  uint8_t method_ = kSocksMethodNone;
  State state_ = kFailed;
  CKYBFESocket socket_;
  uint32_t timeout_ms_ = kSocksDefaultTimeoutMs;
  uint64_t step_deadline_ms_ = 0;
  Socks5ReplyReader reader_;
  CKYBSock5ProxyTCPSink* sink_ = nullptr;
};
