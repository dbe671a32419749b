#include "services/zip/deflate_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "services/zip/huffman_code.h"

namespace {

constexpr int kEndOfBlock = 256;
constexpr int kFirstLengthSymbol = 257;
constexpr int kLengthCodes = 29;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;
constexpr size_t kCodeLengthSymbols = DeflateEncoder::kCodeLengthSymbols;
constexpr int kRepeatPrevious = 16;  // 3 to 6 copies of the previous length, 2 extra bits
constexpr int kRepeatZero = 17;      // 3 to 10 zeros, 3 extra bits
constexpr int kRepeatZeroLong = 18;  // 11 to 138 zeros, 7 extra bits
constexpr size_t kMaxStoredBytes = 65535;
constexpr int kBlockTypeStored = 0;
constexpr int kBlockTypeFixed = 1;
constexpr int kBlockTypeDynamic = 2;

// The order in which the code-length code's lengths are sent (RFC 1951, 3.2.7).
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Length codes (RFC 1951, 3.2.5): index 0..28 of symbols 257..285. The first eight carry no
// extra bits, then each four codes one more bit, and the last stands for 258 alone.
int LengthCodeIndex(int length) {
  const int v = length - DeflateEncoder::kMinMatch;
  if (v < 8) return v;
  if (v == DeflateEncoder::kMaxMatch - DeflateEncoder::kMinMatch) return kLengthCodes - 1;
  const int n = std::bit_width(static_cast<unsigned>(v)) - 1;
  return 4 * (n - 1) + ((v >> (n - 2)) & 3);
}
int LengthExtraBits(int index) {
  return index < 8 || index == kLengthCodes - 1 ? 0 : index / 4 - 1;
}
int LengthBase(int index) {
  if (index < 8) return index + DeflateEncoder::kMinMatch;
  if (index == kLengthCodes - 1) return DeflateEncoder::kMaxMatch;
  return ((4 + (index & 3)) << (index / 4 - 1)) + DeflateEncoder::kMinMatch;
}

// Distance codes: 0..3 stand for 1..4, then each two codes one more extra bit.
int DistanceCode(size_t distance) {
  const unsigned v = static_cast<unsigned>(distance - 1);
  if (v < 4) return static_cast<int>(v);
  const int n = std::bit_width(v) - 1;
  return 2 * n + static_cast<int>((v >> (n - 1)) & 1);
}
int DistanceExtraBits(int code) { return code < 2 ? 0 : code / 2 - 1; }
int DistanceBase(int code) {
  if (code < 4) return code + 1;
  return ((2 + (code & 1)) << (code / 2 - 1)) + 1;
}

// The fixed codes (RFC 1951, 3.2.6), made once from their lengths.
const DeflateEncoder::Codes& FixedCodes() {
  static const DeflateEncoder::Codes codes = [] {
    DeflateEncoder::Codes c{};
    for (size_t s = 0; s < c.lit_lengths.size(); ++s) {
      c.lit_lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    }
    c.dist_lengths.fill(5);
    BuildCanonicalCodes(c.lit_lengths, c.lit_codes);
    BuildCanonicalCodes(c.dist_lengths, c.dist_codes);
    return c;
  }();
  return codes;
}

}  // namespace

std::vector<DeflateEncoder::CodeLengthItem> DeflateEncoder::RunLengthCode(
    std::span<const uint8_t> lengths) {
  std::vector<CodeLengthItem> items;
  size_t i = 0;
  while (i < lengths.size()) {
    const uint8_t value = lengths[i];
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == value) ++run;
    i += run;
    if (value == 0) {
      while (run >= 11) {
        const size_t take = std::min<size_t>(run, 138);
        items.push_back({kRepeatZeroLong, static_cast<uint8_t>(take - 11)});
        run -= take;
      }
      if (run >= 3) {
        items.push_back({kRepeatZero, static_cast<uint8_t>(run - 3)});
        run = 0;
      }
    } else {
      items.push_back({value, 0});
      --run;
      while (run >= 3) {
        const size_t take = std::min<size_t>(run, 6);
        items.push_back({kRepeatPrevious, static_cast<uint8_t>(take - 3)});
        run -= take;
      }
    }
    for (; run > 0; --run) items.push_back({value, 0});
  }
  return items;
}

