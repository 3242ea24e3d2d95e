/*
 * Sends each wrapped malloc to the real one, except that a single request of the armed size gets
 * null.
 */
#include "malloc_failure.h"

namespace zv_test {

size_t& fail_malloc_of_size() {
  static size_t size = 0;
  return size;
}

}  // namespace zv_test

extern "C" {
void* __real_malloc(size_t size);

void* __wrap_malloc(size_t size) {
  size_t& fail = zv_test::fail_malloc_of_size();
  if (fail != 0 && size == fail) {
    fail = 0;
    return nullptr;
  }
  return __real_malloc(size);
}
}
