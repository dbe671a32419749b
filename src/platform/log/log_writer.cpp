/*
 * Writes log lines to a daily file and to the debugger, and takes in the platform's kyblog lines
 * through a hook. A call to Log passes a level test, is formatted once in LogV and then goes to
 * both outputs, each with its own level. WriteFile works under lock_, switches files when the
 * local date changes and rolls a file that has grown too large. The settings functions hold the
 * same lock while they call Open and Close, which take it again, so it must allow repeated locking
 * by one thread. Without an open file_, lines for the file are dropped.
 */
#include "platform/log/log_writer.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "platform/log/kyblog.h"
#include "platform/log/log_scramble.h"
#include "platform/os/debug_output.h"
#include "platform/os/file_system.h"
#include "platform/os/os_api.h"
#include "platform/os/process_info.h"
#include "platform/os/thread.h"
#include "platform/os/user_folders.h"

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int kRolledCopies = 2;
// Files of this many days, today included, survive a purge within the current month.
constexpr int kDaysKept = 3;
constexpr int kLongestMonthDays = 31;
constexpr size_t kBannerStars = 144;
// A text of this many bytes or more is not one of ours and is not written.
constexpr size_t kChunkLimitBytes = kLogLineMaxBytes + 2;
constexpr const char* kProductFolder = "VYRA";
constexpr const char* kLogTag = "Log";

// The logger that kyblog's lines go to.
std::atomic<LogWriter*> g_bridge_target{nullptr};

// Platform levels 0 to 2 become debug and 3 to 4 verbose, so even an important platform line
// reaches the file only when the file level is at least 3. The platform's own prefix is skipped by
// message_offset, as LogV adds another, and the tag also fills the function column. The "%s" keeps
// percent signs in the text from being read as a format.
void PlatformLogBridge(int level, const char* tag, int line, const char* text,
                       size_t message_offset) {
  LogWriter* target = g_bridge_target.load(std::memory_order_acquire);
  if (!target || !text) return;
  constexpr int kLastWarningLevel = 2;
  const int mapped = level <= kLastWarningLevel ? kLogLevelDebug : kLogLevelVerbose;
  target->Log(mapped, tag, "KYBLOG", line, tag, 0, "%s", text + message_offset);
}

// Milliseconds to whole seconds, rounding towards the past also before 1970.
int64_t FloorSeconds(int64_t ms) {
  // -1 ms gives -(1000 / 1000) = -1, and LogV then gets -1 + 1000 = 999 as the millisecond; plain
  // division would give second 0 and a negative remainder.
  return ms >= 0 ? ms / kMsPerSecond : -((-ms + kMsPerSecond - 1) / kMsPerSecond);
}

}  // namespace

LogWriter* LogWriter::GetInstance() {
  // Initialised once, even when several threads arrive together, and not destroyed at exit, so the
  // bridge keeps a valid target for late lines.
  static LogWriter* const instance = [] {
    auto* writer = new LogWriter(SystemClock(), GetDefaultLogDir(), BuildScrambleKey());
    writer->InstallPlatformBridge();
    return writer;
  }();
  return instance;
}

LogWriter::LogWriter(IClock& clock, std::string folder, std::string_view scramble_key)
    : clock_(clock), scramble_key_(scramble_key), folder_(std::move(folder)) {
  if (scramble_key_.size() != kScrambleKeyBytes) {
    throw std::invalid_argument("LogWriter: the scramble key has 12 bytes");
  }
}

LogWriter::~LogWriter() {
  LogWriter* self = this;
  g_bridge_target.compare_exchange_strong(self, nullptr);
}

bool LogWriter::InstallPlatformBridge() {
  // Only one hook can be installed, so while one is present a further writer gets false and leaves
  // the target alone. Lines that arrive before the store below find no target and are dropped.
  if (!kyblog_install_hook(&PlatformLogBridge)) return false;
  g_bridge_target.store(this, std::memory_order_release);
  return true;
}

// ---- Writing lines

