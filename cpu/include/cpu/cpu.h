/*
 * Cortex-M55 core facilities under their CMSIS names: special registers,
 * barriers and hints, the NVIC, and the system control space registers as
 * CMSIS-style register structures (SCB->VTOR, MPU->RNR, ITM->PORT[0].u8 ...).
 *
 * Written for this project from the Armv8-M architecture description. On the
 * target the intrinsics are inline instructions and the registers volatile
 * accesses; in the sim build they go to the simulated CPU and its register
 * bus, so the same firmware code runs in both.
 *
 * Priorities: the core implements 4 priority bits (__NVIC_PRIO_BITS), the upper
 * nibble of each 8-bit priority byte. NVIC_SetPriority takes the CMSIS
 * unshifted value (3 -> 0x30 in the register); __set_BASEPRI takes the 8-bit
 * register value (0x30).
 */
#ifndef CPU_CPU_H
#define CPU_CPU_H

#include <stdint.h>

#include "hw/reg.h"

#if !defined(ZV_TARGET)
#include "cpu/sim_hooks.h"
#endif

#define __NVIC_PRIO_BITS 4u
// The NVIC helpers below test the sign of an IRQ number but not this upper limit, so the caller
// must keep device interrupts in 0 to 159.
#define ZV_CPU_IRQ_LINES 160u

// Signed, because the helpers tell system exceptions from device interrupts by the sign.
typedef int32_t IRQn_Type;

/* System exceptions as negative IRQ numbers, CMSIS style. */
enum {
    // Adding 16 gives the architectural exception number: PendSV is -2 + 16 = 14 and SysTick is -1
    // + 16 = 15. The priority functions rely on this.
    NonMaskableInt_IRQn = -14,
    HardFault_IRQn = -13,
    MemoryManagement_IRQn = -12,
    BusFault_IRQn = -11,
    UsageFault_IRQn = -10,
    SecureFault_IRQn = -9,
    SVCall_IRQn = -5,
    DebugMonitor_IRQn = -4,
    PendSV_IRQn = -2,
    SysTick_IRQn = -1
};

