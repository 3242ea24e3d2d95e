/*
 * Port layer of the audio software: the seam between the audio core services,
 * the streamer framework, elements and devices on one side and the platform
 * (scheduler kernel, the two heaps, the HAL and the debug print channel) on
 * the other.
 *
 * Two faces: the plain aust_ functions below, which the audio code calls
 * directly, and the record aust_port_func_tbl_t, handed to the streamer core
 * when a pipeline or message is created; the core reaches the event
 * scheduler, the heap, logging and the debug pins only through it. A record
 * must outlive every pipeline and message created with it (the core keeps
 * only the pointer).
 *
 * Contexts:
 * - aust_log_printf: any context; one unlocked static buffer, so two contexts
 *   logging at the same moment can mix their text.
 * - critical sections: tasks and interrupt handlers of priority 0x30 or less
 *   urgent; they nest, and hold off exactly those interrupts (I2S, PDM,
 *   mailbox, buttons, timers).
 * - aust_thread_notify_give: tasks and interrupt handlers, inside or outside a
 *   critical section (the interrupt mask found is restored);
 *   aust_thread_notify_take: only the task that owns the notification.
 * - the mutex, the heaps, NVM and the print lock: tasks only.
 * - aust_nvm_write runs with all interrupts off for the whole program
 *   operation.
 */
#ifndef AUST_PORT_H
#define AUST_PORT_H

#include <stdint.h>

#include "acore_event.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Log levels (syslog numbering); bit n of the mask enables level n. */
#define AUST_LOG_ERR 3
#define AUST_LOG_WARNING 4
#define AUST_LOG_INFO 6
#define AUST_LOG_DEBUG 7

/* Bytes of the shared log buffer, the terminating zero included: a longer
   text is cut to 1023 characters. */
#define AUST_LOG_BUFFER_SIZE 1024u

/* The platform services the streamer core reaches through. */
typedef struct {
    uint32_t event_id;      /* audio event of the bus of every pipeline made with it */
    uint8_t dbgio_dataflow; /* debug probe pulsed around every pad hop */
    uint8_t (*audio_event_callback_set)(uint8_t event_type, event_cb_t event_cb, void* arg);
    uint8_t (*audio_event_callback_unset)(uint8_t event_type);
    void (*audio_event_set)(uint8_t event_type);
    void (*audio_event_clear)(uint8_t event_type);
    void (*aust_task_enter_critical)(void);
    void (*aust_task_exit_critical)(void);
    void* (*aust_alloc_dtcm_memory)(unsigned size);
    void (*aust_free_dtcm_memory)(void* ptr);
    void (*aust_log_printf)(int level, const char* format, ...);
    void (*acore_dbgio_set)(uint8_t dbgio);
    void (*acore_dbgio_clear)(uint8_t dbgio);
} aust_port_func_tbl_t;

/* The contents of the shared record: event 4 (the DSP bus), probe 0
   (DBGIO_AUST_DATA_FLOW), the functions of this layer, the event scheduler
   and the probes (acore_dbgio.h, which the user includes). Also the start of
   every record of its own that holds the same services (each audio device
   kind keeps one). */
#define AUST_PORT_FUNC_TBL_INIT                                                              \
    {                                                                                        \
        AUDIO_EVENT_DSP_BUS, DBGIO_AUST_DATA_FLOW, audio_event_callback_set,                 \
            audio_event_callback_unset, audio_event_set, audio_event_clear,                  \
            aust_task_enter_critical, aust_task_exit_critical, aust_alloc_dtcm_memory,       \
            aust_free_dtcm_memory, aust_log_printf, acore_dbgio_set, acore_dbgio_clear,      \
    }

/* The shared record, AUST_PORT_FUNC_TBL_INIT at start. Writable: the element
   factory sets event_id before it creates a named pipeline. */
extern aust_port_func_tbl_t port_func_tbl_ptr;

/* The scheduler's handles, declared here without its headers. */
struct QueueDefinition;
struct tskTaskControlBlock;

/* A recursive mutex; its holder creates it (xSemaphoreCreateRecursiveMutex)
   before first use. */
