// The session ties one voice room to the audio engine. The application layer gets one from the
// core SDK object once the application server has admitted it to a room, hands it the
// room-server list and the client's ability option, and releases it when it leaves. The
// session owns the room-logic proxy, the media engine, the audio logic and, when the server
// asks for it, the band estimator; carries voice packets between the media engine and the room
// logic both ways; fills the room logic's enter parameters and hello figures; and passes every
// room and engine event up to its session sink on the task thread.
//
// Threads: the application layer calls it on the room's task thread. Uplink packets arrive on
// the engine's network-sink thread, engine events and retransmission requests on the engine's
// threads, room events on whatever thread the room logic raised them. Locks: the media-engine
// lock guards the engine field, the audio-logic lock the audio-logic field, the proxy lock the
// proxy field, the session lock the band estimator; the session lock may be taken under the
// media-engine lock, never the other way round. Nothing here blocks the task thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "room/connection/room_server.h"
#include "room/logic/room_logic_proxy.h"
#include "room/records/ability_option.h"
#include "room/room_task.h"
#include "session/audio/audio_logic.h"
#include "session/band_estimator.h"
#include "session/core/core_session.h"
#include "session/core/object_proxy.h"
#include "session/core/session_sink.h"
#include "session/media/media_engine.h"

// Makes the media engine of a new session. The product's makes the engine bridge; tests may
// give their own.
using MediaEngineFactory = std::function<AVScopePtr<IMultiMediaEngine>()>;

class CZUNSession final : public ICoreSession, public RoomTaskBinding {
 public:
  CZUNSession(const RoomTask& task, MediaEngineFactory factory);

  bool SetSink(IZUNSessionSink* sink);
  bool SetParam(const tagUDTParamRecord* record);
  bool Request(uint32_t room_id, std::span<const RoomServerEntry> servers,
               tagZUNAbilityOption* ability, std::span<const uint8_t> key,
               IZUNRoomRequestCallback* callback, uint32_t room_type, uint32_t team_id,
               uint32_t team_mode);
  void CreateMediaEngine();
  void Close(uint32_t reason, IZUNRoomQuitCallback* callback);
  bool GetRoomLogic(AVScopePtr<CZUNRoomLogic>* out);
  bool GetAudioLogic(AVScopePtr<CZUNAudioLogic>* out);
  bool QueryAudioLogic(AVScopePtr<CZUNAudioLogic>* out);
  bool RoomRedirect(uint32_t room_id, std::span<const RoomServerEntry> servers,
                    tagZUNAbilityOption* ability, std::span<const uint8_t> key);
  uint32_t GetEngineSummaryFirst();
  void GetEngineSummaryPair(uint32_t* third, uint32_t* fourth);
  uint32_t GetEngineSummarySecond();
  void SetRoomType(int32_t type);
  int32_t GetRoomType() const { return room_type_; }
  static constexpr uint32_t GetRequestKind() { return kRequestKind; }
  uint32_t GetRecvAudioMode();
  bool FillEnterParam(tagZUNAbilityOption* ability);
  uint32_t GetAudioMode(int32_t room_type, bool sending);
  void ZUNQuality_SetAudioStat();
  bool HasProxy();

  // From the media-engine sink, on the engine's threads.
  void SendAudioData(std::span<const uint8_t> header, std::span<const uint8_t> payload,
                     uint32_t capture_time_ms, bool* ok);
  void OnMEEvent(uint32_t index, uint32_t event, uint32_t param0, const void* param1);
  void SendNackList(uint64_t member, uint8_t kind, std::span<const uint32_t> items);

