// The BR/EDR connection, inquiry scan and page scan applets against the
// kit's calls recorded at the applet boundary: the bond chain of a
// connection request, the pairing record, the EIR bytes, and the scan
// activities' start, stop and restart.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "applet_bt_connection.h"
#include "applet_bt_inquiry_scan.h"
#include "applet_bt_page_scan.h"
#include "board_fixture.h"
#include "bt_kit_fake.h"
#include "co_buf.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "utils.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// ---- a bond data provider answering inside load from its records --------------------------------

struct BondStore {
    // Handed over when the provider is bound. A test may also call it directly to play an answer
    // nobody asked for.
    bond_data_prov_cb_data cb = nullptr;
    bool known = false;                 // answer to BOND_DATA_TYPE_ALL
    std::map<uint16_t, Bytes> records;  // by type
    // Types in the order they were requested, which is how the tests see the path taken through
    // the bond chain.
    std::vector<uint16_t> loads;
    // Address and data are copies, because the pointers passed to store need not stay valid after
    // the call.
    struct Stored {
        uint16_t id;
        uint16_t type;
        gap_bdaddr_t addr;
        Bytes data;
    };
    std::vector<Stored> stored;
};
BondStore g_bond;

const bond_data_prov_intf_t kBond = {
    [](uint16_t, bond_data_prov_cb_data cb) { g_bond.cb = cb; },
    [](uint16_t id, uint16_t type, uint8_t conidx) {
        // Noted before answering, because the answer can make the applet load the next record from
        // inside this call. Noted afterwards, the nested loads would appear in reverse order.
        g_bond.loads.push_back(type);
        if (type == BOND_DATA_TYPE_ALL) {
            // The answer for ALL is a bare yes or no in the flag, with no data attached.
            g_bond.cb(id, type, conidx, g_bond.known, 0, nullptr);
            return;
        }
        auto it = g_bond.records.find(type);
        if (it == g_bond.records.end()) {
            // A missing record is still answered, with the flag false and a null pointer. Without
            // an answer the connection would never be confirmed.
            g_bond.cb(id, type, conidx, false, 0, nullptr);
        } else {
            g_bond.cb(id, type, conidx, true, (uint16_t)it->second.size(), it->second.data());
        }
    },
    [](uint16_t id, uint16_t type, const gap_bdaddr_t* p_addr, uint16_t length, const void* p_data) {
        const uint8_t* p = static_cast<const uint8_t*>(p_data);
        g_bond.stored.push_back({id, type, *p_addr, Bytes(p, p + length)});
    }};

class BtAppletTest : public zv_test::BoardTest {
 protected:
    void SetUp() override
    {
        bt_fake::reset();
        g_bond = {};
    }
    // Runs body on a fresh heap and peer table; every host-stack buffer the
    // body took is given back by its end.
    void run(std::function<void()> body)
    {
        run_ok([&] {
            ke_mem_init();
            utils_init();
            // Taken after the heap is set up and before the body, so the difference at the end
            // belongs to the body alone.
            const uint32_t baseline = ke_mem_used(KE_MEM_KE_MSG);
            body();
            EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), baseline) << "a host-stack buffer was not given back";
        });
    }
    // Leaves the recorded outputs in place, so the result grows through a test until outputs is
    // cleared. A scan that starts and stops reads as {1} first and {1}, {0} later.
    static std::vector<Bytes> outputs_of(uint16_t type)
    {
        std::vector<Bytes> v;
        for (const auto& o : bt_fake::outputs) {
            if (o.type == type) {
                v.push_back(o.bytes);
            }
        }
        return v;
    }
};

// ---- the connection applet --------------------------------------------------------------------

const component_mediator_intf_t* const con = &applet_bt_connection_mediator_intf;
// The first byte is printed first, so the log shows this peer as 11:22:33:44:55:66.
const gap_bdaddr_t kPeer = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 0};

void connect_peer(uint8_t conidx)
{
    // Enters through the merged callback table, as the stack would, so the applet must have been
    // configured before.
    utils_cb_gap_get()->p_con_req_cbs->bt_connection_req(conidx, 0, 0, false, &kPeer);
}

