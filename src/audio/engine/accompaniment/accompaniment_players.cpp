/*
 * Drives one accompaniment player and a pool of sound-effect players behind two interfaces, each a
 * thin facet that holds a reference back to the shared owner. Accompaniment calls go straight to
 * player 0, while effect calls look up a player by sound id among the rest, and playEffect claims
 * an idle one when the id is new. A player's inUse flag and soundId together form its slot:
 * claimed in playEffect, and released on stop, on a failed start or when playback is found to have
 * ended. Most effect calls do nothing and return 0 unless the effects interface is selected. The
 * owner attaches itself to the data observer once built and detaches before it stops its players.
 */
#include "audio/engine/accompaniment/accompaniment_players.h"

#include <cstdio>

#include "audio/graph/log.h"

namespace {

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

}  // namespace

// The accompaniment: player 0.
class AccompanimentPlayers::FileAccompanyFacet final : public CKELDFileAccompyInterface {
 public:
  FileAccompanyFacet(AccompanimentPlayers& owner, CAudioFileAccompany& player)
      : owner_(owner), player_(player) {}

  int32_t StartAccompany(const char* path, bool loopback, int32_t loopCount, int32_t duckerInMs,
                         int32_t duckerOutMs) override {
    // The accompaniment starts at a fixed gain of 1.0; playEffect passes the caller's gain in the
    // same position.
    return player_.StartAccompany(path, loopback, loopCount, duckerInMs, duckerOutMs, 1.0);
  }
  int32_t StopAccompany(int32_t duckerOutMs) override { return player_.StopAccompany(duckerOutMs); }
  // With the accompaniment the only sender into the room, muting its copy mutes the source.
  int32_t EnableSrc(int32_t which, bool enable) override {
    const int32_t result = player_.EnableSrc(which, enable);
    // Only source 0 can reach the shared mix, and only if no one else feeds it: with a second
    // sender registered, muting the whole mix would silence that sender too. The caller still gets
    // the player's result, whatever the observer does.
    if (which == 0 && OnlySender()) owner_.observer_.mute(eMixToSend, !enable);
    return result;
  }
  int32_t PauseAccompany() override { return player_.PauseAccompany(); }
  int32_t ResumeAccompany() override { return player_.ResumeAccompany(); }
  int32_t SetAccompanyVolumeDB(int32_t index) override {
    return player_.SetAccompanyVolumeDB(index);
  }
  uint32_t GetAccompanyVolumeIndex(int32_t* index) override {
    // The observer keeps the volume index per callback, so the player's play callback serves as
    // the lookup key.
    return owner_.observer_.GetVolumeIndex(eMixToPlay, player_.GetAudioDataCbForSrcMixToPlay(),
                                           index);
  }
  int32_t SetGlobalVolume(double volume) override { return player_.SetGlobalVolume(volume); }
  double GetGlobalVolume() override {
    return player_.GlobalVolume() * player_.SoundIdVolume() > kMaxAccompanyGain
               ? kMaxAccompanyGain
               : player_.GlobalVolume();
  }
  uint32_t GetFileTotalTimeMs() override { return player_.GetFileTotalTimeMs(); }
  uint32_t GetCurrentPlayedTimeMs() override {
    // Without a decoder there is no position to report, so the answer is 0.
    return player_.HasDecoder() ? player_.PlayedMs() : 0;
  }
  bool IsPlayEnd() override { return player_.IsPlayEnd(); }
  int32_t SeekTo(int32_t ms) override { return player_.SeekTo(ms); }

 private:
  // The accompaniment's send callback is the only callback of eMixToSend.
  bool OnlySender() {
    float volume = 0;
    const auto send = player_.GetAudioDataCbForSrcMixToSend();
    // A count of 1 does not say whose callback it is, so the volume query checks that it is this
    // player's. The volume itself is not used, only whether the query succeeds.
    return owner_.observer_.CallbackCount(eMixToSend) == 1 &&
           owner_.observer_.GetVolume(eMixToSend, send, &volume) == 0;
  }

  AccompanimentPlayers& owner_;
  CAudioFileAccompany& player_;
};

// The sound effects: players 1 to 10, bound to sound ids.
class AccompanimentPlayers::EffectFacet final : public CKELDEffectInterface {
 public:
  explicit EffectFacet(AccompanimentPlayers& owner) : owner_(owner) {}

