// The IM channel: the library's service commands to the signalling gateway, over HTTPS.
//
// A caller hands over an application id, the user's identifier and a body it has packed, and a
// callback. The channel wraps the body in an SSO frame (sso_codec.h), posts it with an HTTPS
// client of its own to the channel host of the current region, unwraps the reply and delivers
// the reply body or an error to the callback, always on the task thread "sdk_task_default".
//
// Each request is independent: it has its own holder (ZELLHttpChannel), its own request unit
// (CHttpRequestUnit) and its own HTTPS client, hence its own worker thread. The channel keeps
// no state, does not time requests out and never retries; callers that need either run their
// own timers. Every request delivers exactly once (RequestCmdAlt: never).
//
// Thread-safe: requests may be made on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/object/object.h"
#include "platform/pack/byte_buffer.h"
#include "platform/task/thread_bound.h"
#include "services/gateway/cs_cmd_callback.h"
#include "services/gateway/sso_codec.h"
#include "services/http/https_client.h"

namespace nsvyra::av {

// The service commands, by index.
inline constexpr const char* kServiceCommands[] = {
    "quenby_main.videoapp",       // 0: RequestCmd
    "quenby_sub.videoinfo",       // 1
    "ConfigSvc.plinthhttp_emp",   // 2: RequestConfig
    "QualitySvc.Report",          // 3: SendQualityReport
    "VoiceMsgSvc.Transfer",       // 4
    "VoiceMsgSvc.qualityReport",  // 5
    "LogSvc.Upload",              // 6
    "pellam.pbuseridtoshortid",   // 7
    "pellam.pbshortidtouserid",   // 8
    "VoiceMsgStats.Report",       // 9: SendPttReport
};
inline constexpr uint32_t kServiceAppCommand = 0;
inline constexpr uint32_t kServiceConfig = 2;
inline constexpr uint32_t kServiceQualityReport = 3;
inline constexpr uint32_t kServicePttReport = 9;
// Any other index names no command: the request still goes, with an empty command text.
const char* ServiceCommandText(uint32_t service);

inline constexpr uint32_t kChannelRequestTimeoutMs = 10000;
inline constexpr uint32_t kChannelErrorCode = 7001;
inline constexpr const char* kChannelGeneralError = "OnDownloadComplete general error";
inline constexpr const char* kChannelDecodeError = "OnDownloadComplete succ but decodeerr";
// The room visit's node points of the application-server command (path 10000).
inline constexpr uint32_t kNodeCommandSent = 10101;
inline constexpr uint32_t kNodeCommandAnswered = 10102;
// The longest URL of an application-server command; a longer one is cut.
inline constexpr size_t kCommandUrlMaxChars = 127;

// The "seq" number of an application-server command sent in the given second: the first draw
// of the C runtime's linear congruential generator seeded with it, computed here so that the
// host's own generator is left alone. Two commands of one second carry the same number.
int ChannelSequenceNumber(uint64_t seconds_since_1970);

class IMChannel : public AVObject {
 public:
  // The process's channel (singleton slot 0). False once the pool is torn down.
  static bool GetInstance(AVScopePtr<IMChannel>* out);

  // Service 0 to "https://" + channel host + "?seq=N".
  virtual void RequestCmd(uint32_t app_id, std::string identifier, const CBIBuffer* body,
                          MultiVideoCsCmdCallback* callback) = 0;
  // Does nothing: no request, no reference taken, no callback ever.
  virtual void RequestCmdAlt(uint32_t app_id, std::string identifier, const CBIBuffer* body,
                             MultiVideoCsCmdCallback* callback) = 0;
  // Service 2 to the channel URL.
  virtual void RequestConfig(uint32_t app_id, std::string identifier, const CBIBuffer* body,
                             MultiVideoCsCmdCallback* callback) = 0;
  // The report wrapped in the IM quality report (report type 1 quality, 2 node), service 3.
  virtual void SendQualityReport(uint32_t app_id, std::string identifier, uint32_t report_type,
                                 const CBIBuffer* report, AVReportCompletion* completion) = 0;
  // The report as it is, service 9.
  virtual void SendPttReport(uint32_t app_id, std::string identifier, const CBIBuffer* report,
                             AVReportCompletion* completion) = 0;

