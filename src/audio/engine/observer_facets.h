// The interface objects that reach the engine's configuration, its statistics, its data
// observer and its players. Each holds the engine for the length of a call, so the objects
// behind them, which go with the engine, are never used after it: without an engine an
// operation answers 0x80000001 (false, 0.0 or -1 where its type says so).
#pragma once

#include <cstdint>

#include "audio/engine/accompaniment/accompaniment_players.h"
#include "audio/engine/engine_facets.h"
#include "audio/engine/facet_call.h"
#include "audio/graph/result.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"

namespace facet {
// The header's 0x80000001 as an unsigned value. WithEngine takes its return type from the fallback
// it is given, so the methods that return uint32_t pass this constant rather than kNullPointer,
// and the result stays a uint32_t on its way out.
inline constexpr uint32_t kNoEngine = static_cast<uint32_t>(keld::kNullPointer);
}  // namespace facet

// Forwards the configuration steps to the engine itself. Each step takes and lets go of the engine
// on its own, so nothing holds it between ConfigBegin and ConfigRealise: a step in the middle can
// find the slot empty and answer kNullPointer though the earlier ones succeeded. Callers must
// check the result of each step.
class EngineFacets::Config final : public CKELDConfiguration {
 public:
  explicit Config(EngineSlot& slot) : slot_(slot) {}
  int32_t ConfigBegin() override {
    return Run([](CEngine& e) { return e.ConfigBegin(); });
  }
  int32_t ConfigIncludeFeature(const char* name) override {
    return Run([&](CEngine& e) { return e.ConfigIncludeFeature(name); });
  }
  int32_t ConfigExcludeFeature(const char* name) override {
    return Run([&](CEngine& e) { return e.ConfigExcludeFeature(name); });
  }
  int32_t ConfigRealise() override {
    return Run([](CEngine& e) { return e.ConfigRealise(); });
  }

 private:
  template <class F>
  int32_t Run(F&& f) {
    // `f` runs while the EngineCall inside WithEngine is still in scope, and only an int32_t comes
    // out, so no reference to the engine leaves this method.
    return facet::WithEngine(slot_, keld::kNullPointer, f);
  }
  // Not owned: the slot must outlive this object. Keeping the slot and not a CEngine pointer lets
  // one object serve whichever engine the slot has at each call.
  EngineSlot& slot_;
};

