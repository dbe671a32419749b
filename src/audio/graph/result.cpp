#include "audio/graph/result.h"

#include <cstddef>

namespace {

struct ErrorText {
  int32_t code;
  const char* text;
};

// Searched in this order; the first match wins.
constexpr ErrorText kTopologyTexts[] = {
    {keld::kTopologyError, "Error MOX xxx"},
    {keld::kTopologyWarning, "Warning MOX ooo"},
};

constexpr ErrorText kDeviceTexts[] = {
    {keld::kCaptureCreateError, "Error Creating Audio Capture"},
    {keld::kCaptureInitError, "Error Initializing Audio Capture"},
    {keld::kCaptureStartError, "Error Starting Audio Capture"},
    {keld::kRendererCreateError, "Error Creating Audio Renderer"},
    {keld::kRendererInitError, "Error Initializing Audio Renderer"},
    {keld::kRendererStartError, "Error Starting Audio Renderer"},
};

constexpr ErrorText kGeneralTexts[] = {
    {keld::kOutOfMemory, "Out of Memory"},
    {keld::kNullPointer, "Null Pointer"},
    {keld::kInvalidArgument, "Invalid Argument"},
    {keld::kTopoBuildError, "Error Building Topo"},
    {keld::kEngineStartError, "Error Starting Engine"},
    {keld::kEngineStopError, "Error Stopping Engine"},
    {keld::kItemNotFound, "Item Not Found"},
    {keld::kOk, "OK"},
    {keld::kFalse, "False"},
    {keld::kMoreItems, "More Item(s)"},
    {keld::kNoMoreItems, "No More Item"},
    {keld::kNeedInput, "Need Input Data"},
    {-1, "Generic Error"},
    {-1, "Generic Error -1"},
    {-2, "Generic Error -2"},
    {-3, "Generic Error -3"},
    {-4, "Generic Error -4"},
    {-5, "Generic Error -5"},
    {-6, "Generic Error -6"},
    {-7, "Generic Error -7"},
    {-8, "Generic Error -8"},
    {-9, "Generic Error -9"},
};

template <size_t N>
const char* Find(const ErrorText (&table)[N], int32_t code) {
  for (const ErrorText& e : table) {
    if (e.code == code) return e.text;
  }
  return nullptr;
}

}  // namespace

const char* GetErrorText(int32_t code) {
  if (const char* t = Find(kTopologyTexts, code)) return t;
  if (const char* t = Find(kDeviceTexts, code)) return t;
  if (const char* t = Find(kGeneralTexts, code)) return t;
  return "Unknown Error";
}
