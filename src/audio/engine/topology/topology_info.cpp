// What the layers above ask of the processing nodes: DSP parameters and reports, the echo
// canceller's status and options, the device lists handed in by the configuration, the
// energy report, the module report, and the spatial-audio switches that this graph does not
// support.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "audio/device/capture_base.h"
#include "audio/device/render_base.h"
#include "audio/engine/topology/topology_reports.h"
#include "audio/engine/topology/voice_topology.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/nodes/codec/auto_dec.h"
#include "audio/nodes/codec/auto_enc.h"
#include "audio/nodes/echo_cancel.h"
#include "audio/nodes/mixer.h"
#include "audio/nodes/prep.h"
#include "audio/packet/receive/net_source.h"
#include "audio/packet/receive/packet_decoder.h"
#include "audio/packet/send/fec_send_node.h"
#include "audio/packet/send/net_sink.h"
#include "audio/packet/send/packetiser.h"

namespace {

// The kinds of InfoRecv.
constexpr uint32_t kInfoCaptureDevices = 0;
constexpr uint32_t kInfoRenderDevices = 1;
constexpr uint32_t kInfoPath = 4;

// The AGC report's tag that the mixer answers without writing anything.
constexpr char kHowlingInfo[] = "howlinginfo";
constexpr int32_t kHowlingInfoBytes = 4;

}  // namespace

// Offers the parameter to both nodes, without stopping at the first that takes it, because both
// may know the same name. One acceptance is enough for kOk.
int32_t CMOXTopo::SetDspParam(const char* block, const char* name, float value, int32_t flag) {
  bool accepted = false;
  // The nodes answer 1 for a parameter they took.
  if (prep_) accepted |= prep_->SetDspParam(block, name, value, flag) != 0;
  if (mixer_) accepted |= mixer_->SetDspParam(block, name, value, flag) != 0;
  return accepted ? keld::kOk : keld::kGenericError;
}

// Returns 0 when the tag was answered and 1 when not, the reverse of GetAgcInfo, where nonzero
// means answered. The pre-processing node is asked first.
int32_t CMOXTopo::GetDspInfo(const char* tag, void* buffer, int32_t size) {
  if (prep_ && prep_->GetAgcInfo(tag, buffer, size) != 0) return 0;
  // Here 0 is returned with the buffer untouched, so the caller must have set its 4 bytes
  // beforehand. Any other size gives 1.
  if (mixer_ && tag && std::string_view(tag) == kHowlingInfo && size == kHowlingInfoBytes) return 0;
  return 1;
}

int32_t CMOXTopo::GetDspVersion(char* text1, char* text2, int32_t length, PrepLevelRecord* levels) {
  return prep_ ? prep_->GetDspVersion(text1, text2, length, levels) : keld::kGenericError;
}

int32_t CMOXTopo::GetAecStatus(AecStatusReport* out) {
  if (!out) return keld::kGenericError;
  if (!echo_) return keld::kNullPointer;
  // A missing device node reads as level 0; only a missing canceller makes the call fail.
  out->renderLevel = render_ ? render_->GetLevelValue() : 0;
  out->captureLevel = capture_ ? capture_->GetLevelValue() : 0;
  // This is the boost level that GetCapDevInfo46 last stored, not a fresh reading from the device.
  out->captureDeviceValue = static_cast<int32_t>(captureDeviceInfo_);
  return echo_->GetAecStatus(&out->canceller);
}

int32_t CMOXTopo::SetAecOption(const char* name, const void* value, int32_t size) {
  return echo_ ? echo_->SetAecOption(name, value, size) : keld::kGenericError;
}

int32_t CMOXTopo::GetAecOption(const char* name, void* value, int32_t size) {
  return echo_ ? echo_->GetAecOption(name, value, size) : keld::kGenericError;
}

int32_t CMOXTopo::InfoRecv(uint32_t kind, const DeviceListEntry* records, uint32_t count) {
  // Null records are refused even with count 0, so an empty device list still needs a valid
  // pointer.
  if (!records) {
    KELD_LOG(kKeldWarning, "[CMOXTopo][Error][Info] Invaild Param\n");
    return keld::kGenericError;
  }
  // Shared by both device kinds: logs each name, then hands the whole list to the node. The node
  // is checked first, so nothing is logged for a missing one.
  const auto deviceList = [&](CAudDevBase* device, const char* side) {
    if (!device) return keld::kNullPointer;
    for (uint32_t i = 0; i < count; ++i) {
      // Each name is read within its record, terminated or not.
      const size_t n = strnlen(records[i].name, sizeof(records[i].name));
      KELD_LOG(kKeldInfo, "[CMOXTopo][Info][Cnof][%s][%.*s]\n", side, static_cast<int>(n),
               records[i].name);
    }
    KELD_LOG(kKeldInfo, "[CMOXTopo][Info][Cnof][%s] start recvdevInfo\n", side);
    return device->SetDeviceList(records, static_cast<int32_t>(count));
  };
  switch (kind) {
    case kInfoCaptureDevices:
      return deviceList(capture_.get(), "Cap");
    case kInfoRenderDevices:
      return deviceList(render_.get(), "Rnd");
    case kInfoPath:
      // Only the first record counts, and its path is just logged; nothing is stored or passed to
      // a node.
      if (count > 0 && records[0].length > 0) {
        const size_t n = strnlen(records[0].name, sizeof(records[0].name));
        KELD_LOG(kKeldInfo, "[CMOXTopo][Info][PathInfo][%.*s]\n", static_cast<int>(n),
                 records[0].name);
        return keld::kOk;
      }
      KELD_LOG(kKeldWarning, "[CMOXTopo][Error][Info] Invaild Param\n");
      return keld::kGenericError;
    default:
      return keld::kGenericError;
  }
}

