// Replaces the global operator new and delete of the program that includes
// it, counting every new in allocationCount, so that tests and benchmarks can
// check that a frame or a batch allocates nothing.
//
// Include it in exactly one source file of a test or benchmark program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

// Calls of operator new since the program started.
inline long allocationCount = 0;

// Not inlined, so that the compiler does not pair malloc and free with the
// new and delete expressions around them.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++allocationCount;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
