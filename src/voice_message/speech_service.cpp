/*
 * Carries voice messages to the speech service and its storage over HTTP, without waiting for
 * replies. Each start method sends JSON user data along with its request. OnFinish parses that
 * data again and picks a handler by request_cmd, which either starts the next request or reports
 * to results_. An upload or a download is therefore a chain of two requests, first a token and
 * then the storage transfer, while speech to text takes one. A stream runs from BeginStream
 * through pieces to one final request, and its session and client are shared under lock_. Atomic
 * time stamps link the steps of a chain and give the reported costs.
 */
#include "voice_message/speech_service.h"

#include <array>
#include <utility>

#include "platform/crypto/base64.h"
#include "platform/log/log_writer.h"
#include "platform/sysinfo/version.h"
#include "platform/text/url_encode.h"
#include "services/settings/region_hosts.h"
#include "voice_message/ptt_json.h"
#include "voice_message/voice_file_name.h"

namespace {

constexpr const char* kLogTag = "PTT";
// Base64 makes 4 characters of every 3 bytes, so 1024 characters stand for at most 768 bytes of
// auth buffer.
constexpr size_t kAuthValueRoom = 1024;
constexpr int32_t kSamplesPerSecond = 16000;

// A macro and not a function, so that __FILE__, __LINE__ and __func__ name the place that logs.
#define SPEECH_LOG(level, ...) \
  LogWriter::GetInstance()->Log(level, kLogTag, __FILE__, __LINE__, __func__, 0, __VA_ARGS__)

std::string Encode(const std::string& text) { return PTTUtil::UrlEncodeForm(text); }

// User data for requests whose handler needs nothing but the command; a recording travels
// separately, as the client's attachment.
std::string UserData(const char* command) {
  Json::Value data;
  data["request_cmd"] = command;
  return WritePttJson(data);
}

// A non-zero code or an empty reply.
bool NetworkFailed(int32_t code, const std::string& reply) { return code != 0 || reply.empty(); }

}  // namespace

// Neither results nor clock is owned, and both are used without a null check, so they must outlive
// the service.
PTTSpeechService::PTTSpeechService(IPttRequestResults* results, IClock& clock)
    : gate_(std::make_shared<PttEventGate>(this)), results_(results), clock_(clock) {}

PTTSpeechService::~PTTSpeechService() {
  // The gate holds this object's address, so it is closed while every member is still alive,
  // before the stream client is let go.
  gate_->Close();
  EndStream();
}

void PTTSpeechService::SetAppInfo(const std::string& appId, const std::string& openId) {
  SPEECH_LOG(2, "SetAppInfo appid = %s openid = %s", appId.c_str(), openId.c_str());
  // Both ids change under one lock, so a URL built at the same time never pairs the old app id
  // with the new open id.
  ScopedLock hold(lock_);
  identity_.appId = appId;
  identity_.openId = openId;
}

// The encoding is done before the lock is taken, which keeps the lock short. hasAuth follows the
// raw buffer and not the encoded text: if Base64EncodeTo gives no length, the value is empty while
// HasAuthBuffer still answers true.
void PTTSpeechService::SetAuthBuffer(std::vector<uint8_t> authBuffer) {
  std::array<char, kAuthValueRoom> text{};
  const std::optional<size_t> length = Base64EncodeTo(authBuffer, text);
  ScopedLock hold(lock_);
  identity_.hasAuth = !authBuffer.empty();
  // Encoded once here, so the URL builders append authValue as it is. A Base64 "+" has to become
  // "%2B", or a form decoder reads it as a space; a second encoding would turn that into "%252B".
  identity_.authValue = length ? Encode(std::string(text.data(), *length)) : std::string();
}

bool PTTSpeechService::HasAuthBuffer() {
  ScopedLock hold(lock_);
  return identity_.hasAuth;
}

// Hands out a copy, so that the URL builders can encode and join strings without holding the lock.
PTTSpeechService::Identity PTTSpeechService::CopyIdentity() {
  ScopedLock hold(lock_);
  return identity_;
}

// The region is asked for on each call. Exactly these two names select the S3 commands, and any
// other region takes the default ones.
bool PTTSpeechService::InS3Region() {
  const std::string region = GetCurrentRegion();
  return region == "AWS" || region == "AWS_TEST";
}

