// The push-configuration file "vavezur_push.config": the level windows that the log service
// sent, kept in the logger's folder so that they outlive the process. A window received before
// a restart is still applied, and its logs still uploaded once it has ended.
//
// The file is one compact JSON array followed by "\n"; each element is one window, in the form
// of the reporter that stored it (LogColourRecord or S3LogRecord). Both reporters share the file
// and each reads only its own form; an append keeps every element already there, a rewrite
// replaces the elements of its own form with the records given and keeps the other form's. Upload
// credentials ("authorization", "signature") are stored sealed by the user's credential protection,
// as Base64; a window whose credential cannot be sealed is not stored. A stored credential that
// does not unseal is taken as it stands.
//
// Not thread-safe: the reporters use it only on their task thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/log_writer.h"
#include "services/logs/credential_protection.h"
#include "services/logs/log_records.h"

inline constexpr const char* kPushConfigFileName = "vavezur_push.config";

class PushConfigFile {
 public:
  // `log_level` is the level of the file's log lines (each reporter logs at its own).
  PushConfigFile(LogWriter& logger, CredentialProtection& protection, int log_level)
      : logger_(logger), protection_(protection), log_level_(log_level) {}

  // The file's path in the logger's folder; empty when the logger has no folder.
  std::string Path() const;

  // readColourConfigData: appends the file's records of the type to `records`. False when there
  // is no folder, the file is empty or not JSON; true otherwise, also when it is missing.
  bool Read(std::vector<LogColourRecord>* records) const;
  bool Read(std::vector<S3LogRecord>* records) const;
  // saveColourConfigData: appends the records to the file's elements, or replaces the elements
  // of their form.
  void Save(const std::vector<LogColourRecord>& records, bool append) const;
  void Save(const std::vector<S3LogRecord>& records, bool append) const;

  // The records of the type in a file's bytes; false when they are not JSON.
  static bool Parse(std::string_view bytes, CredentialProtection& protection,
                    std::vector<LogColourRecord>* records);
  static bool Parse(std::string_view bytes, CredentialProtection& protection,
                    std::vector<S3LogRecord>* records);
  // The text that a save writes over a file that held `old_bytes`; nothing when the file is to
  // be left empty.
  std::optional<std::string> Compose(std::string_view old_bytes,
                                     const std::vector<LogColourRecord>& records,
                                     bool append) const;
  std::optional<std::string> Compose(std::string_view old_bytes,
                                     const std::vector<S3LogRecord>& records, bool append) const;

 private:
  template <class Record>
  bool ReadRecords(std::vector<Record>* records) const;
  template <class Record>
  void SaveRecords(const std::vector<Record>& records, bool append) const;
  template <class Record>
  std::optional<std::string> ComposeRecords(std::string_view old_bytes,
                                            const std::vector<Record>& records, bool append) const;

  LogWriter& logger_;
  CredentialProtection& protection_;
  const int log_level_;
};