// Reaches the statistics object through e.stat(). Operations that go through Run answer kNoEngine
// without an engine; the four methods that call WithEngine directly name their own fallback, 0 or
// -1.
class EngineFacets::Stat final : public CKELDEngieStatInterface {
 public:
  explicit Stat(EngineSlot& slot) : slot_(slot) {}
  // Without an engine this answers 0 and leaves `text` untouched, not even terminated, so after a
  // 0 the buffer holds only what the caller put there.
  int32_t getAudioEngineStat(char* text, int32_t size) override {
    return facet::WithEngine(slot_, 0,
                             [&](CEngine& e) { return e.stat().getAudioEngineStat(text, size); });
  }
  uint32_t getAudioEngineInfo(AudioEngineInfo* record) override {
    return Run([&](CKELDEngineStat& s) { return s.getAudioEngineInfo(record); });
  }
  // `lo` comes before `hi` here and in GetDecChannelValue, while AddUin and RemoveUin of Data take
  // `high` first; all are uint32_t, so a swap compiles unnoticed. Without an engine `capture` and
  // `system` are not written.
  uint32_t getAudioSynChroInfoReport(uint32_t lo, uint32_t hi, uint32_t* capture,
                                     uint32_t* system) override {
    return Run(
        [&](CKELDEngineStat& s) { return s.getAudioSynChroInfoReport(lo, hi, capture, system); });
  }
  // The value and the missing-engine code share one return, so test for 0x80000001 before using
  // the result as a reading.
  uint32_t GetDecChannelValue(uint32_t lo, uint32_t hi) override {
    return Run([&](CKELDEngineStat& s) { return s.GetDecChannelValue(lo, hi); });
  }
  // The `u` matters: the fallback fixes the return type of WithEngine, and a plain 0 would send
  // the level through int. A result of 0 is either a level of 0 or no engine.
  uint32_t GetSendStreamLevel() override {
    return facet::WithEngine(slot_, 0u, [](CEngine& e) { return e.stat().GetSendStreamLevel(); });
  }
  uint32_t GetMicOnSeconds() override {
    return facet::WithEngine(slot_, 0u, [](CEngine& e) { return e.stat().GetMicOnSeconds(); });
  }
  uint32_t setRecvMixStrmCnt(int32_t count) override {
    return Run([&](CKELDEngineStat& s) { return s.setRecvMixStrmCnt(count); });
  }
  // -1 keeps a missing engine apart from a count of 0.
  int32_t getRecvMixStrmCnt() override {
    return facet::WithEngine(slot_, -1, [](CEngine& e) { return e.stat().getRecvMixStrmCnt(); });
  }
  uint32_t setInterruptOwner(int32_t owner) override {
    return Run([&](CKELDEngineStat& s) { return s.setInterruptOwner(owner); });
  }
  uint32_t setSpeakerStreamType(uint32_t type) override {
    return Run([&](CKELDEngineStat& s) { return s.setSpeakerStreamType(type); });
  }
  uint32_t EnableRnn(bool on) override {
    return Run([&](CKELDEngineStat& s) { return s.EnableRnn(on); });
  }
  uint32_t EnableNetStream(bool on) override {
    return Run([&](CKELDEngineStat& s) { return s.EnableNetStream(on); });
  }
  uint32_t MuteEngineOutput(bool mute) override {
    return Run([&](CKELDEngineStat& s) { return s.MuteEngineOutput(mute); });
  }
  uint32_t SetPttCaptureMode(uint8_t mode) override {
    return Run([&](CKELDEngineStat& s) { return s.SetPttCaptureMode(mode); });
  }

 private:
  // WithEngine supplies the CEngine, and the inner lambda narrows it to the statistics object and
  // hands that to `f`. Capturing `f` by reference works because the lambda is called before
  // WithEngine returns and is not stored.
  template <class F>
  uint32_t Run(F&& f) {
    return facet::WithEngine(slot_, facet::kNoEngine, [&](CEngine& e) { return f(e.stat()); });
  }
  EngineSlot& slot_;
};

