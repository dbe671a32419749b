// The first node of the receive graph. The engine hands it every voice packet received from the
// network; it copies the packet into a buffer of its output, stamps it with the sender and the
// times, queues it, and its own thread "CNetSrc" pushes the queued buffers one at a time into
// the demultiplexer, on whose thread the whole receive chain then runs. When nothing arrives
// for 8 s the thread pushes a null buffer as an idle tick. It also makes end-of-stream packets
// for a stream or a user on request.
//
// The receive calls come on the thread that delivers network data and hold the node lock,
// which also orders them against start and stop. The queue has its own lock; the thread holds
// no lock while it pushes.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/graph/buffer_queue.h"
#include "audio/graph/source_parser.h"
#include "audio/graph/sys_thread.h"
#include "audio/monitor/engine_stat.h"
#include "audio/packet/format/packet_dump.h"
#include "audio/packet/wake_semaphore.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"

class CNetSrc final : public CPushSrcParserBase, public CSysThread, public IStatTextSource {
 public:
  static constexpr uint32_t kOutputBytes = 6250;
  static constexpr uint32_t kIdleWaitMs = 8000;
  static constexpr uint64_t kTracePeriod100ns = 40000000;  // 4 s
  static constexpr uint32_t kErrorNoType = 1u << 0;
  static constexpr uint32_t kErrorNoBuffer = 1u << 1;
  static constexpr uint32_t kErrorTooLong = 1u << 2;
  static constexpr size_t kStatTextBytes = 512;

  // `idleWaitMs`: how long the thread waits for a packet before it sends an idle tick.
  explicit CNetSrc(const IClock& clock = SystemClock(), uint32_t idleWaitMs = kIdleWaitMs);
  ~CNetSrc() override;

  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetOutputType(uint32_t pin, CParStrmType* type) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t AfterStartParser() override;
  int32_t BeforeStopParser() override;

  // Each 0 when the packet was queued or the node is not started (then it is dropped), -1 when
  // no buffer could be had or the packet does not fit one.
  int32_t Receive(const uint8_t* bytes, uint32_t length);
  int32_t ReceiveFromUser(const uint8_t* bytes, uint32_t length, uint32_t userLow,
                          uint32_t userHigh, uint32_t playDelay, uint32_t captureTime,
                          uint32_t sendSequence);
  int32_t ReceiveEOS(uint32_t streamId);
  int32_t ReceiveUserEOS(uint32_t userLow, uint32_t userHigh);

  // Stands for the engine-wide pause flag (tests); packets from users are dropped while it is set.
  void SetPauseFlag(const std::atomic<bool>* paused) { paused_.store(paused); }

  const char* GetRecvStatText();
  int32_t AppendStatText(char* out, int32_t room) override;
  uint32_t error_flags() const { return errorFlags_.load(); }
  uint32_t delivered() const { return delivered_.load(); }
  uint32_t timeouts() const { return timeouts_.load(); }

 protected:
  int32_t SysThreadProc() override;

 private:
  struct Sender {
    bool known = false;
    uint32_t low = 0, high = 0, captureTime = 0, sendSequence = 0;
  };
  int32_t Queue(const uint8_t* bytes, uint32_t length, const Sender& sender, uint32_t flags,
                const char* firstLine);
  int32_t QueueEndOfStream(uint8_t flags, uint32_t id, const Sender& sender, uint32_t bufferFlags);
  void Stamp(CDatBuf* buffer, uint32_t flags);
  void Enqueue(CDatBuf* buffer);
  uint64_t ArrivalNow() const;
  // The flag given, else the engine's pause that the data observer holds.
  bool Paused() const;

  const IClock& clock_;
  const uint32_t idleWaitMs_;
  CKYBLock lock_;
  bool started_ = false;  // under lock_
  std::atomic<bool> stop_{true};
  CSafeBufDeque queue_;
  WakeSemaphore wake_;
  std::atomic<uint32_t> delivered_{0};
  std::atomic<uint32_t> timeouts_{0};
  std::atomic<uint32_t> lastReportCount_{0};
  uint64_t lastArrival_ = 0;
  uint64_t lastTrace_ = 0;
  uint32_t lastStatMs_ = 0;
  std::atomic<uint32_t> errorFlags_{0};
  std::atomic<const std::atomic<bool>*> paused_{nullptr};
  bool dumps_ = false;
  CMOXFile dump_;
  char statText_[kStatTextBytes] = {};
};