// Relaxed loads are enough, since a stamp is a plain number that announces no other data. The
// difference is cut to 32 bits, which hold about 49 days of milliseconds.
uint32_t PTTSpeechService::Since(const std::atomic<uint64_t>& stamp) {
  return static_cast<uint32_t>(clock_.NowMs() - stamp.load(std::memory_order_relaxed));
}

// Expects `from` to be stamped no later than `to`, because the subtraction is unsigned: 1000 and
// 1250 give 250.
uint32_t PTTSpeechService::Between(const std::atomic<uint64_t>& from,
                                   const std::atomic<uint64_t>& to) {
  return static_cast<uint32_t>(to.load(std::memory_order_relaxed) -
                               from.load(std::memory_order_relaxed));
}

std::string PTTSpeechService::BuildServiceUrl(const std::string& prefix,
                                              const std::string& command) {
  const Identity id = CopyIdentity();
  // prefix and command go in unencoded, so they must already be fit for a URL. The app id is sent
  // twice, as hostappid and as appidext.
  return prefix + std::string(kSpeechPath) + command + "?hostappid=" + Encode(id.appId) +
         "&accounttype=" + Encode(id.accountType) + "&authbuffer=" + id.authValue +
         "&identifier=" + Encode(id.openId) + "&appidext=" + Encode(id.appId) +
         "&apn=1&contenttype=json&platform=PC&version=" + Encode(GetSDKVersionString()) +
         "&usehttps=1";
}

std::string PTTSpeechService::BuildStreamingUrl(const std::string& voiceFileName, int32_t seq,
                                                bool end, const std::string& language,
                                                const std::string& translateLanguage) {
  const Identity id = CopyIdentity();
  // Pieces and the final request share this command path. In the URL only seq and end tell them
  // apart, for instance "&seq=3&end=0" for a piece; the user data is what tells OnFinish which one
  // was answered.
  return "https://" + GetSpeechHost() + GetSpeechPath() + ptt_cmd::kStreamFinal +
         "?hostappid=" + Encode(id.appId) + "&identifier=" + Encode(id.openId) +
         "&authbuffer=" + id.authValue + "&voice_filename=" + Encode(voiceFileName) +
         "&seq=" + std::to_string(seq) + "&end=" + (end ? "1" : "0") +
         "&srclanguage=" + Encode(language) + "&translateLanguage=" + Encode(translateLanguage) +
         "&platform=Windows.x64&version=" + Encode(GetSDKVersionString());
}

// Requests.

int32_t PTTSpeechService::UploadRecordedFile(std::shared_ptr<const CBIBuffer> recorded) {
  SPEECH_LOG(2, "UploadRecordedFile");
  // Stamped before the checks, so the token cost that HandleUploadBrin reports also covers the
  // preparation done here.
  uploadStart_.store(clock_.NowMs(), std::memory_order_relaxed);
  int32_t result = ptt_code::kOk;
  std::optional<std::string> name;
  // The order of the checks decides the code: with neither a recording nor an auth buffer the
  // caller gets 4113, not 4097.
  if (!recorded || recorded->empty()) {
    SPEECH_LOG(1, "GetRecordFileError");
    result = ptt_code::kNoRecordData;
  } else if (!HasAuthBuffer()) {
    SPEECH_LOG(1, "SDK is not install");
    result = ptt_code::kNoAuthBuffer;
  } else if (!(name = GenerateVoiceFileName())) {
    result = ptt_code::kNoFileName;
  } else {
    Json::Value body;
    body["voice_filename"] = *name;
    const AVScopePtr<PTTHttpClient> client = PTTHttpClient::Create(gate_);
    if (!client) {
      result = ptt_code::kCannotStart;
    } else {
      // The token request's body holds just the file name. The recording rides along on the client
      // so that OnFinish can pass it to the storage upload, and no member has to keep it
      // meanwhile.
      client->SetAttachment(std::move(recorded));
      // Both regions post to the same URL; the region changes only the command in the user data.
      result = client->PostTextToURL(
          BuildServiceUrl("https://" + GetConfigHost(), ptt_cmd::kUploadToken), WritePttJson(body),
          UserData(InS3Region() ? ptt_cmd::kS3UploadToken : ptt_cmd::kUploadToken));
    }
  }
  // Reported on the calling thread before this method returns, so a caller that also reports the
  // returned code would announce the failure twice.
  if (result != ptt_code::kOk) results_->OnUploadResult(result, "", 0, 0);
  return result;
}

