// The multipart body of the uploads to the object store, byte for byte as the store expects:
// three form fields ("op", "sha", "biz_attr"), then the file under the fixed name "nop.silk",
// whatever it holds. Thread-safe.
#pragma once

#include <span>
#include <string>
#include <string_view>

// 29 hyphens and 14 digits.
inline constexpr std::string_view kMultipartBoundary =
    "-----------------------------67491722032265";
static_assert(kMultipartBoundary.size() == 43);

// "--" boundary "\r\n" "Content-Disposition: form-data; name=\"" name "\"\r\n\r\n" value "\r\n".
std::string BuildFormPart(std::string_view name, std::string_view value, std::string_view boundary);

// The pieces around the uploaded bytes, in the order they are written.
struct MultipartPieces {
  std::string fields;     // the three form parts
  std::string file_head;  // the file part's three head lines
  std::string closing;    // "\r\n--" boundary "--\r\n"

  size_t BodyLength(size_t file_bytes) const {
    return fields.size() + file_head.size() + file_bytes + closing.size();
  }
};

// The pieces for an upload of these bytes (the "sha" field is their SHA-1 in hexadecimal).
MultipartPieces BuildMultipartPieces(std::span<const uint8_t> file_bytes);