typedef struct {
    struct QueueDefinition* m;
} aust_mutex_t;

typedef struct aust_thread {
    struct tskTaskControlBlock* tid;
} aust_thread_t;

/* ---- logging ------------------------------------------------------------------ */

/* When bit `level` of the mask is set (level 0 to 7), formats into the shared
   1024-byte buffer (cut, never overflowed) and prints the text as it stands on
   the debug print channel; otherwise nothing. The caller writes its module
   prefix and line end. */
void aust_log_printf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

/* Stores the low byte of mask as the log mask (0 at reset); returns the mask
   before. */
int aust_set_log_lvl_mask(int mask);

/* ---- critical sections (the scheduler's nestable one) ------------------------------- */

void aust_task_enter_critical(void);
void aust_task_exit_critical(void);
/* The same operation, for the event scheduler. */
void aust_port_enter_critical(void);
void aust_port_exit_critical(void);

/* ---- memory ------------------------------------------------------------------------ */

/* From the scheduler's heap; NULL when exhausted. Core objects, messages,
   codec states, queues. */
void* aust_alloc_dtcm_memory(unsigned size);
void aust_free_dtcm_memory(void* ptr);
/* From the C heap; NULL when exhausted. */
void* aust_alloc_sram_memory(unsigned size);
void aust_free_sram_memory(void* ptr);

/* ---- recursive mutex ------------------------------------------------------------------ */

/* Takes the mutex, waiting without limit; a NULL record or handle is a fatal
   assertion ("mutex && mutex->m"). */
void aust_mutex_acquire(aust_mutex_t* mutex);
/* Gives it back once; the same assertion. */
void aust_mutex_release(aust_mutex_t* mutex);

/* ---- task notification (index 0, a counting semaphore) ----------------------------------- */

/* Blocks the calling task until its notification count is not zero, takes one
   from it and returns the count found. */
uint32_t aust_thread_notify_take(void);

/* Adds one to the task's count (NULL thread or handle: nothing). From an
   interrupt handler it requests a context switch when that woke a task more
   urgent than the one interrupted; from a task it requests none itself. The
   interrupt mask is saved and restored, so it may be called inside a
   critical section. */
void aust_thread_notify_give(aust_thread_t* thread);

/* ---- non-volatile memory (memory-mapped MRAM) ---------------------------------------- */

/* Copies size bytes from address; returns size. */
uint32_t aust_nvm_read(uint32_t address, uint8_t* data, uint32_t size);

/*
 * Programs size / 4 words from data (word-aligned) to address with all
 * interrupts off (the interrupt state found is restored), then invalidates
 * the data cache over [address, address + size). size is a multiple of 4 (the
 * caller pads); the program operation also wants address 16-byte aligned and
 * a multiple of 16 bytes. Returns size, or 0 when the program operation failed
 * (logged at level 3 as "nvm_mgmt: marm write failed <result>").
 */
uint32_t aust_nvm_write(uint32_t address, const uint8_t* data, uint32_t size);

/* ---- print lock ------------------------------------------------------------------------- */

/*
 * Serialises task-level prints of the print engine (zv_util_stdio_printf and
 * with it every aust_log_printf) with a scheduler mutex, so a more urgent task
 * cannot overwrite a print in progress. Called once by the runtime from a task
 * after the scheduler started; returns 0, or -1 when the mutex could not be
 * created (prints then stay unlocked). The lock is taken only in thread mode
 * with the scheduler running and no critical section open; interrupt handlers
 * and code inside critical sections print without it, never blocking.
 */
int aust_print_lock_install(void);

#ifdef __cplusplus
}

/* The scheduler's critical section (aust_task_enter_critical) for a C++
   scope: left on every return path. */
class AustTaskCritical {
 public:
    AustTaskCritical() { aust_task_enter_critical(); }
    ~AustTaskCritical() { aust_task_exit_critical(); }
    AustTaskCritical(const AustTaskCritical&) = delete;
    AustTaskCritical& operator=(const AustTaskCritical&) = delete;
};
#endif

#endif /* AUST_PORT_H */
