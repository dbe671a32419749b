/*
 * Runs HTTP requests through libcurl's easy interface, one blocking transfer per request. A
 * transport opens a session, a session a connection and a connection a request, but these steps
 * only copy settings down the chain; the network is first touched when Send or EndSend calls
 * Perform. During that call curl's callbacks fill the reply buffer, the content length and the
 * time of last activity in the request object. The caller then reads the status and body from
 * memory, so sending has to come before reading.
 */
#include "support/services/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A body beyond this is not kept: no test needs one, and memory stays bounded.
constexpr size_t kMaxBodyBytes = 64u << 20;

// `name` is the lower-case key used for comparing; `line` is the header as the caller spelled it,
// and is what goes out.
struct Header {
  std::string name;
  std::string line;
};

// "Content-Length: 42" gives "content-length". Without a colon the whole line is the name, which
// is why a status line can pass through OnHeader without matching a header.
std::string NameOf(std::string_view line) {
  std::string name(line.substr(0, line.find(':')));
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  return name;
}

// One request and its reply. Perform does not reset the reply, the read position or the flags, so
// an object serves one send. It must stay in place while Perform runs, because curl holds pointers
// to it and to its body.
class CurlRequest final : public HttpRequestHandle {
 public:
  CurlRequest(const std::string& ca_file, const std::string& agent, const HttpTimeouts& timeouts,
              std::string url, const HttpRequestLine& line)
      : ca_file_(ca_file),
        agent_(agent),
        timeouts_(timeouts),
        url_(std::move(url)),
        method_(line.method),
        version_(line.version) {}

  // Splits the block at CRLF; the last line may lack one. "A: 1\r\nB: 2" gives lines at 0 to 4 and
  // 6 to 10, then `at` becomes 12 and the loop ends. When replacing, the erase runs for each line,
  // so of two lines with one name in the same block the later wins.
  bool AddHeaders(std::string_view lines, HttpHeaderMode mode) override {
    size_t at = 0;
    while (at < lines.size()) {
      size_t end = lines.find("\r\n", at);
      if (end == std::string_view::npos) end = lines.size();
      const std::string_view line = lines.substr(at, end - at);
      at = end + 2;
      if (line.empty()) continue;
      const std::string name = NameOf(line);
      auto same = [&](const Header& h) { return h.name == name; };
      if (mode == HttpHeaderMode::kAddOrReplace) {
        headers_.erase(std::remove_if(headers_.begin(), headers_.end(), same), headers_.end());
      }
      headers_.push_back({name, std::string(line)});
    }
    return true;
  }
  bool Send(std::span<const uint8_t> body) override {
    body_.assign(body.begin(), body.end());
    return Perform();
  }
  bool BeginSend(uint32_t length) override {
    announced_ = length;
    return true;
  }
  bool Write(std::span<const uint8_t> bytes) override {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool EndSend() override {
    // The pieces must add up to the announced length: after BeginSend(5), writes of 2 and 3 bytes
    // pass, while 4 bytes in all, or no BeginSend, fail before anything is sent.
    if (!announced_ || *announced_ != body_.size()) return false;
    return Perform();
  }
  std::optional<uint32_t> StatusCode() override { return status_; }
  std::optional<uint64_t> ContentLength() override { return content_length_; }
  // Keeps read_ at or below reply_.size(), so the subtraction cannot wrap. A 10-byte reply read
  // through a 4-byte buffer gives 4, 4, 2, and then 0 for a complete body or nullopt for one that
  // broke off.
  std::optional<size_t> Read(std::span<uint8_t> out) override {
    const size_t n = std::min(out.size(), reply_.size() - read_);
    if (n == 0) {
      if (broken_off_) return std::nullopt;
      return 0;
    }
    std::memcpy(out.data(), reply_.data() + read_, n);
    read_ += n;
    return n;
  }

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    request->Moved();
    // Taking fewer bytes than offered makes curl abort with a write error. The chunk that would
    // pass the limit is dropped whole, earlier ones stay, and Perform marks the body as broken
    // off.
    if (request->reply_.size() + size * count > kMaxBodyBytes) return 0;
    request->reply_.insert(request->reply_.end(), data, data + size * count);
    return size * count;
  }
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    request->Moved();
    request->got_head_ = true;
    const std::string line(data, size * count);
    if (NameOf(line) == "content-length") {
      // strtoull skips the blank after the colon and stops at the line end, so "Content-Length:
      // 42\r\n" gives 42.
      request->content_length_ = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    return size * count;
  }
  // The send and receive limit is a limit on silence, as a socket's receive time-out is.
  static int OnProgress(void* self, curl_off_t, curl_off_t now_down, curl_off_t,
                        curl_off_t now_up) {
    auto* request = static_cast<CurlRequest*>(self);
    // curl also calls this when nothing has moved, so only a changed byte count restarts the
    // silence clock.
    if (now_down != request->last_down_ || now_up != request->last_up_) {
      request->last_down_ = now_down;
      request->last_up_ = now_up;
      request->Moved();
    }
    if (request->timeouts_.send_receive_ms == 0) return 0;
    const auto silent = std::chrono::steady_clock::now() - request->last_moved_;
    // A non-zero result aborts the transfer. With a limit of 500 ms, 400 ms of silence goes on and
    // 501 ms stops; a slow reply that keeps moving is not cut off, however long it takes.
    return silent > std::chrono::milliseconds(request->timeouts_.send_receive_ms) ? 1 : 0;
  }
  void Moved() { last_moved_ = std::chrono::steady_clock::now(); }

