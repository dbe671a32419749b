#include "services/logs/log_packer.h"

#include <ctime>

#include "platform/os/file_system.h"
#include "platform/os/os_api.h"
#include "platform/text/kyb_file.h"
#include "platform/text/text_convert.h"
#include "services/zip/zip_archive.h"

namespace {

bool SafeNameByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

std::string SafeArchiveNamePart(std::string_view text) {
  std::string safe(text.substr(0, kArchiveNamePartMaxBytes));
  for (char& c : safe) {
    if (!SafeNameByte(c)) c = '_';
  }
  return safe;
}

std::string JoinLogPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsPathSeparator(folder.back())) return folder + name;
  return folder + kPathSeparator + name;
}

int64_t LocalDayStart(uint32_t seconds_since_1970) {
  std::tm local = {};
  os::LocalTime(static_cast<std::time_t>(seconds_since_1970), &local);
  return int64_t{seconds_since_1970} -
         (int64_t{local.tm_hour} * 3600 + int64_t{local.tm_min} * 60 + local.tm_sec);
}

LogPackResult PackLogWindow(LogWriter& logger, const LogPackRequest& request) {
  LogPackResult result;
  const std::string folder = logger.GetLogDir();
  if (folder.empty()) return result;

  // 64-bit days: neither the start's midnight nor the last day can wrap around.
  const int64_t first_day = LocalDayStart(request.start_time);
  const int64_t end = request.end_time;
  for (int64_t day = first_day; day <= end && day <= first_day + kPackWindowSpanSeconds;
       day += kSecondsPerDay) {
    for (const std::string& name : request.day_files(day)) {
      if (kybfile_exists(JoinLogPath(folder, name).c_str())) result.packed.push_back(name);
    }
  }
  if (result.packed.empty()) return result;

  std::string archive_name;
  for (const std::string& part : request.archive_name_parts) {
    if (!archive_name.empty()) archive_name += '_';
    archive_name += SafeArchiveNamePart(part);
  }
  result.path = JoinLogPath(folder, archive_name + ".zip");

  logger.Close();
  uint32_t code = kZipOk;
  {
    std::unique_ptr<ZipArchive> archive = ZipArchive::Create(Utf8ToUtf16(result.path));
    if (!archive) {
      code = kZipOpenFailed;
    } else {
      for (const std::string& name : result.packed) {
        code = archive->Add(Utf8ToUtf16(name), Utf8ToUtf16(JoinLogPath(folder, name)));
        if (code != kZipOk) break;
      }
      const uint32_t closed = archive->Close();
      if (code == kZipOk) code = closed;
    }
  }
  logger.Open();

  if (code != kZipOk) {
    kybfile_remove(result.path.c_str());
    result.outcome = LogPackResult::kFailed;
    result.zip_result = code;
    return result;
  }
  result.outcome = LogPackResult::kPacked;
  return result;
}
