/*
 * Hard-fault entry (Cortex-M55). Takes the stack pointer that was in use when
 * the fault happened (the process stack when bit 2 of EXC_RETURN is set, else
 * the main stack), puts the main stack limit at the start of the private
 * fault stack and the stack pointer at its end, so that a fault caused by a
 * stack overflow can still be reported, and continues in the reporter.
 */
#if defined(ZV_TARGET)
    .syntax unified
    .thumb
    .text
    .global HardFault_Handler
    .type HardFault_Handler, %function
    .thumb_func
HardFault_Handler:
    tst     lr, #4
    ite     eq
    mrseq   r0, msp
    mrsne   r0, psp
    ldr     r1, =gFaultStack
    msr     msplim, r1
    add     r1, r1, #512
    bic     r1, r1, #3
    mov     sp, r1
    b       zv_util_faultisr_collect_data
    .size HardFault_Handler, . - HardFault_Handler
    .ltorg
#endif
