// The requests of the voice messages to the speech service and its storage: upload and
// download tokens, the storage upload and download (also in the S3-style form), speech to
// text, and the pieces of streaming recognition. Each request goes on a client of its own
// (ptt_http_client.h); its request user data routes the result back to OnFinish, on the
// client's worker thread, which reads the reply without trusting its shape and hands exactly
// one outcome to the result handlers, with an internal result code:
//   0 success, 4097 no auth buffer, 4102 a request that could not start, 4113 no recording,
//   8196 a failed request or an empty reply, 8197 a failed storage upload or download or an
//   empty file id, 8198 a reply that is not a JSON object or carries no integral code,
//   65536 no file name; any other non-zero code the service gave is passed on.
//
// Thread-safe: requests start on any thread, results arrive on worker threads, and several
// may be handled at once. The identity is kept under a lock; each upload carries its own
// reference to the recording it is about, so no recorded buffer is shared between threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "voice_message/file_cache.h"
#include "voice_message/ptt_http_client.h"
#include "voice_message/ptt_json.h"

namespace ptt_code {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kInvalidArgument = 1004;
inline constexpr int32_t kNoAuthBuffer = 4097;
inline constexpr int32_t kEmptyPath = 4099;
inline constexpr int32_t kNotStarted = 4100;
inline constexpr int32_t kCannotStart = 4102;
inline constexpr int32_t kTooShort = 4103;
inline constexpr int32_t kNotRecording = 4104;
inline constexpr int32_t kBusy = 4105;
inline constexpr int32_t kAlreadyRecording = 4112;
inline constexpr int32_t kNoRecordData = 4113;
inline constexpr int32_t kNoLanguage = 8195;
inline constexpr int32_t kNetworkFail = 8196;
inline constexpr int32_t kStorageFail = 8197;
inline constexpr int32_t kDecodeFail = 8198;
inline constexpr int32_t kNoFileName = 65536;
}  // namespace ptt_code

// Where every outcome goes: the result functions of the voice messages.
class IPttRequestResults {
 public:
  virtual void OnUploadResult(int32_t code, const std::string& fileId, uint32_t tokenCostMs,
                              uint32_t storageCostMs) = 0;
  virtual void OnDownloadResult(int32_t code, const std::string& filePath,
                                const std::string& fileId, int32_t requestType,
                                uint32_t tokenCostMs, uint32_t storageCostMs) = 0;
  virtual void OnSpeechToTextResult(int32_t code, const std::string& fileId,
                                    const std::string& text, uint32_t costMs) = 0;
  virtual void OnStreamIntermediate(int32_t code, const std::string& text) = 0;
  virtual void OnStreamFinal(int32_t code, const std::string& voiceUrl, const std::string& text,
                             uint32_t costMs) = 0;

 protected:
  ~IPttRequestResults() = default;
};

namespace ptt_cmd {
inline constexpr const char* kUploadToken = "get_voice_upload_url";
inline constexpr const char* kS3UploadToken = "get_S3_voice_upload_url";
inline constexpr const char* kUploadStorage = "cmd_upload_brin";
inline constexpr const char* kDownloadToken = "get_voice_download_token";
inline constexpr const char* kS3DownloadToken = "get_S3_voice_download_token";
inline constexpr const char* kDownloadStorage = "cmd_download_brin";
inline constexpr const char* kSpeechToText = "convert_voice_to_text";
inline constexpr const char* kStreamPiece = "convert_voice_to_text_stream_intermediate";
inline constexpr const char* kStreamFinal = "convert_voice_to_text_stream";
}  // namespace ptt_cmd

inline constexpr int32_t kRequestPlay = 1;
inline constexpr int32_t kRequestMeasure = 2;
inline constexpr const char* kDefaultLanguage = "cmn-Hans-CN";

class PTTSpeechService final : public PTTHttpClientEvent {
 public:
  PTTSpeechService(IPttRequestResults* results, IClock& clock = SystemClock());
  ~PTTSpeechService();
  PTTSpeechService(const PTTSpeechService&) = delete;
  PTTSpeechService& operator=(const PTTSpeechService&) = delete;

  // The identity the service needs; the account type is never supplied and stays empty.
  void SetAppInfo(const std::string& appId, const std::string& openId);
  void SetAuthBuffer(std::vector<uint8_t> authBuffer);
  bool HasAuthBuffer();

  // The URLs of the service commands and of streaming recognition. Every value that the host
  // or the service supplies is form-encoded.
  std::string BuildServiceUrl(const std::string& prefix, const std::string& command);
  std::string BuildStreamingUrl(const std::string& voiceFileName, int32_t seq, bool end,
                                const std::string& language, const std::string& translateLanguage);

