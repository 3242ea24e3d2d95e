// Host stack heaps: address-ordered free lists with first fit, split and
// coalescing. Each block starts with an 8-byte header {size, word}: size
// counts the header, word is the next free block (free) or a tag naming the
// heap (allocated), which catches frees of foreign or freed pointers.
#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include "ke_irq.h"
#include "ke_mem.h"

namespace {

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

Block* next_of(const Block* b) { return reinterpret_cast<Block*>(static_cast<uintptr_t>(b->word)); }
uint32_t addr_of(const Block* b) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b)); }

void format(Heap& h)
{
    Block* const b = reinterpret_cast<Block*>(h.base);
    b->size = h.size;
    b->word = 0;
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
        if (b->size < need) {
            continue;
        }
        Block* next = next_of(b);
        if (b->size - need >= kMinSplit) {
            // The rest stays free in place of the block taken.
            Block* const rest = reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(b) + need);
            rest->size = b->size - need;
            rest->word = b->word;
            next = rest;
            b->size = need;
        }
        if (prev == nullptr) {
            h.free = next;
        } else {
            prev->word = addr_of(next);
        }
        b->word = kTagUsed ^ type;
        h.used += b->size;
        if (h.used > h.max_used) {
            h.max_used = h.used;
        }
        return reinterpret_cast<uint8_t*>(b) + kHdr;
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
    assert(b->word == (kTagUsed ^ static_cast<uint32_t>(type)) && "ke_free: block not allocated");
    h.used -= b->size;
    // Insert by address, then merge with the neighbours that touch it.
    Block* prev = nullptr;
    Block* next = h.free;
    while (next != nullptr && next < b) {
        prev = next;
        next = next_of(next);
    }
    b->word = addr_of(next);
    if (next != nullptr && reinterpret_cast<uint8_t*>(b) + b->size == reinterpret_cast<uint8_t*>(next)) {
        b->size += next->size;
        b->word = next->word;
    }
    if (prev == nullptr) {
        h.free = b;
    } else if (reinterpret_cast<uint8_t*>(prev) + prev->size == reinterpret_cast<uint8_t*>(b)) {
        prev->size += b->size;
        prev->word = b->word;
    } else {
        prev->word = addr_of(b);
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