class BtConnectionTest : public BtAppletTest {
 protected:
    void boot(bool with_bond = true)
    {
        con->configure(nullptr, bt_fake::cb_event);
        con->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &bt_fake::kConsole);
        if (with_bond) {
            con->bind(COMPONENT_TYPE_BOND_DATA_PROVIDER, &kBond);
        }
    }
};

TEST_F(BtConnectionTest, RegistersItsBrEdrHandlersWithTheMergedTables)
{
    run([] {
        con->configure(nullptr, bt_fake::cb_event);
        const gapm_callbacks_t* cbs = utils_cb_gap_get();
        ASSERT_NE(cbs->p_con_req_cbs, nullptr);
        EXPECT_NE(cbs->p_con_req_cbs->bt_connection_req, nullptr);
        EXPECT_NE(cbs->p_con_req_cbs->bt_periph_connection_estab, nullptr);
        ASSERT_NE(cbs->p_bt_config_cbs, nullptr);
        // The table is registered but this slot stays empty, so its user has to check the slot and
        // not just the table.
        EXPECT_EQ(cbs->p_bt_config_cbs->cb_role_changed, nullptr);
        ASSERT_NE(cbs->p_info_cbs, nullptr);
        // A BR/EDR link's disconnection reaches this applet through the
        // per-transport dispatcher.
        connect_peer(2);
        // Drops the connect event, so the single event counted below must be the disconnection.
        bt_fake::events.clear();
        cbs->p_info_cbs->disconnected(2, 0, 0x13);
        ASSERT_EQ(bt_fake::events.size(), 1u);
        EXPECT_EQ(bt_fake::events[0].type, COMPONENT_EVENT_DISCONNECTED);
    });
}

// The bond chain: which records exist decides the loads and what the
// confirmation carries.
struct ChainCase {
    const char* name;
    bool known;
    bool has_connection;
    bool has_security;
    std::vector<uint16_t> loads;
    bool cfm_with_data;
    const char* line;
};

