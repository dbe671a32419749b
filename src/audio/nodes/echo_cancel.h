// The echo-cancellation node, first in the send chain. The capture node pushes each captured
// frame into input pin 0; the splitter in front of the speakers pushes each played frame into
// input pin 1 as the far-end reference. For each captured frame the node finds the stretch of
// reference that was playing when the frame was recorded, hands both to the echo-canceller
// module (which also suppresses noise) and gives the cleaned frame to pre-processing through
// output pin 0. Output pin 1 hands out the last reference frame unchanged.
//
// Two ways of matching the reference: by time stamp (Vista and later: captured arrival times
// and played time stamps on one render clock), or in arrival order, leaving the canceller's own
// delay search to find the echo (older systems and virtual machines).
//
// Pin 0 runs on the capture thread, pin 1 on the render thread. Everything that touches the
// module, the reference store and the pin types runs under one node lock; the switches are
// atomic words that the topology writes from its control thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "audio/dsp/echo/aecm_aec.h"
#include "audio/graph/buffer_queue.h"
#include "audio/graph/parser.h"
#include "audio/nodes/echo_reference.h"
#include "audio/nodes/format_list.h"
#include "audio/nodes/owned_converter.h"
#include "platform/os/lock.h"

// What GetAecStatus reports of the canceller.
struct AecStatus {
  int32_t hypervisor;
  int32_t renderMinusCapture;
  int32_t leak10ms;
  uint8_t delayShares[8];
  uint32_t captureStatus;
  uint32_t renderStatus;
};

// Machine types, the little-endian reading of four letters.
inline constexpr uint32_t kMachineVistaModelA = 0x55555557;  // "WUUU"
inline constexpr uint32_t kMachineVista = 0x55555556;        // "VUUU"
inline constexpr uint32_t kMachineOlder = 0x55555555;        // "UUUU"
inline constexpr uint32_t kMachineOlderModelB = 0x55555554;  // "TUUU"

// The first OS version code that matches by time stamp (Vista).
inline constexpr uint32_t kTimeStampPathVersion = 10060000;

class CSpeexEC final : public CParserBase {
 public:
  static constexpr uint32_t kMaxFrameBytes = 15360;  // 20 ms of 192000 Hz stereo
  static constexpr uint32_t kFarendQueueLimit = 100;

  // `osVersion` 0 asks the system at start; tests pass a version code.
  explicit CSpeexEC(uint32_t osVersion = 0);
  ~CSpeexEC() override;

  int32_t GetInPinCount(uint32_t* count) override;
  int32_t GetOutPinCount(uint32_t* count) override;
  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetInputType(uint32_t pin, CParStrmType* type) override;
  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetOutputType(uint32_t pin, CParStrmType* type) override;
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  int32_t StopParser() override;

  int32_t EnableEC(bool on);
  int32_t EnableNS(bool on);
  bool ecOn() const { return ecOn_.load(); }
  bool nsOn() const { return nsOn_.load(); }
  // "OptAecLevel" (0..3) and "OptAnsLevel" (0..3), 4-byte values.
  int32_t SetAecOption(const char* name, const void* value, int32_t size);
  int32_t GetAecOption(const char* name, void* value, int32_t size);
  int32_t GetAecStatus(AecStatus* out);
  // The audio format that the topology last asked of the devices, recorded as pending for the
  // far end. Any thread.
  struct FarendFormat {
    uint32_t rate = 0;
    uint32_t channels = 0;
    bool pending = false;
  };
  void SetFarendFormat(uint32_t rate, uint32_t channels);
  FarendFormat farendFormat();

  bool timeStampPath() const { return !xpOrVm_; }
  uint32_t machineType() const { return machineType_; }
  // The canceller's delay in ms (0 without a module).
  int32_t delayMs();

 private:
  int32_t ECReInit();
  int32_t CheckStrmType(uint32_t pin, CParStrmType* type);
  bool FormatsValid() const;
  void AlignTS(uint64_t streamTime, uint64_t clockTime);
  int32_t CancelEchoWin7Up(CDatBuf* out);
  int32_t CancelEchoXPorVM(CDatBuf* out);
  int32_t FeedFarendFromQueue();
  // Runs the module over the mono capture in capture_ and writes the output buffer.
  int32_t RunModule(CDatBuf* out, int32_t samples);
  void SetMode();
  void CountDelay();
  void UpdateJack();
  void OpenDumps();
  void CloseDumps();
  bool Dumping() const { return dumpCap_ != nullptr; }
  // The captured frame as mono in capture_, from the held buffer; its samples, or -1.
  int32_t CaptureToMono();
  void ReportRnnMode();
  static int32_t StereoToMono(const int16_t* in, int32_t n, int16_t* out);

  CKYBLock lock_;
  CKYBLock formatLock_;
  FarendFormat farendFormat_;
  AVScopePtr<CPCMStrmType> refType_, capType_, outType_;
  AVScopePtr<CDatBuf> heldCapture_, heldReference_;
  bool alignStarted_ = false;
  int64_t alignOffset_ = 0;
  bool driftPending_ = false;
  uint32_t align1Count_ = 0, align2Count_ = 0;
  CECRefSignal reference_;
  int16_t silence_[kMaxFrameBytes / 2] = {};
  OwnedConverter converter_;
  bool outputTypeChanged_ = false;
  std::FILE* dumpCap_ = nullptr;
  std::FILE* dumpRend_ = nullptr;
  std::FILE* dumpOut_ = nullptr;
  int32_t surplus_ = 0;
  int32_t leak10ms_ = 0;
  uint8_t shares_[8] = {};
  uint32_t buckets_[8] = {};
  uint32_t bucketTotal_ = 0;
  uint32_t captureFrames_ = 0, referenceFrames_ = 0;
  uint32_t machineType_ = 0;
  bool jack35_ = false;
  uint32_t inputCalls_ = 0;
  CSafeBufDeque farendQueue_;
  uint32_t queueOut_ = 0, queueIn_ = 0;
  bool xpOrVm_ = false;
  bool catchUp_ = false;
  bool dumpMarker_ = false;
  bool rnnMarker_ = false;
  bool outTypeUnset_ = true, refTypeUnset_ = true, capTypeUnset_ = true;
  Aecm_aec* module_ = nullptr;
  // The module took the current rates; false after a refused rate, so frames pass through.
  bool moduleReady_ = false;
  // The far end went to the module the last frame.
  bool farFedWithEc_ = false;
  uint32_t lastCaptureTick_ = 0, lastReferenceTick_ = 0;
  std::atomic<bool> ecOn_{true};
  std::atomic<bool> nsOn_{true};
  bool formatsValid_ = true;
  uint32_t osVersion_;
  int16_t capture_[kMaxFrameBytes / 2] = {};
  int16_t far_[kMaxFrameBytes / 2] = {};
  int16_t output_[kMaxFrameBytes / 2] = {};
};
