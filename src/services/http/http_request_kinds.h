// The request kinds of the HTTPS client: the text post (also the plain GET), the multipart
// upload of a file or of a buffer to the object store, the download of a file with its size
// limit, and the S3-style download. Each runs from start to end on the calling thread with
// blocking calls over a transport (http_transport.h), opens and closes its own handles, and
// answers exactly one result: code 0 and the reply body, or a failure code and a fixed text.
// The text post answers the HTTP status as the code when the status is not accepted or its
// reply cannot be read; every other failure is kFailureCode. A request that runs out of memory
// (a store's unbounded download, say) also ends in one failure: nothing is thrown at the
// worker or at the caller of an S3-style download.
//
// Bytes that a service sees are exact: the headers below, "Content-Encodin: gzip" included,
// HTTP/1.0 for the uploads, and the multipart layout of multipart_form.h.
//
// Thread-safe as far as its transport is: a runner holds no state between requests.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "services/http/http_transport.h"

inline constexpr uint32_t kHttpSuccessCode = 0;
inline constexpr uint32_t kFailureCode = 7001;
// The text post's reply must be shorter than this; the uploads read at most this much of theirs.
inline constexpr size_t kReplyLimitBytes = 10240;
// Downloads are read in blocks of this size.
inline constexpr size_t kDownloadBlockBytes = 10240;
// A download that announces more than this is refused.
inline constexpr uint64_t kDownloadLimitBytes = 1048576;

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:22.0) Gecko/20100101 Firefox/22.0";
// The text post's request id that makes it a GET.
inline constexpr const char* kDownloadRequestId = "Download";

struct HttpResult {
  uint32_t code = kFailureCode;
  std::string text;
};

// The failure texts, as callers and their logs know them.
namespace http_text {
inline constexpr const char* kNotAUrl = "Inter net not a url....";
inline constexpr const char* kOpenFailed = "Internet Open failed....";
inline constexpr const char* kPostConnectFailed = "Internet connect failed...";
inline constexpr const char* kUploadConnectFailed = "Internet connect failed....";
inline constexpr const char* kDownloadConnectFailed = "Internet Connect failed....";
inline constexpr const char* kPostOpenRequestFailed = "Internet open request failed...";
inline constexpr const char* kUploadOpenRequestFailed = "Internet request failed....";
inline constexpr const char* kPostHeaderFailed = "Internet add request header failed...";
inline constexpr const char* kPostSendFailed = "Internet send request failed...";
inline constexpr const char* kPostResponseFailed = "Internet response failed...";
inline constexpr const char* kOpenFileFailed = "Open File failed....";
inline constexpr const char* kAllocFailed = "Internet alloc mem failed....";
inline constexpr const char* kUploadSendFailed = "Internet HttpSendRequest failed....";
inline constexpr const char* kUploadWriteFailed = "Internet write file failed....";
inline constexpr const char* kUploadEndFailed = "Internet end request failed....";
inline constexpr const char* kUploadResponseFailed = "Internet response failed....";
inline constexpr const char* kUploadReadFailed = "Internet read reply failed....";
inline constexpr const char* kHeadSendFailed = "Internet send request failed....";
inline constexpr const char* kHeadStatusFailed = "Internet request header failed....";
inline constexpr const char* kHeadStatusRefused = "Internet request header code failed....";
inline constexpr const char* kTooBig = "File is too big....";
inline constexpr const char* kGetSendFailed = "File get file send request failed....";
inline constexpr const char* kGetStatusFailed = "File body request failed....";
inline constexpr const char* kGetStatusRefused = "File body request code failed....";
inline constexpr const char* kBlockAllocFailed = "create file mem failed....";
inline constexpr const char* kUnsafeHeader = "Header value holds CR or LF....";
}  // namespace http_text

class HttpRequestKinds {
 public:
  HttpRequestKinds(HttpTransport& transport, const HttpTimeouts& timeouts)
      : transport_(transport), timeouts_(timeouts) {}

  // POST of the body, or GET when the request id is "Download".
  HttpResult AsyncPostTextToURL(const std::string& url, std::span<const uint8_t> body,
                                const std::string& request_id);
  // Multipart upload of a file's contents (UTF-8 path), with the token as the Authorization.
  HttpResult AsyncPostFileToURL(const std::string& url, const std::string& file_path,
                                const std::string& token, const std::string& request_id);
  // The same for bytes in memory.
  HttpResult AsyncPostBufferToURL(const std::string& url, std::span<const uint8_t> data,
                                  const std::string& token, const std::string& request_id);
  // HEAD, then GET of the whole file.
  HttpResult AsyncDownloadFileFromURL(const std::string& url, const std::string& token,
                                      const std::string& request_id);
  // GET with the S3-style headers from the fields "signature" and "date".
  HttpResult AsyncDownloadFileFromS3(const std::string& url,
                                     const std::map<std::string, std::string>& fields,
                                     const std::string& request_id);

 private:
  HttpResult PostText(const std::string& url, std::span<const uint8_t> body,
                      const std::string& request_id);
  HttpResult DownloadFromUrl(const std::string& url, const std::string& token);
  HttpResult DownloadFromS3(const std::string& url,
                            const std::map<std::string, std::string>& fields,
                            const std::string& request_id);
  HttpResult Upload(const std::string& url, const std::string* file_path,
                    std::span<const uint8_t> data, const std::string& token);
  enum class DownloadLimit {
    kNone,         // the store's S3-style downloads
    kAnnounced,    // the head announced a length: the file is held to the limit
    kIfAnnounced,  // the file is held to it when its own head announces a length
  };
  // The status and the body of a download's GET.
  HttpResult ReadDownload(HttpRequestHandle& request, DownloadLimit limit);

  HttpTransport& transport_;
  const HttpTimeouts timeouts_;
};
