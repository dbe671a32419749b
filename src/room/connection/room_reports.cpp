#include "room/connection/room_reports.h"

#include "room/connection/connect_counters.h"
#include "services/reports/node_wrapper.h"

RoomConnectCounters& GetRoomConnectCounters() {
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
  change(*record);
}
