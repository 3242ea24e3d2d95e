/*
 * What the simulated port lets tests look at. Not part of the port interface.
 */
#ifndef PORT_SIM_H
#define PORT_SIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nesting count of the critical sections now open (0 in a task outside any). */
uint32_t ulPortSimCriticalNesting(void);
/* Host-stack bytes that stand for one word of a task's stack. */
uint32_t ulPortSimHostBytesPerStackWord(void);

#ifdef __cplusplus
}
#endif

#endif /* PORT_SIM_H */
