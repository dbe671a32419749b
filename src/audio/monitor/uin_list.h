// The member ids of the per-member source: a list of 64-bit ids, each held as its high and low
// 32-bit halves, without duplicates, in the order they were added. Not thread-safe: the
// observer holds the source's lock around every call.
#pragma once

#include <cstdint>
#include <vector>

class CUinList {
 public:
  struct Uin {
    uint32_t high;
    uint32_t low;
  };

  virtual ~CUinList() = default;
  virtual uint32_t AddUin(uint64_t id);
  // 0; an id already present changes nothing.
  virtual uint32_t AddUin(uint32_t high, uint32_t low);
  virtual uint32_t RemoveUin(uint64_t id);
  // 0, or 0xFFFFFFFF when the id is absent; the rest keep their order.
  virtual uint32_t RemoveUin(uint32_t high, uint32_t low);
  virtual void Clear();

  const std::vector<Uin>& ids() const { return ids_; }

 private:
  std::vector<Uin> ids_;
};
