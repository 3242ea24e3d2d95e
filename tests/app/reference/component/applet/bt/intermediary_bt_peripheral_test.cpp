// The BR/EDR peripheral intermediary over its four applets, the kit's
// calls recorded at the applet boundary: both scans at the start, inquiry
// scan stopped at a connection and both back after the disconnection,
// and a successful pairing forwarded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "bt_kit_fake.h"
#include "intermediary_bt_peripheral.h"
#include "ke_mem.h"
#include "utils.h"

namespace {

using Lines = std::vector<std::string>;

class BtIntermediaryTest : public zv_test::BoardTest {
 protected:
    void SetUp() override { bt_fake::reset(); }
};

std::vector<uint16_t> g_connection_events;
std::vector<uint16_t> g_security_events;
int g_forwarded_paired;

void forwarded(uint16_t type, const void* p)
{
    if (type == COMPONENT_CONTROL_FORWARD_EVENT &&
        static_cast<const component_control_forward_event_t*>(p)->event == COMPONENT_EVENT_PAIRED) {
        g_forwarded_paired++;
    }
}

TEST_F(BtIntermediaryTest, ScansFollowTheLinkAndAPairingIsForwarded)
{
    run_ok([] {
        ke_mem_init();
        utils_init();
        g_connection_events.clear();
        g_security_events.clear();
        g_forwarded_paired = 0;
        static utils_control_intf_t listener = {};
        listener.control = forwarded;
        listener.event_bf = 1u << COMPONENT_EVENT_PAIRED;
        const intermediary_bt_peripheral_cfg_t cfg = {
            [](uint16_t type, uint16_t, const void*) { g_connection_events.push_back(type); },
            [](uint16_t type, uint16_t, const void*) { g_security_events.push_back(type); }, "dev", nullptr};
        intermediary_bt_peripheral_mediator_intf.configure(&cfg, nullptr);
        utils_register_event(&listener);
        bt_fake::next_actv_idx = 0;
        intermediary_bt_peripheral_mediator_intf.control(COMPONENT_CONTROL_START, nullptr);
        EXPECT_EQ(bt_fake::take(),
                  (Lines{"create_inquiry_scan", "start_inquiry_scan(0)", "create_page_scan", "start_page_scan(0)"}));
        EXPECT_EQ(bt_fake::eir, (std::vector<uint8_t>{4, 9, 'd', 'e', 'v'}));
        bt_fake::inquiry_cbs->hdr.proc_cmp(0, GAPM_BT_ACTV_START, 0, 0);
        bt_fake::page_cbs->hdr.proc_cmp(0, GAPM_BT_ACTV_START, 0, 0);

        const gap_bdaddr_t peer = {{1, 2, 3, 4, 5, 6}, 0};
        utils_cb_gap_get()->p_con_req_cbs->bt_connection_req(1, 0, 0, false, &peer);
        EXPECT_EQ(bt_fake::take(), (Lines{"connection_cfm(1,NULL)", "stop(0)"}));
        bt_fake::inquiry_cbs->hdr.proc_cmp(0, GAPM_BT_ACTV_STOP, 0, 0);
        bt_fake::inquiry_cbs->hdr.stopped(0, 0, 0);
        bt_fake::inquiry_cbs->hdr.proc_cmp(0, GAPM_BT_ACTV_DELETE, 0, 0);
        bt_fake::take();

        const component_event_paired_t paired = {1, 1};
        utils_cb_gap_get()->p_sec_cbs->pairing_succeed(1, 0, 1, true, 4);
        (void)paired;
        EXPECT_EQ(g_forwarded_paired, 1);
        EXPECT_EQ(g_security_events, (std::vector<uint16_t>{COMPONENT_EVENT_PAIRED}));

        // The link goes: discoverable again; the page scan that still runs
        // stays as it is.
        utils_cb_gap_get()->p_info_cbs->disconnected(1, 0, 0x13);
        EXPECT_EQ(bt_fake::take(), (Lines{"create_inquiry_scan", "start_inquiry_scan(0)"}));
        EXPECT_EQ(g_connection_events,
                  (std::vector<uint16_t>{COMPONENT_EVENT_CONNECTED, COMPONENT_EVENT_DISCONNECTED}));
    });
}

}  // namespace
