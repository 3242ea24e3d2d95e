/*
 * Reset handler, vector table and trap handlers of the application core.
 *
 * The three images share this code; their tables differ only in which
 * peripheral interrupts are wired (ZV_IMAGE_*). Entries that no image wires
 * point at the default loop. A handler that is wired but not part of every
 * link (the GPIO lines, timer 0) is a weak alias of the default loop, so an
 * image without its driver lands there like any unexpected interrupt.
 *
 * In the sim build the same table is installed on the simulated core: VTOR
 * holds the host address of __Vectors (the host is 32-bit like the device),
 * and the board's entry starts the image at entry 1. The steps that only make
 * sense with the device's link (the data copy from MRAM, the zeroing of .bss,
 * the constructor lists) are the target's; on the host the program loader has
 * done them before the board runs.
 */
#include <stddef.h>
#include <stdint.h>

#include "cpu/cpu.h"
#include "startup_gcc.h"
#include "system_lumtarKx.h"
#include "zv_hal_isr.h"

/* The image's entry; never returns. */
int main(void);

/* Handlers owned by other libraries. */
void SVC_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);
void zv_stimer_cmpr0_isr(void);
void zv_dspi2s0_isr(void);
void zv_pdm0_isr(void);
#if defined(ZV_TARGET)
void HardFault_Handler(void);
#endif

/* ---- trap loops -------------------------------------------------------------- */

void NMI_Handler(void)
{
    cpu_halt("NMI");
}

void BusFault_Handler(void)
{
    cpu_halt("memory-management, bus or usage fault");
}
void MemManage_Handler(void) __attribute__((alias("BusFault_Handler")));
void UsageFault_Handler(void) __attribute__((alias("BusFault_Handler")));

void zv_default_isr(void)
{
    cpu_halt("unexpected exception or interrupt");
}

/* Wired in some images; their drivers supply the strong definitions. */
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW) || defined(ZV_IMAGE_HANDSFREE_FW)
void zv_gpio0_001f_isr(void) __attribute__((weak, alias("zv_default_isr")));
void zv_gpio0_203f_isr(void) __attribute__((weak, alias("zv_default_isr")));
#endif
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW) || defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
void zv_timer00_isr(void) __attribute__((weak, alias("zv_default_isr")));
#endif

/* ---- main stack ---------------------------------------------------------------- */

#if defined(ZV_TARGET)
#define ZV_STARTUP_STACK_SECTION __attribute__((section(".stack")))
#define ZV_STARTUP_VECTOR_SECTION __attribute__((section(".isr_vector"), used))
#else
#define ZV_STARTUP_STACK_SECTION
#define ZV_STARTUP_VECTOR_SECTION __attribute__((used))
#endif

uint32_t g_pui32Stack[ZV_STARTUP_STACK_BYTES / 4u] ZV_STARTUP_STACK_SECTION __attribute__((aligned(8)));

/* ---- vector table ---------------------------------------------------------------- */

#define ZV_IRQ(n) (ZV_STARTUP_SYSTEM_VECTORS + (n))

#if defined(ZV_TARGET)
#define ZV_STARTUP_HARD_FAULT HardFault_Handler
#define ZV_STARTUP_SVC SVC_Handler
#else
/* The simulated core raises no hard fault with a stacked frame for the fault
   reporter to read, and the first-task start takes no SVC exception (the port
   calls its dispatch directly). */
#define ZV_STARTUP_HARD_FAULT zv_default_isr
#define ZV_STARTUP_SVC zv_default_isr
#endif

