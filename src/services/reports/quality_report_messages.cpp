/*
 * Maps the report structs to their wire form: each table pairs a member pointer with a field
 * number and a value type, and GetFieldTable hands that table to the generic message code through
 * a virtual call. The numbers are the same ones that the collector's fill functions pass to
 * SetField and SetHasBit, so a row and its fill call have to change together. Sub-messages appear
 * only as kMessage rows, and each describes itself through its own table. The tables are constants
 * shared by all objects of a type; no changing state is kept here.
 */
#include "services/reports/quality_report_messages.h"

#include "platform/message/field_table.h"

namespace nsvyra::av::quality::report {
namespace {

// Rows 1 to 5 take the figures the collector copies by position, rows 6 to 8 the means it sets
// only once the visit has audio samples. Each type tag has to fit the C++ type of its member, here
// uint32_t throughout.
constexpr auto kAudioBasicInfoFields = FieldTable({
    Field<&AudioBasicInfo::basic1>(1, kUInt32),
    Field<&AudioBasicInfo::speechBreak1>(2, kUInt32),
    Field<&AudioBasicInfo::speechBreak2>(3, kUInt32),
    Field<&AudioBasicInfo::basic4>(4, kUInt32),
    Field<&AudioBasicInfo::basic5>(5, kUInt32),
    Field<&AudioBasicInfo::sendLossMean>(6, kUInt32),
    Field<&AudioBasicInfo::recvLossMean>(7, kUInt32),
    Field<&AudioBasicInfo::meanHelloRtt>(8, kUInt32),
});

// The collector writes these by position: element i of its array goes out as number i + 1, so
// element 6 is meanQuality in row 7. Giving a member another number here would break that mapping.
constexpr auto kAudioQualityRateFields = FieldTable({
    Field<&AudioQualityRate::stat1>(1, kUInt32),
    Field<&AudioQualityRate::stat2>(2, kUInt32),
    Field<&AudioQualityRate::stat3>(3, kUInt32),
    Field<&AudioQualityRate::stat4>(4, kUInt32),
    Field<&AudioQualityRate::stat5>(5, kUInt32),
    Field<&AudioQualityRate::stat6>(6, kUInt32),
    Field<&AudioQualityRate::meanQuality>(7, kUInt32),
});

// Rows 1 and 7 are messages of plain figures, the other six are histograms. That is why
// FillAudioQuality interrupts its run of FillHistogram calls at number 7.
constexpr auto kAudioQualityFields = FieldTable({
    Field<&AudioQuality::audioBasicInfo>(1, kMessage),
    Field<&AudioQuality::audioSendBitRate>(2, kMessage),
    Field<&AudioQuality::audioRecvBitRate>(3, kMessage),
    Field<&AudioQuality::audioSendLossPackRate>(4, kMessage),
    Field<&AudioQuality::audioRecvLossPackRate>(5, kMessage),
    Field<&AudioQuality::audioLinkDelay>(6, kMessage),
    Field<&AudioQuality::audioQualityRate>(7, kMessage),
    Field<&AudioQuality::audioJitter>(8, kMessage),
});

// All six are histograms, with the sending side on the odd number and the receiving side on the
// even number after it.
constexpr auto kAudioVideoQualityFields = FieldTable({
    Field<&AudioVideoQuality::audioVideoSendBitRate>(1, kMessage),
    Field<&AudioVideoQuality::audioVideoRecvBitRate>(2, kMessage),
    Field<&AudioVideoQuality::audioVideoSendLossPackRate>(3, kMessage),
    Field<&AudioVideoQuality::audioVideoRecvLossPackRate>(4, kMessage),
    Field<&AudioVideoQuality::audioVideoSendLossPackMode>(5, kMessage),
    Field<&AudioVideoQuality::audioVideoRecvLossPackMode>(6, kMessage),
});

// FillVideoQuality passes this same sequence of 1 to 21. Two rows swapped here alone would still
// compile, since all of them are kMessage, but the presence bit of one histogram would then stand
// for the other member.
constexpr auto kVideoQualityFields = FieldTable({
    Field<&VideoQuality::videoSendMainBigViewBitRate>(1, kMessage),
    Field<&VideoQuality::videoSendMainSmallViewBitRate>(2, kMessage),
    Field<&VideoQuality::videoSendSubViewBitRate>(3, kMessage),
    Field<&VideoQuality::videoRecvMainViewBitRate>(4, kMessage),
    Field<&VideoQuality::videoRecvMainViewDecodeBitRate>(5, kMessage),
    Field<&VideoQuality::videoRecvSubViewBitRate>(6, kMessage),
    Field<&VideoQuality::videoRecvDecodeSubViewBitRate>(7, kMessage),
    Field<&VideoQuality::videoSendLossPackRate>(8, kMessage),
    Field<&VideoQuality::videoRecvLossPackRate>(9, kMessage),
    Field<&VideoQuality::videoSendBigViewEncodeFrameRate>(10, kMessage),
    Field<&VideoQuality::videoSendSmallViewEncodeFrameRate>(11, kMessage),
    Field<&VideoQuality::videoSendSubViewEncodeFrameRate>(12, kMessage),
    Field<&VideoQuality::videoRecvMainViewDecodeFrameRate>(13, kMessage),
    Field<&VideoQuality::videoRecvSubViewDecodeFrameRate>(14, kMessage),
    Field<&VideoQuality::videoEncodeResolution>(15, kMessage),
    Field<&VideoQuality::videoCaptureFrameRate>(16, kMessage),
    Field<&VideoQuality::videoSendMainViewCount>(17, kMessage),
    Field<&VideoQuality::videoJitter>(18, kMessage),
    Field<&VideoQuality::audioQualityInAV>(19, kMessage),
    Field<&VideoQuality::cameraVFRenderInteval>(20, kMessage),
    Field<&VideoQuality::subVFRenderInteval>(21, kMessage),
});

// shortId is the one 64-bit number here and therefore needs kUInt64. Row 19 uses Repeated instead
// of Field because replyValueList holds a varying number of values and is filled with Add, not
// with SetField.
constexpr auto kBasicInfoFields = FieldTable({
    Field<&BasicInfo::devName>(1, kString),
    Field<&BasicInfo::termType>(2, kUInt32),
    Field<&BasicInfo::cpucnt>(3, kUInt32),
    Field<&BasicInfo::cpuNum>(4, kUInt32),
    Field<&BasicInfo::cpuFreq>(5, kString),
    Field<&BasicInfo::cpuarch>(6, kUInt32),
    Field<&BasicInfo::cpufeatures>(7, kUInt32),
    Field<&BasicInfo::osType>(8, kString),
    Field<&BasicInfo::apn>(9, kString),
    Field<&BasicInfo::aptype>(10, kUInt32),
    Field<&BasicInfo::appIdText>(11, kString),
    Field<&BasicInfo::openId>(12, kString),
    Field<&BasicInfo::shortId>(13, kUInt64),
    Field<&BasicInfo::fixed14>(14, kUInt32),
    Field<&BasicInfo::fixed15>(15, kUInt32),
    Field<&BasicInfo::hostAppId>(16, kUInt32),
    Field<&BasicInfo::sdkVersion>(17, kUInt32),
    Field<&BasicInfo::enterReplyFlag>(18, kUInt32),
    Repeated<&BasicInfo::replyValueList>(19, kUInt32),
});

// Numbers 1 to 42 all have a row, also 16 and 18, which FillConnectInfo leaves out. roomId and the
// numbers 36 to 39 are 64 bits wide, number 3 is text and the rest are uint32_t.
constexpr auto kConnectInfoFields = FieldTable({
    Field<&ConnectInfo::roomId>(1, kUInt64),
    Field<&ConnectInfo::field2>(2, kUInt32),
    Field<&ConnectInfo::field3>(3, kString),
    Field<&ConnectInfo::enterFlag>(4, kUInt32),
    Field<&ConnectInfo::localIp>(5, kUInt32),
    Field<&ConnectInfo::localPort>(6, kUInt32),
    Field<&ConnectInfo::serverIp>(7, kUInt32),
    Field<&ConnectInfo::serverPort>(8, kUInt32),
    Field<&ConnectInfo::endReason>(9, kUInt32),
    Field<&ConnectInfo::exitMark>(10, kUInt32),
    Field<&ConnectInfo::enterTime>(11, kUInt32),
    Field<&ConnectInfo::endTime>(12, kUInt32),
    Field<&ConnectInfo::sendEnabledMs>(13, kUInt32),
    Field<&ConnectInfo::recvEnabledMs>(14, kUInt32),
    Field<&ConnectInfo::field15>(15, kUInt32),
    Field<&ConnectInfo::field16>(16, kUInt32),
    Field<&ConnectInfo::field17>(17, kUInt32),
    Field<&ConnectInfo::field18>(18, kUInt32),
    Field<&ConnectInfo::field19>(19, kUInt32),
    Field<&ConnectInfo::field20>(20, kUInt32),
    Field<&ConnectInfo::transportKind>(21, kUInt32),
    Field<&ConnectInfo::field22>(22, kUInt32),
    Field<&ConnectInfo::field23>(23, kUInt32),
    Field<&ConnectInfo::lastResultCode>(24, kUInt32),
    Field<&ConnectInfo::field25>(25, kUInt32),
    Field<&ConnectInfo::field26>(26, kUInt32),
    Field<&ConnectInfo::field27>(27, kUInt32),
    Field<&ConnectInfo::field28>(28, kUInt32),
    Field<&ConnectInfo::field29>(29, kUInt32),
    Field<&ConnectInfo::field30>(30, kUInt32),
    Field<&ConnectInfo::field31>(31, kUInt32),
    Field<&ConnectInfo::field32>(32, kUInt32),
    Field<&ConnectInfo::field33>(33, kUInt32),
    Field<&ConnectInfo::meanLossRate>(34, kUInt32),
    Field<&ConnectInfo::meanServerDelay>(35, kUInt32),
    Field<&ConnectInfo::enterStage>(36, kUInt64),
    Field<&ConnectInfo::field37>(37, kUInt64),
    Field<&ConnectInfo::field38>(38, kUInt64),
    Field<&ConnectInfo::field39>(39, kUInt64),
    Field<&ConnectInfo::field40>(40, kUInt32),
    Field<&ConnectInfo::field41>(41, kUInt32),
    Field<&ConnectInfo::exitCostMs>(42, kUInt32),
});

// The root of the tree. Fill sets number 1 as a plain value and marks 2 to 6 as present itself,
// while 7 to 10 are marked inside FillHistogram; the rows do not show that difference.
constexpr auto kAllReportContentFields = FieldTable({
    Field<&AllReportContent::contentKind>(1, kUInt32),
    Field<&AllReportContent::basicInfo>(2, kMessage),
    Field<&AllReportContent::connectInfo>(3, kMessage),
    Field<&AllReportContent::audioQuality>(4, kMessage),
    Field<&AllReportContent::audioVideoQuality>(5, kMessage),
    Field<&AllReportContent::videoQuality>(6, kMessage),
    Field<&AllReportContent::intServerDelay>(7, kMessage),
    Field<&AllReportContent::braskCpuUsagRate>(8, kMessage),
    Field<&AllReportContent::sysCpuUsageRate>(9, kMessage),
    Field<&AllReportContent::roomMemberCount>(10, kMessage),
});

}  // namespace

// The span refers to a constant at namespace scope, so it stays valid for the whole run of the
// program and does not depend on the lifetime of this object.
std::span<const FieldTableRow> AudioBasicInfo::GetFieldTable() const {
  return kAudioBasicInfoFields;
}
std::span<const FieldTableRow> AudioQualityRate::GetFieldTable() const {
  return kAudioQualityRateFields;
}
// This and the other overrides are defined in the source file because the tables live in its
// unnamed namespace and cannot be named from the header.
std::span<const FieldTableRow> AudioQuality::GetFieldTable() const { return kAudioQualityFields; }
std::span<const FieldTableRow> AudioVideoQuality::GetFieldTable() const {
  return kAudioVideoQualityFields;
}
std::span<const FieldTableRow> VideoQuality::GetFieldTable() const { return kVideoQualityFields; }
std::span<const FieldTableRow> BasicInfo::GetFieldTable() const { return kBasicInfoFields; }
std::span<const FieldTableRow> ConnectInfo::GetFieldTable() const { return kConnectInfoFields; }
// A report is serialised from this type, so this is the table the work begins with; its kMessage
// rows lead on to the overrides above and to the histogram tables.
std::span<const FieldTableRow> AllReportContent::GetFieldTable() const {
  return kAllReportContentFields;
}

}  // namespace nsvyra::av::quality::report
