// The deployment settings of the remote services: the host names behind the regions and the
// keys that the service frames and the log queries are made with. None of them is built in:
// they come from one file beside the library, "vavezur_services.json" (docs/services.md), read
// once on first use.
//
//   {"hosts": {"default_api": "gateway.example.net", "sg_log_report": "logs.example.net:8443"},
//    "keys": {"sso": "<32 hexadecimal digits>", "log": "<32 letters and digits>"}}
//
// A host may carry a port. A host that the file does not name stands as "<name>.invalid"
// (underscores as hyphens), a name that no resolver answers, so nothing unnamed is ever
// reached; the HTTPS client recognises it and fails the request with a text that names what is
// missing (DescribeUnsetHost). A missing or malformed file leaves every host unnamed and every
// key missing, and the texts say so. A request that fails for want of a setting reports its
// text (ReportServiceSettingsFault), and the host application hears each such text once.
//
// Keys are secrets: they are never logged. Thread-safe; the settings read are immutable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/lock.h"

inline constexpr const char* kServiceSettingsFileName = "vavezur_services.json";
// The code that a request failing for want of a setting reports, as every failed request does.
inline constexpr uint32_t kServiceSettingsFaultCode = 7001;

class ServiceSettings {
 public:
  // The settings of the process, read from ServiceSettingsPath() on the first call.
  static std::shared_ptr<const ServiceSettings> Current();
  // Settings from the text of a file; `source` names the file in the texts.
  static std::shared_ptr<const ServiceSettings> Parse(std::string_view json, std::string source);
  // Settings of a file that could not be read, and why.
  static std::shared_ptr<const ServiceSettings> Unreadable(std::string problem);

  // The named host ("name:port" when the file gives a port), or its unset form.
  std::string Host(std::string_view name) const;
  // The named key, or nothing.
  std::optional<std::string> Key(std::string_view name) const;

  // The text that names why a host or key is missing: the file's own problem when it could not
  // be read, otherwise that the file does not name it.
  std::string MissingHostText(std::string_view name) const;
  std::string MissingKeyText(std::string_view name) const;
  // The text for a key that is present but not of the form its user needs.
  std::string MalformedKeyText(std::string_view name, std::string_view expected) const;

  // Empty when the file was read; otherwise why not.
  const std::string& problem() const { return problem_; }

 private:
  struct Entries;
  ServiceSettings() = default;

  std::string source_;
  std::string problem_;
  std::shared_ptr<const Entries> entries_;
};

// The unset form of a host name: "default_api" gives "default-api.invalid".
std::string UnsetHostName(std::string_view name);
// When `host` (with or without a port) is the unset form of a host, the text that names what is
// missing; otherwise empty.
std::string DescribeUnsetHost(std::string_view host);

// Where the texts of ReportServiceSettingsFault go: the library's top layer installs one that
// tells the host application, and removes it (an empty sink) when the library stops.
// Installing a sink starts afresh, so each text reaches each sink once. Called on any thread.
using ServiceSettingsFaultSink = std::function<void(const std::string& text)>;
void SetServiceSettingsFaultSink(ServiceSettingsFaultSink sink);
// A request fails, before anything is sent, because of `text` (one of the texts above): hands
// it to the sink the first time it is reported. Thread-safe; the sink runs on the caller's
// thread, outside every lock of the settings.
void ReportServiceSettingsFault(const std::string& text);

// The file that Current() reads: beside the module that holds the library.
std::string ServiceSettingsPath();
// Test support: reads the given file from now on (empty: the one beside the module again) and
// forgets what was read, so the next Current() reads afresh.
void SetServiceSettingsPathForTest(std::string path);
