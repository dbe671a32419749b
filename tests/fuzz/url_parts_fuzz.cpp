// Request URLs over fuzz bytes (the log service hands out upload URLs): a URL either fails to
// parse or gives parts that can stand in a request line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/http/url_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto parts = CrackUrl(url);
  if (!parts) return 0;
  if (parts->host.empty() || parts->host.size() > kMaxUrlHostChars) abort();
  if (parts->target.empty() || parts->target[0] != '/') abort();
  if (parts->port == 0) abort();
  for (char c : parts->host + parts->target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) abort();
  }
  return 0;
}
