#include "app/auth_buffer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace nsvyra::av {
namespace {

constexpr uint8_t kAuthRecordVersion = 1;
// The record's validity field: the far future, so the gateway never finds it expired.
constexpr uint32_t kAuthValidUntil = 2100000000;
constexpr uint32_t kAuthAllPrivileges = 0xFFFFFFFF;
constexpr char kHexDigits[] = "0123456789ABCDEF";

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutCutText(std::vector<uint8_t>& out, const char* text) {
  const size_t length = text == nullptr ? 0 : strnlen(text, kAuthIdMaxBytes);
  PutU16(out, static_cast<uint16_t>(length));
  out.insert(out.end(), text, text + length);
}

uint8_t HexValue(char c) {
  const unsigned lower = static_cast<unsigned char>(c) | 0x20u;
  if (lower >= '0' && lower <= '9') return static_cast<uint8_t>(lower - '0');
  if (lower >= 'a' && lower <= 'f') return static_cast<uint8_t>(lower - 'a' + 10);
  return static_cast<uint8_t>(lower);
}

}  // namespace

std::vector<uint8_t> BuildAuthRecord(uint32_t app_id, const char* room_id, const char* open_id) {
  std::vector<uint8_t> record;
  record.reserve(25 + 2 * kAuthIdMaxBytes);
  record.push_back(kAuthRecordVersion);
  PutCutText(record, open_id);
  PutU32(record, app_id);
  PutU32(record, 0);
  PutU32(record, kAuthValidUntil);
  PutU32(record, kAuthAllPrivileges);
  PutU32(record, 0);
  PutCutText(record, room_id);
  return record;
}

int BuildAuthBuffer(uint32_t app_id, const char* room_id, const char* open_id, const char* key,
                    uint8_t* area, TeaRandom random) {
  if (open_id == nullptr || key == nullptr || strnlen(key, kAuthKeyChars + 1) != kAuthKeyChars) {
    return 0;
  }
  const std::vector<uint8_t> record = BuildAuthRecord(app_id, room_id, open_id);
  std::array<uint8_t, kTeaKeyBytes> tea_key;
  std::memcpy(tea_key.data(), key, kTeaKeyBytes);
  std::vector<uint8_t> cipher(TeaPaddedLength(record.size()));
  const size_t length = TeaEncryptPadded(record, tea_key, cipher, random);
  if (area != nullptr) {
    std::memset(area, 0, kAuthBufferAreaBytes);
    if (length < kAuthBufferAreaBytes) std::memcpy(area, cipher.data(), length);
  }
  return static_cast<int>(length);
}

int GenAuthBufferHex(uint32_t app_id, const char* room_id, const char* open_id, const char* key,
                     char* out, uint32_t out_size, TeaRandom random) {
  std::array<uint8_t, kAuthBufferAreaBytes> buffer{};
  const int length = BuildAuthBuffer(app_id, room_id, open_id, key, buffer.data(), random);
  if (length <= 0) return 0;
  const uint32_t hex_length = 2 * static_cast<uint32_t>(length);
  std::array<char, kAuthHexAreaChars> hex{};
  if (hex_length <= kAuthHexAreaChars) {
    for (int i = 0; i < length; ++i) {
      hex[2 * i] = kHexDigits[buffer[i] >> 4];
      hex[2 * i + 1] = kHexDigits[buffer[i] & 0xF];
    }
  }
  if (out != nullptr && out_size > hex_length) {
    std::memset(out, 0, out_size);
    std::memcpy(out, hex.data(), std::min<size_t>(hex_length, kAuthHexAreaChars));
  }
  return static_cast<int>(hex_length);
}

void HexToBytes(const char* text, int length, uint8_t* area, int* size) {
  if (text == nullptr || area == nullptr || size == nullptr || length < 0 || *size < 0) return;
  std::memset(area, 0, static_cast<size_t>(*size));
  const int count = length / 2;
  for (int i = 0; i < count; ++i) {
    area[i] = static_cast<uint8_t>(HexValue(text[2 * i]) * 16 + HexValue(text[2 * i + 1]));
  }
  *size = count;
}

bool IsHexText(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !letter) return false;
  }
  return true;
}

}  // namespace nsvyra::av