#ifdef __cplusplus
extern "C" {
#endif

/* ---- special registers ---------------------------------------------------- */
#if defined(ZV_TARGET)

static inline uint32_t __get_PRIMASK(void)
{
    // For a nestable critical section, save this value before __disable_irq and give it back to
    // __set_PRIMASK afterwards. __enable_irq clears the mask whatever it was before, so an inner
    // section ending with it would unmask the outer one.
    uint32_t r;
    __asm volatile("mrs %0, primask" : "=r"(r));
    return r;
}
// The "memory" clobber keeps the compiler from moving loads and stores across the mask change;
// without it, accesses meant to be protected could be placed outside the critical section.
static inline void __set_PRIMASK(uint32_t v) { __asm volatile("msr primask, %0" ::"r"(v) : "memory"); }
static inline void __disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }
static inline void __enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }
static inline void __disable_fault_irq(void) { __asm volatile("cpsid f" ::: "memory"); }
static inline void __enable_fault_irq(void) { __asm volatile("cpsie f" ::: "memory"); }
static inline uint32_t __get_FAULTMASK(void)
{
    uint32_t r;
    __asm volatile("mrs %0, faultmask" : "=r"(r));
    return r;
}
static inline void __set_FAULTMASK(uint32_t v) { __asm volatile("msr faultmask, %0" ::"r"(v) : "memory"); }
static inline uint32_t __get_BASEPRI(void)
{
    uint32_t r;
    __asm volatile("mrs %0, basepri" : "=r"(r));
    return r;
}
// Zero switches BASEPRI masking off. Any other value holds back exceptions whose priority byte is
// numerically equal or higher, so 0x30 blocks 0x30 and 0x40 but lets 0x20 through.
static inline void __set_BASEPRI(uint32_t v) { __asm volatile("msr basepri, %0" ::"r"(v) : "memory"); }
// The core takes this write only if it tightens the mask: with BASEPRI at 0x30, writing 0x50
// changes nothing and writing 0x20 takes effect. Writing 0 is ignored, so lifting the mask needs
// __set_BASEPRI.
static inline void __set_BASEPRI_MAX(uint32_t v) { __asm volatile("msr basepri_max, %0" ::"r"(v) : "memory"); }
static inline uint32_t __get_IPSR(void)
{
    // Zero means thread mode; otherwise it is the number of the exception being handled, which is
    // the IRQ number plus 16 for device interrupts.
    uint32_t r;
    __asm volatile("mrs %0, ipsr" : "=r"(r));
    return r;
}
static inline uint32_t __get_CONTROL(void)
{
    uint32_t r;
    __asm volatile("mrs %0, control" : "=r"(r));
    return r;
}
// No barrier is included. After changing the stack selection or privilege, the caller needs an
// __ISB so that the following instructions run with the new setting.
static inline void __set_CONTROL(uint32_t v) { __asm volatile("msr control, %0" ::"r"(v) : "memory"); }
static inline uint32_t __get_MSP(void)
{
    uint32_t r;
    __asm volatile("mrs %0, msp" : "=r"(r));
    return r;
}
static inline void __set_MSP(uint32_t v) { __asm volatile("msr msp, %0" ::"r"(v)); }
static inline uint32_t __get_PSP(void)
{
    uint32_t r;
    __asm volatile("mrs %0, psp" : "=r"(r));
    return r;
}
static inline void __set_PSP(uint32_t v) { __asm volatile("msr psp, %0" ::"r"(v)); }
static inline void __set_MSPLIM(uint32_t v) { __asm volatile("msr msplim, %0" ::"r"(v)); }
static inline void __set_PSPLIM(uint32_t v) { __asm volatile("msr psplim, %0" ::"r"(v)); }
static inline uint32_t __get_MSPLIM(void)
{
    uint32_t r;
    __asm volatile("mrs %0, msplim" : "=r"(r));
    return r;
}
static inline uint32_t __get_PSPLIM(void)
{
    uint32_t r;
    __asm volatile("mrs %0, psplim" : "=r"(r));
    return r;
}
// DSB waits until earlier memory accesses have completed, ISB makes later instructions be fetched
// again under the new state, and DMB only orders memory accesses against each other. Changes to
// core control registers often need DSB followed by ISB.
static inline void __DSB(void) { __asm volatile("dsb 0xF" ::: "memory"); }
static inline void __ISB(void) { __asm volatile("isb 0xF" ::: "memory"); }
static inline void __DMB(void) { __asm volatile("dmb 0xF" ::: "memory"); }
static inline void __WFI(void) { __asm volatile("wfi"); }
static inline void __WFE(void) { __asm volatile("wfe"); }
static inline void __SEV(void) { __asm volatile("sev"); }
static inline void __NOP(void) { __asm volatile("nop"); }
// The argument is pasted into the instruction text, so it must be a literal number that fits the
// 8-bit immediate, not a variable or a macro name.
#define __BKPT(value) __asm volatile("bkpt " #value)

#else /* simulated core */