void LogWriter::Log(int level, const char* tag, const char* file, int line, const char* function,
                    int reserved, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(level, tag, file, line, function, format, args);
  va_end(args);
}

void LogWriter::LogV(int level, const char* tag, const char* file, int line, const char* function,
                     const char* format, va_list args) {
  if (level < 0 || level >= kLogLevelCount) return;
  const auto unsigned_level = static_cast<uint32_t>(level);
  if (unsigned_level > file_level() && unsigned_level > debug_output_level()) return;

  const int64_t now_ms = clock_.WallMs();
  const int64_t seconds = FloorSeconds(now_ms);
  LogLineFields fields;
  os::LocalTime(static_cast<std::time_t>(seconds), &fields.time);
  fields.millisecond = static_cast<uint32_t>(now_ms - seconds * kMsPerSecond);
  fields.level = level;
  fields.thread_id = kybthread_id();
  fields.tag = tag;
  fields.function = function;

  std::array<char, kLogLineMaxBytes + 1> buffer;
  const size_t length = FormatLogLine(buffer, fields, format, args);
  const std::string_view text(buffer.data(), length);
  WriteDebugOutput(text, level);
  WriteFile(text, level);
}

void LogWriter::WriteDebugOutput(std::string_view line, int level) {
  if (static_cast<uint32_t>(level) > debug_output_level()) return;
  WriteToDebugger(line);
}

void LogWriter::WriteFile(std::string_view line, int level) {
  if (static_cast<uint32_t>(level) > file_level()) return;
  ScopedLock lock(lock_);
  // The date is read under the lock, not taken from the line's time stamp: a line stamped just
  // before midnight that gets the lock just after it goes to the new day's file, instead of
  // switching back to the old one.
  const Date today = Today();
  // file_date_ moves on even when the new file cannot be opened, so the open is not tried again
  // for every line of that day.
  if (!(today == file_date_)) {
    // The first line of a new day: switch to that day's file (which also purges).
    file_date_ = today;
    ChangeFolder(folder_);
  }
  if (!file_) return;
  WriteChunk(line);
  // Tested after the write, so a file may pass the limit by one chunk before it rolls.
  if (file_bytes_ > kRollBytes) Roll();
}

void LogWriter::WriteChunk(std::string_view text) {
  if (!file_ || text.empty() || text.size() >= kChunkLimitBytes) return;
  std::string_view bytes = text;
  if (scrambled()) {
    scrambled_.clear();
    AppendScrambledLine(text, scramble_key_, &scrambled_);
    bytes = scrambled_;
  }
  // Counts the bytes as stored, scramble mark included, since the roll limit is about file size.
  file_bytes_ += std::fwrite(bytes.data(), 1, bytes.size(), file_.get());
  std::fflush(file_.get());
}

// ---- Settings

int LogWriter::SetLogLevel(uint32_t file_level, uint32_t debug_output_level) {
  if (file_level >= kLogLevelCount || debug_output_level >= kLogLevelCount) {
    return kResultInvalidArgument;
  }
  ScopedLock lock(lock_);
  file_level_.store(file_level, std::memory_order_relaxed);
  debug_level_.store(debug_output_level, std::memory_order_relaxed);
  // File level 0 means no file at all, so important lines are not written to it either. While
  // logging is disabled the levels are only stored, for Enable to act on later.
  if (enabled()) {
    if (file_level == 0) {
      Close();
    } else {
      Open();
    }
  }
  return kResultOk;
}

bool LogWriter::Enable(bool enable) {
  ScopedLock lock(lock_);
  enabled_.store(enable, std::memory_order_relaxed);
  if (file_level() != 0) {
    if (enable) {
      Open();
    } else {
      Close();
    }
  }
  // Tells whether a file is open now, not whether the flag was set: a failed open answers false
  // although logging counts as enabled.
  return file_ != nullptr;
}

int LogWriter::SetLogDir(const std::string& folder) {
  if (folder.empty()) return kResultInvalidArgument;
  ScopedLock lock(lock_);
  // A folder that cannot be made is replaced by the default one. The comparison below detects
  // that, so the log may have moved to the default folder even though the answer is an error.
  ChangeFolder(folder);
  return folder_ == folder ? kResultOk : kResultInvalidArgument;
}

