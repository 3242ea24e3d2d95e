// The host stack's external interface on the radio link: the receive queue
// of IPC buffers, the staging of one packet at a time and the piecewise
// reads; the writes.
//
// The staging record is shared by the receive task (priority 4) and the
// radio task without a lock. The one step that both may run, claiming the
// oldest queued packet for a pending read, runs with interrupts masked, so a
// packet is never claimed twice; the copy, the buffer release and the serving
// of the pending read then belong to the context that claimed it.
#include "rwip_eif.h"

#include <string.h>

#include "cpu/cpu.h"
#include "hci_drv_Rqx_radio.h"
#include "zv_devices_Rqx_radio.h"
#include "zv_util_stdio.h"

static_assert(sizeof(h4tl_rx_queue_item_t) == 8, "queue entries are 8 bytes");

extern "C" {

zv_hal_queue_t g_sH4tlRxQueue;
h4tl_rx_queue_item_t g_psH4tlRxQueueBuf[H4TL_RX_QUEUE_ITEMS];
h4tl_rxdata_t h4tl_rxdata;
h4tl_env_t h4tl_env;
const struct rwip_eif_api rwip_h4tl_api = {rwip_h4tl_read, rwip_h4tl_write, rwip_h4tl_flow_on, rwip_h4tl_flow_off};

}  // extern "C"

namespace {

void call_masked(rwip_eif_callback cb, void* dummy, uint8_t status)
{
    const uint32_t primask = __get_PRIMASK();
    __disable_irq();
    cb(dummy, status);
    __set_PRIMASK(primask);
}

void clear_staging()
{
    h4tl_rxdata.head_bufptr = nullptr;
    h4tl_rxdata.head_size = 0;
    h4tl_rxdata.rx_len = 0;
    h4tl_rxdata.remain_len = 0;
    h4tl_rxdata.process_len = 0;
    h4tl_rxdata.state = RX_IDLE;
}

h4tl_rx_queue_item_t* oldest()
{
    return reinterpret_cast<h4tl_rx_queue_item_t*>(g_sH4tlRxQueue.pui8Data + g_sH4tlRxQueue.ui32ReadIndex);
}

void stage()
{
    h4tl_rx_queue_item_t item = {nullptr, 0};
    uint8_t* head = nullptr;
    uint32_t head_size = 0;
    {
        const uint32_t primask = __get_PRIMASK();
        __disable_irq();
        if (h4tl_rxdata.head_bufptr != nullptr && h4tl_rxdata.remain_len == 0 && g_sH4tlRxQueue.ui32Length != 0) {
            item = *oldest();
            (void)zv_hal_queue_item_get(&g_sH4tlRxQueue, nullptr, 1);
            head = h4tl_rxdata.head_bufptr;
            head_size = h4tl_rxdata.head_size;
            // The read is served by this staging: it is pending no more.
            h4tl_rxdata.head_bufptr = nullptr;
            h4tl_rxdata.rx_len = item.ui16Length;
            h4tl_rxdata.remain_len = item.ui16Length;
            h4tl_rxdata.process_len = 0;
            h4tl_rxdata.state = RX_COMPLETE;
        }
        __set_PRIMASK(primask);
    }
    if (head != nullptr) {
        if (item.pui8Data != h4tl_rxdata.rx_buffer) {
            memcpy(h4tl_rxdata.rx_buffer, item.pui8Data, item.ui16Length);
        }
        const zv_devices_Rqx_radio_status_e st = zv_devices_Rqx_radio_release_ipc_rx_buf(item.pui8Data);
        if (st != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
            zv_util_stdio_printf("h4tl_rx: ipc release failed %u\n", (unsigned)st);
        }
        uint8_t status = 0;
        if (head_size > item.ui16Length) {
            // A packet shorter than the first read: served as far as it goes.
            head_size = item.ui16Length;
            status = 1;
        }
        memcpy(head, h4tl_rxdata.rx_buffer, head_size);
        h4tl_rxdata.process_len = (uint16_t)head_size;
        h4tl_rxdata.remain_len = (uint16_t)(h4tl_rxdata.remain_len - head_size);
        if (h4tl_rxdata.remain_len == 0) {
            clear_staging();
        }
        const rwip_eif_callback cb = h4tl_env.rx.callback;
        if (cb != nullptr) {
            h4tl_env.rx.callback = nullptr;
            call_masked(cb, h4tl_env.rx.dummy, status);
        }
    }
    if (g_sH4tlRxQueue.ui32Length != 0 || h4tl_rxdata.remain_len != 0) {
        ke_event_set(APP_IPC_EVENT);
        (void)NotifyRadioTask();
    }
}

}  // namespace

