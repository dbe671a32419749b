// The interface objects of one engine slot: one object per interface id, each holding the
// slot's engine for the length of a call. Owned by the EngineSlot; found by id.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/engine/engine.h"
#include "audio/engine/engine_interfaces.h"

struct EngineFacets {
  explicit EngineFacets(EngineSlot& slot);

  // The interface of an id answered by a facet, or null.
  void* Find(const char* id);

  class Instance final : public CKELDInstance {
   public:
    explicit Instance(EngineSlot& slot) : slot_(slot) {}
    int32_t GetInterface(const char* id, void** out) override;

   private:
    EngineSlot& slot_;
  };

  class SpeechEngine;
  class MicControl;
  class SpeakerControl;
  class CodecConfig;
  class JitterCtrl;
  class Arq;
  class FecConfig;
  class SpeakerByUid;
  class Methods;
  class RsFec;
  class Config;
  class Stat;
  class Data;
  class FileAccompany;
  class Effect;
  class SpeechBreak;
  class ModuleReport;
  class HookSystemVolume;
  class AudioRoute;
  class InfoReceiver;
  class AecCtrl;
  class DspCtrl;
  class Loopback;
  class Spatializer;
  class EnergyReport;

  EngineSlot& slot;
  Instance instance;
  std::unique_ptr<SpeechEngine> mox;
  std::unique_ptr<MicControl> mic;
  std::unique_ptr<SpeakerControl> speaker;
  std::unique_ptr<CodecConfig> codecConfig;
  std::unique_ptr<JitterCtrl> jitter;
  std::unique_ptr<Arq> arq;
  std::unique_ptr<FecConfig> fecConfig;
  std::unique_ptr<SpeakerByUid> speakerByUid;
  std::unique_ptr<Methods> methods;
  std::unique_ptr<RsFec> rsFec;
  std::unique_ptr<Config> config;
  std::unique_ptr<Stat> stat;
  std::unique_ptr<Data> data;
  std::unique_ptr<FileAccompany> fileAccompany;
  std::unique_ptr<Effect> effect;
  std::unique_ptr<SpeechBreak> speechBreak;
  std::unique_ptr<ModuleReport> moduleReport;
  std::unique_ptr<HookSystemVolume> hookSystemVolume;
  std::unique_ptr<AudioRoute> audioRoute;
  std::unique_ptr<InfoReceiver> infoRecv;
  std::unique_ptr<AecCtrl> aecCtrl;
  std::unique_ptr<DspCtrl> dspCtrl;
  std::unique_ptr<Loopback> loopback;
  std::unique_ptr<Spatializer> spatializer;
  std::unique_ptr<EnergyReport> energyReport;
  ~EngineFacets();
};
