// Feeds arbitrary bytes to the bundle and array readers. Whatever a reader accepts must write
// out again, read back into a new container, and write out to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/pack/bi_array.h"
#include "platform/pack/bi_bundler.h"

namespace {

template <class Container>
AVScopePtr<Container> Create() {
  AVScopePtr<Container> container;
  if constexpr (std::is_same_v<Container, bi_bundler_impl>) {
    bi_create_bundler(&container);
  } else {
    bi_create_array(&container);
  }
  return container;
}

template <class Container>
void RoundTrip(std::span<const uint8_t> input) {
  auto first = Create<Container>();
  if (!first->Deserialize(input)) return;
  std::vector<uint8_t> form;
  if (!first->Serialize(&form)) std::abort();
  auto second = Create<Container>();
  if (!second->Deserialize(form)) std::abort();
  std::vector<uint8_t> again;
  if (!second->Serialize(&again) || again != form) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  RoundTrip<bi_bundler_impl>(input);
  RoundTrip<bi_array_impl>(input);
  return 0;
}
