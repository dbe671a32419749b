// The one HTTP(S) client of the library: the IM channel's service commands, the log reporters'
// queries and uploads, the voice messages' requests and the control configuration's download
// all go through it.
//
// A caller creates its own client, gives it a sink and issues requests from any thread. Each
// client owns one worker thread that runs its requests one after another with blocking calls
// (text posts first, then file uploads, downloads and buffer uploads) and reports every request
// that ran, success or failure, through exactly one call of the sink on that thread. Requests
// still queued when the client is released never report; the worker then ends by itself.
//
// Do not delete directly, use AddRef and Release instead: the last Release destroys the client
// on the task thread "sdk_task_default". Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/pack/byte_buffer.h"
#include "platform/pack/kyb_string.h"
#include "platform/task/thread_bound.h"
#include "services/http/http_client_sink.h"
#include "services/http/http_transport.h"

class AVHttpsClient : public AVWorkerThreadObjectRefCount {
 public:
  // A client over the default transport with its worker started. False for a null `out`.
  static bool Create(AVScopePtr<AVHttpsClient>* out);
  // The same over a given transport (tests, tools).
  static bool CreateWithTransport(AVScopePtr<AVHttpsClient>* out,
                                  AVScopePtr<HttpTransport> transport);

  // Results go to `sink` from now on; null detaches it (results are then kept but reported to
  // nobody). Before the first call results are neither kept nor reported.
  virtual void SetSink(nsvyra::av::IHttpClientSink* sink) = 0;
  // The connect limit, the send and receive limit (both in ms; 0 leaves the transport's
  // default) and a count that callers pass along and nothing reads. They apply to requests
  // that start afterwards.
  virtual void SetTimeout(uint32_t connect_ms, uint32_t send_receive_ms, uint32_t count) = 0;
  // POST of the bytes. False only without a worker.
  virtual bool Upload(const CKYBString& url, const void* body, uint32_t size) = 0;
  // Multipart upload of the bytes to the object store, the token as Authorization.
  virtual bool UploadFileToBrin(const std::string& url, const CBIBuffer& data,
                                const std::string& token) = 0;
  // The same from a file (UTF-8 path), read when the upload runs.
  virtual bool UploadFileToBrin(const std::string& url, const std::string& file_path,
                                const std::string& token) = 0;
  // Not offered by this client: false, and nothing is reported.
  virtual bool UploadFileToS3(const std::string& url, const std::string& file_path,
                              const std::map<std::string, std::string>& fields) = 0;
  // GET of the URL. Answers false in every case; the result comes through the sink.
  virtual bool Download(const CKYBWString& url) = 0;
  // The text of the last finished request (the reply on success, the error text on failure),
  // binary-safe, valid until the next request finishes. Always true.
  virtual bool GetResponse(const char** text, uint32_t* length) = 0;
  // Results of requests that finish from now on are not reported until a new request is
  // issued.
  virtual void Cancel() = 0;
  // The code of the last finished request.
  virtual uint32_t GetStatusCode() = 0;
  // The S3-style download, run on the calling thread: the sink is called before this returns.
  virtual bool DownloadFromS3(const std::string& url,
                              const std::map<std::string, std::string>& fields,
                              const std::string& request_id) = 0;
  // HEAD, then GET of a file of at most 1 MiB, the token as Authorization.
  virtual bool DownloadFile(const std::string& url, const std::string& token) = 0;

 protected:
  ~AVHttpsClient() override = default;
};
