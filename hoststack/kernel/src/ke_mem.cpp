// Host stack heaps: address-ordered free lists with first fit, split and
// coalescing. Each block starts with an 8-byte header {size, word}: size
// counts the header, word is the next free block (free) or a tag naming the
// heap (allocated), which catches frees of foreign or freed pointers.
//
// Under AddressSanitizer every byte of a heap but the bytes asked for of
// each allocated block is poisoned (headers, free blocks, the rounding
// after a block), so an access past a block or into a freed one is
// reported as it would be on the C heap. The allocator opens a header for
// each of its own accesses.
#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include "ke_irq.h"
#include "ke_mem.h"

#if defined(__SANITIZE_ADDRESS__)
#define KE_MEM_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KE_MEM_POISON 1
#endif
#endif
#if defined(KE_MEM_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace {

#if defined(KE_MEM_POISON)
void poison(const void* p, uint32_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void unpoison(const void* p, uint32_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
inline void poison(const void*, uint32_t) {}
inline void unpoison(const void*, uint32_t) {}
#endif

// Heap sizes, bytes: the BLE image needs no room for BR/EDR profile state or
// media packets.
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
constexpr uint32_t kEnvSize = 4096;
constexpr uint32_t kMsgSize = 12288;
constexpr uint32_t kProfileSize = 6144;
#else
constexpr uint32_t kEnvSize = 8192;
constexpr uint32_t kMsgSize = 24576;
constexpr uint32_t kProfileSize = 8192;
#endif

constexpr uint32_t kAlign = 8;
constexpr uint32_t kHdr = 8;
constexpr uint32_t kMinSplit = 16;  // smallest block worth leaving free
constexpr uint32_t kTagUsed = 0x4B45A001u;  // odd: never a block address

struct Block {
    uint32_t size;
    uint32_t word;  // free: next free block address (0 ends); used: tag ^ heap
};

alignas(kAlign) uint8_t g_env[kEnvSize];
alignas(kAlign) uint8_t g_msg[kMsgSize];
alignas(kAlign) uint8_t g_profile[kProfileSize];

struct Heap {
    uint8_t* base;
    uint32_t size;
    Block* free;
    uint32_t used;
    uint32_t max_used;  // over the whole run: kept when the heap is formatted again
};

Heap g_heaps[KE_MEM_BLOCK_MAX] = {
    {g_env, kEnvSize, nullptr, 0, 0},
    {g_msg, kMsgSize, nullptr, 0, 0},
    {g_profile, kProfileSize, nullptr, 0, 0},
};

// Header access; a header stays poisoned between the allocator's accesses.
uint32_t size_of(const Block* b)
{
    unpoison(b, kHdr);
    const uint32_t v = b->size;
    poison(b, kHdr);
    return v;
}

uint32_t word_of(const Block* b)
{
    unpoison(b, kHdr);
    const uint32_t v = b->word;
    poison(b, kHdr);
    return v;
}

void set_header(Block* b, uint32_t size, uint32_t word)
{
    unpoison(b, kHdr);
    b->size = size;
    b->word = word;
    poison(b, kHdr);
}

void set_word(Block* b, uint32_t word) { set_header(b, size_of(b), word); }

Block* next_of(const Block* b) { return reinterpret_cast<Block*>(static_cast<uintptr_t>(word_of(b))); }
uint32_t addr_of(const Block* b) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b)); }

void format(Heap& h)
{
    poison(h.base, h.size);
    Block* const b = reinterpret_cast<Block*>(h.base);
    set_header(b, h.size, 0);
    h.free = b;
    h.used = 0;
}

int heap_of(const void* mem)
{
    const uint8_t* const p = static_cast<const uint8_t*>(mem);
    for (int i = 0; i < KE_MEM_BLOCK_MAX; i++) {
        if (p >= g_heaps[i].base && p < g_heaps[i].base + g_heaps[i].size) {
            return i;
        }
    }
    return -1;
}

}  // namespace

extern "C" {

void ke_mem_init(void)
{
    KeIrqMasked m;
    for (Heap& h : g_heaps) {
        format(h);
    }
}

void* ke_malloc_user(uint32_t size, uint8_t type)
{
    if (type >= KE_MEM_BLOCK_MAX || size == 0 || size > g_heaps[type].size) {
        return nullptr;
    }
    const uint32_t need = ((size + kAlign - 1) & ~(kAlign - 1)) + kHdr;
    Heap& h = g_heaps[type];
    KeIrqMasked m;
    Block* prev = nullptr;
    for (Block* b = h.free; b != nullptr; prev = b, b = next_of(b)) {
        uint32_t bsize = size_of(b);
        if (bsize < need) {
            continue;
        }
        Block* next = next_of(b);
        if (bsize - need >= kMinSplit) {
            // The rest stays free in place of the block taken.
            Block* const rest = reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(b) + need);
            set_header(rest, bsize - need, word_of(b));
            next = rest;
            bsize = need;
        }
        if (prev == nullptr) {
            h.free = next;
        } else {
            set_word(prev, addr_of(next));
        }
        set_header(b, bsize, kTagUsed ^ type);
        h.used += bsize;
        if (h.used > h.max_used) {
            h.max_used = h.used;
        }
        uint8_t* const mem = reinterpret_cast<uint8_t*>(b) + kHdr;
        unpoison(mem, size);
        return mem;
    }
    return nullptr;
}

void ke_free(void* mem)
{
    const int type = heap_of(mem);
    assert(type >= 0 && "ke_free: pointer from no heap");
    Heap& h = g_heaps[type];
    Block* const b = reinterpret_cast<Block*>(static_cast<uint8_t*>(mem) - kHdr);
    KeIrqMasked m;
    assert(word_of(b) == (kTagUsed ^ static_cast<uint32_t>(type)) && "ke_free: block not allocated");
    uint32_t bsize = size_of(b);
    h.used -= bsize;
    poison(mem, bsize - kHdr);
    // Insert by address, then merge with the neighbours that touch it.
    Block* prev = nullptr;
    Block* next = h.free;
    while (next != nullptr && next < b) {
        prev = next;
        next = next_of(next);
    }
    uint32_t bword = addr_of(next);
    if (next != nullptr && reinterpret_cast<uint8_t*>(b) + bsize == reinterpret_cast<uint8_t*>(next)) {
        bsize += size_of(next);
        bword = word_of(next);
    }
    set_header(b, bsize, bword);
    const uint32_t psize = prev != nullptr ? size_of(prev) : 0u;
    if (prev == nullptr) {
        h.free = b;
    } else if (reinterpret_cast<uint8_t*>(prev) + psize == reinterpret_cast<uint8_t*>(b)) {
        set_header(prev, psize + bsize, bword);
    } else {
        set_word(prev, addr_of(b));
    }
}

bool ke_is_in_heap(uint8_t type, const void* mem)
{
    return type < KE_MEM_BLOCK_MAX && heap_of(mem) == type;
}

uint32_t ke_mem_used(uint8_t type)
{
    return type < KE_MEM_BLOCK_MAX ? g_heaps[type].used : 0u;
}

uint32_t ke_mem_max_used(uint8_t type)
{
    return type < KE_MEM_BLOCK_MAX ? g_heaps[type].max_used : 0u;
}

uint32_t ke_mem_size(uint8_t type)
{
    return type < KE_MEM_BLOCK_MAX ? g_heaps[type].size : 0u;
}

void app_rwip_profile_heap_reset(void)
{
    KeIrqMasked m;
    format(g_heaps[KE_MEM_PROFILE]);
}

}  // extern "C"
