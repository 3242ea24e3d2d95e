/*
 * Runs a test body as the radio task and drives the host stack from it. run_host() starts the
 * kernel with the body, which calls start() to bring up the shared memory, radio and stack, or
 * start_without_link() for the stack alone. Nothing in the stack advances by itself: run_until()
 * and run_for() do the processing, so work queued by a test waits for them.
 */
#include "host_fixture.h"

#include "cpu/cpu.h"
#include "hw/memory.h"
#include "h4tl.h"
#include "ke_event.h"

TaskHandle_t radio_task_handle;

// Weak: a test linking the application core gets the application's own.
extern "C" __attribute__((weak)) void app_init(void)
{
    if (zv_test::app_init_hook()) {
        zv_test::app_init_hook()();
    }
}

namespace zv_test {

namespace {
constexpr uint32_t kWindowWords = kRadioBufferSize == 704 ? 3080 : 4488;
alignas(32) uint32_t g_window[kWindowWords] ZV_SHARED_DATA;
}  // namespace

// Shared by all tests in the process, so SetUp() empties it to keep one test's hook out of the
// next.
std::function<void()>& app_init_hook()
{
    static std::function<void()> hook;
    return hook;
}

void HostStackTest::SetUp()
{
    RadioBoardTest::SetUp();
    app_init_hook() = nullptr;
    radio_task_handle = nullptr;
}

void HostStackTest::run_host(std::function<void()> body, sim::Time limit)
{
    run_kernel(
        [body] {
            radio_task_handle = xTaskGetCurrentTaskHandle();
            body();
        },
        3, limit);
}

void HostStackTest::start()
{
    const zv_devices_Rqx_radio_ipc_shm_t shm = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_window)),
                                                sizeof g_window};
    ASSERT_EQ(zv_devices_Rqx_radio_ipc_shm_init(&shm), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
    ASSERT_EQ(HciDrvRadioBoot(true), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
    rwip_init(0);
    ASSERT_EQ(ke_event_callback_set(APP_IPC_EVENT, app_ipc_event_handler), KE_EVENT_OK);
}

void HostStackTest::start_without_link()
{
    rwip_init(0);
}

bool HostStackTest::run_until(const std::function<bool()>& done, TickType_t limit)
{
    const TickType_t end = xTaskGetTickCount() + limit;
    for (;;) {
        rwip_process();
        // Checked after a processing round, so even a limit of 0 processes once.
        if (done()) {
            return true;
        }
        const uint32_t primask = __get_PRIMASK();
        __disable_irq();
        const uint8_t state = rwip_sleep();
        __set_PRIMASK(primask);
        if (state == RWIP_ACTIVE) {
            continue;
        }
        // A notification arriving before the wait stays pending and ends it at once. The check
        // against end also keeps end - now from wrapping.
        const TickType_t now = xTaskGetTickCount();
        if (now >= end) {
            return done();
        }
        (void)xTaskNotifyWait(0, 0xFFFFFFFFu, nullptr, end - now);
    }
}

void HostStackTest::run_for(TickType_t ticks)
{
    (void)run_until([] { return false; }, ticks);
}

void HostStackTest::recover()
{
    ke_event_flush();
    (void)HciDrvRadioShutdown();
    (void)HciDrvRadioBoot(false);
    rwip_reset();
    h4tl_init(rwip_eif_get(0));
    h4tl_second_tl_init(rwip_eif_get(0));
}

}  // namespace zv_test
