// LE activities: the procedure sequence of an advertising set and of
// initiating, the HCI they send, the calls each state refuses, controller
// failures, and the resolving list's rule against changes while active.
#include <gtest/gtest.h>

#include <cstdio>

#include "co_buf.h"
#include "gapm_le.h"
#include "le_host.h"

namespace {

using zv_test::Bytes;
using zv_test::hex;

// Takes LE activities through create, set data, start, stop and delete, and compares both the HCI
// commands sent and the callbacks received. The callbacks are plain functions, so they append text
// lines through this pointer to the log of the running test. A call returns at once with
// acceptance or refusal, and the outcome of an accepted one arrives during a later pump. A test
// must therefore pump between steps on the same activity, or the next step is refused as busy.
std::vector<std::string>* g_log;

void proc_cmp(uint32_t metainfo, uint8_t proc_id, uint8_t actv_idx, uint16_t status)
{
    // The longest possible line, with every number at its maximum, takes 52 bytes including the
    // terminator, so nothing is cut off.
    char s[64];
    snprintf(s, sizeof s, "proc_cmp meta=%u proc=%u idx=%u st=0x%02X", metainfo, proc_id, actv_idx, status);
    g_log->push_back(s);
}
void created(uint32_t metainfo, uint8_t actv_idx, int8_t tx)
{
    char s[64];
    snprintf(s, sizeof s, "created meta=%u idx=%u tx=%d", metainfo, actv_idx, tx);
    g_log->push_back(s);
}
void stopped(uint32_t metainfo, uint8_t actv_idx, uint16_t reason)
{
    char s[64];
    snprintf(s, sizeof s, "stopped meta=%u idx=%u reason=0x%02X", metainfo, actv_idx, reason);
    g_log->push_back(s);
}

// Constants at namespace scope, so the pointers given to the stack remain valid during the later
// pumps in which the callbacks run.
const gapm_le_adv_cb_actv_t kAdvCbs = {{proc_cmp, created, stopped}, nullptr};
const gapm_le_init_cb_actv_t kInitCbs = {{proc_cmp, created, stopped}};

gapm_le_adv_create_param_t default_adv()
{
    // The interval of 800 units of 0.625 ms is 500 ms. General discoverable mode makes the stack
    // add 3 bytes of flags, which counts against the room for advertising data.
    return gapm_le_adv_create_param_t{GAPM_ADV_PROP_UNDIR_CONN_MASK, GAPM_ADV_MODE_GEN_DISC, 0, 0, {{0}, 0},
                                      {800, 800, GAPM_ADV_ALL_CHNLS_EN, GAP_PHY_LE_1MBPS, 0}};
}

class GapmLeTest : public zv_test::LeHostTest {
 protected:
    std::vector<std::string> log;
    // A new fixture is built for each test, and this points the callbacks at its log before any
    // activity exists.
    GapmLeTest() { g_log = &log; }

    // The caller owns the returned buffer and must release it. EXPECT is used because ASSERT needs
    // a function that returns void.
    co_buf_t* buf(const Bytes& data)
    {
        co_buf_t* b = nullptr;
        EXPECT_EQ(0, co_buf_alloc(&b, 0, (uint16_t)data.size(), 0));
        memcpy(co_buf_data(b), data.data(), data.size());
        return b;
    }

