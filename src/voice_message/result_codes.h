// The public codes of voice-message results: the one table by which an internal code becomes
// the code of a host message. Stateless; any thread.
#pragma once

#include <cstdint>

int32_t MapPttResultCode(int32_t internalCode);