namespace {

int CodeLengthExtraBits(int symbol) {
  return symbol == kRepeatPrevious   ? 2
         : symbol == kRepeatZero     ? 3
         : symbol == kRepeatZeroLong ? 7
                                     : 0;
}

uint32_t Hash(const uint8_t* p) {
  return ((uint32_t{p[0]} << 10) ^ (uint32_t{p[1]} << 5) ^ p[2]) & ((1u << 15) - 1);
}

}  // namespace

DeflateEncoder::DeflateEncoder(const DeflateSettings& settings)
    : settings_(settings),
      window_(2 * kWindowBytes),
      head_(size_t{1} << kHashBits),
      prev_(kWindowBytes),
      symbol_lengths_(kMaxBlockSymbols),
      symbol_distances_(kMaxBlockSymbols) {
  output_.reserve(kDeflateOutputChunkBytes + 64);
  Reset();
}

void DeflateEncoder::Reset() {
  std::fill(head_.begin(), head_.end(), kNil);
  std::fill(prev_.begin(), prev_.end(), kNil);
  position_ = end_ = emitted_end_ = 0;
  held_ = false;
  held_length_ = 0;
  held_distance_ = 0;
  symbol_count_ = match_count_ = block_bytes_ = 0;
  lit_freq_.fill(0);
  dist_freq_.fill(0);
  bit_buffer_ = 0;
  bit_count_ = 0;
  output_.clear();
  failed_ = false;
}

bool DeflateEncoder::Write(std::span<const uint8_t> input, const Sink& sink) {
  sink_ = &sink;
  while (!input.empty() && !failed_) {
    if (position_ >= kWindowBytes + kMaxDistance) Slide();
    const size_t take = std::min(window_.size() - end_, input.size());
    std::memcpy(window_.data() + end_, input.data(), take);
    end_ += take;
    input = input.subspan(take);
    Compress(false);
  }
  sink_ = nullptr;
  return !failed_;
}

bool DeflateEncoder::Finish(const Sink& sink) {
  sink_ = &sink;
  if (!failed_) {
    Compress(true);
    EmitBlock(true);
    AlignToByte();
    FlushOutput(true);
  }
  sink_ = nullptr;
  return !failed_;
}

void DeflateEncoder::Slide() {
  std::memmove(window_.data(), window_.data() + kWindowBytes, kWindowBytes);
  position_ -= kWindowBytes;
  end_ -= kWindowBytes;
  emitted_end_ -= kWindowBytes;
  const auto shift = [](uint16_t& p) {
    p = p >= kWindowBytes ? static_cast<uint16_t>(p - kWindowBytes) : kNil;
  };
  std::for_each(head_.begin(), head_.end(), shift);
  std::for_each(prev_.begin(), prev_.end(), shift);
}

uint32_t DeflateEncoder::InsertHash(size_t position) {
  if (position + kMinMatch > end_) return kNil;
  const uint32_t h = Hash(window_.data() + position);
  const uint16_t previous = head_[h];
  prev_[position & (kWindowBytes - 1)] = previous;
  head_[h] = static_cast<uint16_t>(position);
  return previous;
}

int DeflateEncoder::LongestMatch(uint32_t candidate, int floor, size_t* match_position) const {
  const int max_length = static_cast<int>(std::min<size_t>(kMaxMatch, end_ - position_));
  if (floor >= max_length) return floor;
  int chain = settings_.max_chain;
  if (floor >= settings_.good_length) chain >>= 2;
  const size_t limit = position_ > kMaxDistance ? position_ - kMaxDistance : 0;
  const int nice = std::min(settings_.nice_length, max_length);
  const uint8_t* scan = window_.data() + position_;
  int best = floor;
  uint32_t current = candidate;
  do {
    const uint8_t* m = window_.data() + current;
    // Cheap tests first: the byte that would make the match longer than the best, then the two
    // that every match of the hash should share.
    if (m[best] != scan[best] || m[0] != scan[0] || m[1] != scan[1]) continue;
    int length = 2;
    while (length < max_length && m[length] == scan[length]) ++length;
    if (length > best) {
      best = length;
      *match_position = current;
      if (length >= nice) break;
    }
  } while ((current = prev_[current & (kWindowBytes - 1)]) > limit && --chain != 0);
  return best;
}

