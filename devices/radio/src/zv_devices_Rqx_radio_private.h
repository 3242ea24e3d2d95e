/* State the radio driver's sources share. */
#ifndef ZV_DEVICES_RQX_RADIO_PRIVATE_H
#define ZV_DEVICES_RQX_RADIO_PRIVATE_H

#include <stdint.h>

#include "FreeRTOS.h"
#include "event_groups.h"
#include "ipc_rpmsg_static_vrings.h"
#include "ipc_service.h"
#include "semphr.h"
#include "task.h"
#include "zv_devices_Rqx_radio.h"
#include "zv_hal_queue.h"

#define ZV_RADIO_RX_QUEUE_ENTRIES 8u
/* rxEvt bits. */
#define ZV_RADIO_EVT_KICK (1u << 0)  /* the radio core kicked */
#define ZV_RADIO_EVT_QUEUED (1u << 1) /* a packet is queued */

/* Awaited opcode while no system request waits: matches no response. */
#define ZV_RADIO_NO_PENDING_OPCODE 0xFFFFu

typedef struct {
    uint8_t* pui8Data;
    uint16_t ui16Len;
} ipcRxBuf_t;

typedef struct {
    struct ipc_device* instance;
    const struct ipc_ept_cfg* eptCfg;
    struct ipc_ept ept;
    ipcRxBuf_t rxBuf[ZV_RADIO_RX_QUEUE_ENTRIES];
    SemaphoreHandle_t boundSem;
    EventGroupHandle_t rxEvt;
    EventBits_t evtMsk;
    TaskHandle_t rxTaskHandle;
} ipcCb_t;

typedef struct {
    zv_devices_Rqx_radio_rx_cb_t rxCb[2];
} zv_devices_Rqx_radio_t;

extern ipcCb_t ipcCb;
extern struct ipc_device g_sIpcInstance;
extern const struct ipc_ept_cfg g_sIpcEptCfg;
extern zv_hal_queue_t g_sIpcRxQueue;
extern zv_devices_Rqx_radio_t g_sZvRqxRadio;
extern SemaphoreHandle_t g_sTxSyncSem;
extern volatile uint16_t g_ui8TxPendOpcode;
extern uint32_t g_ui32WrRadioAddr;

/* The receive task. */
void zv_devices_Rqx_radio_ipc_rx_task(void* pvParameters);
/* Module 1's callback: the system responses. */
bool zv_devices_Rqx_radio_sys_rsp_handler(uint8_t* pui8Data, uint32_t ui32Len);
/* Releases every queued receive buffer and empties the queue (the receive
   task not running). */
void zv_devices_Rqx_radio_rx_queue_flush(void);

#endif /* ZV_DEVICES_RQX_RADIO_PRIVATE_H */
