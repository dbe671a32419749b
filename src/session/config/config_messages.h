// The messages of the client configuration exchange with the signalling gateway: the request
// that describes the client and the answer that carries its configuration. Plain records read
// and written by the platform's message runtime.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/message/field_table.h"
#include "platform/message/message_lite.h"

namespace nsvyra::im::cs::longconn::putinfo {

// makeHead sends the request value, and UnpackResponse accepts only the answer value, so a request
// that came back unchanged would be refused.
inline constexpr int32_t kHeadTypeRequest = 1;
inline constexpr int32_t kHeadTypeAnswer = 2;

namespace detail {

// Instantiated once per message type and index, which gives a table row a plain function pointer
// to one array element. The cast is unchecked, so the row must be used with a message of type M.
template <typename M, size_t I>
void* LocateValue(MessageLite* message) {
  return &static_cast<M*>(message)->values[I];
}

// Expands the index pack into one row per value, shifting from index to field number: for four
// values the rows are 1 to 4 and point at values[0] to values[3].
template <typename M, size_t... I>
constexpr std::array<FieldTableRow, sizeof...(I)> NumberedRows(std::index_sequence<I...>) {
  return {FieldTableRow{static_cast<uint32_t>(I + 1), kUInt32, &LocateValue<M, I>, nullptr}...};
}

}  // namespace detail

// A message of N uint32 fields numbered 1 to N; `Name` gives its full type name.
template <typename Name, size_t N>
struct NumberedValues final : MessageLite {
  // Field n is stored at values[n - 1]. A zero here does not tell a field that was left out from
  // one sent as zero; only the presence bit does.
  std::array<uint32_t, N> values{};

  // Built at compile time, once for each combination of Name and N, and shared by the objects of
  // that type.
  static constexpr std::array<FieldTableRow, N> kFields =
      detail::NumberedRows<NumberedValues>(std::make_index_sequence<N>());
  std::span<const FieldTableRow> GetFieldTable() const override { return kFields; }
  std::string_view GetTypeName() const override { return Name::kTypeName; }
  // Gives a new message with default values, not a copy of this one.
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<NumberedValues>(); }
  // Sets field `number` (1..N) and marks it present.
  void Set(uint32_t number, uint32_t value) {
    // Field 1 lands in values[0]. The index is not checked here, so the caller has to keep to the
    // range.
    values[number - 1] = value;
    SetHasBit(number);
  }
};

// The name is carried by a tag type because a string literal cannot be a template argument. The
// tags also keep messages of equal size apart: MobileHardWareValue and VideoHardWareInfo both hold
// four values, yet they are different types with different names. The compiler joins the two
// adjacent literals into the full name.
#define VZ_PUTINFO_NAME(tag, name)                                                       \
  struct tag {                                                                           \
    static constexpr std::string_view kTypeName = "nsvyra.im.cs.longconn.putinfo." name; \
  }
VZ_PUTINFO_NAME(MobileHardWareValueName, "MobileHardWareValue");
VZ_PUTINFO_NAME(VideoHardWareInfoName, "VideoHardWareInfo");
VZ_PUTINFO_NAME(AndroidCameraInfoName, "AndroidCameraInfo");
VZ_PUTINFO_NAME(DuskKeldInfoName, "DuskKeldInfo");
VZ_PUTINFO_NAME(MobileBraskPttInfoName, "MobileBraskPttInfo");
VZ_PUTINFO_NAME(NetLevelCheckThresholdName, "NetLevelCheckThreshold");
#undef VZ_PUTINFO_NAME

using MobileHardWareValue = NumberedValues<MobileHardWareValueName, 4>;
using VideoHardWareInfo = NumberedValues<VideoHardWareInfoName, 4>;
using AndroidCameraInfo = NumberedValues<AndroidCameraInfoName, 16>;
using DuskKeldInfo = NumberedValues<DuskKeldInfoName, 11>;
using MobileBraskPttInfo = NumberedValues<MobileBraskPttInfoName, 15>;
using NetLevelCheckThreshold = NumberedValues<NetLevelCheckThresholdName, 8>;

