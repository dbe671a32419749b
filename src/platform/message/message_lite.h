// The base of every protocol and report message: a message class lists its fields in a static
// field table (see field_table.h), and the one runtime here parses, sizes, writes and clears
// every message by walking that table. The encoding is the standard protocol-buffer wire format
// with proto2 presence: each row has a has-bit, a singular field is written only when its
// has-bit is set, repeated fields are written one tag per element (never packed) and fields
// that the table does not list are dropped on input.
//
// Not thread-safe: a message is used by one thread at a time. Field tables are read-only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class MessageLite;

// Protocol-buffer field type codes, as a row stores them.
enum FieldType : uint8_t {
  kDouble = 1,
  kFloat = 2,
  kInt64 = 3,
  kUInt64 = 4,
  kInt32 = 5,
  kFixed64 = 6,
  kFixed32 = 7,
  kBool = 8,
  kString = 9,
  kGroup = 10,  // not supported; a table cannot name one
  kMessage = 11,
  kBytes = 12,
  kUInt32 = 13,
  kEnum = 14,
  kSFixed32 = 15,
  kSFixed64 = 16,
  kSInt32 = 17,
  kSInt64 = 18,
};

// Added to the type word of a repeated field's row.
inline constexpr uint32_t kRepeatedFlag = 0x100;

// How the runtime reaches the elements of a repeated message field without knowing their class.
struct RepeatedMessageAccess {
  int (*size)(const void* field);
  MessageLite* (*element)(void* field, int index);
  MessageLite* (*add)(void* field);  // a cleared element appended
  void (*clear)(void* field);
};

// One row of a field table. Rows are made by the helpers of field_table.h, which check the
// member against the type at compile time.
struct FieldTableRow {
  uint32_t number;  // the field number
  uint32_t type;    // a FieldType, plus kRepeatedFlag for a repeated field
  // The member that the row names, inside the given message (a MessageLite* for a singular
  // message field, the container for a repeated one).
  void* (*member)(MessageLite* message);
  const RepeatedMessageAccess* messages;  // repeated message fields only, else null

  constexpr FieldType field_type() const { return static_cast<FieldType>(type & 0xFF); }
  constexpr bool repeated() const { return (type & kRepeatedFlag) != 0; }
};

// A table has one has-bit per row.
inline constexpr size_t kMaxFieldRows = 128;

class MessageLite {
 public:
  MessageLite() = default;
  MessageLite(const MessageLite&) = default;
  MessageLite& operator=(const MessageLite&) = default;
  virtual ~MessageLite() = default;

  // The class's rows, in ascending field-number order, which is also the order of writing.
  virtual std::span<const FieldTableRow> GetFieldTable() const = 0;
  // The full dotted type name.
  virtual std::string_view GetTypeName() const = 0;
  // A new default instance of the same class.
  virtual std::unique_ptr<MessageLite> New() const = 0;
  // True when every required field is present. Classes with required fields answer from their
  // has-bits (and those of their sub-messages).
  virtual bool IsInitialized() const { return true; }
  std::string InitializationErrorString() const;

  // Replaces the contents with the parsed input. False for malformed or truncated input, input
  // beyond 64 MiB, nesting deeper than 100 and missing required fields; the message may then
  // hold part of the input and is to be discarded.
  bool ParseFromArray(std::span<const uint8_t> bytes);
  bool ParseFromString(std::string_view bytes);

  // Writes the whole message. False when it does not fit in the buffer.
  bool SerializeToArray(std::span<uint8_t> buffer) const;
  // Empties the string, then writes the whole message into it.
  bool SerializeToString(std::string* out) const;

  // The serialised size; also stored as the cached size of this message and of every
  // sub-message, which the writers use.
  size_t ByteSizeByTable() const;
  uint32_t GetCachedSize() const { return cached_size_; }
  // Writes exactly GetCachedSize() bytes at target, from the sizes cached by ByteSizeByTable().
  // False, with a log line, when the message no longer matches its cached sizes (it was changed
  // since it was sized); the bytes are then not to be used.
  bool SerializeWithCachedSizesToArray(uint8_t* target) const;

  // Every field back to its default and every has-bit cleared. Strings keep their storage,
  // sub-messages are cleared in place, repeated elements are kept for reuse.
  void ClearByTable();

  // The has-bit of the first row with this field number; false for a number without a row.
  bool HasField(uint32_t number) const;
  // Marks the field present; an unknown number does nothing. Setters call it for each singular
  // field they assign.
  void SetHasBit(uint32_t number);

 private:
  friend class MessageTableRuntime;

  bool HasBitAt(size_t row) const { return (has_bits_[row / 32] >> (row % 32)) & 1u; }
  void SetHasBitAt(size_t row) { has_bits_[row / 32] |= 1u << (row % 32); }

  mutable uint32_t cached_size_ = 0;
  std::array<uint32_t, kMaxFieldRows / 32> has_bits_{};
};
