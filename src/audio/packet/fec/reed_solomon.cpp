/*
 * Computes parity rows for a group of source packets, rebuilds lost sources from the rows that
 * arrived, and packs or parses the payload carrying one parity row. Encoder and decoder take their
 * coefficients from the same generator function, so both must use the group's true parity count.
 * The decoder stacks one matrix row per received packet, inverts that matrix and applies the
 * inverse to the received bytes. Results go into buffers supplied by the caller.
 */
#include "audio/packet/fec/reed_solomon.h"

#include <cstring>

#include "audio/graph/log.h"
#include "platform/pack/byte_order.h"
#include "platform/pack/packer.h"

namespace {

// Limits on what RsReadParityPayload accepts; the parity limit is tighter than the encoder's
// kRsMaxParityRows.
constexpr int kRsMaxReceivedRows = 10;
constexpr int kRsMaxReceivedGroup = 20;  // N + M stays below this

using Matrix = std::array<std::array<uint8_t, kRsMaxSourceRows>, kRsMaxSourceRows>;

void ScaleRow(std::array<uint8_t, kRsMaxSourceRows>& row, int n, uint8_t divisor) {
  for (int j = 0; j < n; ++j) row[j] = Gf256::Div(row[j], divisor);
}

// Gauss-Jordan inversion of the n x n matrix a into b; false when a is singular.
bool Invert(Matrix& a, Matrix& b, int n) {
  // b starts as the identity and undergoes the same row operations as a, so it ends as the inverse
  // once a has become the identity.
  for (int i = 0; i < n; ++i) {
    b[i].fill(0);
    b[i][i] = 1;
  }
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    // Field arithmetic has no rounding, so any nonzero pivot would do; taking the largest simply
    // finds one if the column has one.
    for (int r = c + 1; r < n; ++r) {
      if (a[r][c] > a[pivot][c]) pivot = r;
    }
    if (a[pivot][c] == 0) return false;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    const uint8_t p = a[c][c];
    if (p != 1) {
      ScaleRow(a[c], n, p);
      ScaleRow(b[c], n, p);
    }
    for (int r = 0; r < n; ++r) {
      // f is copied first because a[r][c] turns to zero within the loop that still needs it.
      const uint8_t f = a[r][c];
      if (r == c || f == 0) continue;
      for (int j = 0; j < n; ++j) {
        a[r][j] ^= Gf256::Mul(f, a[c][j]);
        b[r][j] ^= Gf256::Mul(f, b[c][j]);
      }
    }
  }
  return true;
}

// out ^= coefficient x in, over length bytes.
void MulAdd(uint8_t* out, const uint8_t* in, uint8_t coefficient, int length) {
  if (coefficient == 0) return;
  // Multiplication adds logarithms: 2 * 4 is Exp(1 + 2) = 8. Zero has no logarithm, hence the
  // skips for a zero coefficient and zero input bytes.
  const uint8_t lc = Gf256::Log(coefficient);
  for (int k = 0; k < length; ++k) {
    if (in[k] != 0) out[k] ^= Gf256::Exp(Gf256::Log(in[k]) + lc);
  }
}

}  // namespace

int32_t enRSEncodeProcess(std::span<const uint8_t* const> sources, int parity, int length,
                          std::span<uint8_t* const> out) {
  const int n = static_cast<int>(sources.size());
  if (n < 1 || n > kRsMaxSourceRows || parity < 1 || parity > kRsMaxParityRows || length < 0 ||
      length > kRsRowBytes || static_cast<int>(out.size()) < parity) {
    return kRsBadArgument;
  }
  for (int r = 0; r < parity; ++r) {
    if (out[r] == nullptr) return kRsBadArgument;
    // MulAdd accumulates by XOR, so the row must start at zero. A null source found later leaves
    // the rows before it already written.
    std::memset(out[r], 0, static_cast<size_t>(length));
    for (int c = 0; c < n; ++c) {
      if (sources[c] == nullptr) return kRsBadArgument;
      MulAdd(out[r], sources[c], RsGeneratorCoefficient(parity, r, c), length);
    }
  }
  return kRsOk;
}

