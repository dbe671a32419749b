#include "services/http/http_worker.h"

#include <chrono>
#include <exception>
#include <utility>

#include "platform/log/log_writer.h"
#include "platform/os/thread.h"

namespace {
constexpr const char* kLogTag = "HTTP";
}  // namespace

std::atomic<int> WinHttpClient::live_threads_{0};
std::atomic<int> WinHttpClient::outstanding_{0};
std::atomic<int> WinHttpClient::stopped_threads_{0};

namespace {
template <class Condition>
bool LookUntil(Condition done, uint32_t limit_ms) {
  constexpr uint32_t kLookMs = 10;
  for (uint32_t waited = 0; !done(); waited += kLookMs) {
    if (waited >= limit_ms) return false;
    kyb_sleep_ms(kLookMs);
  }
  return true;
}
}  // namespace

bool WaitForHttpRequests(uint32_t limit_ms) {
  return LookUntil([] { return WinHttpClient::OutstandingRequests() == 0; }, limit_ms);
}

bool WaitForStoppedHttpWorkers(uint32_t limit_ms) {
  return LookUntil([] { return WinHttpClient::StoppedThreads() == 0; }, limit_ms);
}

WinHttpClient::WinHttpClient(AVScopePtr<HttpTransport> transport)
    : transport_(std::move(transport)) {}

AVScopePtr<WinHttpClient> WinHttpClient::Start(AVScopePtr<HttpTransport> transport) {
  if (!transport) return nullptr;
  AVScopePtr<WinHttpClient> worker =
      AVScopePtr<WinHttpClient>::Adopt(new WinHttpClient(std::move(transport)));
  // The thread's own reference, given back when its loop ends.
  worker->AddRef();
  live_threads_.fetch_add(1, std::memory_order_acq_rel);
  KybThread* thread = kybthread_create(&WinHttpClient::ThreadMain, worker.get(), kPriorityNormal);
  if (!thread) {
    live_threads_.fetch_sub(1, std::memory_order_acq_rel);
    worker->Release();
    return nullptr;
  }
  // The thread ends by itself; nobody waits for it.
  kybthread_detach(thread);
  return worker;
}

void WinHttpClient::ThreadMain(void* self) {
  auto* worker = static_cast<WinHttpClient*>(self);
  kybthread_setname("vz_http_worker");
  try {
    worker->Run();
  } catch (const std::exception& e) {
    LogWriter::GetInstance()->Log(kLogLevelError, kLogTag, __FILE__, __LINE__,
                                  "WinHttpClient::ThreadMain", 0, "worker stopped: %s", e.what());
  } catch (...) {
    LogWriter::GetInstance()->Log(kLogLevelError, kLogTag, __FILE__, __LINE__,
                                  "WinHttpClient::ThreadMain", 0, "worker stopped");
  }
  {
    std::lock_guard<std::mutex> hold(worker->wake_mutex_);
    worker->thread_running_ = false;
    if (worker->stop_requested_) stopped_threads_.fetch_sub(1, std::memory_order_acq_rel);
  }
  worker->Release();
  live_threads_.fetch_sub(1, std::memory_order_acq_rel);
}

void WinHttpClient::Run() {
  while (!stopping()) {
    const Kind kind = WaitForWork();
    if (kind == kKindCount) continue;
    Serve(kind);
  }
}

WinHttpClient::Kind WinHttpClient::WaitForWork() {
  std::unique_lock<std::mutex> hold(wake_mutex_);
  auto ready = [this] {
    if (stop_requested_) return true;
    for (bool s : signalled_) {
      if (s) return true;
    }
    return false;
  };
  wake_.wait_for(hold, std::chrono::milliseconds(kWorkerWaitMs), ready);
  if (stop_requested_) return kKindCount;
  for (size_t k = 0; k < kKindCount; ++k) {
    if (signalled_[k]) {
      signalled_[k] = false;
      return static_cast<Kind>(k);
    }
  }
  return kKindCount;
}

void WinHttpClient::Serve(Kind kind) {
  std::deque<std::unique_ptr<Request>> batch;
  {
    Queue& queue = queues_[kind];
    ScopedLock hold(queue.lock);
    batch.swap(queue.requests);
  }
  for (const std::unique_ptr<Request>& request : batch) {
    // Once the owner has gone, what is left of the batch is dropped without a result.
    if (stopping()) return;
    Deliver(RunRequest(kind, *request));
  }
}

