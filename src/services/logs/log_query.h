// The signed query by which a log reporter asks the log service for upload instructions:
//
//   vyraVersion=..&localTime=t&localTimeZone=UTCz&openId=..&hostAppId=..&systemType=..
//   &systemVersion=..&time=t&sign=md5hex(md5hex(query + key))
//
// Every value passes through PTTUtil::UrlEncode, which drops (never escapes) the bytes that are
// not ASCII letters, digits or "-_.~", and the signature is taken over the query as sent. The
// service checks exactly these bytes, so none of them may change.
//
// The signing key is a deployment setting ("keys.log" of the service settings, 32 ASCII letters
// and digits); it is a secret and is never logged. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kLogSigningKeyName = "log";
inline constexpr size_t kLogSigningKeyBytes = 32;

// Local hour minus UTC hour, brought into -12..+12 (a day boundary between the two adds or
// takes 24). Minutes of a zone are not counted.
int LogZoneHours(int local_hour, int utc_hour);
// The zone of the machine at the instant (seconds since 1970), by the rule above.
int LocalZoneHoursAt(uint32_t seconds_since_1970);

struct LogQueryFields {
  std::string sdk_version;
  uint32_t time = 0;  // seconds since 1970
  int zone_hours = 0;
  std::string open_id;
  std::string app_id;
  std::string system_type;
  std::string system_version;
};

// The query without its signature.
std::string BuildLogQuery(const LogQueryFields& fields);
// The 16 digest bytes of MD5 as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);
// The signature of a query: MD5 over the hexadecimal MD5 of the query followed by the key.
std::string SignLogQuery(std::string_view query, std::string_view key);

// The signing key from the service settings; nothing, with the reason, when the settings lack
// it or it is not 32 letters and digits.
std::optional<std::string> ReadLogSigningKey(std::string* why);