// Forwards to the engine's CKELDDataObserver. The slot is the only state here, so there is no list
// of callbacks, volumes or switches: what is registered through this class is not carried over by
// it if the slot later has another engine.
class EngineFacets::Data final : public CKELDDataInterface {
 public:
  explicit Data(EngineSlot& slot) : slot_(slot) {}
  uint32_t reg(int32_t src, data_callback fcb, void* user, int32_t fadeInMs) override {
    return Run([&](CKELDDataObserver& o) { return o.reg(src, fcb, user, fadeInMs); });
  }
  // The request names `src` and `fcb` but not the `user` pointer given to reg, so one function
  // registered for a source with two `user` values cannot be told apart by this call.
  uint32_t unreg(int32_t src, data_callback fcb, int32_t fadeOutMs) override {
    return Run([&](CKELDDataObserver& o) { return o.unreg(src, fcb, fadeOutMs); });
  }
  uint32_t unreg_all(int32_t src) override {
    return Run([&](CKELDDataObserver& o) { return o.unreg_all(src); });
  }
  uint32_t enable(int32_t src, bool on) override {
    return Run([&](CKELDDataObserver& o) { return o.enable(src, on); });
  }
  // false covers two cases, a source that is not enabled and no engine. A caller that must tell
  // them apart needs the status of an operation that goes through Run.
  bool isEnabled(int32_t src) override {
    return Ask([&](CKELDDataObserver& o) { return o.isEnabled(src); });
  }
  uint32_t SetBluetoothCap(bool use) override {
    return Run([&](CKELDDataObserver& o) { return o.SetBluetoothCap(use); });
  }
  uint32_t AddUin(int32_t src, uint32_t high, uint32_t low) override {
    return Run([&](CKELDDataObserver& o) { return o.AddUin(src, high, low); });
  }
  uint32_t RemoveUin(int32_t src, uint32_t high, uint32_t low) override {
    return Run([&](CKELDDataObserver& o) { return o.RemoveUin(src, high, low); });
  }
  uint32_t ClearUins(int32_t src) override {
    return Run([&](CKELDDataObserver& o) { return o.ClearUins(src); });
  }
  uint32_t SetOutputFormat(int32_t src, const audio_param* format) override {
    return Run([&](CKELDDataObserver& o) { return o.SetOutputFormat(src, format); });
  }
  uint32_t GetOutputFormat(int32_t src, audio_param* format) override {
    return Run([&](CKELDDataObserver& o) { return o.GetOutputFormat(src, format); });
  }
  uint32_t SetVolume(int32_t src, data_callback fcb, float volume) override {
    return Run([&](CKELDDataObserver& o) { return o.SetVolume(src, fcb, volume); });
  }
  // The reading comes back through `volume` and the return value is only the status, so on
  // kNoEngine `*volume` keeps what it held. GetVolumeIndex and GetOutputFormat work the same way.
  uint32_t GetVolume(int32_t src, data_callback fcb, float* volume) override {
    return Run([&](CKELDDataObserver& o) { return o.GetVolume(src, fcb, volume); });
  }
  uint32_t SetVolumeIndex(int32_t src, data_callback fcb, int32_t index) override {
    return Run([&](CKELDDataObserver& o) { return o.SetVolumeIndex(src, fcb, index); });
  }
  uint32_t GetVolumeIndex(int32_t src, data_callback fcb, int32_t* index) override {
    return Run([&](CKELDDataObserver& o) { return o.GetVolumeIndex(src, fcb, index); });
  }
  // The lambda has finished with its by-reference captures before this returns. `rate`, `channels`
  // and `bits` are neighbours of one type, so the call inside must keep the order of the
  // signature; the compiler will not catch a swap.
  uint32_t ExternalFillCapBuffer(const void* buf, int32_t len, uint32_t rate, uint32_t channels,
                                 uint32_t bits) override {
    return Run([&](CKELDDataObserver& o) {
      return o.ExternalFillCapBuffer(buf, len, rate, channels, bits);
    });
  }
  // The result is signed, so this goes round Run: -1 stands for no engine and 0 stays usable as a
  // size.
  int32_t GetRingBufSize(int32_t src) override {
    return facet::WithEngine(slot_, -1,
                             [&](CEngine& e) { return e.observer().GetRingBufSize(src); });
  }
  int32_t GetBufferedSize(int32_t src) override {
    return facet::WithEngine(slot_, -1,
                             [&](CEngine& e) { return e.observer().GetBufferedSize(src); });
  }
  uint32_t EnableExternalCap(bool on) override {
    return Run([&](CKELDDataObserver& o) { return o.EnableExternalCap(on); });
  }
  bool IsExternalCapEnabled() override {
    return Ask([](CKELDDataObserver& o) { return o.IsExternalCapEnabled(); });
  }
  uint32_t EnableExternalRnd(bool on) override {
    return Run([&](CKELDDataObserver& o) { return o.EnableExternalRnd(on); });
  }
  bool IsExternalRndEnabled() override {
    return Ask([](CKELDDataObserver& o) { return o.IsExternalRndEnabled(); });
  }
  uint32_t ExternalPullRndBuffer(const void* buf, int32_t len, uint32_t rate, uint32_t channels,
                                 uint32_t bits) override {
    return Run([&](CKELDDataObserver& o) {
      return o.ExternalPullRndBuffer(buf, len, rate, channels, bits);
    });
  }
  uint32_t regPTT(int32_t type, data_callback fcb, void* user) override {
    return Run([&](CKELDDataObserver& o) { return o.regPTT(type, fcb, user); });
  }
  uint32_t unregPTT(int32_t type, data_callback fcb) override {
    return Run([&](CKELDDataObserver& o) { return o.unregPTT(type, fcb); });
  }
  uint32_t muteRealTimeCommnicationSend(bool mute) override {
    return Run([&](CKELDDataObserver& o) { return o.muteRealTimeCommnicationSend(mute); });
  }
  bool isMuteRealTimeCommnicationSend() override {
    return Ask([](CKELDDataObserver& o) { return o.isMuteRealTimeCommnicationSend(); });
  }
  uint32_t muteRealTimeCommnicationPlay(bool mute) override {
    return Run([&](CKELDDataObserver& o) { return o.muteRealTimeCommnicationPlay(mute); });
  }
  bool isMuteRealTimeCommnicationPlay() override {
    return Ask([](CKELDDataObserver& o) { return o.isMuteRealTimeCommnicationPlay(); });
  }

