#include "app/audio_delegate_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace nsvyra::av {
namespace {

// A scripted delegate: each operation records what it saw and answers `result`.
struct FakeDelegate {
  int result = 0;
  int calls = 0;
  std::vector<uint8_t> seen;
  std::string sender;
  std::vector<int16_t> mix_samples;  // written by the mix operations
  std::function<void()> during_call;

  int Record(const uint8_t* data, uint32_t bytes) {
    ++calls;
    seen.assign(data, data + bytes);
    // A delegate may scribble on its view; others must not see it.
    std::memset(const_cast<uint8_t*>(data), 0x77, bytes);
    if (during_call) during_call();
    return result;
  }
  int Mix(uint8_t* data, uint32_t* bytes) {
    ++calls;
    const size_t n = std::min<size_t>(mix_samples.size(), *bytes / 2);
    std::memcpy(data, mix_samples.data(), n * 2);
    return result;
  }
  int OnRecording(uint8_t* d, uint32_t n, uint32_t, uint32_t, uint32_t) { return Record(d, n); }
  int OnSend(uint8_t* d, uint32_t n, uint32_t, uint32_t, uint32_t) { return Record(d, n); }
  int OnReceiving(const char* id, uint8_t* d, uint32_t n, uint32_t, uint32_t, uint32_t) {
    sender = id;
    return Record(d, n);
  }
  int OnMixReceiving(uint8_t* d, uint32_t n, uint32_t, uint32_t, uint32_t) { return Record(d, n); }
  int OnPlay(uint8_t* d, uint32_t n, uint32_t, uint32_t, uint32_t) { return Record(d, n); }
  int OnMixIntoPlayout(uint8_t* d, uint32_t* n, uint32_t*, uint32_t*, uint32_t*) {
    return Mix(d, n);
  }
  int OnMixIntoCapture(uint8_t* d, uint32_t* n, uint32_t*, uint32_t*, uint32_t*) {
    return Mix(d, n);
  }
};

std::atomic<int> g_silent_frames{0};
void CountSilentFrame() { ++g_silent_frames; }

using Set = AudioDelegateSet<FakeDelegate>;
using Offer = void (Set::*)(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);

std::vector<uint8_t> Frame(uint8_t fill = 0x11) { return std::vector<uint8_t>(64, fill); }

TEST(AudioDelegateSet, SumRuleDecidesSilence) {
  const struct {
    const char* name;
    Offer offer;
  } offers[] = {{"recording", &Set::RaiseOnRecording},
                {"send", &Set::RaiseOnSend},
                {"mix receiving", &Set::RaiseOnMixReceiving},
                {"play", &Set::RaiseOnPlay}};
  const struct {
    int first, second;
    bool silenced;
  } results[] = {{1, -1, false}, {1, 1, true}, {0, 0, false}, {0, 5, true}};
  for (const auto& o : offers) {
    for (const auto& r : results) {
      Set set(CountSilentFrame);
      FakeDelegate a, b;
      a.result = r.first;
      b.result = r.second;
      set.Register(&a);
      set.Register(&b);
      std::vector<uint8_t> frame = Frame();
      (set.*o.offer)(frame.data(), 64, 48000, 2, 16);
      EXPECT_EQ(frame, Frame(r.silenced ? 0 : 0x11)) << o.name << " " << r.first << r.second;
      EXPECT_EQ(a.seen, Frame()) << o.name;
      EXPECT_EQ(b.seen, Frame()) << o.name << ": each delegate sees the unchanged frame";
    }
  }
}

TEST(AudioDelegateSet, WithoutDelegatesFramesPassAndNothingIsLogged) {
  Set set(CountSilentFrame);
  g_silent_frames = 0;
  std::vector<uint8_t> frame = Frame();
  set.RaiseOnRecording(frame.data(), 64, 48000, 2, 16);
  set.RaiseOnRecording(nullptr, 64, 48000, 2, 16);
  set.RaiseOnReceiving("1", frame.data(), 64, 48000, 2, 16);
  EXPECT_EQ(frame, Frame());
  EXPECT_EQ(g_silent_frames, 0);
}

TEST(AudioDelegateSet, NullFramesGiveZerosAndLogOnlyWhereTheEngineOwesAudio) {
  const struct {
    Offer offer;
    int logged;
  } cases[] = {{&Set::RaiseOnRecording, 1},
               {&Set::RaiseOnSend, 0},
               {&Set::RaiseOnMixReceiving, 1},
               {&Set::RaiseOnPlay, 0}};
  for (const auto& c : cases) {
    Set set(CountSilentFrame);
    FakeDelegate d;
    d.result = 1;
    set.Register(&d);
    g_silent_frames = 0;
    (set.*c.offer)(nullptr, 32, 48000, 2, 16);
    EXPECT_EQ(d.seen, std::vector<uint8_t>(32, 0));
    EXPECT_EQ(g_silent_frames, c.logged);
  }
}

TEST(AudioDelegateSet, ReceivingStopsAtTheFirstNonZeroAnswer) {
  Set set(CountSilentFrame);
  FakeDelegate delegates[2];
  // The set runs in ascending pointer order: delegates[0] comes first.
  delegates[0].result = 2;
  set.Register(&delegates[1]);
  set.Register(&delegates[0]);
  std::vector<uint8_t> frame = Frame();
  set.RaiseOnReceiving("1844674407370955161", frame.data(), 64, 48000, 2, 16);
  EXPECT_EQ(frame, Frame(0));
  EXPECT_EQ(delegates[0].sender, "1844674407370955161");
  EXPECT_EQ(delegates[1].calls, 0);
}

TEST(AudioDelegateSet, MixOfferAddsWithSaturation) {
  Set set(CountSilentFrame);
  FakeDelegate up, down, quiet;
  up.result = 1;
  up.mix_samples = {30000, -30000, 5};
  quiet.result = 0;
  quiet.mix_samples = {1000, 1000, 1000};
  set.Register(&up);
  set.Register(&quiet);
  std::vector<int16_t> frame = {10000, -10000, 7};
  uint32_t bytes = 6, rate = 48000, channels = 1, bits = 16;
  set.RaiseMixIntoCapture(reinterpret_cast<uint8_t*>(frame.data()), &bytes, &rate, &channels,
                          &bits);
  EXPECT_EQ(frame, (std::vector<int16_t>{32767, -32768, 12}));

  // Each delegate's audio lands on top of the previous one's.
  down.result = 1;
  down.mix_samples = {-2, -2, -2};
  set.Unregister(&quiet);
  set.Register(&down);
  std::vector<int16_t> playout = {0, 0, 0};
  set.RaiseMixIntoPlayout(reinterpret_cast<uint8_t*>(playout.data()), &bytes, &rate, &channels,
                          &bits);
  EXPECT_EQ(playout, (std::vector<int16_t>{29998, -30002, 3}));
}

TEST(AudioDelegateSet, OversizeFramesAndRaisedCountsStayInBounds) {
  Set set(CountSilentFrame);
  FakeDelegate d;
  d.result = 1;
  set.Register(&d);
  std::vector<uint8_t> big(kAudioDelegateAreaBytes + 2, 0x11);
  set.RaiseOnRecording(big.data(), static_cast<uint32_t>(big.size()), 48000, 2, 16);
  EXPECT_EQ(d.calls, 0);
  EXPECT_EQ(big[0], 0x11);

  // A mix delegate that raises the count is never allowed past the frame.
  struct Raiser : FakeDelegate {
    int OnMixIntoCapture(uint8_t* data, uint32_t* bytes, uint32_t*, uint32_t*, uint32_t*) {
      *bytes = 4096;
      std::memset(data, 0x01, 4096);
      return 1;
    }
  };
  AudioDelegateSet<Raiser> raisers(CountSilentFrame);
  Raiser r;
  raisers.Register(&r);
  std::vector<uint8_t> frame(8, 0), guard(8, 0);
  uint32_t bytes = 4, x = 0;
  raisers.RaiseMixIntoCapture(frame.data(), &bytes, &x, &x, &x);
  EXPECT_EQ(frame, (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 0, 0}));
}

