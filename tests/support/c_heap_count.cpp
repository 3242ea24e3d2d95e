/*
 * Keeps a running total of the C heap's bytes: the wrappers call the real allocator and adjust one
 * shared counter by malloc_usable_size, which can exceed the size asked for.
 */
#include "c_heap_count.h"

#include <malloc.h>

namespace {

size_t g_c_heap_bytes;

}  // namespace

namespace zv_test {

size_t c_heap_bytes() { return g_c_heap_bytes; }

}  // namespace zv_test

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t n, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* ptr);

void* __wrap_malloc(size_t size) {
  void* p = __real_malloc(size);
  if (p != nullptr) {
    g_c_heap_bytes += malloc_usable_size(p);
  }
  return p;
}

void* __wrap_calloc(size_t n, size_t size) {
  void* p = __real_calloc(n, size);
  if (p != nullptr) {
    g_c_heap_bytes += malloc_usable_size(p);
  }
  return p;
}

void* __wrap_realloc(void* old, size_t size) {
  // Read before the real call, which may release the old block.
  const size_t before = old != nullptr ? malloc_usable_size(old) : 0;
  void* p = __real_realloc(old, size);
  // A failed resize keeps the old block, so the total stays.
  if (p != nullptr || size == 0) {
    g_c_heap_bytes -= before;
    g_c_heap_bytes += p != nullptr ? malloc_usable_size(p) : 0;
  }
  return p;
}

void __wrap_free(void* ptr) {
  if (ptr != nullptr) {
    g_c_heap_bytes -= malloc_usable_size(ptr);
  }
  __real_free(ptr);
}
}
