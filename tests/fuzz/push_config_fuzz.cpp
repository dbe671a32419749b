// The push-configuration file's reader and its append over whatever bytes a file may hold: no
// input may crash either, and an append keeps every record that was readable before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/clock.h"
#include "services/logs/push_config.h"

namespace {

// Seals by prefixing a mark, so that stored credentials round-trip without a key file.
class MarkProtection final : public CredentialProtection {
 public:
  std::optional<std::vector<uint8_t>> Protect(std::string_view clear) override {
    std::vector<uint8_t> sealed = {'M', ':'};
    sealed.insert(sealed.end(), clear.begin(), clear.end());
    return sealed;
  }
  std::optional<std::string> Unprotect(std::span<const uint8_t> sealed) override {
    if (sealed.size() < 2 || sealed[0] != 'M' || sealed[1] != ':') return std::nullopt;
    return std::string(sealed.begin() + 2, sealed.end());
  }
};

template <class Record>
void CheckForm(std::string_view bytes, PushConfigFile& file, MarkProtection& protection) {
  std::vector<Record> before;
  const bool readable = PushConfigFile::Parse(bytes, protection, &before);
  if (!readable && !before.empty()) std::abort();
  std::vector<Record> added(2);
  added[0].seq = "fuzz-added";
  added[1].seq = "second";
  const std::optional<std::string> text = file.Compose(bytes, added, true);
  if (!text) std::abort();  // records were given: there is always a text
  std::vector<Record> after;
  if (!PushConfigFile::Parse(*text, protection, &after)) std::abort();
  // Old records survive an append only when the old file was an array.
  if (after.size() < added.size() || after.size() > before.size() + added.size()) std::abort();
  if (after[after.size() - 2].seq != "fuzz-added" || after.back().seq != "second") std::abort();
  for (size_t i = 0; i + added.size() < after.size(); ++i) {
    if (after[i].seq != before[i].seq) std::abort();
  }
  // A rewrite of what was read reads back the same.
  const std::optional<std::string> rewritten = file.Compose({}, before, false);
  std::vector<Record> again;
  if (rewritten &&
      (!PushConfigFile::Parse(*rewritten, protection, &again) || again.size() != before.size())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ManualClock clock;
  static LogWriter* writer = new LogWriter(clock, "", "K3y-of-12byt");
  static MarkProtection protection;
  PushConfigFile file(*writer, protection, 2);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckForm<LogColourRecord>(bytes, file, protection);
  CheckForm<S3LogRecord>(bytes, file, protection);
  return 0;
}