 private:
  template <class F>
  uint32_t Run(F&& f) {
    return facet::WithEngine(slot_, facet::kNoEngine, [&](CEngine& e) { return f(e.observer()); });
  }
  // The bool counterpart of Run. kNoEngine as the fallback would convert to true, and a missing
  // engine would then look like a switch that is on.
  template <class F>
  bool Ask(F&& f) {
    return facet::WithEngine(slot_, false, [&](CEngine& e) { return f(e.observer()); });
  }
  EngineSlot& slot_;
};

// Implements the same interface as the object it forwards to, the accompaniment player under
// e.players(). A call on `a` inside a lambda is therefore the player's method, not a call back
// into this class. Run serves the int32_t operations; the others name their own fallback.
class EngineFacets::FileAccompany final : public CKELDFileAccompyInterface {
 public:
  explicit FileAccompany(EngineSlot& slot) : slot_(slot) {}
  int32_t StartAccompany(const char* path, bool loopback, int32_t loopCount, int32_t duckerInMs,
                         int32_t duckerOutMs) override {
    return Run([&](CKELDFileAccompyInterface& a) {
      return a.StartAccompany(path, loopback, loopCount, duckerInMs, duckerOutMs);
    });
  }
  int32_t StopAccompany(int32_t duckerOutMs) override {
    return Run([&](CKELDFileAccompyInterface& a) { return a.StopAccompany(duckerOutMs); });
  }
  int32_t EnableSrc(int32_t which, bool enable) override {
    return Run([&](CKELDFileAccompyInterface& a) { return a.EnableSrc(which, enable); });
  }
  int32_t PauseAccompany() override {
    return Run([](CKELDFileAccompyInterface& a) { return a.PauseAccompany(); });
  }
  int32_t ResumeAccompany() override {
    return Run([](CKELDFileAccompyInterface& a) { return a.ResumeAccompany(); });
  }
  int32_t SetAccompanyVolumeDB(int32_t index) override {
    return Run([&](CKELDFileAccompyInterface& a) { return a.SetAccompanyVolumeDB(index); });
  }
  // Returns uint32_t while Run here returns int32_t, so it calls WithEngine itself with kNoEngine.
  // `*index` stays as it was when there is no engine.
  uint32_t GetAccompanyVolumeIndex(int32_t* index) override {
    return facet::WithEngine(slot_, facet::kNoEngine, [&](CEngine& e) {
      return e.players().accompaniment().GetAccompanyVolumeIndex(index);
    });
  }
  int32_t SetGlobalVolume(double volume) override {
    return Run([&](CKELDFileAccompyInterface& a) { return a.SetGlobalVolume(volume); });
  }
  // The fallback is 0.0 and not 0 because it sets the return type: with an int, a volume of 0.75
  // would come back as 0.
  double GetGlobalVolume() override {
    return facet::WithEngine(
        slot_, 0.0, [](CEngine& e) { return e.players().accompaniment().GetGlobalVolume(); });
  }
  // 0 is also the answer without an engine, so code that divides the played time by this total
  // must check for 0 first. This and GetCurrentPlayedTimeMs are read under separate holds and may
  // not belong to the same moment.
  uint32_t GetFileTotalTimeMs() override {
    return facet::WithEngine(
        slot_, 0u, [](CEngine& e) { return e.players().accompaniment().GetFileTotalTimeMs(); });
  }
  uint32_t GetCurrentPlayedTimeMs() override {
    return facet::WithEngine(
        slot_, 0u, [](CEngine& e) { return e.players().accompaniment().GetCurrentPlayedTimeMs(); });
  }
  // No engine reads as ended, so a loop that waits for the end of the file stops when the engine
  // goes.
  bool IsPlayEnd() override {
    return facet::WithEngine(slot_, true,
                             [](CEngine& e) { return e.players().accompaniment().IsPlayEnd(); });
  }
  int32_t SeekTo(int32_t ms) override {
    return Run([&](CKELDFileAccompyInterface& a) { return a.SeekTo(ms); });
  }

