// The second node of every receive chain: it takes one voice packet at a time, checks its kind
// and codec, gives the chain's output the stream type of the packet's codec, and hands the
// packet's codec frames downstream one buffer per frame, each with its own media time and
// header time stamp (a packet of several frames covers 20 ms per frame), the sender and the FEC
// words. It drops the packets of users whose receive state was cleared, and every 20 frames
// tells the engine who is talking.
//
// Data calls run on the receive graph's thread; the cleared-user list is changed from the
// thread that drives the engine and has its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/graph/xform_parser.h"
#include "audio/packet/format/packet_format.h"
#include "platform/os/lock.h"

class CMOXDec final : public CXFormParserBase {
 public:
  static constexpr uint32_t kInputBytes = 2560;
  static constexpr uint32_t kOutputBytes = 512;
  static constexpr int kTalkEveryFrames = 20;
  static constexpr uint32_t kFrameMs = 20;
  static constexpr uint32_t kErrorBadPin = 1u << 0;
  static constexpr uint32_t kErrorNoMemory = 1u << 1;
  static constexpr uint32_t kEventMemberAudio = 3000;
  static constexpr uint32_t kEventTalking = 3001;

  CMOXDec();
  ~CMOXDec() override;

  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  int32_t StopParser() override;
  int32_t EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t CheckInputType(CParStrmType* type) override;
  int32_t CheckOutputType(CParStrmType* type) override;

  void UpdateClearedUser(bool remove, uint32_t low, uint32_t high);
  uint32_t error_flags() const { return errorFlags_; }

 private:
  void Release();
  void SendTalkNotice();
  bool IsCleared(uint64_t user);

  AVScopePtr<CDatBuf> held_;
  keld_fmt_info header_{};
  uint32_t frameOffset_ = 0;
  uint32_t frameLength_ = 0;
  uint32_t frameIndex_ = 0;
  uint32_t frameSamples_ = 160;
  uint64_t frameTime_ = 0;
  uint64_t arrivalTime_ = 0;
  uint32_t captureTimeMs_ = 0;
  uint64_t sender_ = 0;
  AVScopePtr<CParStrmType> outType_;
  uint8_t typeCodec_ = 0xFF, typeChannels_ = 0, typeMode_ = 0xFF;
  std::array<uint64_t, kMaxExtIds> ids_{};
  uint8_t idCount_ = 0;
  int talkCountdown_ = 1;
  bool eosPending_ = false;
  DatBufFecWords fec_;
  uint32_t senderSeq_ = 0;
  uint32_t recvIndex_ = 0;
  uint32_t errorFlags_ = 0;
  CKYBLock clearedLock_;
  std::vector<uint64_t> cleared_;
};
