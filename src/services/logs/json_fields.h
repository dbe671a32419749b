// Reading the members of JSON objects from outside (the log service's replies, the
// push-configuration file) without ever throwing: a member that is absent, or of a kind that
// cannot be turned into what is asked for, is nothing. Parsing, too, answers nothing for any
// text that is not JSON. Pure functions; any thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The value of the text, or nothing when it is not JSON (also when it nests too deeply).
std::optional<Json::Value> ParseJson(std::string_view text);
// Compact JSON text: no blanks or line breaks, members in ascending order of their names.
std::string CompactJson(const Json::Value& value);

// True when `object` is an object with the member.
bool JsonHas(const Json::Value& object, const char* name);
// A member that is text; numbers and booleans are given as their text.
std::optional<std::string> JsonText(const Json::Value& object, const char* name);
// A member that is exactly text.
std::optional<std::string> JsonStrictText(const Json::Value& object, const char* name);
// A member that is a whole number (or a boolean) in range of the type.
std::optional<int64_t> JsonInt64(const Json::Value& object, const char* name);
std::optional<uint32_t> JsonUInt32(const Json::Value& object, const char* name);
std::optional<uint64_t> JsonUInt64(const Json::Value& object, const char* name);