static inline uint32_t __get_PRIMASK(void) { return sim_cpu_get_primask(); }
static inline void __set_PRIMASK(uint32_t v) { sim_cpu_set_primask(v); }
static inline void __disable_irq(void) { sim_cpu_set_primask(1u); }
static inline void __enable_irq(void) { sim_cpu_set_primask(0u); }
static inline void __disable_fault_irq(void) { sim_cpu_set_faultmask(1u); }
static inline void __enable_fault_irq(void) { sim_cpu_set_faultmask(0u); }
static inline uint32_t __get_FAULTMASK(void) { return sim_cpu_get_faultmask(); }
static inline void __set_FAULTMASK(uint32_t v) { sim_cpu_set_faultmask(v); }
static inline uint32_t __get_BASEPRI(void) { return sim_cpu_get_basepri(); }
static inline void __set_BASEPRI(uint32_t v) { sim_cpu_set_basepri(v); }
static inline void __set_BASEPRI_MAX(uint32_t v) { sim_cpu_set_basepri_max(v); }
static inline uint32_t __get_IPSR(void) { return sim_cpu_get_ipsr(); }
static inline uint32_t __get_CONTROL(void) { return sim_cpu_get_control(); }
static inline void __set_CONTROL(uint32_t v) { sim_cpu_set_control(v); }
// The four stack registers share one pair of hooks and are told apart by index: 0 MSP, 1 PSP, 2
// MSPLIM, 3 PSPLIM. Getter and setter must use the same index.
static inline uint32_t __get_MSP(void) { return sim_cpu_get_sp_reg(0); }
static inline void __set_MSP(uint32_t v) { sim_cpu_set_sp_reg(0, v); }
static inline uint32_t __get_PSP(void) { return sim_cpu_get_sp_reg(1); }
static inline void __set_PSP(uint32_t v) { sim_cpu_set_sp_reg(1, v); }
static inline uint32_t __get_MSPLIM(void) { return sim_cpu_get_sp_reg(2); }
static inline void __set_MSPLIM(uint32_t v) { sim_cpu_set_sp_reg(2, v); }
static inline uint32_t __get_PSPLIM(void) { return sim_cpu_get_sp_reg(3); }
static inline void __set_PSPLIM(uint32_t v) { sim_cpu_set_sp_reg(3, v); }
/* Barriers are interrupt points: the core takes a pending interrupt after them. */
static inline void __DSB(void) { sim_cpu_interrupt_point(); }
static inline void __ISB(void) { sim_cpu_interrupt_point(); }
static inline void __DMB(void) { sim_cpu_interrupt_point(); }
static inline void __WFI(void) { sim_cpu_wfi(); }
// The simulated core keeps no event flag: WFE sleeps just as WFI does, until an enabled interrupt
// is pending, and SEV has no effect.
static inline void __WFE(void) { sim_cpu_wfi(); }
static inline void __SEV(void) {}
/* One cycle of virtual time; spin loops on memory written by handlers must
   contain one so that the simulated core reaches an interrupt point. */
static inline void __NOP(void) { sim_cpu_busy_wait_ns(10u); }
#define __BKPT(value) sim_cpu_bkpt(value)

#endif

// Zero is handled separately because __builtin_clz is undefined for it, while the CLZ instruction
// gives 32. Examples: 1 gives 31 and 0x00010000 gives 15.
static inline uint8_t __CLZ(uint32_t v) { return v == 0u ? 32u : (uint8_t)__builtin_clz(v); }
#if defined(ZV_TARGET)
static inline uint32_t __RBIT(uint32_t v)
{
    uint32_t r;
    __asm("rbit %0, %1" : "=r"(r) : "r"(v));
    return r;
}
#else
static inline uint32_t __RBIT(uint32_t v)
{
    uint32_t r = 0;
    // Each round moves the lowest bit of v into the bottom of r, so the first bit taken ends up in
    // bit 31 after 32 rounds. For example, 6 (bits 1 and 2) becomes 0x60000000 (bits 30 and 29).
    for (int i = 0; i < 32; i++) {
        r = (r << 1) | (v & 1u);
        v >>= 1;
    }
    return r;
}
#endif
static inline uint32_t __REV(uint32_t v) { return __builtin_bswap32(v); }
// Swaps the two bytes inside each halfword and leaves the halfwords in place: 0x11223344 becomes
// 0x22114433, where __REV would give 0x44332211.
static inline uint32_t __REV16(uint32_t v) { return ((v & 0x00FF00FFu) << 8) | ((v & 0xFF00FF00u) >> 8); }

