/*
 * The host stack's external interface on the radio link: H4 packets from
 * the radio driver (module 0) are queued with their IPC buffers, staged one
 * at a time into rx_buffer (the IPC buffer goes back to the radio core at
 * once) and served to the host stack's piecewise reads; writes go straight
 * to the radio driver.
 *
 * Contexts: rwip_h4tl_rx_callback and the first staging of a packet run in
 * the radio driver's receive task; reads, writes, app_ipc_event_handler and
 * later stagings in the radio task. Completion callbacks run with
 * interrupts masked.
 */
#ifndef RWIP_EIF_H
#define RWIP_EIF_H

#include <stdbool.h>
#include <stdint.h>

#include "ke_event.h"
#include "rwip.h"
#include "zv_hal_queue.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host-stack kernel event of the receive staging. */
#define APP_IPC_EVENT KE_EVENT_APP_1

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#define H4TL_RX_BUFFER_SIZE 688u
#else
#define H4TL_RX_BUFFER_SIZE 1040u
#endif
#define H4TL_RX_QUEUE_ITEMS 8u

typedef struct {
    uint8_t* pui8Data;  /* IPC receive buffer, still the IPC service's */
    uint16_t ui16Length;
} h4tl_rx_queue_item_t;

enum h4tl_rx_state {
    RX_IDLE = 0,
    RX_HEADER = 1,
    RX_PAYLOAD = 2,
    RX_COMPLETE = 3
};

typedef struct h4tl_rxdata_tag {
    uint8_t* head_bufptr; /* the pending first read of a packet, or NULL */
    uint8_t head_size;
    uint16_t rx_len;      /* the staged packet */
    uint16_t remain_len;  /* bytes not served yet */
    uint16_t process_len; /* bytes served */
    uint8_t rx_buffer[H4TL_RX_BUFFER_SIZE];
    uint8_t state;        /* h4tl_rx_state */
} h4tl_rxdata_t;

typedef struct {
    rwip_eif_callback callback;
    void* dummy;
} h4tl_txrxchannel_t;

typedef struct h4tl_env_tag {
    h4tl_txrxchannel_t tx;
    h4tl_txrxchannel_t rx;
} h4tl_env_t;

extern zv_hal_queue_t g_sH4tlRxQueue;
extern h4tl_rx_queue_item_t g_psH4tlRxQueueBuf[H4TL_RX_QUEUE_ITEMS];
extern h4tl_rxdata_t h4tl_rxdata;
extern h4tl_env_t h4tl_env;
extern const struct rwip_eif_api rwip_h4tl_api;

void rwip_h4tl_read(uint8_t* bufptr, uint32_t size, rwip_eif_callback callback, void* dummy);
void rwip_h4tl_write(uint8_t* bufptr, uint32_t size, rwip_eif_callback callback, void* dummy);
void rwip_h4tl_flow_on(void);
bool rwip_h4tl_flow_off(void);

/* Module-0 receive callback of the radio driver: true lets the driver
   release the buffer (packet refused), false keeps it until staged. */
bool rwip_h4tl_rx_callback(uint8_t* data, uint32_t size);
/* Handler of APP_IPC_EVENT (installed by the radio task). */
void app_ipc_event_handler(void);

void rwip_h4tl_init(void);
/* Gives every queued IPC buffer back and clears the transport. */
void rwip_h4tl_deinit(void);

#ifdef __cplusplus
}
#endif

#endif /* RWIP_EIF_H */
