// The radio driver: boot, the shared-memory agreement, the IPC instance and
// its endpoint, RF trim and operating mode, writes, tear-down.
#include <string.h>

#include "zv_bsp.h"
#include "zv_devices_Rqx_radio_private.h"
// (after FreeRTOS.h)
#include "timers.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_delay.h"
#include "zv_hal_info.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_ipc_mbox.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_pwrctrl.h"
#include "zv_util_stdio.h"

namespace {

// Brings the radio core up, keeps the message link to it open, and sends requests over that link.
// Start-up boots the core, creates the RTOS objects, agrees on the shared memory, opens the link,
// waits for the bind, then sends trim data and an operating mode. Requests that need an answer
// pass through one synchronous write, which sleeps until the receive task sees a response with the
// same opcode. State is shared through ipcCb and a few globals. The shared-memory region has to be
// set before start-up, and both start-up and synchronous writes need a running scheduler.
constexpr uint32_t kBootTries = 5;
// The mailbox handler calls a FreeRTOS FromISR function, so this priority must stay within the
// range from which the kernel permits such calls; a more urgent level would break the kernel's
// critical sections.
constexpr uint32_t kMboxIrqPriority = 4;  // 0x40
constexpr uint32_t kRxTaskWords = 1024;
constexpr UBaseType_t kRxTaskPriority = 4;
// 49999 waits of 10 us give the radio core about 0.5 s to answer the shared-memory request.
constexpr uint32_t kShmPollWaits = 49999;
constexpr uint32_t kShmPollUs = 10;
// Longest wait for the answer to a synchronous request; the calling task sleeps meanwhile.
constexpr TickType_t kSyncWaitTicks = 1000;
// How long the radio core may take to bind the endpoint (ticks); the wait
// must end, or a radio core that never announces would hold the radio task
// for good.
constexpr TickType_t kBindWaitTicks = 1000;
constexpr uint32_t kBoundSettleUs = 200;

// A core that is already running counts as a successful boot, so start-up goes on without powering
// it off.
constexpr uint32_t kBootRunning = 3;  // zv_hal_pwrctrl_rss_bootup: already up

// Radio image information in MRAM INFO1.
constexpr uint32_t kImageInfoWord = 1280;
constexpr uint32_t kImageInfoValid = 1u << 16;
constexpr uint32_t kImageTypeBle = 2;
constexpr uint32_t kImageTypeBtdm = 3;
// Version 1.2.0, packed as major in bits 24-31, minor in bits 16-23 and patch in bits 0-15. The
// comparison is strict: a BLE image at 1.2.1 (0x01020001) gets the longer request, 1.2.0 itself
// does not.
constexpr uint32_t kBleVersionWithBufferSize = 0x01020000u;

// RF trim sources.
constexpr uint32_t kOtpRfTrimWord = 604;
constexpr uint32_t kTrimMainVersionWord = 1220;
constexpr uint32_t kTrimFlagWord = 1228;
constexpr uint32_t kTrimFlagMask = 0xCu;  // bits 2-3
constexpr uint32_t kMramRfTrimWord = 1244;
// The head fills record words 0 to 35 and the 20-word tail continues at word 36, so the two reads
// end at word 55.
constexpr uint32_t kMramRfTrimWords = 36;
constexpr uint32_t kMramRfTrimTailWord = 1324;
constexpr uint32_t kMramRfTrimTailWords = 20;

// The address and size stay zero until zv_devices_Rqx_radio_ipc_shm_init stores them. The
// handshake sends them to the radio core, so they must be set before zv_devices_Rqx_radio_init.
struct backend_config g_sIpcBackend = {
    0, 0, 0, ZV_HAL_IPC_MBOX_SIGNAL_MSG_M2D, ZV_HAL_IPC_MBOX_SIGNAL_MSG_D2M, ipc_mbox_send, ipc_mbox_init,
    ZV_DEVICES_Rqx_RADIO_IPC_BUFFER_SIZE};

// Held for the whole of a synchronous write, so one request at a time can own the pending opcode
// and the answer semaphore. Null means the driver is not initialised.
SemaphoreHandle_t g_sTxSem = nullptr;
// The last mode the radio core answered for. It decides whether the next mode change must first
// restore power and rebuild the link.
zv_devices_Rqx_radio_rss_opmode_e g_eCurrentRssOpMode = ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_CP;
// Volatile because the mailbox callback sets it while ipc_shm_config polls it in a loop.
volatile bool g_bIpcShmCfgCmp = false;
// The instance was opened and not closed since.
bool g_bIpcInstanceOpen = false;

// Three views of one record: words for the information-memory reads, bytes for the presence test
// and the message payload, named fields for patching single values.
typedef union {
    uint32_t ui32Words[ZV_DEVICES_Rqx_RADIO_RFTRIM_SIZE / 4];
    uint8_t ui8Bytes[ZV_DEVICES_Rqx_RADIO_RFTRIM_SIZE];
    rf_trim_data_t sData;
} rf_trim_record_t;
static_assert(sizeof(rf_trim_data_t) == 220, "the trim layout fills the first 220 bytes");

const char* image_type_name(uint32_t ui32Type)
{
    switch (ui32Type) {
    case 0:
        return "None";
    case 1:
        return "XtalHF_only";
    case 2:
        return "BLE";
    case 3:
        return "BTDM";
    default:
        return "Unknown";
    }
}

void shm_cfg_rsp_handler(void* pArg)
{
    (void)pArg;
    g_bIpcShmCfgCmp = true;
}

// The shared-memory handshake: {0xA870, 2, address, size} or, for a radio
// image that reads it, {0xA870, 3, address, size, buffer size}.
zv_devices_Rqx_radio_status_e ipc_shm_config(void)
{
    // Word 1 selects the message form. The fifth word is filled in here but goes out only when the
    // length is raised to 5.
    uint32_t ui32Msg[5] = {ZV_HAL_IPC_MBOX_SIGNAL_MSG_IPC_SHM_CONFIG_REQ, 2, (uint32_t)g_sIpcBackend.shm_addr,
                           (uint32_t)g_sIpcBackend.shm_size, g_sIpcBackend.buffer_size};
    uint32_t ui32Len = 4;
    uint32_t ui32Info[4] = {};
    // A failed read or a missing valid bit is not fatal: the four-word form is then sent.
    const uint32_t ui32Status = zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_MRAM_INFO1, kImageInfoWord, 4, ui32Info);
    if (ui32Status != 0) {
        zv_util_stdio_printf("CM4 Image Info read failed %d\n", (int)ui32Status);
    } else if ((ui32Info[0] & kImageInfoValid) != 0) {
        // The image type sits in bits 8-15. For example 0x00010300 has the valid bit set and gives
        // type 3, BTDM.
        const uint32_t ui32Type = (ui32Info[0] >> 8) & 0xFFu;
        zv_util_stdio_printf("CM4 Image Type:    0x%02x (%s)\n", (unsigned)ui32Type, image_type_name(ui32Type));
        zv_util_stdio_printf("CM4 Image Version: %d.%d.%d\n", (int)(ui32Info[1] >> 24), (int)((ui32Info[1] >> 16) & 0xFFu),
                             (int)(ui32Info[1] & 0xFFFFu));
        zv_util_stdio_printf("CM4 image installed at: 0x%08X - 0x%08X\n", (unsigned)ui32Info[2],
                             (unsigned)ui32Info[3]);
        // BTDM images get the buffer size whatever their version; BLE images only above the
        // version limit.
        if (ui32Type == kImageTypeBtdm || (ui32Type == kImageTypeBle && ui32Info[1] > kBleVersionWithBufferSize)) {
            ui32Msg[1] = 3;
            ui32Len = 5;
        }
    }
    if (zv_hal_ipc_mbox_handler_register(ZV_HAL_IPC_MBOX_SIGNAL_MSG_IPC_SHM_CONFIG_RSP, shm_cfg_rsp_handler,
                                         nullptr) != 0) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
    }
    // Cleared before the request goes out. Clearing it afterwards could wipe out an answer that
    // had already come, and the poll would then time out.
    g_bIpcShmCfgCmp = false;
    if (zv_hal_ipc_mbox_data_write(ui32Msg, ui32Len) != 0) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
    }
    for (uint32_t ui32Wait = 0; ui32Wait < kShmPollWaits; ui32Wait++) {
        if (g_bIpcShmCfgCmp) {
            return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
        }
        zv_hal_delay_us(kShmPollUs);
    }
    // One last look, for an answer that arrived during the final delay.
    return g_bIpcShmCfgCmp ? ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS : ZV_DEVICES_Rqx_RADIO_STATUS_TIMEOUT;
}