int32_t PTTSpeechService::UploadFileToBrin(const std::string& url, const std::string& token,
                                           std::shared_ptr<const CBIBuffer> recorded) {
  // Needed because the recording is dereferenced below; an absent one counts as a request that
  // could not start.
  if (!recorded) return ptt_code::kCannotStart;
  const AVScopePtr<PTTHttpClient> client = PTTHttpClient::Create(gate_);
  if (!client) return ptt_code::kCannotStart;
  // Copied and not moved, since the next line still reads *recorded. OnFinish needs the attachment
  // again to cache the recording under its new file id.
  client->SetAttachment(recorded);
  return client->UploadFileToBrin(url, *recorded, token, UserData(ptt_cmd::kUploadStorage));
}

int32_t PTTSpeechService::DownloadBrinFile(const std::string& filePath, const std::string& fileId,
                                           int32_t requestType) {
  downloadStart_.store(clock_.NowMs(), std::memory_order_relaxed);
  int32_t result = ptt_code::kOk;
  if (!HasAuthBuffer()) {
    SPEECH_LOG(1, "SDK is not install");
    result = ptt_code::kNoAuthBuffer;
  } else {
    Json::Value body;
    body["voice_url"] = fileId;
    Json::Value data;
    // The region is settled here and travels with the request, so the reply is read in the right
    // form even if the region changes before it arrives.
    data["request_cmd"] = InS3Region() ? ptt_cmd::kS3DownloadToken : ptt_cmd::kDownloadToken;
    // The path, file id and request type travel in the user data because the service keeps no
    // record of downloads under way.
    data["FILEPATH_KEY"] = filePath;
    data["voice_fileID"] = fileId;
    data["REQUESTTYPE_KEY"] = requestType;
    const AVScopePtr<PTTHttpClient> client = PTTHttpClient::Create(gate_);
    result = client ? client->PostTextToURL(
                          BuildServiceUrl("https://" + GetConfigHost(), ptt_cmd::kDownloadToken),
                          WritePttJson(body), WritePttJson(data))
                    : ptt_code::kCannotStart;
  }
  // No token was asked for yet, so both costs are zero.
  if (result != ptt_code::kOk)
    results_->OnDownloadResult(result, filePath, fileId, requestType, 0, 0);
  return result;
}

namespace {

// The storage download's user data. The caller's path travels too, so that the download's
// result names it (it carries the voice type of a playback).
std::string StorageDownloadData(const std::string& fileId, const std::string& filePath,
                                int32_t requestType) {
  // Both storage forms use this one command, so HandleDownloadBrin receives the bytes whichever of
  // them delivered the file.
  Json::Value data;
  data["request_cmd"] = ptt_cmd::kDownloadStorage;
  data["voice_fileID"] = fileId;
  data["FILEPATH_KEY"] = filePath;
  data["REQUESTTYPE_KEY"] = requestType;
  return WritePttJson(data);
}

}  // namespace

int32_t PTTSpeechService::DownloadFileFromBrin(const std::string& url, const std::string& token,
                                               const std::string& fileId,
                                               const std::string& filePath, int32_t requestType) {
  const AVScopePtr<PTTHttpClient> client = PTTHttpClient::Create(gate_);
  // Only returned, not reported: HandleGetDownloadSig makes the one report for a failed start.
  if (!client) return ptt_code::kCannotStart;
  return client->DownloadFileFromBrin(url, token,
                                      StorageDownloadData(fileId, filePath, requestType));
}

int32_t PTTSpeechService::DownloadFileFromS3(const std::string& url,
                                             const std::map<std::string, std::string>& headers,
                                             const std::string& fileId, const std::string& filePath,
                                             int32_t requestType) {
  const AVScopePtr<PTTHttpClient> client = PTTHttpClient::Create(gate_);
  if (!client) return ptt_code::kCannotStart;
  // What the Brin form passes as a token is here among the headers, as the signature that
  // HandleGetDownloadSig took from the token reply.
  return client->DownloadFileFromS3(url, headers,
                                    StorageDownloadData(fileId, filePath, requestType));
}

