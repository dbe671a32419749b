#include "services/logs/log_query.h"

#include <array>
#include <ctime>

#include "platform/crypto/md5.h"
#include "platform/os/os_api.h"
#include "platform/text/url_encode.h"
#include "services/settings/service_settings.h"

namespace {

constexpr int kHoursPerDay = 24;
constexpr int kMaxZoneHours = 12;
constexpr uint32_t kSecondsPerHour = 3600;

bool IsAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

int LogZoneHours(int local_hour, int utc_hour) {
  int zone = local_hour - utc_hour;
  if (zone < -kMaxZoneHours) zone += kHoursPerDay;
  if (zone > kMaxZoneHours) zone -= kHoursPerDay;
  return zone;
}

int LocalZoneHoursAt(uint32_t seconds_since_1970) {
  std::tm local = {};
  os::LocalTime(static_cast<std::time_t>(seconds_since_1970), &local);
  const int utc_hour = static_cast<int>(seconds_since_1970 / kSecondsPerHour % kHoursPerDay);
  return LogZoneHours(local.tm_hour, utc_hour);
}

std::string BuildLogQuery(const LogQueryFields& f) {
  const std::string time = std::to_string(f.time);
  std::string query;
  query += "vyraVersion=" + PTTUtil::UrlEncode(f.sdk_version);
  query += "&localTime=" + PTTUtil::UrlEncode(time);
  query += "&localTimeZone=" + PTTUtil::UrlEncode("UTC" + std::to_string(f.zone_hours));
  query += "&openId=" + PTTUtil::UrlEncode(f.open_id);
  query += "&hostAppId=" + PTTUtil::UrlEncode(f.app_id);
  query += "&systemType=" + PTTUtil::UrlEncode(f.system_type);
  query += "&systemVersion=" + PTTUtil::UrlEncode(f.system_version);
  query += "&time=" + PTTUtil::UrlEncode(time);
  return query;
}

std::string Md5Hex(std::string_view bytes) {
  Md5Context context;
  Md5Init(context);
  Md5Update(context, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  std::array<uint8_t, kMd5DigestBytes> digest;
  Md5Final(digest, context);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  return hex;
}

std::string SignLogQuery(std::string_view query, std::string_view key) {
  std::string keyed(query);
  keyed += key;
  return Md5Hex(Md5Hex(keyed));
}

std::optional<std::string> ReadLogSigningKey(std::string* why) {
  const auto settings = ServiceSettings::Current();
  std::optional<std::string> key = settings->Key(kLogSigningKeyName);
  if (!key) {
    ReportServiceSettingsFault(settings->MissingKeyText(kLogSigningKeyName));
    if (why) *why = settings->MissingKeyText(kLogSigningKeyName);
    return std::nullopt;
  }
  bool well_formed = key->size() == kLogSigningKeyBytes;
  for (const char c : *key) well_formed = well_formed && IsAsciiLetterOrDigit(c);
  if (!well_formed) {
    const std::string text =
        settings->MalformedKeyText(kLogSigningKeyName, "32 letters and digits");
    ReportServiceSettingsFault(text);
    if (why) *why = text;
    return std::nullopt;
  }
  return key;
}