// The semaphore is given by the endpoint's bound handler, which runs in the receive task. Calling
// this from the receive task would therefore block the very task that has to deliver the bind.
zv_devices_Rqx_radio_status_e wait_bound(void)
{
    if (xSemaphoreTake(ipcCb.boundSem, kBindWaitTicks) != pdTRUE) {
        zv_util_stdio_printf("IPC endpoint bind timed out\n");
        return ZV_DEVICES_Rqx_RADIO_STATUS_TIMEOUT;
    }
    return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
}

// Opens the instance ("already open" counts as open) and registers the
// endpoint; the messages name the caller's step.
zv_devices_Rqx_radio_status_e ipc_link_open(const char* pcOpenFailure)
{
    const int ret = ipc_service_open_instance(ipcCb.instance);
    if (ret < 0 && ret != -IPC_EALREADY) {
        zv_util_stdio_printf(pcOpenFailure, ret);
        return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
    }
    // Set before the endpoint is registered, so that if registration fails a later ipc_link_close
    // still closes the instance.
    g_bIpcInstanceOpen = true;
    const int reg = ipc_service_register_endpoint(ipcCb.instance, &ipcCb.ept, ipcCb.eptCfg);
    if (reg < 0) {
        zv_util_stdio_printf("IPC endpoint register fails %d", reg);
        return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
    }
    return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
}

