/*
 * Hooks the heartbeat check into the predicate of the host stack's loop, so a fault is answered
 * before done() is asked, and counts the recoveries in a global that SetUp() zeroes for each test.
 */
#include "app_fixture.h"

#include "app.h"

namespace zv_test {

namespace {
uint32_t g_recoveries;
}  // namespace

void AppTest::SetUp()
{
    HostStackTest::SetUp();
    g_recoveries = 0;
}

bool AppTest::run_until(const std::function<bool()>& done, TickType_t limit)
{
    return HostStackTest::run_until(
        [&done] {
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

}  // namespace zv_test
