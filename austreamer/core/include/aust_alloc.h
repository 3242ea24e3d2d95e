/*
 * Memory of the streamer core.
 *
 * Core objects (pipelines, buses, pads, messages, the bus ring) are created
 * with placement new on a port table, `new (tbl) T(...)`, which allocates
 * through the table's aust_alloc_dtcm_memory (the scheduler heap in the
 * images) and yields null, constructing nothing, when that fails. They are
 * destroyed with aust::destroy, which frees through the same table.
 *
 * Container storage (property map nodes, the pad, element and listener
 * vectors) comes from the same table through aust::custom_allocator. The
 * character storage of strings (names, property keys and values) comes from
 * the C heap through aust::heap_allocator. Neither allocator falls back on a
 * default one. A container or string that cannot grow has no way to report
 * it (the firmware has no exceptions): running out of either heap there is a
 * fatal assertion ("aust: out of memory").
 */
#ifndef AUST_ALLOC_H
#define AUST_ALLOC_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "aust_port.h"

void* operator new(size_t size, aust_port_func_tbl_t* tbl) noexcept;
void operator delete(void* ptr, aust_port_func_tbl_t* tbl) noexcept;

namespace aust {

/* Fatal stops of the allocators below (out of line, so the assertion names
   this unit). */
void* table_alloc_or_stop(aust_port_func_tbl_t* tbl, size_t n, size_t size);
void* heap_alloc_or_stop(size_t n, size_t size);
void heap_free(void* ptr);

/* Runs the destructor, then frees the object through tbl (read by the caller
   before: the destructor may take the object's own copy with it). */
template <class T>
void destroy(T* obj, aust_port_func_tbl_t* tbl)
{
    obj->~T();
    operator delete(obj, tbl);
}

/* Container storage from a port table. Default-constructed it has no table
   and must never allocate (the shared empty map of the entry-point table). */
template <class T>
class custom_allocator {
public:
    using value_type = T;

    custom_allocator() noexcept = default;
    explicit custom_allocator(aust_port_func_tbl_t* tbl) noexcept : tbl_(tbl) {}
    template <class U>
    custom_allocator(const custom_allocator<U>& other) noexcept : tbl_(other.table())
    {
    }

    T* allocate(size_t n) { return static_cast<T*>(table_alloc_or_stop(tbl_, n, sizeof(T))); }
    void deallocate(T* ptr, size_t) noexcept { tbl_->aust_free_dtcm_memory(ptr); }

    aust_port_func_tbl_t* table() const noexcept { return tbl_; }

    template <class U>
    bool operator==(const custom_allocator<U>& other) const noexcept
    {
        return tbl_ == other.table();
    }

private:
    aust_port_func_tbl_t* tbl_ = nullptr;
};

/* Storage from the C heap. */
template <class T>
class heap_allocator {
public:
    using value_type = T;

    constexpr heap_allocator() noexcept = default;
    template <class U>
    constexpr heap_allocator(const heap_allocator<U>&) noexcept
    {
    }

    T* allocate(size_t n) { return static_cast<T*>(heap_alloc_or_stop(n, sizeof(T))); }
    void deallocate(T* ptr, size_t) noexcept { heap_free(ptr); }

    template <class U>
    constexpr bool operator==(const heap_allocator<U>&) const noexcept
    {
        return true;
    }
};

/* Names, property keys and values. */
using string = std::basic_string<char, std::char_traits<char>, heap_allocator<char>>;

/* The usual string order, also against a plain C string without making a
   string of it. */
struct string_less {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a < b; }
};

template <class T>
using vector = std::vector<T, custom_allocator<T>>;

} // namespace aust

/* Key to value, ordered by key; nodes from the object's table. */
using Properties =
    std::map<aust::string, aust::string, aust::string_less, aust::custom_allocator<std::pair<const aust::string, aust::string>>>;

#endif /* AUST_ALLOC_H */
