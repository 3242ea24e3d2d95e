// One C-heap allocation made to fail: a suite linked with
// -Wl,--wrap=malloc and this library sees every malloc of the firmware
// units pass through a wrapper that refuses the next one of a chosen size.
#pragma once

#include <cstddef>

namespace zv_test {

// The next C-heap allocation of this many bytes fails (0: none); it is 0
// again once that allocation was refused.
size_t& fail_malloc_of_size();

}  // namespace zv_test
