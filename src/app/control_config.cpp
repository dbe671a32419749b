#include "app/control_config.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "app/app_log.h"
#include "app/encoder_params.h"
#include "app/json_text.h"
#include "app/node_points.h"
#include "platform/log/log_writer.h"
#include "platform/os/file_system.h"
#include "platform/text/kyb_file.h"
#include "platform/text/url_encode.h"
#include "services/settings/region_hosts.h"

namespace nsvyra::av {
namespace {

constexpr uint32_t kNodeRead = 1100;
constexpr uint32_t kNodeDownload = 1101;
constexpr uint32_t kNodeUpdated = 1102;
constexpr int32_t kOk = 0;
constexpr int32_t kFailed = 1;

// One role profile of the built-in document.
struct DefaultProfile {
  const char* role;
  int32_t type;
  int32_t is_default;
  int32_t aec, agc, ans, anti_dropout, au_scheme, channel, codec_prof, frame, kbps;
  int32_t max_antishake_max, max_antishake_min, min_antishake, sample_rate, silence_detect;
  int32_t rc_anti_dropout, rc_init_delay, rc_max_delay;
};

constexpr DefaultProfile kDefaultProfiles[] = {
    {"esports", 1, 1, 1, 1, 1, 1, 8, 1, 4129, 40, 30, 1000, 400, 200, 16000, 1, 0, 0, 0},
    {"Rhost", 3, 0, 1, 0, 0, 0, 7, 1, 4108, 40, 64, 2000, 1200, 1000, 48000, 1, 1, 200, 200},
    {"Raudience", 4, 0, 1, 1, 1, 1, 7, 1, 4129, 40, 30, 1000, 600, 400, 16000, 1, 0, 0, 0},
    {"Werewolf", 2, 0, 1, 0, 0, 0, 6, 1, 4108, 40, 64, 1000, 600, 400, 48000, 1, 1, 200, 200},
    {"host", 5, 0, 1, 0, 0, 0, 5, 2, 4106, 40, 64, 1000, 600, 400, 48000, 1, 1, 200, 200},
    {"audience", 6, 0, 1, 0, 0, 1, 7, 2, 4106, 40, 64, 2000, 1200, 1000, 48000, 1, 1, 200, 200},
};

AVConfigValue DefaultDocument() {
  AVConfigValue document;
  AVConfigValue& data = document.Member("data");
  data.Member("biz_id") = AVConfigValue::Integer(1000000001);
  data.Member("scheme") = AVConfigValue::Integer(3);
  data.Member("sequence") = AVConfigValue::Integer(0);
  AVConfigValue& conf = data.Member("conf");
  uint32_t index = 0;
  for (const DefaultProfile& p : kDefaultProfiles) {
    AVConfigValue& profile = conf.Element(index++);
    profile.Member("role") = AVConfigValue(p.role);
    profile.Member("type") = AVConfigValue::Integer(p.type);
    profile.Member("is_default") = AVConfigValue::Integer(p.is_default);
    const std::pair<const char*, int32_t> audio[] = {
        {"aec", p.aec},
        {"agc", p.agc},
        {"ans", p.ans},
        {"anti_dropout", p.anti_dropout},
        {"au_scheme", p.au_scheme},
        {"channel", p.channel},
        {"codec_prof", p.codec_prof},
        {"frame", p.frame},
        {"kbps", p.kbps},
        {"max_antishake_max", p.max_antishake_max},
        {"max_antishake_min", p.max_antishake_min},
        {"min_antishake", p.min_antishake},
        {"sample_rate", p.sample_rate},
        {"silence_detect", p.silence_detect},
    };
    for (const auto& [key, value] : audio) {
      profile.Member("audio").Member(key) = AVConfigValue::Integer(value);
    }
    AVConfigValue& net = profile.Member("net");
    net.Member("rc_anti_dropout") = AVConfigValue::Integer(p.rc_anti_dropout);
    net.Member("rc_init_delay") = AVConfigValue::Integer(p.rc_init_delay);
    net.Member("rc_max_delay") = AVConfigValue::Integer(p.rc_max_delay);
  }
  return document;
}

bool IsObject(const AVConfigValue& v) { return v.kind() == AVConfigValue::kObject; }

}  // namespace

AVControlConfig::AVControlConfig(std::string app_id, std::string open_id, std::string cache_folder)
    : app_id_(std::move(app_id)),
      open_id_(std::move(open_id)),
      cache_folder_(std::move(cache_folder)) {}

AVControlConfig::~AVControlConfig() = default;

void AVControlConfig::DeleteThis() {
  // The last release: a running download is abandoned first, on the task thread.
  AVScopePtr<AVWorkerThreadTaskSchedule> schedule;
  if (!AVWorkerThreadTaskSchedule::GetInstance(&schedule)) return;
  if (!schedule->IsOnTaskThread()) {
    schedule->PostTask(schedule_key(),
                       MakeAsynCallTask(async_proxy(), MakeAsynCallArg("DeleteObject", [this] {
                                          DropClient(true);
                                          DeleteNow();
                                        })));
    return;
  }
  DropClient(true);
  DeleteNow();
}

std::string AVControlConfig::GetRoleName(uint32_t role_type) { return RoleName(role_type); }

bool AVControlConfig::IsValidDocument(const AVConfigValue& document) {
  if (!IsObject(document)) return false;
  const AVConfigValue data = document.GetMember("data");
  if (!IsObject(data)) return false;
  const AVConfigValue conf = data.GetMember("conf");
  return IsObject(conf) && IsObject(conf.GetMember(AVConfigValue::ElementName(0)));
}

AVConfigValue AVControlConfig::FindRoleConfig(const AVConfigValue& document,
                                              const std::string& role) {
  if (!IsObject(document)) return {};
  const AVConfigValue data = document.GetMember("data");
  if (!IsObject(data)) return {};
  const AVConfigValue conf = data.GetMember("conf");
  if (!IsObject(conf)) return {};
  const std::vector<std::string> names = conf.GetMemberNames();
  for (const std::string& name : names) {
    const AVConfigValue profile = conf.GetMember(name);
    const AVConfigValue r = profile.GetMember("role");
    if (IsObject(profile) && r.kind() == AVConfigValue::kText && r.AsText() == role) return profile;
  }
  for (const std::string& name : names) {
    const AVConfigValue profile = conf.GetMember(name);
    const AVConfigValue d = profile.GetMember("is_default");
    if (IsObject(profile) && d.kind() == AVConfigValue::kInteger && d.AsInteger() == 1) {
      return profile;
    }
  }
  return {};
}

AVConfigValue AVControlConfig::GetAudioConfig(const AVConfigValue& document,
                                              const std::string& role) {
  const AVConfigValue audio = FindRoleConfig(document, role).GetMember("audio");
  return IsObject(audio) ? audio : AVConfigValue();
}

AVConfigValue AVControlConfig::GetNetConfig(const AVConfigValue& document,
                                            const std::string& role) {
  const AVConfigValue net = FindRoleConfig(document, role).GetMember("net");
  return IsObject(net) ? net : AVConfigValue();
}

std::string AVControlConfig::DefaultJson() { return WriteJsonText(DefaultDocument()); }

uint8_t AVControlConfig::PermuteByte(uint8_t byte) {
  uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (byte & (1u << bit)) out |= static_cast<uint8_t>(0x80u >> bit);
  }
  return out;
}