// Ends the endpoint and the instance, each only when it was set up.
zv_devices_Rqx_radio_status_e ipc_link_close(void)
{
    // The endpoint goes first because it lives on the instance. A failure here returns with the
    // instance still marked open.
    if (ipcCb.ept.instance != nullptr) {
        const int ret = ipc_service_deregister_endpoint(&ipcCb.ept);
        if (ret < 0) {
            zv_util_stdio_printf("IPC endpoint deregister fails %d", ret);
            return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
        }
    }
    if (g_bIpcInstanceOpen) {
        const int ret = ipc_service_close_instance(ipcCb.instance);
        if (ret < 0) {
            zv_util_stdio_printf("ipc_service_close_instance() failed %d\n", ret);
            return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
        }
        g_bIpcInstanceOpen = false;
    }
    return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
}

// Runs in the timer service task and gives the semaphore that timer_service_drain waits on.
void give_from_timer_service(void* pvSem, uint32_t ui32Unused)
{
    (void)ui32Unused;
    (void)xSemaphoreGive(static_cast<SemaphoreHandle_t>(pvSem));
}

// A kick the mailbox interrupt handed to the timer service just before the
// radio went quiet is still queued there; the event group must outlive it.
// The service runs its queue in order, so once a call pended now has run,
// every earlier one has.
void timer_service_drain(void)
{
    // Without the semaphore there is nothing to wait on, and without a timer service task no
    // pended call could run.
    if (ipcCb.boundSem == nullptr || xTimerGetTimerDaemonTaskHandle() == nullptr) {
        return;
    }
    (void)xSemaphoreTake(ipcCb.boundSem, 0);
    // boundSem serves a second purpose here, as the completion signal. It was emptied just above,
    // so a leftover bind cannot be mistaken for the pended call having run.
    if (xTimerPendFunctionCall(give_from_timer_service, ipcCb.boundSem, 0, kBindWaitTicks) == pdPASS) {
        (void)xSemaphoreTake(ipcCb.boundSem, kBindWaitTicks);
    }
}

