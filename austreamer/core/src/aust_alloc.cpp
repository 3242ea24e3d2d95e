#include "aust_alloc.h"

#include <assert.h>
#include <stdlib.h>

void* operator new(size_t size, aust_port_func_tbl_t* tbl) noexcept
{
    return tbl->aust_alloc_dtcm_memory((unsigned)size);
}

void operator delete(void* ptr, aust_port_func_tbl_t* tbl) noexcept { tbl->aust_free_dtcm_memory(ptr); }

namespace aust {

namespace {

/* Bytes of n objects of size, or 0 when that does not fit the allocators'
   32-bit size. */
size_t total(size_t n, size_t size)
{
    return n <= UINT32_MAX / size ? n * size : 0u;
}

void* checked(void* ptr)
{
    assert(ptr != nullptr && "aust: out of memory");
    return ptr;
}

} // namespace

void* table_alloc_or_stop(aust_port_func_tbl_t* tbl, size_t n, size_t size)
{
    const size_t bytes = total(n, size);
    return checked(tbl != nullptr && bytes != 0u ? tbl->aust_alloc_dtcm_memory((unsigned)bytes) : nullptr);
}

void* heap_alloc_or_stop(size_t n, size_t size)
{
    const size_t bytes = total(n, size);
    return checked(bytes != 0u ? malloc(bytes) : nullptr);
}

void heap_free(void* ptr) { free(ptr); }

} // namespace aust
