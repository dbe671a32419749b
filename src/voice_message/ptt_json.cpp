#include "voice_message/ptt_json.h"

#include <exception>
#include <memory>

namespace {
constexpr int kMaxDepth = 32;
const Json::Value kNull;
}  // namespace

std::string WritePttJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value) + "\n";
}

std::optional<bool> ParsePttJson(std::string_view text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = kMaxDepth;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), out, &errors)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out->isObject();
}

std::optional<Json::Value> ParsePttObject(std::string_view text) {
  Json::Value value;
  const std::optional<bool> parsed = ParsePttJson(text, &value);
  if (!parsed || !*parsed) return std::nullopt;
  return value;
}

std::optional<int32_t> JsonInt(const Json::Value& object, const char* key) {
  if (!object.isObject()) return std::nullopt;
  const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
  if (!member || !member->isInt()) return std::nullopt;
  // isInt() also accepts a real number with an integral value; the service writes integers.
  if (!member->isIntegral()) return std::nullopt;
  return member->asInt();
}

std::string PttJsonText(const Json::Value& object, const char* key) {
  if (!object.isObject()) return {};
  const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
  return member && member->isString() ? member->asString() : std::string();
}

const Json::Value& JsonObject(const Json::Value& object, const char* key) {
  if (!object.isObject()) return kNull;
  const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
  return member && member->isObject() ? *member : kNull;
}
