#include "voice_message/result_codes.h"

#include <initializer_list>

namespace {

struct CodeRow {
  int32_t publicCode;
  std::initializer_list<int32_t> internalCodes;
};

const CodeRow kRows[] = {
    {10020, {1000, 3000, 7000}},
    {10021, {4001, 8196}},
    {10022, {8197}},
    {10023, {4103}},
    {10011, {20003}},
    {10012, {10002, 10010, 10011, 20005, 30002}},
    {10013, {10003, 30001}},
};
constexpr int32_t kUnmappedCode = 65536;

}  // namespace

int32_t MapPttResultCode(int32_t internalCode) {
  if (internalCode == 0) return 0;
  for (const CodeRow& row : kRows) {
    for (const int32_t code : row.internalCodes) {
      if (code == internalCode) return row.publicCode;
    }
  }
  return kUnmappedCode;
}
