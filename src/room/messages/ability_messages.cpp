#include "room/messages/ability_messages.h"

namespace nsvyra::im::groupvideo::access {
namespace {

constexpr auto kCPULimitFields = FieldTable({
    Field<&CPULimit::name>(1, kString),
    Field<&CPULimit::mhz>(2, kUInt32),
    Field<&CPULimit::count>(3, kUInt32),
    Field<&CPULimit::id>(4, kUInt64),
    Field<&CPULimit::instruction_set>(5, kUInt64),
    Field<&CPULimit::cache_l2>(6, kUInt32),
    Field<&CPULimit::cache_l3>(7, kUInt32),
    Field<&CPULimit::text8>(8, kString),
    Field<&CPULimit::text9>(9, kString),
    Field<&CPULimit::text10>(10, kString),
    Field<&CPULimit::text11>(11, kString),
    Field<&CPULimit::text12>(12, kString),
});
constexpr auto kGeneralLimitFields = FieldTable({
    Field<&GeneralLimit::cpu>(1, kMessage),
    Field<&GeneralLimit::peer>(2, kUInt32),
    Field<&GeneralLimit::client_type>(3, kUInt32),
    Field<&GeneralLimit::device>(4, kUInt32),
    Field<&GeneralLimit::os>(5, kString),
    Field<&GeneralLimit::transport>(6, kUInt32),
    Field<&GeneralLimit::client_version>(7, kString),
    Field<&GeneralLimit::role_type>(8, kUInt32),
});
constexpr auto kAudioLimitFields = FieldTable({
    Field<&AudioLimit::check_info>(1, kUInt32),
    Field<&AudioLimit::version>(2, kUInt32),
    Field<&AudioLimit::channels>(3, kUInt32),
    Field<&AudioLimit::encode>(4, kBytes),
    Field<&AudioLimit::decode>(5, kBytes),
});
constexpr auto kVideoFormatFields = FieldTable({
    Field<&VideoFormat::width>(1, kUInt32),
    Field<&VideoFormat::height>(2, kUInt32),
    Field<&VideoFormat::max_fps>(3, kUInt32),
});
constexpr auto kCameraLimitFields = FieldTable({
    Field<&CameraLimit::name>(1, kString),
    Repeated<&CameraLimit::formats>(2, kMessage),
    Field<&CameraLimit::source>(3, kUInt32),
});
constexpr auto kVideoCodecLimitFields = JoinRows(ElementRows<&VideoCodecLimit::values>(1, kUInt32));
constexpr auto kVideoPACFields = FieldTable({
    Field<&VideoPAC::engine>(1, kUInt32),
    Field<&VideoPAC::width>(2, kUInt32),
    Field<&VideoPAC::height>(3, kUInt32),
    Field<&VideoPAC::bitrate>(4, kUInt32),
});
constexpr auto kVideoLimitFields = JoinRows(FieldTable({
                                                Field<&VideoLimit::camera>(1, kMessage),
                                                Field<&VideoLimit::width>(2, kUInt32),
                                                Field<&VideoLimit::height>(3, kUInt32),
                                                Field<&VideoLimit::arq>(4, kUInt32),
                                                Field<&VideoLimit::kalman>(5, kUInt32),
                                                Field<&VideoLimit::qstar>(6, kUInt32),
                                                Field<&VideoLimit::hwacc>(7, kUInt32),
                                                Field<&VideoLimit::fec_type>(8, kUInt32),
                                                Repeated<&VideoLimit::codecs>(9, kMessage),
                                                Repeated<&VideoLimit::pacs>(10, kMessage),
                                            }),
                                            ElementRows<&VideoLimit::buffers>(11, kBytes),
                                            ElementRows<&VideoLimit::values>(15, kUInt32));
constexpr auto kSpeciUDTParamFields = JoinRows(ElementRows<&SpeciUDTParam::values>(1, kUInt32));
constexpr auto kSpeciVidParamFields = JoinRows(ElementRows<&SpeciVidParam::values>(1, kUInt32));
constexpr auto kSpeciAudParamFields = JoinRows(ElementRows<&SpeciAudParam::values>(1, kUInt32));
constexpr auto kSpeciParamFields = FieldTable({
    Field<&SpeciParam::udt>(1, kMessage),
    Field<&SpeciParam::video>(2, kMessage),
    Field<&SpeciParam::audio>(3, kMessage),
});
constexpr auto kAbilityOptionFields = FieldTable({
    Field<&AbilityOption::general>(1, kMessage),
    Field<&AbilityOption::audio>(2, kMessage),
    Field<&AbilityOption::video>(3, kMessage),
    Field<&AbilityOption::special>(4, kMessage),
});
constexpr auto kVideoLimitResFields = FieldTable({
    Field<&VideoLimitRes::value>(1, kUInt32),
    Field<&VideoLimitRes::value2>(2, kUInt32),
    Field<&VideoLimitRes::value3>(3, kUInt32),
});
constexpr auto kUdtCodeTableFields = FieldTable({
    Field<&UdtCodeTable::data_length_ms>(1, kUInt32),
    Field<&UdtCodeTable::frames_left>(2, kUInt32),
    Field<&UdtCodeTable::total_frames>(3, kUInt32),
});
constexpr auto kNetProLimitResFields = JoinRows(ElementRows<&NetProLimitRes::values>(1, kUInt32));
constexpr auto kAbilityOptionResFields = FieldTable({
    Field<&AbilityOptionRes::video>(1, kMessage),
    Repeated<&AbilityOptionRes::first_skip_table>(2, kMessage),
    Field<&AbilityOptionRes::net>(3, kMessage),
    Repeated<&AbilityOptionRes::second_skip_table>(4, kMessage),
});
constexpr auto kChangeAbilityReqFields = FieldTable({
    Field<&ChangeAbilityReq::ability>(1, kMessage),
});
constexpr auto kChangeAbilityResFields = FieldTable({
    Field<&ChangeAbilityRes::ability>(1, kMessage),
});

}  // namespace

std::span<const FieldTableRow> CPULimit::GetFieldTable() const { return kCPULimitFields; }
std::span<const FieldTableRow> GeneralLimit::GetFieldTable() const { return kGeneralLimitFields; }
std::span<const FieldTableRow> AudioLimit::GetFieldTable() const { return kAudioLimitFields; }
std::span<const FieldTableRow> VideoFormat::GetFieldTable() const { return kVideoFormatFields; }
std::span<const FieldTableRow> CameraLimit::GetFieldTable() const { return kCameraLimitFields; }
std::span<const FieldTableRow> VideoCodecLimit::GetFieldTable() const {
  return kVideoCodecLimitFields;
}
std::span<const FieldTableRow> VideoPAC::GetFieldTable() const { return kVideoPACFields; }
std::span<const FieldTableRow> VideoLimit::GetFieldTable() const { return kVideoLimitFields; }
std::span<const FieldTableRow> SpeciUDTParam::GetFieldTable() const { return kSpeciUDTParamFields; }
std::span<const FieldTableRow> SpeciVidParam::GetFieldTable() const { return kSpeciVidParamFields; }
std::span<const FieldTableRow> SpeciAudParam::GetFieldTable() const { return kSpeciAudParamFields; }
std::span<const FieldTableRow> SpeciParam::GetFieldTable() const { return kSpeciParamFields; }
std::span<const FieldTableRow> AbilityOption::GetFieldTable() const { return kAbilityOptionFields; }
std::span<const FieldTableRow> VideoLimitRes::GetFieldTable() const { return kVideoLimitResFields; }
std::span<const FieldTableRow> UdtCodeTable::GetFieldTable() const { return kUdtCodeTableFields; }
std::span<const FieldTableRow> NetProLimitRes::GetFieldTable() const {
  return kNetProLimitResFields;
}
std::span<const FieldTableRow> AbilityOptionRes::GetFieldTable() const {
  return kAbilityOptionResFields;
}
std::span<const FieldTableRow> ChangeAbilityReq::GetFieldTable() const {
  return kChangeAbilityReqFields;
}
std::span<const FieldTableRow> ChangeAbilityRes::GetFieldTable() const {
  return kChangeAbilityResFields;
}

}  // namespace nsvyra::im::groupvideo::access
