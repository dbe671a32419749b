/*
 * Packs the client-information request and turns the gateway's answer into a ConfigSysSt. An
 * answer passes through UnpackResponse, which checks its head, and unpackToConfigSysSt, which
 * rebuilds the record; ConfigPBProtocol then writes the raw bytes to the cache file and calls the
 * listeners. GetConfig prefers the live record and falls back to the cached one, which is read
 * through the same unpacking code. Both directions share one process-wide session cookie: answers
 * set it and requests send it back.
 */
#include "session/config/config_push.h"

#include <algorithm>

#include "platform/log/log_writer.h"
#include "platform/os/thread.h"
#include "platform/text/kyb_file.h"
#include "session/session_log.h"

namespace putinfo = nsvyra::im::cs::longconn::putinfo;

namespace {

// Stands for every failure of packing and unpacking alike; the reason, where there is one to tell,
// goes to the log only.
constexpr uint32_t kRejected = 0xFFFFFFFF;
constexpr uint32_t kRequestConstant = 12009;
// Keeps the low 15 bits, so request numbers lie between 0 and 32767: a random 40000 becomes 7232.
constexpr uint32_t kRequestNumberMask = 0x7FFF;

// Allocated once and not freed, so it stays usable while other static objects are being destroyed.
// It is written by an accepted answer head, and cleared by Pack when the request is too long and
// by the construction of an S2CConfigInfoPBProtocol.
std::string& SessionCookie() {
  static std::string* cookie = new std::string();
  return *cookie;
}

// OS codes 1 to 199 are Apple devices.
bool IsAppleCode(uint32_t osCode) { return osCode >= 1 && osCode <= 199; }

// The Apple range is tested first and the others are exact codes, so 0 or 200 ends in the default
// text.
const char* OsFamily(uint32_t osCode) {
  if (IsAppleCode(osCode)) return "IOS-UnKnow";
  switch (osCode) {
    case 201:
      return "Android-UnKnow";
    case 301:
      return "WP8-UnKnow";
    case 500:
      return "Simulator-UnKnow";
    default:
      return "UnKnow";
  }
}

struct AppleModel {
  uint32_t code;
  const char* name;
};

// Searched by code, so gaps do no harm: 16 to 48 have no row and give an empty name.
constexpr AppleModel kAppleModels[] = {
    {0, "Unknown"},       {1, "iPhone1G"},     {2, "iPhone3G"},        {3, "iPhone3GS"},
    {4, "iPhone4"},       {5, "iPhone4S"},     {6, "iPhone5"},         {7, "iPhone5C"},
    {8, "iPhone5S"},      {9, "iPhone6"},      {10, "iPhone6Plus"},    {11, "iPhone6S"},
    {12, "iPhone6SPlus"}, {13, "iPhoneSE"},    {14, "iPhone7"},        {15, "iPhone7Plus"},
    {49, "iPhoneLater"},  {50, "iPodTouch1G"}, {51, "iPodTouch2G"},    {52, "iPodTouch3G"},
    {53, "iPodTouch4G"},  {54, "iPodTouch5G"}, {99, "iPodTouchLater"}, {100, "iPAD1"},
    {101, "iPAD2"},       {102, "iPAD3"},      {103, "iPAD4"},         {104, "iPadMINI1G"},
    {105, "iPADAIR"},     {106, "iPADMINI2"},  {107, "iPADMINI3"},     {108, "iPADAIR2"},
    {199, "iPADLater"},
};

// Marks fields 1 to lastField as present whatever they hold, so zeros and empty texts count as
// set. It suits messages whose numbers run without a gap.
void SetAll(MessageLite& message, uint32_t lastField) {
  for (uint32_t number = 1; number <= lastField; ++number) message.SetHasBit(number);
}

}  // namespace

// The reference is to the live cookie, so its content changes with the next answer or reset; copy
// it to keep a value.
const std::string& ConfigSessionCookie() { return SessionCookie(); }

std::string AppleModelName(uint32_t osCode) {
  for (const AppleModel& model : kAppleModels) {
    if (model.code == osCode) return std::string("Apple ") + model.name;
  }
  return {};
}

// Turns a bit number into a storage position: bit 33 is found at index 10, so m_SwitchInfo[10] is
// returned. The two numberings differ, and indexing the array by bit number would read the wrong
// flag.
bool ConfigSysSt::SwitchBit(uint32_t bit) const {
  for (size_t i = 0; i < kSwitchBitOrder.size(); ++i) {
    if (kSwitchBitOrder[i] == bit) return m_SwitchInfo[i];
  }
  return false;
}

// ---- request ----

