/*
 * Basic definitions of the scheduler kernel: task function type, truth and
 * result values, tick conversions.
 */
#ifndef PROJDEFS_H
#define PROJDEFS_H

/* The signature of a task's entry function. */
typedef void (*TaskFunction_t)(void*);

/*
 * Milliseconds to ticks, rounded down. This system runs its tick at 32 counts
 * of the 32768 Hz crystal (1/1024 s) but configures the kernel with 1000 Hz,
 * so one tick counts as one millisecond everywhere (pdMS_TO_TICKS(x) == x).
 */
#ifndef pdMS_TO_TICKS
#define pdMS_TO_TICKS(xTimeInMs) \
    ((TickType_t)(((uint64_t)(xTimeInMs) * (uint64_t)configTICK_RATE_HZ) / (uint64_t)1000U))
#endif
#ifndef pdTICKS_TO_MS
#define pdTICKS_TO_MS(xTimeInTicks) \
    ((TickType_t)(((uint64_t)(xTimeInTicks) * (uint64_t)1000U) / (uint64_t)configTICK_RATE_HZ))
#endif

#define pdFALSE ((BaseType_t)0)
#define pdTRUE ((BaseType_t)1)
#define pdPASS (pdTRUE)
#define pdFAIL (pdFALSE)

#define errQUEUE_EMPTY ((BaseType_t)0)
#define errQUEUE_FULL ((BaseType_t)0)
#define errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY (-1)
#define errQUEUE_BLOCKED (-4)
#define errQUEUE_YIELD (-5)

#endif /* PROJDEFS_H */