TEST_F(BtConnectionTest, TheBondChainDecidesTheConfirmation)
{
    // The connection record is optional: the chain goes on to the security record without it. The
    // security record decides, as without it the link is confirmed with NULL even for a known
    // peer.
    const ChainCase cases[] = {
        {"not paired", false, false, false, {BOND_DATA_TYPE_ALL}, false, "Device is not paired (conidx = 1)"},
        {"no security record", true, true, false,
         {BOND_DATA_TYPE_ALL, BOND_DATA_TYPE_CONNECTION, BOND_DATA_TYPE_SECURITY}, false,
         "Device is paired (conidx = 1)"},
        {"no connection record", true, false, true,
         {BOND_DATA_TYPE_ALL, BOND_DATA_TYPE_CONNECTION, BOND_DATA_TYPE_SECURITY}, true,
         "Device is paired (conidx = 1)"},
        {"both records", true, true, true, {BOND_DATA_TYPE_ALL, BOND_DATA_TYPE_CONNECTION, BOND_DATA_TYPE_SECURITY},
         true, "Device is paired (conidx = 1)"},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not once per case, so the recorders have to be reset inside
        // the loop.
        bt_fake::reset();
        g_bond = {};
        g_bond.known = c.known;
        // The values differ from one another, so two fields swapped on the way into the
        // confirmation would show.
        gapc_bond_data_updated_t upd = {0x01020304, 0x0A0B0C0D, 0x10, 0x20, 0x30, 1, 2, 3, 0x40, 0x50, 0x60};
        if (c.has_connection) {
            g_bond.records[BOND_DATA_TYPE_CONNECTION] = Bytes((uint8_t*)&upd, (uint8_t*)&upd + sizeof upd);
        }
        if (c.has_security) {
            // Pairing level 4, followed by 1 for a known encryption key. Both are looked for in
            // the confirmation below.
            g_bond.records[BOND_DATA_TYPE_SECURITY] = {4, 1};
        }
        run([&] {
            boot();
            // The provider answers inside load, so all the loads and the confirmation have
            // happened by the time this returns.
            connect_peer(1);
            EXPECT_EQ(g_bond.loads, c.loads);
            ASSERT_EQ(bt_fake::take(), (Lines{c.cfm_with_data ? "connection_cfm(1,data)" : "connection_cfm(1,NULL)"}));
            // Picks out the text lines without removing anything, because the connected and paired
            // outputs are still needed below.
            const Lines lines = [] {
                Lines l;
                for (const auto& o : bt_fake::outputs) {
                    if (o.type == OUTPUT_TYPE_STRING) {
                        l.push_back(o.text);
                    }
                }
                return l;
            }();
            EXPECT_EQ(lines, (Lines{"Connection requested (conidx = 1, 11:22:33:44:55:66)", c.line}));
            EXPECT_EQ(outputs_of(OUTPUT_TYPE_CONNECTED), (std::vector<Bytes>{{1}}));
            // Paired is reported only along with restored data, although the log already calls a
            // peer without a security record paired.
            EXPECT_EQ(outputs_of(OUTPUT_TYPE_PAIRED).size(), c.cfm_with_data ? 1u : 0u);
            ASSERT_EQ(bt_fake::events.size(), 1u);
            EXPECT_EQ(bt_fake::events[0].type, COMPONENT_EVENT_CONNECTED);
            EXPECT_EQ(bt_fake::events[0].payload, Bytes{1});
            // The peer table follows the same rule: a known peer whose security record is missing
            // does not count as paired.
            EXPECT_EQ(utils_is_paired(1), c.cfm_with_data);
            EXPECT_FALSE(utils_is_low_energy(1));
            if (c.cfm_with_data) {
                const gapc_bond_data_t& d = bt_fake::cfm_data;
                EXPECT_EQ(d.pairing_lvl, 4);
                EXPECT_TRUE(d.enc_key_present);
                EXPECT_TRUE(utils_is_encryption_key_known(1));
                // Without a connection record these fields must be zero rather than leftover
                // memory, while level and key flag still come from the security record.
                const bool h = c.has_connection;
                EXPECT_EQ(d.local_sign_counter, h ? 0x01020304u : 0u);
                EXPECT_EQ(d.remote_sign_counter, h ? 0x0A0B0C0Du : 0u);
                EXPECT_EQ(d.gatt_start_hdl, h ? 0x10 : 0);
                EXPECT_EQ(d.gatt_end_hdl, h ? 0x20 : 0);
                EXPECT_EQ(d.svc_chg_hdl, h ? 0x30 : 0);
                EXPECT_EQ(d.cli_info, h ? 1 : 0);
                EXPECT_EQ(d.cli_feat, h ? 2 : 0);
                EXPECT_EQ(d.srv_feat, h ? 3 : 0);
                // Keys and the GAP handles are never restored from here.
                EXPECT_EQ(d.gap_start_hdl, 0);
                EXPECT_EQ(d.gap_end_hdl, 0);
                EXPECT_EQ(d.key_material_hdl, 0);
                EXPECT_EQ(d.local_csrk.key[0], 0);
            }
        });
    }
}

TEST_F(BtConnectionTest, WithoutABondDataProviderALinkIsConfirmedAtOnce)
{
    run([this] {
        boot(false);
        connect_peer(0);
        EXPECT_EQ(bt_fake::take(), (Lines{"connection_cfm(0,NULL)"}));
        EXPECT_EQ(outputs_of(OUTPUT_TYPE_CONNECTED), (std::vector<Bytes>{{0}}));
    });
}

TEST_F(BtConnectionTest, AStrayRecordAnswerWithoutAConfirmationBeingRebuiltIsIgnored)
{
    run([this] {
        boot();
        connect_peer(0);  // not paired: confirmed at once
        bt_fake::take();
        bt_fake::events.clear();
        const uint8_t sec[2] = {4, 1};
        gapc_bond_data_updated_t upd = {};
        // Answers come unrequested after the link has been confirmed. Acting on them would confirm
        // the link twice or mark an unpaired peer as paired, so nothing may change.
        g_bond.cb(49, BOND_DATA_TYPE_CONNECTION, 0, true, sizeof upd, &upd);
        g_bond.cb(49, BOND_DATA_TYPE_SECURITY, 0, true, sizeof sec, sec);
        EXPECT_TRUE(bt_fake::take().empty());
        EXPECT_TRUE(bt_fake::events.empty());
        EXPECT_FALSE(utils_is_paired(0));
    });
}