std::string AVControlConfig::CachePath() const {
  std::string path = cache_folder_.empty() ? LogWriter::GetInstance()->GetLogDir() : cache_folder_;
  if (!path.empty() && !IsPathSeparator(path.back())) path += kPathSeparator;
  return path + kControlCacheStem + app_id_ + kControlCacheSuffix;
}

void AVControlConfig::Read(AVScopePtr<AVCallback> callback) {
  RunOnTaskThread("Read", [this, callback = std::move(callback)] {
    RecordNode(kPathStart, kNodeRead, kOk);
    if (!read_ || !callback) {
      read_ = true;
      if (!LoadCache()) {
        const std::string text = DefaultJson();
        VZ_APP_LOG(kLogInfo, "OnReadComplete use default config json string(length=%u)",
                   static_cast<unsigned>(text.size()));
        bool parsed = false;
        ApplyJson(text, &parsed);
      }
    }
    if (callback) callback->Call(kOk, std::string());
  });
}

bool AVControlConfig::LoadCache() {
  const KybFile file(OsOpenFile(CachePath().c_str(), "rb"));
  if (!file) return false;
  std::string bytes(kControlCacheMaxBytes, '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
  if (bytes.empty()) return false;
  for (char& c : bytes) c = static_cast<char>(PermuteByte(static_cast<uint8_t>(c)));
  bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0'));
  AVConfigValue document;
  if (!ParseJsonText(bytes, &document)) {
    VZ_APP_LOG(kLogError, "OnReadComplete read from local file invalid string");
    return false;
  }
  if (!IsValidDocument(document)) {
    VZ_APP_LOG(kLogError, "OnReadComplete read from local file invalid json content");
    return false;
  }
  document_.Set(document);
  return true;
}

bool AVControlConfig::ApplyJson(const std::string& text, bool* parsed) {
  *parsed = false;
  if (text.empty()) return false;
  AVConfigValue document;
  if (!ParseJsonText(text, &document)) return false;
  *parsed = true;
  if (!IsValidDocument(document)) return false;
  document_.Set(document);
  return true;
}

void AVControlConfig::Write(AVScopePtr<AVCallback> callback) {
  RunOnTaskThread("Write", [this, callback = std::move(callback)] {
    if (written_ && callback) {
      callback->Call(kOk, std::string());
      return;
    }
    const bool saved = Save();
    if (saved) written_ = true;
    if (callback) callback->Call(saved ? kOk : kFailed, std::string());
  });
}

bool AVControlConfig::Save() {
  const AVConfigValue document = document_.Get();
  if (!IsValidDocument(document)) return false;
  std::string bytes = WriteJsonText(document);
  for (char& c : bytes) c = static_cast<char>(PermuteByte(static_cast<uint8_t>(c)));
  const KybFile file(OsOpenFile(CachePath().c_str(), "wb"));
  if (!file) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  return true;
}

std::string AVControlConfig::UpdateUrl() const {
  using PTTUtil::UrlEncodeForm;
  std::string url = GetConfigUrl();
  // The ids are the host's texts: encoded, so that they cannot change the query.
  url += "host_appid=" + UrlEncodeForm(app_id_) + "&";
  url += std::string("sdk_version=") + kControlSdkBuild + "&";
  url += "interface=Voice_Profile_Fetch&";
  url += "identifier=" + UrlEncodeForm(open_id_) + "&";
  const AVConfigValue sequence = document_.Get().GetMember("data").GetMember("sequence");
  if (sequence.kind() == AVConfigValue::kInteger) {
    url += "last_update_sequence=" + std::to_string(sequence.AsInteger()) + "&";
  }
  url += "platform=0";
  return url;
}

void AVControlConfig::Update(AVScopePtr<AVCallback> callback) {
  RunOnTaskThread("Update", [this, callback = std::move(callback)] {
    update_callback_ = callback;
    if (client_) {
      Complete(kFailed);
      return;
    }
    if (!AVHttpsClient::Create(&client_) || !client_) {
      Complete(kFailed);
      return;
    }
    const std::string url = UpdateUrl();
    VZ_APP_LOG(kLogInfo, "%s", url.c_str());
    running_client_.store(client_.get(), std::memory_order_release);
    client_->SetSink(this);
    client_->SetTimeout(kControlConnectTimeoutMs, kControlTransferTimeoutMs, 1);
    RecordNode(kPathStart, kNodeDownload, kOk);
    client_->Download(CKYBWString(std::string_view(url)));
  });
}

void AVControlConfig::UpdateStop() {
  RunOnTaskThread("UpdateStop", [this] { DropClient(true); });
}

void AVControlConfig::DropClient(bool cancel) {
  if (!client_) return;
  running_client_.store(nullptr, std::memory_order_release);
  if (cancel) client_->Cancel();
  client_->SetSink(nullptr);
  client_.reset();
}

void AVControlConfig::OnRedirected() {
  RunOnTaskThread("OnRedirected", [this] {
    Complete(kFailed);
    DropClient(true);
  });
}

void AVControlConfig::OnDownloadComplete(void*, uint32_t code) {
  // On the client's worker thread: the body and the status are read here, while they are
  // valid, and handled on the task thread.
  std::string body;
  uint32_t status = 0;
  if (AVHttpsClient* client = running_client_.load(std::memory_order_acquire)) {
    const char* text = nullptr;
    uint32_t length = 0;
    if (client->GetResponse(&text, &length) && text != nullptr) body.assign(text, length);
    status = client->GetStatusCode();
  }
  AVScopePtr<AVControlConfig> self = AVScopePtr<AVControlConfig>::Retain(this);
  if (!self) return;
  RunOnTaskThread("OnDownloadComplete", [self, code, status, body = std::move(body)]() mutable {
    self->FinishDownload(code, status, std::move(body));
  });
}

void AVControlConfig::FinishDownload(uint32_t code, uint32_t status, std::string body) {
  if (!client_) return;  // abandoned meanwhile
  if (code <= 1) {
    VZ_APP_LOG(kLogInfo, "AVControlConfig http response ok");
    if (body.empty()) {
      Complete(kFailed);
      VZ_APP_LOG(kLogError, "AVControlConfig invalid json string(length=%u):",
                 static_cast<unsigned>(body.size()));
    } else {
      bool parsed = false;
      const bool applied = ApplyJson(body, &parsed);
      if (!update_callback_) {
        VZ_APP_LOG(kLogError, "AVControlConfig invalid json string(length=%u):",
                   static_cast<unsigned>(body.size()));
        Complete(kFailed);
      } else {
        VZ_APP_LOG(kLogError,
                   applied ? "AVControlConfig json string(length=%u):"
                           : "AVControlConfig invalid json string(length=%u):",
                   static_cast<unsigned>(body.size()));
        // A document without profiles means the service has nothing newer.
        Complete(parsed ? kOk : kFailed);
      }
    }
  } else {
    VZ_APP_LOG(kLogError, "AVControlConfig error dwErrorCode %u , dwStatusCode %u.", code, status);
    Complete(kFailed);
  }
  DropClient(false);
}

void AVControlConfig::Complete(int32_t result) {
  RecordNode(kPathStart, kNodeUpdated, result);
  updated_.store(true, std::memory_order_release);
  if (AVScopePtr<AVCallback> callback = std::move(update_callback_)) callback->Call(result, {});
}

}  // namespace nsvyra::av
