// The eleven file players of the engine: the accompaniment (index 0) and ten sound-effect
// players (1 to 10), with the two interfaces that drive them. Each interface is its own facet
// object, because both have a SetGlobalVolume and a GetGlobalVolume that mean different
// things. The engine creates this next to the data observer and hands out the facets; it
// attaches itself to the observer, whose thread then stops players whose audio has ended and
// whose destruction stops them all.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/engine/accompaniment/accompany_interfaces.h"
#include "audio/engine/accompaniment/audio_file_accompany.h"
#include "audio/monitor/data_observer.h"
#include "platform/os/clock.h"

class AccompanimentPlayers final : public IDataObserverPlayers {
 public:
  AccompanimentPlayers(CKELDDataObserver& observer, IClock& clock = SystemClock());
  ~AccompanimentPlayers();
  AccompanimentPlayers(const AccompanimentPlayers&) = delete;
  AccompanimentPlayers& operator=(const AccompanimentPlayers&) = delete;

  CKELDFileAccompyInterface& accompaniment();
  CKELDEffectInterface& effects();
  // 0 is the accompaniment, 1 to 10 the effect players.
  CAudioFileAccompany& player(int32_t index) { return *players_[index]; }

  void WatchPlayers() override;
  void StopPlayers() override;
  void AppendPlayersStatus(char* out, int32_t room) override;

 private:
  class FileAccompanyFacet;
  class EffectFacet;

  // The effect player bound to the sound id, or null.
  CAudioFileAccompany* FindEffect(int32_t soundId);
  void FreeEffect(CAudioFileAccompany& player);
  bool EffectsSelected() const { return effectType_ == 1; }

  CKELDDataObserver& observer_;
  std::unique_ptr<CAudioFileAccompany> players_[kEffectPlayers + 1];
  std::atomic<int32_t> effectType_{1};
  std::unique_ptr<FileAccompanyFacet> accompanimentFacet_;
  std::unique_ptr<EffectFacet> effectFacet_;
};
