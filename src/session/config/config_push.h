// The client side of the configuration exchange with the signalling gateway. It packs the
// client-information request, unpacks the server's answer into a ConfigSysSt, keeps the answer
// in the cache file "vavezur_system.config" so that the next start has a configuration before
// the server answers, and tells the registered listeners about each new configuration. The
// application layer sends the request and hands back the answer over the IM channel; this
// object only packs and unpacks bytes.
//
// Not thread-safe: every call comes from the library's default task thread, and the object
// takes no lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/sysinfo/client_info.h"
#include "session/config/config_messages.h"

// The configuration record, defaults as constructed.
struct ConfigSysSt {
  // Positions of the switch bits in m_SwitchInfo.
  static constexpr std::array<uint32_t, 12> kSwitchBitOrder = {0, 3,  1,  2,  4,  5,
                                                               6, 30, 31, 32, 33, 35};
  static constexpr size_t kHowlingSuppression = 10;       // bit 33
  static constexpr size_t kNoiseSuppressionNetwork = 11;  // bit 35

  struct AudioPointInfo {
    bool present = false;
    std::array<uint32_t, 4> first{};
    std::string firstText;
    std::array<uint32_t, 4> second{};
    std::string secondText;
  };
  struct TransferBuffer {
    uint32_t type = 0;
    std::string content;
  };

  bool m_bIsWriteLocalLog = true;
  bool cameraInfoPresent = false;
  std::array<uint32_t, 10> m_cameraInfo{};
  bool engineInfoPresent = false;
  std::array<uint32_t, 8> m_duskKeldInfo{};
  bool bIsBeConfig = false;
  std::array<bool, 12> m_SwitchInfo = {true,  true,  false, true,  true,  false,
                                       false, false, false, false, false, false};
  AudioPointInfo m_audioPointInfo;
  std::vector<TransferBuffer> transferBuffers;
  bool valid = false;

  // The flag of switch bit `bit` (one of kSwitchBitOrder); false for any other bit.
  bool SwitchBit(uint32_t bit) const;
  bool HowlingSuppressionOn() const { return m_SwitchInfo[kHowlingSuppression]; }
  bool NoiseSuppressionNetworkOn() const { return m_SwitchInfo[kNoiseSuppressionNetwork]; }
};

using ConfigListener = void (*)(const ConfigSysSt*);

// The request side: the client description and the request parameter of the next request.
class C2SConfigInfoPBProtocol {
 public:
  // 0, or 0xFFFFFFFF when the request does not fit `buffer`; `written` gets its size.
  uint32_t Pack(std::span<uint8_t> buffer, uint32_t* written);
  void SetRequestInfo(uint64_t requestParam, const AVClientInfo& info);
  void SetRequestParam(uint64_t requestParam) { requestParam_ = requestParam; }

 private:
  void makeHead();
  void makeBody();

  uint64_t requestParam_ = 0;
  AVClientInfo info_;
  nsvyra::im::cs::longconn::putinfo::ReqBody request_;
};

// The answer side: the latest accepted answer and the one read back from the cache.
class S2CConfigInfoPBProtocol {
 public:
  // Clears the process-wide session cookie.
  S2CConfigInfoPBProtocol();
  // 0 for an accepted answer, 0xFFFFFFFF otherwise.
  uint32_t UnpackResponse(std::span<const uint8_t> data);
  const ConfigSysSt& config() const { return config_; }

 private:
  uint32_t unpackToConfigSysSt();
  void printConfig() const;

  nsvyra::im::cs::longconn::putinfo::RspBody answer_;
  ConfigSysSt config_;
};

class IConfigPBProtocol {
 public:
  virtual ~IConfigPBProtocol() = default;
  virtual int SetRequestInfo(uint64_t requestParam, const AVClientInfo& info) = 0;
  virtual uint32_t Pack(std::span<uint8_t> buffer, uint32_t* written) = 0;
  virtual uint32_t UnpackResponse(std::span<const uint8_t> data) = 0;
  virtual void SetRequestParam(uint64_t requestParam) = 0;
  virtual const ConfigSysSt* GetConfig() = 0;
  virtual ConfigListener AddListener(ConfigListener listener) = 0;
  virtual void RemoveListener(ConfigListener listener) = 0;
};

class ConfigPBProtocol final : public IConfigPBProtocol {
 public:
  static constexpr const char* kCacheFileName = "vavezur_system.config";
  static constexpr size_t kMaxCacheBytes = 4096;
  // The buffer the application layer packs requests into.
  static constexpr size_t kRequestBufferBytes = 256;

  // The process-wide instance, caching in the library's log folder; made on first use and
  // never freed.
  static ConfigPBProtocol* GetInstance();
  // An instance that caches in `cacheFolder` (tests and tools).
  explicit ConfigPBProtocol(std::string cacheFolder);

  int SetRequestInfo(uint64_t requestParam, const AVClientInfo& info) override;
  uint32_t Pack(std::span<uint8_t> buffer, uint32_t* written) override;
  uint32_t UnpackResponse(std::span<const uint8_t> data) override;
  void SetRequestParam(uint64_t requestParam) override;
  // The live record when valid; else the cached one, loaded from the file when needed.
  const ConfigSysSt* GetConfig() override;
  ConfigListener AddListener(ConfigListener listener) override;
  void RemoveListener(ConfigListener listener) override;

  std::string CachePath() const;

 private:
  void WriteCache(std::span<const uint8_t> data) const;
  void LoadCache();

  std::string cacheFolder_;
  C2SConfigInfoPBProtocol request_;
  S2CConfigInfoPBProtocol answer_;
  ConfigSysSt cached_;
  std::vector<ConfigListener> listeners_;
};

// The process-wide session cookie (tests look at it).
const std::string& ConfigSessionCookie();

// The device name sent for an Apple OS code (1..199): "Apple ..." or empty.
std::string AppleModelName(uint32_t osCode);
