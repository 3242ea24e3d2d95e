// The context switch of the scheduler port: Cortex-M55 (Armv8-M Mainline,
// FPU, no TrustZone) assembly, built for the target only. The simulated
// build does the same with fibers (sim/port_sim.cpp).
//
// A task's saved context, lowest address first: PSPLIM, EXC_RETURN, R4-R11,
// then S16-S31 when the task used the FPU (EXC_RETURN bit 4 clear), then the
// frame the core stacked on exception entry. The first member of every task
// control block holds the address of the lowest word.
#if defined(ZV_TARGET)

#include "FreeRTOS.h"
#include "portasm.h"
#include "task.h"

// The immediate below must equal the kernel's interrupt mask.
static_assert(configMAX_SYSCALL_INTERRUPT_PRIORITY == 0x30, "PendSV_Handler masks with 0x30");

extern "C" {

__attribute__((naked)) void vRestoreContextOfFirstTask(void)
{
    __asm volatile(
        "   ldr r2, =pxCurrentTCB      \n"
        "   ldr r1, [r2]               \n" /* the first task's control block */
        "   ldr r0, [r1]               \n" /* its saved top of stack */
        "   ldm r0!, {r1-r2}           \n" /* PSPLIM, EXC_RETURN */
        "   msr psplim, r1             \n"
        "   movs r1, #2                \n" /* thread mode on PSP, privileged */
        "   msr control, r1            \n"
        "   adds r0, #32               \n" /* past R4-R11 of the initial frame */
        "   msr psp, r0                \n"
        "   isb                        \n"
        "   mov r0, #0                 \n"
        "   msr basepri, r0            \n"
        "   bx r2                      \n" /* exception return into the task */
        "   .ltorg                     \n");
}

__attribute__((naked)) void vStartFirstTask(void)
{
    __asm volatile(
        "   ldr r0, =0xE000ED08        \n" /* VTOR */
        "   ldr r0, [r0]               \n"
        "   ldr r0, [r0]               \n" /* the initial main stack pointer */
        "   msr msp, r0                \n"
        "   cpsie i                    \n"
        "   cpsie f                    \n"
        "   dsb                        \n"
        "   isb                        \n"
        "   svc 2                      \n"
        "   nop                        \n"
        "   .ltorg                     \n");
}

__attribute__((naked)) void SVC_Handler(void)
{
    __asm volatile(
        "   tst lr, #4                 \n" /* which stack holds the frame */
        "   ite eq                     \n"
        "   mrseq r0, msp              \n"
        "   mrsne r0, psp              \n"
        "   ldr r1, =vPortSVCHandler_C \n"
        "   bx r1                      \n"
        "   .ltorg                     \n");
}

__attribute__((naked)) void PendSV_Handler(void)
{
    __asm volatile(
        "   mrs r0, psp                \n"
        "   isb                        \n"
        "   ldr r3, =pxCurrentTCB      \n"
        "   ldr r1, [r3]               \n" /* control block of the task left */
        "   tst lr, #0x10              \n" /* bit 4 clear: FP context in use */
        "   it eq                      \n"
        "   vstmdbeq r0!, {s16-s31}    \n"
        "   mrs r2, psplim             \n"
        "   mov r3, lr                 \n"
        "   stmdb r0!, {r2-r11}        \n" /* PSPLIM, EXC_RETURN, R4-R11 */
        "   str r0, [r1]               \n"
        "   mov r0, #0x30              \n"
        "   msr basepri, r0            \n"
        "   dsb                        \n"
        "   isb                        \n"
        "   bl vTaskSwitchContext      \n"
        "   mov r0, #0                 \n"
        "   msr basepri, r0            \n"
        "   ldr r3, =pxCurrentTCB      \n"
        "   ldr r1, [r3]               \n" /* control block of the task chosen */
        "   ldr r0, [r1]               \n"
        "   ldmia r0!, {r2-r11}        \n" /* PSPLIM, EXC_RETURN, R4-R11 */
        "   tst r3, #0x10              \n"
        "   it eq                      \n"
        "   vldmiaeq r0!, {s16-s31}    \n"
        "   msr psplim, r2             \n"
        "   msr psp, r0                \n"
        "   bx r3                      \n"
        "   .ltorg                     \n");
}

}  // extern "C"

#endif  // ZV_TARGET