int32_t CMOXTopo::GetEnergyReport() {
  // The level and the error code share one return value, so a caller has to tell kNullPointer from
  // a level.
  return encoder_ ? static_cast<int32_t>(encoder_->level()) : keld::kNullPointer;
}

// Packs the nodes' flags into two words. Values are not masked to their slots, so one that is too
// wide spills into its neighbour.
void PackModuleReport(const ModuleReportValues& v, uint32_t& second, uint32_t& third) {
  // From bit 14 up: a has 3 bits, j 3, b 1, g 2, d 4, h1 3, and e the top 2. With a = 1 and b = 1
  // this sets bits 14 and 20, or 1064960. The OR keeps earlier bits, so a flag once reported stays
  // set.
  second |= ((((((v.e * 8 | v.h1) << 4 | v.d) << 2 | v.g) * 2 | v.b) << 3 | v.j) << 3 | v.a) << 14;
  // The low 15 bits gather c and, from bit 9, h2 on top of what was there. Bits 15 to 24 are
  // cleared, and f (from bit 25) and m (from bit 27) are replaced each time. Starting from 0, h2 =
  // 1, c = 3, f = 2 and m = 1 give 515 + (6 << 25) = 201327107.
  third = ((v.h2 << 9 | third | v.c) & 0x7FFF) | ((v.m * 4 | v.f) << 25);
}

int32_t CMOXTopo::GetModuleReport(uint64_t* out) {
  if (!out) return keld::kNullPointer;
  // Packing reads and rewrites moduleReport_, so two reports at once could lose accumulated bits
  // without the lock.
  ScopedLock hold(statsLock_);
  // The demultiplexer names no current channel: the first stream reports.
  const Stream& st = streams_.front();
  ModuleReportValues v;
  // A node that is absent reports 0, which cannot be told from a node without errors.
  v.a = fecSender_ ? fecSender_->encoder().error_flags() : 0;
  v.b = packetiser_ ? packetiser_->error_flags() : 0;
  v.c = encoder_ ? encoder_->GetCodecStatus() : 0;
  v.d = encoder_ ? encoder_->GetErrorFlags() : 0;
  v.e = netSource_ ? netSource_->error_flags() : 0;
  v.f = netSink_ ? netSink_->error_flags() : 0;
  v.g = st.decoder ? st.decoder->error_flags() : 0;
  v.h1 = st.autoDec ? st.autoDec->GetErrorFlags() : 0;
  v.h2 = st.autoDec ? st.autoDec->GetCodecStatus() : 0;
  v.m = mixer_ ? mixer_->errorFlags() : 0;
  // The error-correction decoder keeps no report value of its own: j stays 0.
  PackModuleReport(v, moduleReport_[1], moduleReport_[2]);
  *out = static_cast<uint64_t>(moduleReport_[2]) << 32 | moduleReport_[1];
  return keld::kOk;
}

namespace {
constexpr char kSpatializerMissing[] = "[CMOXTopo][ERROR] EnableSpatializer null";
}  // namespace

// kOk means only that a stream and the mixer exist; the requested state is ignored and nothing is
// switched.
int32_t CMOXTopo::EnableSpatializer(bool) { return SpatializerCheck(kSpatializerMissing); }
bool CMOXTopo::IsEnableSpatializer() {
  // Called just for its warning; the answer is false either way.
  SpatializerCheck(kSpatializerMissing);
  return false;
}
int32_t CMOXTopo::UpdateSpatializer() { return SpatializerCheck(kSpatializerMissing); }
int32_t CMOXTopo::UpdateSpatializerXyz() {
  return SpatializerCheck("[ERROR] UpdateSpatializer_xyz null");
}

// Spatial audio is not supported: the operations only check that the graph has its mixer.
int32_t CMOXTopo::SpatializerCheck(const char* missing) {
  if (!streams_.empty() && mixer_) return keld::kOk;
  KELD_LOG(kKeldWarning, "%s", missing);
  return keld::kGenericError;
}

int32_t CMOXTopo::GetEngineStat(EngineStatRecord* out) {
  if (!out) return keld::kNullPointer;
  *out = EngineStatRecord{};
  out->sendQueueHighWater = netSink_ ? netSink_->queue_high_water() : 0;
  // Capped at the number of streams the speech break statistics hold, so a reader who loops up to
  // this value stays within them.
  out->statisticsStreams = std::min(stream_count(), SpeechBreakStats::kStreams);
  return keld::kOk;
}

int32_t CMOXTopo::GetReservedStat(void* record) {
  if (!record) return keld::kNullPointer;
  // The caller's buffer must have at least kReservedStatBytes bytes; the untyped pointer gives no
  // way to check that.
  std::memset(record, 0, kReservedStatBytes);
  return keld::kOk;
}

int32_t CMOXTopo::SetContextText(const char* text) {
  if (!text) return keld::kNullPointer;
  // Longer text is cut without an error to kContextTextBytes - 1 characters. strnlen reads no
  // further than that, so such text need not be terminated.
  contextText_.assign(text, strnlen(text, kContextTextBytes - 1));
  return keld::kOk;
}