// Copes with a partly built set: each handle is tested, deleted and set to null, so objects_create
// can use it after any failure and a repeated call does nothing.
void objects_delete(void)
{
    // The task goes first, since it blocks on the event group and gives the semaphores deleted
    // below.
    if (ipcCb.rxTaskHandle != nullptr) {
        vTaskDelete(ipcCb.rxTaskHandle);
        ipcCb.rxTaskHandle = nullptr;
    }
    // The array holds the addresses of the handles, not their values, so the loop can clear the
    // globals themselves.
    SemaphoreHandle_t* const psSems[] = {&g_sTxSem, &g_sTxSyncSem, &ipcCb.boundSem};
    for (SemaphoreHandle_t* psSem : psSems) {
        if (*psSem != nullptr) {
            vSemaphoreDelete(*psSem);
            *psSem = nullptr;
        }
    }
    if (ipcCb.rxEvt != nullptr) {
        vEventGroupDelete(ipcCb.rxEvt);
        ipcCb.rxEvt = nullptr;
    }
}

// Creates the driver's objects; 6 (and nothing left behind) on a failure.
zv_devices_Rqx_radio_status_e objects_create(void)
{
    const char* pcFailure = nullptr;
    // A binary semaphore starts out empty. This one acts as a lock and is given once so the first
    // writer can take it; the answer semaphore stays empty until a response arrives.
    g_sTxSem = xSemaphoreCreateBinary();
    if (g_sTxSem == nullptr) {
        pcFailure = "g_sTxSem create failure\n";
    } else {
        (void)xSemaphoreGive(g_sTxSem);
        g_sTxSyncSem = xSemaphoreCreateBinary();
        if (g_sTxSyncSem == nullptr) {
            pcFailure = "g_sTxSyncSem create failure\n";
        }
    }
    if (pcFailure == nullptr) {
        // Start-up installs the built-in system handler, replacing one registered earlier. A
        // caller with its own system callback must register it after zv_devices_Rqx_radio_init.
        g_sZvRqxRadio.rxCb[ZV_DEVICES_Rqx_RADIO_MODULE_SYSTEM] = zv_devices_Rqx_radio_sys_rsp_handler;
        // Reset on each start-up, so a mode left over from an earlier session cannot make the
        // first mode change look like a repeat or trigger a rebuild.
        g_eCurrentRssOpMode = ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_CP;
        // The queue runs over the fixed array in ipcCb; its item size and capacity are given in
        // bytes.
        zv_hal_queue_init(&g_sIpcRxQueue, ipcCb.rxBuf, sizeof(ipcRxBuf_t), sizeof ipcCb.rxBuf);
        ipcCb.boundSem = xSemaphoreCreateBinary();
        if (ipcCb.boundSem == nullptr) {
            pcFailure = "ipcCb.boundSem create failure\n";
        } else {
            ipcCb.rxEvt = xEventGroupCreate();
            if (ipcCb.rxEvt == nullptr) {
                pcFailure = "ipcCb.rxEvt create failure\n";
            }
        }
    }
    // Created last: the task may run at once, and it waits on the event group and reads the queue
    // straight away.
    if (pcFailure == nullptr &&
        xTaskCreate(zv_devices_Rqx_radio_ipc_rx_task, "ipc_rx_task", kRxTaskWords, nullptr, kRxTaskPriority,
                    &ipcCb.rxTaskHandle) != pdPASS) {
        ipcCb.rxTaskHandle = nullptr;
        pcFailure = "ipc_rx_task create failure\n";
    }
    if (pcFailure != nullptr) {
        zv_util_stdio_printf("%s", pcFailure);
        objects_delete();
        return ZV_DEVICES_Rqx_RADIO_STATUS_MEM_ERR;
    }
    return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
}

