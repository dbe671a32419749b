// The region setting and the hosts of each region: every URL of the remote services starts
// from these getters. The host application chooses the region (VAVEZUR_SetRegion); a fixed
// table maps each region name to its API host (the IM channel's gateway, the log reports) and
// its configuration host (configuration and speech services). The host names themselves are
// deployment settings (service_settings.h); the table's shape, which rows share a host, is
// the library's.
//
// A region name without a row is served as "DEFAULT", and that fallback is written back into
// the region setting, so it lasts until the region is set again. Names are case-sensitive.
//
// Thread-safe: the region and the hosts derived from it are kept under one lock, so a change of
// region on the host's thread never tears a text that a worker thread is reading. Every getter
// answers a copy.
#pragma once

#include <string>
#include <string_view>

// The region names that the table knows, in its order.
inline constexpr std::string_view kRegionNames[] = {"DEFAULT", "ZH_ZH", "SG", "SG_GLOBAL", "AWS",
                                                    "CT",      "IT",    "AT", "CUSTOM"};
inline constexpr std::string_view kDefaultRegion = "DEFAULT";
inline constexpr std::string_view kSpeechPath = "v4/speech_http_svc/";
inline constexpr std::string_view kSgLogReportPath = "/log_token?";
inline constexpr std::string_view kLogReportPath = "/log?";
inline constexpr std::string_view kConfigServicePath = "/fennel?";

// Stores the text unchecked as the current region and empties the two custom hosts.
void SetCurrentRegion(std::string_view region);

// Falls back to "DEFAULT" when the region has no row, then recomputes the configuration and
// speech hosts ("host/").
void RefreshRegionHosts();
// Refreshes; the configuration host of the region followed by "/".
std::string GetConfigHost();
// The region as set, without a refresh.
std::string GetCurrentRegion();
// Refreshes; the speech host followed by "/" (it is the configuration host).
std::string GetSpeechHost();
// Refreshes; "v4/speech_http_svc/".
std::string GetSpeechPath();
// Refreshes; "https://" and, for "SG", the SG log-report host with "/log_token?", else the
// region's API host with "/log?".
std::string GetLogReportUrl();
// Falls back without refreshing; "https://" followed by the region's API host.
std::string GetChannelUrl();
// Falls back without refreshing; the region's API host alone.
std::string GetChannelHost();
// Refreshes; "https://" and the built-in configuration host for "DEFAULT" and "ZH_ZH", else the
// region's API host, then "/fennel?".
std::string GetConfigUrl();
