// The host's accompaniment: an audio file played into the sent voice and, at the host's
// choice, into its own speakers. The object keeps the play-file settings and drives the
// engine's accompaniment player; it holds an engine reference while a file plays, so that
// playing a file starts the engine even when no device is on.
//
// Threads: the exported play-file functions call the public operations on host threads; the
// engine work runs on the task thread "sdk_task_default", except the gain, which is applied on
// the calling thread while the engine is held against destruction. No operation reports a
// failure: the host learns nothing of them but the log.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/task/thread_bound.h"
#include "session/engine/engine_instance.h"

namespace nsvyra::av {

class AppDevice;

class AppAccompany final : public AVMainThreadObjectRefCount {
 public:
  static constexpr int32_t kDefaultGain = 100;

  // The process's accompaniment, made on first use and never freed.
  static AppAccompany* GetInstance();
  // device: whose frame callbacks are registered again when a file starts.
  AppAccompany(CKELDInstanceWrapper* wrapper, AppDevice* device);

  // Each answers 0.
  int StartPlayFile(const char* path, int32_t loop_count);
  int StopPlayFile();
  int PausePlayFile();
  int ResumePlayFile();
  int SetPlayFileRoute(bool local, bool remote);
  int SetPlayFileGain(int32_t gain);
  int32_t GetPlayFileGain() const { return gain_; }

  bool engine_held() const { return engine_held_; }

 protected:
  ~AppAccompany() override = default;

 private:
  void AsyncStartPlayFile(std::string path, int32_t loop_count);
  void AsyncStopPlayFile();
  void AsyncPausePlayFile();
  void AsyncResumePlayFile();
  void AsyncSetPlayFileRoute();
  void ApplyPlayFileGain();

  CKELDInstanceWrapper* wrapper_;
  AppDevice* device_;
  std::atomic<bool> local_route_{false};
  std::atomic<bool> remote_route_{false};
  std::atomic<int32_t> gain_{kDefaultGain};
  std::atomic<bool> engine_held_{false};  // written on the task thread
};

}  // namespace nsvyra::av
