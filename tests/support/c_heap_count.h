// The bytes the C heap holds, counted by link-time wrappers of malloc,
// calloc, realloc and free (library zv_test_c_heap, which adds the --wrap
// options): a scenario compares the figure before and after a stop.
#pragma once

#include <cstddef>

namespace zv_test {

size_t c_heap_bytes();

}  // namespace zv_test
