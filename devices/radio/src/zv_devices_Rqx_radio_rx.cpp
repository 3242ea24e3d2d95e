// The radio driver's receive side: the endpoint handlers the IPC service
// calls, the mailbox kick handler, the receive task's dispatch by packet
// type, controller debug traces and system responses.
#include <string.h>

#include "zv_devices_Rqx_radio_private.h"
#include "zv_hal_ipc_mbox.h"
#include "zv_util_stdio.h"

namespace {

// Dispatch compares with <=, so the radio packet types must stay numbered without foreign types
// from 0 up to this one. A new radio type above it needs this constant moved.
constexpr uint8_t kLastRadioType = ZV_DEVICES_Rqx_RADIO_PKT_MM_AHI;
// Types from here up are handled as system messages. Those between the radio range and this value
// are reported as unknown, except the command channel type.
constexpr uint8_t kFirstSystemType = ZV_DEVICES_Rqx_RADIO_PKT_SYS_REQ;
constexpr uint32_t kSysHdrBytes = sizeof(zv_devices_Rqx_radio_ipc_sys_hdr);

// Controller debug trace packet (type 6).
constexpr uint8_t kTraceTypeTrace = 1;
constexpr uint8_t kTraceTypeAck = 3;
constexpr uint8_t kTraceKindCustom = 56;
constexpr uint32_t kTraceStampOffset = 6;  // u32, units of 312.5 us; the ack's bitmap
constexpr uint32_t kTraceKindOffset = 10;
constexpr uint32_t kTraceIdOffset = 11;
constexpr uint32_t kTraceValueTypeOffset = 12;
constexpr uint32_t kTraceValueOffset = 13;
constexpr uint32_t kMsPerHour = 3600000u;

// Lengths the system responses need: header and body.
constexpr uint32_t kReadRegRspBytes = 13;   // status, address u32, value u32
// The three lengths assume a 4-byte header: 4+1 = 5 here, 4+1+4+4 = 13 for a register read and
// 4+1+4+1+128 = 138 for a memory read. The parser takes its offsets from kSysHdrBytes, so a change
// of header size must be carried into these literals too.
constexpr uint32_t kStatusRspBytes = 5;     // status
constexpr uint32_t kReadMemRspBytes = 138;  // status, address u32, size u8, data[128]
constexpr uint32_t kReadMemDataBytes = 128;

// Assembles a little-endian value byte by byte, so p needs no alignment (the trace value sits at
// offset 13). bytes must not exceed 4, or the shift would reach the width of the result. Bytes 34
// 12 give 0x1234.
uint32_t read_le(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; i++) {
        v |= (uint32_t)p[i] << (8u * i);
    }
    return v;
}

void release(uint8_t* pui8Data)
{
    (void)zv_devices_Rqx_radio_release_ipc_rx_buf(pui8Data);
}

// Expects at least 13 bytes, which print_trace has checked, so the id and the value type can be
// read before the length is tested again.
void print_custom_trace(const uint8_t* p, uint32_t len)
{
    const uint32_t ui32Id = p[kTraceIdOffset];
    const uint8_t ui8ValueType = p[kTraceValueTypeOffset];
    // Value type 1 means one byte, 2 means two and every other type four. A type 2 packet
    // therefore needs 13 + 2 = 15 bytes; a shorter one is reported and its line is still printed,
    // with value 0.
    const uint32_t ui32ValueBytes = ui8ValueType == 1 ? 1u : ui8ValueType == 2 ? 2u : 4u;
    uint32_t ui32Value = 0;
    if (len < kTraceValueOffset + ui32ValueBytes) {
        zv_util_stdio_printf("Malformed controller custom trace payload\n");
    } else {
        ui32Value = read_le(p + kTraceValueOffset, ui32ValueBytes);
    }
    // 312.5 us per stamp, exactly: stamp x 625 / 2 in 64 bits.
    const uint64_t ui64Us = (uint64_t)read_le(p + kTraceStampOffset, 4) * 625u / 2u;
    // The largest stamp gives about 1.34e9 ms, which fits 32 bits. The product before it does not:
    // stamp x 625 passes 32 bits from stamp 6871948, some 36 minutes. A stamp of 3200 is 1000000
    // us and prints as 00:00:01:000.000.
    const uint32_t ui32Ms = (uint32_t)(ui64Us / 1000u);
    zv_util_stdio_printf("[%02u:%02u:%02u:%03u.%03u] Custom data: id 0x%x, 0x%08x\n",
                         (unsigned)(uint8_t)(ui32Ms / kMsPerHour), (unsigned)((ui32Ms / 60000u) % 60u),
                         (unsigned)((ui32Ms / 1000u) % 60u), (unsigned)(ui32Ms % 1000u),
                         (unsigned)(ui64Us % 1000u), (unsigned)ui32Id, (unsigned)ui32Value);
}