// Callers hold lock_. The old file is closed before folder_ changes, because Open leaves a file
// that is already open alone.
void LogWriter::ChangeFolder(const std::string& folder) {
  const bool reopen = enabled() && file_level() != 0;
  if (reopen) Close();
  folder_ = MakeDirs(folder, false);
  if (reopen) Open();
}

std::string LogWriter::GetLogDir() const {
  ScopedLock lock(lock_);
  return folder_;
}

std::string LogWriter::GetLogFilePath() const {
  const Date today = Today();
  ScopedLock lock(lock_);
  return JoinPath(folder_, DailyFileName(today));
}

void LogWriter::DisableEncryptLog(bool disable) {
  // Stored before the call below, so that line is itself written in the newly chosen form.
  scramble_.store(!disable, std::memory_order_relaxed);
  Log(kLogLevelInfo, kLogTag, __FILE__, __LINE__, __func__, 0, "DisableEncryptLog:%d", disable);
}

// ---- The file

bool LogWriter::Open() {
  ScopedLock lock(lock_);
  if (file_) return true;
  const Date today = Today();
  file_date_ = today;
  if (folder_.empty()) return false;
  file_ = kybfile_open(JoinPath(folder_, DailyFileName(today)).c_str());
  if (!file_) return false;
  // Today's file may exist from an earlier run, so counting starts from its length.
  file_bytes_ = OsFileLength(file_.get()).value_or(0);
  PurgeOld(today);

  const std::string banner = "\n" + std::string(kBannerStars, '*') + "\n";
  char start[64];
  std::snprintf(start, sizeof(start), "Start to print log. Process ID[%u]\n",
                os::CurrentProcessId());
  WriteChunk(banner);
  WriteChunk(start);
  if (file_) file_bytes_ = OsFileLength(file_.get()).value_or(file_bytes_);
  return file_ != nullptr;
}

void LogWriter::Close() {
  ScopedLock lock(lock_);
  file_.reset();
  file_bytes_ = 0;
}

// Removes .2, moves .1 to .2 and then the full file to .1, in this order so that each rename finds
// its target name free. file_date_ names the file really being written, even if midnight passes
// meanwhile.
void LogWriter::Roll() {
  ScopedLock lock(lock_);
  if (folder_.empty()) return;
  file_.reset();
  const std::string base = JoinPath(folder_, DailyFileName(file_date_));
  const std::string first_copy = base + GetRollSuffix(1);
  const std::string second_copy = base + GetRollSuffix(kRolledCopies);
  if (kybfile_exists(second_copy.c_str())) kybfile_remove(second_copy.c_str());
  if (kybfile_exists(first_copy.c_str())) kybfile_rename(first_copy.c_str(), second_copy.c_str());
  kybfile_rename(base.c_str(), first_copy.c_str());
  file_bytes_ = 0;
  file_ = kybfile_open(base.c_str());
  if (file_) PurgeOld(file_date_);
}

// On the 10th, days 1 to 7 go and 8 to 10 stay. On days 1 to 3 nothing of the current month goes,
// but the previous month is removed whole on any date, so on the 1st yesterday's file goes too.
// Older months are not looked at.
void LogWriter::PurgeOld(const Date& today) {
  for (int day = 1; day <= today.day - kDaysKept; ++day) {
    RemoveDayFiles({today.year, today.month, day});
  }
  const Date previous_month =
      today.month == 1 ? Date{today.year - 1, 12, 0} : Date{today.year, today.month - 1, 0};
  // Shorter months need no case of their own: names for days that do not exist match no daily
  // file.
  for (int day = 1; day <= kLongestMonthDays; ++day) {
    RemoveDayFiles({previous_month.year, previous_month.month, day});
  }
}