// Shared by both directions, which use different fields: a request carries the type, parameter,
// text, number and cookie, while the answer is judged by its type and result.
struct PutinfoHead final : MessageLite {
  int32_t type = 0;
  uint64_t request_param = 0;
  std::string app_text;
  uint64_t request_number = 0;
  // An answer must carry this field with the value 0 to be accepted. The default is also 0, so the
  // reader has to test presence before it trusts the value.
  uint32_t result = 0;
  std::string error_text;
  // Copied from an answer into the process-wide cookie and sent back in the head of later
  // requests.
  std::string session_cookie;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override {
    return "nsvyra.im.cs.longconn.putinfo.PutinfoHead";
  }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<PutinfoHead>(); }
};

// Filled by makeBody, which marks all eleven fields present, including those it leaves at zero or
// empty.
struct CmdReportClientInfoReqBody final : MessageLite {
  uint32_t os_code = 0;
  uint32_t client_value = 0;
  uint32_t constant = 0;
  std::string app_version;
  std::string device_name;
  MobileHardWareValue hardware;
  VideoHardWareInfo video;
  std::string os_family;
  uint32_t sdk_version = 0;
  uint32_t reserved = 0;
  std::string system_text;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override {
    return "nsvyra.im.cs.longconn.putinfo.CmdReportClientInfoReqBody";
  }
  std::unique_ptr<MessageLite> New() const override {
    return std::make_unique<CmdReportClientInfoReqBody>();
  }
};

// A struct of its own because NumberedValues holds only uint32 fields, while here a text follows
// each group of four numbers.
struct AudioSwitchPointInfo final : MessageLite {
  std::array<uint32_t, 4> first{};
  std::string first_text;
  std::array<uint32_t, 4> second{};
  std::string second_text;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override {
    return "nsvyra.im.cs.longconn.putinfo.AudioSwitchPointInfo";
  }
  std::unique_ptr<MessageLite> New() const override {
    return std::make_unique<AudioSwitchPointInfo>();
  }
};

struct TransBuffer final : MessageLite {
  uint32_t type = 0;
  std::string content;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override {
    return "nsvyra.im.cs.longconn.putinfo.TransBuffer";
  }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<TransBuffer>(); }
};

// The nested messages are held by value, so there is no null to show that one was not sent; ask
// HasField on this message before reading one.
struct CmdToClientConfigInfoRspBody final : MessageLite {
  uint32_t write_local_log = 0;
  std::string unused_text;
  // Sixteen values arrive, and the configuration record takes the first ten.
  AndroidCameraInfo camera;
  // Eleven values arrive, and the configuration record takes the first eight.
  DuskKeldInfo engine;
  // One flag per bit position. It has to be 64 bits wide because positions above 31 are in use,
  // such as 33 and 35.
  uint64_t switch_bits = 0;
  MobileBraskPttInfo ptt;
  AudioSwitchPointInfo audio_point;
  RepeatedPtrField<TransBuffer> trans_buffers;
  NetLevelCheckThreshold net_level;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override {
    return "nsvyra.im.cs.longconn.putinfo.CmdToClientConfigInfoRspBody";
  }
  std::unique_ptr<MessageLite> New() const override {
    return std::make_unique<CmdToClientConfigInfoRspBody>();
  }
};

// The packer keeps one of these and reuses it, so it is cleared before each request is filled in.
struct ReqBody final : MessageLite {
  PutinfoHead head;
  CmdReportClientInfoReqBody body;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override { return "nsvyra.im.cs.longconn.putinfo.ReqBody"; }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<ReqBody>(); }
};

// Parsed into a temporary object first and moved into place once its head has passed the checks.
struct RspBody final : MessageLite {
  PutinfoHead head;
  CmdToClientConfigInfoRspBody body;
  std::span<const FieldTableRow> GetFieldTable() const override;
  std::string_view GetTypeName() const override { return "nsvyra.im.cs.longconn.putinfo.RspBody"; }
  std::unique_ptr<MessageLite> New() const override { return std::make_unique<RspBody>(); }
};

}  // namespace nsvyra::im::cs::longconn::putinfo
