#include "services/http/multipart_form.h"

#include "platform/crypto/sha1.h"

std::string BuildFormPart(std::string_view name, std::string_view value,
                          std::string_view boundary) {
  std::string part;
  part.append("--").append(boundary).append("\r\n");
  part.append("Content-Disposition: form-data; name=\"").append(name).append("\"\r\n\r\n");
  part.append(value).append("\r\n");
  return part;
}

MultipartPieces BuildMultipartPieces(std::span<const uint8_t> file_bytes) {
  const std::string sha = Sha1HexOfText(
      std::string_view(reinterpret_cast<const char*>(file_bytes.data()), file_bytes.size()));
  MultipartPieces pieces;
  pieces.fields = BuildFormPart("op", "upload", kMultipartBoundary) +
                  BuildFormPart("sha", sha, kMultipartBoundary) +
                  BuildFormPart("biz_attr", "", kMultipartBoundary);
  pieces.file_head.append("--").append(kMultipartBoundary).append("\r\n");
  pieces.file_head.append(
      "Content-Disposition: form-data; name=\"filecontent\"; filename=\"nop.silk\"\r\n");
  pieces.file_head.append("Content-Type: application/octet-stream\r\n\r\n");
  pieces.closing.append("\r\n--").append(kMultipartBoundary).append("--\r\n");
  return pieces;
}
