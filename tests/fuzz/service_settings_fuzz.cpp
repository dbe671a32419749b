// The deployment settings over fuzz bytes as the file's text: parsing must end in settings or
// a named problem, and what it gives must be consistent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/settings/service_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto settings = ServiceSettings::Parse(text, "vavezur_services.json");
  const std::string host = settings->Host("default_api");
  if (host.empty()) abort();
  if (!settings->problem().empty() && settings->Key("sso")) abort();
  if (!settings->problem().empty() && settings->MissingKeyText("sso") != settings->problem()) {
    abort();
  }
  return 0;
}