TEST(AudioDelegateSet, RegistrationIsASetAndMayChangeDuringAnOffer) {
  Set set(CountSilentFrame);
  FakeDelegate delegates[3];
  set.Register(&delegates[0]);
  set.Register(&delegates[0]);
  set.Register(nullptr);
  set.Unregister(&delegates[0]);
  std::vector<uint8_t> frame = Frame();
  set.RaiseOnPlay(frame.data(), 64, 48000, 2, 16);
  EXPECT_EQ(delegates[0].calls, 0) << "registered twice, unregistered once: gone";

  // The first delegate removes the second and adds the third from inside its call.
  set.Register(&delegates[0]);
  set.Register(&delegates[1]);
  delegates[0].during_call = [&] {
    set.Unregister(&delegates[1]);
    set.Register(&delegates[2]);
  };
  set.RaiseOnPlay(frame.data(), 64, 48000, 2, 16);
  EXPECT_EQ(delegates[0].calls, 1);
  EXPECT_EQ(delegates[1].calls, 0);
  delegates[0].during_call = nullptr;
  set.RaiseOnPlay(frame.data(), 64, 48000, 2, 16);
  EXPECT_EQ(delegates[0].calls, 2);
  EXPECT_EQ(delegates[1].calls, 0);
  EXPECT_EQ(delegates[2].calls, 1 + (&delegates[2] > &delegates[0] ? 1 : 0));
}

TEST(AudioDelegateSetThreaded, RegistrationRacesOffersSafely) {
  Set set(CountSilentFrame);
  FakeDelegate stable, flapping;
  set.Register(&stable);
  std::atomic<bool> stop{false};
  std::thread host([&] {
    while (!stop) {
      set.Register(&flapping);
      set.Unregister(&flapping);
    }
  });
  std::vector<uint8_t> frame = Frame();
  for (int i = 0; i < 2000; ++i) set.RaiseOnRecording(frame.data(), 64, 48000, 2, 16);
  stop = true;
  host.join();
  EXPECT_EQ(stable.calls, 2000);
  const int after = flapping.calls;
  set.RaiseOnRecording(frame.data(), 64, 48000, 2, 16);
  EXPECT_EQ(flapping.calls, after) << "not called once unregistered";
}

}  // namespace
}  // namespace nsvyra::av
