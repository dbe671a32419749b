/*
 * Looks features up by name and edits their bits in two masks. Including or excluding a feature
 * changes current_ alone; ConfigRealise copies that mask to committed_, and ConfigBegin reloads it
 * from there. An edit therefore shows in committed_ only after ConfigRealise.
 */
#include "audio/graph/feature_config.h"

#include <cstring>

#include "audio/graph/log.h"

namespace {

struct Feature {
  const char* name;
  uint32_t bit;
};

constexpr Feature kFeatures[] = {
    {"keld_feature_indev_wrap", kFeatureInDevWrap},
    {"keld_feature_outdev_wrap", kFeatureOutDevWrap},
    {"keld_feature_ap", kFeatureAp},
    {"keld_feature_ecm", kFeatureEcm},
    {"keld_feature_agcw", kFeatureAgcw},
    {"keld_feature_rsfec", kFeatureRsFec},
    {"keld_feature_advanced", kFeatureAdvanced},
    {"keld_feature_SpeechBreakDetect", kFeatureSpeechBreakDetect},
    {"keld_feature_aecmaec", kFeatureAecmAec},
    {"keld_feature_ModuleReport", kFeatureModuleReport},
    {"keld_feature_InfoRecv", kFeatureInfoRecv},
};

}  // namespace

// Zero is the answer for null and unknown names, so each entry of kFeatures needs a nonzero bit.
uint32_t FeatureBit(const char* name) {
  if (!name) return 0;
  for (const Feature& f : kFeatures) {
    if (std::strcmp(f.name, name) == 0) return f.bit;
  }
  return 0;
}

int32_t CKELDConfigImpl::ConfigBegin() {
  current_.store(committed_.load(std::memory_order_acquire), std::memory_order_release);
  return 0;
}

int32_t CKELDConfigImpl::Switch(const char* name, bool include) {
  const uint32_t bit = FeatureBit(name);
  if (bit == 0) {
    KELD_LOG(kKeldInfo, "[WARNING] CKELDConfigImpl::%s -- Unknown Feature [%s]\n",
             include ? "IncludeFeature" : "ExcludeFeature", name ? name : "");
    return -1;
  }
  // The atomic read-modify-write keeps a concurrent change to another bit. With 0x5 in current_,
  // excluding 0x4 leaves 0x1.
  if (include) {
    current_.fetch_or(bit, std::memory_order_acq_rel);
  } else {
    current_.fetch_and(~bit, std::memory_order_acq_rel);
  }
  return 0;
}

int32_t CKELDConfigImpl::ConfigIncludeFeature(const char* name) { return Switch(name, true); }

int32_t CKELDConfigImpl::ConfigExcludeFeature(const char* name) { return Switch(name, false); }

int32_t CKELDConfigImpl::ConfigRealise() {
  committed_.store(current_.load(std::memory_order_acquire), std::memory_order_release);
  return 0;
}