/* Stops in an endless loop (the trap of misuse handlers). In sim the run ends
   with the reason. */
#if defined(ZV_TARGET)
__attribute__((noreturn)) static inline void cpu_halt(const char* reason)
{
    (void)reason;
    // The loop does not mask interrupts, so handlers that can preempt the caller keep running
    // unless the caller masked them first.
    for (;;) {
    }
}
#else
__attribute__((noreturn)) static inline void cpu_halt(const char* reason) { sim_cpu_halt(reason); }
#endif

/* ---- system control space addresses ----------------------------------------- */
#define ZV_SCS_BASE 0xE000E000u
// The set, clear, pending and active banks hold one bit per interrupt, 32 to a word; IPR holds one
// byte per interrupt. In the set and clear banks a 1 acts and a 0 leaves its interrupt alone.
#define ZV_NVIC_ISER 0xE000E100u
#define ZV_NVIC_ICER 0xE000E180u
#define ZV_NVIC_ISPR 0xE000E200u
#define ZV_NVIC_ICPR 0xE000E280u
#define ZV_NVIC_IABR 0xE000E300u
#define ZV_NVIC_IPR 0xE000E400u
#define ZV_NVIC_STIR 0xE000EF00u
#define ZV_SCB_BASE 0xE000ED00u

// The SET and CLR bits act when written as 1 and ignore 0, so a request is a plain write of one
// mask. Reading and writing back the register could repeat a request that is already pending.
#define SCB_ICSR_PENDSVSET_Msk (1u << 28)
#define SCB_ICSR_PENDSVCLR_Msk (1u << 27)
#define SCB_ICSR_PENDSTSET_Msk (1u << 26)
#define SCB_ICSR_PENDSTCLR_Msk (1u << 25)
#define SCB_ICSR_ISRPENDING_Msk (1u << 22)
// Both VECT fields hold exception numbers, not IRQ numbers: a value of 53 stands for IRQ 37.
#define SCB_ICSR_VECTPENDING_Pos 12u
#define SCB_ICSR_VECTPENDING_Msk (0x1FFu << 12)
#define SCB_ICSR_RETTOBASE_Msk (1u << 11)
#define SCB_ICSR_VECTACTIVE_Msk 0x1FFu
#define SCB_SCR_SLEEPDEEP_Msk (1u << 2)
#define SCB_SCR_SLEEPONEXIT_Msk (1u << 1)
// The cache enable functions test these two bits first and return if the cache is already on.
// Invalidating a running data cache would throw away written data that has not reached memory yet.
#define SCB_CCR_IC_Msk (1u << 17)
#define SCB_CCR_DC_Msk (1u << 16)
#define SCB_CCR_LOB_Msk (1u << 19)
#define SCB_AIRCR_VECTKEY 0x05FA0000u
#define SCB_AIRCR_SYSRESETREQ_Msk (1u << 2)
// While one of these enables is clear, the fault it belongs to escalates to HardFault instead of
// reaching its own handler.
#define SCB_SHCSR_MEMFAULTENA_Msk (1u << 16)
#define SCB_SHCSR_BUSFAULTENA_Msk (1u << 17)
#define SCB_SHCSR_USGFAULTENA_Msk (1u << 18)