TEST_F(BtConnectionTest, APairingIsStoredWithItsLevelAndKeyFlag)
{
    run([this] {
        boot();
        connect_peer(3);
        // The peer table is given level and key flag before the event is sent, as the applet
        // stores a record holding both.
        utils_set_paired(3, 2);
        utils_set_encryption_key_known(3);
        bt_fake::outputs.clear();
        const component_event_paired_t paired = {3, 2};
        utils_forward_event(COMPONENT_EVENT_PAIRED, &paired);
        EXPECT_EQ(outputs_of(OUTPUT_TYPE_PAIRED).size(), 1u);
        ASSERT_EQ(g_bond.stored.size(), 1u);
        EXPECT_EQ(g_bond.stored[0].id, 49);
        EXPECT_EQ(g_bond.stored[0].type, BOND_DATA_TYPE_SECURITY);
        // The event names just the connection index, so the address must have been looked up from
        // the connection request.
        EXPECT_EQ(memcmp(g_bond.stored[0].addr.addr, kPeer.addr, 6), 0);
        // Level 2, then 1 for the known key: the same two-byte layout that the bond chain reads
        // back on a later connection.
        EXPECT_EQ(g_bond.stored[0].data, (Bytes{2, 1}));
        // Events it did not ask for do not reach it.
        utils_forward_event(COMPONENT_EVENT_CONNECTED, &paired);
        EXPECT_EQ(g_bond.stored.size(), 1u);
    });
}

TEST_F(BtConnectionTest, DisconnectionReportsAndFreesThePeerAlsoWithoutAnOutputProvider)
{
    run([] {
        // No output provider is bound, so connecting and disconnecting must both work without one.
        con->configure(nullptr, bt_fake::cb_event);
        connect_peer(1);
        // Proves that the peer has an entry first. Otherwise the null after the disconnection
        // would say nothing about it being freed.
        ASSERT_NE(utils_get_addr(1), nullptr);
        bt_fake::events.clear();
        utils_cb_gap_get()->p_info_cbs->disconnected(1, 0, 0x13);
        ASSERT_EQ(bt_fake::events.size(), 1u);
        EXPECT_EQ(bt_fake::events[0].type, COMPONENT_EVENT_DISCONNECTED);
        EXPECT_EQ(bt_fake::events[0].payload, Bytes{1});
        EXPECT_EQ(utils_get_addr(1), nullptr);
        EXPECT_TRUE(bt_fake::outputs.empty());
    });
}

TEST_F(BtConnectionTest, DisconnectAndRoleSwitchControls)
{
    run([this] {
        boot();
        const uint8_t conidx = 2;
        // No peer was connected in this test. Both controls take the connection index from their
        // argument and pass it on to the kit.
        con->control(COMPONENT_CONTROL_DISCONNECT, &conidx);
        const applet_bt_connection_role_switch_t rs = {2};
        con->control(APPLET_BT_CONNECTION_CONTROL_ROLE_SWITCH, &rs);
        EXPECT_EQ(bt_fake::take(), (Lines{"disconnect(2,0xA3)", "switch_role(2,0)"}));
        bt_fake::outputs.clear();
        utils_cb_gap_get()->p_info_cbs->disconnected(2, 0, 0x16);
        EXPECT_EQ(bt_fake::lines(), (Lines{"Disconnection reason: 0x16"}));
    });
}

// ---- the scan applets -------------------------------------------------------------------------

// What tells the two scan applets apart in a test.
struct ScanKind {
    const char* name;
    const component_mediator_intf_t* intf;
    uint16_t output;
    const char* create;
    const char* start;
    // A function rather than a pointer, because the fake has no callback table until the applet
    // registers one. It is read afresh at each call.
    const gapm_actv_cb_t* (*cbs)();
};