void C2SConfigInfoPBProtocol::SetRequestInfo(uint64_t requestParam, const AVClientInfo& info) {
  requestParam_ = requestParam;
  info_ = info;
}

// Reads the shared cookie at packing time, so the request carries the one from the latest accepted
// head.
void C2SConfigInfoPBProtocol::makeHead() {
  putinfo::PutinfoHead& head = request_.head;
  head.type = putinfo::kHeadTypeRequest;
  head.request_param = requestParam_;
  head.app_text = info_.app_text;
  head.request_number = static_cast<uint64_t>(kyb_rand()) & kRequestNumberMask;
  head.session_cookie = SessionCookie();
  // Fields 5 and 6, the result and the error text, belong to answers and stay unmarked.
  for (uint32_t number : {1u, 2u, 3u, 4u, 7u}) head.SetHasBit(number);
}

void C2SConfigInfoPBProtocol::makeBody() {
  putinfo::CmdReportClientInfoReqBody& body = request_.body;
  body.os_code = info_.os_code;
  body.client_value = info_.client_value;
  body.constant = kRequestConstant;
  body.app_version.clear();
  // An Apple code without a row in the table, such as 16, sends an empty device name; other
  // systems send the text from the client description.
  body.device_name =
      IsAppleCode(info_.os_code) ? AppleModelName(info_.os_code) : info_.GetDeviceText();
  // Three values come from the client description as fields 1 to 3, and the fourth is a fixed
  // zero. Set marks presence inside the nested message, which SetAll on the body does not do.
  for (uint32_t i = 0; i < 3; ++i) body.hardware.Set(i + 1, info_.hardware_values[i]);
  body.hardware.Set(4, 0);
  for (uint32_t number = 1; number <= 4; ++number) body.video.Set(number, 0);
  body.os_family = OsFamily(info_.os_code);
  body.sdk_version = info_.sdk_version;
  body.reserved = 0;
  body.system_text = info_.GetSystemText();
  SetAll(body, 11);
  VZ_SESSION_LOG(kLogLevelInfo,
                 "C2SConfigInfoPBProtocol Sys Info = %s, Device Name = %s, SDK Version = %u, "
                 "APP Version = %s",
                 body.system_text.c_str(), body.device_name.c_str(), body.sdk_version,
                 body.app_version.c_str());
}

// Clears the reused message, fills head and body, measures the result and then writes it. The
// measuring must come after the filling, since the cookie and the texts vary in length.
uint32_t C2SConfigInfoPBProtocol::Pack(std::span<uint8_t> buffer, uint32_t* written) {
  request_.ClearByTable();
  makeHead();
  makeBody();
  // Marks the head and the body themselves as present; the bits set inside them do not cover that.
  SetAll(request_, 2);
  size_t size = request_.ByteSizeByTable();
  if (size > buffer.size() && !request_.head.session_cookie.empty()) {
    // A cookie that leaves no room for the request would end every later fetch: it is given
    // up, and the server hands out another with its next answer.
    VZ_SESSION_LOG(kLogLevelError, "session cookie of %u bytes dropped: the request would not fit",
                   static_cast<unsigned>(request_.head.session_cookie.size()));
    // Both copies have to go: the shared one so that later requests do not carry it again, and the
    // one in this request so that the new size is smaller.
    SessionCookie().clear();
    request_.head.session_cookie.clear();
    size = request_.ByteSizeByTable();
  }
  // The size is compared first because taking a span longer than the buffer is undefined. The
  // serialiser gets exactly the measured length.
  if (size > buffer.size() || !request_.SerializeToArray(buffer.first(size))) return kRejected;
  // Set on success only; after a failure the caller's value is unchanged.
  if (written) *written = static_cast<uint32_t>(size);
  return 0;
}

// ---- answer ----

S2CConfigInfoPBProtocol::S2CConfigInfoPBProtocol() { SessionCookie().clear(); }

// Parses into a local message, so an answer refused by the checks on its head leaves the previous
// answer, cookie and configuration as they were. Once those checks pass, the cookie and the stored
// answer are replaced, even if the body then turns out to be absent and the call still fails.
uint32_t S2CConfigInfoPBProtocol::UnpackResponse(std::span<const uint8_t> data) {
  if (data.empty()) return kRejected;
  putinfo::RspBody answer;
  if (!answer.ParseFromArray(data)) return kRejected;
  // Without the presence test a missing result would read as its default 0 and pass for success.
  if (!answer.HasField(1) || !answer.head.HasField(5)) return kRejected;
  const putinfo::PutinfoHead& head = answer.head;
  if (head.result != 0) {
    if (head.HasField(6))
      VZ_SESSION_LOG(kLogLevelError, "err packet : %s!", head.error_text.c_str());
    return kRejected;
  }
  if (!head.HasField(1) || head.type != putinfo::kHeadTypeAnswer) return kRejected;
  // An answer without a cookie keeps the one already held.
  if (head.HasField(7)) SessionCookie() = head.session_cookie;
  answer_ = std::move(answer);
  return unpackToConfigSysSt();
}