int32_t PTTSpeechService::SpeechToText(const std::string& fileId, const std::string& language,
                                       const std::string& translateLanguage) {
  SPEECH_LOG(2, "fileID = %s speechLanguage = %s translateLanguage = %s", fileId.c_str(),
             language.c_str(), translateLanguage.c_str());
  speechStart_.store(clock_.NowMs(), std::memory_order_relaxed);
  Json::Value body;
  body["voice_url"] = fileId;
  // This and the next two values are fixed, and nothing here inspects the file, so they have to be
  // true of every stored recording that is sent for conversion.
  body["samples_per_sec"] = kSamplesPerSecond;
  body["compress_type"] = "silk";
  body["file_type"] = "raw";
  body["srclanguage"] = language;
  body["dstlanguage"] = translateLanguage;
  Json::Value data;
  data["request_cmd"] = ptt_cmd::kSpeechToText;
  data["voice_fileID"] = fileId;
  const AVScopePtr<PTTHttpClient> client = PTTHttpClient::Create(gate_);
  if (!client) return ptt_code::kCannotStart;
  return client->PostTextToURL(
      BuildServiceUrl("https://" + GetSpeechHost(), ptt_cmd::kSpeechToText), WritePttJson(body),
      WritePttJson(data));
}

void PTTSpeechService::BeginStream(StreamSession session) {
  // Clients are made and let go outside the lock: their workers take locks of their own
  // while they report into this service.
  AVScopePtr<PTTHttpClient> client =
      session.language.empty() ? nullptr : PTTHttpClient::Create(gate_);
  {
    ScopedLock hold(lock_);
    stream_ = std::move(session);
    // Puts the new client in place and leaves the previous stream's client in the local variable,
    // to be detached once the lock is released. For a session without a language the new client is
    // null, which SendStreamFinal later reports.
    std::swap(streamClient_, client);
  }
  if (client) client->Detach();
  // Starts below every valid number, so that piece 0 already counts as newer.
  lastIntermediateSeq_.store(-1, std::memory_order_relaxed);
  // Clears the previous stream's recorder result, which would otherwise replace this stream's own
  // failure codes.
  recorderResult_.store(0, std::memory_order_relaxed);
}

bool PTTSpeechService::HasStreamClient() {
  ScopedLock hold(lock_);
  return streamClient_ != nullptr;
}

void PTTSpeechService::EndStream() {
  AVScopePtr<PTTHttpClient> old;
  {
    ScopedLock hold(lock_);
    old = std::move(streamClient_);
  }
  // The test allows a call with no stream client held, as when the service is destroyed while
  // idle.
  if (old) old->Detach();
}

namespace {

std::string StreamData(const char* command, int32_t seq) {
  Json::Value data;
  data["request_cmd"] = command;
  // OnFinish uses the number to drop late answers to pieces; for the final request it is carried
  // but not read.
  data["request_seq"] = seq;
  return WritePttJson(data);
}

}  // namespace

int32_t PTTSpeechService::SendStreamPiece(int32_t seq, const uint8_t* bytes, uint32_t length) {
  StreamSession session;
  {
    ScopedLock hold(lock_);
    // Copied under the lock, so the request is built and sent without it and a BeginStream
    // meanwhile cannot change the strings in use.
    session = stream_;
  }
  const AVScopePtr<PTTHttpClient> client = PTTHttpClient::Create(gate_);
  // A piece that cannot start is returned to the caller and not reported to results_.
  if (!client) return ptt_code::kCannotStart;
  return client->PostStreamAudioData(
      BuildStreamingUrl(session.fileName, seq, false, session.language, session.translateLanguage),
      bytes, length, false, StreamData(ptt_cmd::kStreamPiece, seq));
}

