// The two query-value encoders of the service requests. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace PTTUtil {
// Keeps ASCII letters, digits and "-_.~" and leaves out every other byte (nothing is escaped).
// The log-report query relies on exactly this: its signature is computed over the same text.
std::string UrlEncode(std::string_view text);
// Form encoding: the same bytes kept, a blank as "+", every other byte as "%XX" (upper case).
std::string UrlEncodeForm(std::string_view text);
}  // namespace PTTUtil
