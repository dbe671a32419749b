// An HTTPS client that only records what it is asked to do, for tests that drive a reporter
// step by step: the test itself hands each result back. An uploaded archive is read when the
// upload is asked for, as the real client reads it when the upload runs.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "services/http/https_client.h"
#include "support/temp_folder.h"

namespace logs_test {

struct FakeRequest {
  std::string kind;  // "Upload", "Download", "UploadFileToBrin", "UploadFileToS3"
  std::string url;
  std::string body;
  std::string file_path;
  std::string file_bytes;  // the file as it was when the request was made
  std::string token;
  std::map<std::string, std::string> fields;
};

class FakeHttpsClient final : public AVHttpsClient {
 public:
  FakeHttpsClient() = default;
  bool refuse_uploads = false;

  std::vector<FakeRequest> requests() {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
  }
  FakeRequest last() {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_.empty() ? FakeRequest{} : requests_.back();
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_.size();
  }
  nsvyra::av::IHttpClientSink* sink() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sink_;
  }
  std::vector<uint32_t> timeouts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return timeouts_;
  }

  void SetSink(nsvyra::av::IHttpClientSink* sink) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sink_ = sink;
  }
  void SetTimeout(uint32_t a, uint32_t b, uint32_t c) override {
    std::lock_guard<std::mutex> hold(mutex_);
    timeouts_ = {a, b, c};
  }
  bool Upload(const CKYBString& url, const void* body, uint32_t size) override {
    Add({"Upload", std::string(url.view()), std::string(static_cast<const char*>(body), size)});
    return true;
  }
  bool UploadFileToBrin(const std::string& url, const CBIBuffer&,
                        const std::string& token) override {
    Add({"UploadBuffer", url, {}, {}, {}, token});
    return true;
  }
  bool UploadFileToBrin(const std::string& url, const std::string& file_path,
                        const std::string& token) override {
    Add({"UploadFileToBrin", url, {}, file_path, testsupport::ReadWholeFile(file_path), token});
    return !refuse_uploads;
  }
  bool UploadFileToS3(const std::string& url, const std::string& file_path,
                      const std::map<std::string, std::string>& fields) override {
    Add({"UploadFileToS3", url, {}, file_path, testsupport::ReadWholeFile(file_path), {}, fields});
    return false;
  }
  bool Download(const CKYBWString& url) override {
    Add({"Download", std::string(CKYBString(url).view())});
    return false;
  }
  bool GetResponse(const char** text, uint32_t* length) override {
    *text = "";
    *length = 0;
    return true;
  }
  void Cancel() override {}
  uint32_t GetStatusCode() override { return 0; }
  bool DownloadFromS3(const std::string&, const std::map<std::string, std::string>&,
                      const std::string&) override {
    return false;
  }
  bool DownloadFile(const std::string&, const std::string&) override { return false; }

 private:
  ~FakeHttpsClient() override = default;

  void Add(FakeRequest request) {
    std::lock_guard<std::mutex> hold(mutex_);
    requests_.push_back(std::move(request));
  }

  std::mutex mutex_;
  std::vector<FakeRequest> requests_;
  nsvyra::av::IHttpClientSink* sink_ = nullptr;
  std::vector<uint32_t> timeouts_;
};

}  // namespace logs_test