int32_t PTTSpeechService::SendStreamFinal(int32_t seq, const uint8_t* bytes, uint32_t length,
                                          std::shared_ptr<const CBIBuffer> recorded,
                                          int32_t recorderResult) {
  // Stored before the final request starts, because its handler reads the value on a worker
  // thread.
  recorderResult_.store(recorderResult, std::memory_order_relaxed);
  StreamSession session;
  AVScopePtr<PTTHttpClient> client;
  {
    ScopedLock hold(lock_);
    // Session and client are taken under one lock, so both belong to the same stream.
    // streamClient_ keeps its own reference, so HasStreamClient stays true until the answer
    // arrives.
    session = stream_;
    client = streamClient_;
  }
  if (!client) {
    SPEECH_LOG(1, "m_HttpStreamRecgnition isNull");
    // BeginStream makes no client for an empty language, so that case gets 8195; a client missing
    // for another reason gets 4102.
    const int32_t code = session.language.empty() ? ptt_code::kNoLanguage : ptt_code::kCannotStart;
    results_->OnStreamFinal(code, "", "", 0);
    return code;
  }
  streamFinalStart_.store(clock_.NowMs(), std::memory_order_relaxed);
  // Attached so that HandleStreamTotext can cache the recording under the id the service returns.
  client->SetAttachment(std::move(recorded));
  const int32_t result = client->PostStreamAudioData(
      BuildStreamingUrl(session.fileName, seq, true, session.language, session.translateLanguage),
      bytes, length, true, StreamData(ptt_cmd::kStreamFinal, seq));
  if (result != ptt_code::kOk) {
    // Ended before the report: a handler that begins a new stream from OnStreamFinal would
    // otherwise have its fresh client taken away here.
    EndStream();
    results_->OnStreamFinal(ptt_code::kCannotStart, "", "", 0);
    return ptt_code::kCannotStart;
  }
  return result;
}

// Results.

void PTTSpeechService::OnFinish(const std::string& requestUserData, int32_t code,
                                const std::string& url, const uint8_t* body, uint32_t bodyLength,
                                PTTHttpClient* client) {
  // An extra reference for the length of this call. The stream branch gives up the one in
  // streamClient_, and the client is still used after that.
  const AVScopePtr<PTTHttpClient> keep = AVScopePtr<PTTHttpClient>::Retain(client);
  const std::optional<Json::Value> data = ParsePttObject(requestUserData);
  if (!data) {
    SPEECH_LOG(1, "strRequestuserData invalid json content");
    return;
  }
  const std::string cmd = PttJsonText(*data, "request_cmd");
  // A downloaded file is passed on as raw bytes, which saves copying it into a string that no
  // handler reads. A null body gives an empty reply, which the handlers treat as a failure.
  const std::string reply = body && cmd != ptt_cmd::kDownloadStorage
                                ? std::string(reinterpret_cast<const char*>(body), bodyLength)
                                : std::string();
  SPEECH_LOG(2, "OnFinish cmd=%s code=%d len=%u", cmd.c_str(), code,
             static_cast<unsigned>(bodyLength));
  // Fetched before any Detach below and held by its own reference, so the handlers do not depend
  // on the client for it.
  const std::shared_ptr<const CBIBuffer> recorded = client ? client->attachment() : nullptr;
  const std::string fileId = PttJsonText(*data, "voice_fileID");
  const std::string filePath = PttJsonText(*data, "FILEPATH_KEY");
  const int32_t requestType = JsonInt(*data, "REQUESTTYPE_KEY").value_or(0);
  if (cmd == ptt_cmd::kUploadToken || cmd == ptt_cmd::kS3UploadToken) {
    // Both regions answer the upload token alike: the storage upload follows.
    HandleGetUploadSig(code, reply, recorded);
  } else if (cmd == ptt_cmd::kUploadStorage) {
    HandleUploadBrin(code, reply, recorded);
  } else if (cmd == ptt_cmd::kDownloadToken || cmd == ptt_cmd::kS3DownloadToken) {
    // The S3 flag comes from the command that was sent, not from the current region.
    HandleGetDownloadSig(fileId, filePath, code, reply, requestType,
                         cmd == ptt_cmd::kS3DownloadToken);
  } else if (cmd == ptt_cmd::kDownloadStorage) {
    HandleDownloadBrin(*data, code, body, bodyLength);
  } else if (cmd == ptt_cmd::kSpeechToText) {
    HandleTranslateSpeech(fileId, code, reply);
  } else if (cmd == ptt_cmd::kStreamPiece) {
    // A missing number becomes -1, which is never above the last one, so such an answer is
    // dropped.
    const int32_t seq = JsonInt(*data, "request_seq").value_or(-1);
    int32_t last = lastIntermediateSeq_.load(std::memory_order_relaxed);
    bool newer = false;
    // Pieces use separate clients and may be answered out of order on several threads. After piece
    // 4 is stored, a late piece 3 fails 3 > 4 and is dropped. When the exchange fails, `last` is
    // loaded afresh and the test repeats, so the stored number only rises.
    while (seq > last) {
      if (lastIntermediateSeq_.compare_exchange_weak(last, seq, std::memory_order_relaxed)) {
        newer = true;
        break;
      }
    }
    // A late failure is dropped just like a late text.
    if (newer) HandleStreamTotextIntermediate(code, reply);
  } else if (cmd == ptt_cmd::kStreamFinal) {
    AVScopePtr<PTTHttpClient> finished;
    {
      ScopedLock hold(lock_);
      // A new stream may have begun meanwhile, so the held client is removed only if it is the one
      // that finished. The swap moves its release outside the lock, and HasStreamClient can answer
      // false by the time the result is reported.
      if (streamClient_.get() == client) std::swap(finished, streamClient_);
    }
    // Detached here before the handler runs, and once more at the end with all other commands, so
    // Detach has to accept a repeated call.
    if (client) client->Detach();
    HandleStreamTotext(code, reply, recorded);
  }
  if (client) client->Detach();
}

