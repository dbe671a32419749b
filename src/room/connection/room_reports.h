// The room signalling's entries in the node report and the quality statistics.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "room/records/ability_option.h"
#include "services/reports/quality_statistics.h"

// Records node `node` of `path` with a result code; nothing once the process is shutting down.
void RoomRecordNode(uint32_t path, uint32_t node, int32_t ret_code);
void RoomResetNodePath(uint32_t path);
// Changes the quality statistics' record under its lock; nothing without the collector.
void RoomQualityRecord(const std::function<void(nsvyra::av::QualityStatRecord&)>& change);

// Hands a skip table of an enter or ability reply to the reliable-UDP transport (selector or
// microphone flag as the transport takes it); an empty table changes nothing.
void RoomApplySkipTable(const std::vector<tagUdtSkipEntry>& table, uint8_t selector);
// An IPv4 address in network byte order as dotted text.
std::string RoomDottedAddress(uint32_t address);
