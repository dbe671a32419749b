#include "services/http/http_request_kinds.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/log/log_writer.h"
#include "platform/os/file_system.h"
#include "services/http/multipart_form.h"
#include "services/http/url_parts.h"
#include "services/settings/service_settings.h"

namespace {

constexpr const char* kLogTag = "HTTP";
constexpr uint32_t kStatusOk = 200;
constexpr uint32_t kStatusCreated = 201;

bool Accepted(uint32_t status) { return status == kStatusOk || status == kStatusCreated; }

// A value that a server gave (a token, a signature) must not be able to add header lines.
bool SafeHeaderValue(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

HttpResult Fail(uint32_t code, const char* text) { return {code, text}; }
HttpResult Fail(const char* text) { return {kFailureCode, text}; }

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The URL's parts, or the failure that ends the request: a URL that does not parse, or a host
// that the deployment settings leave unnamed (which is never looked up).
std::optional<UrlParts> ParseTarget(const std::string& url, HttpResult* failure) {
  std::optional<UrlParts> parts = CrackUrl(url);
  if (!parts) {
    *failure = Fail(http_text::kNotAUrl);
    return std::nullopt;
  }
  if (std::string missing = DescribeUnsetHost(parts->host); !missing.empty()) {
    ReportServiceSettingsFault(missing);
    *failure = {kFailureCode, std::move(missing)};
    return std::nullopt;
  }
  return parts;
}

// The session and the connection to the URL's host that one request goes over; the connection
// closes before its session.
struct HostConnection {
  std::unique_ptr<HttpSessionHandle> session;
  std::unique_ptr<HttpConnectionHandle> connection;
};

// Opens a session and connects it to the host of `parts`. When that fails, `*failure` is the
// session's kOpenFailed or the request kind's own `connect_failed`.
std::optional<HostConnection> ConnectToHost(HttpTransport& transport, const HttpTimeouts& timeouts,
                                            const UrlParts& parts, const char* connect_failed,
                                            HttpResult* failure) {
  HostConnection host;
  host.session = transport.Open(kUserAgent, timeouts);
  if (!host.session) {
    *failure = Fail(http_text::kOpenFailed);
    return std::nullopt;
  }
  host.connection = host.session->Connect(parts.host, parts.port);
  if (!host.connection) {
    *failure = Fail(connect_failed);
    return std::nullopt;
  }
  return host;
}

// The request line of `method` for the URL's target, over TLS unless the URL is plain HTTP.
HttpRequestLine RequestLineFor(const UrlParts& parts, std::string_view method,
                               std::string_view version) {
  HttpRequestLine line;
  line.method = method;
  line.target = parts.target;
  line.version = version;
  line.secure = !parts.plain_http;
  return line;
}

// Adds "Name: value" unless the value is empty: an empty token sends no Authorization.
void AddHeaderLine(HttpRequestHandle& request, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  std::string line(name);
  line.append(": ").append(value);
  request.AddHeaders(line, HttpHeaderMode::kAddOrReplace);
}

// Reads the body into `out` until it ends or holds `limit` bytes. False when a read fails.
bool ReadUpTo(HttpRequestHandle& request, size_t limit, std::string* out) {
  std::vector<uint8_t> buffer(limit);
  size_t total = 0;
  while (total < limit) {
    const std::optional<size_t> got = request.Read(std::span(buffer).subspan(total));
    if (!got) return false;
    if (*got == 0) break;
    total += *got;
  }
  out->assign(reinterpret_cast<const char*>(buffer.data()), total);
  return true;
}

// True when the body ended before the length that its head announced.
bool CutOff(HttpRequestHandle& request, size_t received) {
  const std::optional<uint64_t> announced = request.ContentLength();
  return announced && received < *announced;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(std::FILE* file) {
  const std::optional<uint64_t> length = OsFileLength(file);
  if (!length || *length == 0 || *length > UINT32_MAX) return std::nullopt;
  std::fseek(file, 0, SEEK_SET);
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(*length));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return std::nullopt;
  return bytes;
}

// Runs one request; one that fails by an exception (memory running out while a reply grows)
// ends with the kind's failure text like any other failure.
template <class Run>
HttpResult Guarded(const char* function, const char* failure_text, Run run) {
  try {
    return run();
  } catch (const std::exception& e) {
    LogWriter::GetInstance()->Log(kLogLevelError, kLogTag, __FILE__, __LINE__, function, 0, "%s %s",
                                  failure_text, e.what());
    return Fail(failure_text);
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

HttpResult HttpRequestKinds::AsyncPostTextToURL(const std::string& url,
                                                std::span<const uint8_t> body,
                                                const std::string& request_id) {
  return Guarded("WinHttpClient::AsyncPostTextToURL", http_text::kPostSendFailed,
                 [&] { return PostText(url, body, request_id); });
}

HttpResult HttpRequestKinds::PostText(const std::string& url, std::span<const uint8_t> body,
                                      const std::string& request_id) {
  LogWriter* log = LogWriter::GetInstance();
  const std::string logged_url(UrlWithoutQuery(url));
  log->Log(kLogLevelInfo, kLogTag, __FILE__, __LINE__, "WinHttpClient::AsyncPostTextToURL", 0,
           "url=%s requestId=%s", logged_url.c_str(), request_id.c_str());
  HttpResult failure;
  const std::optional<UrlParts> parts = ParseTarget(url, &failure);
  if (!parts) return failure;

  auto log_failure = [&](const char* what) {
    log->Log(kLogLevelError, kLogTag, __FILE__, __LINE__, "WinHttpClient::AsyncPostTextToURL", 0,
             "%s, wsErr=%u", what, transport_.LastError());
  };
  auto host_failed_text = [](const HttpResult& result) {
    return result.text == http_text::kOpenFailed ? "Internet Open failed..."
                                                 : "Internet connect failed...";
  };
  const std::optional<HostConnection> host =
      ConnectToHost(transport_, timeouts_, *parts, http_text::kPostConnectFailed, &failure);
  if (!host) {
    log_failure(host_failed_text(failure));
    return failure;
  }
  HttpRequestLine line =
      RequestLineFor(*parts, request_id == kDownloadRequestId ? "GET" : "POST", "HTTP/1.1");
  line.keep_connection = parts->plain_http;
  const std::unique_ptr<HttpRequestHandle> request = host->connection->OpenRequest(line);
  if (!request) {
    log_failure("Internet open request failed...");
    return Fail(http_text::kPostOpenRequestFailed);
  }
  // The header names are the service's: it reads "Content-Encodin" as it is spelt here.
  const std::string headers = "Content-Length:" + std::to_string(body.size()) + "\r\n" +
                              "Content-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Encodin: gzip\r\n"
                              "Connection: Keep-Alive\r\n";
  if (!request->AddHeaders(headers, HttpHeaderMode::kCoalesce)) {
    log_failure("Internet add request header failed...");
    return Fail(http_text::kPostHeaderFailed);
  }
  if (!request->Send(body)) {
    log_failure("Internet send request failed...");
    return Fail(http_text::kPostSendFailed);
  }
  const std::optional<uint32_t> status = request->StatusCode();
  if (!status) return Fail(http_text::kPostResponseFailed);
  if (!Accepted(*status)) return Fail(*status, http_text::kPostResponseFailed);
  // The reply must end within the limit and arrive whole, however many reads it takes.
  HttpResult result{kHttpSuccessCode, {}};
  if (!ReadUpTo(*request, kReplyLimitBytes, &result.text) ||
      result.text.size() >= kReplyLimitBytes || CutOff(*request, result.text.size())) {
    return Fail(*status, http_text::kPostSendFailed);
  }
  return result;
}

HttpResult HttpRequestKinds::AsyncPostFileToURL(const std::string& url,
                                                const std::string& file_path,
                                                const std::string& token,
                                                const std::string& request_id) {
  return Guarded("WinHttpClient::AsyncPostFileToURL", http_text::kAllocFailed,
                 [&] { return Upload(url, &file_path, {}, token); });
}

HttpResult HttpRequestKinds::AsyncPostBufferToURL(const std::string& url,
                                                  std::span<const uint8_t> data,
                                                  const std::string& token,
                                                  const std::string& request_id) {
  return Guarded("WinHttpClient::AsyncPostFileToURL", http_text::kAllocFailed,
                 [&] { return Upload(url, nullptr, data, token); });
}

HttpResult HttpRequestKinds::Upload(const std::string& url, const std::string* file_path,
                                    std::span<const uint8_t> data, const std::string& token) {
  const std::string logged_url(UrlWithoutQuery(url));
  LogWriter::GetInstance()->Log(kLogLevelInfo, kLogTag, __FILE__, __LINE__,
                                "WinHttpClient::AsyncPostFileToURL", 0,
                                "AsyncPostFileToURL : strURL=%s", logged_url.c_str());
  HttpResult failure;
  const std::optional<UrlParts> parts = ParseTarget(url, &failure);
  if (!parts) return failure;
  if (!SafeHeaderValue(token)) return Fail(http_text::kUnsafeHeader);

  std::unique_ptr<std::FILE, FileCloser> file;
  if (file_path) {
    file.reset(OsOpenFile(file_path->c_str(), "rb"));
    if (!file) return Fail(http_text::kOpenFileFailed);
  }
  const std::optional<HostConnection> host =
      ConnectToHost(transport_, timeouts_, *parts, http_text::kUploadConnectFailed, &failure);
  if (!host) return failure;
  HttpRequestLine line = RequestLineFor(*parts, "POST", "HTTP/1.0");
  line.keep_connection = parts->plain_http;
  const std::unique_ptr<HttpRequestHandle> request = host->connection->OpenRequest(line);
  if (!request) return Fail(http_text::kUploadOpenRequestFailed);
  AddHeaderLine(*request, "Connection", "Keep-Alive");
  AddHeaderLine(*request, "Authorization", token);
  AddHeaderLine(*request, "Content-Type",
                std::string("multipart/form-data; boundary=") + std::string(kMultipartBoundary));

  std::vector<uint8_t> file_bytes;
  if (file) {
    std::optional<std::vector<uint8_t>> read = ReadWholeFile(file.get());
    file.reset();
    if (!read) return Fail(http_text::kAllocFailed);
    file_bytes = std::move(*read);
    data = file_bytes;
  }
  const MultipartPieces pieces = BuildMultipartPieces(data);
  const size_t body_length = pieces.BodyLength(data.size());
  if (body_length > UINT32_MAX) return Fail(http_text::kUploadSendFailed);
  if (!request->BeginSend(static_cast<uint32_t>(body_length))) {
    return Fail(http_text::kUploadSendFailed);
  }
  // An upload that did not reach the store whole must not count as done: its caller deletes
  // what it uploaded.
  const bool written = request->Write(AsBytes(pieces.fields)) &&
                       request->Write(AsBytes(pieces.file_head)) && request->Write(data) &&
                       request->Write(AsBytes(pieces.closing));
  if (!written) return Fail(http_text::kUploadWriteFailed);
  if (!request->EndSend()) return Fail(http_text::kUploadEndFailed);
  const std::optional<uint32_t> status = request->StatusCode();
  if (!status || !Accepted(*status)) return Fail(http_text::kUploadResponseFailed);
  HttpResult result{kHttpSuccessCode, {}};
  if (!ReadUpTo(*request, kReplyLimitBytes, &result.text)) {
    return Fail(http_text::kUploadReadFailed);
  }
  return result;
}

HttpResult HttpRequestKinds::AsyncDownloadFileFromURL(const std::string& url,
                                                      const std::string& token,
                                                      const std::string& request_id) {
  return Guarded("WinHttpClient::AsyncDownloadFileFromURL", http_text::kBlockAllocFailed,
                 [&] { return DownloadFromUrl(url, token); });
}

HttpResult HttpRequestKinds::DownloadFromUrl(const std::string& url, const std::string& token) {
  HttpResult failure;
  const std::optional<UrlParts> parts = ParseTarget(url, &failure);
  if (!parts) return failure;
  if (!SafeHeaderValue(token)) return Fail(http_text::kUnsafeHeader);
  const std::optional<HostConnection> host =
      ConnectToHost(transport_, timeouts_, *parts, http_text::kDownloadConnectFailed, &failure);
  if (!host) return failure;

  HttpRequestLine line = RequestLineFor(*parts, "HEAD", "HTTP/1.1");
  line.reload = parts->plain_http;
  bool limited = false;
  {
    const std::unique_ptr<HttpRequestHandle> head = host->connection->OpenRequest(line);
    if (!head) return Fail(http_text::kHeadSendFailed);
    AddHeaderLine(*head, "Connection", "Keep-Alive");
    AddHeaderLine(*head, "Authorization", token);
    if (!head->Send({})) return Fail(http_text::kHeadSendFailed);
    const std::optional<uint32_t> status = head->StatusCode();
    if (!status) return Fail(http_text::kHeadStatusFailed);
    if (*status != kStatusOk) {
      LogWriter::GetInstance()->Log(kLogLevelError, kLogTag, __FILE__, __LINE__,
                                    "WinHttpClient::AsyncDownloadFileFromURL", 0,
                                    "Internet request header code failed.... errcode=%u", *status);
      return Fail(http_text::kHeadStatusRefused);
    }
    const std::optional<uint64_t> length = head->ContentLength();
    if (length && *length > kDownloadLimitBytes) return Fail(http_text::kTooBig);
    limited = length.has_value();
  }
  line.method = "GET";
  const std::unique_ptr<HttpRequestHandle> get = host->connection->OpenRequest(line);
  if (!get) return Fail(http_text::kGetSendFailed);
  AddHeaderLine(*get, "Connection", "Keep-Alive");
  AddHeaderLine(*get, "Authorization", token);
  if (!get->Send({})) return Fail(http_text::kGetSendFailed);
  return ReadDownload(*get, limited ? DownloadLimit::kAnnounced : DownloadLimit::kIfAnnounced);
}

HttpResult HttpRequestKinds::AsyncDownloadFileFromS3(
    const std::string& url, const std::map<std::string, std::string>& fields,
    const std::string& request_id) {
  return Guarded("WinHttpClient::AsyncDownloadFileFromS3", http_text::kBlockAllocFailed,
                 [&] { return DownloadFromS3(url, fields, request_id); });
}

HttpResult HttpRequestKinds::DownloadFromS3(const std::string& url,
                                            const std::map<std::string, std::string>& fields,
                                            const std::string& request_id) {
  LogWriter* log = LogWriter::GetInstance();
  const std::string logged_url(UrlWithoutQuery(url));
  log->Log(kLogLevelInfo, kLogTag, __FILE__, __LINE__, "WinHttpClient::AsyncDownloadFileFromS3", 0,
           "AsyncDownloadFileFromS3 %s  strRequestID:%s", logged_url.c_str(), request_id.c_str());
  HttpResult failure;
  const std::optional<UrlParts> parts = ParseTarget(url, &failure);
  if (!parts) {
    log->Log(kLogLevelInfo, kLogTag, __FILE__, __LINE__, "WinHttpClient::AsyncDownloadFileFromS3",
             0, "URLCrack Failed wsErr=%u", transport_.LastError());
    return failure;
  }
  auto field = [&](const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  const std::string signature = field("signature");
  const std::string date = field("date");
  if (!SafeHeaderValue(signature) || !SafeHeaderValue(date)) {
    return Fail(http_text::kUnsafeHeader);
  }
  const std::optional<HostConnection> host =
      ConnectToHost(transport_, timeouts_, *parts, http_text::kDownloadConnectFailed, &failure);
  if (!host) return failure;
  HttpRequestLine line = RequestLineFor(*parts, "GET", "HTTP/1.1");
  line.reload = parts->plain_http;
  const std::unique_ptr<HttpRequestHandle> get = host->connection->OpenRequest(line);
  if (!get) return Fail(http_text::kGetSendFailed);
  AddHeaderLine(*get, "Connection", "Keep-Alive");
  AddHeaderLine(*get, "Authorization", signature);
  AddHeaderLine(*get, "x-amz-date", date);
  AddHeaderLine(*get, "x-amz-content-sha256", "UNSIGNED-PAYLOAD");
  if (!get->Send({})) return Fail(http_text::kGetSendFailed);
  // The store's downloads have no size limit.
  return ReadDownload(*get, DownloadLimit::kNone);
}

HttpResult HttpRequestKinds::ReadDownload(HttpRequestHandle& request, DownloadLimit limit) {
  const std::optional<uint32_t> status = request.StatusCode();
  if (!status) return Fail(http_text::kGetStatusFailed);
  if (*status != kStatusOk) return Fail(http_text::kGetStatusRefused);
  // The limit holds for the file itself too, not only for what the HEAD announced.
  const std::optional<uint64_t> length = request.ContentLength();
  bool limited = limit == DownloadLimit::kAnnounced;
  if (limit != DownloadLimit::kNone && length) {
    if (*length > kDownloadLimitBytes) return Fail(http_text::kTooBig);
    limited = true;
  }
  std::vector<uint8_t> block;
  try {
    block.resize(kDownloadBlockBytes);
  } catch (const std::bad_alloc&) {
    return Fail(http_text::kBlockAllocFailed);
  }
  std::string body;
  for (;;) {
    const std::optional<size_t> got = request.Read(block);
    // A failed read ends the request: it is never retried.
    if (!got) return Fail(http_text::kGetStatusFailed);
    if (*got == 0) break;
    body.append(reinterpret_cast<const char*>(block.data()), *got);
    if (limited && body.size() > kDownloadLimitBytes) return Fail(http_text::kTooBig);
  }
  if (CutOff(request, body.size())) return Fail(http_text::kGetStatusFailed);
  return {kHttpSuccessCode, std::move(body)};
}
