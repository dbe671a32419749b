// A scripted audio engine for the device and accompaniment tests: the interfaces that the
// application layer fetches by id, recording what they were asked and answering what the
// test set. Made and destroyed through a wrapper's entry points, so a test can stop an engine
// under a host thread that still uses it (ASan sees a use after the destruction).
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/engine/accompaniment/accompany_interfaces.h"
#include "audio/engine/engine_interfaces.h"
#include "audio/monitor/data_interface.h"
#include "audio/monitor/engine_stat.h"
#include "session/engine/engine_instance.h"

namespace app_test {

struct FakeDevice {
  std::string name;
  std::string id;
};

// What every fake engine reads and writes; one for the test program, reset by each fixture.
struct FakeEngineScript {
  std::mutex lock;
  std::vector<FakeDevice> mics;
  std::vector<FakeDevice> speakers;
  uint32_t mic_level = 0;
  uint32_t speaker_level = 0;
  uint32_t send_level = 0;
  uint32_t member_level = 0;
  uint64_t member_level_of = 0;  // the member that member_level belongs to

  std::atomic<int> engines_made{0};
  std::atomic<int> engines_alive{0};
  std::atomic<int32_t> mic_volume{-1};
  std::atomic<int32_t> speaker_volume{-1};
  std::atomic<int32_t> mic_selected{-100};
  std::atomic<int32_t> speaker_selected{-100};
  std::atomic<int> mutes{0};
  std::atomic<bool> muted{false};
  std::atomic<bool> loopback{false};
  std::atomic<int> pause_calls{0};
  std::atomic<int> start_calls{0};
  // Data observer.
  CKELDDataInterface::data_callback callbacks[kDataSrcCount] = {};
  void* users[kDataSrcCount] = {};
  CKELDDataInterface::audio_param formats[kDataSrcCount] = {};
  // Accompaniment player, in call order ("start path remote loops", "stop", "route 1 1", ...).
  std::vector<std::string> player_calls;
  std::vector<uint32_t> scenes;

  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    mics.clear();
    speakers.clear();
    mic_level = speaker_level = send_level = member_level = 0;
    member_level_of = 0;
    mic_volume = speaker_volume = -1;
    mic_selected = speaker_selected = -100;
    mutes = 0;
    muted = false;
    loopback = false;
    pause_calls = start_calls = 0;
    engines_made = 0;
    std::memset(callbacks, 0, sizeof callbacks);
    std::memset(users, 0, sizeof users);
    std::memset(formats, 0, sizeof formats);
    player_calls.clear();
    scenes.clear();
  }
  void Note(std::string call) {
    std::lock_guard<std::mutex> hold(lock);
    player_calls.push_back(std::move(call));
  }
  std::vector<std::string> PlayerCalls() {
    std::lock_guard<std::mutex> hold(lock);
    return player_calls;
  }
};

FakeEngineScript& Script();

// The wrapper's entry points that make and destroy fake engines.
EngineEntryPoints FakeEngineEntryPoints();

}  // namespace app_test