void LogWriter::RemoveDayFiles(const Date& day) {
  const std::string base = JoinPath(folder_, DailyFileName(day));
  // Copy 0 has an empty suffix, so the loop covers the daily file as well as .1 and .2.
  for (int copy = 0; copy <= kRolledCopies; ++copy) {
    const std::string path = base + GetRollSuffix(copy);
    if (kybfile_exists(path.c_str())) kybfile_remove(path.c_str());
  }
}

void LogWriter::DeleteLogFiles(const std::vector<std::string>& names) {
  ScopedLock lock(lock_);
  const bool was_open = file_ != nullptr;
  // Closed first because the file being written may be among the names.
  Close();
  for (const std::string& name : names) {
    const std::string path = JoinPath(folder_, name);
    if (kybfile_exists(path.c_str())) kybfile_remove(path.c_str());
  }
  if (!was_open) return;
  // Back to appending to today's file; the banner and the purge belong to a fresh start only.
  file_date_ = Today();
  file_ = kybfile_open(JoinPath(folder_, DailyFileName(file_date_)).c_str());
  if (file_) file_bytes_ = OsFileLength(file_.get()).value_or(0);
}

// ---- Names and folders

LogWriter::Date LogWriter::LocalDate(int64_t seconds_since_1970) {
  std::tm local = {};
  os::LocalTime(static_cast<std::time_t>(seconds_since_1970), &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

LogWriter::Date LogWriter::Today() const { return LocalDate(FloorSeconds(clock_.WallMs())); }

std::string LogWriter::DailyFileName(const Date& date) {
  char name[64];
  std::snprintf(name, sizeof(name), "VAVEZUR_%04d%02d%02d.log", date.year, date.month, date.day);
  return name;
}

std::string LogWriter::MakeDailyFileName(int64_t seconds_since_1970) {
  return DailyFileName(LocalDate(seconds_since_1970));
}

std::string LogWriter::GetRollSuffix(int copy) {
  if (copy < 1 || copy > kRolledCopies) return {};
  char suffix[8];
  std::snprintf(suffix, sizeof(suffix), ".%d", copy);
  return suffix;
}

std::string LogWriter::MakeArchiveName(int64_t seconds_since_1970, std::string_view prefix,
                                       std::string_view extension) {
  const Date local = LocalDate(seconds_since_1970);
  char date[16];
  std::snprintf(date, sizeof(date), "_%04d%02d%02d.", local.year, local.month, local.day);
  return std::string(prefix) + date + std::string(extension);
}

std::string LogWriter::JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsPathSeparator(folder.back())) return folder + name;
  return folder + kPathSeparator + name;
}

// Creates a/b/c by trying a, then a/b, then the whole path. A failure on the way only ends the
// loop; what counts is whether the full path is a directory at the end, which also covers a folder
// that another process made meanwhile.
std::string LogWriter::MakeDirs(const std::string& path, bool empty_on_failure) {
  bool made = !path.empty() && path.size() < kMaxFolderBytes;
  if (made) {
    // Each folder on the way, then the whole path; the first character is never a separator
    // worth stopping at (the root of an absolute path).
    for (size_t i = 1; i < path.size(); ++i) {
      if (!IsPathSeparator(path[i])) continue;
      const std::string prefix = path.substr(0, i);
      if (OsPathKind(prefix.c_str()) == PathKind::kMissing && !OsCreateDirectory(prefix.c_str())) {
        break;
      }
    }
    if (OsPathKind(path.c_str()) == PathKind::kMissing) OsCreateDirectory(path.c_str());
    made = OsPathKind(path.c_str()) == PathKind::kDirectory;
  }
  if (made) return path;
  // GetDefaultLogDir calls back into this function, but with empty_on_failure true, so a default
  // folder that cannot be made ends in an empty string and not in endless recursion.
  return empty_on_failure ? std::string() : GetDefaultLogDir();
}

std::string LogWriter::GetDefaultLogDir() {
  const std::string app_data = UserAppDataFolder();
  if (app_data.empty()) return {};
  std::string path = app_data + kPathSeparator + kProductFolder + kPathSeparator;
  const std::string executable = ExecutableFileName();
  if (!executable.empty()) path += executable + kPathSeparator;
  return MakeDirs(path, true);
}