HttpResult WinHttpClient::RunRequest(Kind kind, const Request& request) {
  HttpRequestKinds kinds(*transport_, timeouts());
  switch (kind) {
    case kTextPost:
      return kinds.AsyncPostTextToURL(request.url, request.body, request.request_id);
    case kFileUpload:
      return kinds.AsyncPostFileToURL(request.url, request.file_path, request.token,
                                      request.request_id);
    case kDownload:
      return kinds.AsyncDownloadFileFromURL(request.url, request.token, request.request_id);
    case kBufferUpload:
      return kinds.AsyncPostBufferToURL(request.url, request.data.bytes(), request.token,
                                        request.request_id);
    case kKindCount:
      break;
  }
  return {};
}

void WinHttpClient::RunS3Download(const std::string& url,
                                  const std::map<std::string, std::string>& fields,
                                  const std::string& request_id) {
  // The owner may go inside the delivery; the worker stays until this call is done.
  const AVScopePtr<WinHttpClient> keep = AVScopePtr<WinHttpClient>::Retain(this);
  HttpRequestKinds kinds(*transport_, timeouts());
  Deliver(kinds.AsyncDownloadFileFromS3(url, fields, request_id));
}

void WinHttpClient::Deliver(const HttpResult& result) {
  ScopedLock hold(delivery_lock_);
  if (event_) event_->OnHttpRequestComplete(result.code, result.text);
}

void WinHttpClient::Enqueue(Kind kind, std::unique_ptr<Request> request) {
  // Once the kind is marked, the worker may run the request, and its sink release the owner,
  // before the wake-up below has been sent: the worker stays until this call is done.
  const AVScopePtr<WinHttpClient> keep = AVScopePtr<WinHttpClient>::Retain(this);
  {
    Queue& queue = queues_[kind];
    ScopedLock hold(queue.lock);
    queue.requests.push_back(std::move(request));
  }
  {
    std::lock_guard<std::mutex> hold(wake_mutex_);
    signalled_[kind] = true;
  }
  wake_.notify_one();
}

void WinHttpClient::QueueTextPost(std::string url, std::vector<uint8_t> body,
                                  std::string request_id) {
  auto request = std::make_unique<Request>();
  request->url = std::move(url);
  request->body = std::move(body);
  request->request_id = std::move(request_id);
  Enqueue(kTextPost, std::move(request));
}

void WinHttpClient::QueueFileUpload(std::string url, std::string file_path, std::string token,
                                    std::string request_id) {
  auto request = std::make_unique<Request>();
  request->url = std::move(url);
  request->file_path = std::move(file_path);
  request->token = std::move(token);
  request->request_id = std::move(request_id);
  Enqueue(kFileUpload, std::move(request));
}

void WinHttpClient::QueueDownload(std::string url, std::string token, std::string request_id) {
  auto request = std::make_unique<Request>();
  request->url = std::move(url);
  request->token = std::move(token);
  request->request_id = std::move(request_id);
  Enqueue(kDownload, std::move(request));
}

void WinHttpClient::QueueBufferUpload(std::string url, CBIBuffer data, std::string token,
                                      std::string request_id) {
  auto request = std::make_unique<Request>();
  request->url = std::move(url);
  request->data = std::move(data);
  request->token = std::move(token);
  request->request_id = std::move(request_id);
  Enqueue(kBufferUpload, std::move(request));
}

void WinHttpClient::SetEvent(WinHttpClientEvent* event) {
  ScopedLock hold(delivery_lock_);
  event_ = event;
}

void WinHttpClient::SetTimeouts(const HttpTimeouts& timeouts) {
  ScopedLock hold(timeouts_lock_);
  timeouts_ = timeouts;
}

HttpTimeouts WinHttpClient::timeouts() {
  ScopedLock hold(timeouts_lock_);
  return timeouts_;
}

bool WinHttpClient::stopping() {
  std::lock_guard<std::mutex> hold(wake_mutex_);
  return stop_requested_;
}

void WinHttpClient::Stop() {
  SetEvent(nullptr);
  {
    std::lock_guard<std::mutex> hold(wake_mutex_);
    // Counted while the thread has yet to end.
    if (!stop_requested_ && thread_running_) {
      stopped_threads_.fetch_add(1, std::memory_order_acq_rel);
    }
    stop_requested_ = true;
  }
  wake_.notify_all();
}
