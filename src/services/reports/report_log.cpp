#include "services/reports/report_log.h"

#include <cstdarg>

namespace nsvyra::av {

void ReportLog(LogWriter& log, int level, const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log.LogV(level, kReportLogTag, __FILE__, __LINE__, function, format, args);
  va_end(args);
}

}  // namespace nsvyra::av