// Each length test comes before the first read it covers. The caller has excluded length 0, so
// excluding 1 makes p[1] readable.
void print_trace(const uint8_t* p, uint32_t len)
{
    if (len == 1) {
        zv_util_stdio_printf("Malformed controller debug trace packet\n");
        return;
    }
    const uint8_t ui8Type = p[1];
    if (ui8Type == kTraceTypeAck) {
        // The bitmap occupies bytes 6 to 9, so ten bytes are the minimum.
        if (len <= 9) {
            zv_util_stdio_printf("Malformed controller debug trace ack\n");
        } else {
            zv_util_stdio_printf("Hci config trace ack, bitmap:0x%08x\n",
                                 (unsigned)read_le(p + kTraceStampOffset, 4));
        }
    } else if (ui8Type == kTraceTypeTrace) {
        // The kind byte at offset 10 needs 11 bytes. Only a custom trace goes on to need 13, for
        // its id and value type, so a short trace of another kind passes without a message.
        if (len <= 10) {
            zv_util_stdio_printf("Malformed controller debug trace payload\n");
        } else if (p[kTraceKindOffset] != kTraceKindCustom) {
            // Other trace kinds are not printed.
        } else if (len <= 12) {
            zv_util_stdio_printf("Malformed controller custom trace payload\n");
        } else {
            print_custom_trace(p, len);
        }
    } else {
        zv_util_stdio_printf("Unknown controller debug trace packet type: 0x%02x\n", (unsigned)ui8Type);
    }
}

// One queued packet; true when its buffer is to be released now.
bool dispatch(uint8_t* p, uint32_t len)
{
    const uint8_t ui8Type = p[0];
    // The command channel type is tested here, ahead of the system range, so it reaches the radio
    // module's callback whatever its number. Trace packets are consumed here and never reach that
    // callback.
    if (ui8Type <= kLastRadioType || ui8Type == ZV_DEVICES_Rqx_RADIO_PKT_CMD_CHANNEL) {
        if (ui8Type == ZV_DEVICES_Rqx_RADIO_PKT_TRACE && len != 0) {
            print_trace(p, len);
            return true;
        }
        zv_devices_Rqx_radio_rx_cb_t pfnCb = g_sZvRqxRadio.rxCb[ZV_DEVICES_Rqx_RADIO_MODULE_RADIO];
        // A callback's result decides who owns the buffer: true hands it back for release by the
        // receive task, false means the callback has released it or will. Without a callback
        // nobody else would, so the answer is true.
        return pfnCb == nullptr || pfnCb(p, len);
    }
    if (ui8Type < kFirstSystemType) {
        zv_util_stdio_printf("Unknown IPC packet type!\n");
        return true;
    }
    if (len < kSysHdrBytes) {
        // Its opcode would be read from past the message.
        zv_util_stdio_printf("Malformed system message, length %u\n", (unsigned)len);
        return true;
    }
    // The pending opcode is 16 bits wide so that its idle value 0xFFFF can never equal a received
    // byte. A response with no request waiting thus gives no semaphore, and the message below
    // shows 0xffff as expected. Matching or not, the packet still goes to the system callback.
    if (p[1] == g_ui8TxPendOpcode) {
        (void)xSemaphoreGive(g_sTxSyncSem);
    } else {
        zv_util_stdio_printf("Invalid system response, expected 0x%02x but received 0x%02x\n",
                             (unsigned)g_ui8TxPendOpcode, (unsigned)p[1]);
    }
    zv_devices_Rqx_radio_rx_cb_t pfnCb = g_sZvRqxRadio.rxCb[ZV_DEVICES_Rqx_RADIO_MODULE_SYSTEM];
    return pfnCb == nullptr || pfnCb(p, len);
}

