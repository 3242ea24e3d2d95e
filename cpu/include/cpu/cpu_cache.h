/*
 * Level-1 cache maintenance of the Cortex-M55 under the CMSIS names, written
 * for this project from the Armv8-M cache maintenance model: whole-cache
 * operations walk every set and way (geometry from CCSIDR, highest set first,
 * highest way first inside a set); the enable sequences invalidate before the
 * cache is switched on so no stale line ever hits.
 *
 * Included by cpu/cpu.h (C++ only: it uses the SCB register structure).
 */
#ifndef CPU_CPU_CACHE_H
#define CPU_CPU_CACHE_H

#ifndef CPU_CPU_H
#error "include cpu/cpu.h"
#endif

#define SCB_CCSIDR_NUMSETS_Pos 13u
#define SCB_CCSIDR_NUMSETS_Msk (0x7FFFu << SCB_CCSIDR_NUMSETS_Pos)
#define SCB_CCSIDR_ASSOCIATIVITY_Pos 3u
#define SCB_CCSIDR_ASSOCIATIVITY_Msk (0x3FFu << SCB_CCSIDR_ASSOCIATIVITY_Pos)
#define SCB_DCISW_SET_Pos 5u
#define SCB_DCISW_WAY_Pos 30u
#define ZV_CPU_DCACHE_LINE 32u

namespace zv_cpu {

/* One set/way operation register written for every set and way of the L1 data cache. */
template <typename Op>
inline void dcache_each_set_way(Op op)
{
    SCB->CSSELR = 0u; /* level 1, data cache */
    __DSB();
    uint32_t ccsidr = SCB->CCSIDR;
    uint32_t sets = (ccsidr & SCB_CCSIDR_NUMSETS_Msk) >> SCB_CCSIDR_NUMSETS_Pos;
    do {
        uint32_t ways = (ccsidr & SCB_CCSIDR_ASSOCIATIVITY_Msk) >> SCB_CCSIDR_ASSOCIATIVITY_Pos;
        do {
            op((sets << SCB_DCISW_SET_Pos) | (ways << SCB_DCISW_WAY_Pos));
        } while (ways-- != 0u);
    } while (sets-- != 0u);
    __DSB();
}

} // namespace zv_cpu

static inline void SCB_EnableICache(void)
{
    if (SCB->CCR & SCB_CCR_IC_Msk) {
        return;
    }
    __DSB();
    __ISB();
    SCB->ICIALLU = 0u;
    __DSB();
    __ISB();
    SCB->CCR |= SCB_CCR_IC_Msk;
    __DSB();
    __ISB();
}

static inline void SCB_EnableDCache(void)
{
    if (SCB->CCR & SCB_CCR_DC_Msk) {
        return;
    }
    zv_cpu::dcache_each_set_way([](uint32_t sw) { SCB->DCISW = sw; });
    SCB->CCR |= SCB_CCR_DC_Msk;
    __DSB();
    __ISB();
}

static inline void SCB_InvalidateDCache(void)
{
    zv_cpu::dcache_each_set_way([](uint32_t sw) { SCB->DCISW = sw; });
    __ISB();
}

static inline void SCB_CleanDCache(void)
{
    zv_cpu::dcache_each_set_way([](uint32_t sw) { SCB->DCCSW = sw; });
    __ISB();
}

static inline void SCB_CleanInvalidateDCache(void)
{
    zv_cpu::dcache_each_set_way([](uint32_t sw) { SCB->DCCISW = sw; });
    __ISB();
}

#endif /* CPU_CPU_CACHE_H */
