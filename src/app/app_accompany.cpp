#include "app/app_accompany.h"

#include <utility>

#include "app/app_device.h"
#include "app/device_log.h"
#include "audio/engine/accompaniment/accompany_interfaces.h"

namespace nsvyra::av {
namespace {

constexpr const char* kAccompaniment = "keld_fileAccompany";
constexpr const char* kEngineReason = "AppAccompany";
// The player's copies: the one heard locally and the one mixed into the sent voice.
constexpr int32_t kLocalCopy = 1;
constexpr int32_t kSentCopy = 0;

}  // namespace

AppAccompany* AppAccompany::GetInstance() {
  static AppAccompany* accompany = [] {
    auto* made = new AppAccompany(&CKELDInstanceWrapper::GetInstance(), AppDevice::GetInstance());
    made->AddRef();  // the process keeps it
    return made;
  }();
  return accompany;
}

AppAccompany::AppAccompany(CKELDInstanceWrapper* wrapper, AppDevice* device)
    : wrapper_(wrapper), device_(device) {}

int AppAccompany::StartPlayFile(const char* path, int32_t loop_count) {
  AsyncStartPlayFile(path ? path : "", loop_count);
  return 0;
}

int AppAccompany::StopPlayFile() {
  AsyncStopPlayFile();
  return 0;
}

int AppAccompany::PausePlayFile() {
  AsyncPausePlayFile();
  return 0;
}

int AppAccompany::ResumePlayFile() {
  AsyncResumePlayFile();
  return 0;
}

int AppAccompany::SetPlayFileRoute(bool local, bool remote) {
  local_route_ = local;
  remote_route_ = remote;
  AsyncSetPlayFileRoute();
  return 0;
}

int AppAccompany::SetPlayFileGain(int32_t gain) {
  gain_ = gain;
  ApplyPlayFileGain();
  return 0;
}

void AppAccompany::AsyncStartPlayFile(std::string path, int32_t loop_count) {
  RunOnTaskThread("AsyncStartPlayFile", [this, path = std::move(path), loop_count] {
    if (device_) device_->RegisterAudioDataCallbacks();
    if (!engine_held_) {
      wrapper_->InitAudEngine(kEngineReason);
      engine_held_ = true;
    }
    if (auto* player = wrapper_->Find<CKELDFileAccompyInterface>(kAccompaniment)) {
      const int32_t result = player->StartAccompany(path.c_str(), remote_route_, loop_count, 0, 0);
      if (result != 0) {
        VZ_APP_LOG(kLogLevelError, "StartAccompany failed ret=%d", static_cast<int>(result));
      }
    }
    AsyncSetPlayFileRoute();
    ApplyPlayFileGain();
  });
}

void AppAccompany::AsyncStopPlayFile() {
  RunOnTaskThread("AsyncStopPlayFile", [this] {
    if (!engine_held_) return;
    if (auto* player = wrapper_->Find<CKELDFileAccompyInterface>(kAccompaniment)) {
      player->StopAccompany(0);
    }
    wrapper_->UninitAudEngine(kEngineReason);
    engine_held_ = false;
  });
}

void AppAccompany::AsyncPausePlayFile() {
  RunOnTaskThread("AsyncPausePlayFile", [this] {
    if (auto* player = wrapper_->Find<CKELDFileAccompyInterface>(kAccompaniment)) {
      player->PauseAccompany();
    }
  });
}

void AppAccompany::AsyncResumePlayFile() {
  RunOnTaskThread("AsyncResumePlayFile", [this] {
    if (auto* player = wrapper_->Find<CKELDFileAccompyInterface>(kAccompaniment)) {
      player->ResumeAccompany();
    }
  });
}

void AppAccompany::AsyncSetPlayFileRoute() {
  RunOnTaskThread("AsyncSetPlayFileRoute", [this] {
    if (auto* player = wrapper_->Find<CKELDFileAccompyInterface>(kAccompaniment)) {
      player->EnableSrc(kLocalCopy, local_route_);
      player->EnableSrc(kSentCopy, remote_route_);
    }
  });
}

void AppAccompany::ApplyPlayFileGain() {
  if (!engine_held_) return;  // the next start applies it
  // On the host's thread: the engine is held for the call, so a stop on the task thread
  // cannot destroy the player under it.
  wrapper_->UseIfInited<CKELDFileAccompyInterface>(
      kAccompaniment,
      [&](CKELDFileAccompyInterface& player) { player.SetAccompanyVolumeDB(gain_); });
}

}  // namespace nsvyra::av