// ---- endpoint handlers (receive task) ----------------------------------------------------------

void ept_bound(void* priv)
{
    (void)priv;
    (void)xSemaphoreGive(ipcCb.boundSem);
}

// Runs inside ipc_receive, on the receive task. It only holds the buffer and queues a pointer to
// it; dispatch follows on a later pass of the task loop. On each early return the packet is
// dropped with the buffer not held.
void ept_received(const void* data, size_t len, void* priv)
{
    (void)priv;
    if (len > ZV_DEVICES_Rqx_RADIO_MAX_PACKET_LEN) {
        zv_util_stdio_printf("Received data is too long\n");
        return;
    }
    if (data == nullptr) {
        zv_util_stdio_printf("Received data is NULL\n");
        return;
    }
    // Room is tested before the hold, so a packet that finds the queue full leaves no held buffer
    // behind that nobody would release.
    if (g_sIpcRxQueue.ui32Length + g_sIpcRxQueue.ui32ItemSize > g_sIpcRxQueue.ui32Capacity) {
        zv_util_stdio_printf("No available RX queue\n");
        return;
    }
    const int ret = ipc_service_hold_rx_buffer(&ipcCb.ept, const_cast<void*>(data));
    if (ret != 0) {
        // Not held, the buffer goes back when this returns: it must not be
        // queued as well.
        zv_util_stdio_printf("ipc_service_hold_rx_buffer failed with ret %d\n", ret);
        return;
    }
    // The entry is filled in place at the write index and only then counted by the add call, which
    // gets no source pointer. The event bit comes last, so the task finds the entry when it wakes.
    ipcRxBuf_t* const psEntry = (ipcRxBuf_t*)(void*)(g_sIpcRxQueue.pui8Data + g_sIpcRxQueue.ui32WriteIndex);
    psEntry->pui8Data = (uint8_t*)const_cast<void*>(data);
    psEntry->ui16Len = (uint16_t)len;
    (void)zv_hal_queue_item_add(&g_sIpcRxQueue, nullptr, 1);
    (void)xEventGroupSetBits(ipcCb.rxEvt, ZV_RADIO_EVT_QUEUED);
}

void ipc_mbox_handler(void* pArg)
{
    (void)pArg;
    // A kick that arrives before the event group exists is dropped.
    if (ipcCb.rxEvt == nullptr) {
        return;
    }
    if (xPortIsInsideInterrupt() != pdFALSE) {
        BaseType_t xWoken = pdFALSE;
        // The interrupt variant defers the set to the timer task through its command queue and
        // fails when that queue is full; xWoken is meaningful only on success.
        if (xEventGroupSetBitsFromISR(ipcCb.rxEvt, ZV_RADIO_EVT_KICK, &xWoken) == pdPASS) {
            portYIELD_FROM_ISR(xWoken);
        }
    } else if (xEventGroupSetBits(ipcCb.rxEvt, ZV_RADIO_EVT_KICK) != 0) {
        portYIELD();
    }
}

}  // namespace

