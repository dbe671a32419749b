// The worker of one HTTPS client: its request queues and the thread that runs them.
//
// Four kinds of request wait in four queues, each with its own lock held only to append one
// record or to take the whole queue. The thread waits for any of them, at most kWorkerWaitMs at
// a time, and serves the first signalled kind in the order text post, file upload, download,
// buffer upload; the others stay signalled for the next round. A taken batch runs front to
// back, one request at a time, and each request that runs is delivered to the owner through
// OnHttpRequestComplete, on this thread.
//
// The owner detaches with Stop: from then on nothing is delivered, the requests not yet run
// are dropped, and the thread ends by itself once the request it is running returns. Stop
// waits for a delivery that is under way, so the owner may go as soon as it returns; a
// delivery may itself lead to Stop (a sink that releases its client). The worker's memory is
// kept by the thread, by the owner and by a queueing call under way; whichever lets go last
// frees it.
//
// Every request of the process counts from the moment it is queued until it has run and been
// delivered, or has been dropped: the library waits for that count to reach 0 before it lets
// its host unload it or end (WaitForHttpRequests).
//
// Thread-safe: the queueing calls, SetTimeouts and Stop may come from any thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "platform/pack/byte_buffer.h"
#include "services/http/http_request_kinds.h"
#include "services/http/http_transport.h"

inline constexpr uint32_t kWorkerWaitMs = 500;

// How a worker reports to its owner.
class WinHttpClientEvent {
 public:
  virtual void OnHttpRequestComplete(uint32_t code, const std::string& text) = 0;

 protected:
  ~WinHttpClientEvent() = default;
};

class WinHttpClient final : public CRefCountSafe {
 public:
  // A worker with its thread running; null when the thread cannot be started.
  static AVScopePtr<WinHttpClient> Start(AVScopePtr<HttpTransport> transport);

  // Points deliveries at the owner (null: deliver to nobody).
  void SetEvent(WinHttpClientEvent* event);
  void SetTimeouts(const HttpTimeouts& timeouts);

  void QueueTextPost(std::string url, std::vector<uint8_t> body, std::string request_id);
  void QueueFileUpload(std::string url, std::string file_path, std::string token,
                       std::string request_id);
  void QueueDownload(std::string url, std::string token, std::string request_id);
  void QueueBufferUpload(std::string url, CBIBuffer data, std::string token,
                         std::string request_id);
  // Runs the S3-style download now, on the calling thread, and delivers its result.
  void RunS3Download(const std::string& url, const std::map<std::string, std::string>& fields,
                     const std::string& request_id);

  // Detaches the owner and lets the thread end. Waits for a running delivery.
  void Stop();

  // Worker threads of the process that have not ended yet.
  static int LiveThreads() { return live_threads_.load(std::memory_order_acquire); }
  // Requests of the process queued or running in a worker, their deliveries included.
  static int OutstandingRequests() { return outstanding_.load(std::memory_order_acquire); }
  // Workers that have been stopped and whose thread has not ended yet.
  static int StoppedThreads() { return stopped_threads_.load(std::memory_order_acquire); }

 private:
  enum Kind : size_t { kTextPost, kFileUpload, kDownload, kBufferUpload, kKindCount };

  // Counts a request while it exists.
  class Outstanding {
   public:
    Outstanding() { outstanding_.fetch_add(1, std::memory_order_acq_rel); }
    ~Outstanding() { outstanding_.fetch_sub(1, std::memory_order_acq_rel); }
    Outstanding(const Outstanding&) = delete;
    Outstanding& operator=(const Outstanding&) = delete;
  };
  struct Request {
    Outstanding counted;
    std::string url;
    std::vector<uint8_t> body;  // text post
    CBIBuffer data;             // buffer upload
    std::string file_path;      // file upload
    std::string token;
    std::string request_id;
  };
  struct Queue {
    CKYBLock lock;
    std::deque<std::unique_ptr<Request>> requests;  // under lock
  };

  explicit WinHttpClient(AVScopePtr<HttpTransport> transport);
  ~WinHttpClient() override = default;

  static void ThreadMain(void* self);
  void Run();
  void Enqueue(Kind kind, std::unique_ptr<Request> request);
  // The next kind to serve, or kKindCount when the wait ended without one.
  Kind WaitForWork();
  void Serve(Kind kind);
  HttpResult RunRequest(Kind kind, const Request& request);
  void Deliver(const HttpResult& result);
  bool stopping();
  HttpTimeouts timeouts();

  static std::atomic<int> live_threads_;
  static std::atomic<int> outstanding_;
  static std::atomic<int> stopped_threads_;

  const AVScopePtr<HttpTransport> transport_;
  std::array<Queue, kKindCount> queues_;

  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::array<bool, kKindCount> signalled_{};  // under wake_mutex_
  bool stop_requested_ = false;               // under wake_mutex_
  bool thread_running_ = true;                // under wake_mutex_

  CKYBLock delivery_lock_;
  WinHttpClientEvent* event_ = nullptr;  // under delivery_lock_

  CKYBLock timeouts_lock_;
  HttpTimeouts timeouts_;  // under timeouts_lock_
};

// How long the library waits at shutdown for the HTTP requests it has made (the reports of a
// room just left, a log upload) to end.
inline constexpr uint32_t kHttpExitWaitMs = 1500;
// Waits until no HTTP request of the process is queued or running, at most `limit_ms`,
// looking every 10 ms. True when none is left.
bool WaitForHttpRequests(uint32_t limit_ms);
// Waits until every worker that has been stopped has ended its thread, at most `limit_ms`,
// looking every 10 ms (a worker's thread keeps state of the TLS library until it ends).
bool WaitForStoppedHttpWorkers(uint32_t limit_ms);
