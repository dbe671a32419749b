// Counts the program's heap allocations (operator new is replaced for the whole benchmark
// program), so a benchmark can show that its timed frames allocate nothing.
#pragma once

#include <cstdint>

uint64_t HeapAllocations();