// The private pointer is null because both handlers work on the global ipcCb and ignore their priv
// argument.
const struct ipc_ept_cfg g_sIpcEptCfg = {"zv_ipc", 0, {ept_bound, nullptr, ept_received, nullptr}, nullptr};

extern "C" {

uint32_t ipc_mbox_send(uint32_t ui32Data)
{
    return zv_hal_ipc_mbox_data_write(&ui32Data, 1);
}

void ipc_mbox_init(void)
{
    (void)zv_hal_ipc_mbox_handler_register(ZV_HAL_IPC_MBOX_SIGNAL_MSG_D2M, ipc_mbox_handler, nullptr);
}

}  // extern "C"

void zv_devices_Rqx_radio_ipc_rx_task(void* pvParameters)
{
    (void)pvParameters;
    for (;;) {
        // Either bit wakes the task and both are cleared on exit, so whatever stays undone after
        // this pass must be signalled again.
        ipcCb.evtMsk = xEventGroupWaitBits(ipcCb.rxEvt, ZV_RADIO_EVT_KICK | ZV_RADIO_EVT_QUEUED, pdTRUE, pdFALSE,
                                           portMAX_DELAY);
        if ((ipcCb.evtMsk & ZV_RADIO_EVT_KICK) != 0) {
            (void)ipc_receive(ipcCb.instance);
            // Packets just queued by ipc_receive have set the bit anew, so the next wait returns
            // at once. Only when the bit was already in this mask does the pass go on to dispatch.
            if ((ipcCb.evtMsk & ZV_RADIO_EVT_QUEUED) == 0) {
                continue;
            }
        }
        if (g_sIpcRxQueue.ui32Length == 0) {
            continue;  // a stale bit: nothing to dispatch twice
        }
        const ipcRxBuf_t* const psEntry =
            (const ipcRxBuf_t*)(const void*)(g_sIpcRxQueue.pui8Data + g_sIpcRxQueue.ui32ReadIndex);
        // Copied out because the slot may be reused once the entry is taken from the queue, while
        // the buffer is still to be released below.
        uint8_t* const pui8Data = psEntry->pui8Data;
        const bool bRelease = dispatch(pui8Data, psEntry->ui16Len);
        (void)zv_hal_queue_item_get(&g_sIpcRxQueue, nullptr, 1);
        // Several packets collapse into one event bit. Without setting it again, three packets
        // queued by one kick would yield one dispatch and leave two waiting for the next arrival.
        if (g_sIpcRxQueue.ui32Length != 0) {
            // One entry per pass, so a kick is served between two packets.
            (void)xEventGroupSetBits(ipcCb.rxEvt, ZV_RADIO_EVT_QUEUED);
        }
        if (bRelease) {
            release(pui8Data);
        }
    }
}