// The RF trim record: from OTP when it holds one, else assembled from MRAM
// INFO1 and the board's crystal values when the trim version has one there.
// Sends it; 0 when there is nothing to send.
zv_devices_Rqx_radio_status_e rf_trim_send(void)
{
    rf_trim_record_t uRecord = {};
    // OTP is taken only if the read succeeds and the first byte is not zero; otherwise the record
    // is built from MRAM.
    bool bSend = zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_OTP_INFO1, kOtpRfTrimWord,
                                   ZV_DEVICES_Rqx_RADIO_RFTRIM_SIZE / 4, uRecord.ui32Words) == 0 &&
                 uRecord.ui8Bytes[0] != 0;
    if (!bSend) {
        uint32_t ui32Version = 0;
        uint32_t ui32Flag = 0;
        (void)zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_MRAM_INFO1, kTrimMainVersionWord, 1, &ui32Version);
        (void)zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_MRAM_INFO1, kTrimFlagWord, 1, &ui32Flag);
        // Above version 2 the trim is used outright, and at version 2 only with a flag bit set.
        // With version 2, flag 0x4 passes (0x4 & 0xC is 0x4) while 0x3 does not (0x3 & 0xC is 0).
        // When the test fails, start-up continues with nothing sent.
        if (!(ui32Version > 2 || (ui32Version == 2 && (ui32Flag & kTrimFlagMask) != 0))) {
            return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
        }
        // Clears what the OTP read left behind, so words the MRAM reads do not fill go out as
        // zero.
        memset(&uRecord, 0, sizeof uRecord);
        const uint32_t ui32Head =
            zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_MRAM_INFO1, kMramRfTrimWord, kMramRfTrimWords, uRecord.ui32Words);
        // Only the low 8 bits come from the board's crystal setting; the upper 24 keep the value
        // read from MRAM. The two fields below are replaced whole.
        uRecord.sData.osctrim = (uRecord.sData.osctrim & ~0xFFu) | (g_sRfxtalCfg.ui32XOFreqTrim & 0xFFu);
        uRecord.sData.xoconfig = g_sRfxtalCfg.ui32XOConfig;
        uRecord.sData.rtune = g_sRfxtalCfg.ui32RadioTune;
        if (ui32Head != 0 || uRecord.ui8Bytes[0] == 0) {
            return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
        }
        // The tail is stored apart from the head but follows it directly in the record. Failing to
        // read it drops the whole record, so a half-filled one is not sent.
        if (zv_hal_info1_read(ZV_HAL_INFO_INFOSPACE_MRAM_INFO1, kMramRfTrimTailWord, kMramRfTrimTailWords,
                              &uRecord.ui32Words[kMramRfTrimWords]) != 0) {
            return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
        }
    }
    // The chip revision is taken from the live register for both sources, overwriting whatever the
    // stored record held.
    uRecord.sData.ui8ChipRev = (uint8_t)(hw_reg_read32(ZV_HAL_MCUCTRL_CHIPREV) & 0xFFu);
    const zv_devices_Rqx_radio_status_e eStatus = zv_devices_Rqx_radio_set_rftrim_req(uRecord.ui8Bytes);
    zv_util_stdio_printf("set_rftrim_req ui32Status = 0x%02x\n", (unsigned)eStatus);
    return eStatus;
}

bool valid_packet(const uint8_t* pui8Data, uint32_t ui32Len)
{
    // An empty packet would take a transmit buffer the failed send could
    // never give back.
    return pui8Data != nullptr && ui32Len != 0 && ui32Len <= ZV_DEVICES_Rqx_RADIO_MAX_PACKET_LEN;
}

// Copies the packet into a buffer of the IPC service and hands that over without another copy. The
// caller may reuse its own memory on return. Success means the packet was passed on, not that the
// radio core answered.
zv_devices_Rqx_radio_status_e send_packet(const uint8_t* pui8Data, uint32_t ui32Len)
{
    void* pvBuf = nullptr;
    // Passed by address, so the service can change it; the copy and the send both use ui32Len.
    uint32_t ui32Size = ui32Len;
    int ret = ipc_service_get_tx_buffer(&ipcCb.ept, &pvBuf, &ui32Size, 1);
    if (ret < 0) {
        zv_util_stdio_printf("ipc_service_get_tx_buffer failed with ret %d\n", ret);
        return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
    }
    memcpy(pvBuf, pui8Data, ui32Len);
    ret = ipc_service_send_nocopy(&ipcCb.ept, pvBuf, ui32Len);
    if (ret < 0) {
        zv_util_stdio_printf("ipc_service_send_nocopy failed with ret %d", ret);
        return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
    }
    return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
}