 private:
  template <class F>
  int32_t Run(F&& f) {
    return facet::WithEngine(slot_, keld::kNullPointer,
                             [&](CEngine& e) { return f(e.players().accompaniment()); });
  }
  EngineSlot& slot_;
};

// Passes on to the effects player, again through an interface both sides share. Run is for
// uint32_t results here, the reverse of FileAccompany; SetGlobalVolume, preloadEffect and
// unloadEffect return int32_t and so give kNullPointer to WithEngine directly.
class EngineFacets::Effect final : public CKELDEffectInterface {
 public:
  explicit Effect(EngineSlot& slot) : slot_(slot) {}
  double GetGlobalVolume() override {
    return facet::WithEngine(slot_, 0.0,
                             [](CEngine& e) { return e.players().effects().GetGlobalVolume(); });
  }
  int32_t SetGlobalVolume(double volume) override {
    return facet::WithEngine(slot_, keld::kNullPointer, [&](CEngine& e) {
      return e.players().effects().SetGlobalVolume(volume);
    });
  }
  // `pitch`, `pan` and `gain` are three doubles in a row, so a wrong order compiles without a
  // word.
  uint32_t playEffect(int32_t soundId, const char* path, bool loop, double pitch, double pan,
                      double gain) override {
    return Run([&](CKELDEffectInterface& x) {
      return x.playEffect(soundId, path, loop, pitch, pan, gain);
    });
  }
  uint32_t pauseEffect(int32_t soundId) override {
    return Run([&](CKELDEffectInterface& x) { return x.pauseEffect(soundId); });
  }
  uint32_t resumeEffect(int32_t soundId) override {
    return Run([&](CKELDEffectInterface& x) { return x.resumeEffect(soundId); });
  }
  // One hold covers the whole operation, unlike a caller's own loop over pauseEffect, where the
  // engine is taken afresh for each sound and could be gone partway.
  uint32_t pauseAllEffects() override {
    return Run([](CKELDEffectInterface& x) { return x.pauseAllEffects(); });
  }
  uint32_t resumeAllEffects() override {
    return Run([](CKELDEffectInterface& x) { return x.resumeAllEffects(); });
  }
  uint32_t stopEffect(int32_t soundId) override {
    return Run([&](CKELDEffectInterface& x) { return x.stopEffect(soundId); });
  }
  uint32_t stopAllEffects() override {
    return Run([](CKELDEffectInterface& x) { return x.stopAllEffects(); });
  }
  int32_t preloadEffect(int32_t soundId, const char* path) override {
    return facet::WithEngine(slot_, keld::kNullPointer, [&](CEngine& e) {
      return e.players().effects().preloadEffect(soundId, path);
    });
  }
  int32_t unloadEffect(int32_t soundId) override {
    return facet::WithEngine(slot_, keld::kNullPointer, [&](CEngine& e) {
      return e.players().effects().unloadEffect(soundId);
    });
  }
  uint32_t setVolumeOfEffect(int32_t soundId, double volume) override {
    return Run([&](CKELDEffectInterface& x) { return x.setVolumeOfEffect(soundId, volume); });
  }
  uint32_t selectEffectInterface(int32_t type) override {
    return Run([&](CKELDEffectInterface& x) { return x.selectEffectInterface(type); });
  }

 private:
  // Looks up the effects player on each call and keeps no reference to it, since the player goes
  // with the engine.
  template <class F>
  uint32_t Run(F&& f) {
    return facet::WithEngine(slot_, facet::kNoEngine,
                             [&](CEngine& e) { return f(e.players().effects()); });
  }
  EngineSlot& slot_;
};
