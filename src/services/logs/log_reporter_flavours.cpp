#include "services/logs/log_reporter_flavours.h"

#include <atomic>
#include <map>

#include "platform/log/log_writer.h"
#include "services/settings/region_hosts.h"
#include "services/settings/service_settings.h"

namespace {

std::atomic<bool> g_test_environment{false};

constexpr char kQueryBody[] = "{}";

}  // namespace

void SetLogServiceTestEnvironment(bool test) {
  g_test_environment.store(test, std::memory_order_relaxed);
}

bool LogServiceTestEnvironment() { return g_test_environment.load(std::memory_order_relaxed); }

std::string BrinLogFlavour::FetchUrl() { return GetLogReportUrl(); }

bool BrinLogFlavour::SendQuery(AVHttpsClient& client, const std::string& url) {
  return client.Upload(CKYBString(url), kQueryBody, sizeof kQueryBody - 1);
}

std::vector<std::string> BrinLogFlavour::DayFiles(int64_t day_start) {
  std::vector<std::string> names;
  for (int copy = 0; copy <= 2; ++copy) {
    names.push_back(LogWriter::MakeDailyFileName(day_start) + LogWriter::GetRollSuffix(copy));
  }
  return names;
}

bool BrinLogFlavour::Upload(AVHttpsClient& client, const UploadRecord& record,
                            const std::string& zip) {
  return client.UploadFileToBrin(record.host + record.path, zip, record.authorization);
}

std::string S3LogFlavour::FetchUrl() {
  const char* name = LogServiceTestEnvironment() ? kS3LogReportTestHostName : kS3LogReportHostName;
  return "https://" + ServiceSettings::Current()->Host(name) + "/log?";
}

bool S3LogFlavour::SendQuery(AVHttpsClient& client, const std::string& url) {
  client.Download(CKYBWString(std::string_view(url)));
  // Download answers false even when it runs: the result comes through the sink.
  return true;
}

std::vector<std::string> S3LogFlavour::DayFiles(int64_t day_start) {
  std::vector<std::string> names;
  for (int copy = 0; copy <= 2; ++copy) {
    names.push_back(LogWriter::MakeArchiveName(day_start, "RUZAZUZ", "log") +
                    LogWriter::GetRollSuffix(copy));
  }
  names.push_back(LogWriter::MakeArchiveName(day_start, "oxley", "gorse"));
  return names;
}

bool S3LogFlavour::Upload(AVHttpsClient& client, const UploadRecord& record,
                          const std::string& zip) {
  const std::map<std::string, std::string> fields = {{"region", record.region},
                                                     {"host", record.host},
                                                     {"signature", record.signature},
                                                     {"date", record.date}};
  return client.UploadFileToS3(record.url, zip, fields);
}