const ScanKind kInquiry = {"inquiry", &applet_bt_inquiry_scan_mediator_intf, OUTPUT_TYPE_INQUIRY_SCAN,
                           "create_inquiry_scan", "start_inquiry_scan",
                           [] { return &bt_fake::inquiry_cbs->hdr; }};
const ScanKind kPage = {"page", &applet_bt_page_scan_mediator_intf, OUTPUT_TYPE_PAGE_SCAN, "create_page_scan",
                        "start_page_scan", [] { return &bt_fake::page_cbs->hdr; }};

class BtScanTest : public BtAppletTest {
 protected:
    static void boot(const ScanKind& k)
    {
        k.intf->configure(nullptr, nullptr);
        k.intf->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &bt_fake::kConsole);
    }
    static std::string start_line(const ScanKind& k, int idx) { return std::string(k.start) + "(" + std::to_string(idx) + ")"; }
    // 5 is the activity index the tests give the fake through next_actv_idx, so a test that uses
    // this helper has to set that first.
    static void cmp(const ScanKind& k, uint8_t proc, uint16_t status = 0) { k.cbs()->proc_cmp(0, proc, 5, status); }
    static void stopped(const ScanKind& k) { k.cbs()->stopped(0, 5, 0); }
};

TEST_F(BtScanTest, StartStopAndRestartOfBothScans)
{
    for (const ScanKind* k : {&kInquiry, &kPage}) {
        SCOPED_TRACE(k->name);
        bt_fake::reset();
        // Has to follow the reset, and the index must agree with the 5 used by cmp and stopped.
        bt_fake::next_actv_idx = 5;
        run([&] {
            boot(*k);
            // STOP without an activity does nothing.
            k->intf->control(COMPONENT_CONTROL_STOP, nullptr);
            EXPECT_TRUE(bt_fake::take().empty());
            k->intf->control(COMPONENT_CONTROL_START, nullptr);
            EXPECT_EQ(bt_fake::take(), (Lines{k->create, start_line(*k, 5)}));
            cmp(*k, GAPM_BT_ACTV_START);
            // Scanning is reported on the completion of the start, not on the request, as the
            // value 1.
            EXPECT_EQ(outputs_of(k->output), (std::vector<Bytes>{{1}}));
            // A second START while it scans is ignored.
            k->intf->control(COMPONENT_CONTROL_START, nullptr);
            EXPECT_TRUE(bt_fake::take().empty());
            k->intf->control(COMPONENT_CONTROL_STOP, nullptr);
            EXPECT_EQ(bt_fake::take(), (Lines{"stop(5)"}));
            cmp(*k, GAPM_BT_ACTV_STOP);
            // A stop has two answers: the procedure's completion and the stopped callback. After
            // both, the output has gone to 0 and exactly one delete has been issued.
            stopped(*k);
            EXPECT_EQ(outputs_of(k->output), (std::vector<Bytes>{{1}, {0}}));
            EXPECT_EQ(bt_fake::take(), (Lines{"delete(5)"}));
            cmp(*k, GAPM_BT_ACTV_DELETE);
            EXPECT_TRUE(bt_fake::take().empty());
            // Deleted: START works again.
            k->intf->control(COMPONENT_CONTROL_START, nullptr);
            // A new activity is created instead of the old one being started again, since that one
            // has been deleted.
            EXPECT_EQ(bt_fake::take(), (Lines{k->create, start_line(*k, 5)}));
        });
    }
}

