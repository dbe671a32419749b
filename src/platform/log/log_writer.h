// The library-wide logger. Every layer writes through LogWriter::Log; the logger formats one line
// (log_line.h) and hands it to two sinks, each with its own level threshold: the debugger's
// output and a daily file "VAVEZUR_yyyymmdd.log" in the log folder. A file that grows past
// kRollBytes is rolled to ".1" and ".2" copies, files of earlier days are purged when a file is
// opened, and lines can be scrambled (log_scramble.h) before they are written. The platform's
// own diagnostics (kyblog) reach the process-wide logger through the hook it installs.
//
// Thread-safe: any thread logs. Formatting takes no lock; the file and everything about it (the
// folder, the open file's date, the byte count) are guarded by one recursive lock, so a platform
// line raised while the file is being switched is written without waiting.
// Folders and paths are UTF-8 throughout.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/log_line.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "platform/text/kyb_file.h"

class LogWriter {
 public:
  static constexpr uint32_t kDefaultFileLevel = kLogLevelInfo;
  static constexpr uint32_t kDefaultDebugOutputLevel = kLogLevelError;
  static constexpr uint64_t kRollBytes = 52428800;
  // The folder's path, separators included, must be shorter than this.
  static constexpr size_t kMaxFolderBytes = 512;
  // Results of the setters, as the exported functions pass them on.
  static constexpr int kResultOk = 0;
  static constexpr int kResultInvalidArgument = 1004;

  // The process-wide logger, made on first use with the system clock and the default folder,
  // and never destroyed. Making it installs the platform log bridge.
  static LogWriter* GetInstance();

  // A logger of its own, for tests and tools: nothing is created or opened until asked.
  // `scramble_key` has kScrambleKeyBytes bytes.
  LogWriter(IClock& clock, std::string folder, std::string_view scramble_key);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Writes one line when `level` (0..4) passes a sink's threshold. `file` and `line` name the
  // caller's source and are not printed; `reserved` is unused (callers pass 0).
  void Log(int level, const char* tag, const char* file, int line, const char* function,
           int reserved, const char* format, ...) __attribute__((format(printf, 8, 9)));
  void LogV(int level, const char* tag, const char* file, int line, const char* function,
            const char* format, va_list args) __attribute__((format(printf, 7, 0)));

  // kResultInvalidArgument, changing nothing, unless both levels are below 5. While enabled, a
  // file level of 0 closes the file and any other opens it.
  int SetLogLevel(uint32_t file_level, uint32_t debug_output_level);
  uint32_t file_level() const { return file_level_.load(std::memory_order_relaxed); }
  uint32_t debug_output_level() const { return debug_level_.load(std::memory_order_relaxed); }

  // Switches logging to the file on or off (with a file level of 0 there is no file either
  // way). Answers whether a file is open now.
  bool Enable(bool enable);
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

  // Moves the log to `folder`, creating it. When it cannot be created the default folder is
  // used and the answer is kResultInvalidArgument; an empty text changes nothing and answers
  // the same.
  int SetLogDir(const std::string& folder);
  std::string GetLogDir() const;
  // The user's application-data folder, "VYRA", then the executable's file name, ending in a
  // separator and created; empty when it cannot be made.
  static std::string GetDefaultLogDir();
  // Today's file in the current folder.
  std::string GetLogFilePath() const;

  // "VAVEZUR_%04d%02d%02d.log" of the local date of the instant.
  static std::string MakeDailyFileName(int64_t seconds_since_1970);
  // ".1" and ".2" for the rolled copies; empty for any other number (the file itself).
  static std::string GetRollSuffix(int copy);
  // "%s_%04d%02d%02d.%s" of the prefix, the local date of the instant and the extension.
  static std::string MakeArchiveName(int64_t seconds_since_1970, std::string_view prefix,
                                     std::string_view extension);

  // Closes the file, removes each named file of the folder that exists, and opens today's file
  // again when one was open. For the log upload, which has packed those files.
  void DeleteLogFiles(const std::vector<std::string>& names);

  // Scrambling is on unless `disable`.
  void DisableEncryptLog(bool disable);
  bool scrambled() const { return scramble_.load(std::memory_order_relaxed); }

  // Opens today's file for appending when none is open: purges old files and writes the start
  // banner. Answers whether a file is open.
  bool Open();
  void Close();

  // Routes kyblog's lines to this logger, at level D for the platform's levels 0 to 2 and V for
  // 3 and 4. False, with errno 17, when a hook is installed already. The logger must outlive
  // the hook (tests remove it with kyblog_remove_hook first).
  bool InstallPlatformBridge();

 private:
  struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const Date&) const = default;
  };

  static Date LocalDate(int64_t seconds_since_1970);
  static std::string DailyFileName(const Date& date);
  static std::string JoinPath(const std::string& folder, const std::string& name);
  static std::string MakeDirs(const std::string& path, bool empty_on_failure);

  Date Today() const;
  void WriteFile(std::string_view line, int level);
  void WriteDebugOutput(std::string_view line, int level);
  // The steps below run under lock_.
  void WriteChunk(std::string_view text);
  void ChangeFolder(const std::string& folder);
  void Roll();
  void PurgeOld(const Date& today);
  void RemoveDayFiles(const Date& day);

  IClock& clock_;
  const std::string scramble_key_;
  std::atomic<uint32_t> file_level_{kDefaultFileLevel};
  std::atomic<uint32_t> debug_level_{kDefaultDebugOutputLevel};
  std::atomic<bool> enabled_{false};
  std::atomic<bool> scramble_{false};

  mutable CKYBLock lock_;
  std::string folder_;
  KybFile file_;
  uint64_t file_bytes_ = 0;
  // The day whose file is open, or was last tried; a line of another day switches files.
  Date file_date_;
  std::string scrambled_;  // reused for each scrambled line
};