    // A created, data-set, started advertising set (index returned).
    uint8_t started_adv(uint32_t meta = 7)
    {
        const gapm_le_adv_create_param_t p = default_adv();
        EXPECT_EQ(0, gapm_le_create_adv_legacy(meta, GAPM_STATIC_ADDR, &p, &kAdvCbs));
        pump();
        // The create call returns no index, so 0 is assumed. That holds only while no other
        // activity exists.
        const uint8_t idx = 0;
        // The length byte 3 counts the type byte and the two characters, but not itself.
        co_buf_t* b = buf({3, 0x08, 'Z', 'V'});
        EXPECT_EQ(0, gapm_le_set_adv_data(idx, b));
        co_buf_release(b);
        pump();
        const gapm_le_adv_param_t sp = {0, 0, 0};
        EXPECT_EQ(0, gapm_le_start_adv(idx, &sp));
        pump();
        EXPECT_EQ(GAPM_ACTV_STARTED, gapm_actv_get_state(idx));
        // Drops the lines of the setup, so a test sees only what it causes itself.
        log.clear();
        return idx;
    }
};

TEST_F(GapmLeTest, AdvertisingLifeReportsEachProcedureOnceInOrderWithItsHci)
{
    run([&] {
        const gapm_le_adv_create_param_t p = default_adv();
        ASSERT_EQ(0, gapm_le_create_adv_legacy(7, GAPM_STATIC_ADDR, &p, &kAdvCbs));
        pump();
        // Set 0, legacy connectable scannable undirected (0x13), 500 ms, all channels, 1M.
        ASSERT_EQ(1u, ctrl.count(0x2036));
        // Both intervals are 3-byte little-endian values, 800 = 0x000320. After channel map 07
        // come ten zeros: own address type, peer type and address, filter policy and power. PHY 1
        // is set as primary and secondary.
        EXPECT_EQ("00 13 00 20 03 00 20 03 00 07 00 00 00 00 00 00 00 00 00 00 01 00 01 00 00",
                  hex(ctrl.sent(0x2036)[0]));
        co_buf_t* b = buf({3, 0x08, 'Z', 'V'});
        ASSERT_EQ(0, gapm_le_set_adv_data(0, b));
        co_buf_release(b);  // the data was copied
        pump();
        // Flags of a general discoverable set come first.
        EXPECT_EQ("00 03 01 07 02 01 06 03 08 5A 56", hex(ctrl.sent(0x2037)[0]));
        const gapm_le_adv_param_t sp = {0, 0, 0};
        ASSERT_EQ(0, gapm_le_start_adv(0, &sp));
        pump();
        // Enable, one set, set 0, and no limit on duration or number of events. The stop below
        // sends the same layout with the first byte 00.
        EXPECT_EQ("01 01 00 00 00 00", hex(ctrl.sent(0x2039)[0]));
        ASSERT_EQ(0, gapm_stop_activity(0));
        pump();
        EXPECT_EQ("00 01 00 00 00 00", hex(ctrl.sent(0x2039)[1]));
        ASSERT_EQ(0, gapm_delete_activity(0));
        pump();
        EXPECT_EQ("00", hex(ctrl.sent(0x203C)[0]));
        EXPECT_EQ(GAPM_ACTV_FREE, gapm_actv_get_state(0));
        // The creation is reported before its procedure completes, but the stop completes before
        // the stopped callback. Procedure numbers here are 0 create, 2 set data, 4 start, 5 stop
        // and 6 delete.
        const std::vector<std::string> want = {
            "created meta=7 idx=0 tx=0",          "proc_cmp meta=7 proc=0 idx=0 st=0x00",
            "proc_cmp meta=7 proc=2 idx=0 st=0x00", "proc_cmp meta=7 proc=4 idx=0 st=0x00",
            "proc_cmp meta=7 proc=5 idx=0 st=0x00", "stopped meta=7 idx=0 reason=0x00",
            "proc_cmp meta=7 proc=6 idx=0 st=0x00"};
        EXPECT_EQ(want, log);
    });
}

TEST_F(GapmLeTest, CallsTheStateDoesNotAllowAreRefusedAndReportNothing)
{
    run([&] {
        const gapm_le_adv_param_t sp = {0, 0, 0};
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, gapm_le_start_adv(0, &sp));  // no such activity
        // GAPM_ACTV_NB is the first index past the valid range.
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, gapm_stop_activity(GAPM_ACTV_NB));
        gapm_le_adv_create_param_t bad = default_adv();
        // 0x10 is 16 units of 0.625 ms, which is 10 ms.
        bad.prim_cfg.adv_intv_min = 0x10;  // below 20 ms
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, gapm_le_create_adv_legacy(1, GAPM_STATIC_ADDR, &bad, &kAdvCbs));
        bad = default_adv();
        bad.prim_cfg.phy = GAP_PHY_LE_2MBPS;  // no legacy PDU there
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, gapm_le_create_adv_legacy(1, GAPM_STATIC_ADDR, &bad, &kAdvCbs));

        const uint8_t idx = started_adv();
        // A started set refuses another start and also its deletion; it has to be stopped first.
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapm_le_start_adv(idx, &sp));
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapm_delete_activity(idx));
        // 29 bytes do not fit beside the 3 bytes of flags; a structure
        // running past the end is no advertising data.
        Bytes long_data(29, 0);
        // Length 28 plus its own byte fills the 29 exactly, so the structure is well formed and
        // only the size can be refused: 29 + 3 = 32, above the 31 bytes of legacy advertising.
        long_data[0] = 28;
        co_buf_t* b = buf(long_data);
        EXPECT_EQ(GAP_ERR_ADV_DATA_INVALID, gapm_le_set_adv_data(idx, b));
        co_buf_release(b);
        // The length byte promises 5 more bytes where only 2 follow.
        b = buf({5, 0x09, 'a'});
        EXPECT_EQ(GAP_ERR_ADV_DATA_INVALID, gapm_le_set_adv_data(idx, b));
        co_buf_release(b);
        b = buf({2, 0x09, 'a'});
        ASSERT_EQ(0, gapm_le_set_adv_data(idx, b));
        // The first data set has not been pumped yet, so it still occupies the activity. Busy
        // means to try later, while a disallowed call needs another state first.
        EXPECT_EQ(GAP_ERR_BUSY, gapm_le_set_adv_data(idx, b));  // one procedure at a time
        EXPECT_EQ(GAP_ERR_BUSY, gapm_stop_activity(idx));
        co_buf_release(b);
        pump();
        EXPECT_EQ(1u, log.size());  // only the data set that was taken
        EXPECT_EQ(GAPM_ACTV_STARTED, gapm_actv_get_state(idx));
    });
}

