/*
 * Inter-core mailbox (CM55IPC, 0x40034000): 32-bit words between the
 * application core and the radio core, one 32-word FIFO each way (M2D to the
 * radio, D2M from it), and the table of signal words both cores use.
 *
 * State: NOT_READY until power control (re)boots the radio core,
 * IPCINIT_RECEIVED once the radio core has asked for a start (IPCINIT),
 * INITIALIZED after zv_hal_ipc_mbox_init. Writes and reads are refused only
 * in NOT_READY. In NOT_READY the interrupt handlers discard what the radio
 * core left and clear the interrupt flags, so a radio core that was switched
 * off cannot keep the interrupts asserted.
 *
 * Received words are dispatched one per interrupt (IRQ 17, threshold 1) to
 * the handler registered for the signal; handlers run in interrupt context
 * and may read the words that follow with zv_hal_ipc_mbox_data_read. Register
 * handlers before the signal can arrive (registration is not protected).
 *
 * The message-pending flag is true from every write until an answer 0xA86B,
 * 0xA86D or 0xA86F is read (or the state goes back to NOT_READY); each change
 * is passed to zv_hal_sysctrl_ipc_pending_notify, which keeps the buck
 * converter active while the radio core owes an answer.
 *
 * Results: 0, 1 (init while NOT_READY), 6 (NULL, zero length, value out of
 * range), 7 (NOT_READY, or not enough words or room).
 */
#ifndef ZV_HAL_IPC_MBOX_H
#define ZV_HAL_IPC_MBOX_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_IPC_MBOX_BASE 0x40034000u
#define ZV_HAL_IPC_MBOX_M2DDATA 0x40034000u
#define ZV_HAL_IPC_MBOX_D2MDATA 0x40034004u
#define ZV_HAL_IPC_MBOX_STATUS 0x40034008u
#define ZV_HAL_IPC_MBOX_M2DIT 0x40034010u
#define ZV_HAL_IPC_MBOX_M2DIS 0x40034014u
#define ZV_HAL_IPC_MBOX_M2DIE 0x40034018u
#define ZV_HAL_IPC_MBOX_D2MERROR 0x4003401Cu
#define ZV_HAL_IPC_MBOX_D2MIT 0x40034020u
#define ZV_HAL_IPC_MBOX_D2MIS 0x40034024u
#define ZV_HAL_IPC_MBOX_D2MIE 0x40034028u

#define ZV_HAL_IPC_MBOX_STATUS_D2MEMPTY_Msk (1u << 0)
#define ZV_HAL_IPC_MBOX_STATUS_D2MFULL_Msk (1u << 1)
#define ZV_HAL_IPC_MBOX_STATUS_D2MTHRESHOLDACTIVE_Msk (1u << 2)
#define ZV_HAL_IPC_MBOX_STATUS_D2MPEND_Pos 4u
#define ZV_HAL_IPC_MBOX_STATUS_D2MPEND_Msk (0x3Fu << 4)
#define ZV_HAL_IPC_MBOX_STATUS_M2DEMPTY_Msk (1u << 16)
#define ZV_HAL_IPC_MBOX_STATUS_M2DFULL_Msk (1u << 17)
#define ZV_HAL_IPC_MBOX_STATUS_M2DTHRESHOLDACTIVE_Msk (1u << 18)
#define ZV_HAL_IPC_MBOX_STATUS_M2DPEND_Pos 20u
#define ZV_HAL_IPC_MBOX_STATUS_M2DPEND_Msk (0x3Fu << 20)
#define ZV_HAL_IPC_MBOX_THRESHOLD_Msk 0x1Fu
#define ZV_HAL_IPC_MBOX_IRQ_THRESHOLD_Msk (1u << 0)
#define ZV_HAL_IPC_MBOX_IRQ_ERROR_Msk (1u << 1)
#define ZV_HAL_IPC_MBOX_D2MERROR_D2MEMPTYERROR_Msk (1u << 0)
#define ZV_HAL_IPC_MBOX_D2MERROR_D2MFULLERROR_Msk (1u << 1)
#define ZV_HAL_IPC_MBOX_D2MERROR_M2DFULLERROR_Msk (1u << 2)
#define ZV_HAL_IPC_MBOX_D2MERROR_IPCINIT_Msk (1u << 3)
#define ZV_HAL_IPC_MBOX_D2MERROR_ALL_Msk 0xFu

#define ZV_HAL_IPC_MBOX_FIFO_WORDS 32u
#define ZV_HAL_IPC_MBOX_MSG_IRQn 17
#define ZV_HAL_IPC_MBOX_ERR_IRQn 18

