/*
 * Finds the log level by reading a JSON file into a document and looking up its log.Level text.
 * Construction seeds the shared defaults when they are still empty. Load is optional: while no
 * loaded document has a text level, the getters answer from the defaults.
 */
#include "app/log_config.h"

#include <cstdio>
#include <map>

#include "app/json_text.h"
#include "platform/log/log_writer.h"
#include "platform/os/file_system.h"
#include "platform/text/kyb_file.h"

namespace nsvyra::av {
namespace {

constexpr const char* kDefaultLevelText = "error";

bool HasLevelIn(const AVConfigValue& document) {
  if (document.kind() != AVConfigValue::kObject) return false;
  const AVConfigValue log = document.GetMember("log");
  return log.kind() == AVConfigValue::kObject &&
         log.GetMember("Level").kind() == AVConfigValue::kText;
}

}  // namespace

AVLogConfig::AVLogConfig() {
  LockedConfigValue& defaults = DefaultConfiguration();
  if (defaults.Get().kind() != AVConfigValue::kNone) return;
  AVConfigValue value;
  value.Member("log").Member("Level") = AVConfigValue(kDefaultLevelText);
  defaults.Set(value);
}

bool AVLogConfig::Load(const std::string& folder) {
  std::string path = folder.empty() ? LogWriter::GetDefaultLogDir() : folder;
  if (path.empty()) return false;
  if (!IsPathSeparator(path.back())) path += kPathSeparator;
  path += kLogConfigFileName;

  const KybFile file(OsOpenFile(path.c_str(), "rb"));
  if (!file) return false;
  std::string bytes(kLogConfigMaxBytes, '\0');
  // Shrinks to the bytes read; of a file longer than the limit, only the first bytes are parsed.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));

  AVConfigValue document;
  // The result can be ignored: a failed parse leaves the document none, which the next test
  // refuses.
  ParseJsonText(bytes, &document);
  if (document.kind() != AVConfigValue::kObject ||
      document.GetMember("log").kind() != AVConfigValue::kObject) {
    return false;
  }
  // Reached only with an accepted document, so a failed Load keeps the previous one.
  loaded_ = std::move(document);
  return true;
}

bool AVLogConfig::HasLevel() const { return HasLevelIn(loaded_); }

std::string AVLogConfig::GetLevelText() const {
  if (HasLevel()) return loaded_.GetMember("log").GetMember("Level").AsText();
  return DefaultConfiguration().Get().GetMember("log").GetMember("Level").AsText();
}

int AVLogConfig::GetLevel() const { return LevelOfText(GetLevelText()); }

int AVLogConfig::LevelOfText(const std::string& text) {
  static const std::map<std::string, int> kLevels = {
      {"error", 1}, {"info", 2}, {"debug", 3}, {"verbose", 4}};
  const auto found = kLevels.find(text);
  // Matching is exact: "info" gives 2, while "Info" gives 0, with no fallback to the default
  // level.
  return found == kLevels.end() ? 0 : found->second;
}

}  // namespace nsvyra::av