/* Every entry first the default loop, then the wired ones over it. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverride-init"
const zv_vector_t __Vectors[ZV_STARTUP_VECTORS] ZV_STARTUP_VECTOR_SECTION __attribute__((aligned(1024))) = {
    [1 ... ZV_STARTUP_VECTORS - 1] = zv_default_isr,
    [0] = (zv_vector_t)(void*)&g_pui32Stack[ZV_STARTUP_STACK_BYTES / 4u],
    [1] = Reset_Handler,
    [2] = NMI_Handler,
    [3] = ZV_STARTUP_HARD_FAULT,
    [4] = MemManage_Handler,
    [5] = BusFault_Handler,
    [6] = UsageFault_Handler,
    [11] = ZV_STARTUP_SVC,
    [14] = PendSV_Handler,
    [15] = SysTick_Handler,
    [ZV_IRQ(17)] = zv_ipc_pend_msg_isr,
    [ZV_IRQ(18)] = zv_ipc_err_isr,
    [ZV_IRQ(44)] = zv_dspi2s0_isr,
    [ZV_IRQ(48)] = zv_pdm0_isr,
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW) || defined(ZV_IMAGE_HANDSFREE_FW)
    [ZV_IRQ(56)] = zv_gpio0_001f_isr,
    [ZV_IRQ(57)] = zv_gpio0_203f_isr,
#endif
    [ZV_IRQ(100)] = zv_stimer_cmpr0_isr,
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW) || defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
    [ZV_IRQ(109)] = zv_timer00_isr,
#endif
    [ZV_IRQ(124)] = zv_timer15_isr,
};
#pragma GCC diagnostic pop

/* ---- reset -------------------------------------------------------------------------- */

#define ZV_STARTUP_VTOR 0xE000ED08u
#define ZV_STARTUP_CPACR 0xE000ED88u
#define ZV_STARTUP_CPACR_CP10_CP11 0x00F00000u

#if defined(ZV_TARGET)
/* Bounds the linker script gives. */
extern uint32_t __data_load__[], __data_start__[], __data_end__[];
extern uint32_t __dtcm_text_load__[], __dtcm_text_start__[], __dtcm_text_end__[];
extern uint32_t __bss_start__[], __bss_end__[];
extern zv_vector_t __preinit_array_start[], __preinit_array_end[];
extern zv_vector_t __init_array_start[], __init_array_end[];

static void zv_startup_copy(uint32_t* dst, const uint32_t* src, const uint32_t* end)
{
    while (dst < end) {
        *dst++ = *src++;
    }
}

static void zv_startup_run(zv_vector_t* from, zv_vector_t* to)
{
    for (; from < to; from++) {
        (*from)();
    }
}
#endif

/* Everything after the stack pointer is set: a C function of its own, as the
   reset handler itself must not touch the stack before it has one. */
__attribute__((noreturn, used)) void zv_startup_reset_continue(void)
{
    hw_reg_set32(ZV_STARTUP_CPACR, ZV_STARTUP_CPACR_CP10_CP11);
    __DSB();
    __ISB();
    __set_MSPLIM((uint32_t)(uintptr_t)g_pui32Stack);
    __set_PSPLIM((uint32_t)(uintptr_t)g_pui32Stack);
#if defined(ZV_TARGET)
    zv_startup_copy(__data_start__, __data_load__, __data_end__);
    zv_startup_copy(__dtcm_text_start__, __dtcm_text_load__, __dtcm_text_end__);
    for (uint32_t* p = __bss_start__; p < __bss_end__; p++) {
        *p = 0u;
    }
#endif
    SystemInit();
#if defined(ZV_TARGET)
    /* The C++ objects with constructors; after SystemInit, which gives them
       the FPU. */
    zv_startup_run(__preinit_array_start, __preinit_array_end);
    zv_startup_run(__init_array_start, __init_array_end);
#endif
    (void)main();
    for (;;) {
        __BKPT(0);
    }
}

#if defined(ZV_TARGET)
__attribute__((naked, noreturn)) void Reset_Handler(void)
{
    __asm volatile(
        "ldr r0, =__Vectors\n"
        "ldr r1, =0xE000ED08\n"
        "str r0, [r1]\n"
        "ldr r0, [r0]\n"
        "msr msp, r0\n"
        "b zv_startup_reset_continue\n");
}
#else
void Reset_Handler(void)
{
    hw_reg_write32(ZV_STARTUP_VTOR, (uint32_t)(uintptr_t)__Vectors);
    __set_MSP((uint32_t)(uintptr_t)__Vectors[0]);
    zv_startup_reset_continue();
}
#endif