// Builds the record from the stored answer. Fields that were not sent keep their defaults, and the
// present flags record which optional groups arrived.
uint32_t S2CConfigInfoPBProtocol::unpackToConfigSysSt() {
  if (!answer_.HasField(2)) {
    VZ_SESSION_LOG(kLogLevelInfo, "unpackToConfigSysSt no config info");
    return kRejected;
  }
  const putinfo::CmdToClientConfigInfoRspBody& body = answer_.body;
  // Starts again from the defaults once a record has been filled. Otherwise values the new answer
  // omits would survive from the old one, and the transfer buffers would pile up.
  if (config_.valid) config_ = ConfigSysSt();
  if (body.HasField(2)) config_.m_bIsWriteLocalLog = body.write_local_log != 0;
  if (body.HasField(4)) {
    // The count is the size of the record's array, not the message's: 10 of 16 values are copied.
    std::copy_n(body.camera.values.begin(), config_.m_cameraInfo.size(),
                config_.m_cameraInfo.begin());
    config_.cameraInfoPresent = true;
  }
  if (body.HasField(5)) {
    std::copy_n(body.engine.values.begin(), config_.m_duskKeldInfo.size(),
                config_.m_duskKeldInfo.begin());
    config_.engineInfoPresent = true;
  }
  if (body.HasField(6)) {
    for (size_t i = 0; i < ConfigSysSt::kSwitchBitOrder.size(); ++i) {
      // Picks out one bit per position: with only bit 33 set in the answer, entry 10 becomes true
      // and the other eleven false. A field that is present therefore overrides all the defaults.
      config_.m_SwitchInfo[i] = (body.switch_bits >> ConfigSysSt::kSwitchBitOrder[i]) & 1u;
    }
    config_.bIsBeConfig = true;
  }
  if (body.HasField(8)) {
    const putinfo::AudioSwitchPointInfo& point = body.audio_point;
    config_.m_audioPointInfo = {true, point.first, point.first_text, point.second,
                                point.second_text};
  }
  for (const putinfo::TransBuffer& buffer : body.trans_buffers) {
    config_.transferBuffers.push_back({buffer.type, buffer.content});
  }
  // Set after the copying is done. It makes GetConfig use this record and makes the next answer
  // start from a new one.
  config_.valid = true;
  printConfig();
  return 0;
}

// Logs the optional groups only when they arrived, so a missing line means the server did not send
// that group.
void S2CConfigInfoPBProtocol::printConfig() const {
  const ConfigSysSt& c = config_;
  VZ_SESSION_LOG(kLogLevelInfo, "=========ConfigSystem print begin=========");
  VZ_SESSION_LOG(kLogLevelInfo, "m_ConfigInfo.m_bIsWriteLocalLog:%d \n", c.m_bIsWriteLocalLog);
  if (c.cameraInfoPresent) {
    const auto& v = c.m_cameraInfo;
    VZ_SESSION_LOG(kLogLevelInfo,
                   "m_ConfigInfo.m_cameraInfo:[%d][%d][%d][%d][%d][%d][%d][%d][%d][%d]", v[0], v[1],
                   v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
  }
  if (c.engineInfoPresent) {
    const auto& v = c.m_duskKeldInfo;
    VZ_SESSION_LOG(kLogLevelInfo, "m_ConfigInfo.m_duskKeldInfo:[%d][%d][%d][%d][%d][%d][%d][%d]",
                   v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  }
  if (c.bIsBeConfig) {
    std::array<int, 12> bits{};
    std::array<uint32_t, 12> order = ConfigSysSt::kSwitchBitOrder;
    // Sorts a copy so that the log shows the flags by rising bit number. Storage order differs:
    // bit 1 is printed second but stored at index 2.
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i) bits[i] = c.SwitchBit(order[i]);
    VZ_SESSION_LOG(kLogLevelInfo,
                   "m_ConfigInfo.m_SwitchInfo:[%d][%d][%d][%d][%d][%d][%d][%d][%d][%d][%d][%d]",
                   bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6], bits[7], bits[8],
                   bits[9], bits[10], bits[11]);
  }
  if (c.m_audioPointInfo.present) {
    const auto& p = c.m_audioPointInfo;
    VZ_SESSION_LOG(kLogLevelInfo,
                   "m_ConfigInfo.m_audioPointInfo:[%d][%d][%d][%d][%s][%d][%d][%d][%d][%s]",
                   p.first[0], p.first[1], p.first[2], p.first[3], p.firstText.c_str(), p.second[0],
                   p.second[1], p.second[2], p.second[3], p.secondText.c_str());
  }
  for (size_t i = 0; i < c.transferBuffers.size(); ++i) {
    VZ_SESSION_LOG(kLogLevelInfo, "transBufferList[%d]:[type:%d][content:%s]", static_cast<int>(i),
                   c.transferBuffers[i].type, c.transferBuffers[i].content.c_str());
  }
  VZ_SESSION_LOG(kLogLevelInfo, "=========ConfigSystem print end=========");
}

