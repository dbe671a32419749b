#include "platform/task/singleton_pool.h"

#include <cstdlib>

SingletonPool::~SingletonPool() = default;

namespace {
SingletonPool* g_pool = nullptr;

void TearDownProcessPool() { g_pool->TearDown(); }
}  // namespace

SingletonPool& GetSingletonPool() {
  // Never destroyed: its objects may be in use by threads until the process ends.
  static SingletonPool* const pool = [] {
    g_pool = new SingletonPool;
    std::atexit(&TearDownProcessPool);
    return g_pool;
  }();
  return *pool;
}
