// Parses fuzz bytes as a message with every field type, nesting and repeated fields. Whatever
// parses must serialise to exactly its computed size, parse again, and serialise to the same
// bytes a second time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/test_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vztest::AllTypes message;
  if (!message.ParseFromArray({data, size})) return 0;

  std::string first;
  if (!message.SerializeToString(&first) || first.size() != message.ByteSizeByTable()) abort();

  vztest::AllTypes again;
  if (!again.ParseFromString(first)) abort();
  std::string second;
  if (!again.SerializeToString(&second) || second != first) abort();
  return 0;
}
