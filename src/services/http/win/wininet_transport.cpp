// The shipped transport: WinINet in blocking mode. The system's proxy settings apply, and
// certificate and host-name checks stay on: no flag that would ignore a certificate error is
// ever set, so an untrusted or wrongly named certificate fails the send.
#include <windows.h>
#include <wininet.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/text/text_convert.h"
#include "services/http/http_transport.h"

namespace {

// UTF-16 for WinINet; a text that is not UTF-8 becomes empty.
std::wstring Wide(std::string_view utf8) {
  std::u16string units;
  if (!Utf8ToUtf16Strict(utf8, &units)) return {};
  return std::wstring(units.begin(), units.end());
}

struct HandleCloser {
  void operator()(void* handle) const { InternetCloseHandle(static_cast<HINTERNET>(handle)); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Connect, send and receive limits on a handle; a handle of each level takes them, since which
// level WinINet reads them from differs between its versions.
void ApplyTimeouts(HINTERNET handle, const HttpTimeouts& timeouts) {
  auto set = [handle](DWORD option, uint32_t ms) {
    if (ms == 0) return;
    DWORD value = ms;
    InternetSetOptionW(handle, option, &value, sizeof(value));
  };
  set(INTERNET_OPTION_CONNECT_TIMEOUT, timeouts.connect_ms);
  set(INTERNET_OPTION_SEND_TIMEOUT, timeouts.send_receive_ms);
  set(INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.send_receive_ms);
  set(INTERNET_OPTION_DATA_SEND_TIMEOUT, timeouts.send_receive_ms);
  set(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, timeouts.send_receive_ms);
}

class WinInetRequest final : public HttpRequestHandle {
 public:
  explicit WinInetRequest(Handle handle) : handle_(std::move(handle)) {}

  bool AddHeaders(std::string_view lines, HttpHeaderMode mode) override {
    const std::wstring text = Wide(lines);
    const DWORD flags = mode == HttpHeaderMode::kCoalesce
                            ? HTTP_ADDREQ_FLAG_COALESCE
                            : HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE;
    return HttpAddRequestHeadersW(get(), text.c_str(), static_cast<DWORD>(-1), flags) != FALSE;
  }
  bool Send(std::span<const uint8_t> body) override {
    void* data = body.empty() ? nullptr : const_cast<uint8_t*>(body.data());
    return HttpSendRequestW(get(), nullptr, 0, data, static_cast<DWORD>(body.size())) != FALSE;
  }
  bool BeginSend(uint32_t body_length) override {
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof(buffers);
    buffers.dwBufferTotal = body_length;
    return HttpSendRequestExW(get(), &buffers, nullptr, 0, 0) != FALSE;
  }
  bool Write(std::span<const uint8_t> bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!InternetWriteFile(get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written) ||
          written == 0) {
        return false;
      }
      bytes = bytes.subspan(written);
    }
    return true;
  }
  bool EndSend() override { return HttpEndRequestW(get(), nullptr, 0, 0) != FALSE; }
  std::optional<uint32_t> StatusCode() override {
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!HttpQueryInfoW(get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr)) {
      return std::nullopt;
    }
    return status;
  }
  std::optional<uint64_t> ContentLength() override {
    // As text: a length beyond 32 bits must still read as large.
    wchar_t text[32] = {};
    DWORD size = sizeof(text);
    if (!HttpQueryInfoW(get(), HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) {
      return std::nullopt;
    }
    uint64_t value = 0;
    bool any = false;
    for (const wchar_t* c = text; *c; ++c) {
      if (*c == L' ') continue;
      if (*c < L'0' || *c > L'9') return std::nullopt;
      if (value > (UINT64_MAX - 9) / 10) return UINT64_MAX;
      value = value * 10 + static_cast<uint64_t>(*c - L'0');
      any = true;
    }
    if (!any) return std::nullopt;
    return value;
  }
  std::optional<size_t> Read(std::span<uint8_t> out) override {
    DWORD got = 0;
    if (!InternetReadFile(get(), out.data(), static_cast<DWORD>(out.size()), &got)) {
      return std::nullopt;
    }
    return got;
  }

 private:
  HINTERNET get() const { return static_cast<HINTERNET>(handle_.get()); }
  Handle handle_;
};

class WinInetConnection final : public HttpConnectionHandle {
 public:
  WinInetConnection(Handle handle, const HttpTimeouts& timeouts)
      : handle_(std::move(handle)), timeouts_(timeouts) {}

  std::unique_ptr<HttpRequestHandle> OpenRequest(const HttpRequestLine& line) override {
    DWORD flags = 0;
    if (line.secure) flags |= INTERNET_FLAG_SECURE;
    if (line.keep_connection) flags |= INTERNET_FLAG_KEEP_CONNECTION;
    if (line.reload) flags |= INTERNET_FLAG_RELOAD;
    const std::wstring method = Wide(line.method);
    const std::wstring target = Wide(line.target);
    const std::wstring version = Wide(line.version);
    HINTERNET request =
        HttpOpenRequestW(static_cast<HINTERNET>(handle_.get()), method.c_str(), target.c_str(),
                         version.c_str(), nullptr, nullptr, flags, 0);
    if (!request) return nullptr;
    ApplyTimeouts(request, timeouts_);
    return std::make_unique<WinInetRequest>(Handle(request));
  }

 private:
  Handle handle_;
  const HttpTimeouts timeouts_;
};

class WinInetSession final : public HttpSessionHandle {
 public:
  WinInetSession(Handle handle, const HttpTimeouts& timeouts)
      : handle_(std::move(handle)), timeouts_(timeouts) {}

  std::unique_ptr<HttpConnectionHandle> Connect(std::string_view host, uint16_t port) override {
    const std::wstring name = Wide(host);
    HINTERNET connection = InternetConnectW(static_cast<HINTERNET>(handle_.get()), name.c_str(),
                                            port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection) return nullptr;
    ApplyTimeouts(connection, timeouts_);
    return std::make_unique<WinInetConnection>(Handle(connection), timeouts_);
  }

 private:
  Handle handle_;
  const HttpTimeouts timeouts_;
};

class WinInetTransport final : public HttpTransport {
 public:
  std::unique_ptr<HttpSessionHandle> Open(std::string_view user_agent,
                                          const HttpTimeouts& timeouts) override {
    const std::wstring agent = Wide(user_agent);
    HINTERNET session =
        InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session) return nullptr;
    ApplyTimeouts(session, timeouts);
    return std::make_unique<WinInetSession>(Handle(session), timeouts);
  }
  uint32_t LastError() override { return GetLastError(); }
};

}  // namespace

AVScopePtr<HttpTransport> SystemHttpTransport() {
  static WinInetTransport* transport = new WinInetTransport;  // one reference kept for ever
  return AVScopePtr<HttpTransport>::Retain(transport);
}