// Rebuilds the link after a mode in which the radio core was off or asleep.
zv_devices_Rqx_radio_status_e ipc_link_rebuild(void)
{
    if (zv_hal_pwrctrl_cm4_wakeup_req() != 0) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
    }
    // Keeps the task away from the queue and the endpoint while both are taken apart. From here on
    // no path returns before the resume below, so a failed rebuild does not leave the task
    // suspended.
    vTaskSuspend(ipcCb.rxTaskHandle);
    (void)xEventGroupClearBits(ipcCb.rxEvt, ZV_RADIO_EVT_KICK | ZV_RADIO_EVT_QUEUED);
    zv_devices_Rqx_radio_rx_queue_flush();
    zv_devices_Rqx_radio_status_e eStatus = ipc_link_close();
    if (eStatus == ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
        eStatus = ipc_shm_config();
        if (eStatus != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
            zv_util_stdio_printf("IPC Share memory configuration failed, status %d\n", (int)eStatus);
        }
    }
    if (eStatus == ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
        eStatus = ipc_link_open("ipc_service_open_instance() failed %d\n");
    }
    // The bind arrives through the receive task: it runs again before the wait.
    vTaskResume(ipcCb.rxTaskHandle);
    if (eStatus == ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
        eStatus = wait_bound();
    }
    return eStatus;
}

}  // namespace

ipcCb_t ipcCb = {};
struct ipc_device g_sIpcInstance = {"ipc0", &g_sIpcBackend, nullptr, nullptr, nullptr};
zv_hal_queue_t g_sIpcRxQueue;
zv_devices_Rqx_radio_t g_sZvRqxRadio;
SemaphoreHandle_t g_sTxSyncSem = nullptr;
// Sixteen bits wide although opcodes are one byte: the idle value 0xFFFF then equals no received
// opcode. Written by the sending task and read by the receive task.
volatile uint16_t g_ui8TxPendOpcode = ZV_RADIO_NO_PENDING_OPCODE;
// Write responses carry a status but no address, so the receive side prints this one for them.
uint32_t g_ui32WrRadioAddr = 0;

extern "C" {

zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_ipc_shm_init(const zv_devices_Rqx_radio_ipc_shm_t* psIpcShm)
{
    if (psIpcShm == nullptr) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG;
    }
    g_sIpcBackend.shm_addr = psIpcShm->ui32IpcShmAddr;
    g_sIpcBackend.shm_size = psIpcShm->ui32IpcShmSize;
    return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
}

// The callback's return value settles who owns the buffer: true lets the receive task release it,
// false means the callback releases it itself through zv_devices_Rqx_radio_release_ipc_rx_buf.
zv_devices_Rqx_radio_status_e zv_devices_Rqn_radio_ipc_register_rx_cback(zv_devices_Rqx_radio_rx_cb_t pfnCb,
                                                                         uint32_t ui32Module)
{
    if (ui32Module > ZV_DEVICES_Rqx_RADIO_MODULE_SYSTEM) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG;
    }
    // A null callback is accepted and ignored: the present one stays, so this call cannot remove a
    // handler.
    if (pfnCb != nullptr) {
        g_sZvRqxRadio.rxCb[ui32Module] = pfnCb;
    }
    return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
}

zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_init(void)
{
    NVIC_SetPriority(ZV_HAL_IPC_MBOX_MSG_IRQn, kMboxIrqPriority);
    NVIC_SetPriority(ZV_HAL_IPC_MBOX_ERR_IRQn, kMboxIrqPriority);
    uint32_t ui32Status = 0;
    bool bBooted = false;
    // Each failed attempt is followed by a power-off, so the next one starts from a powered-down
    // core. ui32Status keeps the result of the last attempt for the message.
    for (uint32_t ui32Try = 0; ui32Try < kBootTries && !bBooted; ui32Try++) {
        ui32Status = zv_hal_pwrctrl_rss_bootup();
        bBooted = ui32Status == 0 || ui32Status == kBootRunning;
        if (!bBooted) {
            (void)zv_hal_pwrctrl_rss_pwroff();
        }
    }
    if (!bBooted) {
        zv_util_stdio_printf("RSS bootup failure, ui32Status = 0x%02x\n", (unsigned)ui32Status);
        return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
    }

    (void)zv_hal_interrupt_master_enable();
    // Set before the objects are created, because the receive task started there uses the instance
    // as soon as a kick arrives.
    ipcCb.instance = &g_sIpcInstance;
    ipcCb.eptCfg = &g_sIpcEptCfg;
    zv_devices_Rqx_radio_status_e eStatus = objects_create();
    if (eStatus != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
        return eStatus;
    }

    eStatus = ipc_shm_config();
    if (eStatus != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
        zv_util_stdio_printf("IPC Share memory configuration failed, status %d\n", (int)eStatus);
        return eStatus;
    }
    eStatus = ipc_link_open("ipc_service_open_instance() failed\n");
    if (eStatus != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
        return eStatus;
    }
    eStatus = wait_bound();
    if (eStatus != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
        return eStatus;
    }
    zv_util_stdio_printf("Radio core boots successfully and IPC is bound\n");
    zv_hal_delay_us(kBoundSettleUs);

    eStatus = rf_trim_send();
    if (eStatus != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
        return eStatus;
    }
    uint32_t ui32XtalUsers = 0;
    // If the clock query fails, the crystal counts as unused and the plain NP mode is chosen.
    const bool bXtalUsed = zv_hal_clkmgr_clock_status_get(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS, &ui32XtalUsers) == 0 &&
                           ui32XtalUsers != 0;
    return zv_devices_Rqx_radio_set_rss_opmode(bXtalUsed ? ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP_XO
                                                         : ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP);
}

