#include "services/settings/service_settings.h"

#include <json/json.h>

#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/log/log_writer.h"
#include "platform/os/file_system.h"
#include "services/settings/module_folder.h"

namespace {

constexpr const char* kLogTag = "SETS";
constexpr const char* kUnsetSuffix = ".invalid";
// A settings file is a few hundred bytes; anything far larger is not one.
constexpr uint64_t kMaxFileBytes = 1 << 20;
constexpr int kMaxJsonDepth = 16;

struct Store {
  CKYBLock lock;
  std::string path_override;                       // under lock
  std::shared_ptr<const ServiceSettings> current;  // under lock
  // The sink is held by a shared pointer so that it can run outside the lock.
  std::shared_ptr<const ServiceSettingsFaultSink> fault_sink;  // under lock
  std::set<std::string, std::less<>> reported_faults;          // under lock
};

Store& TheStore() {
  // Never destroyed: the settings may be read by threads that outlive static destruction.
  static Store* store = new Store;
  return *store;
}

std::optional<std::string> ReadFile(const std::string& path, std::string* problem) {
  std::FILE* file = OsOpenFile(path.c_str(), "rb");
  if (!file) {
    *problem = std::string(kServiceSettingsFileName) + " not found at " + path;
    return std::nullopt;
  }
  std::string text;
  const std::optional<uint64_t> length = OsFileLength(file);
  if (!length || *length > kMaxFileBytes) {
    std::fclose(file);
    *problem = std::string(kServiceSettingsFileName) + " could not be read at " + path;
    return std::nullopt;
  }
  std::fseek(file, 0, SEEK_SET);
  text.resize(static_cast<size_t>(*length));
  const size_t got = text.empty() ? 0 : std::fread(text.data(), 1, text.size(), file);
  std::fclose(file);
  if (got != text.size()) {
    *problem = std::string(kServiceSettingsFileName) + " could not be read at " + path;
    return std::nullopt;
  }
  return text;
}

// A parser's message on one line, whole. Each error is a line "* Line 1, Column 1" and lines
// that explain it: the explanations follow their place after ": ", errors are parted by "; ".
std::string OneLine(const std::string& text) {
  std::string joined;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    const bool new_error = !line.empty() && line.front() == '*';
    if (new_error) line.remove_prefix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty()) continue;
    if (!joined.empty()) joined += new_error ? "; " : ": ";
    joined += line;
  }
  return joined.empty() ? "not JSON" : joined;
}

}  // namespace

struct ServiceSettings::Entries {
  std::map<std::string, std::string, std::less<>> hosts;
  std::map<std::string, std::string, std::less<>> keys;
};

std::shared_ptr<const ServiceSettings> ServiceSettings::Unreadable(std::string problem) {
  auto settings = std::shared_ptr<ServiceSettings>(new ServiceSettings);
  settings->problem_ = std::move(problem);
  settings->source_ = kServiceSettingsFileName;
  settings->entries_ = std::make_shared<Entries>();
  return settings;
}

std::shared_ptr<const ServiceSettings> ServiceSettings::Parse(std::string_view json,
                                                              std::string source) {
  auto settings = std::shared_ptr<ServiceSettings>(new ServiceSettings);
  settings->source_ = std::move(source);
  auto entries = std::make_shared<Entries>();
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["rejectDupKeys"] = true;
  builder["failIfExtra"] = true;
  // The file is two levels deep; a deeper one is malformed, and must not exhaust the stack.
  builder["stackLimit"] = kMaxJsonDepth;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const char* begin = json.data();
  bool parsed = false;
  try {
    parsed = reader->parse(begin, begin + json.size(), &root, &errors);
  } catch (const std::exception& e) {
    // The reader throws where nesting passes its limit.
    errors = e.what();
  }
  auto malformed = [&](const std::string& why) {
    settings->problem_ = settings->source_ + " malformed: " + why;
    settings->entries_ = std::make_shared<Entries>();
    return settings;
  };
  if (!parsed) return malformed(OneLine(errors));
  if (!root.isObject()) return malformed("not an object");
  // Both groups are objects of texts; anything else in them is a mistake worth naming.
  auto read_group = [&](const char* group,
                        std::map<std::string, std::string, std::less<>>* into) -> std::string {
    const Json::Value& value = root[group];
    if (value.isNull()) return {};
    if (!value.isObject()) return std::string("\"") + group + "\" is not an object";
    for (const std::string& name : value.getMemberNames()) {
      const Json::Value& entry = value[name];
      if (!entry.isString()) return std::string(group) + "." + name + " is not a text";
      (*into)[name] = entry.asString();
    }
    return {};
  };
  if (std::string why = read_group("hosts", &entries->hosts); !why.empty()) return malformed(why);
  if (std::string why = read_group("keys", &entries->keys); !why.empty()) return malformed(why);
  settings->entries_ = std::move(entries);
  return settings;
}

