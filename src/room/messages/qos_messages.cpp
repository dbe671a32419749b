#include "room/messages/qos_messages.h"

namespace nsvyra::im::groupvideo::access {
namespace {

constexpr auto kAudioControlFields = FieldTable({
    Field<&AudioControl::format_a>(1, kUInt32),
    Field<&AudioControl::codec>(2, kUInt32),
    Field<&AudioControl::format_b>(3, kUInt32),
    Field<&AudioControl::bitrate>(4, kUInt32),
    Field<&AudioControl::packet_span>(5, kUInt32),
    Field<&AudioControl::fec>(6, kUInt32),
    Field<&AudioControl::rs_m>(7, kUInt32),
    Field<&AudioControl::rs_n>(8, kUInt32),
    Field<&AudioControl::reserved_c>(9, kUInt32),
    Field<&AudioControl::reserved_d>(10, kUInt32),
    Field<&AudioControl::aec>(11, kBool),
    Field<&AudioControl::agc>(12, kBool),
    Field<&AudioControl::ns>(13, kBool),
    Field<&AudioControl::dtx>(14, kBool),
    Field<&AudioControl::vad>(15, kBool),
    Field<&AudioControl::fb>(16, kBool),
    Field<&AudioControl::jitter1>(17, kUInt32),
    Field<&AudioControl::jitter2>(18, kUInt32),
    Field<&AudioControl::jitter3>(19, kUInt32),
    Field<&AudioControl::jitter0>(20, kUInt32),
    Field<&AudioControl::rs>(21, kBool),
    Field<&AudioControl::value22>(22, kUInt32),
    Field<&AudioControl::flag23>(23, kBool),
    Field<&AudioControl::k_threshold>(24, kUInt32),
    Field<&AudioControl::arq>(25, kBool),
    Field<&AudioControl::arq_mode>(26, kUInt32),
    Field<&AudioControl::arq_variance>(27, kUInt32),
    Field<&AudioControl::arq_average>(28, kUInt32),
    Field<&AudioControl::arq_factor>(29, kUInt32),
    Field<&AudioControl::arq_delay>(30, kUInt32),
    Field<&AudioControl::arq_request_count>(31, kUInt32),
    Field<&AudioControl::arq_hold_factor>(32, kUInt32),
    Field<&AudioControl::arq_gap>(33, kUInt32),
    Field<&AudioControl::arq_jitter_delay>(34, kUInt32),
});
constexpr auto kUDTParamFields = FieldTable({
    Field<&UDTParam::sendq>(1, kUInt32),
    Field<&UDTParam::min_resend>(2, kUInt32),
    Field<&UDTParam::max_resend>(3, kUInt32),
    Field<&UDTParam::rtt_delta>(4, kUInt32),
    Field<&UDTParam::reget1>(5, kUInt32),
    Field<&UDTParam::reget2>(6, kUInt32),
    Field<&UDTParam::get_timeout>(7, kUInt32),
    Field<&UDTParam::recvq>(8, kUInt32),
    Field<&UDTParam::enable>(9, kUInt32),
    Field<&UDTParam::max_resend_cnt>(10, kUInt32),
    Field<&UDTParam::timer_resend_cnt>(11, kUInt32),
    Field<&UDTParam::congestion>(12, kUInt32),
    Field<&UDTParam::cwnd_loss_rate>(13, kUInt32),
    Field<&UDTParam::cwnd_down_factor>(14, kUInt32),
    Field<&UDTParam::cwnd_up_table>(15, kUInt64),
    Field<&UDTParam::cwnd_min>(16, kUInt32),
    Field<&UDTParam::min_cwnd_max>(17, kUInt32),
    Field<&UDTParam::rto_factor>(18, kUInt32),
    Field<&UDTParam::out_delay>(19, kUInt32),
    Field<&UDTParam::min_delay>(20, kUInt32),
    Field<&UDTParam::mode>(21, kUInt32),
    Field<&UDTParam::push_gop_n>(22, kUInt32),
    Field<&UDTParam::congestion_len>(23, kUInt32),
    Field<&UDTParam::cwnd_loss_rate_after_udt>(24, kUInt32),
    Field<&UDTParam::recv_max_resend_cnt>(25, kUInt32),
    Field<&UDTParam::scan_time>(26, kUInt32),
    Field<&UDTParam::time_delta>(27, kUInt32),
    Field<&UDTParam::min_loss_resend>(28, kUInt32),
    Field<&UDTParam::resend_ctrl>(29, kUInt32),
    Field<&UDTParam::change_range>(30, kUInt32),
    Field<&UDTParam::change_val>(31, kUInt32),
    Field<&UDTParam::ext_big>(32, kUInt32),
    Field<&UDTParam::ext_small>(33, kUInt32),
    Field<&UDTParam::jitt_factor>(34, kUInt32),
    Field<&UDTParam::ex_wait_factor>(35, kUInt32),
    Field<&UDTParam::step_factor>(36, kUInt32),
    Field<&UDTParam::reset_tl_val>(37, kUInt32),
    Field<&UDTParam::normal_delay>(38, kUInt32),
});
constexpr auto kNetControlFields = FieldTable({
    Field<&NetControl::udt>(1, kMessage),
});
constexpr auto kSelectAbilityReqFields = FieldTable({
    Field<&SelectAbilityReq::audio>(1, kMessage),
    Field<&SelectAbilityReq::net>(3, kMessage),
});
constexpr auto kSelectAbilityResFields = FieldTable({
    Field<&SelectAbilityRes::result>(1, kUInt32),
});

}  // namespace

std::span<const FieldTableRow> AudioControl::GetFieldTable() const { return kAudioControlFields; }
std::span<const FieldTableRow> UDTParam::GetFieldTable() const { return kUDTParamFields; }
std::span<const FieldTableRow> NetControl::GetFieldTable() const { return kNetControlFields; }
std::span<const FieldTableRow> SelectAbilityReq::GetFieldTable() const {
  return kSelectAbilityReqFields;
}
std::span<const FieldTableRow> SelectAbilityRes::GetFieldTable() const {
  return kSelectAbilityResFields;
}

}  // namespace nsvyra::im::groupvideo::access
