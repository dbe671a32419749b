#include "app/config_value.h"

#include <json/json.h>

#include <cstdio>
#include <limits>

namespace nsvyra::av {

AVConfigValue::AVConfigValue(uint32_t kind) {
  switch (kind) {
    case kBoolean:
    case kText:
    case kInteger:
    case kReal:
      kind_ = static_cast<Kind>(kind);
      break;
    case kObject:
      kind_ = kObject;
      children_ = std::make_unique<Children>();
      break;
    default:
      break;
  }
}

AVConfigValue::AVConfigValue(const char* text) : kind_(kText), text_(text == nullptr ? "" : text) {}
AVConfigValue::AVConfigValue(const std::string& text) : kind_(kText), text_(text) {}

AVConfigValue AVConfigValue::Boolean(bool value) {
  AVConfigValue result(kBoolean);
  result.boolean_ = value;
  return result;
}

AVConfigValue AVConfigValue::Integer(int32_t value) {
  AVConfigValue result(kInteger);
  result.integer_ = value;
  return result;
}

AVConfigValue AVConfigValue::Real(double value) {
  AVConfigValue result(kReal);
  result.real_ = value;
  return result;
}

AVConfigValue::AVConfigValue(const AVConfigValue& other) { CopyFrom(other); }

AVConfigValue& AVConfigValue::operator=(const AVConfigValue& other) {
  if (this != &other) {
    // Copy first: `other` may be one of this value's own children.
    AVConfigValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

AVConfigValue::AVConfigValue(AVConfigValue&& other) noexcept
    : kind_(other.kind_),
      boolean_(other.boolean_),
      integer_(other.integer_),
      real_(other.real_),
      text_(std::move(other.text_)),
      children_(std::move(other.children_)) {
  other.Clear();
}

AVConfigValue& AVConfigValue::operator=(AVConfigValue&& other) noexcept {
  if (this != &other) {
    // Keep the old children alive until the move is done: `other` may live inside them.
    std::unique_ptr<Children> old = std::move(children_);
    kind_ = other.kind_;
    boolean_ = other.boolean_;
    integer_ = other.integer_;
    real_ = other.real_;
    text_ = std::move(other.text_);
    children_ = std::move(other.children_);
    other.Clear();
  }
  return *this;
}

AVConfigValue::~AVConfigValue() = default;

void AVConfigValue::CopyFrom(const AVConfigValue& other) {
  kind_ = other.kind_;
  boolean_ = other.boolean_;
  integer_ = other.integer_;
  real_ = other.real_;
  text_ = other.text_;
  children_ = other.children_ ? std::make_unique<Children>(*other.children_) : nullptr;
}

void AVConfigValue::Clear() {
  kind_ = kNone;
  boolean_ = false;
  integer_ = 0;
  real_ = 0.0;
  text_.clear();
  children_.reset();
}

AVConfigValue& AVConfigValue::Member(const std::string& name) {
  if (kind_ != kObject) {
    Clear();
    kind_ = kObject;
    children_ = std::make_unique<Children>();
  }
  return (*children_)[name];
}

std::string AVConfigValue::ElementName(uint32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "index%03u", index);
  return name;
}

AVConfigValue& AVConfigValue::Element(uint32_t index) { return Member(ElementName(index)); }

AVConfigValue AVConfigValue::GetMember(const std::string& name) const {
  if (kind_ != kObject) return NoneValue();
  const auto found = children_->find(name);
  return found == children_->end() ? NoneValue() : found->second;
}

std::vector<std::string> AVConfigValue::GetMemberNames() const {
  std::vector<std::string> names;
  if (kind_ != kObject) return names;
  names.reserve(children_->size());
  for (const auto& [name, child] : *children_) names.push_back(name);
  return names;
}

const AVConfigValue& AVConfigValue::NoneValue() {
  static const AVConfigValue* const none = new AVConfigValue();
  return *none;
}

bool AVConfigValue::operator==(const AVConfigValue& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case kNone:
      return true;
    case kBoolean:
      return boolean_ == other.boolean_;
    case kText:
      return text_ == other.text_;
    case kInteger:
      return integer_ == other.integer_;
    case kReal:
      return real_ == other.real_;
    case kObject:
      return *children_ == *other.children_;
  }
  return false;
}

void AVConfigValue::FromJson(const Json::Value& json, AVConfigValue& out) {
  FromJsonAt(json, out, 0);
}

void AVConfigValue::FromJsonAt(const Json::Value& json, AVConfigValue& out, int depth) {
  if (depth > kMaxDepth) return;
  switch (json.type()) {
    case Json::intValue:
    case Json::uintValue:
      // Unsigned numbers beyond the int range are not converted.
      if (json.isInt()) out = Integer(json.asInt());
      return;
    case Json::realValue:
      // A whole number written with a fraction or an exponent (3.0, 1e3) is an int to the
      // reader, and callers look for an integer there.
      out = json.isInt() ? Integer(json.asInt()) : Real(json.asDouble());
      return;
    case Json::booleanValue:
      out = Boolean(json.asBool());
      return;
    case Json::stringValue:
      out = AVConfigValue(json.asString());
      return;
    case Json::objectValue: {
      AVConfigValue object(kObject);
      for (auto it = json.begin(); it != json.end(); ++it) {
        AVConfigValue child;
        FromJsonAt(*it, child, depth + 1);
        if (child.kind() != kNone) object.Member(it.name()) = std::move(child);
      }
      out = std::move(object);
      return;
    }
    case Json::arrayValue: {
      AVConfigValue object(kObject);
      for (Json::ArrayIndex i = 0; i < json.size(); ++i) {
        AVConfigValue child;
        FromJsonAt(json[i], child, depth + 1);
        if (child.kind() != kNone) object.Element(i) = std::move(child);
      }
      out = std::move(object);
      return;
    }
    case Json::nullValue:
      return;
  }
}

void AVConfigValue::ToJson(const AVConfigValue& value, Json::Value& json) {
  switch (value.kind_) {
    case kNone:
      return;
    case kBoolean:
      json = Json::Value(value.boolean_);
      return;
    case kText:
      json = Json::Value(value.text_);
      return;
    case kInteger:
      json = Json::Value(static_cast<Json::Int>(value.integer_));
      return;
    case kReal:
      json = Json::Value(value.real_);
      return;
    case kObject: {
      Json::Value object(Json::objectValue);
      for (const auto& [name, child] : *value.children_) {
        Json::Value converted;
        ToJson(child, converted);
        if (!converted.isNull()) object[name] = std::move(converted);
      }
      json = std::move(object);
      return;
    }
  }
}

AVConfigValue LockedConfigValue::Get() const {
  ScopedLock hold(lock_);
  return value_;
}

void LockedConfigValue::Set(const AVConfigValue& value) {
  AVConfigValue copy(value);
  ScopedLock hold(lock_);
  value_ = std::move(copy);
}

LockedConfigValue& DefaultConfiguration() {
  static LockedConfigValue* const value = new LockedConfigValue();
  return *value;
}

}  // namespace nsvyra::av