  double GetGlobalVolume() override {
    if (!owner_.EffectsSelected()) return 0.0;
    // Player 1 can speak for the whole pool because SetGlobalVolume writes the same value to every
    // effect player.
    const CAudioFileAccompany& first = owner_.player(1);
    return first.GlobalVolume() * first.SoundIdVolume() > kMaxAccompanyGain ? kMaxAccompanyGain
                                                                            : first.GlobalVolume();
  }
  int32_t SetGlobalVolume(double volume) override {
    if (!owner_.EffectsSelected()) return 0;
    for (int32_t i = 1; i <= kEffectPlayers; ++i) owner_.player(i).SetGlobalVolume(volume);
    return 0;
  }
  uint32_t playEffect(int32_t soundId, const char* path, bool loop, double pitch, double pan,
                      double gain) override {
    if (!owner_.EffectsSelected()) return 0;
    KELD_LOG(kKeldInfo, "%s soundId: %d filePath = %s loop = %s pitch = %lf,pan = %lf gain = %lf",
             __func__, soundId, path ? path : "(null)", TrueFalse(loop), pitch, pan, gain);
    if (gain > kMaxAccompanyGain) {
      KELD_LOG(kKeldInfo, "%s, gain is too large, change %lf to 30.0", __func__, gain);
      gain = kMaxAccompanyGain;
    }
    // A sound id that already holds a slot keeps its player, so playing it again restarts that
    // player instead of taking a second one.
    CAudioFileAccompany* player = owner_.FindEffect(soundId);
    if (!player) {
      KELD_LOG(kKeldInfo, "%s, new soundId %d, find free accompany", __func__, soundId);
      for (int32_t i = 1; i <= kEffectPlayers && !player; ++i) {
        // Must be reset for each player: a failed exchange writes the flag's current value, true,
        // into it. Carried over to the next player, it would match a busy slot and hand that slot
        // out twice. With players 1 and 2 busy, both exchanges fail and player 3 is claimed.
        bool expected = false;
        if (owner_.player(i).inUse.compare_exchange_strong(expected, true)) {
          player = &owner_.player(i);
          player->soundId = soundId;
        }
      }
    }
    if (!player) {
      KELD_LOG(kKeldWarning, "%s, new soundId %d, but not find free accompany,FILE ACCOMPANY > 10",
               __func__, soundId);
      return kDataObserverFailed;
    }
    // A loop count of -1 stands for looping and 1 for a single pass; effects start with both
    // ducker times at 0.
    const int32_t result = player->StartAccompany(path, false, loop ? -1 : 1, 0, 0, gain);
    // A failed start gives the slot back, otherwise the id would go on occupying a player that
    // plays nothing.
    if (result != kAccompanyOk) owner_.FreeEffect(*player);
    return static_cast<uint32_t>(result);
  }
  uint32_t pauseEffect(int32_t soundId) override {
    if (!owner_.EffectsSelected()) return 0;
    CAudioFileAccompany* player = Find(__func__, soundId);
    if (!player) {
      KELD_LOG(kKeldWarning, "[Error]pauseEffect ,but the sound id %d not exist\n", soundId);
      return kDataObserverFailed;
    }
    // The player's own result is dropped: 0 means that the sound id was found.
    player->PauseAccompany();
    return 0;
  }
  uint32_t resumeEffect(int32_t soundId) override {
    if (!owner_.EffectsSelected()) return 0;
    CAudioFileAccompany* player = Find(__func__, soundId);
    if (!player) {
      KELD_LOG(kKeldWarning, "[Error]resumeEffect ,but the sound id %d not exist\n", soundId);
      return kDataObserverFailed;
    }
    player->ResumeAccompany();
    return 0;
  }
  uint32_t pauseAllEffects() override {
    return ForAll(__func__, [](CAudioFileAccompany& p) {
      // Touches only players in the started state, so idle ones are left as they are.
      if (p.state() == KAccompanyState_Start) p.PauseAccompany();
    });
  }
  uint32_t resumeAllEffects() override {
    return ForAll(__func__, [](CAudioFileAccompany& p) {
      // Resumes every paused effect, including those paused one by one through pauseEffect.
      if (p.state() == KAccompanyState_Pause) p.ResumeAccompany();
    });
  }
  uint32_t stopEffect(int32_t soundId) override {
    if (!owner_.EffectsSelected()) return 0;
    CAudioFileAccompany* player = Find(__func__, soundId);
    if (!player) {
      KELD_LOG(kKeldWarning, "[Error]stopEffect ,but the sound id %d not exist\n", soundId);
      return kDataObserverFailed;
    }
    // Stop comes before release, since a released slot can be claimed by playEffect at once.
    player->StopAccompany(0);
    owner_.FreeEffect(*player);
    return 0;
  }
  uint32_t stopAllEffects() override {
    return ForAll(__func__, [this](CAudioFileAccompany& p) {
      p.StopAccompany(0);
      owner_.FreeEffect(p);
    });
  }
  int32_t preloadEffect(int32_t soundId, const char* path) override {
    if (!owner_.EffectsSelected()) return 0;
    // A null path is rejected before the log line, which prints it with %s.
    if (!path) return kAccompanyBadArgument;
    KELD_LOG(kKeldInfo, "%s soundId = %d filePath = %s\n", __func__, soundId, path);
    return kAccompanyUnsupported;
  }
  int32_t unloadEffect(int32_t soundId) override {
    if (!owner_.EffectsSelected()) return 0;
    KELD_LOG(kKeldInfo, "%s soundId = %d \n", __func__, soundId);
    return kAccompanyUnsupported;
  }
  uint32_t setVolumeOfEffect(int32_t soundId, double volume) override {
    if (!owner_.EffectsSelected()) return 0;
    CAudioFileAccompany* player = Find(__func__, soundId);
    if (!player) {
      KELD_LOG(kKeldInfo, "[Error]setVolumeOfEffect ,but the sound id %d not exist\n", soundId);
      return kDataObserverFailed;
    }
    // The volume belongs to the player holding the id, so the id must have a slot already; an
    // unknown id fails.
    player->SetSoundIdVolume(volume);
    return 0;
  }
  uint32_t selectEffectInterface(int32_t type) override {
    // Accepts 0 or 1. This call is not gated on the current selection, as it is the one that
    // changes it.
    if (type < 0 || type > 1) {
      KELD_LOG(kKeldWarning, "set EffectInterface failed, wrong type: %d", type);
      return kDataObserverFailed;
    }
    owner_.effectType_ = type;
    return 0;
  }