// Lazy matching: the best match at each byte is held back one step, and given up for a
// literal when the next byte starts a longer one.
void DeflateEncoder::Compress(bool finishing) {
  while (!failed_) {
    const size_t lookahead = end_ - position_;
    if (lookahead == 0 || (!finishing && lookahead < kMinLookahead)) break;

    const uint32_t candidate = InsertHash(position_);
    const int floor = held_ ? std::max(held_length_, kMinMatch - 1) : kMinMatch - 1;
    int length = kMinMatch - 1;
    size_t match_position = 0;
    if (candidate != kNil && floor < settings_.lazy_length &&
        position_ - candidate <= kMaxDistance) {
      length = LongestMatch(candidate, floor, &match_position);
      if (length == floor) length = kMinMatch - 1;  // nothing longer than what is held
      if (length == kMinMatch && position_ - match_position > kTooFarForShortMatch) {
        length = kMinMatch - 1;
      }
    }

    if (held_ && held_length_ >= kMinMatch && length <= held_length_) {
      const bool close = TallyMatch(held_length_, held_distance_);
      // The match began at the held byte; this byte's hash is in, the rest go in now.
      const size_t match_end = position_ - 1 + static_cast<size_t>(held_length_);
      for (size_t p = position_ + 1; p < match_end; ++p) InsertHash(p);
      position_ = match_end;
      emitted_end_ = match_end;
      held_ = false;
      if (close) EmitBlock(false);
      continue;
    }
    if (held_) {
      const bool close = TallyLiteral(window_[position_ - 1]);
      emitted_end_ = position_;
      if (close) EmitBlock(false);
    }
    held_ = true;
    held_length_ = length;
    held_distance_ = position_ - match_position;
    ++position_;
  }
  if (finishing && !failed_ && held_ && position_ == end_) {
    // At the end a held byte can only be a literal: a held match always reaches further.
    const bool close = TallyLiteral(window_[position_ - 1]);
    emitted_end_ = position_;
    held_ = false;
    if (close) EmitBlock(false);
  }
}

bool DeflateEncoder::TallyLiteral(uint8_t byte) {
  symbol_lengths_[symbol_count_] = byte;
  symbol_distances_[symbol_count_] = 0;
  ++symbol_count_;
  ++lit_freq_[byte];
  ++block_bytes_;
  return BlockFull();
}

bool DeflateEncoder::TallyMatch(int length, size_t distance) {
  symbol_lengths_[symbol_count_] = static_cast<uint8_t>(length - kMinMatch);
  symbol_distances_[symbol_count_] = static_cast<uint16_t>(distance);
  ++symbol_count_;
  ++match_count_;
  ++lit_freq_[kFirstLengthSymbol + LengthCodeIndex(length)];
  ++dist_freq_[DistanceCode(distance)];
  block_bytes_ += static_cast<size_t>(length);
  return BlockFull();
}

bool DeflateEncoder::BlockFull() const {
  if (symbol_count_ == kMaxBlockSymbols) return true;
  if (symbol_count_ % kBlockCheckSymbols != 0) return false;
  // Mostly literals, yet already at half the input: close early so that the next block gets
  // codes of its own.
  uint64_t estimate_bits = uint64_t{symbol_count_} * 8;
  for (size_t code = 0; code < kDistSymbols; ++code) {
    estimate_bits += uint64_t{dist_freq_[code]} * (5 + DistanceExtraBits(static_cast<int>(code)));
  }
  return match_count_ < symbol_count_ / 2 && (estimate_bits >> 3) < block_bytes_ / 2;
}