void PTTSpeechService::HandleGetUploadSig(int32_t code, const std::string& reply,
                                          std::shared_ptr<const CBIBuffer> recorded) {
  Json::Value json;
  int32_t result = ptt_code::kOk;
  std::optional<bool> parsed;
  if (NetworkFailed(code, reply)) {
    SPEECH_LOG(1, "VOICE_UPLOAD_GET_TOKEN_NETWORK_FAIL  %d", code);
    result = ptt_code::kNetworkFail;
  } else if (!(parsed = ParsePttJson(reply, &json)) || !*parsed) {
    SPEECH_LOG(1, "VOICE_UPLOAD_RSP_DATA_DECODE_FAIL");
    result = ptt_code::kDecodeFail;
  } else if (const std::optional<int32_t> error = JsonInt(json, "ErrorCode"); !error) {
    SPEECH_LOG(1, "VOICE_UPLOAD_RSP_DATA_DECODE_FAIL no ErrorCode");
    // A missing ErrorCode is a failure of its own; reading it as 0 would take a malformed reply
    // for success.
    result = ptt_code::kDecodeFail;
  } else if (*error != 0) {
    result = *error;
  } else {
    // Marks the end of the token step. It must be set before the storage upload starts, because
    // HandleUploadBrin measures both costs from it.
    uploadToken_.store(clock_.NowMs(), std::memory_order_relaxed);
    result = UploadFileToBrin(PttJsonText(json, "upload_url"), PttJsonText(json, "upload_token"),
                              std::move(recorded));
    // Whatever kept the storage upload from starting, the handlers see the single code 4102.
    if (result != ptt_code::kOk) result = ptt_code::kCannotStart;
  }
  // After a good start nothing is reported yet; HandleUploadBrin does that when the storage
  // answers.
  if (result != ptt_code::kOk) results_->OnUploadResult(result, "", 0, 0);
}

void PTTSpeechService::HandleUploadBrin(int32_t code, const std::string& reply,
                                        const std::shared_ptr<const CBIBuffer>& recorded) {
  // Both costs are taken before the reply is parsed. A start at 1000, a token at 1200 and an
  // answer at 1900 give 200 and 700.
  const uint32_t tokenCost = Between(uploadStart_, uploadToken_);
  const uint32_t storageCost = Since(uploadToken_);
  Json::Value json;
  std::optional<bool> parsed;
  int32_t result = ptt_code::kOk;
  std::string fileId;
  if (NetworkFailed(code, reply) || !(parsed = ParsePttJson(reply, &json))) {
    SPEECH_LOG(1, "VOICE_UPLOAD_BRIN_INTERNAL_FAIL code=%d", code);
    result = ptt_code::kStorageFail;
  } else if (!*parsed) {
    result = ptt_code::kDecodeFail;
  } else if (const std::optional<int32_t> storeCode = JsonInt(json, "code"); !storeCode) {
    // The storage answers in a form of its own, with "code" and "data.source_url" where the token
    // reply has "ErrorCode".
    result = ptt_code::kDecodeFail;
  } else if (*storeCode != 0) {
    // Unlike the service's ErrorCode, a storage code is not passed on; every non-zero one becomes
    // 8197.
    result = ptt_code::kStorageFail;
  } else if ((fileId = PttJsonText(JsonObject(json, "data"), "source_url")).empty()) {
    SPEECH_LOG(1, "VOICE_UPLOAD_BRIN_INTERNAL_FAIL empty source_url");
    result = ptt_code::kStorageFail;
  } else {
    // Cached before the report, so a handler that plays the file at once can find it without a
    // download.
    PTTFileCache::GetInstance().Add(fileId, recorded);
    results_->OnUploadResult(ptt_code::kOk, fileId, tokenCost, storageCost);
    return;
  }
  results_->OnUploadResult(result, "", tokenCost, storageCost);
}

