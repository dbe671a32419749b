#include "services/gateway/im_channel.h"

#include <algorithm>
#include <utility>

#include "platform/log/log_writer.h"
#include "platform/os/thread.h"
#include "platform/sysinfo/epoch_time.h"
#include "platform/task/singleton_pool.h"
#include "services/gateway/im_quality_report.h"
#include "services/http/url_parts.h"
#include "services/reports/node_paths.h"
#include "services/reports/node_wrapper.h"
#include "services/settings/region_hosts.h"
#include "services/settings/service_settings.h"

namespace nsvyra::av {

namespace {

constexpr const char* kLogTag = "IMCH";
constexpr uint32_t kLcgMultiplier = 214013;
constexpr uint32_t kLcgIncrement = 2531011;
constexpr uint32_t kSuccessCodeLimit = 1;  // codes 0 and 1 mean the exchange succeeded

LogWriter& Log() { return *LogWriter::GetInstance(); }

uint64_t NowSeconds() { return static_cast<uint64_t>(GetTimeMsSinceEpoch() / 1000); }

std::span<const uint8_t> BodyOf(const CBIBuffer* body) {
  return body ? body->bytes() : std::span<const uint8_t>();
}

// Starts one request with its own holder, which owns itself until the request is done.
void StartRequest(uint32_t app_id, std::string identifier, std::span<const uint8_t> data,
                  std::string url, uint32_t service, IMultiVideoCsCmdCallback* callback) {
  auto* holder = new ZELLHttpChannel();
  holder->Request(app_id, std::move(identifier), data, std::move(url), service, callback);
}

}  // namespace

const char* ServiceCommandText(uint32_t service) {
  if (service >= std::size(kServiceCommands)) return "";
  return kServiceCommands[service];
}

int ChannelSequenceNumber(uint64_t seconds_since_1970) {
  // The generator's state is 32 bits wide; the seed is the time cut to them.
  uint32_t state = static_cast<uint32_t>(seconds_since_1970);
  state = state * kLcgMultiplier + kLcgIncrement;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

bool IMChannel::GetInstance(AVScopePtr<IMChannel>* out) {
  return GetSingletonPool().Get(SingletonSlot::kIMChannel, out,
                                [] { return AVScopePtr<IMChannel>::Adopt(new HttpChannelImpl()); });
}

void HttpChannelImpl::RequestCmd(uint32_t app_id, std::string identifier, const CBIBuffer* body,
                                 MultiVideoCsCmdCallback* callback) {
  {
    AVScopePtr<AVNodeWrapper> wrapper;
    if (AVNodeWrapper::GetInstance(&wrapper)) {
      wrapper->SetNodeInternal(kPathEnterRoom, kNodeCommandSent, 0);
    }
  }
  std::string url =
      "https://" + GetChannelHost() + "?seq=" + std::to_string(ChannelSequenceNumber(NowSeconds()));
  if (url.size() > kCommandUrlMaxChars) url.resize(kCommandUrlMaxChars);
  auto* per_request =
      new IMultiVideoCsCmdCallback(callback, IMultiVideoCsCmdCallback::kKindCommand);
  StartRequest(app_id, std::move(identifier), BodyOf(body), std::move(url), kServiceAppCommand,
               per_request);
}

void HttpChannelImpl::RequestCmdAlt(uint32_t, std::string, const CBIBuffer*,
                                    MultiVideoCsCmdCallback*) {}

void HttpChannelImpl::RequestConfig(uint32_t app_id, std::string identifier, const CBIBuffer* body,
                                    MultiVideoCsCmdCallback* callback) {
  auto* per_request = new IMultiVideoCsCmdCallback(callback, IMultiVideoCsCmdCallback::kKindOther);
  StartRequest(app_id, std::move(identifier), BodyOf(body), GetChannelUrl(), kServiceConfig,
               per_request);
}

void HttpChannelImpl::SendQualityReport(uint32_t app_id, std::string identifier,
                                        uint32_t report_type, const CBIBuffer* report,
                                        AVReportCompletion* completion) {
  // The identifier read as a number up to its first other character; 0 when it has none.
  uint64_t short_id = 0;
  kyb_strtoull(identifier.c_str(), &short_id);
  const std::span<const uint8_t> content = BodyOf(report);
  const std::string wrapped = im::quality::report::IMQualityReport().BuildReqBody(
      std::string(reinterpret_cast<const char*>(content.data()), content.size()), report_type,
      app_id, short_id, static_cast<uint32_t>(NowSeconds()));
  StartRequest(app_id, std::move(identifier),
               std::span(reinterpret_cast<const uint8_t*>(wrapped.data()), wrapped.size()),
               GetChannelUrl(), kServiceQualityReport, new AVCallBackAdapter2(completion));
}

void HttpChannelImpl::SendPttReport(uint32_t app_id, std::string identifier,
                                    const CBIBuffer* report, AVReportCompletion* completion) {
  StartRequest(app_id, std::move(identifier), BodyOf(report), GetChannelUrl(), kServicePttReport,
               new AVCallBackAdapter2(completion));
}

ZELLHttpChannel::ZELLHttpChannel()
    : holder_callback_(AVScopePtr<IHttpReqeustUnitHolderCallBack>::Adopt(
          new CHttpReqeustUnitHolderCallBack<ZELLHttpChannel>(this))) {
  Log().Log(kLogLevelDebug, kLogTag, __FILE__, __LINE__, "ZELLHttpChannel::ZELLHttpChannel", 0,
            "ZELLHttpChannel::ZELLHttpChannel");
}

ZELLHttpChannel::~ZELLHttpChannel() {
  for (const AVScopePtr<CHttpRequestUnit>& unit : units_) unit->Stop();
  units_.clear();
  Log().Log(kLogLevelDebug, kLogTag, __FILE__, __LINE__, "ZELLHttpChannel::~ZELLHttpChannel", 0,
            "ZELLHttpChannel::~ZELLHttpChannel");
}

void ZELLHttpChannel::Request(uint32_t app_id, std::string identifier,
                              std::span<const uint8_t> data, std::string url, uint32_t service,
                              IMultiVideoCsCmdCallback* callback) {
  AVScopePtr<CHttpRequestUnit> unit = MakeRef<CHttpRequestUnit>(callback, holder_callback_);
  units_.push_back(unit);
  unit->Request(app_id, std::move(identifier), data, service, std::move(url));
}

void ZELLHttpChannel::HttpReqeustUnit_OnComplete(CHttpRequestUnit* unit) {
  AVScopePtr<AVMainThreadTaskSchedule> schedule;
  if (!AVMainThreadTaskSchedule::GetInstance(&schedule)) return;
  AVScopePtr<CHttpRequestUnit> held = AVScopePtr<CHttpRequestUnit>::Retain(unit);
  if (!held) return;
  RunOnTaskThread("HttpReqeustUnit_OnComplete", [this, held] { RemoveUnit(held); });
}

void ZELLHttpChannel::RemoveUnit(const AVScopePtr<CHttpRequestUnit>& unit) {
  const auto found = std::find(units_.begin(), units_.end(), unit);
  if (found != units_.end()) {
    (*found)->Stop();
    units_.erase(found);
  }
  // The holder's own reference, taken at creation.
  if (units_.empty()) Release();
}

CHttpRequestUnit::CHttpRequestUnit(IMultiVideoCsCmdCallback* callback,
                                   AVScopePtr<IHttpReqeustUnitHolderCallBack> holder_callback)
    : callback_(callback), holder_callback_(std::move(holder_callback)) {}

CHttpRequestUnit::~CHttpRequestUnit() { Stop(); }

void CHttpRequestUnit::Request(uint32_t app_id, std::string identifier,
                               std::span<const uint8_t> data, uint32_t service, std::string url) {
  const SsoRequest request{app_id, ServiceCommandText(service), std::move(identifier)};
  // A host that the settings leave unnamed is never reached: the caller learns what is missing.
  if (const std::optional<UrlParts> parts = CrackUrl(url)) {
    if (std::string missing = DescribeUnsetHost(parts->host); !missing.empty()) {
      ReportServiceSettingsFault(missing);
      FailBeforeSending(std::move(missing));
      return;
    }
  }
  CBIBuffer encoded;
  std::string why;
  if (!EncodeSsoRequest(cookie_, request, data, &encoded, &why)) {
    FailBeforeSending(why.empty() ? kChannelGeneralError : why);
    return;
  }
  if (!AVHttpsClient::Create(&client_)) {
    FailBeforeSending(kChannelGeneralError);
    return;
  }
  // Once the upload is queued the result may come, and the unit end, at any moment: nothing
  // of the unit is touched after it.
  const AVScopePtr<AVHttpsClient> client = client_;
  client->SetSink(this);
  client->SetTimeout(timeout_ms_, timeout_ms_, 1);
  Log().Log(kLogLevelError, kLogTag, __FILE__, __LINE__, "CHttpRequestUnit::Request", 0,
            "HttpRequest[%p] cmd=%s", static_cast<void*>(client.get()), request.command.c_str());
  client->Upload(CKYBString(std::string_view(url)), encoded.data(), encoded.length());
}

void CHttpRequestUnit::FailBeforeSending(std::string text) {
  Log().Log(kLogLevelError, kLogTag, __FILE__, __LINE__, "CHttpRequestUnit::Request", 0,
            "HttpRequest not sent: %s", text.c_str());
  // Reported from the task thread, after the request call has returned, like every result.
  AVScopePtr<CHttpRequestUnit> self = AVScopePtr<CHttpRequestUnit>::Retain(this);
  PostToTaskThreadLater("FailBeforeSending", [self, text = std::move(text)] {
    if (IMultiVideoCsCmdCallback* callback = self->TakeCallback()) {
      callback->OnError(0, static_cast<int32_t>(kChannelErrorCode), text);
    }
    self->HandToHolder();
  });
}

void CHttpRequestUnit::OnDownloadComplete(void* reserved, uint32_t code) {
  // The unit may be dropped by its holder while this runs on the worker.
  const AVScopePtr<CHttpRequestUnit> keep = AVScopePtr<CHttpRequestUnit>::Retain(this);
  AVHttpsClient* client = client_.get();
  if (code > kSuccessCodeLimit) {
    Log().Log(kLogLevelError, kLogTag, __FILE__, __LINE__, "CHttpRequestUnit::OnDownloadComplete",
              0, "HttpRequest[%p] failed dwErrorCode %u , dwStatusCode %u",
              static_cast<void*>(client), code, client->GetStatusCode());
    if (IMultiVideoCsCmdCallback* callback = TakeCallback()) {
      callback->OnError(0, static_cast<int32_t>(kChannelErrorCode), kChannelGeneralError);
    }
  } else {
    const char* text = nullptr;
    uint32_t length = 0;
    client->GetResponse(&text, &length);
    CBIBuffer reply;
    const bool decoded =
        DecodeSsoReply(std::span(reinterpret_cast<const uint8_t*>(text), length), &reply);
    if (decoded) {
      Log().Log(kLogLevelError, kLogTag, __FILE__, __LINE__, "CHttpRequestUnit::OnDownloadComplete",
                0, "HttpRequest[%p] success", static_cast<void*>(client));
      if (IMultiVideoCsCmdCallback* callback = TakeCallback()) callback->OnSuccess(0, reply);
    } else {
      Log().Log(kLogLevelError, kLogTag, __FILE__, __LINE__, "CHttpRequestUnit::OnDownloadComplete",
                0, "HttpRequest[%p] succ but decodeerr, uContentSize=%u",
                static_cast<void*>(client), length);
      if (IMultiVideoCsCmdCallback* callback = TakeCallback()) {
        callback->OnError(0, static_cast<int32_t>(kChannelErrorCode), kChannelDecodeError);
      }
    }
  }
  HandToHolder();
}

void CHttpRequestUnit::OnRedirected() {
  if (IMultiVideoCsCmdCallback* callback = TakeCallback()) callback->OnError(0, 0, {});
  HandToHolder();
}

void CHttpRequestUnit::HandToHolder() {
  if (holder_callback_) holder_callback_->OnUnitComplete(this);
}

void CHttpRequestUnit::Stop() {
  if (IMultiVideoCsCmdCallback* callback = TakeCallback()) callback->OnError(0, 0, {});
  if (client_) {
    client_->Cancel();
    client_->SetSink(nullptr);
    client_.reset();
  }
}

}  // namespace nsvyra::av
