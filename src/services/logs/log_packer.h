// Packing the log files of a time window into one ZIP archive in the logger's folder, for the
// log reporters' uploads.
//
// The window is walked by local calendar day, from the local midnight that begins its start, up
// to its end and for at most eight days; for each day the reporter names the files that may
// exist, and those that do are packed under their bare names, in that order. The logger's file
// is closed while the archive is written and opened again afterwards.
//
// Parts of the archive's name that come from outside (the window's "seq", the user's open id)
// are reduced to safe file-name characters, so the archive always lands in the logger's folder.
// Runs on the reporter's thread; blocks it while the archive is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/log_writer.h"

inline constexpr int64_t kSecondsPerDay = 86400;
// The last day looked at begins at most this long after the first.
inline constexpr int64_t kPackWindowSpanSeconds = 7 * kSecondsPerDay;
inline constexpr int kPackWindowMaxDays = 8;
// Each part of an archive's name holds at most this many bytes.
inline constexpr size_t kArchiveNamePartMaxBytes = 96;

struct LogPackRequest {
  uint32_t start_time = 0;
  uint32_t end_time = 0;
  // The names of the files that may exist for the day that begins at the instant.
  std::function<std::vector<std::string>(int64_t day_start)> day_files;
  // The archive's name parts, joined with "_" and followed by ".zip".
  std::vector<std::string> archive_name_parts;
};

struct LogPackResult {
  enum Outcome {
    kNoFiles,  // the window holds no log file: nothing was written
    kPacked,
    kFailed,  // the archive could not be written whole; what was written is removed
  };
  Outcome outcome = kNoFiles;
  std::string path;                 // the archive (UTF-8), when packed
  std::vector<std::string> packed;  // the names of the files packed, in order
  uint32_t zip_result = 0;          // the ZIP writer's code of a failure
};

LogPackResult PackLogWindow(LogWriter& logger, const LogPackRequest& request);

// The text with every byte that is not an ASCII letter, digit, "-", "_" or "." replaced by "_",
// and cut to kArchiveNamePartMaxBytes.
std::string SafeArchiveNamePart(std::string_view text);
// The folder and the name with one separator between them.
std::string JoinLogPath(const std::string& folder, const std::string& name);
// The local midnight that begins the day of the instant.
int64_t LocalDayStart(uint32_t seconds_since_1970);
