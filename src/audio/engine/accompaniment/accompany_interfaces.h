// What the engine hands out for its players: CKELDFileAccompyInterface ("keld_fileAccompany")
// drives the accompaniment, which plays a WAV file into the local playout and, when asked,
// into the sent voice; CKELDEffectInterface ("keld_EFFECT") drives up to ten sound effects by
// sound id, heard locally only. Both are called on the application layer's task thread.
#pragma once

#include <cstdint>

// Results of the player operations.
enum AccompanyResult : int32_t {
  kAccompanyOk = 0,
  kAccompanyStoppedWithoutFade = 1,  // the file was too short for the fade asked for
  kAccompanyFadeRunning = 2,
  kAccompanyFadeRaised = 3,  // the fade was raised to 20 ms
  kAccompanyOpenFailed = -1,
  kAccompanyNoDecoder = -2,
  kAccompanyBadArgument = -4,
  kAccompanyThreadFailed = -6,
  kAccompanyWrongState = -7,
  kAccompanyUnsupported = -9,
};

class CKELDFileAccompyInterface {
 public:
  // loopback: also into the sent voice. loopCount: 1 or more, or -1 for endless. The fades
  // (ms) ramp in at start and out before the end of the last loop.
  virtual int32_t StartAccompany(const char* path, bool loopback, int32_t loopCount,
                                 int32_t duckerInMs, int32_t duckerOutMs) = 0;
  virtual int32_t StopAccompany(int32_t duckerOutMs) = 0;
  // which 0: the sent copy, 1: the local copy.
  virtual int32_t EnableSrc(int32_t which, bool enable) = 0;
  virtual int32_t PauseAccompany() = 0;
  virtual int32_t ResumeAccompany() = 0;
  // A volume-table index, 0 to 200.
  virtual int32_t SetAccompanyVolumeDB(int32_t index) = 0;
  virtual uint32_t GetAccompanyVolumeIndex(int32_t* index) = 0;
  virtual int32_t SetGlobalVolume(double volume) = 0;
  virtual double GetGlobalVolume() = 0;
  virtual uint32_t GetFileTotalTimeMs() = 0;
  virtual uint32_t GetCurrentPlayedTimeMs() = 0;
  virtual bool IsPlayEnd() = 0;
  virtual int32_t SeekTo(int32_t ms) = 0;

 protected:
  ~CKELDFileAccompyInterface() = default;
};

class CKELDEffectInterface {
 public:
  virtual double GetGlobalVolume() = 0;
  virtual int32_t SetGlobalVolume(double volume) = 0;
  // loop: repeat until stopped. pitch and pan have no effect; gain is capped at 30.
  virtual uint32_t playEffect(int32_t soundId, const char* path, bool loop, double pitch,
                              double pan, double gain) = 0;
  virtual uint32_t pauseEffect(int32_t soundId) = 0;
  virtual uint32_t resumeEffect(int32_t soundId) = 0;
  virtual uint32_t pauseAllEffects() = 0;
  virtual uint32_t resumeAllEffects() = 0;
  virtual uint32_t stopEffect(int32_t soundId) = 0;
  virtual uint32_t stopAllEffects() = 0;
  virtual int32_t preloadEffect(int32_t soundId, const char* path) = 0;
  virtual int32_t unloadEffect(int32_t soundId) = 0;
  virtual uint32_t setVolumeOfEffect(int32_t soundId, double volume) = 0;
  // 0 or 1; with 0 every other operation does nothing.
  virtual uint32_t selectEffectInterface(int32_t type) = 0;

 protected:
  ~CKELDEffectInterface() = default;
};