// The receive task is stopped and the core powered off before anything is released, so no new
// packets arrive during the clean-up. The queue is flushed before the link closes, because
// releasing a buffer needs the endpoint.
zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_deinit(void)
{
    if (ipcCb.rxTaskHandle != nullptr) {
        vTaskSuspend(ipcCb.rxTaskHandle);
    }
    if (ipcCb.rxEvt != nullptr) {
        (void)xEventGroupClearBits(ipcCb.rxEvt, ZV_RADIO_EVT_KICK | ZV_RADIO_EVT_QUEUED);
    }
    (void)zv_hal_pwrctrl_rss_pwroff();
    zv_devices_Rqx_radio_rx_queue_flush();
    // On a failure the RTOS objects are kept, since the link that uses them may still be up.
    const zv_devices_Rqx_radio_status_e eStatus = ipc_link_close();
    if (eStatus != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
        return eStatus;
    }
    timer_service_drain();
    objects_delete();
    return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
}

zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_write(const uint8_t* pui8Data, uint32_t ui32Len)
{
    if (!valid_packet(pui8Data, ui32Len)) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG;
    }
    return send_packet(pui8Data, ui32Len);
}

// Sends one system request and sleeps until a response with its opcode arrives or 1000 ticks pass.
// The receive task delivers that response, so a receive callback must not call this: it would wait
// for itself. Success says that an answer came; the status inside it is not examined here.
zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_write_sync(const uint8_t* pui8Data, uint32_t ui32Len)
{
    if (g_sTxSem == nullptr) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;  // not initialised
    }
    // No waiting: a second caller gets INVALID_OPERATION while another request is under way.
    if (xSemaphoreTake(g_sTxSem, 0) != pdTRUE) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_OPERATION;
    }
    zv_devices_Rqx_radio_status_e eStatus = ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG;
    // The packet must hold at least a full system header, since byte 1 is read as the opcode to
    // wait for.
    if (valid_packet(pui8Data, ui32Len) && ui32Len >= sizeof(zv_devices_Rqx_radio_ipc_sys_hdr)) {
        // A late answer to an earlier request must not stand for this one.
        (void)xSemaphoreTake(g_sTxSyncSem, 0);
        // Set before sending, because the response can arrive before send_packet returns and would
        // not match otherwise.
        g_ui8TxPendOpcode = pui8Data[1];
        eStatus = send_packet(pui8Data, ui32Len);
        if (eStatus == ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS && xSemaphoreTake(g_sTxSyncSem, kSyncWaitTicks) != pdTRUE) {
            zv_util_stdio_printf("The peer device is unresponsive, opcode 0x%02x\n", (unsigned)pui8Data[1]);
            eStatus = ZV_DEVICES_Rqx_RADIO_STATUS_TIMEOUT;
        }
        // Back to idle after success, failure and timeout alike, so a late answer is reported as
        // unexpected and does not wake a writer.
        g_ui8TxPendOpcode = ZV_RADIO_NO_PENDING_OPCODE;
    }
    (void)xSemaphoreGive(g_sTxSem);
    return eStatus;
}

