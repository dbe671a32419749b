// The IM channel's reply decoder over fuzz bytes, at both layers: the bytes as a whole reply
// frame, and the bytes as the inner reply, enciphered under the deployment key and framed, so
// that the inner reader is reached as well. Decoding must fail cleanly or give a non-empty body
// that lies within the input.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/crypto/tea.h"
#include "services/gateway/sso_codec.h"
#include "services/settings/service_settings.h"
#include "support/temp_folder.h"

namespace {

constexpr uint8_t kKey[kTeaKeyBytes] = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                        0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};

void Be32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void Check(std::span<const uint8_t> frame, size_t input_size) {
  CBIBuffer body;
  if (DecodeSsoReply(frame, &body) && (body.empty() || body.length() > input_size)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static testsupport::TempFolder* folder = new testsupport::TempFolder;
  const std::string path = folder->Child("vavezur_services.json");
  testsupport::WriteWholeFile(path, R"({"keys": {"sso": "0f1e2d3c4b5a69788796a5b4c3d2e1f0"}})");
  SetServiceSettingsPathForTest(path);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check({data, size}, size);

  std::vector<uint8_t> cipher(TeaPaddedLength(size));
  const size_t n = TeaEncryptPadded2({data, size}, kKey, cipher);
  std::string frame;
  Be32(frame, static_cast<uint32_t>(16 + n));
  Be32(frame, 2000);
  frame.push_back(2);
  frame.push_back(30);
  Be32(frame, 6);
  frame += "id";
  frame.append(reinterpret_cast<const char*>(cipher.data()), n);
  Check({reinterpret_cast<const uint8_t*>(frame.data()), frame.size()}, size);
  return 0;
}
