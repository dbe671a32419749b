// The encode-ability blob that the engine reports to the room server: a fixed header, one
// entry per codec configuration the send side offers, and a fixed trailer. Built once; the
// bytes never change.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr size_t kEncodeAbilityBytes = 118;

class EncodeAbility {
 public:
  EncodeAbility();
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kEncodeAbilityBytes> bytes_{};
};

// Copies `blob` into a caller's buffer of `size` bytes, zeroing the whole buffer first: 0, or -1
// for a null buffer or a buffer smaller than the blob.
int32_t CopyAbility(std::span<const uint8_t> blob, uint8_t* buffer, int32_t size);