/* ---- NVIC -------------------------------------------------------------------- */
static inline void NVIC_EnableIRQ(IRQn_Type irq)
{
    if (irq >= 0) {
        // The upper bits of the number choose the word and the low five the bit: IRQ 37 is bit 5
        // of the word at 0xE000E104. Since zeros have no effect, no read is needed and an
        // interrupt in between cannot lose another line's enable.
        hw_reg_write32(ZV_NVIC_ISER + 4u * ((uint32_t)irq >> 5), 1u << ((uint32_t)irq & 31u));
    }
}
static inline void NVIC_DisableIRQ(IRQn_Type irq)
{
    if (irq >= 0) {
        hw_reg_write32(ZV_NVIC_ICER + 4u * ((uint32_t)irq >> 5), 1u << ((uint32_t)irq & 31u));
        // The barriers make the disable take effect before the function returns, so the caller can
        // then change data shared with the handler without the interrupt still arriving.
        __DSB();
        __ISB();
    }
}
static inline uint32_t NVIC_GetEnableIRQ(IRQn_Type irq)
{
    if (irq < 0) {
        return 0u;
    }
    return (hw_reg_read32(ZV_NVIC_ISER + 4u * ((uint32_t)irq >> 5)) >> ((uint32_t)irq & 31u)) & 1u;
}
// System exceptions are silently ignored here; PendSV and SysTick are made pending through the
// ICSR bits instead.
static inline void NVIC_SetPendingIRQ(IRQn_Type irq)
{
    if (irq >= 0) {
        hw_reg_write32(ZV_NVIC_ISPR + 4u * ((uint32_t)irq >> 5), 1u << ((uint32_t)irq & 31u));
    }
}
static inline void NVIC_ClearPendingIRQ(IRQn_Type irq)
{
    if (irq >= 0) {
        hw_reg_write32(ZV_NVIC_ICPR + 4u * ((uint32_t)irq >> 5), 1u << ((uint32_t)irq & 31u));
    }
}
static inline uint32_t NVIC_GetPendingIRQ(IRQn_Type irq)
{
    if (irq < 0) {
        return 0u;
    }
    return (hw_reg_read32(ZV_NVIC_ISPR + 4u * ((uint32_t)irq >> 5)) >> ((uint32_t)irq & 31u)) & 1u;
}
// An interrupt also counts as active while its handler is itself preempted by a more urgent one.
static inline uint32_t NVIC_GetActive(IRQn_Type irq)
{
    if (irq < 0) {
        return 0u;
    }
    return (hw_reg_read32(ZV_NVIC_IABR + 4u * ((uint32_t)irq >> 5)) >> ((uint32_t)irq & 31u)) & 1u;
}
/* System handler priority byte address of exception number exc (4..15). */
static inline uint32_t zv_cpu_shpr_addr(uint32_t exc) { return ZV_SCB_BASE + 0x18u + (exc - 4u); }
static inline void NVIC_SetPriority(IRQn_Type irq, uint32_t priority)
{
    // Only the low four bits of the argument survive the shift and mask: 15 gives 0xF0, but 18
    // gives 0x120, cut to 0x20, the same as priority 2. Lower numbers are more urgent.
    uint8_t v = (uint8_t)((priority << (8u - __NVIC_PRIO_BITS)) & 0xFFu);
    if (irq >= 0) {
        hw_reg_write8(ZV_NVIC_IPR + (uint32_t)irq, v);
    } else {
        // The number must be -12 or higher. NMI and HardFault have fixed priorities and no byte
        // here; -13 would give exception 3 and an address just below the priority bytes, inside
        // CCR.
        hw_reg_write8(zv_cpu_shpr_addr((uint32_t)(irq + 16)), v);
    }
}
static inline uint32_t NVIC_GetPriority(IRQn_Type irq)
{
    uint8_t v;
    if (irq >= 0) {
        v = hw_reg_read8(ZV_NVIC_IPR + (uint32_t)irq);
    } else {
        v = hw_reg_read8(zv_cpu_shpr_addr((uint32_t)(irq + 16)));
    }
    return (uint32_t)v >> (8u - __NVIC_PRIO_BITS);
}
static inline void NVIC_SystemReset(void)
{
    // Lets outstanding writes reach memory before the reset is requested.
    __DSB();
    // Offset 0x0C is AIRCR. The core ignores a write to it that lacks the key in the upper half,
    // so key and request go out in one word.
    hw_reg_write32(ZV_SCB_BASE + 0x0Cu, SCB_AIRCR_VECTKEY | SCB_AIRCR_SYSRESETREQ_Msk);
    __DSB();
    // The reset may take some cycles to arrive; stopping here keeps the caller's next instructions
    // from running meanwhile.
    cpu_halt("system reset requested");
}