void PTTSpeechService::HandleGetDownloadSig(const std::string& fileId, const std::string& filePath,
                                            int32_t code, const std::string& reply,
                                            int32_t requestType, bool s3) {
  Json::Value json;
  std::optional<bool> parsed;
  int32_t result = ptt_code::kOk;
  if (NetworkFailed(code, reply)) {
    SPEECH_LOG(1, "VOICE_DOWNLOAD_GET_SIGN_NETWORK_FAIL strRequestID = %s", fileId.c_str());
    result = ptt_code::kNetworkFail;
  } else if (!(parsed = ParsePttJson(reply, &json)) || !*parsed) {
    result = ptt_code::kDecodeFail;
  } else if (const std::optional<int32_t> error = JsonInt(json, "ErrorCode"); !error) {
    result = ptt_code::kDecodeFail;
  } else if (*error != 0) {
    result = *error;
  } else {
    // Ends the token step and starts the storage step, so it is set before either form of the
    // download begins.
    downloadToken_.store(clock_.NowMs(), std::memory_order_relaxed);
    const std::string url = PttJsonText(json, "voice_url");
    if (s3) {
      // The S3 form sends the same download_token field as a signature header, together with the
      // region, host and date from the reply.
      const std::map<std::string, std::string> headers = {
          {"region", PttJsonText(json, "region")},
          {"host", PttJsonText(json, "host")},
          {"signature", PttJsonText(json, "download_token")},
          {"date", PttJsonText(json, "date")}};
      result = DownloadFileFromS3(url, headers, fileId, filePath, requestType);
    } else {
      result = DownloadFileFromBrin(url, PttJsonText(json, "download_token"), fileId, filePath,
                                    requestType);
    }
    if (result != ptt_code::kOk) result = ptt_code::kCannotStart;
  }
  // A failure at this stage is reported with the caller's path and request type but an empty file
  // id. On success the report is left to HandleDownloadBrin.
  if (result != ptt_code::kOk) results_->OnDownloadResult(result, filePath, "", requestType, 0, 0);
}

void PTTSpeechService::HandleDownloadBrin(const Json::Value& userData, int32_t code,
                                          const uint8_t* body, uint32_t length) {
  const std::string fileId = PttJsonText(userData, "voice_fileID");
  int32_t result = ptt_code::kOk;
  // An empty file counts as a failed download even when the code is 0, so nothing empty enters the
  // cache.
  if (code != 0 || !body || length == 0) {
    SPEECH_LOG(1, "VOICE_DOWNLOAD_BRIN_INTERNAL_FAIL fileid=%s code=%d", fileId.c_str(), code);
    result = ptt_code::kStorageFail;
  } else {
    auto buffer = std::make_shared<CBIBuffer>();
    if (!buffer->Assign(body, length)) {
      result = ptt_code::kStorageFail;
    } else {
      // The file goes only into the cache, under its id. Nothing is written to the caller's path,
      // which merely comes back in the result.
      PTTFileCache::GetInstance().Add(fileId, std::move(buffer));
    }
  }
  // One report serves success and failure alike. It follows the caching, so the file is already
  // there when the handler runs.
  results_->OnDownloadResult(result, PttJsonText(userData, "FILEPATH_KEY"), fileId,
                             JsonInt(userData, "REQUESTTYPE_KEY").value_or(0),
                             Between(downloadStart_, downloadToken_), Since(downloadToken_));
}