  // Upload of a finished recording: the token, then the storage upload; the file id goes to
  // OnUploadResult. Answers the code of a start that failed (also reported), else 0.
  int32_t UploadRecordedFile(std::shared_ptr<const CBIBuffer> recorded);
  // Download of a file id into the cache; the outcome goes to OnDownloadResult with the
  // caller's path and request type. Answers as UploadRecordedFile.
  int32_t DownloadBrinFile(const std::string& filePath, const std::string& fileId,
                           int32_t requestType);
  // Speech to text of a stored file. Answers the code of a start that failed (not reported:
  // the caller reports it), else 0.
  int32_t SpeechToText(const std::string& fileId, const std::string& language,
                       const std::string& translateLanguage);

  // Streaming recognition: a piece of the recording on a client of its own (dropped when none
  // can be made), and the final piece on the streaming client, whose answer carries the whole
  // text and the stored file's id. `recorded` is cached under that id. A final that cannot
  // be sent is reported at once (8195 when the stream had no language, else 4102).
  struct StreamSession {
    std::string fileName;
    std::string language;
    std::string translateLanguage;
  };
  void BeginStream(StreamSession session);
  // A stream's client is held: its final request may be under way.
  bool HasStreamClient();
  int32_t SendStreamPiece(int32_t seq, const uint8_t* bytes, uint32_t length);
  int32_t SendStreamFinal(int32_t seq, const uint8_t* bytes, uint32_t length,
                          std::shared_ptr<const CBIBuffer> recorded, int32_t recorderResult);
  void EndStream();

  void OnFinish(const std::string& requestUserData, int32_t code, const std::string& url,
                const uint8_t* body, uint32_t bodyLength, PTTHttpClient* client) override;

 private:
  struct Identity {
    std::string appId;
    std::string openId;
    std::string accountType;
    std::string authValue;  // the auth buffer in Base64, form-encoded
    bool hasAuth = false;
  };
  Identity CopyIdentity();
  bool InS3Region();
  uint32_t Since(const std::atomic<uint64_t>& stamp);
  uint32_t Between(const std::atomic<uint64_t>& from, const std::atomic<uint64_t>& to);

  int32_t UploadFileToBrin(const std::string& url, const std::string& token,
                           std::shared_ptr<const CBIBuffer> recorded);
  int32_t DownloadFileFromBrin(const std::string& url, const std::string& token,
                               const std::string& fileId, const std::string& filePath,
                               int32_t requestType);
  int32_t DownloadFileFromS3(const std::string& url,
                             const std::map<std::string, std::string>& headers,
                             const std::string& fileId, const std::string& filePath,
                             int32_t requestType);

  void HandleGetUploadSig(int32_t code, const std::string& reply,
                          std::shared_ptr<const CBIBuffer> recorded);
  void HandleUploadBrin(int32_t code, const std::string& reply,
                        const std::shared_ptr<const CBIBuffer>& recorded);
  void HandleGetDownloadSig(const std::string& fileId, const std::string& filePath, int32_t code,
                            const std::string& reply, int32_t requestType, bool s3);
  void HandleDownloadBrin(const Json::Value& userData, int32_t code, const uint8_t* body,
                          uint32_t length);
  void HandleTranslateSpeech(const std::string& fileId, int32_t code, const std::string& reply);
  void HandleStreamTotextIntermediate(int32_t code, const std::string& reply);
  void HandleStreamTotext(int32_t code, const std::string& reply,
                          const std::shared_ptr<const CBIBuffer>& recorded);

  // Every client of this service reaches it through this gate, closed when the service goes.
  std::shared_ptr<PttEventGate> gate_;
  IPttRequestResults* const results_;
  IClock& clock_;
  CKYBLock lock_;
  Identity identity_;                       // under lock_
  StreamSession stream_;                    // under lock_
  AVScopePtr<PTTHttpClient> streamClient_;  // under lock_
  std::atomic<int32_t> recorderResult_{0};
  std::atomic<int32_t> lastIntermediateSeq_{-1};
  std::atomic<uint64_t> uploadStart_{0};
  std::atomic<uint64_t> uploadToken_{0};
  std::atomic<uint64_t> downloadStart_{0};
  std::atomic<uint64_t> downloadToken_{0};
  std::atomic<uint64_t> speechStart_{0};
  std::atomic<uint64_t> streamFinalStart_{0};
};
