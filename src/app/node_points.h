// The points of a room visit that the application layer records in the node report.
#pragma once

#include <cstdint>

#include "services/reports/node_wrapper.h"

namespace nsvyra::av {

inline constexpr uint32_t kPathStart = 1000;
inline constexpr uint32_t kPathEnter = 10000;
inline constexpr uint32_t kPathExit = 40000;
inline constexpr uint32_t kPathAfterExit = 50000;

// Records node `node` of `path` with `result`; nothing once the report is gone.
inline void RecordNode(uint32_t path, uint32_t node, int32_t result = 0) {
  AVScopePtr<AVNodeWrapper> wrapper;
  if (AVNodeWrapper::GetInstance(&wrapper)) wrapper->SetNodeInternal(path, node, result);
}

inline void ResetNodePath(uint32_t path) {
  AVScopePtr<AVNodeWrapper> wrapper;
  if (AVNodeWrapper::GetInstance(&wrapper))
    wrapper->ResetNodeInternal(AVNodeRecordType::kNode, path);
}

// The room info's first-video-frame flag: set while a visit runs.
inline void SetFirstVideoFrameFlag(bool on) {
  AVScopePtr<AVNodeWrapper> wrapper;
  if (AVNodeWrapper::GetInstance(&wrapper)) wrapper->SetNodeInternal(AVFirstVideoFrameFlag{on});
}

}  // namespace nsvyra::av
