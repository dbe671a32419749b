#include "services/settings/region_hosts.h"

#include <memory>
#include <string>

#include "platform/os/lock.h"
#include "services/settings/service_settings.h"

namespace {

// Where a column of the table takes its host from: a named deployment host, or the custom
// hosts that only the region setting touches.
enum class HostSource { kNamed, kCustomApi, kCustomConfig };

struct HostRef {
  HostSource source;
  const char* name;  // for kNamed
};

struct RegionRow {
  std::string_view region;
  HostRef api;
  HostRef config;
};

constexpr HostRef Named(const char* name) { return {HostSource::kNamed, name}; }

constexpr RegionRow kRegionTable[] = {
    {"DEFAULT", Named("default_api"), Named("default_config")},
    {"ZH_ZH", Named("default_api"), Named("default_config")},
    {"SG", Named("sg_access"), Named("sg_config")},
    {"SG_GLOBAL", Named("sg_global_api"), Named("sg_config")},
    {"AWS", Named("aws_api"), Named("aws_speech")},
    {"CT", Named("ct_dev"), Named("ct_dev")},
    {"IT", Named("it_dev"), Named("it_dev")},
    {"AT", Named("at_dev_api"), Named("at_dev_speech")},
    {"CUSTOM", {HostSource::kCustomApi, nullptr}, {HostSource::kCustomConfig, nullptr}},
};
static_assert(std::size(kRegionTable) == std::size(kRegionNames));

constexpr const char* kSgLogReportHost = "sg_log_report";
// The configuration URL's built-in host is the DEFAULT row's configuration host.
constexpr const char* kBuiltInConfigHost = "default_config";

struct RegionState {
  CKYBLock lock;
  std::string current_region{kDefaultRegion};
  std::string config_host;
  std::string speech_host;
  std::string custom_api_host;
  std::string custom_config_host;
};

RegionState& State() {
  // Never destroyed: worker threads may read the region while the process ends.
  static RegionState* state = new RegionState;
  return *state;
}

const RegionRow* FindRow(std::string_view region) {
  for (const RegionRow& row : kRegionTable) {
    if (row.region == region) return &row;
  }
  return nullptr;
}

// Under the state's lock: the row of the region, falling back to (and storing) "DEFAULT".
const RegionRow& RowLocked(RegionState& state) {
  if (const RegionRow* row = FindRow(state.current_region)) return *row;
  state.current_region = kDefaultRegion;
  return kRegionTable[0];
}

std::string Resolve(const RegionState& state, const HostRef& ref) {
  switch (ref.source) {
    case HostSource::kCustomApi:
      return state.custom_api_host;
    case HostSource::kCustomConfig:
      return state.custom_config_host;
    case HostSource::kNamed:
      break;
  }
  return ServiceSettings::Current()->Host(ref.name);
}

// Under the state's lock.
const RegionRow& RefreshLocked(RegionState& state) {
  const RegionRow& row = RowLocked(state);
  state.config_host = Resolve(state, row.config) + "/";
  state.speech_host = state.config_host;
  return row;
}

}  // namespace

void SetCurrentRegion(std::string_view region) {
  RegionState& state = State();
  ScopedLock hold(state.lock);
  state.current_region = std::string(region);
  state.custom_api_host.clear();
  state.custom_config_host.clear();
}

void RefreshRegionHosts() {
  RegionState& state = State();
  ScopedLock hold(state.lock);
  RefreshLocked(state);
}

std::string GetConfigHost() {
  RegionState& state = State();
  ScopedLock hold(state.lock);
  RefreshLocked(state);
  return state.config_host;
}

std::string GetCurrentRegion() {
  RegionState& state = State();
  ScopedLock hold(state.lock);
  return state.current_region;
}

std::string GetSpeechHost() {
  RegionState& state = State();
  ScopedLock hold(state.lock);
  RefreshLocked(state);
  return state.speech_host;
}

std::string GetSpeechPath() {
  RegionState& state = State();
  ScopedLock hold(state.lock);
  RefreshLocked(state);
  return std::string(kSpeechPath);
}

std::string GetLogReportUrl() {
  RegionState& state = State();
  ScopedLock hold(state.lock);
  const RegionRow& row = RefreshLocked(state);
  if (state.current_region == "SG") {
    return "https://" + ServiceSettings::Current()->Host(kSgLogReportHost) +
           std::string(kSgLogReportPath);
  }
  return "https://" + Resolve(state, row.api) + std::string(kLogReportPath);
}

std::string GetChannelUrl() {
  RegionState& state = State();
  ScopedLock hold(state.lock);
  return "https://" + Resolve(state, RowLocked(state).api);
}

std::string GetChannelHost() {
  RegionState& state = State();
  ScopedLock hold(state.lock);
  return Resolve(state, RowLocked(state).api);
}

std::string GetConfigUrl() {
  RegionState& state = State();
  ScopedLock hold(state.lock);
  const RegionRow& row = RefreshLocked(state);
  const bool built_in = state.current_region == "DEFAULT" || state.current_region == "ZH_ZH";
  const std::string host =
      built_in ? ServiceSettings::Current()->Host(kBuiltInConfigHost) : Resolve(state, row.api);
  return "https://" + host + std::string(kConfigServicePath);
}
