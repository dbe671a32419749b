/*
 * Holds four process-wide numbers in separate atomics without a lock; one setter stores and logs
 * them, and the getters load them afresh on each call.
 */
#include "room/wire/sdk_env.h"

#include <atomic>

#include "platform/log/log_writer.h"

namespace {

// Until the setter has run, all four read as 0, and so does the own uin that the frame coder
// writes and compares.
std::atomic<uint32_t> g_app_id{0};
std::atomic<uint64_t> g_uin{0};
std::atomic<uint32_t> g_client_type{0};
std::atomic<uint32_t> g_client_version{0};

}  // namespace

bool ZUNAPI_SetSDKEnv(uint32_t app_id, uint64_t uin, uint32_t client_type,
                      uint32_t client_version) {
  g_app_id.store(app_id, std::memory_order_relaxed);
  g_uin.store(uin, std::memory_order_relaxed);
  g_client_type.store(client_type, std::memory_order_relaxed);
  g_client_version.store(client_version, std::memory_order_relaxed);
  LogWriter::GetInstance()->Log(kLogLevelError, "VYRA", __FILE__, __LINE__, "ZUNAPI_SetSDKEnv", 0,
                                "ZUNAPI_SetSDKEnv hostAppId = %u, Uin=%llu, Type=%u, Ver=%u",
                                app_id, static_cast<unsigned long long>(uin), client_type,
                                client_version);
  return true;
}

ZUNSDKEnv ZUNAPI_GetSDKEnv() {
  // Four separate loads, so the result is not one consistent snapshot while a setter runs.
  return {g_app_id.load(std::memory_order_relaxed), g_uin.load(std::memory_order_relaxed),
          g_client_type.load(std::memory_order_relaxed),
          g_client_version.load(std::memory_order_relaxed)};
}

uint64_t ZUNAPI_GetSelfUin() { return g_uin.load(std::memory_order_relaxed); }
