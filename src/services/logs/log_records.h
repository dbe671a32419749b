// The windows that the log service asks for: a span of time whose log files are to be packed
// and uploaded, with the upload's address and credential, and, for a level window, the log
// level to run at while it lasts. The two reporters keep them in their own forms.
#pragma once

#include <cstdint>
#include <string>

// A window to upload now (the reply's "brinInfo").
struct LogUploadRecord {
  // Seconds since 1970, shifted by the local zone.
  uint32_t startTime = 0;
  uint32_t endTime = 0;
  std::string seq;  // the service's name for the window; it names the archive
  std::string host;
  std::string authorization;  // a secret: never logged, stored only in protected form
  std::string path;
};

// A level window: the log level to apply while it lasts; uploaded once it has ended.
struct LogColourRecord : LogUploadRecord {
  std::string logLevel;
  std::string defaultLogLevel;  // the file level in force when the window arrived
};

// A window of the S3-style reporter, both kinds in one form.
struct S3LogRecord {
  // Seconds since 1970, shifted by the local zone, cut to 32 bits when read from a reply.
  int64_t startTime = 0;
  int64_t endTime = 0;
  std::string region;
  std::string url;
  std::string host;
  std::string signature;  // a secret: never logged, stored only in protected form
  std::string date;
  std::string logLevel;
  std::string defaultLogLevel;
  std::string seq;
};