#ifdef __cplusplus
}

/* ---- register structures (C++) ---------------------------------------------- */
namespace zv_cpu {

template <typename T>
inline T reg_read(uint32_t a)
{
    // The width of T is resolved at compile time and fixes the width of the bus access, which
    // matters for byte registers and the ITM ports. Types other than one or two bytes wide use a
    // 32-bit access, so T must not be wider than that.
    if constexpr (sizeof(T) == 1) {
        return (T)hw_reg_read8(a);
    } else if constexpr (sizeof(T) == 2) {
        return (T)hw_reg_read16(a);
    } else {
        return (T)hw_reg_read32(a);
    }
}

template <typename T>
inline void reg_write(uint32_t a, T v)
{
    if constexpr (sizeof(T) == 1) {
        hw_reg_write8(a, (uint8_t)v);
    } else if constexpr (sizeof(T) == 2) {
        hw_reg_write16(a, (uint16_t)v);
    } else {
        hw_reg_write32(a, (uint32_t)v);
    }
}

/* A register at a run-time address. */
template <typename T>
struct RegRef {
    // Assigning a T writes the register at this address and leaves the address alone, which is why
    // the operators can be const and work on the temporaries that RegArray returns.
    uint32_t addr;
    operator T() const { return reg_read<T>(addr); }
    const RegRef& operator=(T v) const
    {
        reg_write<T>(addr, v);
        return *this;
    }
    // The compound operators are a separate read and write, not atomic: a handler changing the
    // same register in between has its change overwritten. Mask interrupts where that can happen.
    const RegRef& operator|=(T v) const { return *this = (T)(reg_read<T>(addr) | v); }
    const RegRef& operator&=(T v) const { return *this = (T)(reg_read<T>(addr) & v); }
    const RegRef& operator^=(T v) const { return *this = (T)(reg_read<T>(addr) ^ v); }
};

/* A register at a fixed address; members of the register structures. */
template <uint32_t A, typename T = uint32_t>
struct Reg {
    operator T() const { return reg_read<T>(A); }
    const Reg& operator=(T v) const
    {
        reg_write<T>(A, v);
        return *this;
    }
    // On registers whose flags are cleared by writing 1, such as CFSR and HFSR, this also clears
    // the other flags that read as 1. Assign the single mask there instead.
    const Reg& operator|=(T v) const { return *this = (T)(reg_read<T>(A) | v); }
    const Reg& operator&=(T v) const { return *this = (T)(reg_read<T>(A) & v); }
    const Reg& operator^=(T v) const { return *this = (T)(reg_read<T>(A) ^ v); }
    Reg() = default;
    // Without copies, auto x = SCB->ICSR does not compile. Naming an integer type forces a real
    // read at that point instead of keeping an object that reads the register again at each use.
    Reg(const Reg&) = delete;
};

template <uint32_t A, uint32_t N, typename T = uint32_t>
struct RegArray {
    // The index is scaled by the element size: ISER[1] is 0xE000E104, while the byte array IPR[37]
    // is 0xE000E425. N tells the reader the size but is not checked.
    RegRef<T> operator[](uint32_t i) const { return RegRef<T>{A + i * (uint32_t)sizeof(T)}; }
};

// Three views of the same port address. The width used for the write decides whether the trace
// packet carries one, two or four bytes, so text goes through u8.
struct ItmPort {
    RegRef<uint8_t> u8;
    RegRef<uint16_t> u16;
    RegRef<uint32_t> u32;
};

template <uint32_t A, uint32_t N>
struct ItmPortArray {
    ItmPort operator[](uint32_t i) const
    {
        uint32_t a = A + 4u * i;
        return ItmPort{{a}, {a}, {a}};
    }
};

// The addresses live in the member types, not in the layout of the object. Member offsets, sizeof
// and the address of a member therefore say nothing about the hardware, and such a pointer cannot
// be given to DMA or used as a register address.
struct SCB_Type {
    Reg<0xE000ED00> CPUID;
    Reg<0xE000ED04> ICSR;
    Reg<0xE000ED08> VTOR;
    Reg<0xE000ED0C> AIRCR;
    Reg<0xE000ED10> SCR;
    Reg<0xE000ED14> CCR;
    // Starts at exception 4, so PendSV (14) is SHPR[10] and SysTick (15) is SHPR[11].
    RegArray<0xE000ED18, 12, uint8_t> SHPR;
    Reg<0xE000ED24> SHCSR;
    Reg<0xE000ED28> CFSR;
    Reg<0xE000ED2C> HFSR;
    Reg<0xE000ED30> DFSR;
    Reg<0xE000ED34> MMFAR;
    Reg<0xE000ED38> BFAR;
    Reg<0xE000ED3C> AFSR;
    Reg<0xE000ED78> CLIDR;
    Reg<0xE000ED7C> CTR;
    // Describes the cache currently selected in CSSELR, so write CSSELR and a barrier first, as
    // dcache_each_set_way does.
    Reg<0xE000ED80> CCSIDR;
    Reg<0xE000ED84> CSSELR;
    Reg<0xE000ED88> CPACR;
    Reg<0xE000ED8C> NSACR;
    Reg<0xE000EF50> ICIALLU;
    Reg<0xE000EF58> ICIMVAU;
    Reg<0xE000EF5C> DCIMVAC;
    // Invalidating by set and way drops modified lines without writing them back; DCCSW writes
    // them back and keeps them, and DCCISW does both steps.
    Reg<0xE000EF60> DCISW;
    Reg<0xE000EF64> DCCMVAU;
    Reg<0xE000EF68> DCCMVAC;
    Reg<0xE000EF6C> DCCSW;
    Reg<0xE000EF70> DCCIMVAC;
    Reg<0xE000EF74> DCCISW;
    Reg<0xE000EF78> BPIALL;
};

struct NVIC_Type {
    RegArray<0xE000E100, 16> ISER;
    // Reads return the enabled interrupts, as ISER does. Use plain assignment: |= would write all
    // those ones back and disable every enabled interrupt in the word.
    RegArray<0xE000E180, 16> ICER;
    RegArray<0xE000E200, 16> ISPR;
    RegArray<0xE000E280, 16> ICPR;
    RegArray<0xE000E300, 16> IABR;
    RegArray<0xE000E400, 496, uint8_t> IPR;
    Reg<0xE000EF00> STIR;
};

struct SysTick_Type {
    Reg<0xE000E010> CTRL;
    Reg<0xE000E014> LOAD;
    Reg<0xE000E018> VAL;
    Reg<0xE000E01C> CALIB;
};

struct MPU_Type {
    Reg<0xE000ED90> TYPE;
    Reg<0xE000ED94> CTRL;
    // Chooses the region that RBAR and RLAR access, so set it before them. The A1 to A3 aliases
    // reach the other regions of the same group of four: with RNR at 4 they are regions 5, 6 and
    // 7.
    Reg<0xE000ED98> RNR;
    Reg<0xE000ED9C> RBAR;
    Reg<0xE000EDA0> RLAR;
    Reg<0xE000EDA4> RBAR_A1;
    Reg<0xE000EDA8> RLAR_A1;
    Reg<0xE000EDAC> RBAR_A2;
    Reg<0xE000EDB0> RLAR_A2;
    Reg<0xE000EDB4> RBAR_A3;
    Reg<0xE000EDB8> RLAR_A3;
    Reg<0xE000EDC0> MAIR0;
    Reg<0xE000EDC4> MAIR1;
};

struct FPU_Type {
    Reg<0xE000EF34> FPCCR;
    Reg<0xE000EF38> FPCAR;
    Reg<0xE000EF3C> FPDSCR;
    Reg<0xE000EF40> MVFR0;
    Reg<0xE000EF44> MVFR1;
    Reg<0xE000EF48> MVFR2;
};

struct ITM_Type {
    ItmPortArray<0xE0000000, 32> PORT;
    Reg<0xE0000E00> TER;
    Reg<0xE0000E40> TPR;
    Reg<0xE0000E80> TCR;
    Reg<0xE0000FB0> LAR;
    Reg<0xE0000FB4> LSR;
};

struct DWT_Type {
    Reg<0xE0001000> CTRL;
    // Counts only while TRCENA in DEMCR and CYCCNTENA in CTRL are set. It wraps at 32 bits, but an
    // unsigned difference of two readings stays right for spans shorter than one full wrap.
    Reg<0xE0001004> CYCCNT;
    Reg<0xE0001FB0> LAR;
};

struct CoreDebug_Type {
    Reg<0xE000EDF0> DHCSR;
    Reg<0xE000EDF4> DCRSR;
    Reg<0xE000EDF8> DCRDR;
    Reg<0xE000EDFC> DEMCR;
};

struct TPI_Type {
    Reg<0xE0040000> SSPSR;
    Reg<0xE0040004> CSPSR;
    Reg<0xE0040010> ACPR;
    Reg<0xE00400F0> SPPR;
    Reg<0xE0040300> FFSR;
    Reg<0xE0040304> FFCR;
};

// These objects hold no register state; being inline, each is one shared object however many
// sources include the header.
inline SCB_Type scb;
inline NVIC_Type nvic;
inline SysTick_Type systick;
inline MPU_Type mpu;
inline FPU_Type fpu;
inline ITM_Type itm;
inline DWT_Type dwt;
inline CoreDebug_Type coredebug;
inline TPI_Type tpi;

} // namespace zv_cpu