// ---- the process-wide object ----

ConfigPBProtocol* ConfigPBProtocol::GetInstance() {
  // The log folder is read once, on the first call, and fixes the cache path for the life of the
  // process.
  static ConfigPBProtocol* instance = new ConfigPBProtocol(LogWriter::GetInstance()->GetLogDir());
  return instance;
}

ConfigPBProtocol::ConfigPBProtocol(std::string cacheFolder)
    : cacheFolder_(std::move(cacheFolder)) {}

int ConfigPBProtocol::SetRequestInfo(uint64_t requestParam, const AVClientInfo& info) {
  request_.SetRequestInfo(requestParam, info);
  return 0;
}

uint32_t ConfigPBProtocol::Pack(std::span<uint8_t> buffer, uint32_t* written) {
  return request_.Pack(buffer, written);
}

void ConfigPBProtocol::SetRequestParam(uint64_t requestParam) {
  request_.SetRequestParam(requestParam);
}

// Only an accepted answer goes on to the cache and the listeners. The cache is written first, so
// the file is already dealt with when a listener runs.
uint32_t ConfigPBProtocol::UnpackResponse(std::span<const uint8_t> data) {
  if (answer_.UnpackResponse(data) != 0) return kRejected;
  WriteCache(data);
  // Loops over a copy, so a listener may add or remove listeners while it is being called. One
  // removed during the round is still called in that round.
  for (ConfigListener listener : std::vector<ConfigListener>(listeners_)) listener(GetConfig());
  return 0;
}

// Does not return null: with neither an answer nor a usable file the caller gets a record of
// defaults whose valid is false, and the file is tried again on the next call. The pointer refers
// to a member that later answers overwrite in place.
const ConfigSysSt* ConfigPBProtocol::GetConfig() {
  if (answer_.config().valid) return &answer_.config();
  if (!cached_.valid) LoadCache();
  return &cached_;
}

// Null and already registered listeners are not added, so a listener is called once per answer.
// The argument is returned in either case.
ConfigListener ConfigPBProtocol::AddListener(ConfigListener listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
  return listener;
}

void ConfigPBProtocol::RemoveListener(ConfigListener listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// Adds the separator only when it is missing, so "/tmp/log" and "/tmp/log/" lead to the same file.
std::string ConfigPBProtocol::CachePath() const {
  std::string path = cacheFolder_;
  if (path.empty() || path.back() != '/') path += '/';
  return path + kCacheFileName;
}

// Stores the bytes as received rather than the record, so that loading repeats the same checks as
// a live answer. A file that cannot be opened is passed over in silence, since the new
// configuration is already in use.
void ConfigPBProtocol::WriteCache(std::span<const uint8_t> data) const {
  const std::string path = CachePath();
  if (data.size() > kMaxCacheBytes) {
    // The cache is read back only up to its limit: a longer answer could never be loaded, and
    // an older cache would come back in its place.
    kybfile_remove(path.c_str());
    return;
  }
  KybFile file = kybfile_open_write(path.c_str());
  if (!file) return;
  if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) return;
  std::fflush(file.get());
}

// Leaves cached_ unchanged when the file is missing or its content is refused.
void ConfigPBProtocol::LoadCache() {
  KybFile file = kybfile_open_read(CachePath().c_str());
  if (!file) return;
  std::vector<uint8_t> bytes(kMaxCacheBytes);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
  // Creating this object clears the shared session cookie, and unpacking then sets the one stored
  // in the file, if it has any. Loading the cache thus changes what the next request sends.
  S2CConfigInfoPBProtocol fromFile;
  if (fromFile.UnpackResponse(std::span<const uint8_t>(bytes.data(), got)) == 0) {
    cached_ = fromFile.config();
  }
}
