// JSON text in and out of configuration values, for the configuration files and downloads.
// Nothing here throws: text that does not parse, nests too deeply or holds values of the wrong
// type gives a failed parse or is left out.
#pragma once

#include <string>
#include <string_view>

#include "app/config_value.h"

namespace nsvyra::av {

// Parses the text and converts it into `out` (left none when it did not parse). True when
// the text parsed.
bool ParseJsonText(std::string_view text, AVConfigValue* out);
// The value as compact JSON: one line and a final line feed.
std::string WriteJsonText(const AVConfigValue& value);

}  // namespace nsvyra::av