extern "C" {

const struct rwip_eif_api* rwip_eif_get(uint8_t idx)
{
    if (idx == 0) {
        return &rwip_h4tl_api;
    }
    zv_util_stdio_printf("Invalid rwip eif idx\n");
    return nullptr;
}

void rwip_h4tl_read(uint8_t* bufptr, uint32_t size, rwip_eif_callback callback, void* dummy)
{
    {
        const uint32_t primask = __get_PRIMASK();
        __disable_irq();
        h4tl_env.rx.callback = callback;
        h4tl_env.rx.dummy = dummy;
        const bool staged = h4tl_rxdata.remain_len != 0;
        if (!staged) {
            clear_staging();
            h4tl_rxdata.head_size = (uint8_t)size;
            h4tl_rxdata.head_bufptr = bufptr;
        }
        __set_PRIMASK(primask);
        if (!staged) {
            stage();
            return;
        }
    }
    uint32_t n = size;
    uint8_t status = 0;
    if (n > h4tl_rxdata.remain_len) {
        // The reader wants more than the packet holds: it gets the rest and
        // an error, and the next read starts at the next packet.
        n = h4tl_rxdata.remain_len;
        status = 1;
    }
    memcpy(bufptr, &h4tl_rxdata.rx_buffer[h4tl_rxdata.process_len], n);
    h4tl_rxdata.remain_len = (uint16_t)(h4tl_rxdata.remain_len - n);
    h4tl_rxdata.process_len = (uint16_t)(h4tl_rxdata.process_len + n);
    if (h4tl_rxdata.remain_len == 0) {
        clear_staging();
        stage();
    }
    if (callback != nullptr) {
        if (h4tl_env.rx.callback == callback) {
            h4tl_env.rx.callback = nullptr;
        }
        call_masked(callback, dummy, status);
    }
}

void rwip_h4tl_write(uint8_t* bufptr, uint32_t size, rwip_eif_callback callback, void* dummy)
{
    const zv_devices_Rqx_radio_status_e st = zv_devices_Rqx_radio_write(bufptr, size);
    uint8_t status = 0;
    if (st != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
        zv_util_stdio_printf("rwip_h4tl_write err %d\n", (int)st);
        status = 1;
    }
    if (callback != nullptr) {
        call_masked(callback, dummy, status);
    }
}

void rwip_h4tl_flow_on(void) {}

bool rwip_h4tl_flow_off(void)
{
    return true;
}

bool rwip_h4tl_rx_callback(uint8_t* data, uint32_t size)
{
    if (data == nullptr || size == 0 || size > H4TL_RX_BUFFER_SIZE ||
        g_sH4tlRxQueue.ui32Length + g_sH4tlRxQueue.ui32ItemSize > g_sH4tlRxQueue.ui32Capacity) {
        return true;
    }
    h4tl_rx_queue_item_t* const entry =
        reinterpret_cast<h4tl_rx_queue_item_t*>(g_sH4tlRxQueue.pui8Data + g_sH4tlRxQueue.ui32WriteIndex);
    entry->pui8Data = data;
    entry->ui16Length = (uint16_t)size;
    (void)zv_hal_queue_item_add(&g_sH4tlRxQueue, nullptr, 1);
    stage();
    return false;
}

void app_ipc_event_handler(void)
{
    ke_event_clear(APP_IPC_EVENT);
    stage();
}

void rwip_h4tl_init(void)
{
    zv_hal_queue_init(&g_sH4tlRxQueue, g_psH4tlRxQueueBuf, sizeof(h4tl_rx_queue_item_t), sizeof g_psH4tlRxQueueBuf);
    memset(&h4tl_env, 0, sizeof h4tl_env);
    memset(&h4tl_rxdata, 0, sizeof h4tl_rxdata);
}

void rwip_h4tl_deinit(void)
{
    while (g_sH4tlRxQueue.ui32Length != 0) {
        uint8_t* const data = oldest()->pui8Data;
        (void)zv_hal_queue_item_get(&g_sH4tlRxQueue, nullptr, 1);
        const zv_devices_Rqx_radio_status_e st = zv_devices_Rqx_radio_release_ipc_rx_buf(data);
        if (st != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
            zv_util_stdio_printf("h4tl_rx: ipc release failed %u\n", (unsigned)st);
        }
    }
    memset(&h4tl_env, 0, sizeof h4tl_env);
    memset(&h4tl_rxdata, 0, sizeof h4tl_rxdata);
    memset(g_psH4tlRxQueueBuf, 0, sizeof g_psH4tlRxQueueBuf);
    zv_hal_queue_init(&g_sH4tlRxQueue, g_psH4tlRxQueueBuf, sizeof(h4tl_rx_queue_item_t), sizeof g_psH4tlRxQueueBuf);
    ke_event_clear(APP_IPC_EVENT);
}

}  // extern "C"
