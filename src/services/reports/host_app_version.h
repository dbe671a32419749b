// The host application's version text, which the node report carries. The host sets it through
// the exported setter; until then it is "Unknown". Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace nsvyra::av {

inline constexpr char kUnknownHostAppVersion[] = "Unknown";

void SetHostAppVersion(std::string_view version);
std::string GetHostAppVersion();

}  // namespace nsvyra::av
