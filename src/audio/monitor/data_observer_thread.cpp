// The data observer's thread: every 20 ms of the injected clock it pulls the from-host
// sources, pushes the to-host sources and looks after the players.
#include "audio/graph/log.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/data_observer_records.h"

namespace {

constexpr uint32_t kSlowTickLogEvery = 50;
// The order of one tick's work: eMic, eMixToSend, eSend, eMixToPlay, ePlay, 8.
constexpr int32_t kTickOrder[] = {eMic, eMixToSend, eSend, eMixToPlay, ePlay, eSrcAACRawStraem};

}  // namespace

uint32_t CKELDDataObserver::Start() {
  ScopedLock hold(startStopLock_);
  if (running_) {
    KELD_LOG(kKeldInfo, "[DataObserver] DataObserver is already working\n");
    return 0;
  }
  running_ = true;
  tickEvent_.Reset();
  if (CSysThread::Start() != 0) {
    KELD_LOG(kKeldWarning, "[DataObserver] Create DataObserver Thread Fail\n");
    running_ = false;
    return kDataObserverFailed;
  }
  SetPriorityTimeCritical();
  KELD_LOG(kKeldInfo,
           "[DataObserver] Create DataObserver Thread Success and Dataobserver start working\n");
  return 0;
}

uint32_t CKELDDataObserver::Stop() {
  if (paused_) {
    paused_ = false;
    if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) stat->onReportEnginePause(false);
    resumeEvent_.Signal();
  }
  ScopedLock hold(startStopLock_);
  if (!running_) {
    KELD_LOG(kKeldInfo, "[DataObserver] DataObserver already exit\n");
    return 0;
  }
  running_ = false;
  tickEvent_.Signal();
  resumeEvent_.Signal();
  CSysThread::Join();
  CSysThread::Stop();
  for (int32_t src = 0; src < kDataSrcCount; ++src) {
    ScopedLock source(sources_[src].lock);
    if (sources_[src].ring.Exists()) sources_[src].ring.Clear();
  }
  {
    ScopedLock members(sources_[eNetStream].lock);
    ReleaseMembers();
  }
  KELD_LOG(kKeldInfo,
           "[DataObserver] Destroy DataObserver Thread Success and Dataobserver stop working\n");
  return 0;
}

void CKELDDataObserver::Pause() {
  resumeEvent_.Reset();
  paused_ = true;
  tickEvent_.Signal();  // the thread sees the pause now, not at its next look at the clock
}

void CKELDDataObserver::Resume() {
  paused_ = false;
  resumeEvent_.Signal();
}

void CKELDDataObserver::RunTick() {
  for (const int32_t src : kTickOrder) {
    if (src == eMixToSend || src == eMixToPlay) {
      PullFromHost(src);
    } else {
      PushToHost(src);
    }
  }
}

void CKELDDataObserver::WatchPlayers() {
  ScopedLock hold(playersLock_);
  if (players_) players_->WatchPlayers();
}

int32_t CKELDDataObserver::SysThreadProc() {
  static constexpr const char* kExitText =
      "[DataObserver] Exit DataObserver Thread Success and Dataobserver stop working\n";
  if (!running_) {
    KELD_LOG(kKeldInfo, "%s", kExitText);
    return 0;
  }
  const uint64_t startMs = clock_.NowMs();
  TickSchedule schedule(startMs, kObserverTickMs);
  while (running_) {
    if (paused_) {
      KELD_LOG(kKeldInfo,
               "[DataObserver] Pause DataObserver Thread Success and Dataobserver stop working\n");
      threadHeld_ = true;
      while (paused_ && running_) resumeEvent_.WaitMs(kWaitForeverMs);
      threadHeld_ = false;
      KELD_LOG(kKeldInfo,
               "[DataObserver] EndPause DataObserver Thread Success and Dataobserver start "
               "working\n");
      bitStreamChanged.Emit();
      // The ticks that fell into the pause are not owed: the schedule restarts from now.
      schedule.Resume(clock_.NowMs());
      continue;
    }
    const uint64_t passStartMs = clock_.NowMs();
    if (schedule.TakeTick(passStartMs)) {
      RunTick();
      ++ticks_;
      const uint64_t workMs = clock_.NowMs() - passStartMs;
      WatchPlayers();
      const uint64_t passMs = clock_.NowMs() - passStartMs;
      if (passMs > kObserverTickMs && ++slowTicks_ % kSlowTickLogEvery == 0) {
        const uint64_t now = clock_.NowMs();
        const uint64_t run = schedule.run();
        const uint64_t need = schedule.need(now);
        KELD_LOG(kKeldInfo,
                 "[Info][DataObserver] avg_time per tick:%f ms delta_count:%ld cbt:%ldms "
                 "allt:%ldms need_count:%ld run_count:%ld ",
                 static_cast<double>(now - startMs) / static_cast<double>(run),
                 static_cast<long>(need - run), static_cast<long>(workMs),
                 static_cast<long>(passMs), static_cast<long>(need), static_cast<long>(run));
      }
    } else {
      WatchPlayers();
      // A wake-up for a pause is used up here; one for a stop stays.
      if (tickEvent_.WaitMs(kObserverIdleWaitMs) && running_) tickEvent_.Reset();
    }
  }
  KELD_LOG(kKeldInfo, "%s", kExitText);
  return 0;
}
