#include "audio/engine/topology/ability_blob.h"

#include <cstring>

namespace {

// One offered configuration: its id, three values (written in units of 10), and its flag word.
// Every entry ends with the same last word: switches at bits 7 and 5.
struct AbilityEntry {
  uint16_t id;
  uint32_t values[3];
  uint16_t flags;
};
constexpr uint16_t kLastWord = 0x00A0;

constexpr AbilityEntry kEntries[] = {
    {0, {8000, 96000, 84000}, 0x0070},   {3, {8000, 96000, 84000}, 0x0050},
    {32, {4000, 96000, 60000}, 0x0070},  {35, {4000, 96000, 32000}, 0x0050},
    {41, {8000, 40000, 30000}, 0x0070},  {43, {6000, 40000, 15000}, 0x0070},
    {46, {8000, 40000, 25000}, 0x0070},  {80, {16000, 25000, 15000}, 0x0070},
    {81, {48000, 40000, 15000}, 0x0070},
};
constexpr uint8_t kHead[] = {0x87, 0x65, 0x43, 0x21, 0x00, 0x02};
constexpr uint8_t kTail[] = {0x12, 0x34, 0x56, 0x78};
static_assert(sizeof(kHead) + sizeof(kEntries) / sizeof(kEntries[0]) * 12 + sizeof(kTail) ==
              kEncodeAbilityBytes);

void PutBe16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}

}  // namespace

EncodeAbility::EncodeAbility() {
  uint8_t* p = bytes_.data();
  std::memcpy(p, kHead, sizeof(kHead));
  p += sizeof(kHead);
  for (const AbilityEntry& e : kEntries) {
    PutBe16(p, e.id);
    for (int v = 0; v < 3; ++v) PutBe16(p + 2 + 2 * v, static_cast<uint16_t>(e.values[v] / 10));
    PutBe16(p + 8, e.flags);
    PutBe16(p + 10, kLastWord);
    p += 12;
  }
  std::memcpy(p, kTail, sizeof(kTail));
}

int32_t CopyAbility(std::span<const uint8_t> blob, uint8_t* buffer, int32_t size) {
  if (!buffer || size <= 0) return -1;
  // A buffer shorter than the blob cannot take it: refused rather than overrun.
  if (static_cast<size_t>(size) < blob.size()) return -1;
  std::memset(buffer, 0, static_cast<size_t>(size));
  std::memcpy(buffer, blob.data(), blob.size());
  return 0;
}