// Returns false on every path because it releases the buffer itself; true would make the receive
// task release it a second time. Reading p[1] relies on the header length check in dispatch.
bool zv_devices_Rqx_radio_sys_rsp_handler(uint8_t* p, uint32_t len)
{
    if (p[0] != ZV_DEVICES_Rqx_RADIO_PKT_SYS_RSP) {
        release(p);
        return false;
    }
    const uint8_t ui8Opcode = p[1];
    // Other opcodes need no minimum here and are released without a print.
    const uint32_t ui32Need = ui8Opcode == ZV_DEVICES_Rqx_RADIO_SYS_OP_READ_REG   ? kReadRegRspBytes
                              : ui8Opcode == ZV_DEVICES_Rqx_RADIO_SYS_OP_READ_MEM ? kReadMemRspBytes
                              : ui8Opcode == ZV_DEVICES_Rqx_RADIO_SYS_OP_WRITE_REG ||
                                      ui8Opcode == ZV_DEVICES_Rqx_RADIO_SYS_OP_WRITE_MEM
                                  ? kStatusRspBytes
                                  : 0u;
    if (len < ui32Need) {
        zv_util_stdio_printf("Malformed system response, opcode 0x%02x, length %u\n", (unsigned)ui8Opcode,
                             (unsigned)len);
        release(p);
        return false;
    }
    // A response of an unlisted opcode may end with the header, hence the guard. The address is
    // read only for the two read opcodes, whose minimum exceeds 5 bytes.
    const uint8_t ui8Status = len > kSysHdrBytes ? p[kSysHdrBytes] : 0u;
    const uint32_t ui32Addr = ui32Need > kStatusRspBytes ? read_le(p + kSysHdrBytes + 1, 4) : 0u;
    switch (ui8Opcode) {
    case ZV_DEVICES_Rqx_RADIO_SYS_OP_READ_REG:
        if (ui8Status != 0) {
            zv_util_stdio_printf("Read remote reg 0x%08x fails, status %d\n", (unsigned)ui32Addr, ui8Status);
        } else {
            zv_util_stdio_printf("Read remote reg 0x%08x, value: 0x%08x\n", (unsigned)ui32Addr,
                                 (unsigned)read_le(p + kSysHdrBytes + 5, 4));
        }
        break;
    // A write response carries a status but no address, so the one printed is the global's value
    // at this moment.
    case ZV_DEVICES_Rqx_RADIO_SYS_OP_WRITE_REG:
        zv_util_stdio_printf("Write remote reg 0x%08x status %d\n", (unsigned)g_ui32WrRadioAddr, ui8Status);
        break;
    case ZV_DEVICES_Rqx_RADIO_SYS_OP_READ_MEM:
        if (ui8Status != 0) {
            zv_util_stdio_printf("Read remote mem 0x%08x fails, status %d\n", (unsigned)ui32Addr, ui8Status);
        } else {
            // The size is at offset 9 and the data start at 10. A size byte of 200 is printed as
            // 200, but only 128 bytes are dumped.
            uint32_t ui32Size = p[kSysHdrBytes + 5];
            // The record holds 128 data bytes, whatever the size byte says.
            if (ui32Size > kReadMemDataBytes) {
                ui32Size = kReadMemDataBytes;
            }
            const uint8_t* const pui8Mem = p + kSysHdrBytes + 6;
            zv_util_stdio_printf("Read remote mem 0x%08x, size %d, data: \n", (unsigned)ui32Addr,
                                 (int)p[kSysHdrBytes + 5]);
            for (uint32_t i = 0; i < ui32Size; i++) {
                zv_util_stdio_printf("%02X ", (unsigned)pui8Mem[i]);
                if (i != 0 && i % 16u == 0) {
                    zv_util_stdio_printf("\n");
                }
            }
            zv_util_stdio_printf("\n");
        }
        break;
    case ZV_DEVICES_Rqx_RADIO_SYS_OP_WRITE_MEM:
        zv_util_stdio_printf("Write remote mem 0x%08x status %d\n", (unsigned)g_ui32WrRadioAddr, ui8Status);
        break;
    default:
        break;  // opcodes 0 and 5 carry nothing to print
    }
    // Released last, since the dump above reads straight from the buffer.
    release(p);
    return false;
}

void zv_devices_Rqx_radio_rx_queue_flush(void)
{
    // Queued buffers are still held from ept_received, so emptying the queue without releasing
    // them would lose them to the IPC service. The QUEUED bit is left as it is; the receive task
    // ignores it when it finds the queue empty.
    while (g_sIpcRxQueue.ui32Length != 0) {
        const ipcRxBuf_t* const psEntry =
            (const ipcRxBuf_t*)(const void*)(g_sIpcRxQueue.pui8Data + g_sIpcRxQueue.ui32ReadIndex);
        uint8_t* const pui8Data = psEntry->pui8Data;
        (void)zv_hal_queue_item_get(&g_sIpcRxQueue, nullptr, 1);
        release(pui8Data);
    }
}
