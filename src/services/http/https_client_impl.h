// The HTTPS client over a worker (http_worker.h): the request operations queue records there,
// and every finished request comes back through OnHttpRequestComplete, which keeps its text and
// code and passes it on to the sink. Thread-safe as the interface says.
#pragma once

#include <atomic>
#include <string>

#include "services/http/http_worker.h"
#include "services/http/https_client.h"

class AVHttpsClientWinImpl final : public AVHttpsClient, private WinHttpClientEvent {
 public:
  void SetSink(nsvyra::av::IHttpClientSink* sink) override;
  void SetTimeout(uint32_t connect_ms, uint32_t send_receive_ms, uint32_t count) override;
  bool Upload(const CKYBString& url, const void* body, uint32_t size) override;
  bool UploadFileToBrin(const std::string& url, const CBIBuffer& data,
                        const std::string& token) override;
  bool UploadFileToBrin(const std::string& url, const std::string& file_path,
                        const std::string& token) override;
  bool UploadFileToS3(const std::string& url, const std::string& file_path,
                      const std::map<std::string, std::string>& fields) override;
  bool Download(const CKYBWString& url) override;
  bool GetResponse(const char** text, uint32_t* length) override;
  void Cancel() override;
  uint32_t GetStatusCode() override;
  bool DownloadFromS3(const std::string& url, const std::map<std::string, std::string>& fields,
                      const std::string& request_id) override;
  bool DownloadFile(const std::string& url, const std::string& token) override;

 private:
  friend class AVHttpsClient;
  explicit AVHttpsClientWinImpl(AVScopePtr<HttpTransport> transport);
  ~AVHttpsClientWinImpl() override;
  void DeleteThis() override;

  // On the thread that ran the request, under the worker's delivery lock.
  void OnHttpRequestComplete(uint32_t code, const std::string& text) override;
  // Every operation that issues a request reports again.
  void Issue() { cancelled_.store(false, std::memory_order_release); }

  std::atomic<nsvyra::av::IHttpClientSink*> sink_{nullptr};
  std::atomic<uint32_t> status_code_{0};
  std::atomic<bool> cancelled_{false};
  // Written by deliveries (which the worker serialises) under result_lock_, so that a reader on
  // another thread sees a finished text.
  CKYBLock result_lock_;
  std::string response_text_;
  AVScopePtr<WinHttpClient> worker_;
};
