// Reed-Solomon erasure code over GF(2^8) for voice packet groups: the field arithmetic, the
// generator rows shared by sender and receiver, the parity computation and the erasure
// decoder, and the parity payload that carries one row.
//
// Field: primitive polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D), generator 2. The generator
// rows for N source packets and P parity rows form a Cauchy matrix,
// G[r][c] = 1 / ((P + c) XOR r), so any N of the N + P rows (identity rows for the sources,
// generator rows for the parity) are independent.
// Plain records owned by one caller; no locks, no allocation.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr int kRsMaxSourceRows = 10;
inline constexpr int kRsMaxParityRows = 20;
inline constexpr int kRsRowBytes = 2048;
// Longest source packet that a group can carry (parity payload lengths stay 16-bit and the
// packet with its header below 2048).
inline constexpr int kRsMaxDataLength = 2035;
inline constexpr int kRsParityOverheadBytes = 12;  // 10 header bytes and the 'C' 'D' trailer
inline constexpr uint8_t kRsPayloadType = 1;

// Results shared by the encoder and the group recovery.
inline constexpr int32_t kRsOk = 0;
inline constexpr int32_t kRsDecodeNoRows = 32770;
inline constexpr int32_t kRsDecodeTooFewRows = 32771;
inline constexpr int32_t kRsConflict = 32774;
inline constexpr int32_t kRsWaiting = 32775;
inline constexpr int32_t kRsBadParameters = 32776;
inline constexpr int32_t kRsGroupComplete = 32777;
inline constexpr int32_t kRsRowCountRange = 32779;
inline constexpr int32_t kRsBadArgument = 32783;

// Log and antilog tables of GF(2^8), computed by repeated doubling.
struct Gf256Tables {
  std::array<uint8_t, 256> exp{};
  std::array<uint8_t, 256> log{};
};

constexpr Gf256Tables BuildGf256Tables() {
  Gf256Tables t;
  unsigned value = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<uint8_t>(value);
    t.log[value] = static_cast<uint8_t>(i);
    value <<= 1;
    if (value & 0x100) value ^= 0x11D;
  }
  t.exp[255] = t.exp[0];
  return t;
}

inline constexpr Gf256Tables kGf256 = BuildGf256Tables();

// GF(2^8) arithmetic through the tables; addition is XOR.
class Gf256 {
 public:
  static uint8_t Mul(uint8_t a, uint8_t b) {
    if (a == 0 || b == 0) return 0;
    return kGf256.exp[(kGf256.log[a] + kGf256.log[b]) % 255];
  }
  static uint8_t Inv(uint8_t x) { return kGf256.exp[(255 - kGf256.log[x]) % 255]; }
  static uint8_t Div(uint8_t a, uint8_t b) { return Mul(a, Inv(b)); }
  static uint8_t Exp(int i) { return kGf256.exp[i % 255]; }
  static uint8_t Log(uint8_t x) { return kGf256.log[x]; }
};

// Generator row r, column c, for a group of `parity` parity rows.
inline uint8_t RsGeneratorCoefficient(int parity, int r, int c) {
  return Gf256::Inv(static_cast<uint8_t>((parity + c) ^ r));
}

// Computes `parity` rows of `length` bytes from `sources` rows (the data rows zero-filled to
// length). kRsBadArgument when a count or the length is out of range.
int32_t enRSEncodeProcess(std::span<const uint8_t* const> sources, int parity, int length,
                          std::span<uint8_t* const> out);

// One row given to the decoder: its place in the group (0..N-1 source, N.. parity) and data.
struct RsDecodeRow {
  int index;
  const uint8_t* data;
};

// Rebuilds the missing source rows of a group of `n` sources and `m` parity rows from the
// given rows (the first n usable ones are taken). `out` receives n rows of `length` bytes;
// present[i] tells which were given rather than rebuilt. kRsOk or a decode result.
int32_t RsDecode(int n, int m, int length, std::span<const RsDecodeRow> rows,
                 std::span<uint8_t* const> out, std::span<bool> present);

// The descriptor at the front of a parity payload.
struct RsParityHeader {
  uint8_t type = kRsPayloadType;
  uint16_t length = 0;    // L, the row length
  uint8_t index = 0;      // N + i for parity row i
  uint8_t n = 0;          // source packets in the group
  uint8_t m = 0;          // parity rows in the group
  uint16_t sequence = 0;  // sequence number of source packet i
};

// Writes header, row and trailer; the size written, or 0 when `out` is too small.
uint32_t RsWriteParityPayload(const RsParityHeader& header, std::span<const uint8_t> row,
                              std::span<uint8_t> out);

// Reads and checks a parity payload under the receiver's limits (L 1..2035, N 1..10, M at
// most 10, N + M below 20, index a parity row of the group, both sync words, and a frame
// long enough for its row). Returns the row, or an empty span when the payload is refused.
std::span<const uint8_t> RsReadParityPayload(std::span<const uint8_t> frame,
                                             RsParityHeader& header);
