// The session's keeper of audio decisions: turns the room server's audio-control push into the
// audio parameters the media engine applies (the room's special parameters until a push has
// come), holds the send and receive switches, describes the client's encoders in the ability
// option, keeps the audio blacklist, tracks who speaks and reports changes, and maps the
// engine's accompaniment and effect errors to result codes.
//
// Threads: everything runs on the room's task thread except OnRecvQosPush (on the network
// thread that read the push) and OnAudioDataIssue (on the engine's threads). The parameter
// lock guards the two parameter records, which both sides touch; the speaking map, the
// blacklist and the sink have a lock each, and no two of them are held at once. The audio sink
// is called under the sink lock only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "platform/task/timer.h"
#include "room/messages/qos_messages.h"
#include "room/records/ability_option.h"
#include "room/room_task.h"
#include "session/core/object_proxy.h"
#include "session/media/media_engine.h"

#include "session/core/core_session.h"

// Speaking and data events of the audio logic.
class IAudioSink : public AVObject {
 public:
  virtual void OnUserSwitch(std::vector<uint64_t> started, std::vector<uint64_t> stopped,
                            std::vector<uint64_t> list3, std::vector<uint64_t> list4) = 0;
  virtual void OnDetectAudioDataIssue(uint32_t code) = 0;
};

// The room's special audio parameters, in this order.
struct SpecialAudioParams {
  uint32_t codec = 0;
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  uint32_t frame_ms = 0;
  uint32_t bit_rate = 0;
  uint32_t aec = 0;
  uint32_t agc = 0;
  uint32_t ns = 0;
  uint32_t vad = 0;
  uint32_t fec = 0;
  uint32_t jitter_min = 0;
  uint32_t jitter_max_upper = 0;
  uint32_t jitter_max_lower = 0;
  uint32_t fourteenth = 0;
};

class CZUNAudioLogic final : public AVObject, public RoomTaskBinding, private CKYBTimer {
 public:
  static constexpr uint32_t kCheckTimer = 0;
  static constexpr uint32_t kStreamSend = 1;
  static constexpr uint32_t kStreamRecv = 2;
  static constexpr uint32_t kSpecialRsN = 6;
  static constexpr uint32_t kAccompanyErrorBase = 4000;
  static constexpr uint32_t kEffectErrorBase = 4050;
  static constexpr uint8_t kAudioLimitHeadWord = 3;

  explicit CZUNAudioLogic(const RoomTask& task);

  bool Init(MediaEngineHandle* engine, CRefObjectProxy<ICoreSession>* session, IAudioSink* sink);
  void Uninit();

  void EnableSend(bool on);
  void EnableRecv(bool on);
  bool IsSendEnabled() const { return send_on_; }
  bool IsRecvEnabled() const { return recv_on_; }

  void SetCheckTimer(uint32_t interval_ms, uint32_t silence_limit);
  std::vector<uint64_t> GetSpeakingList();
  bool IsSpeaking(uint64_t member);
  void ClearSpeaking();
  void CheckUserAudio(uint64_t member);

  void AddBlackList(uint64_t member);
  void RemoveBlackList(uint64_t member);
  void ClearBlackList();
  bool IsInBlackList(uint64_t member);
  std::vector<uint64_t> GetBlackList();

  bool GetAudioStat(AudioStatInfo* out, bool full);
  bool GetEngineStatText(char* text, uint32_t size);
  void GetSmallStat(uint32_t out[4]);
  void GetQualityHistograms(uint64_t* a, uint64_t* b, uint64_t* c);
  void SetArqParam(uint32_t value, uint16_t extra);
  uint32_t GetKThreshold();

  bool GetAudParam(AudioParamRecord* out);
  bool SetSpeciAudParam(const SpecialAudioParams* params);
  bool FillAudioLimit(const AudioInfoRecord* info, tagZUNAbilityOption* ability);
  void OnRecvQosPush(const nsvyra::im::groupvideo::access::AudioControl* control);
  void OnAudioDataIssue(uint32_t code);

  static uint32_t ParseAccompanyErrorCode(int32_t code);
  static uint32_t ParseEffectErrorCode(int32_t code);
  // The audio parameters the special parameters stand for until a push has come.
  static AudioParamRecord FromSpecial(const SpecialAudioParams& special);
  static AudioParamRecord FromAudioControl(
      const nsvyra::im::groupvideo::access::AudioControl& control);

 private:
  ~CZUNAudioLogic() override;
  void DeleteThis() override;
  void OnTimer(uint32_t timer_id) override;
  AVScopePtr<IMultiMediaEngine> Engine();
  void AsynSetAudParam();
  void AsynCheckStream(uint32_t mask);
  void CheckStream(uint32_t mask);
  void StartCheckTimer(uint32_t interval_ms);
  void KillCheckTimer();
  void FillSpeciLimit(tagZUNAbilityOption* ability);
  void NotifySwitch(std::vector<uint64_t> started, std::vector<uint64_t> stopped);

  std::atomic<uint32_t> silence_limit_{0};
  CKYBLock speaking_lock_;
  std::map<uint64_t, uint64_t> speaking_;  // under speaking_lock_: member -> silent ticks
  CKYBLock blacklist_lock_;
  std::set<uint64_t> blacklist_;  // under blacklist_lock_
  AVScopePtr<MediaEngineHandle> engine_;
  AVScopePtr<CRefObjectProxy<ICoreSession>> session_;
  CKYBLock sink_lock_;
  AVScopePtr<IAudioSink> sink_;  // under sink_lock_
  CKYBLock param_lock_;
  std::optional<AudioParamRecord> pushed_;     // under param_lock_
  std::optional<SpecialAudioParams> special_;  // under param_lock_
  std::atomic<bool> send_on_{false};
  std::atomic<bool> recv_on_{false};
};
