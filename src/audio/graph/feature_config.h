// The engine's feature switches: named features are included or excluded in a current mask
// between ConfigBegin and ConfigRealise, which commits it. The engine object realises the
// configuration before it builds its topology; changes made since the last commit are dropped by
// the next ConfigBegin. Reached through the engine interface "keld_config". Thread-safe words.
#pragma once

#include <atomic>
#include <cstdint>

class CKELDConfiguration {
 public:
  virtual int32_t ConfigBegin() = 0;
  virtual int32_t ConfigIncludeFeature(const char* name) = 0;
  virtual int32_t ConfigExcludeFeature(const char* name) = 0;
  virtual int32_t ConfigRealise() = 0;

 protected:
  ~CKELDConfiguration() = default;
};

inline constexpr uint32_t kFeatureInDevWrap = 0x1;
inline constexpr uint32_t kFeatureOutDevWrap = 0x2;
inline constexpr uint32_t kFeatureAp = 0x4;
inline constexpr uint32_t kFeatureEcm = 0x8;
inline constexpr uint32_t kFeatureAgcw = 0x10;
inline constexpr uint32_t kFeatureRsFec = 0x20;
inline constexpr uint32_t kFeatureAdvanced = 0x100;
inline constexpr uint32_t kFeatureSpeechBreakDetect = 0x200;
inline constexpr uint32_t kFeatureAecmAec = 0x400;
inline constexpr uint32_t kFeatureModuleReport = 0x800;
inline constexpr uint32_t kFeatureInfoRecv = 0x1000;

// The bit of a feature name, or 0 for an unknown name.
uint32_t FeatureBit(const char* name);

class CKELDConfigImpl : public CKELDConfiguration {
 public:
  // current := committed.
  int32_t ConfigBegin() override;
  // Sets or clears the feature's bit in the current mask; -1 (with a log line) for an unknown
  // name.
  int32_t ConfigIncludeFeature(const char* name) override;
  int32_t ConfigExcludeFeature(const char* name) override;
  // committed := current.
  int32_t ConfigRealise() override;

  uint32_t currentFeatures() const { return current_.load(std::memory_order_acquire); }
  uint32_t committedFeatures() const { return committed_.load(std::memory_order_acquire); }

 protected:
  ~CKELDConfigImpl() = default;

 private:
  int32_t Switch(const char* name, bool include);

  std::atomic<uint32_t> current_{0};
  std::atomic<uint32_t> committed_{0};
};
