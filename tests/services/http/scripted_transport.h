// A transport whose replies a test writes in advance, and which records every call the request
// kinds make: for the faults that real servers and Wine cannot be made to show (a reply read
// in pieces, a failed write, an unreadable status) and for checking the exact bytes sent.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/http/http_transport.h"

namespace http_test {

// How one request (one opened request handle, in order) goes.
struct ScriptedReply {
  bool fail_open_request = false;
  bool fail_headers = false;
  bool fail_send = false;  // Send or BeginSend
  bool fail_write = false;
  bool fail_end = false;
  std::optional<uint32_t> status = 200;
  std::optional<uint64_t> content_length;
  // Each read takes from the front chunk, at most what the reader asks for.
  std::vector<std::string> chunks;
  bool fail_read_at_end = false;  // after the chunks: a failed read instead of the end
  // Runs inside Send / EndSend, on the requesting thread (a test may block there).
  std::function<void()> on_send;
};

// What a request handle was asked to do.
struct SeenRequest {
  std::string host;
  uint16_t port = 0;
  HttpTimeouts timeouts;
  std::string method, target, version;
  bool secure = false, keep_connection = false, reload = false;
  std::vector<std::pair<std::string, HttpHeaderMode>> headers;
  std::string body;
  std::optional<uint32_t> announced_length;  // BeginSend
  bool sent = false;
};

class ScriptedTransport final : public HttpTransport {
 public:
  bool fail_open = false;
  bool fail_connect = false;

  void Script(ScriptedReply reply) {
    std::lock_guard<std::mutex> hold(mutex_);
    replies_.push_back(std::move(reply));
  }
  std::vector<SeenRequest> Seen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }
  int opens() {
    std::lock_guard<std::mutex> hold(mutex_);
    return opens_;
  }

  std::unique_ptr<HttpSessionHandle> Open(std::string_view, const HttpTimeouts& timeouts) override;
  uint32_t LastError() override { return 12029; }

 private:
  friend class ScriptedSession;
  friend class ScriptedConnection;
  friend class ScriptedRequest;

  std::mutex mutex_;
  std::deque<ScriptedReply> replies_;
  std::vector<SeenRequest> seen_;
  int opens_ = 0;
};

class ScriptedRequest final : public HttpRequestHandle {
 public:
  ScriptedRequest(ScriptedTransport& transport, size_t index, ScriptedReply reply)
      : transport_(transport), index_(index), reply_(std::move(reply)) {}

  bool AddHeaders(std::string_view lines, HttpHeaderMode mode) override {
    Record([&](SeenRequest& seen) { seen.headers.emplace_back(std::string(lines), mode); });
    return !reply_.fail_headers;
  }
  bool Send(std::span<const uint8_t> body) override {
    Record([&](SeenRequest& seen) {
      seen.body.assign(reinterpret_cast<const char*>(body.data()), body.size());
      seen.sent = true;
    });
    if (reply_.on_send) reply_.on_send();
    return !reply_.fail_send;
  }
  bool BeginSend(uint32_t length) override {
    Record([&](SeenRequest& seen) { seen.announced_length = length; });
    return !reply_.fail_send;
  }
  bool Write(std::span<const uint8_t> bytes) override {
    if (reply_.fail_write) return false;
    Record([&](SeenRequest& seen) {
      seen.body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    });
    return true;
  }
  bool EndSend() override {
    Record([&](SeenRequest& seen) { seen.sent = true; });
    if (reply_.on_send) reply_.on_send();
    return !reply_.fail_end;
  }
  std::optional<uint32_t> StatusCode() override { return reply_.status; }
  std::optional<uint64_t> ContentLength() override { return reply_.content_length; }
  std::optional<size_t> Read(std::span<uint8_t> out) override {
    while (next_ < reply_.chunks.size() && reply_.chunks[next_].size() == offset_) {
      ++next_;
      offset_ = 0;
    }
    if (next_ == reply_.chunks.size()) {
      if (reply_.fail_read_at_end) return std::nullopt;
      return 0;
    }
    const std::string& chunk = reply_.chunks[next_];
    const size_t n = std::min(out.size(), chunk.size() - offset_);
    std::copy_n(chunk.data() + offset_, n, out.data());
    offset_ += n;
    return n;
  }

 private:
  template <class F>
  void Record(F change) {
    std::lock_guard<std::mutex> hold(transport_.mutex_);
    change(transport_.seen_[index_]);
  }
  ScriptedTransport& transport_;
  const size_t index_;
  const ScriptedReply reply_;
  size_t next_ = 0;
  size_t offset_ = 0;
};

class ScriptedConnection final : public HttpConnectionHandle {
 public:
  ScriptedConnection(ScriptedTransport& transport, std::string host, uint16_t port,
                     HttpTimeouts timeouts)
      : transport_(transport), host_(std::move(host)), port_(port), timeouts_(timeouts) {}

  std::unique_ptr<HttpRequestHandle> OpenRequest(const HttpRequestLine& line) override {
    std::lock_guard<std::mutex> hold(transport_.mutex_);
    ScriptedReply reply;
    if (!transport_.replies_.empty()) {
      reply = std::move(transport_.replies_.front());
      transport_.replies_.pop_front();
    }
    if (reply.fail_open_request) return nullptr;
    SeenRequest seen;
    seen.host = host_;
    seen.port = port_;
    seen.timeouts = timeouts_;
    seen.method = std::string(line.method);
    seen.target = std::string(line.target);
    seen.version = std::string(line.version);
    seen.secure = line.secure;
    seen.keep_connection = line.keep_connection;
    seen.reload = line.reload;
    transport_.seen_.push_back(std::move(seen));
    return std::make_unique<ScriptedRequest>(transport_, transport_.seen_.size() - 1,
                                             std::move(reply));
  }

 private:
  ScriptedTransport& transport_;
  const std::string host_;
  const uint16_t port_;
  const HttpTimeouts timeouts_;
};

class ScriptedSession final : public HttpSessionHandle {
 public:
  ScriptedSession(ScriptedTransport& transport, HttpTimeouts timeouts)
      : transport_(transport), timeouts_(timeouts) {}
  std::unique_ptr<HttpConnectionHandle> Connect(std::string_view host, uint16_t port) override {
    if (transport_.fail_connect) return nullptr;
    return std::make_unique<ScriptedConnection>(transport_, std::string(host), port, timeouts_);
  }

 private:
  ScriptedTransport& transport_;
  const HttpTimeouts timeouts_;
};

inline std::unique_ptr<HttpSessionHandle> ScriptedTransport::Open(std::string_view,
                                                                  const HttpTimeouts& timeouts) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++opens_;
  }
  if (fail_open) return nullptr;
  return std::make_unique<ScriptedSession>(*this, timeouts);
}

inline AVScopePtr<ScriptedTransport> MakeScriptedTransport() {
  return MakeRef<ScriptedTransport>();
}

// A gate that a scripted send waits at until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace http_test
