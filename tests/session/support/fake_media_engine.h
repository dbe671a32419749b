// A media engine of the test's own: it records what the session asks of it and lets the test
// play the engine's threads by calling the sink it was given.
#pragma once

#include <mutex>
#include <vector>

#include "session/media/media_engine.h"

namespace session_test {

// Stands in for the media engine in session tests by storing what each call passes and answering
// from fields the test fills in beforehand. SetSink keeps a reference that the test fetches
// through sink() to call back as the engine would. Packets go from ReceiveNetData into a list that
// Taken copies out. The sink and the packets share one mutex, since they may be touched from
// different threads.
class FakeMediaEngine final : public IMultiMediaEngine {
 public:
  struct Received {
    uint64_t member;
    uint32_t seq;
    std::vector<uint8_t> data;
  };

  bool SetSink(IMediaEngineSink* sink) override {
    std::lock_guard<std::mutex> hold(mutex);
    sink_ = AVScopePtr<IMediaEngineSink>::Retain(sink);
    return true;
  }
  // Hands out a reference of its own, so the caller uses the sink after the lock is released and a
  // callback may reenter ReceiveNetData without deadlock.
  AVScopePtr<IMediaEngineSink> sink() {
    std::lock_guard<std::mutex> hold(mutex);
    return sink_;
  }
  bool SetSelfUin(uint64_t uin) override {
    self_uin = uin;
    return true;
  }
  void Start() override { started = true; }
  void Stop() override { started = false; }
  uint32_t EnableMic(bool on) override {
    mic.push_back(on);
    return 0;
  }
  uint32_t EnableNetStream(bool on) override {
    net_stream.push_back(on);
    return 0;
  }
  void GetAudParam(AudioInfoRecord* out) override {
    if (out) *out = info;
  }
  bool SetAudParam(const AudioParamRecord* record) override {
    // Refuses null and a repeat of the last accepted record, but not of an older one: A, A, B, A
    // leaves A, B, A in `applied`.
    if (!record || (applied.size() && applied.back() == *record)) return false;
    applied.push_back(*record);
    return true;
  }
  bool ReceiveNetData(uint64_t member, uint32_t seq, std::span<const uint8_t> data,
                      uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex);
    // Copies the bytes, because the span only borrows the caller's buffer.
    received.push_back({member, seq, {data.begin(), data.end()}});
    return true;
  }
  // Returns a copy and leaves the list as it is, so a later call gives the earlier packets again.
  std::vector<Received> Taken() {
    std::lock_guard<std::mutex> hold(mutex);
    return received;
  }
  bool GetEngineStatText(char*, uint32_t) override { return true; }
  void GetAudioStat(AudioStatInfo* out, bool) override {
    if (out) *out = stat;
  }
  void SetArqParam(uint32_t value, uint16_t extra) override {
    arq_value = value;
    arq_extra = extra;
  }
  // Follows the last accepted record, and is 0 until there is one.
  uint32_t GetKThreshold() override { return applied.empty() ? 0 : applied.back().k_threshold; }
  bool GetSmallStat(uint32_t out[4]) override {
    for (int i = 0; i < 4; ++i) out[i] = small[i];
    return true;
  }
  void GetQualityHistograms(uint64_t* a, uint64_t* b, uint64_t* c) override {
    *a = histograms[0];
    *b = histograms[1];
    *c = histograms[2];
  }

  std::mutex mutex;
  uint64_t self_uin = 0;
  bool started = false;
  std::vector<bool> mic;
  std::vector<bool> net_stream;
  std::vector<AudioParamRecord> applied;
  AudioInfoRecord info;
  AudioStatInfo stat;
  uint32_t arq_value = 0;
  uint16_t arq_extra = 0;
  uint32_t small[4] = {};
  uint64_t histograms[3] = {};

 private:
  AVScopePtr<IMediaEngineSink> sink_;
  std::vector<Received> received;
};

}  // namespace session_test
