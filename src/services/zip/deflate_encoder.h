// The deflate compressor (RFC 1951) of the ZIP writer: one raw stream per entry, fed in pieces
// and finished with a final block.
//
// Matching is LZ77 over a 32 KiB window with hash chains and lazy evaluation; the settings name
// how hard it searches (kDeflateLevel8 is what the archives use). Symbols are collected into
// blocks, and each block is written in whichever of the three block types (stored, fixed codes,
// dynamic codes) costs least. Compressed bytes are collected and handed to the caller's sink in
// pieces of kDeflateOutputChunkBytes.
//
// One encoder belongs to one caller at a time; its tables are allocated once and reused by every
// stream that Reset starts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct DeflateSettings {
  int good_length;  // once the match to beat is this long, a quarter of the chain is searched
  int lazy_length;  // a match this long is taken without looking one byte further
  int nice_length;  // a match this long ends the search
  int max_chain;    // hash-chain entries searched at most
};

// The row of the common table of levels that the log archives use.
inline constexpr DeflateSettings kDeflateLevel8{32, 128, 258, 1024};
inline constexpr size_t kDeflateOutputChunkBytes = 16384;

class DeflateEncoder {
 public:
  // Takes compressed bytes; false stops the stream.
  using Sink = std::function<bool(std::span<const uint8_t>)>;

  explicit DeflateEncoder(const DeflateSettings& settings = kDeflateLevel8);
  DeflateEncoder(const DeflateEncoder&) = delete;
  DeflateEncoder& operator=(const DeflateEncoder&) = delete;

  // Starts a new stream.
  void Reset();
  // Compresses the bytes. False once the sink has refused output.
  bool Write(std::span<const uint8_t> input, const Sink& sink);
  // Compresses what is held, writes the final block and hands over the last bytes.
  bool Finish(const Sink& sink);

  static constexpr size_t kWindowBytes = 32768;
  static constexpr int kMinMatch = 3;
  static constexpr int kMaxMatch = 258;
  // A block holds at most this many symbols (literals and matches).
  static constexpr size_t kMaxBlockSymbols = 32767;
  // Every so many symbols a block is checked for closing early.
  static constexpr size_t kBlockCheckSymbols = 4096;
  // A match of the shortest length this far back costs more than its literals.
  static constexpr size_t kTooFarForShortMatch = 4096;

  static constexpr size_t kLitLenSymbols = 286;
  static constexpr size_t kDistSymbols = 30;
  static constexpr size_t kCodeLengthSymbols = 19;
  // A set of codes for one block. The fixed literal code has two more symbols than are used.
  struct Codes {
    std::array<uint8_t, 288> lit_lengths;
    std::array<uint16_t, 288> lit_codes;
    std::array<uint8_t, kDistSymbols> dist_lengths;
    std::array<uint16_t, kDistSymbols> dist_codes;
  };

 private:
  // One item of the run-length coded code lengths of a dynamic header.
  struct CodeLengthItem {
    uint8_t symbol;
    uint8_t extra;  // the repeat count, in the symbol's extra bits
  };
  struct DynamicHeader {
    size_t lit_count = 0;
    size_t dist_count = 0;
    size_t cl_count = 0;
    std::vector<CodeLengthItem> items;
    std::array<uint8_t, kCodeLengthSymbols> cl_lengths{};
    std::array<uint16_t, kCodeLengthSymbols> cl_codes{};
    uint64_t bits = 0;  // the header's size, without the three bits that every block has
  };
  // The run-length form of a sequence of code lengths (RFC 1951, 3.2.7).
  static std::vector<CodeLengthItem> RunLengthCode(std::span<const uint8_t> lengths);
  static constexpr int kHashBits = 15;
  // Matching needs this much input ahead, unless the stream ends.
  static constexpr size_t kMinLookahead = kMaxMatch + kMinMatch + 1;
  static constexpr size_t kMaxDistance = kWindowBytes - kMinLookahead;
  static constexpr uint16_t kNil = 0;

  // Matching.
  void Compress(bool finishing);
  void Slide();
  uint32_t InsertHash(size_t position);
  int LongestMatch(uint32_t candidate, int floor, size_t* match_position) const;

  // Symbols of the current block; true when the block should be closed now.
  bool TallyLiteral(uint8_t byte);
  bool TallyMatch(int length, size_t distance);
  bool BlockFull() const;

  // Block output.
  void EmitBlock(bool final_block);
  DynamicHeader MakeDynamicHeader(const Codes& codes) const;
  void WriteDynamicHeader(const DynamicHeader& header);
  // Bits of the block's symbols and their extra bits under the codes.
  uint64_t SymbolBits(const Codes& codes) const;
  void WriteSymbols(const Codes& codes);
  void WriteStored(bool final_block);
  void PutBits(uint32_t value, int count);
  void FlushBitsToBytes();
  void AlignToByte();
  // Hands collected bytes to the sink in chunks; `all` also the last, shorter one.
  void FlushOutput(bool all);

  const DeflateSettings settings_;
  const Sink* sink_ = nullptr;  // the sink of the call that runs
  bool failed_ = false;

  std::vector<uint8_t> window_;  // two windows: the older half is slid out when needed
  std::vector<uint16_t> head_;   // newest position of each hash
  std::vector<uint16_t> prev_;   // older position with the same hash, by position mod window
  size_t position_ = 0;          // next byte to consider
  size_t end_ = 0;               // end of the input in the window
  size_t emitted_end_ = 0;       // first byte not yet covered by a symbol

  // The byte before position_, kept back in case a longer match starts at position_.
  bool held_ = false;
  int held_length_ = 0;  // its match, or less than kMinMatch for a literal
  size_t held_distance_ = 0;

  std::vector<uint8_t> symbol_lengths_;     // literal byte, or match length - kMinMatch
  std::vector<uint16_t> symbol_distances_;  // 0 for a literal
  size_t symbol_count_ = 0;
  size_t match_count_ = 0;
  size_t block_bytes_ = 0;  // input bytes that the block's symbols cover
  std::array<uint32_t, kLitLenSymbols> lit_freq_{};
  std::array<uint32_t, kDistSymbols> dist_freq_{};

  uint64_t bit_buffer_ = 0;
  int bit_count_ = 0;
  std::vector<uint8_t> output_;
};
