// What a caller of the HTTPS client implements to learn how each request ended.
#pragma once

#include <cstdint>

namespace nsvyra::av {

class IHttpClientSink {
 public:
  virtual ~IHttpClientSink() = default;
  // Never called by the client; callers that see a redirect treat it as the end of the request.
  virtual void OnRedirected() {}
  // Once for every request that ran: `code` 0 on success, otherwise the failure code (7001, or
  // an HTTP status from a text post). Called on the client's worker thread (on the caller's
  // thread for DownloadFromS3); the client's GetResponse and GetStatusCode are valid inside the
  // call, and the sink may release the client from here. `reserved` is null.
  virtual void OnDownloadComplete(void* reserved, uint32_t code) = 0;
};

}  // namespace nsvyra::av