// Pointers, so that the CMSIS spelling SCB->VTOR works. They exist only for C++; C sources have
// the functions above.
#define SCB (&zv_cpu::scb)
#define NVIC (&zv_cpu::nvic)
#define SysTick (&zv_cpu::systick)
#define MPU (&zv_cpu::mpu)
#define FPU (&zv_cpu::fpu)
#define ITM (&zv_cpu::itm)
#define DWT (&zv_cpu::dwt)
#define CoreDebug (&zv_cpu::coredebug)
#define TPI (&zv_cpu::tpi)

#define CoreDebug_DEMCR_TRCENA_Msk (1u << 24)
#define DWT_CTRL_CYCCNTENA_Msk 1u
#define ITM_TCR_ITMENA_Msk 1u
// Reads as 1 while the ITM is still processing events; wait for 0 before switching the trace path
// off, or the last output may be lost.
#define ITM_TCR_BUSY_Msk (1u << 23)
#define FPU_FPCCR_ASPEN_Msk (1u << 31)
#define FPU_FPCCR_LSPEN_Msk (1u << 30)
#define MPU_CTRL_ENABLE_Msk 1u
#define MPU_CTRL_HFNMIENA_Msk (1u << 1)
// With this set, privileged code falls back to the default memory map outside the regions; without
// it, such accesses fault once the MPU is on.
#define MPU_CTRL_PRIVDEFENA_Msk (1u << 2)
#define SCB_CFSR_MEMFAULTSR_Msk 0xFFu
// CFSR packs three status fields: memory management in bits 0 to 7, bus faults in 8 to 15 and
// usage faults from 16 up. A value of 0x8200 shifted right by 8 gives the bus fault status 0x82.
#define SCB_CFSR_BUSFAULTSR_Pos 8u
#define SCB_CFSR_USGFAULTSR_Pos 16u

#include "cpu/cpu_cache.h"

#endif /* __cplusplus */

#endif /* CPU_CPU_H */
