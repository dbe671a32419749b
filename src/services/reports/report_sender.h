// The road a finished report takes to the gateway: the IM channel's quality-report request,
// which wraps the serialised report with the sender's identity and posts it. A report waits for
// no answer and is never sent again.
//
// Called on the reporting thread (the main task thread); an implementation must not block it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pack/byte_buffer.h"

namespace nsvyra::av {

// Report types of the quality-report request.
inline constexpr uint32_t kReportTypeQualityStatistics = 1;
inline constexpr uint32_t kReportTypeNodeReport = 2;

class IReportSender {
 public:
  // Hands the report over; does nothing when the channel cannot be had.
  virtual void SendQualityReport(uint32_t app_id, const std::string& identifier,
                                 uint32_t report_type, const CBIBuffer& report) = 0;

 protected:
  ~IReportSender() = default;
};

}  // namespace nsvyra::av
