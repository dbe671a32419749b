#include <iconv.h>

#include <bit>
#include <cerrno>
#include <memory>

#include "platform/os/code_page.h"

namespace {
static_assert(std::endian::native == std::endian::little, "UTF-16 is read in host order");

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

constexpr char16_t kDefaultCharacter = u'?';  // as the Windows converter writes it
constexpr size_t kChunkUnits = 256;
}  // namespace

bool DecodeGbk(std::string_view bytes, std::u16string* out) {
  out->clear();
  if (bytes.empty()) return true;
  iconv_t raw = iconv_open("UTF-16LE", "CP936");
  if (raw == reinterpret_cast<iconv_t>(-1)) return false;
  IconvHandle cd(raw);

  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char16_t chunk[kChunkUnits];
  while (in_left > 0) {
    char* dst = reinterpret_cast<char*>(chunk);
    size_t dst_left = sizeof(chunk);
    const size_t rc = iconv(raw, &in, &in_left, &dst, &dst_left);
    out->append(chunk, (sizeof(chunk) - dst_left) / sizeof(char16_t));
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ (an invalid byte) or EINVAL (a character cut off by the end of the input).
    out->push_back(kDefaultCharacter);
    ++in;
    --in_left;
  }
  return true;
}
