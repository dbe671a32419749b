// Splits the stream of received voice packets by sender: each sender gets one of a fixed number
// of channels, and its packets leave through that channel's output pin, which feeds one receive
// chain. Channels of senders that fall silent are closed (sooner after their end of stream);
// when every channel is busy, a new sender takes over the one heard least recently once that
// has been quiet for a second. A channel given to a new sender first yields an end-of-stream
// marker (no bytes), so that its chain restarts.
//
// No lock: ProcessInput runs on the network source's thread and the framework drains the output
// pins on the same thread; the topology reads the channel table from its own calls.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/graph/parser.h"
#include "audio/graph/parser_context.h"

struct CDmxCh {
  enum State : uint32_t { kFree = 0, kInUse = 1, kEnded = 2 };
  uint32_t state = kFree;
  bool restart = true;      // the next pull yields an end-of-stream marker
  uint64_t lastPacket = 0;  // 100 ns
  uint64_t userId = 0;
  AVScopePtr<CDatBuf> pending;
  int64_t eosDelayMs = 0;  // shortens the silence limit after an end of stream

  void Reset() { *this = CDmxCh(); }
};

class CDmx final : public CParserBase {
 public:
  static constexpr uint32_t kDefaultChannels = 6;
  static constexpr uint32_t kBlockBytes = 2560;
  static constexpr int64_t kSilenceLimitMs = 5000;
  static constexpr int64_t kEosDelayBaseMs = 4800;
  static constexpr uint64_t kTakeOverQuiet100ns = 10000000;  // 1 s
  static constexpr uint32_t kEventMemberAudio = 3000;
  static constexpr uint32_t kEventChannelClosed = 3002;

  explicit CDmx(uint32_t channels = kDefaultChannels);
  ~CDmx() override;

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

  // Resizes the table; every channel starts afresh. Nothing happens for the same count.
  void SetChannelCount(uint32_t count);
  // Listens for closed channels (event 3002) from the next start on.
  void SetChannelClosedListener(IParEventSink* listener) { listener_ = listener; }

  uint32_t channel_count() const { return static_cast<uint32_t>(channels_.size()); }
  const CDmxCh& channel(uint32_t i) const { return channels_[i]; }
  int32_t last_result() const { return lastResult_; }

 private:
  struct Decoded {
    uint64_t key = 0;
    bool endOfStream = false;
  };
  int32_t DecodePacket(CDatBuf* buffer, Decoded* out);
  void PurgeChannels(uint64_t now);
  int32_t SelectChannel(uint64_t key, bool endOfStream, uint64_t time, int32_t* code);
  void NotifyChannelChanged(uint32_t index, uint64_t userId, bool enter);
  uint64_t Now() const;

  std::vector<CDmxCh> channels_;
  uint32_t lastChosen_ = 0;
  int32_t lastResult_ = -1;
  IParEventSink* listener_ = nullptr;
  bool listenerAdded_ = false;
};
