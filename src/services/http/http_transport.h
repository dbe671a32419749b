// The thin layer under the HTTPS client: the few calls of an HTTP exchange, as the request
// kinds (http_request_kinds.h) make them, and nothing of the exchange's meaning. The shipped
// library runs them over WinINet, with certificate and host-name checks always on; natively,
// test support supplies a transport of its own, and tests script one to inject faults.
//
// The handles nest like WinINet's: a session (the Internet handle) makes connections, a
// connection makes requests; each is closed when its owner lets it go, a request before its
// connection, a connection before its session. A handle belongs to the thread that runs the
// request; the transport itself is shared by every client and is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/object/object.h"

// The limits that a client's SetTimeout gives; 0 leaves the transport's own default.
struct HttpTimeouts {
  uint32_t connect_ms = 0;
  uint32_t send_receive_ms = 0;
};

enum class HttpHeaderMode {
  kCoalesce,      // one block of lines, merged with headers already present
  kAddOrReplace,  // one line, replacing a header of the same name
};

struct HttpRequestLine {
  std::string_view method;   // "GET", "POST", "HEAD"
  std::string_view target;   // path and query
  std::string_view version;  // "HTTP/1.1", "HTTP/1.0"
  bool secure = true;        // TLS, with the certificate checked against the host name
  bool keep_connection = false;
  bool reload = false;  // never answered from a cache
};

class HttpRequestHandle {
 public:
  virtual ~HttpRequestHandle() = default;
  // `lines` ends each header with "\r\n" (kCoalesce) or is one header without it.
  virtual bool AddHeaders(std::string_view lines, HttpHeaderMode mode) = 0;
  // Sends the request with the whole body and waits for the reply's head.
  virtual bool Send(std::span<const uint8_t> body) = 0;
  // The streamed form: announces the body's length, writes it in pieces, then ends the request
  // and waits for the reply's head.
  virtual bool BeginSend(uint32_t body_length) = 0;
  virtual bool Write(std::span<const uint8_t> bytes) = 0;
  virtual bool EndSend() = 0;
  virtual std::optional<uint32_t> StatusCode() = 0;
  // The reply's Content-Length, when it has one.
  virtual std::optional<uint64_t> ContentLength() = 0;
  // Up to out.size() bytes of the body: 0 at its end, nothing when reading fails.
  virtual std::optional<size_t> Read(std::span<uint8_t> out) = 0;
};

class HttpConnectionHandle {
 public:
  virtual ~HttpConnectionHandle() = default;
  virtual std::unique_ptr<HttpRequestHandle> OpenRequest(const HttpRequestLine& line) = 0;
};

class HttpSessionHandle {
 public:
  virtual ~HttpSessionHandle() = default;
  virtual std::unique_ptr<HttpConnectionHandle> Connect(std::string_view host, uint16_t port) = 0;
};

class HttpTransport : public CRefCountSafe {
 public:
  // Null when no session can be had.
  virtual std::unique_ptr<HttpSessionHandle> Open(std::string_view user_agent,
                                                  const HttpTimeouts& timeouts) = 0;
  // The calling thread's last system error, for log lines.
  virtual uint32_t LastError() = 0;

 protected:
  ~HttpTransport() override = default;
};

// The transport that new clients use: the one installed last, else the system's own (WinINet;
// natively a transport that opens no session).
AVScopePtr<HttpTransport> DefaultHttpTransport();
// Test support: installs a transport for the clients created from now on (null: the system's
// own again).
void InstallDefaultHttpTransport(AVScopePtr<HttpTransport> transport);
// The system's own transport (win/ and posix/).
AVScopePtr<HttpTransport> SystemHttpTransport();