void PTTSpeechService::HandleTranslateSpeech(const std::string& fileId, int32_t code,
                                             const std::string& reply) {
  // Taken first, so that parsing the reply does not count towards the cost.
  const uint32_t cost = Since(speechStart_);
  Json::Value json;
  std::optional<bool> parsed;
  if (NetworkFailed(code, reply)) {
    SPEECH_LOG(1, "VOICE_ERR_VOICE_S2T_NETWORK_FAIL");
    results_->OnSpeechToTextResult(ptt_code::kNetworkFail, fileId, "", cost);
  } else if (!(parsed = ParsePttJson(reply, &json)) || !*parsed) {
    SPEECH_LOG(1, "VOICE_ERR_VOICE_S2T_RSP_DATA_DECODE_FAIL");
    results_->OnSpeechToTextResult(ptt_code::kDecodeFail, fileId, "", cost);
  } else if (const std::optional<int32_t> error = JsonInt(json, "ErrorCode"); !error) {
    SPEECH_LOG(1, "VOICE_ERR_VOICE_S2T_RSP_DATA_DECODE_FAIL no ErrorCode");
    results_->OnSpeechToTextResult(ptt_code::kDecodeFail, fileId, "", cost);
  } else if (*error == 0) {
    // Text is handed over only with code 0; every other branch reports an empty one.
    results_->OnSpeechToTextResult(ptt_code::kOk, fileId, PttJsonText(json, "text"), cost);
  } else {
    results_->OnSpeechToTextResult(*error, fileId, "", cost);
  }
}

void PTTSpeechService::HandleStreamTotextIntermediate(int32_t code, const std::string& reply) {
  Json::Value json;
  std::optional<bool> parsed;
  if (NetworkFailed(code, reply)) {
    SPEECH_LOG(1, "HandleStreamTotextIntermediate error code = %d", code);
    // An empty reply can come with code 0, which must not reach the handler as success, so 8196
    // takes its place.
    results_->OnStreamIntermediate(code != 0 ? code : ptt_code::kNetworkFail, "");
  } else if (!(parsed = ParsePttJson(reply, &json)) || !*parsed) {
    // Zero until the final piece is sent. From then on a recorder failure takes precedence over
    // the unreadable reply as the reported cause.
    const int32_t last = recorderResult_.load(std::memory_order_relaxed);
    results_->OnStreamIntermediate(last != 0 ? last : ptt_code::kDecodeFail, "");
  } else {
    // The text goes out whatever the ErrorCode is; a reply without one is reported as 8198.
    results_->OnStreamIntermediate(JsonInt(json, "ErrorCode").value_or(ptt_code::kDecodeFail),
                                   PttJsonText(json, "text"));
  }
}

void PTTSpeechService::HandleStreamTotext(int32_t code, const std::string& reply,
                                          const std::shared_ptr<const CBIBuffer>& recorded) {
  const uint32_t cost = Since(streamFinalStart_);
  // The recorder result stands in only where the reply is missing or unreadable. With 4103 stored,
  // a network failure is reported as 4103, but a readable reply is judged by its own ErrorCode.
  const int32_t last = recorderResult_.load(std::memory_order_relaxed);
  Json::Value json;
  std::optional<bool> parsed;
  if (NetworkFailed(code, reply)) {
    results_->OnStreamFinal(last != 0 ? last : ptt_code::kNetworkFail, "", "", cost);
    return;
  }
  if (!(parsed = ParsePttJson(reply, &json)) || !*parsed) {
    results_->OnStreamFinal(last != 0 ? last : ptt_code::kDecodeFail, "", "", cost);
    return;
  }
  const std::string voiceUrl = PttJsonText(json, "voice_url");
  const std::string text = PttJsonText(json, "text");
  const std::optional<int32_t> error = JsonInt(json, "ErrorCode");
  if (!error) {
    // The id and text are still passed on with an error code, so the handler can use whatever the
    // service did recognize.
    results_->OnStreamFinal(ptt_code::kDecodeFail, voiceUrl, text, cost);
  } else if (*error != 0) {
    results_->OnStreamFinal(*error, voiceUrl, text, cost);
  } else if (voiceUrl.empty()) {
    // Recognition succeeded but no stored file is named, so there is no id to cache the recording
    // under; the text is delivered all the same.
    results_->OnStreamFinal(ptt_code::kStorageFail, "", text, cost);
  } else {
    // The service returns the id of the stored stream, so the local recording can be cached under
    // it with no separate upload.
    PTTFileCache::GetInstance().Add(voiceUrl, recorded);
    results_->OnStreamFinal(ptt_code::kOk, voiceUrl, text, cost);
  }
}
