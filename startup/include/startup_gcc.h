/*
 * The start-up code shared by the images: the vector table, the main stack,
 * the reset handler and the fault and default handlers it wires.
 */
#ifndef STARTUP_GCC_H
#define STARTUP_GCC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 16 system entries, then 135 interrupt entries. */
#define ZV_STARTUP_SYSTEM_VECTORS 16u
#define ZV_STARTUP_IRQ_VECTORS 135u
#define ZV_STARTUP_VECTORS (ZV_STARTUP_SYSTEM_VECTORS + ZV_STARTUP_IRQ_VECTORS)

/* The main stack: 11008 bytes, at 0x2003D000 on the device. */
#define ZV_STARTUP_STACK_BYTES 11008u

typedef void (*zv_vector_t)(void);

/* Entry 0 is the initial main stack pointer (the stack's end), entry 1 the
   reset handler, entry 16 + n the handler of IRQ n. */
extern const zv_vector_t __Vectors[ZV_STARTUP_VECTORS];
extern uint32_t g_pui32Stack[ZV_STARTUP_STACK_BYTES / 4u];

/* Entered from reset; never returns. */
void Reset_Handler(void);

/* Trap loops: an NMI, a memory-management, bus or usage fault (one shared
   loop), and every exception or interrupt that has no handler of its own. */
void NMI_Handler(void);
void BusFault_Handler(void);
void MemManage_Handler(void);
void UsageFault_Handler(void);
void zv_default_isr(void);

/* Wired in some images, weak aliases of the default loop until their drivers
   give the strong definitions. */
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW) || defined(ZV_IMAGE_HANDSFREE_FW)
void zv_gpio0_001f_isr(void);
void zv_gpio0_203f_isr(void);
#endif
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW) || defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
void zv_timer00_isr(void);
#endif

#ifdef __cplusplus
}
#endif

#endif /* STARTUP_GCC_H */
