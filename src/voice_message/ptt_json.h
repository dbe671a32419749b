// The JSON of the voice-message requests: texts written compactly (members in ascending key
// order, no white space, a line feed at the end) and replies read without trusting their
// shape. No reader here throws: a wrong type reads as absent. Thread-safe.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::string WritePttJson(const Json::Value& value);

// The parsed object, or nothing when the text is not JSON or not a JSON object.
std::optional<Json::Value> ParsePttObject(std::string_view text);
// Tells a text that is not JSON (nothing) from JSON that is no object (false).
std::optional<bool> ParsePttJson(std::string_view text, Json::Value* out);

// The member as a 32-bit integer, or nothing when it is absent or not integral.
std::optional<int32_t> JsonInt(const Json::Value& object, const char* key);
// The member as a text; empty when absent or not a text.
std::string PttJsonText(const Json::Value& object, const char* key);
// A member that is an object, or a null value.
const Json::Value& JsonObject(const Json::Value& object, const char* key);
