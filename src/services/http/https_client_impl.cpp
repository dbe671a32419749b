#include "services/http/https_client_impl.h"

#include <utility>
#include <vector>

bool AVHttpsClient::Create(AVScopePtr<AVHttpsClient>* out) {
  return CreateWithTransport(out, DefaultHttpTransport());
}

bool AVHttpsClient::CreateWithTransport(AVScopePtr<AVHttpsClient>* out,
                                        AVScopePtr<HttpTransport> transport) {
  if (out == nullptr) return false;
  *out = AVScopePtr<AVHttpsClient>::Adopt(new AVHttpsClientWinImpl(std::move(transport)));
  return true;
}

AVHttpsClientWinImpl::AVHttpsClientWinImpl(AVScopePtr<HttpTransport> transport)
    : worker_(WinHttpClient::Start(std::move(transport))) {}

AVHttpsClientWinImpl::~AVHttpsClientWinImpl() {
  if (worker_) worker_->Stop();
  sink_.store(nullptr, std::memory_order_release);
}

void AVHttpsClientWinImpl::DeleteThis() {
  // The client goes on the task thread, later; its worker stops now, so nothing is reported
  // after the last reference has gone. Stop waits for a delivery that is under way (unless it
  // is this thread's own, from inside the sink).
  if (worker_) worker_->Stop();
  AVHttpsClient::DeleteThis();
}

void AVHttpsClientWinImpl::SetSink(nsvyra::av::IHttpClientSink* sink) {
  sink_.store(sink, std::memory_order_release);
  if (worker_) worker_->SetEvent(this);
}

void AVHttpsClientWinImpl::SetTimeout(uint32_t connect_ms, uint32_t send_receive_ms,
                                      uint32_t count) {
  if (worker_) worker_->SetTimeouts({connect_ms, send_receive_ms});
}

bool AVHttpsClientWinImpl::Upload(const CKYBString& url, const void* body, uint32_t size) {
  Issue();
  if (!worker_) return false;
  const auto* bytes = static_cast<const uint8_t*>(body);
  std::vector<uint8_t> copy;
  if (bytes && size > 0) copy.assign(bytes, bytes + size);
  worker_->QueueTextPost(std::string(url.view()), std::move(copy), "Upload");
  return true;
}

bool AVHttpsClientWinImpl::UploadFileToBrin(const std::string& url, const CBIBuffer& data,
                                            const std::string& token) {
  Issue();
  if (!worker_) return false;
  worker_->QueueBufferUpload(url, data, token, "UploadFileToBrin");
  return true;
}

bool AVHttpsClientWinImpl::UploadFileToBrin(const std::string& url, const std::string& file_path,
                                            const std::string& token) {
  Issue();
  if (!worker_) return false;
  // Each file upload is queued: a second one while the first waits runs after it.
  worker_->QueueFileUpload(url, file_path, token, "UploadFileToBrin");
  return true;
}

bool AVHttpsClientWinImpl::UploadFileToS3(const std::string& url, const std::string& file_path,
                                          const std::map<std::string, std::string>& fields) {
  return false;
}

bool AVHttpsClientWinImpl::Download(const CKYBWString& url) {
  Issue();
  if (worker_) worker_->QueueTextPost(std::string(CKYBString(url).view()), {}, "Download");
  return false;
}

bool AVHttpsClientWinImpl::GetResponse(const char** text, uint32_t* length) {
  ScopedLock hold(result_lock_);
  if (text) *text = response_text_.data();
  if (length) *length = static_cast<uint32_t>(response_text_.size());
  return true;
}

void AVHttpsClientWinImpl::Cancel() { cancelled_.store(true, std::memory_order_release); }

uint32_t AVHttpsClientWinImpl::GetStatusCode() {
  return status_code_.load(std::memory_order_acquire);
}

bool AVHttpsClientWinImpl::DownloadFromS3(const std::string& url,
                                          const std::map<std::string, std::string>& fields,
                                          const std::string& request_id) {
  Issue();
  if (!worker_) return false;
  // The sink may release this client during the call: the worker is kept by the call itself.
  const AVScopePtr<WinHttpClient> worker = worker_;
  worker->RunS3Download(url, fields, request_id);
  return true;
}

bool AVHttpsClientWinImpl::DownloadFile(const std::string& url, const std::string& token) {
  Issue();
  if (!worker_) return false;
  worker_->QueueDownload(url, token, "downlaod");
  return true;
}

void AVHttpsClientWinImpl::OnHttpRequestComplete(uint32_t code, const std::string& text) {
  {
    ScopedLock hold(result_lock_);
    response_text_ = text;
    status_code_.store(code, std::memory_order_release);
  }
  nsvyra::av::IHttpClientSink* sink = sink_.load(std::memory_order_acquire);
  // The sink may release the client: nothing of this object is touched after the call.
  if (sink && !cancelled_.load(std::memory_order_acquire)) sink->OnDownloadComplete(nullptr, code);
}
