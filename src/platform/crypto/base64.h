// Base64 (RFC 4648): the standard alphabet, "=" padding and no line breaks, both ways.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The text length for `byte_count` bytes: four characters for every three bytes begun.
constexpr size_t Base64EncodedLength(size_t byte_count) { return (byte_count + 2) / 3 * 4; }

std::string Base64Encode(std::span<const uint8_t> bytes);
std::string Base64Encode(std::string_view bytes);

// Writes the text and a terminating zero into `out`. Answers the text length, or nothing
// (writing nothing) when the text and its terminator do not fit.
std::optional<size_t> Base64EncodeTo(std::span<const uint8_t> bytes, std::span<char> out);

// The bytes of a text in the form Base64Encode writes. Nothing for any other text: a length
// that is not a multiple of four, a character outside the alphabet, padding other than one or
// two "=" at the end, or padding bits that are not zero.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);
