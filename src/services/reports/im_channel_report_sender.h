// The production road of the reports: the process's IM channel, report by report. When the
// channel cannot be had (the singleton pool is torn down) the report is dropped.
// Thread-safe; lives for the whole process.
#pragma once

#include "services/reports/report_sender.h"

namespace nsvyra::av {

IReportSender& IMChannelReportSender();

}  // namespace nsvyra::av
