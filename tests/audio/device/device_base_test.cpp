/*
 * Checks the arithmetic of CAudDevBase without real hardware: volume split, dB conversion, level
 * meter and silence test. FakeDevice stores a dB value in place of a mixer, so the base class's
 * linear conversions run against it; LinearDevice overrides those conversions to expose the raw
 * hardware value. Each test builds its own device, because the meter tests depend on how many
 * reads came before.
 */
#include "audio/device/device_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A device whose hardware volume is a plain word and whose dB volume is a plain float, with
// the ranges a test chooses.
class FakeDevice : public CAudDevBase {
 public:
  int32_t GetDevCnt(uint32_t* count) override { return *count = 1, 0; }
  int32_t GetDevName(int32_t, char*, uint32_t, char*, uint32_t) override { return 0; }
  int32_t SelDev(int32_t) override { return 0; }
  int32_t GetSelDev(uint32_t* index) override { return *index = 0, 0; }
  bool IsRunning() override { return false; }
  int32_t GetCurrentDeviceInfo(char*, uint32_t, char*, uint32_t) override { return 0; }
  int32_t GetMuteState(bool*) override { return 0; }
  int32_t IsDevAvailable() override { return 1; }
  int32_t SetVolumeDB(float db) override {
    dbSet = db;
    return 0;
  }
  int32_t GetVolumeDB(float* db) override {
    *db = dbSet;
    return 0;
  }
  using CAudDevBase::SetUserVolumeRange;
  float dbSet = 0.0f;
};

// Keeps the linear hardware value instead of converting it to dB.
class LinearDevice : public FakeDevice {
 public:
  int32_t OnVolLinear(uint32_t h) override {
    hardware = h;
    return 0;
  }
  int32_t GetVolLinear(uint32_t* h) override {
    *h = hardware;
    return 0;
  }
  uint32_t hardware = 0;
};

// Splits each sample into its low byte, then its high byte: -100 becomes 0x9C, 0xFF.
std::vector<uint8_t> Pcm(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  for (int16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return bytes;
}

TEST(DeviceBase, VolumeSplitsIntoHardwareAndGain) {
  struct Case {
    uint32_t userMax, limit, volume, hardware;
    float gain;
  };
  const Case cases[] = {
      {65535, 65535, 65535, 65535, 1.0f},
      {65535, 65535, 0, 99, 1.0f},         // never fully off
      {65535, 65535, 70000, 65535, 1.0f},  // clamped to the limit first
      {32767, 65535, 65534, 65535, 2.0f},  // beyond the user range: digital gain
      {32767, 65535, 49150, 65535, 49150.0f / 32767.0f},
  };
  for (const Case& c : cases) {
    LinearDevice d;
    d.SetUserVolumeRange(0, c.userMax, c.limit);
    EXPECT_EQ(d.SetVolume(c.volume), 0);
    EXPECT_EQ(d.hardware, c.hardware) << c.volume;
    EXPECT_FLOAT_EQ(d.GetGain(), c.gain) << c.volume;
    uint32_t back = 0;
    d.GetVolume(&back);
    // Two cases cannot read back as set: volume 0 is raised to hardware 99, and 70000 is cut to
    // 65535. The tolerance of 2 covers rounding.
    if (c.volume > 0 && c.volume <= c.limit) {
      EXPECT_NEAR(back, c.volume, 2) << c.volume;
    }
  }
}

TEST(DeviceBase, LinearAndDbConversions) {
  FakeDevice d;
  d.OnVolLinear(0);
  EXPECT_FLOAT_EQ(d.dbSet, -100.0f);  // the floor, no logarithm
  d.OnVolLinear(65535);
  EXPECT_FLOAT_EQ(d.dbSet, 0.0f);
  // 6554 / 65535 is about 0.1, and 20 * log10(0.1) is -20 dB.
  d.OnVolLinear(6554);
  EXPECT_NEAR(d.dbSet, -20.0f, 0.01f);
  uint32_t h = 0;
  d.GetVolLinear(&h);
  EXPECT_NEAR(h, 6554, 1);
  d.dbSet = -100.0f;
  d.GetVolLinear(&h);
  EXPECT_EQ(h, 0u);
}

TEST(DeviceBase, LevelReadsZeroOnceTheOwnerStopsUpdating) {
  FakeDevice d;
  d.UpdateLevel(16384);
  uint32_t level = 0;
  d.GetLevel(&level);
  // 16384 * 65535 / 32768 is 32767.5, cut to a whole number.
  EXPECT_EQ(level, 32767u);
  for (int i = 0; i < 4; ++i) {
    d.GetLevel(&level);
    EXPECT_GT(level, 0u) << i;
  }
  d.GetLevel(&level);  // the fifth unchanged read
  EXPECT_EQ(level, 0u);
  d.GetLevel(&level);
  EXPECT_EQ(level, 0u);
  d.UpdateLevel(32768);
  d.GetLevel(&level);
  EXPECT_EQ(level, 65535u);
  d.UpdateLevel(0);  // decays, does not drop
  d.GetLevel(&level);
  // A drop to 0 leaves 94 percent of the old peak: 30801.92 on the 32768 scale, read as 61602.
  EXPECT_EQ(level, static_cast<uint32_t>(32768.0f * 0.94f * 65535.0f / 32768.0f));
  d.EnableLevel(false);
  d.GetLevel(&level);
  EXPECT_EQ(level, 0u);
}

TEST(DeviceBase, SilenceJudgedByLoudSamplesPerHundred) {
  FakeDevice d;
  bool silent = false;
  d.IsSilent({}, &silent);
  EXPECT_TRUE(silent);
  // One byte is less than a 16-bit sample, so there is nothing loud to count.
  const std::vector<uint8_t> one = {0x7F};
  silent = false;
  d.IsSilent(one, &silent);
  EXPECT_TRUE(silent);
  // Ten loud samples in 1000 are exactly one per hundred and count as sound; nine do not. The
  // signs alternate so that negative peaks must count too.
  for (int loud : {9, 10}) {
    std::vector<int16_t> frame(1000, 5);
    for (int i = 0; i < loud; ++i) frame[i * 7] = static_cast<int16_t>(i % 2 ? -100 : 100);
    d.IsSilent(Pcm(frame), &silent);
    EXPECT_EQ(silent, loud == 9) << loud;
  }
}

}  // namespace
