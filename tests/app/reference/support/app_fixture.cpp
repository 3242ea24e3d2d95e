/*
 * Wraps the caller's predicate so that the heartbeat fault is answered inside the wait itself,
 * whichever condition a test waits for. The recovery count and, in one image, the log of core
 * calls are static state shared by the tests, so SetUp clears them. The extern "C" functions take
 * the place of image code at link time.
 */
#include "app_fixture.h"

#include "app.h"
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "data_path_app.h"
#include "mediator_audio_unicast_server.h"
#include "sim/board.h"
#include "sim/models/radio_core.h"
#endif

namespace zv_test {

namespace {
uint32_t g_recoveries;
}  // namespace

void AppTest::SetUp()
{
    HostStackTest::SetUp();
    g_recoveries = 0;
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    core_calls().clear();
#endif
}

bool AppTest::run_until(const std::function<bool()>& done, TickType_t limit)
{
    return HostStackTest::run_until(
        [&done] {
            // Polled before done(), so a predicate that reads recoveries() already sees this
            // pass's recovery.
            if (app_is_heartbeat_fault_detect()) {
                g_recoveries++;
                app_recover_rss_request();
            }
            return done();
        },
        limit);
}

void AppTest::run_for(TickType_t ticks)
{
    (void)run_until([] { return false; }, ticks);
}

uint32_t AppTest::recoveries()
{
    return g_recoveries;
}

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
std::vector<CoreCall>& core_calls()
{
    // One vector, handed out by reference: SetUp clears the same log the doubles append to.
    static std::vector<CoreCall> calls;
    return calls;
}
#endif

}  // namespace zv_test

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
namespace {
uint32_t radio_boots()
{
    sim::RadioCore* const r = sim::Board::get().find<sim::RadioCore>();
    return r != nullptr ? r->boots() : 0;
}
}  // namespace

extern "C" void mediator_audio_unicast_server_start(void)
{
    zv_test::core_calls().push_back({'M', radio_boots()});
}

extern "C" void data_path_app_reset(void)
{
    zv_test::core_calls().push_back({'R', radio_boots()});
}
#endif

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
// The image's mediator comes at the final link; here it does nothing.
extern "C" void mediator_btdm_start(void) {}
#elif defined(ZV_IMAGE_HANDSFREE_FW)
extern "C" void mediator_hfp_hands_free_start(void) {}
#endif
