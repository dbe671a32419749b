// How the reports write to the library log: one product tag and the qualified name of the
// writing function. Thread-safe, as the logger is.
#pragma once

#include "platform/log/log_writer.h"

namespace nsvyra::av {

inline constexpr char kReportLogTag[] = "VYRA";

// One line through the given logger under the product tag.
void ReportLog(LogWriter& log, int level, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace nsvyra::av