/* A word read once after every write sequence. */
#define ZV_HAL_IPC_MBOX_WRITE_FENCE_ADDR 0x47FF0000u

typedef enum {
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_M2D = 0xA868, /* rpmsg kick to the radio */
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_START = 0xA868,
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_D2M = 0xA869, /* rpmsg kick from the radio */
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_ON_REQ = 0xA86A,
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_ON_RSP = 0xA86B,
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_OFF_REQ = 0xA86C,
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_OFF_RSP = 0xA86D,
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_CONFIG_REQ = 0xA86E, /* 5 words */
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_RFXTAL_CONFIG_RSP = 0xA86F,
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_IPC_SHM_CONFIG_REQ = 0xA870, /* 4 or 5 words */
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_IPC_SHM_CONFIG_RSP = 0xA871,
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_RSS_SLEEP_DURATION_NTF = 0xA872, /* + duration in ms */
    ZV_HAL_IPC_MBOX_SIGNAL_MSG_END = 0xA873
} zv_hal_ipc_mbox_signal_e;

#define ZV_HAL_IPC_MBOX_SIGNAL_COUNT 11u

typedef enum {
    ZV_HAL_IPC_MBOX_INIT_STATE_NOT_READY = 0,
    ZV_HAL_IPC_MBOX_INIT_STATE_IPCINIT_RECEIVED = 1,
    ZV_HAL_IPC_MBOX_INIT_STATE_INITIALIZED = 2
} zv_hal_ipc_mbox_init_state_e;

typedef enum {
    ZV_HAL_IPC_MBOX_INT_CHANNEL_THRESHOLD = 0,
    ZV_HAL_IPC_MBOX_INT_CHANNEL_ERROR = 1
} zv_hal_ipc_mbox_int_channel_e;

typedef enum {
    ZV_HAL_IPC_MBOX_CHANNEL_DIR_IN = 0, /* D2M */
    ZV_HAL_IPC_MBOX_CHANNEL_DIR_OUT = 1 /* M2D */
} zv_hal_ipc_mbox_channel_dir_e;

typedef void (*zv_hal_ipc_mbox_handler_t)(void* pArg);

/* NOT_READY -> 1. Clears all errors and interrupt flags, interrupts on every
   received word, enables the threshold and error interrupts; INITIALIZED. */
uint32_t zv_hal_ipc_mbox_init(void);

/* Above 2 -> 6. Going to NOT_READY drops the message-pending flag: a radio
   core that is off will not answer. */
uint32_t zv_hal_ipc_mbox_init_state_set(zv_hal_ipc_mbox_init_state_e eState);
zv_hal_ipc_mbox_init_state_e zv_hal_ipc_mbox_init_state_get(void);

/* Signal outside 0xA868 .. 0xA872 -> 6; a later call replaces the entry. */
uint32_t zv_hal_ipc_mbox_handler_register(uint32_t ui32Signal, zv_hal_ipc_mbox_handler_t pfnHandler,
                                          void* pvIrqArg);

/* Writes the words of one message, all or none: fewer than ui32Len free
   M2D slots -> 7 and nothing written. Sets the message-pending flag. */
uint32_t zv_hal_ipc_mbox_data_write(const uint32_t* pui32Data, uint32_t ui32Len);

/* Reads ui32Len D2M words; fewer waiting -> 7. A first word 0xA86B, 0xA86D
   or 0xA86F clears the message-pending flag. */
uint32_t zv_hal_ipc_mbox_data_read(uint32_t* pui32Data, uint32_t ui32Len);

/* D2MTHRESHOLD (in) or M2DTHRESHOLD (out). */
uint32_t zv_hal_ipc_mbox_threshold_get(zv_hal_ipc_mbox_channel_dir_e eDir, uint32_t* pui32Threshold);

/* Clears the D2M threshold or error interrupt flag. */
uint32_t zv_hal_ipc_mbox_interrupt_clear(zv_hal_ipc_mbox_int_channel_e eChannel);

/* True while a host-to-radio message awaits its answer. */
bool zv_hal_ipc_mbox_msg_pending_get(void);

/* Library-internal: sets the message-pending flag and passes it on to system
   control (the radio's sleep notice uses it to drop a stale flag). */
void zv_hal_ipc_mbox_private_msg_pending_set(bool bPending);

/* Interrupt handlers: message pending (IRQ 17) and error (IRQ 18). */
void zv_hal_ipc_mbox_msg_handler(void);
void zv_hal_ipc_mbox_err_handler(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_IPC_MBOX_H */