// Reads exactly ZV_DEVICES_Rqx_RADIO_RFTRIM_SIZE bytes from the pointer, so the caller's record
// must be at least that long.
zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_set_rftrim_req(const uint8_t* pui8RfTrim)
{
    if (pui8RfTrim == nullptr) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG;
    }
    uint8_t ui8Msg[sizeof(zv_devices_Rqx_radio_ipc_sys_hdr) + ZV_DEVICES_Rqx_RADIO_RFTRIM_SIZE];
    const zv_devices_Rqx_radio_ipc_sys_hdr sHdr = {ZV_DEVICES_Rqx_RADIO_PKT_SYS_REQ,
                                                   ZV_DEVICES_Rqx_RADIO_SYS_OP_SET_RFTRIM,
                                                   ZV_DEVICES_Rqx_RADIO_RFTRIM_SIZE};
    memcpy(ui8Msg, &sHdr, sizeof sHdr);
    memcpy(ui8Msg + sizeof sHdr, pui8RfTrim, ZV_DEVICES_Rqx_RADIO_RFTRIM_SIZE);
    return zv_devices_Rqx_radio_write_sync(ui8Msg, sizeof ui8Msg);
}

zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_set_rss_opmode(zv_devices_Rqx_radio_rss_opmode_e eMode)
{
    // The cast to unsigned turns a negative value into a large one, so a single comparison covers
    // both ends. It relies on OFF being the highest mode.
    if ((uint32_t)eMode > ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_OFF) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG;
    }
    // Asking for the current mode is an error, not a silent success; callers that may repeat a
    // mode must expect INVALID_OPERATION.
    if (eMode == g_eCurrentRssOpMode) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_OPERATION;
    }
    // Leaving OFF restores the peripheral's power first, because the rebuild that follows has to
    // talk to the radio core.
    if (g_eCurrentRssOpMode == ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_OFF &&
        zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_NETAOL) != 0) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
    }
    if (g_eCurrentRssOpMode == ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_XO_CP_OFF ||
        g_eCurrentRssOpMode == ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_OFF) {
        const zv_devices_Rqx_radio_status_e eStatus = ipc_link_rebuild();
        if (eStatus != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
            return eStatus;
        }
    }
    // Packet type, opcode, payload length 1 as two bytes with the low one first, then the mode: a
    // 4-byte header and 1 byte of payload.
    const uint8_t ui8Msg[5] = {ZV_DEVICES_Rqx_RADIO_PKT_SYS_REQ, ZV_DEVICES_Rqx_RADIO_SYS_OP_SET_OPMODE, 1, 0,
                               (uint8_t)eMode};
    const zv_devices_Rqx_radio_status_e eStatus = zv_devices_Rqx_radio_write_sync(ui8Msg, sizeof ui8Msg);
    if (eStatus != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
        return eStatus;
    }
    // Stored only after the answer, so a failed request leaves the old mode in place and the same
    // change can be asked for again.
    g_eCurrentRssOpMode = eMode;
    // Power is removed only once the core has answered; cutting it earlier would lose the request
    // or its response.
    if (eMode == ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_OFF) {
        return zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_NETAOL) == 0 ? ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS
                                                                                 : ZV_DEVICES_Rqx_RADIO_STATUS_ERROR;
    }
    return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
}

zv_devices_Rqx_radio_status_e zv_devices_Rqx_radio_release_ipc_rx_buf(uint8_t* pui8Buf)
{
    const uintptr_t ui32Addr = (uintptr_t)pui8Buf;
    // The lower bound is tested before the subtraction, which would wrap to a huge value for an
    // address below the region.
    if (pui8Buf == nullptr || ui32Addr < g_sIpcBackend.shm_addr ||
        ui32Addr - g_sIpcBackend.shm_addr > g_sIpcBackend.shm_size) {
        return ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG;
    }
    const int ret = ipc_service_release_rx_buffer(&ipcCb.ept, pui8Buf);
    if (ret != 0) {
        zv_util_stdio_printf("IPC RX buffer release failed %d\n", ret);
        return ZV_DEVICES_Rqx_RADIO_STATUS_MEM_ERR;
    }
    return ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS;
}

}  // extern "C"
