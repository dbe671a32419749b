// One HTTP request of the voice messages: a JSON command to the speech service, a storage
// upload or download of a voice file, or one piece of streaming recognition. It wraps an HTTPS
// client of its own (with its own worker thread), remembers the request's URL and its request
// user data (a JSON text that only the requester reads; it is never sent), and when the result
// arrives hands both back, with the code and the reply body, through OnFinish.
//
// Lifetime: a client is counted. An accepted request holds the client until its OnFinish has
// returned, so a requester may let go of its own reference at any time, inside OnFinish too;
// a refused request holds nothing, so a client whose request was refused goes with the
// requester's reference. Detach() stops any later report of this client. The event sink is
// reached through a gate that its clients share: closing the gate waits for a report that is
// under way and stops every later one, so a requester may go while its requests still run.
//
// Requests are started on any thread; OnFinish runs on the HTTPS client's worker thread (an
// S3-style download: on the thread that started it, before the start returns).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "platform/pack/byte_buffer.h"
#include "services/http/http_client_sink.h"
#include "services/http/https_client.h"

class PTTHttpClient;
class PTTHttpClientEvent;

// The requester as its clients reach it. Reports are handed over without a lock held, so a
// report may start further requests (an S3-style download reports inside its start).
class PttEventGate {
 public:
  explicit PttEventGate(PTTHttpClientEvent* sink) : sink_(sink) {}
  // No report reaches the sink after this returns; it waits for the reports under way. Not to
  // be called from inside a report.
  void Close();

 private:
  friend class PTTHttpClient;
  // The sink for one report, counted as under way until Leave; null once closed.
  PTTHttpClientEvent* Enter();
  void Leave();

  CKYBLock lock_;
  std::condition_variable_any idle_;
  PTTHttpClientEvent* sink_;  // under lock_
  uint32_t active_ = 0;       // under lock_: reports under way
};

// What the requester implements.
class PTTHttpClientEvent {
 public:
  virtual void OnFinish(const std::string& requestUserData, int32_t code, const std::string& url,
                        const uint8_t* body, uint32_t bodyLength, PTTHttpClient* client) = 0;

 protected:
  ~PTTHttpClientEvent() = default;
};

inline constexpr int32_t kPttRequestRefused = 4102;
inline constexpr int32_t kPttRequestMissingArgument = -1;
inline constexpr uint32_t kPttDefaultTimeoutMs = 30000;

class PTTHttpClient final : public CRefCountSafe, public nsvyra::av::IHttpClientSink {
 public:
  // A client with its own HTTPS client, or null when none can be made.
  static AVScopePtr<PTTHttpClient> Create(PTTHttpClientEvent* eventSink);
  // The same, reaching its requester through a shared gate.
  static AVScopePtr<PTTHttpClient> Create(std::shared_ptr<PttEventGate> gate);

  void SetTimeout(uint32_t ms) { timeoutMs_.store(ms, std::memory_order_relaxed); }
  // No report of this client reaches the event sink from now on.
  void Detach() { detached_.store(true, std::memory_order_release); }

  // A voice file that travels with the request (the recording an upload is about), handed
  // back to OnFinish through the client.
  void SetAttachment(std::shared_ptr<const CBIBuffer> file) { attachment_ = std::move(file); }
  const std::shared_ptr<const CBIBuffer>& attachment() const { return attachment_; }

  // POST of the body text. 0 when accepted, 4102 when refused.
  int32_t PostTextToURL(const std::string& url, const std::string& body,
                        const std::string& requestUserData);
  // Multipart upload of the buffer as the voice file, the token as the authorisation.
  // -1 for an empty URL, token, user data or buffer; else 0 or 4102.
  int32_t UploadFileToBrin(const std::string& url, const CBIBuffer& buffer,
                           const std::string& token, const std::string& requestUserData);
  // GET of a file of at most 1 MiB, the token as the authorisation. -1 when any is empty.
  int32_t DownloadFileFromBrin(const std::string& url, const std::string& token,
                               const std::string& requestUserData);
  // The S3-style signed GET ("region", "host", "signature", "date"), run on this thread.
  // -1 for an empty URL or user data.
  int32_t DownloadFileFromS3(const std::string& url,
                             const std::map<std::string, std::string>& headers,
                             const std::string& requestUserData);
  // POST of audio bytes for streaming recognition, with this client's time-out. The end of
  // the stream is carried by the URL.
  int32_t PostStreamAudioData(const std::string& url, const uint8_t* bytes, uint32_t length,
                              bool end, const std::string& requestUserData);

  void OnDownloadComplete(void* reserved, uint32_t code) override;

 private:
  PTTHttpClient(AVScopePtr<AVHttpsClient> client, std::shared_ptr<PttEventGate> gate);
  ~PTTHttpClient() override;
  // Remembers the request, and holds this client until its result has been delivered.
  void Begin(const std::string& url, const std::string& requestUserData);
  // Undoes Begin for a request that the HTTPS client refused.
  void Refused();

  AVScopePtr<AVHttpsClient> client_;
  const std::shared_ptr<PttEventGate> gate_;
  std::atomic<bool> detached_{false};
  std::atomic<uint32_t> timeoutMs_{kPttDefaultTimeoutMs};
  CKYBLock lock_;
  std::string url_;                     // under lock_
  std::string userData_;                // under lock_
  AVScopePtr<PTTHttpClient> inFlight_;  // under lock_: this client, while a request runs
  std::shared_ptr<const CBIBuffer> attachment_;
};

// The URL for log lines: the value of "authbuffer" left out.
std::string UrlForLog(const std::string& url);
