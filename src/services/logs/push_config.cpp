#include "services/logs/push_config.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "platform/crypto/base64.h"
#include "platform/os/file_system.h"
#include "services/logs/json_fields.h"
#include "services/logs/service_log.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The whole file, or nothing when it cannot be opened.
std::optional<std::string> ReadFile(const std::string& path) {
  const File file(OsOpenFile(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
  return bytes;
}

std::optional<std::string> Seal(CredentialProtection& protection, const std::string& clear) {
  const std::optional<std::vector<uint8_t>> sealed = protection.Protect(clear);
  if (!sealed) return std::nullopt;
  return Base64Encode(std::span<const uint8_t>(*sealed));
}

std::string Unseal(CredentialProtection& protection, const std::string& stored) {
  const std::optional<std::vector<uint8_t>> bytes = Base64Decode(stored);
  if (!bytes) return stored;
  std::optional<std::string> clear = protection.Unprotect(*bytes);
  return clear ? *std::move(clear) : stored;
}

// The element of each record form; nothing when its credential cannot be sealed.
std::optional<Json::Value> ToElement(const LogColourRecord& r, CredentialProtection& protection) {
  const std::optional<std::string> authorization = Seal(protection, r.authorization);
  if (!authorization) return std::nullopt;
  Json::Value e(Json::objectValue);
  e["authorization"] = *authorization;
  e["defaultLogLevel"] = r.defaultLogLevel;
  e["host"] = r.host;
  e["logEndTime"] = Json::UInt(r.endTime);
  e["logLevel"] = r.logLevel;
  e["logStartTime"] = Json::UInt(r.startTime);
  e["path"] = r.path;
  e["seq"] = r.seq;
  return e;
}

std::optional<Json::Value> ToElement(const S3LogRecord& r, CredentialProtection& protection) {
  const std::optional<std::string> signature = Seal(protection, r.signature);
  if (!signature) return std::nullopt;
  Json::Value e(Json::objectValue);
  e["date"] = r.date;
  e["defaultLogLevel"] = r.defaultLogLevel;
  e["endTime"] = Json::Int64(r.endTime);
  e["host"] = r.host;
  e["logLevel"] = r.logLevel;
  e["region"] = r.region;
  e["seq"] = r.seq;
  e["signature"] = *signature;
  e["startTime"] = Json::Int64(r.startTime);
  e["url"] = r.url;
  return e;
}

// The record of an element of the form; nothing for an element of another form, an incomplete
// one, or one whose members cannot be read as their kinds.
std::optional<LogColourRecord> FromElement(const Json::Value& e, CredentialProtection& protection,
                                           const LogColourRecord*) {
  LogColourRecord r;
  const std::optional<std::string> seq = JsonStrictText(e, "seq");
  const std::optional<std::string> host = JsonText(e, "host");
  const std::optional<std::string> authorization = JsonText(e, "authorization");
  const std::optional<std::string> path = JsonText(e, "path");
  const std::optional<uint32_t> start = JsonUInt32(e, "logStartTime");
  const std::optional<uint32_t> end = JsonUInt32(e, "logEndTime");
  const std::optional<std::string> level = JsonText(e, "logLevel");
  const std::optional<std::string> default_level = JsonText(e, "defaultLogLevel");
  if (!seq || !host || !authorization || !path || !start || !end || !level || !default_level) {
    return std::nullopt;
  }
  r.seq = *seq;
  r.host = *host;
  r.authorization = Unseal(protection, *authorization);
  r.path = *path;
  r.startTime = *start;
  r.endTime = *end;
  r.logLevel = *level;
  r.defaultLogLevel = *default_level;
  return r;
}

std::optional<S3LogRecord> FromElement(const Json::Value& e, CredentialProtection& protection,
                                       const S3LogRecord*) {
  S3LogRecord r;
  const std::optional<std::string> region = JsonStrictText(e, "region");
  const std::optional<std::string> url = JsonText(e, "url");
  const std::optional<std::string> host = JsonText(e, "host");
  const std::optional<std::string> signature = JsonText(e, "signature");
  const std::optional<std::string> date = JsonText(e, "date");
  const std::optional<int64_t> start = JsonInt64(e, "startTime");
  const std::optional<int64_t> end = JsonInt64(e, "endTime");
  const std::optional<std::string> level = JsonText(e, "logLevel");
  const std::optional<std::string> default_level = JsonText(e, "defaultLogLevel");
  const std::optional<std::string> seq = JsonText(e, "seq");
  if (!region || !url || !host || !signature || !date || !start || !end || !level ||
      !default_level || !seq) {
    return std::nullopt;
  }
  r.region = *region;
  r.url = *url;
  r.host = *host;
  r.signature = Unseal(protection, *signature);
  r.date = *date;
  r.startTime = *start;
  r.endTime = *end;
  r.logLevel = *level;
  r.defaultLogLevel = *default_level;
  r.seq = *seq;
  return r;
}

// The other reporter's form: a rewrite by one reporter keeps the other's windows.
template <class Record>
struct OtherForm;
template <>
struct OtherForm<LogColourRecord> {
  using type = S3LogRecord;
};
template <>
struct OtherForm<S3LogRecord> {
  using type = LogColourRecord;
};

template <class Record>
bool ParseRecords(std::string_view bytes, CredentialProtection& protection,
                  std::vector<Record>* records) {
  const std::optional<Json::Value> root = ParseJson(bytes);
  if (!root) return false;
  if (!root->isArray()) return true;
  for (const Json::Value& element : *root) {
    std::optional<Record> record = FromElement(element, protection, static_cast<Record*>(nullptr));
    if (record) records->push_back(*std::move(record));
  }
  return true;
}

}  // namespace

std::string PushConfigFile::Path() const {
  const std::string folder = logger_.GetLogDir();
  if (folder.empty()) return {};
  const bool separated = IsPathSeparator(folder.back());
  return folder + (separated ? "" : std::string(1, kPathSeparator)) + kPushConfigFileName;
}

bool PushConfigFile::Parse(std::string_view bytes, CredentialProtection& protection,
                           std::vector<LogColourRecord>* records) {
  return ParseRecords(bytes, protection, records);
}

bool PushConfigFile::Parse(std::string_view bytes, CredentialProtection& protection,
                           std::vector<S3LogRecord>* records) {
  return ParseRecords(bytes, protection, records);
}

bool PushConfigFile::Read(std::vector<LogColourRecord>* records) const {
  return ReadRecords(records);
}
bool PushConfigFile::Read(std::vector<S3LogRecord>* records) const { return ReadRecords(records); }
void PushConfigFile::Save(const std::vector<LogColourRecord>& records, bool append) const {
  SaveRecords(records, append);
}
void PushConfigFile::Save(const std::vector<S3LogRecord>& records, bool append) const {
  SaveRecords(records, append);
}

template <class Record>
bool PushConfigFile::ReadRecords(std::vector<Record>* records) const {
  const std::string path = Path();
  if (path.empty()) {
    VZ_SERVICE_LOG(logger_, log_level_, "LogFileDir is empty");
    return false;
  }
  const std::optional<std::string> bytes = ReadFile(path);
  if (!bytes) return true;
  if (bytes->empty()) return false;
  if (!ParseRecords(*bytes, protection_, records)) {
    VZ_SERVICE_LOG(logger_, log_level_, "push config is not valid JSON");
    return false;
  }
  return true;
}

template <class Record>
std::optional<std::string> PushConfigFile::ComposeRecords(std::string_view old_bytes,
                                                          const std::vector<Record>& records,
                                                          bool append) const {
  Json::Value base(Json::arrayValue);
  if (!append && !old_bytes.empty()) {
    // Both reporters share the file: a rewrite replaces this reporter's windows and keeps the
    // other's, which it cannot know to be finished.
    std::optional<Json::Value> parsed = ParseJson(old_bytes);
    if (parsed && parsed->isArray()) {
      using Other = typename OtherForm<Record>::type;
      for (const Json::Value& element : *parsed) {
        if (FromElement(element, protection_, static_cast<Other*>(nullptr))) base.append(element);
      }
    }
  }
  const bool had_bytes = append && !old_bytes.empty();
  if (had_bytes) {
    std::optional<Json::Value> parsed = ParseJson(old_bytes);
    if (parsed && parsed->isArray()) {
      base = *std::move(parsed);
    } else {
      // Only an array can take more windows; what the file held otherwise is dropped.
      VZ_SERVICE_LOG(logger_, log_level_, "push config holds no array; it is started afresh");
    }
  }
  for (const Record& record : records) {
    std::optional<Json::Value> element = ToElement(record, protection_);
    if (!element) {
      VZ_SERVICE_LOG(logger_, log_level_,
                     "the upload credential of window %s cannot be protected; not stored",
                     record.seq.c_str());
      continue;
    }
    base.append(*std::move(element));
  }
  if (base.empty() && !had_bytes) return std::nullopt;
  return CompactJson(base) + "\n";
}

template <class Record>
void PushConfigFile::SaveRecords(const std::vector<Record>& records, bool append) const {
  const std::string path = Path();
  if (path.empty()) {
    VZ_SERVICE_LOG(logger_, log_level_, "LogFileDir is empty");
    return;
  }
  const std::optional<std::string> old = ReadFile(path);
  const std::optional<std::string> text = ComposeRecords(old.value_or(""), records, append);
  const File file(OsOpenFile(path.c_str(), "wb"));
  if (!file || !text) return;
  std::fwrite(text->data(), 1, text->size(), file.get());
}

std::optional<std::string> PushConfigFile::Compose(std::string_view old_bytes,
                                                   const std::vector<LogColourRecord>& records,
                                                   bool append) const {
  return ComposeRecords(old_bytes, records, append);
}

std::optional<std::string> PushConfigFile::Compose(std::string_view old_bytes,
                                                   const std::vector<S3LogRecord>& records,
                                                   bool append) const {
  return ComposeRecords(old_bytes, records, append);
}