TEST_F(GapmLeTest, ControllerRefusingTheSetFreesTheSlotWithTheHciStatus)
{
    run([&] {
        ctrl.status[0x2036] = 0x12;  // invalid HCI parameters
        const gapm_le_adv_create_param_t p = default_adv();
        // The call itself succeeds, since the controller's refusal becomes known only in the pump.
        // It then arrives as the completion status 0x12 + 0x90 = 0xA2, with no created line before
        // it.
        ASSERT_EQ(0, gapm_le_create_adv_legacy(3, GAPM_STATIC_ADDR, &p, &kAdvCbs));
        pump();
        EXPECT_EQ(std::vector<std::string>{"proc_cmp meta=3 proc=0 idx=0 st=0xA2"}, log);
        EXPECT_EQ(GAPM_ACTV_FREE, gapm_actv_get_state(0));
        // A failed start leaves the set created, ready to start again.
        ctrl.status.erase(0x2036);
        // Creation works again, and now the enable command is made to fail instead. Its status
        // 0x0C is reported as 0x9C.
        ctrl.status[0x2039] = 0x0C;
        const uint8_t idx = 0;
        ASSERT_EQ(0, gapm_le_create_adv_legacy(3, GAPM_STATIC_ADDR, &p, &kAdvCbs));
        pump();
        const gapm_le_adv_param_t sp = {0, 0, 0};
        ASSERT_EQ(0, gapm_le_start_adv(idx, &sp));
        pump();
        EXPECT_EQ("proc_cmp meta=3 proc=4 idx=0 st=0x9C", log.back());
        EXPECT_EQ(GAPM_ACTV_CREATED, gapm_actv_get_state(idx));
    });
}

TEST_F(GapmLeTest, ConnectionOnTheSetStopsItAndNamesItInTheRequest)
{
    run([&] {
        const uint8_t idx = started_adv();
        peer_connects(0x0040, idx);
        // No stop was requested, so there is a stopped line but no procedure completion. The set
        // stays created and could be started again.
        EXPECT_EQ(std::vector<std::string>{"stopped meta=7 idx=0 reason=0x00"}, log);
        ASSERT_TRUE(app.has("le_connection_req 0 actv=0 role=1"));
        EXPECT_EQ(GAPM_ACTV_CREATED, gapm_actv_get_state(idx));
    });
}