int32_t RsDecode(int n, int m, int length, std::span<const RsDecodeRow> rows,
                 std::span<uint8_t* const> out, std::span<bool> present) {
  if (n < 1 || n > kRsMaxSourceRows || m < 0 || m > kRsMaxParityRows || length < 1 ||
      length > kRsRowBytes || static_cast<int>(out.size()) < n ||
      static_cast<int>(present.size()) < n) {
    return kRsBadParameters;
  }
  Matrix a{};
  const uint8_t* inputs[kRsMaxSourceRows] = {};
  bool taken[kRsMaxSourceRows + kRsMaxParityRows] = {};
  int count = 0;
  for (int i = 0; i < n; ++i) present[i] = false;
  for (const RsDecodeRow& row : rows) {
    // Any n distinct rows determine the group, so rows after the first n are neither used nor
    // checked.
    if (count == n) break;
    if (row.index < 0 || row.index >= n + m || row.data == nullptr) return kRsBadParameters;
    if (taken[row.index]) {
      KELD_LOG(kKeldWarning, "[ERROR] RSCDec: The RS packet is conflicted.\n");
      return kRsConflict;
    }
    taken[row.index] = true;
    if (row.index < n) {
      std::memcpy(out[row.index], row.data, static_cast<size_t>(length));
      present[row.index] = true;
      a[count][row.index] = 1;
    } else {
      // The coefficients depend on m as well as on the row, so a wrong m would solve a different
      // system from the one the sender encoded.
      for (int c = 0; c < n; ++c) a[count][c] = RsGeneratorCoefficient(m, row.index - n, c);
    }
    inputs[count++] = row.data;
  }
  if (count == 0) {
    KELD_LOG(kKeldWarning, "[ERROR] RSCDec: The RS decode failed 1.\n");
    return kRsDecodeNoRows;
  }
  if (count < n) {
    KELD_LOG(kKeldWarning, "[ERROR] RSCDec: The RS decode failed 2.\n");
    return kRsDecodeTooFewRows;
  }
  Matrix b{};
  if (!Invert(a, b, n)) return kRsDecodeTooFewRows;
  // With n = 2, m = 1 and source 1 lost, the rows are [1, 0] and [1, 1/2]. The inverse row for
  // source 1 is [2, 2], so it comes back as 2 * (source 0 XOR parity).
  for (int s = 0; s < n; ++s) {
    if (present[s]) continue;
    std::memset(out[s], 0, static_cast<size_t>(length));
    for (int j = 0; j < n; ++j) MulAdd(out[s], inputs[j], b[s][j], length);
  }
  return kRsOk;
}

// Layout: 10 header bytes, the row, then 'C' 'D'. A 100-byte row takes 112 bytes. A row whose size
// differs from h.length also gives 0.
uint32_t RsWriteParityPayload(const RsParityHeader& h, std::span<const uint8_t> row,
                              std::span<uint8_t> out) {
  const size_t total = row.size() + kRsParityOverheadBytes;
  if (row.size() != h.length || out.size() < total) return 0;
  uint8_t* p = out.data();
  p[0] = h.type;
  p[1] = 'R';
  p[2] = 'S';
  StoreBig(p + 3, h.length, 2);
  p[5] = h.index;
  p[6] = h.n;
  p[7] = h.m;
  StoreBig(p + 8, h.sequence, 2);
  if (!row.empty()) std::memcpy(p + 10, row.data(), row.size());
  p[10 + row.size()] = 'C';
  p[11 + row.size()] = 'D';
  return static_cast<uint32_t>(total);
}

std::span<const uint8_t> RsReadParityPayload(std::span<const uint8_t> frame, RsParityHeader& h) {
  // This covers the 10 header bytes, so the field reads below cannot run short; GetBytesPtr checks
  // the row and trailer. h is filled in even when the payload is then refused.
  if (frame.size() < 11) return {};
  CBIPack in;
  in.SetUnpackBuffer(frame, /*borrow=*/true);
  uint8_t r = 0;
  uint8_t s = 0;
  in.GetUInt8(h.type);
  in.GetUInt8(r);
  in.GetUInt8(s);
  in.GetUInt16(h.length);
  in.GetUInt8(h.index);
  in.GetUInt8(h.n);
  in.GetUInt8(h.m);
  in.GetUInt16(h.sequence);
  if (h.type != kRsPayloadType) {
    KELD_LOG(kKeldWarning, "[ERROR][FECDec] RS type: %d!\n", h.type);
    return {};
  }
  if (h.length < 1 || h.length > kRsMaxDataLength) {
    KELD_LOG(kKeldWarning, "[ERROR][FECDec] RS Len: %d!\n", h.length);
    return {};
  }
  if (h.n < 1 || h.n > kRsMaxReceivedRows) {
    KELD_LOG(kKeldWarning, "[ERROR][FECDec] RS N: %d!\n", h.n);
    return {};
  }
  // The sum check is stricter than the two limits together: 10 + 9 passes, 10 + 10 is refused.
  if (h.m < 1 || h.m > kRsMaxReceivedRows || h.n + h.m >= kRsMaxReceivedGroup) {
    KELD_LOG(kKeldWarning, "[ERROR][FECDec] RS M: %d!\n", h.m);
    return {};
  }
  // The row index must name one of this group's parity rows.
  if (h.index < h.n || h.index >= h.n + h.m) {
    KELD_LOG(kKeldWarning, "[ERROR][FECDec] RS Id: %d!\n", h.index);
    return {};
  }
  if (r != 'R' || s != 'S') {
    KELD_LOG(kKeldWarning, "[ERROR][CFECDec] Decode RS sync work fmt error.\n");
    return {};
  }
  std::span<const uint8_t> row;
  std::span<const uint8_t> trailer;
  if (!in.GetBytesPtr(row, h.length) || !in.GetBytesPtr(trailer, 2) || trailer[0] != 'C' ||
      trailer[1] != 'D') {
    KELD_LOG(kKeldWarning, "[ERROR][CFECDec] Decode CD sync work fmt error.\n");
    return {};
  }
  return row;
}
