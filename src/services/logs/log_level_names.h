// The names by which the log service speaks of the logger's levels (0 to 4).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The level of a name; 0 ("LOG_LEVEL_NONE") for any other text.
uint32_t LogLevelFromName(std::string_view name);
// The name of a level; "LOG_LEVEL_NONE" for any other number.
std::string LogLevelName(uint32_t level);
