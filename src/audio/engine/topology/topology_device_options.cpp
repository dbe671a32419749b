// The device facts and options that the layers above read and set through the graph: the
// capture node's line input, microphone boost and virtual gain, the kinds and flags of both
// device nodes, the older systems' playout source, and the pre-processing node's modes.
#include <array>
#include <cstring>

#include "audio/device/capture_base.h"
#include "audio/device/render_base.h"
#include "audio/engine/topology/voice_topology.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/nodes/prep.h"

namespace {

// The device nodes' names, in the order of their kind numbers.
constexpr std::array<const char*, 4> kCaptureKinds = {"WinWasapiCapture", "DSIn", "WaveIn",
                                                      "InDevWrap"};
constexpr std::array<const char*, 4> kRenderKinds = {"WinWasapiRender", "DSOut", "WaveOut",
                                                     "OutDevWrap"};

template <size_t N>
int32_t KindIndex(const std::array<const char*, N>& kinds, const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < N; ++i) {
    if (std::strcmp(kinds[i], name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

int32_t CMOXTopo::CapDevOption38() {
  if (!capture_ || !render_) return keld::kNullPointer;
  return capture_->HasLineCapture();
}

int32_t CMOXTopo::CapDevOption47(int32_t mode) {
  return capture_ ? capture_->SetMicBoostLevel(mode) : keld::kNullPointer;
}

int32_t CMOXTopo::CapDevOption57(uint32_t mode) {
  return capture_ ? capture_->SetVirtualMicGainMode(mode) : keld::kNullPointer;
}

int32_t CMOXTopo::SetVirtualMicGain(uint32_t volume) {
  return capture_ ? capture_->SetVirtual_Mic_Gain(volume) : keld::kNullPointer;
}

int32_t CMOXTopo::GetCapDevInfo46(CaptureBoostInfo* out) {
  if (!out) return keld::kNullPointer;
  if (!capture_) return keld::kNullPointer;
  float* v = out->value;
  capture_->GetMicBoostLevel(&v[0], &v[1], &v[2], &v[3]);
  // The canceller's status shows the boost level.
  captureDeviceInfo_.store(v[0]);
  return keld::kOk;
}

int32_t CMOXTopo::GetCapDevType() const {
  return capture_ ? KindIndex(kCaptureKinds, capture_->GetName()) : -1;
}

int32_t CMOXTopo::GetRndDevType() const {
  return render_ ? KindIndex(kRenderKinds, render_->GetName()) : -1;
}

int32_t CMOXTopo::GetCapDevValue24() const {
  return capture_ ? capture_->GetDevFlag() : keld::kNullPointer;
}

int32_t CMOXTopo::GetRndDevValue24() const {
  return render_ ? render_->GetDevFlag() : keld::kNullPointer;
}

int32_t CMOXTopo::SetSrcWaveOutDev(uint32_t value) {
  if (!render_) return keld::kNullPointer;
  return windowsXp_ ? render_->SetSrcWaveOutDev(value) : keld::kGenericError;
}

int32_t CMOXTopo::GetSrcWaveOutDev(uint32_t* value) {
  if (!render_) return keld::kNullPointer;
  if (!value) return keld::kNullPointer;
  return windowsXp_ ? render_->GetSrcWaveOutDev(value) : keld::kGenericError;
}

int32_t CMOXTopo::EnableAGCW(bool) {
  KELD_LOG(kKeldInfo, "[CMOXTopo]Not Support AgcW\n");
  return keld::kGenericError;
}

int32_t CMOXTopo::CheckPrepNode() const { return prep_ ? keld::kOk : keld::kNullPointer; }

int32_t CMOXTopo::CheckNetSrc() const { return netSource_ ? keld::kOk : keld::kNullPointer; }

int32_t CMOXTopo::SetPrepDevVolMode(int32_t on) {
  if (prep_) prep_->SetDevVolMode(on);
  return on;
}

int32_t CMOXTopo::SetPrepKeepProcessed(int32_t on) {
  if (prep_) prep_->SetKeepProcessed(on);
  return on;
}