std::shared_ptr<const ServiceSettings> ServiceSettings::Current() {
  Store& store = TheStore();
  ScopedLock hold(store.lock);
  if (store.current) return store.current;
  const std::string path =
      store.path_override.empty() ? ModuleFolder() + kServiceSettingsFileName : store.path_override;
  std::string problem;
  if (std::optional<std::string> text = ReadFile(path, &problem)) {
    store.current = Parse(*text, kServiceSettingsFileName);
  } else {
    store.current = Unreadable(problem);
  }
  if (!store.current->problem().empty()) {
    LogWriter::GetInstance()->Log(1, kLogTag, __FILE__, __LINE__, "ServiceSettings::Current", 0,
                                  "%s", store.current->problem().c_str());
  }
  return store.current;
}

std::string ServiceSettings::Host(std::string_view name) const {
  const auto found = entries_->hosts.find(name);
  if (found != entries_->hosts.end() && !found->second.empty()) return found->second;
  return UnsetHostName(name);
}

std::optional<std::string> ServiceSettings::Key(std::string_view name) const {
  const auto found = entries_->keys.find(name);
  if (found == entries_->keys.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

std::string ServiceSettings::MissingHostText(std::string_view name) const {
  if (!problem_.empty()) return problem_;
  return source_ + " names no host \"hosts." + std::string(name) + "\"";
}

std::string ServiceSettings::MissingKeyText(std::string_view name) const {
  if (!problem_.empty()) return problem_;
  return source_ + " has no key \"keys." + std::string(name) + "\"";
}

std::string ServiceSettings::MalformedKeyText(std::string_view name,
                                              std::string_view expected) const {
  return source_ + ": key \"keys." + std::string(name) + "\" is not " + std::string(expected);
}

std::string UnsetHostName(std::string_view name) {
  std::string host(name);
  for (char& c : host) {
    if (c == '_') c = '-';
  }
  return host + kUnsetSuffix;
}

std::string DescribeUnsetHost(std::string_view host) {
  const std::string_view bare = host.substr(0, host.find(':'));
  const std::string_view suffix = kUnsetSuffix;
  if (bare.size() <= suffix.size() || bare.substr(bare.size() - suffix.size()) != suffix) {
    return {};
  }
  std::string name(bare.substr(0, bare.size() - suffix.size()));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return ServiceSettings::Current()->MissingHostText(name);
}

std::string ServiceSettingsPath() {
  Store& store = TheStore();
  ScopedLock hold(store.lock);
  return store.path_override.empty() ? ModuleFolder() + kServiceSettingsFileName
                                     : store.path_override;
}

void SetServiceSettingsFaultSink(ServiceSettingsFaultSink sink) {
  Store& store = TheStore();
  ScopedLock hold(store.lock);
  store.fault_sink =
      sink ? std::make_shared<const ServiceSettingsFaultSink>(std::move(sink)) : nullptr;
  store.reported_faults.clear();
}

void ReportServiceSettingsFault(const std::string& text) {
  if (text.empty()) return;
  std::shared_ptr<const ServiceSettingsFaultSink> sink;
  {
    Store& store = TheStore();
    ScopedLock hold(store.lock);
    if (!store.fault_sink || !store.reported_faults.insert(text).second) return;
    sink = store.fault_sink;
  }
  (*sink)(text);
}

void SetServiceSettingsPathForTest(std::string path) {
  Store& store = TheStore();
  ScopedLock hold(store.lock);
  store.path_override = std::move(path);
  store.current.reset();
  store.reported_faults.clear();
}