  // Room events through the room sink; each re-posts itself to the task thread.
  void RoomLogic_OnStateChanged(uint32_t old_state, uint32_t new_state);
  void RoomLogic_OnUserDelete(const UserInfoList& list);
  void RoomLogic_OnUserInfoUpdate(const UserInfoList& list);
  void RoomLogic_OnUserJoin(const UserInfoList& list);
  void RoomLogic_OnUserPosChanged(const UserInfoList* list);
  void RoomLogic_OnSelfAudioBeSelected(bool selected);
  void RoomLogic_OnRecvStream(uint64_t sender, uint32_t sequence, std::vector<uint8_t> data,
                              uint32_t send_seq);
  void RoomLogic_OnServerRefused(uint16_t sub_command, int32_t code);
  void RoomLogic_OnConnectBreakup();
  void RoomLogic_OnServerKickOut(uint8_t client_type);
  void RoomLogic_OnRecvIpRedirectScPush(const std::string& address, uint32_t port, uint32_t extra);
  void RoomLogic_OnIpRedirectStatus(uint32_t code, uint32_t status);
  void RoomLogic_OnRoomTypeChanged(uint32_t old_type, uint32_t new_type);
  void OnRecvQosPush(const nsvyra::im::groupvideo::access::AudioControl* control);
  void OnHelloStat(CZUNRoomLogic* logic, Cs0x115_0x116::tagDataSend* hello);
  void EnableAudioKalman(uint32_t rtt_ms, uint16_t rate_figure);
  void AudioLogic_OnUserSwitch(std::vector<uint64_t> started, std::vector<uint64_t> stopped,
                               std::vector<uint64_t> list3, std::vector<uint64_t> list4);
  void AudioLogic_OnDetectAudioDataIssue(uint32_t code);
  void RoomQuit_OnCallback(IZUNRoomQuitCallback* sender, int32_t result, tagCsCmdDataReply* reply);

  bool HasBandEstimator();

 private:
  static constexpr uint32_t kRequestKind = 3;
  friend class SessionQuitCallback;

  ~CZUNSession() override;
  void DeleteThis() override;
  void AsynRequest(AVScopePtr<tagZUNAbilityOption> ability,
                   AVScopePtr<IZUNRoomRequestCallback> callback, uint32_t room_type,
                   uint32_t team_id, uint32_t team_mode);
  void AsynCheckUserAudio(uint64_t member);
  AVScopePtr<CZUNRoomLogicProxy> Proxy();
  AVScopePtr<IZUNSessionSink> Sink();
  AVScopePtr<IMultiMediaEngine> Engine();
  void ReleaseAudioLogic();
  void ReleaseMediaEngine();
  // Runs `deliver` with the session sink on the task thread: at once there, else posted.
  template <class F>
  void Notify(const char* name, F&& deliver);
  void ZUNQuality_UpdateAudioStat(const AudioStatInfo& stat);
  void UpdateNetQuality();
  void UpdateHelloQuality(uint32_t member_count);

  MediaEngineFactory factory_;
  CKYBLock session_lock_;
  std::unique_ptr<IBandEstimator> band_estimator_;  // under session_lock_
  CKYBLock proxy_lock_;
  AVScopePtr<CZUNRoomLogicProxy> proxy_;  // under proxy_lock_
  AVScopePtr<IZUNRoomQuitCallback> pending_quit_;
  AVScopePtr<IZUNRoomQuitCallback> quit_callback_;
  AVScopePtr<IMediaEngineSink> engine_sink_;
  AVScopePtr<IZUNRoomSink> room_sink_;
  AVScopePtr<IZUNRoomOwner> owner_;
  CKYBLock audio_lock_;
  AVScopePtr<CZUNAudioLogic> audio_logic_;  // under audio_lock_
  AVScopePtr<IAudioSink> audio_sink_;
  AVScopePtr<CRefObjectProxy<ICoreSession>> self_handle_;
  CKYBLock engine_lock_;
  AVScopePtr<IMultiMediaEngine> engine_;         // under engine_lock_
  AVScopePtr<MediaEngineHandle> engine_handle_;  // under engine_lock_
  CKYBLock sink_lock_;
  AVScopePtr<IZUNSessionSink> sink_;            // under sink_lock_
  std::optional<tagUDTParamRecord> udt_param_;  // task thread
  std::atomic<int32_t> room_type_{-1};
};

// The core SDK object: makes sessions.
class CZUNSDK {
 public:
  static CZUNSDK& GetInstance();
  // A session on "sdk_task_default" with the product's media engine.
  bool CreateSession(IZUNSessionSink* sink, AVScopePtr<CZUNSession>* out);
  // A session on the given task with the given media engine.
  bool CreateSession(IZUNSessionSink* sink, AVScopePtr<CZUNSession>* out, const RoomTask& task,
                     MediaEngineFactory factory);
  // The media engine of sessions made by the first form: the engine bridge over the
  // process's engine unless replaced.
  void SetMediaEngineFactory(MediaEngineFactory factory);

 private:
  CZUNSDK();
  CKYBLock lock_;
  MediaEngineFactory factory_;
};
