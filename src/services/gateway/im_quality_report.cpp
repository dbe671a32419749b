#include "services/gateway/im_quality_report.h"

#include <utility>

#include "platform/os/thread.h"

namespace nsvyra::av::im::quality::report {

std::string IMQualityReport::BuildReqBody(std::string content, uint32_t report_type,
                                          uint32_t app_id, uint64_t short_id, uint32_t timestamp) {
  ReqBody body;
  body.app_id = app_id;
  body.short_id = short_id;
  body.timestamp = timestamp;
  body.random = static_cast<uint32_t>(kyb_rand());
  for (uint32_t number = 1; number <= 6; ++number) body.SetHasBit(number);

  DeviceInfo& device = body.common_info.device_info;
  device.kind = kDeviceKindPc;
  for (uint32_t number = 1; number <= 5; ++number) device.SetHasBit(number);
  SystemInfo& system = body.common_info.system_info;
  system.kind = kSystemKindWindows;
  system.SetHasBit(1);
  system.SetHasBit(2);
  NetworkInfo& network = body.common_info.network_info;
  network.kind = kNetworkKindUnknown;
  network.SetHasBit(1);
  for (uint32_t number = 1; number <= 3; ++number) body.common_info.SetHasBit(number);

  body.report_content.report_type = report_type;
  body.report_content.content = std::move(content);
  body.report_content.SetHasBit(1);
  body.report_content.SetHasBit(2);

  std::string serialised;
  if (!body.SerializeToString(&serialised)) return {};
  return serialised;
}

}  // namespace nsvyra::av::im::quality::report
