// The uplink's encoder node: takes 20 ms PCM frames, picks a row of the encoder table by the
// input format and the requested codec, and emits one coded packet per frame or per group of
// frames, stamped with the time of its first frame and, when something changed, with its new
// output type (DBF_TYPE_CHANGED) or a report of its settings (DBF_ENC_FORMAT).
//
// The topology changes the settings from the engine control thread through the setters below;
// they take effect at the next input frame. The data operations and the start and stop phases
// run on the graph's threads (the capture thread while streaming). The settings lock guards the
// settings and the replacement of the codec; coding itself runs outside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/codec/encoders/frame_encoder.h"
#include "audio/graph/xform_parser.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "platform/text/kyb_file.h"

class CKELDEngineStat;

class CAutoEnc final : public CXFormParserBase {
 public:
  explicit CAutoEnc(IClock& clock = SystemClock());
  ~CAutoEnc() override;

  int32_t EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t CheckInputType(CParStrmType* type) override;
  int32_t CheckOutputType(CParStrmType* type) override;
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  int32_t StopParser() override;
  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;

  // 0xFFFFFFFF after a refused type or a missing row, else the ORed codes of failed checks.
  uint32_t GetErrorFlags() const { return errorFlags_; }
  // The ORed statuses of the codecs that have stopped.
  uint32_t GetCodecStatus() const { return codecStatus_; }
  // The row in use, -1 for none.
  int32_t CurrentRow() const { return currentRow_; }

  // The requested codec type; with `any` set the first row of the input's format is used
  // whatever the type.
  int32_t SetCodec(uint32_t type, bool any);
  // Frames per packet (1 to 5; other values give 5); with `fixed` set every packet holds one.
  int32_t SetFrameCount(uint32_t frames, bool fixed);
  // With `automatic` set the row's default bit rate is used.
  void SetBitRate(bool automatic, uint32_t bitsPerSecond);
  // With `automatic` set the codec is told to expect no loss.
  void SetExpectedLoss(bool automatic, uint32_t percent);
  // The server's error-correction group: N data and M parity packets.
  void SetFecGroup(uint32_t groupData, uint32_t groupParity);
  // Each packet then carries the RMS level of its input.
  void EnableLevelReport(bool on);
  // The RMS level of the last frame while the report is on.
  uint16_t level() const { return level_.load(std::memory_order_relaxed); }

 private:
  int32_t SelectCodec() const;
  uint32_t FramesPerPacket() const;
  int32_t BitRate(int32_t row) const;
  // Creates the row's codec and reports it to the engine statistics; null without a row.
  std::unique_ptr<CEncBase> CreateCodec(int32_t row) const;
  // Under the settings lock.
  void ApplySettings();
  AVScopePtr<CParStrmType> OutputType() const;
  void MeterFrame(const int16_t* samples, uint32_t count);
  void OpenDump();

  IClock& clock_;
  // The engine statistics, looked up when the node starts; they outlive the graph.
  CKELDEngineStat* stat_ = nullptr;
  std::unique_ptr<CEncBase> codec_;
  uint64_t timeStamp_ = 0;
  uint32_t captureTimeMs_ = 0;
  bool outputPending_ = false;
  bool eosPending_ = false;
  int32_t currentRow_ = -1;
  bool codecChanged_ = false;

  mutable CKYBLock settingsLock_;
  bool settingsChanged_ = false;
  bool anyType_ = true;
  uint32_t requestedType_ = 0;
  bool autoBitRate_ = true;
  uint32_t bitRate_ = 0;
  uint32_t codecWord1_ = 0;
  uint32_t codecWord2_ = 1;
  bool fixedFraming_ = true;
  uint32_t framesPerPacket_ = 0;
  bool settingsApplied_ = false;
  bool formatReportPending_ = false;
  uint32_t framesOfPreviousPacket_ = 1;
  uint32_t expectedLoss_ = 0;
  bool autoLoss_ = true;
  uint32_t groupData_ = 0;
  uint32_t groupParity_ = 0;
  uint32_t codecDelayMs_ = 0;
  // Read by the topology's thread.
  std::atomic<uint32_t> errorFlags_{0};
  std::atomic<uint32_t> codecStatus_{0};
  std::atomic<bool> levelReport_{false};
  std::atomic<uint16_t> level_{0};

  KybFile dump_;
  bool dumpOn_ = false;

  // The input meter: the peak of each of five periods of 300 frames, logged every 30 s.
  uint32_t meterFrames_ = 0;
  int16_t meterPeaks_[5] = {};
  uint32_t meterPeriod_ = 0;
};
