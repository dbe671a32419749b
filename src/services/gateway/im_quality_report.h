// The wrapper of every report sent through the IM channel's quality-report command: who sent
// it and when, a fixed description of the client, the report type and the report itself as
// opaque bytes (the serialised quality report, type 1, or node report, type 2). Nothing in the
// library parses it. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/message/field_table.h"
#include "platform/message/message_lite.h"

namespace nsvyra::av::im::quality::report {

inline constexpr uint32_t kReportTypeQuality = 1;
inline constexpr uint32_t kReportTypeNode = 2;
// The client description that every report carries.
inline constexpr int32_t kDeviceKindPc = 2;
inline constexpr int32_t kSystemKindWindows = 2;
inline constexpr int32_t kNetworkKindUnknown = 5;

struct DeviceInfo final : MessageLite {
  int32_t kind = 1;
  std::string field2, field3, field4, field5;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override { return "nsvyra.av.im.quality.report.DeviceInfo"; }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<DeviceInfo>(); }
};

struct SystemInfo final : MessageLite {
  int32_t kind = 1;
  std::string field2;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override { return "nsvyra.av.im.quality.report.SystemInfo"; }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<SystemInfo>(); }
};

struct NetworkInfo final : MessageLite {
  int32_t kind = 0;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override {
    return "nsvyra.av.im.quality.report.NetworkInfo";
  }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<NetworkInfo>(); }
};

struct CommonInfo final : MessageLite {
  DeviceInfo device_info;
  SystemInfo system_info;
  NetworkInfo network_info;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override { return "nsvyra.av.im.quality.report.CommonInfo"; }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<CommonInfo>(); }
};

struct ReportContent final : MessageLite {
  uint32_t report_type = 0;
  std::string content;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override {
    return "nsvyra.av.im.quality.report.ReportContent";
  }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<ReportContent>(); }
};

struct ReqBody final : MessageLite {
  uint32_t app_id = 0;
  uint64_t short_id = 0;
  uint32_t timestamp = 0;
  uint32_t random = 0;
  CommonInfo common_info;
  ReportContent report_content;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override { return "nsvyra.av.im.quality.report.ReqBody"; }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<ReqBody>(); }
};

inline constexpr auto kDeviceInfoFields = FieldTable({
    Field<&DeviceInfo::kind>(1, kEnum),
    Field<&DeviceInfo::field2>(2, kString),
    Field<&DeviceInfo::field3>(3, kString),
    Field<&DeviceInfo::field4>(4, kString),
    Field<&DeviceInfo::field5>(5, kString),
});
inline constexpr auto kSystemInfoFields = FieldTable({
    Field<&SystemInfo::kind>(1, kEnum),
    Field<&SystemInfo::field2>(2, kString),
});
inline constexpr auto kNetworkInfoFields = FieldTable({
    Field<&NetworkInfo::kind>(1, kEnum),
});
inline constexpr auto kCommonInfoFields = FieldTable({
    Field<&CommonInfo::device_info>(1, kMessage),
    Field<&CommonInfo::system_info>(2, kMessage),
    Field<&CommonInfo::network_info>(3, kMessage),
});
inline constexpr auto kReportContentFields = FieldTable({
    Field<&ReportContent::report_type>(1, kUInt32),
    Field<&ReportContent::content>(2, kBytes),
});
inline constexpr auto kReqBodyFields = FieldTable({
    Field<&ReqBody::app_id>(1, kUInt32),
    Field<&ReqBody::short_id>(2, kUInt64),
    Field<&ReqBody::timestamp>(3, kUInt32),
    Field<&ReqBody::random>(4, kUInt32),
    Field<&ReqBody::common_info>(5, kMessage),
    Field<&ReqBody::report_content>(6, kMessage),
});

inline std::span<const FieldTableRow> DeviceInfo::GetFieldTable() const {
  return kDeviceInfoFields;
}
inline std::span<const FieldTableRow> SystemInfo::GetFieldTable() const {
  return kSystemInfoFields;
}
inline std::span<const FieldTableRow> NetworkInfo::GetFieldTable() const {
  return kNetworkInfoFields;
}
inline std::span<const FieldTableRow> CommonInfo::GetFieldTable() const {
  return kCommonInfoFields;
}
inline std::span<const FieldTableRow> ReportContent::GetFieldTable() const {
  return kReportContentFields;
}
inline std::span<const FieldTableRow> ReqBody::GetFieldTable() const { return kReqBodyFields; }

class IMQualityReport {
 public:
  virtual ~IMQualityReport() = default;
  // The serialised wrapper of `content`: every field present, the random word drawn from the
  // platform generator. Empty when serialisation fails.
  std::string BuildReqBody(std::string content, uint32_t report_type, uint32_t app_id,
                           uint64_t short_id, uint32_t timestamp);
};

}  // namespace nsvyra::av::im::quality::report
