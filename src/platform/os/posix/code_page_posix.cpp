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

const char* IconvName(CodePage page) { return page == CodePage::kGbk ? "CP936" : "UTF-8"; }

// What a malformed byte becomes: the Unicode replacement character for UTF-8, the question
// mark (the system's default character) for the double-byte page.
char16_t ReplacementFor(CodePage page) { return page == CodePage::kGbk ? u'?' : u'\uFFFD'; }

constexpr size_t kChunkUnits = 256;
}  // namespace

bool DecodeToUtf16(CodePage page, std::string_view bytes, MalformedInput malformed,
                   std::u16string* out) {
  out->clear();
  if (bytes.empty()) return true;
  iconv_t raw = iconv_open("UTF-16LE", IconvName(page));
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
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (an invalid sequence) or EINVAL (a sequence cut off by the end of the input).
    if (malformed == MalformedInput::kReject) {
      out->clear();
      return false;
    }
    out->push_back(ReplacementFor(page));
    ++in;
    --in_left;
    iconv(raw, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  }
  return true;
}
