/*
 * Converts between JSON text and configuration values through JsonCpp's own tree: parse and
 * FromJson one way, ToJson and the stream writer the other.
 */
#include "app/json_text.h"

#include <json/json.h>

#include <memory>

namespace nsvyra::av {

bool ParseJsonText(std::string_view text, AVConfigValue* out) {
  if (out == nullptr) return false;
  *out = AVConfigValue();
  Json::CharReaderBuilder builder;
  // Deep nesting is refused by the reader itself, before it can exhaust the stack.
  builder["stackLimit"] = AVConfigValue::kMaxDepth;
  Json::Value json;
  try {
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &json, &errors)) return false;
    // The conversion sits inside the try as well: should it throw midway, the handler clears what
    // was already filled in.
    AVConfigValue::FromJson(json, *out);
  } catch (const std::exception&) {
    *out = AVConfigValue();
    return false;
  }
  return true;
}

std::string WriteJsonText(const AVConfigValue& value) {
  Json::Value json;
  AVConfigValue::ToJson(value, json);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // Non-ASCII text is written as it is, not as escape sequences.
  builder["emitUTF8"] = true;
  return Json::writeString(builder, json) + "\n";
}

}  // namespace nsvyra::av