 protected:
  ~IMChannel() override = default;
};

class HttpChannelImpl final : public IMChannel {
 public:
  void RequestCmd(uint32_t app_id, std::string identifier, const CBIBuffer* body,
                  MultiVideoCsCmdCallback* callback) override;
  void RequestCmdAlt(uint32_t app_id, std::string identifier, const CBIBuffer* body,
                     MultiVideoCsCmdCallback* callback) override;
  void RequestConfig(uint32_t app_id, std::string identifier, const CBIBuffer* body,
                     MultiVideoCsCmdCallback* callback) override;
  void SendQualityReport(uint32_t app_id, std::string identifier, uint32_t report_type,
                         const CBIBuffer* report, AVReportCompletion* completion) override;
  void SendPttReport(uint32_t app_id, std::string identifier, const CBIBuffer* report,
                     AVReportCompletion* completion) override;

 private:
  ~HttpChannelImpl() override = default;
};

class CHttpRequestUnit;

// What a unit tells its holder when it is done.
class IHttpReqeustUnitHolderCallBack : public AVObject {
 public:
  virtual void OnUnitComplete(CHttpRequestUnit* unit) = 0;

 protected:
  ~IHttpReqeustUnitHolderCallBack() override = default;
};

// Reaches the holder through a weak reference, so a unit never keeps its holder alive.
template <class Holder>
class CHttpReqeustUnitHolderCallBack final : public IHttpReqeustUnitHolderCallBack {
 public:
  explicit CHttpReqeustUnitHolderCallBack(Holder* holder) : holder_(holder) {}
  void OnUnitComplete(CHttpRequestUnit* unit) override {
    if (AVScopePtr<Holder> holder = holder_.Lock()) holder->HttpReqeustUnit_OnComplete(unit);
  }

 private:
  ~CHttpReqeustUnitHolderCallBack() override = default;
  AVWeakPtr<Holder> holder_;
};

// The holder of one request. It owns itself from creation: once its unit has completed (on the
// task thread) it lets go of its last reference and is deleted there.
class ZELLHttpChannel final : public AVMainThreadObjectRefCount {
 public:
  ZELLHttpChannel();

  // Creates the request unit, keeps it and starts it.
  void Request(uint32_t app_id, std::string identifier, std::span<const uint8_t> data,
               std::string url, uint32_t service, IMultiVideoCsCmdCallback* callback);
  // A unit is done: on the task thread it is stopped and dropped, and the holder goes with
  // its last unit.
  void HttpReqeustUnit_OnComplete(CHttpRequestUnit* unit);

 private:
  ~ZELLHttpChannel() override;
  void RemoveUnit(const AVScopePtr<CHttpRequestUnit>& unit);

  std::vector<AVScopePtr<CHttpRequestUnit>> units_;
  AVScopePtr<IHttpReqeustUnitHolderCallBack> holder_callback_;
};

// One HTTPS exchange: frames the request, posts it, and hands the decoded reply or the error
// to the request's callback, on the client's worker thread.
class CHttpRequestUnit final : public AVMainThreadObjectRefCount, public IHttpClientSink {
 public:
  CHttpRequestUnit(IMultiVideoCsCmdCallback* callback,
                   AVScopePtr<IHttpReqeustUnitHolderCallBack> holder_callback);

  void Request(uint32_t app_id, std::string identifier, std::span<const uint8_t> data,
               uint32_t service, std::string url);
  // Ends the exchange: a callback that has had no result yet gets code 0 with an empty text.
  void Stop();

  void OnRedirected() override;
  void OnDownloadComplete(void* reserved, uint32_t code) override;

 private:
  ~CHttpRequestUnit() override;
  // The request could not be framed: the failure reaches the callback on the task thread.
  void FailBeforeSending(std::string text);
  IMultiVideoCsCmdCallback* TakeCallback() {
    return callback_.exchange(nullptr, std::memory_order_acq_rel);
  }
  void HandToHolder();

  AVScopePtr<AVHttpsClient> client_;
  std::atomic<IMultiVideoCsCmdCallback*> callback_;
  AVScopePtr<IHttpReqeustUnitHolderCallBack> holder_callback_;
  CBIBuffer cookie_;  // nothing fills it: every request head carries an empty cookie
  const uint32_t timeout_ms_ = kChannelRequestTimeoutMs;
};

}  // namespace nsvyra::av