TEST_F(BtScanTest, AStartWhileTheActivityIsStoppingIsIssuedOnceItIsDeleted)
{
    for (const ScanKind* k : {&kInquiry, &kPage}) {
        SCOPED_TRACE(k->name);
        bt_fake::reset();
        bt_fake::next_actv_idx = 5;
        run([&] {
            boot(*k);
            k->intf->control(COMPONENT_CONTROL_START, nullptr);
            cmp(*k, GAPM_BT_ACTV_START);
            k->intf->control(COMPONENT_CONTROL_STOP, nullptr);
            bt_fake::take();
            // A disconnection's restart comes before the stop has ended.
            applet_bt_inquiry_scan_start_t start = {nullptr, "abc", nullptr};
            // The inquiry scan gets a name here, so that the response data can later show whether
            // the kept start still had its parameters.
            k->intf->control(COMPONENT_CONTROL_START, k == &kInquiry ? (const void*)&start : nullptr);
            EXPECT_TRUE(bt_fake::take().empty());
            cmp(*k, GAPM_BT_ACTV_STOP);
            stopped(*k);
            EXPECT_EQ(bt_fake::take(), (Lines{"delete(5)"}));
            // The kept start waits for the deletion, not just for the stop, so two activities
            // never exist side by side.
            cmp(*k, GAPM_BT_ACTV_DELETE);
            EXPECT_EQ(bt_fake::take(), (Lines{k->create, start_line(*k, 5)}));
            if (k == &kInquiry) {
                // The length byte 4 covers the type byte and the three letters. The name given
                // while the old activity was stopping has survived until now.
                EXPECT_EQ(bt_fake::eir, (Bytes{4, 9, 'a', 'b', 'c'}));
            }
            cmp(*k, GAPM_BT_ACTV_START);
            EXPECT_EQ(outputs_of(k->output), (std::vector<Bytes>{{1}, {0}, {1}}));
        });
    }
}

TEST_F(BtScanTest, AStopAfterAKeptStartLeavesTheScanStopped)
{
    bt_fake::next_actv_idx = 5;
    run([] {
        boot(kPage);
        kPage.intf->control(COMPONENT_CONTROL_START, nullptr);
        cmp(kPage, GAPM_BT_ACTV_START);
        kPage.intf->control(COMPONENT_CONTROL_STOP, nullptr);
        kPage.intf->control(COMPONENT_CONTROL_START, nullptr);
        // The second STOP finds the scan already stopping. Its effect is to cancel the START kept
        // one line earlier.
        kPage.intf->control(COMPONENT_CONTROL_STOP, nullptr);
        bt_fake::take();
        // No completion of the stop procedure is played here, so the delete that follows results
        // from the stopped callback alone.
        stopped(kPage);
        cmp(kPage, GAPM_BT_ACTV_DELETE);
        // The deletion has completed, yet no create follows it, which shows that the kept start is
        // gone.
        EXPECT_EQ(bt_fake::take(), (Lines{"delete(5)"}));
    });
}

TEST_F(BtScanTest, AFailedStartIsNotReportedAsScanningAndItsActivityIsDeleted)
{
    for (const ScanKind* k : {&kInquiry, &kPage}) {
        // A start can be refused by the call's return value or fail later in its completion. Both
        // have to clean up in the same way.
        for (bool in_the_call : {false, true}) {
            SCOPED_TRACE(std::string(k->name) + (in_the_call ? " refused in the call" : " failed later"));
            bt_fake::reset();
            bt_fake::next_actv_idx = 5;
            run([&] {
                boot(*k);
                if (in_the_call) {
                    // Faults are keyed by the name of the kit call. The create still succeeds, so
                    // an activity exists that has to be deleted.
                    bt_fake::status[k->start] = GAP_ERR_INVALID_PARAM;
                }
                k->intf->control(COMPONENT_CONTROL_START, nullptr);
                if (!in_the_call) {
                    cmp(*k, GAPM_BT_ACTV_START, GAP_ERR_UNEXPECTED);
                }
                EXPECT_EQ(bt_fake::take(), (Lines{k->create, start_line(*k, 5), "delete(5)"}));
                EXPECT_TRUE(outputs_of(k->output).empty());
                cmp(*k, GAPM_BT_ACTV_DELETE);
                // The refusal stays in force until cleared, and the start below must be able to
                // succeed to show that the applet has recovered.
                bt_fake::status.clear();
                k->intf->control(COMPONENT_CONTROL_START, nullptr);
                EXPECT_EQ(bt_fake::take(), (Lines{k->create, start_line(*k, 5)}));
            });
        }
    }
}

