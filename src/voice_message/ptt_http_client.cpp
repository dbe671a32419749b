#include "voice_message/ptt_http_client.h"

#include <utility>

#include "platform/log/log_writer.h"
#include "platform/pack/kyb_string.h"

namespace {

constexpr const char* kLogTag = "PTT";
constexpr uint32_t kJsonCount = 1;

#define CLIENT_LOG(level, ...) \
  LogWriter::GetInstance()->Log(level, kLogTag, __FILE__, __LINE__, __func__, 0, __VA_ARGS__)

}  // namespace

std::string UrlForLog(const std::string& url) {
  const std::string key = "authbuffer=";
  std::string out = url;
  for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + key.size())) {
    const size_t value = at + key.size();
    const size_t end = out.find('&', value);
    out.erase(value, end == std::string::npos ? std::string::npos : end - value);
  }
  return out;
}

void PttEventGate::Close() {
  std::unique_lock<CKYBLock> hold(lock_);
  sink_ = nullptr;
  idle_.wait(hold, [this] { return active_ == 0; });
}

PTTHttpClientEvent* PttEventGate::Enter() {
  ScopedLock hold(lock_);
  if (sink_) ++active_;
  return sink_;
}

void PttEventGate::Leave() {
  ScopedLock hold(lock_);
  if (--active_ == 0) idle_.notify_all();
}

AVScopePtr<PTTHttpClient> PTTHttpClient::Create(PTTHttpClientEvent* eventSink) {
  return Create(std::make_shared<PttEventGate>(eventSink));
}

AVScopePtr<PTTHttpClient> PTTHttpClient::Create(std::shared_ptr<PttEventGate> gate) {
  AVScopePtr<AVHttpsClient> https;
  if (!gate || !AVHttpsClient::Create(&https) || !https) return nullptr;
  return AVScopePtr<PTTHttpClient>::Adopt(new PTTHttpClient(std::move(https), std::move(gate)));
}

PTTHttpClient::PTTHttpClient(AVScopePtr<AVHttpsClient> client, std::shared_ptr<PttEventGate> gate)
    : client_(std::move(client)), gate_(std::move(gate)) {
  client_->SetSink(this);
}

PTTHttpClient::~PTTHttpClient() { client_->SetSink(nullptr); }

void PTTHttpClient::Begin(const std::string& url, const std::string& requestUserData) {
  ScopedLock hold(lock_);
  url_ = url;
  userData_ = requestUserData;
  AddRef();
  inFlight_ = AVScopePtr<PTTHttpClient>::Adopt(this);
}

void PTTHttpClient::Refused() {
  AVScopePtr<PTTHttpClient> self;
  {
    ScopedLock hold(lock_);
    self = std::move(inFlight_);
  }
}

int32_t PTTHttpClient::PostTextToURL(const std::string& url, const std::string& body,
                                     const std::string& requestUserData) {
  CLIENT_LOG(2, "PostTextToURL %s len=%u data=%s", UrlForLog(url).c_str(),
             static_cast<unsigned>(body.size()), requestUserData.c_str());
  Begin(url, requestUserData);
  client_->SetTimeout(kPttDefaultTimeoutMs, kPttDefaultTimeoutMs, kJsonCount);
  if (!client_->Upload(CKYBString(std::string_view(url)), body.data(),
                       static_cast<uint32_t>(body.size()))) {
    Refused();
    return kPttRequestRefused;
  }
  return 0;
}

int32_t PTTHttpClient::UploadFileToBrin(const std::string& url, const CBIBuffer& buffer,
                                        const std::string& token,
                                        const std::string& requestUserData) {
  if (url.empty() || token.empty() || requestUserData.empty() || buffer.empty()) {
    return kPttRequestMissingArgument;
  }
  CLIENT_LOG(2, "UploadFileToBrin %s len=%u data=%s", UrlForLog(url).c_str(), buffer.length(),
             requestUserData.c_str());
  Begin(url, requestUserData);
  if (!client_->UploadFileToBrin(url, buffer, token)) {
    Refused();
    return kPttRequestRefused;
  }
  return 0;
}

int32_t PTTHttpClient::DownloadFileFromBrin(const std::string& url, const std::string& token,
                                            const std::string& requestUserData) {
  if (url.empty() || token.empty() || requestUserData.empty()) return kPttRequestMissingArgument;
  CLIENT_LOG(2, "DownloadFileFromBrin %s data=%s", UrlForLog(url).c_str(), requestUserData.c_str());
  Begin(url, requestUserData);
  if (!client_->DownloadFile(url, token)) {
    Refused();
    return kPttRequestRefused;
  }
  return 0;
}

int32_t PTTHttpClient::DownloadFileFromS3(const std::string& url,
                                          const std::map<std::string, std::string>& headers,
                                          const std::string& requestUserData) {
  if (url.empty() || requestUserData.empty()) return kPttRequestMissingArgument;
  CLIENT_LOG(2, "DownloadFileFromS3 %s data=%s", UrlForLog(url).c_str(), requestUserData.c_str());
  Begin(url, requestUserData);
  // The result arrives inside this call; the caller's reference may go there.
  const AVScopePtr<AVHttpsClient> client = client_;
  if (!client->DownloadFromS3(url, headers, requestUserData)) {
    Refused();
    return kPttRequestRefused;
  }
  return 0;
}

int32_t PTTHttpClient::PostStreamAudioData(const std::string& url, const uint8_t* bytes,
                                           uint32_t length, bool end,
                                           const std::string& requestUserData) {
  CLIENT_LOG(2, "PostStreamAudioData %s len=%u end=%d data=%s", UrlForLog(url).c_str(), length,
             end ? 1 : 0, requestUserData.c_str());
  Begin(url, requestUserData);
  const uint32_t timeout = timeoutMs_.load(std::memory_order_relaxed);
  client_->SetTimeout(timeout, timeout, kJsonCount);
  if (!client_->Upload(CKYBString(std::string_view(url)), bytes, length)) {
    Refused();
    return kPttRequestRefused;
  }
  return 0;
}

void PTTHttpClient::OnDownloadComplete(void* reserved, uint32_t code) {
  // This client stays alive until the report has been handed over, whatever the event sink
  // does with its own reference meanwhile.
  AVScopePtr<PTTHttpClient> self;
  std::string url;
  std::string userData;
  {
    ScopedLock hold(lock_);
    self = std::move(inFlight_);
    url = url_;
    userData = userData_;
  }
  if (!self) return;
  const char* text = nullptr;
  uint32_t length = 0;
  client_->GetResponse(&text, &length);
  if (detached_.load(std::memory_order_acquire)) return;
  PTTHttpClientEvent* sink = gate_->Enter();
  if (!sink) return;
  sink->OnFinish(userData, static_cast<int32_t>(code), url,
                 code == 0 ? reinterpret_cast<const uint8_t*>(text) : nullptr,
                 code == 0 ? length : 0, this);
  gate_->Leave();
}
