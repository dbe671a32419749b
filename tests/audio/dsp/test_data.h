// Where the checked-in oracle fixtures live (tests/data), for the signal-processing tests.
#pragma once

#include <cstdlib>
#include <string>

namespace dsp_test {

inline std::string DataPath(const std::string& name) {
  const char* root = std::getenv("VZ_TEST_DATA");
  return std::string(root ? root : "tests/data") + "/audio/dsp/" + name;
}

}  // namespace dsp_test