 private:
  // Logs the call, then finds the player of the sound id.
  CAudioFileAccompany* Find(const char* operation, int32_t soundId) {
    KELD_LOG(kKeldInfo, "%s soundId: %d", operation, soundId);
    return owner_.FindEffect(soundId);
  }
  template <class Action>
  uint32_t ForAll(const char* operation, Action action) {
    if (!owner_.EffectsSelected()) return 0;
    KELD_LOG(kKeldInfo, "%s", operation);
    for (int32_t i = 1; i <= kEffectPlayers; ++i) action(owner_.player(i));
    return 0;
  }

  AccompanimentPlayers& owner_;
};

AccompanimentPlayers::AccompanimentPlayers(CKELDDataObserver& observer, IClock& clock)
    : observer_(observer) {
  // The bound is inclusive: index 0 is the accompaniment and 1 to kEffectPlayers are the effects,
  // so one more player is made than there are effect slots.
  for (int32_t i = 0; i <= kEffectPlayers; ++i) {
    players_[i] = std::make_unique<CAudioFileAccompany>(i, observer, clock);
  }
  accompanimentFacet_ = std::make_unique<FileAccompanyFacet>(*this, *players_[0]);
  effectFacet_ = std::make_unique<EffectFacet>(*this);
  // Attached last, so that the observer receives an object whose players and facets all exist.
  observer_.AttachPlayers(this);
}

AccompanimentPlayers::~AccompanimentPlayers() {
  // Detached first, so that the observer no longer holds this object while its players are stopped
  // and destroyed.
  observer_.AttachPlayers(nullptr);
  StopPlayers();
}

CKELDFileAccompyInterface& AccompanimentPlayers::accompaniment() { return *accompanimentFacet_; }
CKELDEffectInterface& AccompanimentPlayers::effects() { return *effectFacet_; }

CAudioFileAccompany* AccompanimentPlayers::FindEffect(int32_t soundId) {
  for (int32_t i = 1; i <= kEffectPlayers; ++i) {
    // The inUse test matters because free slots carry the id -1, which a lookup of -1 would
    // otherwise match.
    if (players_[i]->inUse && players_[i]->soundId == soundId) return players_[i].get();
  }
  return nullptr;
}

void AccompanimentPlayers::FreeEffect(CAudioFileAccompany& player) {
  // The id is cleared before the flag. In the reverse order another thread could claim the slot in
  // between and have its new id overwritten with -1.
  player.soundId = -1;
  player.inUse = false;
}

void AccompanimentPlayers::WatchPlayers() {
  if (!EffectsSelected()) return;
  for (int32_t i = 1; i <= kEffectPlayers; ++i) {
    // An effect that has ended gives its slot back here, without a stopEffect call; player 0 has
    // no slot to release.
    if (players_[i]->StopIfEnded(true)) FreeEffect(*players_[i]);
  }
  players_[0]->StopIfEnded(false);
}

// Ignores which interface is selected, so effects still playing after a switch are stopped as
// well.
void AccompanimentPlayers::StopPlayers() {
  for (int32_t i = 1; i <= kEffectPlayers; ++i) {
    players_[i]->StopAccompany(0);
    FreeEffect(*players_[i]);
  }
  players_[0]->StopAccompany(0);
}

void AccompanimentPlayers::AppendPlayersStatus(char* out, int32_t room) {
  // A negative room would turn into a huge size in the cast below. With at least 1, snprintf cuts
  // the text to fit and still terminates it.
  if (!out || room <= 0) return;
  const CAudioFileAccompany& a = *players_[0];
  std::snprintf(out, static_cast<size_t>(room), "\n%s EnableSend %s EnablePlay %s\n",
                AccompanyStateName(a.state()), TrueFalse(!a.SendMuted()),
                TrueFalse(!a.PlayMuted()));
}