TEST_F(GapmLeTest, InitiatingCreatesAtOnceAndEndsWithTheConnection)
{
    run([&] {
        // Starts at 0xFF so that the check for 0 shows the call has written the index.
        uint8_t idx = 0xFF;
        ASSERT_EQ(0, gapm_le_create_init(9, GAPM_STATIC_ADDR, &kInitCbs, &idx));
        EXPECT_EQ(0u, idx);
        EXPECT_TRUE(log.empty());  // reported from the kernel, not within the call
        pump();
        gapm_le_init_param_t ip = {};
        ip.prop = GAPM_INIT_PROP_1M_BIT;
        // Scan interval 160 and window 80 are 100 ms and 50 ms. The connection interval of 48 is
        // 60 ms, and the supervision timeout of 100 is 1 s.
        ip.scan_param_1m = {160, 80};
        ip.conn_param_1m = {48, 48, 0, 100, 5, 10};
        ip.peer_addr = {{1, 2, 3, 4, 5, 6}, 0};
        ASSERT_EQ(0, gapm_le_start_init(idx, GAPM_INIT_TYPE_DIRECT_CONN_EST, &ip));
        pump();
        // Filter policy, own address type, peer type and address come first, then the PHY mask 01
        // with one block of scan and connection values, each 2 bytes with the low byte first (160
        // is A0 00).
        EXPECT_EQ("00 00 00 01 02 03 04 05 06 01 A0 00 50 00 30 00 30 00 00 00 64 00 05 00 0A 00",
                  hex(ctrl.sent(0x2043)[0]));
        // A second initiating at once is not possible on one controller.
        uint8_t other = 0;
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapm_le_create_init(1, GAPM_STATIC_ADDR, &kInitCbs, &other));
        peer_connects(0x0041, 0, 0);  // central role
        // The start completes before the connection exists. The connection itself is reported by
        // the stopped line with reason 0.
        const std::vector<std::string> want = {"created meta=9 idx=0 tx=0", "proc_cmp meta=9 proc=1 idx=0 st=0x00",
                                               "proc_cmp meta=9 proc=4 idx=0 st=0x00",
                                               "stopped meta=9 idx=0 reason=0x00"};
        EXPECT_EQ(want, log);
        EXPECT_TRUE(app.has("le_connection_req 0 actv=0 role=0"));
        // The connection ends the initiating but not the activity, which keeps its index until it
        // is deleted.
        ASSERT_EQ(0, gapm_delete_activity(idx));
        pump();
        EXPECT_EQ("proc_cmp meta=9 proc=6 idx=0 st=0x00", log.back());
        EXPECT_EQ(GAPM_ACTV_FREE, gapm_actv_get_state(idx));
    });
}

TEST_F(GapmLeTest, ResolvingListRefusesChangesWhileAdvertisingAndTakesThemAfter)
{
    run([&] {
        static std::vector<uint16_t> done;
        done.clear();
        const gapm_proc_cmp_cb cb = [](uint32_t, uint16_t st) { done.push_back(st); };
        gapm_le_list_ral_entry_t e = {};
        e.addr = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 0};
        // Each key has a single byte set, at opposite ends, so swapped keys or a reversed byte
        // order would show in the command.
        e.peer_irk.key[0] = 0xAA;
        e.local_irk.key[15] = 0xBB;
        const uint8_t idx = started_adv();
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapm_le_list_add_ral(GAPM_LE_LIST_ADD, &e));
        // Stopping is enough to allow changes. The set still exists, so it is running advertising
        // that blocks the list, not a created activity.
        ASSERT_EQ(0, gapm_stop_activity(idx));
        pump();
        // The mode can be set only for a listed address, so the entry has to be added first.
        EXPECT_EQ(GAP_ERR_NOT_FOUND, gapm_le_list_set_privacy_mode(GAPM_LE_LIST_SET_PRIVACY_MODE, &e.addr,
                                                                     GAP_PRIV_TYPE_DEVICE, cb));
        ASSERT_EQ(0, gapm_le_list_add_ral(GAPM_LE_LIST_ADD, &e, cb));
        pump();
        EXPECT_EQ("00 11 22 33 44 55 66 AA 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                  "00 00 00 00 BB",
                  hex(ctrl.sent(0x2027)[0]));
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, gapm_le_list_add_ral(GAPM_LE_LIST_ADD, &e, cb));  // listed already
        ASSERT_EQ(0, gapm_le_list_set_privacy_mode(GAPM_LE_LIST_SET_PRIVACY_MODE, &e.addr, GAP_PRIV_TYPE_DEVICE, cb));
        pump();
        EXPECT_EQ("00 11 22 33 44 55 66 01", hex(ctrl.sent(0x204E)[0]));
        // Starts at 0, so that the value 1 found afterwards must come from the lookup.
        uint8_t mode = 0;
        EXPECT_TRUE(gapm_le_list_ral_has(&e.addr, &mode));
        EXPECT_EQ(GAP_PRIV_TYPE_DEVICE, mode);
        // The two accepted changes completed with 0. The refused calls that passed the same
        // callback did not run it.
        EXPECT_EQ((std::vector<uint16_t>{0, 0}), done);
    });
}

}  // namespace
