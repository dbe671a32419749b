#include "api/api_state.h"

namespace nsvyra::av::api {

std::atomic<bool>& InitializedFlag() {
  static std::atomic<bool> initialized{false};
  return initialized;
}

}  // namespace nsvyra::av::api
