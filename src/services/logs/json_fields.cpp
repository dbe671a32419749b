#include "services/logs/json_fields.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Nesting deeper than this is refused rather than read.
constexpr int kMaxJsonDepth = 64;

// The member when `object` has it; null otherwise.
const Json::Value* Member(const Json::Value& object, const char* name) {
  if (!object.isObject()) return nullptr;
  return object.find(name, name + std::char_traits<char>::length(name));
}

// A whole number as a signed 64-bit value when it is one; unsigned values above the signed
// range are handled by the callers that want them.
std::optional<int64_t> WholeInt64(const Json::Value& v) {
  if (v.isBool()) return v.asBool() ? 1 : 0;
  if (v.isInt64()) return v.asInt64();
  if (v.isDouble()) {
    const double d = v.asDouble();
    if (std::isfinite(d) && d == std::floor(d) && d >= -9.2e18 && d <= 9.2e18) {
      return static_cast<int64_t>(d);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Json::Value> ParseJson(std::string_view text) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kMaxJsonDepth;
  // Comments are read past, never kept: a value written back out must be plain JSON.
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return root;
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

bool JsonHas(const Json::Value& object, const char* name) {
  return Member(object, name) != nullptr;
}

std::optional<std::string> JsonText(const Json::Value& object, const char* name) {
  const Json::Value* v = Member(object, name);
  if (v == nullptr) return std::nullopt;
  if (v->isString()) return v->asString();
  if (v->isBool()) return std::string(v->asBool() ? "true" : "false");
  if (v->isUInt64()) return std::to_string(v->asUInt64());
  if (v->isInt64()) return std::to_string(v->asInt64());
  if (v->isDouble()) return v->asString();
  return std::nullopt;
}

std::optional<std::string> JsonStrictText(const Json::Value& object, const char* name) {
  const Json::Value* v = Member(object, name);
  if (v == nullptr || !v->isString()) return std::nullopt;
  return v->asString();
}

std::optional<int64_t> JsonInt64(const Json::Value& object, const char* name) {
  const Json::Value* v = Member(object, name);
  if (v == nullptr) return std::nullopt;
  return WholeInt64(*v);
}

std::optional<uint64_t> JsonUInt64(const Json::Value& object, const char* name) {
  const Json::Value* v = Member(object, name);
  if (v == nullptr) return std::nullopt;
  if (v->isUInt64()) return v->asUInt64();
  const std::optional<int64_t> whole = WholeInt64(*v);
  if (!whole || *whole < 0) return std::nullopt;
  return static_cast<uint64_t>(*whole);
}

std::optional<uint32_t> JsonUInt32(const Json::Value& object, const char* name) {
  const std::optional<uint64_t> v = JsonUInt64(object, name);
  if (!v || *v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*v);
}
