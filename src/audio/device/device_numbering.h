// One numbering over the device lists of several candidate devices, as the wrappers present
// them: candidate k holds the indices from the sum of the counts before it, count_k of them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The candidate that holds `index`, with the index of its first device in *base; null when
// none does. A candidate whose count cannot be read holds no index.
template <class Node>
Node* MapDeviceIndex(const std::vector<std::unique_ptr<Node>>& candidates, int32_t index,
                     int32_t* base) {
  int32_t first = 0;
  for (const auto& c : candidates) {
    uint32_t count = 0;
    if (c->GetDevCnt(&count) != 0) count = 0;
    if (index >= first && index < first + static_cast<int32_t>(count)) {
      *base = first;
      return c.get();
    }
    first += static_cast<int32_t>(count);
  }
  return nullptr;
}

template <class Node>
uint32_t TotalDeviceCount(const std::vector<std::unique_ptr<Node>>& candidates) {
  uint32_t total = 0;
  for (const auto& c : candidates) {
    uint32_t n = 0;
    if (c->GetDevCnt(&n) == 0) total += n;
  }
  return total;
}

// A device name by the joint index (a negative index goes to the current device).
template <class Node>
int32_t JointDeviceName(const std::vector<std::unique_ptr<Node>>& candidates, Node* current,
                        int32_t index, char* name, uint32_t nameSize, char* id, uint32_t idSize) {
  if (index < 0) return current ? current->GetDevName(index, name, nameSize, id, idSize) : -1;
  int32_t base = 0;
  Node* owner = MapDeviceIndex(candidates, index, &base);
  return owner ? owner->GetDevName(index - base, name, nameSize, id, idSize) : -1;
}