TEST_F(BtScanTest, TheInquiryScanStartsWithItsDefaultsAndTheNameInTheResponse)
{
    run([] {
        boot(kInquiry);
        const applet_bt_inquiry_scan_start_t start = {nullptr, "abc", nullptr};
        kInquiry.intf->control(COMPONENT_CONTROL_START, &start);
        // 0x04 counts the type byte and three letters, and 0x09 marks a complete name, in contrast
        // to the 0x08 of a shortened one.
        EXPECT_EQ(bt_fake::eir, (Bytes{0x04, 0x09, 'a', 'b', 'c'}));
        const gapm_bt_inquiry_scan_param_t& p = bt_fake::inquiry_params;
        EXPECT_EQ(p.type, GAPM_INQUIRY_GENERAL);
        EXPECT_TRUE(p.interlaced);
        EXPECT_EQ(p.interval, 0x0140);
        EXPECT_EQ(p.window, 0x0020);
        EXPECT_EQ(p.duration_s, 0);
    });
}

TEST_F(BtScanTest, ANameTooLongForTheResponseGoesInShortened)
{
    run([] {
        boot(kInquiry);
        const std::string name(300, 'n');
        const applet_bt_inquiry_scan_start_t start = {nullptr, name.c_str(), nullptr};
        kInquiry.intf->control(COMPONENT_CONTROL_START, &start);
        // An assertion, since the checks below index into the data and need it to be there.
        ASSERT_EQ(bt_fake::eir.size(), (size_t)GAPM_BT_EIR_MAX);
        // The length byte does not count itself, hence one less than the size. With the type byte
        // also taken off, GAPM_BT_EIR_MAX - 2 letters of the name fit.
        EXPECT_EQ(bt_fake::eir[0], GAPM_BT_EIR_MAX - 1);
        EXPECT_EQ(bt_fake::eir[1], 0x08);
        EXPECT_EQ(bt_fake::eir.back(), 'n');
    });
}

TEST_F(BtScanTest, ReadyEirDataAndParametersAreUsedAsGivenAndTheCallerKeepsItsBuffer)
{
    run([] {
        boot(kInquiry);
        co_buf_t* p_buf = nullptr;
        ASSERT_EQ(co_buf_alloc(&p_buf, 0, 3, 0), CO_BUF_ERR_NO_ERROR);
        // A complete entry: length 2, a type byte and one value byte. It must be passed on without
        // a name being added to it.
        memcpy(co_buf_data(p_buf), "\x02\x0A\x04", 3);
        const gapm_bt_inquiry_scan_param_t params = {GAPM_INQUIRY_LIMITED, false, 0x0800, 0x0012, 30};
        // Both a name and ready data are given. The data wins, so the name must not appear in the
        // response.
        const applet_bt_inquiry_scan_start_t start = {&params, "ignored", p_buf};
        kInquiry.intf->control(COMPONENT_CONTROL_START, &start);
        EXPECT_EQ(bt_fake::eir, (Bytes{0x02, 0x0A, 0x04}));
        EXPECT_EQ(bt_fake::inquiry_params.type, GAPM_INQUIRY_LIMITED);
        EXPECT_EQ(bt_fake::inquiry_params.duration_s, 30);
        EXPECT_EQ(co_buf_release(p_buf), CO_BUF_ERR_NO_ERROR);  // the last reference: the run's check sees it gone
    });
}

TEST_F(BtScanTest, ThePageScanAuthorisesEveryPeerWithItsDefaults)
{
    run([] {
        boot(kPage);
        // A null parameter selects the defaults, which are checked below.
        kPage.intf->control(COMPONENT_CONTROL_START, nullptr);
        const gapm_bt_page_scan_param_t& p = bt_fake::page_params;
        EXPECT_EQ(p.duration_s, 0);
        EXPECT_TRUE(p.interlaced);
        EXPECT_EQ(p.interval, 0x0140);
        EXPECT_EQ(p.window, 0x0020);
        EXPECT_TRUE(p.try_role_switch);
        // Called directly, as the stack would for an incoming page. The peer is unknown to the
        // applet here and must be let in nevertheless.
        EXPECT_TRUE(bt_fake::page_cbs->connection_authorize(0, 5, &kPeer, 0x240404));
    });
}

}  // namespace
