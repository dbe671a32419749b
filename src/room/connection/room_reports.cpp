/*
 * Gives the room code free functions that reach process-wide services: connect counters, the node
 * report, the quality statistics and the reliable-UDP transport's settings. The report and
 * statistics services are looked up anew in each call, and a failed lookup drops the call
 * silently, so callers get no sign of it.
 */
#include "room/connection/room_reports.h"

#include "net/udt/inside_param.h"
#include "room/connection/connect_counters.h"
#include "services/reports/node_wrapper.h"

RoomConnectCounters& GetRoomConnectCounters() {
  // Built on the first call and shared by every caller afterwards; the language makes that first
  // construction thread-safe.
  static RoomConnectCounters counters;
  return counters;
}

void RoomRecordNode(uint32_t path, uint32_t node, int32_t ret_code) {
  AVScopePtr<nsvyra::av::AVNodeWrapper> nodes;
  if (nsvyra::av::AVNodeWrapper::GetInstance(&nodes)) nodes->SetNodeInternal(path, node, ret_code);
}

void RoomResetNodePath(uint32_t path) {
  AVScopePtr<nsvyra::av::AVNodeWrapper> nodes;
  if (nsvyra::av::AVNodeWrapper::GetInstance(&nodes)) {
    nodes->ResetNodeInternal(nsvyra::av::AVNodeRecordType::kNode, path);
  }
}

void RoomQualityRecord(const std::function<void(nsvyra::av::QualityStatRecord&)>& change) {
  AVScopePtr<nsvyra::av::ZUNQualityStatistics> statistics;
  if (!nsvyra::av::ZUNQualityStatistics::GetInstance(&statistics)) return;
  auto record = statistics->Record();
  // Runs before this function returns, so `change` must not keep the reference.
  change(*record);
}

void RoomApplySkipTable(const std::vector<tagUdtSkipEntry>& table, uint8_t selector) {
  if (table.empty()) return;
  std::vector<UDTSkipEntry> entries;
  for (const tagUdtSkipEntry& e : table) {
    entries.push_back({e.data_length_ms, e.frames_left, e.total_frames});
  }
  CUDTInsideParam::GetInstance().SetSkipInfoTable(entries.data(),
                                                  static_cast<uint32_t>(entries.size()), selector);
}

std::string RoomDottedAddress(uint32_t address) {
  const auto* b = reinterpret_cast<const uint8_t*>(&address);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}
