// The audio engine's result codes and their texts. Every operation of the processing graph
// answers one of these; 3 and 4 are not errors but tell a caller that a node has nothing more to
// give or needs input first. Free of state; callable from any thread.
#pragma once

#include <cstdint>

namespace keld {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFalse = 1;
inline constexpr int32_t kMoreItems = 2;
inline constexpr int32_t kNoMoreItems = 3;
inline constexpr int32_t kNeedInput = 4;
// ProcessInput took the input and there is nothing to drain now.
inline constexpr int32_t kInputTaken = 7;
inline constexpr int32_t kGenericError = -1;

inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t kNullPointer = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80000002u);
inline constexpr int32_t kTopoBuildError = static_cast<int32_t>(0x80000003u);
inline constexpr int32_t kEngineStartError = static_cast<int32_t>(0x80000004u);
inline constexpr int32_t kEngineStopError = static_cast<int32_t>(0x80000005u);
inline constexpr int32_t kItemNotFound = static_cast<int32_t>(0x80000006u);

inline constexpr int32_t kCaptureCreateError = static_cast<int32_t>(0x80010000u);
inline constexpr int32_t kCaptureInitError = static_cast<int32_t>(0x80010001u);
inline constexpr int32_t kCaptureStartError = static_cast<int32_t>(0x80010002u);
inline constexpr int32_t kRendererCreateError = static_cast<int32_t>(0x80010003u);
inline constexpr int32_t kRendererInitError = static_cast<int32_t>(0x80010004u);
inline constexpr int32_t kRendererStartError = static_cast<int32_t>(0x80010005u);

inline constexpr int32_t kTopologyError = static_cast<int32_t>(0x80020000u);
inline constexpr int32_t kTopologyWarning = 0x00020000;

}  // namespace keld

// The text of a result code for log lines; "Unknown Error" for a code of no table.
const char* GetErrorText(int32_t code);