void DeflateEncoder::EmitBlock(bool final_block) {
  if (failed_) return;
  ++lit_freq_[kEndOfBlock];

  Codes dynamic{};
  BuildCodeLengths(lit_freq_, kMaxCodeBits, std::span(dynamic.lit_lengths).first(kLitLenSymbols));
  BuildCodeLengths(dist_freq_, kMaxCodeBits, dynamic.dist_lengths);
  BuildCanonicalCodes(dynamic.lit_lengths, dynamic.lit_codes);
  BuildCanonicalCodes(dynamic.dist_lengths, dynamic.dist_codes);
  const DynamicHeader header = MakeDynamicHeader(dynamic);

  const Codes& fixed = FixedCodes();
  const uint64_t dynamic_bytes = (header.bits + SymbolBits(dynamic) + 3 + 7) / 8;
  const uint64_t fixed_bytes = (SymbolBits(fixed) + 3 + 7) / 8;
  // A stored block copies the input, which must still be in the window.
  const bool stored_possible = block_bytes_ <= emitted_end_;

  if (stored_possible && block_bytes_ + 4 <= std::min(dynamic_bytes, fixed_bytes)) {
    WriteStored(final_block);
  } else if (fixed_bytes <= dynamic_bytes) {
    PutBits(final_block ? 1 : 0, 1);
    PutBits(kBlockTypeFixed, 2);
    WriteSymbols(fixed);
  } else {
    PutBits(final_block ? 1 : 0, 1);
    PutBits(kBlockTypeDynamic, 2);
    WriteDynamicHeader(header);
    WriteSymbols(dynamic);
  }

  symbol_count_ = match_count_ = block_bytes_ = 0;
  lit_freq_.fill(0);
  dist_freq_.fill(0);
  FlushOutput(false);
}

DeflateEncoder::DynamicHeader DeflateEncoder::MakeDynamicHeader(const Codes& codes) const {
  DynamicHeader h;
  h.lit_count = kLitLenSymbols;
  while (h.lit_count > 257 && codes.lit_lengths[h.lit_count - 1] == 0) --h.lit_count;
  h.dist_count = kDistSymbols;
  while (h.dist_count > 1 && codes.dist_lengths[h.dist_count - 1] == 0) --h.dist_count;

  // The two length lists are sent as one sequence, so a run may cross from one to the other.
  std::vector<uint8_t> lengths(codes.lit_lengths.begin(), codes.lit_lengths.begin() + h.lit_count);
  lengths.insert(lengths.end(), codes.dist_lengths.begin(),
                 codes.dist_lengths.begin() + h.dist_count);
  h.items = RunLengthCode(lengths);
  std::array<uint32_t, kCodeLengthSymbols> freq{};
  for (const CodeLengthItem& item : h.items) ++freq[item.symbol];
  BuildCodeLengths(freq, kMaxCodeLengthBits, h.cl_lengths);
  BuildCanonicalCodes(h.cl_lengths, h.cl_codes);
  h.cl_count = kCodeLengthSymbols;
  while (h.cl_count > 4 && h.cl_lengths[kCodeLengthOrder[h.cl_count - 1]] == 0) --h.cl_count;

  h.bits = 5 + 5 + 4 + 3 * h.cl_count;
  for (const CodeLengthItem& item : h.items) {
    h.bits += h.cl_lengths[item.symbol] + CodeLengthExtraBits(item.symbol);
  }
  return h;
}

void DeflateEncoder::WriteDynamicHeader(const DynamicHeader& h) {
  PutBits(static_cast<uint32_t>(h.lit_count - 257), 5);
  PutBits(static_cast<uint32_t>(h.dist_count - 1), 5);
  PutBits(static_cast<uint32_t>(h.cl_count - 4), 4);
  for (size_t i = 0; i < h.cl_count; ++i) PutBits(h.cl_lengths[kCodeLengthOrder[i]], 3);
  for (const CodeLengthItem& item : h.items) {
    PutBits(h.cl_codes[item.symbol], h.cl_lengths[item.symbol]);
    const int extra = CodeLengthExtraBits(item.symbol);
    if (extra > 0) PutBits(item.extra, extra);
  }
}