  bool Perform() {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return false;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    // Keeps curl from using signals for its time-outs, which matters in a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent_.c_str());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION,
                     version_ == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (timeouts_.connect_ms) {
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect_ms));
    }
    if (method_ == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method_ == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body_.data());
      // curl does not copy the body, and the explicit size lets it hold zero bytes.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    } else {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // Only the request kinds' own headers, and none of curl's extras.
    curl_slist* list = curl_slist_append(nullptr, "Accept:");
    // A name with nothing after the colon removes the header curl would add itself. Without
    // Expect, a large POST does not wait for a 100 Continue reply.
    list = curl_slist_append(list, "Expect:");
    for (const Header& h : headers_) list = curl_slist_append(list, h.line.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    // curl calls the progress function only when NOPROGRESS is 0; the silence limit depends on it.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CurlRequest::OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    // Starts the silence clock. Left at its default time point, it could make the first progress
    // call see a huge silence and abort.
    Moved();
    const CURLcode result = curl_easy_perform(c);
    // curl keeps only a pointer to the list, so it can be freed no earlier than here.
    curl_slist_free_all(list);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK) {
      // Without a reply head the send failed; with one, the body broke off.
      if (!got_head_ || status == 0) return false;
      broken_off_ = true;
    }
    status_ = static_cast<uint32_t>(status);
    return true;
  }

  const std::string ca_file_, agent_;
  const HttpTimeouts timeouts_;
  const std::string url_, method_, version_;
  std::vector<Header> headers_;
  std::vector<uint8_t> body_;
  std::optional<uint32_t> announced_;
  std::optional<uint32_t> status_;
  std::optional<uint64_t> content_length_;
  std::vector<uint8_t> reply_;
  size_t read_ = 0;
  bool got_head_ = false;
  bool broken_off_ = false;
  curl_off_t last_down_ = 0, last_up_ = 0;
  std::chrono::steady_clock::time_point last_moved_;
};

class CurlConnection final : public HttpConnectionHandle {
 public:
  CurlConnection(std::string ca, std::string agent, HttpTimeouts timeouts, std::string host,
                 uint16_t port)
      : ca_(std::move(ca)),
        agent_(std::move(agent)),
        timeouts_(timeouts),
        host_(std::move(host)),
        port_(port) {}
  std::unique_ptr<HttpRequestHandle> OpenRequest(const HttpRequestLine& line) override {
    const std::string url = std::string(line.secure ? "https://" : "http://") + host_ + ":" +
                            std::to_string(port_) + std::string(line.target);
    return std::make_unique<CurlRequest>(ca_, agent_, timeouts_, url, line);
  }

 private:
  const std::string ca_, agent_;
  const HttpTimeouts timeouts_;
  const std::string host_;
  const uint16_t port_;
};

class CurlSession final : public HttpSessionHandle {
 public:
  CurlSession(std::string ca, std::string agent, HttpTimeouts timeouts)
      : ca_(std::move(ca)), agent_(std::move(agent)), timeouts_(timeouts) {}
  std::unique_ptr<HttpConnectionHandle> Connect(std::string_view host, uint16_t port) override {
    return std::make_unique<CurlConnection>(ca_, agent_, timeouts_, std::string(host), port);
  }

 private:
  const std::string ca_, agent_;
  const HttpTimeouts timeouts_;
};

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(std::string ca) : ca_(std::move(ca)) {
    static std::once_flag once;
    // The global set-up runs once per process, however many transports are made, and before any of
    // them can create an easy handle.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }
  std::unique_ptr<HttpSessionHandle> Open(std::string_view agent,
                                          const HttpTimeouts& timeouts) override {
    return std::make_unique<CurlSession>(ca_, std::string(agent), timeouts);
  }
  uint32_t LastError() override { return 0; }

 private:
  const std::string ca_;
};

}  // namespace

AVScopePtr<HttpTransport> MakeCurlTransport(std::string ca_file) {
  return MakeRef<CurlTransport>(std::move(ca_file));
}
