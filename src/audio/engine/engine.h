// The audio engine object: it owns the voice-room topology (created on the first lookup of an
// id that needs it), starts and stops it, tracks readiness, turns topology events into
// notifications of the layer above, and answers its interfaces by id string.
//
// The interface objects live in an EngineSlot that outlives the engine: each call holds the
// engine for its length (EngineCall), and destroying the engine first detaches it from its slot
// and waits for the calls in progress. So a host thread that still holds an interface pointer
// while the task thread destroys the engine gets an error, never freed memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/engine/engine_interfaces.h"
#include "audio/engine/topology/voice_topology.h"
#include "audio/graph/signal.h"
#include "platform/os/lock.h"

class AccompanimentPlayers;
class CEngine;
class CKELDDataObserver;
class CKELDEngineStat;
struct EngineFacets;

// Where an engine's interfaces find it. Attach, Detach and EngineCall are thread-safe.
class EngineSlot {
 public:
  EngineSlot();
  ~EngineSlot();
  EngineSlot(const EngineSlot&) = delete;
  EngineSlot& operator=(const EngineSlot&) = delete;

  void Attach(CEngine* engine);
  // The engine is no longer reachable once this returns; calls in progress have ended.
  void Detach();
  EngineFacets& facets() { return *facets_; }

 private:
  friend class EngineCall;
  std::mutex mutex_;
  std::condition_variable idle_;
  CEngine* engine_ = nullptr;
  uint32_t calls_ = 0;
  std::unique_ptr<EngineFacets> facets_;
};

// Holds the slot's engine for the length of one call; false when there is none.
class EngineCall {
 public:
  explicit EngineCall(EngineSlot& slot);
  ~EngineCall();
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;
  explicit operator bool() const { return engine_ != nullptr; }
  CEngine* operator->() const { return engine_; }
  CEngine& operator*() const { return *engine_; }

 private:
  EngineSlot& slot_;
  CEngine* engine_;
};

class CEngine final : public CKELDConfigImpl, public SlotHolder, private ITopologyEvents {
 public:
  // The slot must outlive the engine; the engine attaches itself to it. `osVersion` is the
  // system's version code for the graph, 0 to ask the system (tests pass an older one).
  explicit CEngine(EngineSlot& slot, uint32_t osVersion = 0);
  ~CEngine();
  CEngine(const CEngine&) = delete;
  CEngine& operator=(const CEngine&) = delete;

  int32_t GetInterface(const char* id, void** out);

  // Configuration: commits the current features and creates the topology.
  int32_t ConfigRealise() override;
  int32_t MakeSureTopologyCreated();

  int32_t SetNotify(CSpeechNotify* notify);
  int32_t StartEngine();
  int32_t StopEngine();
  bool IsEngineReady();
  int32_t EnableMic(bool enable);
  int32_t EnableSpeaker(bool enable);
  uint32_t GetMicState();
  uint32_t GetSpeakerState();
  int32_t EnableVAD(bool enable);
  // The downlink: dropped with 0 until the engine is ready.
  int32_t ReceiveNetPacket(const uint8_t* data, uint32_t length);
  int32_t ReceiveNetPacketFromUser(const uint8_t* data, uint32_t length, uint32_t userLow,
                                   uint32_t userHigh, uint32_t playDelay, uint32_t captureTime,
                                   uint32_t sendSequence);
  int32_t ReceiveEOS(uint32_t userLow, uint32_t userHigh);
  int32_t ReceiveStreamEOS(uint32_t streamId);
  bool IsStarted();
  // Device lists and path records for the topology; refused once the engine is uninitialised.
  int32_t InfoRecv(uint32_t kind, const DeviceListEntry* records, uint32_t count);

  // Device selection with the affected side stopped and restarted around it.
  int32_t SelectSpeaker(int32_t index);
  int32_t SelectMic(int32_t index);

  // Null until the configuration is realised; then fixed until the engine goes.
  CMOXTopo* topology() const { return topoView_.load(std::memory_order_acquire); }
  CKYBLock& startStopLock();
  // The objects that go with the engine: reached by the interface objects during a call.
  CKELDEngineStat& stat() { return *stat_; }
  CKELDDataObserver& observer() { return *observer_; }
  AccompanimentPlayers& players() { return *players_; }

 private:
  void OnTopologyEvent(uint32_t event, uint32_t a, uint32_t b) override;
  void OnMemberVoice(uint64_t userId) override;
  int32_t Notify(uint32_t event, uint32_t a, uint32_t b);
  void OnEngineStart();
  // A node of the receive chain, capture or render is ready: kNotifyEngineReady once all three
  // are while the graph runs (with the milliseconds since the start), else 0.
  uint32_t OnParserReady(uint32_t event, uint32_t* ms);
  // Gives the system's name and version to the statistics, once, while the engine is being
  // made: a start on a host thread must not rewrite the texts that the quality tips read.
  void RecordSystem();
  // Logs the system's and the engine's versions.
  void ReportSystem();
  int32_t SelectDevice(bool speaker, int32_t index);
  // The statistics learn the selected device, its index and whether it is the default one.
  void RecordSelection(bool speaker, int32_t index);
  void OnDataObserverChanged();
  // The jitter buffers' playout delay, in ms, whenever it changes.
  void OnEngineStatSignal(int32_t playoutDelayMs);
  // Readies the topology for a start: the system's version in the log, then the graph's Init.
  int32_t InternalInitEngine();

  EngineSlot& slot_;
  const uint32_t osVersion_;
  std::unique_ptr<CMOXTopo> topo_;
  // What other threads read: written once the topology is whole.
  std::atomic<CMOXTopo*> topoView_{nullptr};
  CKELDEngineStat* stat_ = nullptr;
  CKELDDataObserver* observer_ = nullptr;
  std::unique_ptr<AccompanimentPlayers> players_;
  CKYBLock createLock_;  // recursive: MakeSureTopologyCreated calls ConfigRealise
  CKYBLock readyLock_;
  bool engineReady_ = false;  // these four under readyLock_
  bool jitterReady_ = false, captureReady_ = false, renderReady_ = false;
  uint32_t startTimeMs_ = 0;
  // What the reported device starting time counts from: the engine's creation.
  const uint32_t deviceStartReferenceMs_;
  bool vadSetting_ = false;
  struct Selection {
    std::string name;
    int32_t index = -1;
    bool isDefault = true;
  };
  Selection micSelection_, speakerSelection_;  // under the start/stop lock
  CKYBLock notifyLock_;
  CSpeechNotify* notify_ = nullptr;
};
