// The library's own tree of configuration data: a tagged value that is empty, a boolean, a
// text, an integer, a real number or an object of named children (sorted by name in byte
// order). The control and log configurations convert the JSON documents they read into such
// trees and back. JSON arrays have no kind of their own: they become objects whose children
// are named "index000", "index001", ... after their positions.
//
// A value has no lock and is used by one thread at a time; a value shared between threads
// lives in a LockedConfigValue, whose readers get copies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/lock.h"

namespace Json {
class Value;
}

namespace nsvyra::av {

class AVConfigValue {
 public:
  enum Kind : uint32_t { kNone = 0, kBoolean = 1, kText = 2, kInteger = 3, kReal = 4, kObject = 5 };
  using Children = std::map<std::string, AVConfigValue>;

  AVConfigValue() = default;
  // A kind's empty value: false, "", 0, 0.0 or no children; kNone for any other number.
  explicit AVConfigValue(uint32_t kind);
  explicit AVConfigValue(const char* text);
  explicit AVConfigValue(const std::string& text);
  static AVConfigValue Boolean(bool value);
  static AVConfigValue Integer(int32_t value);
  static AVConfigValue Real(double value);

  AVConfigValue(const AVConfigValue& other);
  AVConfigValue& operator=(const AVConfigValue& other);
  AVConfigValue(AVConfigValue&& other) noexcept;
  AVConfigValue& operator=(AVConfigValue&& other) noexcept;
  virtual ~AVConfigValue();

  // Frees the payload; the kind becomes none.
  void Clear();

  Kind kind() const { return kind_; }
  bool AsBoolean() const { return kind_ == kBoolean && boolean_; }
  int32_t AsInteger() const { return kind_ == kInteger ? integer_ : 0; }
  double AsReal() const { return kind_ == kReal ? real_ : 0.0; }
  // The text payload; empty for a value of another kind.
  std::string AsText() const { return kind_ == kText ? text_ : std::string(); }

  // The child of that name, inserted as none when missing. A none value first becomes an
  // empty object; a value of another scalar kind is replaced by an empty object too, so the
  // reference is always to a real child.
  AVConfigValue& Member(const std::string& name);
  // Member("index%03d" of the index).
  AVConfigValue& Element(uint32_t index);
  static std::string ElementName(uint32_t index);
  // A copy of the child, or a none value when there is no such child (or this is no object).
  AVConfigValue GetMember(const std::string& name) const;
  // The children's names in order; none for a value that is no object.
  std::vector<std::string> GetMemberNames() const;

  // Converts a JSON value into `out`. Null values, and unsigned numbers beyond the int range,
  // leave `out` as it was; object members and array elements that convert to none are left
  // out. Nesting deeper than kMaxDepth is cut there: the deeper parts are left out.
  static void FromJson(const Json::Value& json, AVConfigValue& out);
  // Converts into `json`; a none value assigns nothing, and none children are left out.
  static void ToJson(const AVConfigValue& value, Json::Value& json);

  static constexpr int kMaxDepth = 64;

  // The shared none value that lookups answer when they find nothing.
  static const AVConfigValue& NoneValue();

  bool operator==(const AVConfigValue& other) const;

 private:
  static void FromJsonAt(const Json::Value& json, AVConfigValue& out, int depth);
  void CopyFrom(const AVConfigValue& other);

  Kind kind_ = kNone;
  bool boolean_ = false;
  int32_t integer_ = 0;
  double real_ = 0.0;
  std::string text_;
  std::unique_ptr<Children> children_;
};

// A value with its own lock: readers get a copy, writers replace the whole value.
// Thread-safe.
class LockedConfigValue {
 public:
  AVConfigValue Get() const;
  void Set(const AVConfigValue& value);

 private:
  mutable CKYBLock lock_;
  AVConfigValue value_;
};

// The default configuration: none until the log configuration fills it with its built-in
// default. Shared by the process; made on first use and never destroyed.
LockedConfigValue& DefaultConfiguration();

}  // namespace nsvyra::av
