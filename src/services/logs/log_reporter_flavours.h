// What sets the two log reporters apart: their records, the service they ask and how, the
// form of their uploads, the files they pack, their pace and the level of their log lines.
//
// LogReporter asks the log service of the current region (GetLogReportUrl) with a POST of "{}"
// and uploads each archive as a multipart file upload with the window's authorization.
// LogReporterForS3, for the regions "AWS" and "AWS_TEST", asks its own host (the settings'
// "hosts.s3_log_report", or "hosts.s3_log_report_test" in the test environment) with a GET;
// its uploads go to an S3-style store, which the HTTPS client does not offer, so they fail at
// once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/log/log_line.h"
#include "services/http/https_client.h"
#include "services/logs/log_records.h"

inline constexpr const char* kS3LogReportHostName = "s3_log_report";
inline constexpr const char* kS3LogReportTestHostName = "s3_log_report_test";
// The reply's "logLevel" that asks for an upload now rather than a level window.
inline constexpr const char* kS3UploadNowLevel = "LOG_LEVEL_NON-STANING";

struct BrinLogFlavour {
  using UploadRecord = LogUploadRecord;
  using ColourRecord = LogColourRecord;
  static constexpr uint32_t kPollPeriodMs = 180000;
  static constexpr uint64_t kInitialFetchIntervalMs = 3600000;
  // Requests for instructions are at least this far apart.
  static constexpr uint64_t kMinFetchSpacingMs = 600000;
  static constexpr int kLogLevel = kLogLevelInfo;
  static constexpr uint32_t kStateUploading = 4;
  static constexpr uint32_t kStateUploadingColour = 5;
  static constexpr bool kLogsColourPass = true;

  static std::string FetchUrl();
  static bool SendQuery(AVHttpsClient& client, const std::string& url);
  // The daily log file of the day and its two rolled copies.
  static std::vector<std::string> DayFiles(int64_t day_start);
  static bool Upload(AVHttpsClient& client, const UploadRecord& record, const std::string& zip);
};

struct S3LogFlavour {
  using UploadRecord = S3LogRecord;
  using ColourRecord = S3LogRecord;
  static constexpr uint32_t kPollPeriodMs = 30000;
  static constexpr uint64_t kInitialFetchIntervalMs = 1800000;
  static constexpr uint64_t kMinFetchSpacingMs = 0;
  static constexpr int kLogLevel = kLogLevelError;
  static constexpr uint32_t kStateUploading = 3;
  static constexpr uint32_t kStateUploadingColour = 4;
  static constexpr bool kLogsColourPass = false;

  static std::string FetchUrl();
  static bool SendQuery(AVHttpsClient& client, const std::string& url);
  // The other log files of the day: three "RUZAZUZ" logs and one "oxley" file.
  static std::vector<std::string> DayFiles(int64_t day_start);
  static bool Upload(AVHttpsClient& client, const UploadRecord& record, const std::string& zip);
};

// Whether the S3-style reporter asks its test host (VAVEZUR_SetTestEnv). Thread-safe.
void SetLogServiceTestEnvironment(bool test);
bool LogServiceTestEnvironment();