uint64_t DeflateEncoder::SymbolBits(const Codes& codes) const {
  uint64_t bits = 0;
  for (size_t s = 0; s < kLitLenSymbols; ++s) {
    bits += uint64_t{lit_freq_[s]} * codes.lit_lengths[s];
  }
  for (int i = 0; i < kLengthCodes; ++i) {
    bits += uint64_t{lit_freq_[kFirstLengthSymbol + i]} * LengthExtraBits(i);
  }
  for (size_t c = 0; c < kDistSymbols; ++c) {
    bits +=
        uint64_t{dist_freq_[c]} * (codes.dist_lengths[c] + DistanceExtraBits(static_cast<int>(c)));
  }
  return bits;
}

void DeflateEncoder::WriteSymbols(const Codes& codes) {
  for (size_t i = 0; i < symbol_count_; ++i) {
    const uint16_t distance = symbol_distances_[i];
    if (distance == 0) {
      const uint8_t byte = symbol_lengths_[i];
      PutBits(codes.lit_codes[byte], codes.lit_lengths[byte]);
      continue;
    }
    const int length = symbol_lengths_[i] + kMinMatch;
    const int index = LengthCodeIndex(length);
    const int symbol = kFirstLengthSymbol + index;
    PutBits(codes.lit_codes[symbol], codes.lit_lengths[symbol]);
    if (const int extra = LengthExtraBits(index); extra > 0) {
      PutBits(static_cast<uint32_t>(length - LengthBase(index)), extra);
    }
    const int code = DistanceCode(distance);
    PutBits(codes.dist_codes[code], codes.dist_lengths[code]);
    if (const int extra = DistanceExtraBits(code); extra > 0) {
      PutBits(static_cast<uint32_t>(distance - DistanceBase(code)), extra);
    }
    // Long runs of symbols would otherwise grow the output far past its chunk.
    if (output_.size() >= kDeflateOutputChunkBytes) FlushOutput(false);
  }
  PutBits(codes.lit_codes[kEndOfBlock], codes.lit_lengths[kEndOfBlock]);
}

void DeflateEncoder::WriteStored(bool final_block) {
  size_t offset = emitted_end_ - block_bytes_;
  size_t remaining = block_bytes_;
  do {
    const size_t take = std::min(remaining, kMaxStoredBytes);
    remaining -= take;
    PutBits(final_block && remaining == 0 ? 1 : 0, 1);
    PutBits(kBlockTypeStored, 2);
    AlignToByte();
    PutBits(static_cast<uint32_t>(take), 16);
    PutBits(static_cast<uint32_t>(~take & 0xFFFF), 16);
    FlushBitsToBytes();
    output_.insert(output_.end(), window_.begin() + static_cast<std::ptrdiff_t>(offset),
                   window_.begin() + static_cast<std::ptrdiff_t>(offset + take));
    offset += take;
    FlushOutput(false);
  } while (remaining > 0);
}

void DeflateEncoder::PutBits(uint32_t value, int count) {
  bit_buffer_ |= uint64_t{value} << bit_count_;
  bit_count_ += count;
  FlushBitsToBytes();
}

void DeflateEncoder::FlushBitsToBytes() {
  while (bit_count_ >= 8) {
    output_.push_back(static_cast<uint8_t>(bit_buffer_));
    bit_buffer_ >>= 8;
    bit_count_ -= 8;
  }
}

void DeflateEncoder::AlignToByte() {
  if (bit_count_ > 0) PutBits(0, 8 - bit_count_);
}

void DeflateEncoder::FlushOutput(bool all) {
  while (!failed_ && (output_.size() >= kDeflateOutputChunkBytes || (all && !output_.empty()))) {
    const size_t take = std::min(output_.size(), kDeflateOutputChunkBytes);
    if (!(*sink_)(std::span<const uint8_t>(output_.data(), take))) {
      failed_ = true;
      break;
    }
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(take));
  }
}
