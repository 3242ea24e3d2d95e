// The security applet of the BR/EDR images against the kit's calls
// recorded at the applet boundary: BR/EDR pairing (IO capabilities, PIN
// code, passkey, link key kept and given back to a bonded peer), requests
// it cannot serve refused at once, a legacy LE pairing whose own LTK is
// kept apart from the peer's, and no key in any log line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "applet_security.h"
#include "board_fixture.h"
#include "bt_kit_fake.h"
#include "gapc_bt.h"
#include "hl_hci.h"
#include "ke_mem.h"
#include "utils.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// What the kit was answered, beyond the call lines.
std::string g_pin;
// Shared by four of the fakes below and overwritten by each, so a test has to compare or copy it
// before it triggers the next answer.
gap_sec_key_t g_reply_key;
// Controller answers held back until a test runs them, so a random number arrives after the
// command call has returned, as it would from a real controller.
std::vector<std::function<void()>> g_rand_answers;
uint8_t g_rand_next;

}  // namespace

using bt_fake::calls;

extern "C" {

// With the linker's --wrap option, a call to a symbol is bound to __wrap_ plus its name. That
// needs unmangled names, hence the extern "C". Returning 0 tells the applet that the request was
// accepted.
uint16_t __wrap_gapm_le_configure_security_level(uint8_t) { return 0; }
uint16_t __wrap_gapc_le_pairing_accept(uint8_t c, bool a, const gapc_pairing_t*, uint8_t)
{
    calls.push_back("pairing_accept(" + std::to_string(c) + "," + std::to_string(a) + ")");
    return 0;
}
uint16_t __wrap_gapc_le_pairing_provide_irk(uint8_t, const gap_sec_key_t*) { return 0; }
uint16_t __wrap_gapc_le_pairing_provide_tk(uint8_t c, bool a, const gap_sec_key_t*)
{
    // Only the connection and the accept flag are recorded, not the key, so a test can tell a
    // refusal from an answer.
    calls.push_back("provide_tk(" + std::to_string(c) + "," + std::to_string(a) + ")");
    return 0;
}
uint16_t __wrap_gapc_le_pairing_provide_ltk(uint8_t c, const gapc_ltk_t* p)
{
    g_reply_key = p->key;
    calls.push_back("provide_ltk(" + std::to_string(c) + ")");
    return 0;
}
uint16_t __wrap_gapc_pairing_provide_passkey(uint8_t c, bool a, uint32_t passkey)
{
    // The passkey may appear here: this is the list of kit calls, separate from the console lines
    // that the tests search for secrets.
    calls.push_back("provide_passkey(" + std::to_string(c) + "," + std::to_string(a) + "," + std::to_string(passkey) +
                    ")");
    return 0;
}
uint16_t __wrap_gapc_pairing_numeric_compare_rsp(uint8_t c, bool a)
{
    calls.push_back("numeric_compare_rsp(" + std::to_string(c) + "," + std::to_string(a) + ")");
    return 0;
}
uint16_t __wrap_gapc_le_encrypt_req_reply(uint8_t c, bool found, const gap_sec_key_t* p, uint8_t key_size)
{
    // Without a key the record is reset, so that the key of an earlier answer cannot pass for this
    // one.
    g_reply_key = p != nullptr ? *p : gap_sec_key_t{};
    calls.push_back("le_encrypt_req_reply(" + std::to_string(c) + "," + std::to_string(found) + "," +
                    std::to_string(key_size) + ")");
    return 0;
}
uint16_t __wrap_gapc_le_encrypt(uint8_t c, uint32_t, const gapc_ltk_t* p, gapc_proc_cmp_cb)
{
    // The completion callback is ignored, so the applet sees the encryption accepted but not
    // finished.
    g_reply_key = p->key;
    calls.push_back("le_encrypt(" + std::to_string(c) + ")");
    return 0;
}
uint16_t __wrap_gapc_le_bond(uint8_t c, const gapc_pairing_t*, uint32_t, gapc_proc_cmp_cb)
{
    calls.push_back("le_bond(" + std::to_string(c) + ")");
    return 0;
}
uint16_t __wrap_gapc_bt_pairing_provide_iocap(uint8_t c, bool a, uint8_t iocap, uint8_t auth, uint8_t, uint8_t,
                                              const void* p_oob_192, const void* p_oob_256)
{
    // The two out-of-band pointers are folded into one word, and any one of them being set gives
    // "oob".
    calls.push_back("provide_iocap(" + std::to_string(c) + "," + std::to_string(a) + "," + std::to_string(iocap) + "," +
                    std::to_string(auth) + "," + (p_oob_192 == nullptr && p_oob_256 == nullptr ? "no oob" : "oob") +
                    ")");
    return 0;
}
uint16_t __wrap_gapc_bt_pairing_provide_pin_code(uint8_t c, bool a, uint8_t len, const uint8_t* p_pin)
{
    // Built from pointer and length, because a PIN code comes with its length and need not end in
    // a terminator.
    g_pin.assign(reinterpret_cast<const char*>(p_pin), len);
    calls.push_back("provide_pin_code(" + std::to_string(c) + "," + std::to_string(a) + "," + std::to_string(len) + ")");
    return 0;
}
uint16_t __wrap_gapc_bt_encrypt_req_reply(uint8_t c, bool found, const gap_sec_key_t* p)
{
    g_reply_key = p != nullptr ? *p : gap_sec_key_t{};
    calls.push_back("bt_encrypt_req_reply(" + std::to_string(c) + "," + std::to_string(found) + ")");
    return 0;
}
uint16_t __wrap_gapc_bt_set_required_security_level(uint8_t c, uint8_t level)
{
    calls.push_back("set_required_security_level(" + std::to_string(c) + "," + std::to_string(level) + ")");
    return 0;
}
// The controller's random numbers: each command answered later with
// eight counting bytes.
uint16_t __wrap_hl_hci_cmd_send(uint16_t opcode, uint32_t metainfo, uint16_t, hl_hci_cmd_cb_t cb, void** pp_params)
{
    // Static, because the caller gets its address and may write the command's parameters there
    // after this function has returned. All commands share it and its content is not read.
    static uint8_t dummy[4];
    *pp_params = dummy;
    // Captured by value: the closure runs long after the parameters of this call are gone.
    g_rand_answers.push_back([=] {
        // Byte 0 stays 0, the status for success, and the random bytes follow. The first answer
        // after SetUp carries 0x80 to 0x87, the second 0x88 to 0x8F.
        uint8_t evt[9] = {0};
        for (int i = 1; i < 9; i++) {
            evt[i] = g_rand_next++;
        }
        cb(opcode, metainfo, evt, sizeof evt);
    });
    return 0;
}

}  // extern "C"

namespace {

// Requests from the application go through this table; what the kit asks goes through cbs() of the
// fixture.
const component_mediator_intf_t* const sec = &applet_security_mediator_intf;

// A bond data provider with room for one record. It is not sorted by peer, so every connection is
// given the same record.
struct Store {
    bond_data_prov_cb_data cb = nullptr;
    bool has = false;
    Bytes rec;
};
Store g_store;

const bond_data_prov_intf_t kStore = {
    [](uint16_t, bond_data_prov_cb_data cb) { g_store.cb = cb; },
    [](uint16_t id, uint16_t type, uint8_t conidx) {
        // Index 0xFF names no connection, so such a request gets no answer.
        if (conidx == 0xFF) {
            return;
        }
        // Answers before the get call returns, so the applet's callback runs nested inside its own
        // request. Without a record it is called all the same, with has false and length 0.
        g_store.cb(id, type, conidx, g_store.has, (uint16_t)g_store.rec.size(), g_store.rec.data());
    },
    [](uint16_t, uint16_t, const gap_bdaddr_t*, uint16_t length, const void* p) {
        g_store.has = true;
        // Copies the bytes, since the caller's buffer need not outlive the call.
        g_store.rec.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + length);
    }};

const gap_bdaddr_t kPeer = {{1, 2, 3, 4, 5, 6}, 0};

// Counting bytes from first on, so keys with different starts are easy to tell apart: key_of(0x30)
// begins 30 31 32 33.
gap_sec_key_t key_of(uint8_t first)
{
    gap_sec_key_t k;
    for (unsigned i = 0; i < GAP_KEY_LEN; i++) {
        k.key[i] = (uint8_t)(first + i);
    }
    return k;
}

// A key's bytes in the ways a log line could show them.
bool shows(const std::string& line, const gap_sec_key_t& k)
{
    std::string hex_up;
    std::string hex_lo;
    // Two hex digits and the terminator need three bytes.
    char b[4];
    for (uint8_t v : k.key) {
        snprintf(b, sizeof b, "%02X", v);
        hex_up += b;
        snprintf(b, sizeof b, "%02x", v);
        hex_lo += b;
    }
    // The first eight digits, four key bytes, are enough for a hit, so a line that prints only the
    // start of a key is found too. For key_of(0x30) the search is for "30313233".
    return line.find(hex_up.substr(0, 8)) != std::string::npos || line.find(hex_lo.substr(0, 8)) != std::string::npos;
}

class SecurityBtTest : public zv_test::BoardTest {
 protected:
    void SetUp() override
    {
        bt_fake::reset();
        g_store = {};
        g_pin.clear();
        g_reply_key = {};
        g_rand_answers.clear();
        // The random bytes start at 0x80, away from the test keys starting at 0x10 and 0x30, so a
        // mix-up of keys shows in the comparison.
        g_rand_next = 0x80;
    }
    void run(std::function<void()> body)
    {
        run_ok([&] {
            ke_mem_init();
            utils_init();
            body();
        });
    }
    // With store false the applet runs without any bond data provider, which is a case of its own
    // and not the same as an empty store.
    static void boot(bool store = true)
    {
        sec->configure(nullptr, bt_fake::cb_event);
        sec->bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &bt_fake::kConsole);
        if (store) {
            sec->bind(COMPONENT_TYPE_BOND_DATA_PROVIDER, &kStore);
        }
    }
    // Looked up on each use in the callbacks the applet registered, so it may be called only after
    // boot().
    static const gapc_security_cb_t& cbs() { return *utils_cb_gap_get()->p_sec_cbs; }
};

TEST_F(SecurityBtTest, ABrEdrPairingKeepsTheLinkKeyAndGivesItBackToTheBondedPeer)
{
    run([] {
        boot();
        // The last argument is false for the BR/EDR peers in these tests and true for the LE one;
        // the applet's choice of path hangs on it.
        utils_add_peer(1, reinterpret_cast<const gap_addr_t*>(kPeer.addr), 0, false);
        cbs().info_req(1, 0, GAPC_INFO_BT_IOCAP);
        cbs().peer_iocap(1, 0, 1, 5, false);
        // Confirmed by the applet straight away, with no user in between: the answer in the list
        // below is accept = 1.
        cbs().numeric_compare_req(1, 0, 123456);
        gapc_pairing_keys_t keys = {};
        // States which members of keys are valid; here the link key and no LE key.
        keys.valid_key_bf = GAP_KDIST_LINKKEY;
        keys.pairing_lvl = 1;
        keys.link_key = key_of(0x30);
        // The kit delivers the key first and reports success afterwards, and the record is checked
        // only once both have come.
        cbs().key_received(1, 0, &keys);
        cbs().pairing_succeed(1, 0, 1, true, 4);
        EXPECT_EQ(bt_fake::take(), (Lines{"provide_iocap(1,1,3,4,no oob)", "numeric_compare_rsp(1,1)"}));
        ASSERT_TRUE(g_store.has);
        EXPECT_TRUE(utils_is_paired(1));
        EXPECT_TRUE(utils_is_encryption_key_known(1));
        ASSERT_FALSE(bt_fake::events.empty());
        EXPECT_EQ(bt_fake::events.back().type, COMPONENT_EVENT_PAIRED);
        EXPECT_EQ(bt_fake::events.back().status, 0);

        // The bonded peer comes back and asks for its link key.
        bt_fake::events.clear();
        cbs().bt_encrypt_req(1, 0);
        // The answer travelled through the store: the applet fetched the record and found a link
        // key in it.
        EXPECT_EQ(bt_fake::take(), (Lines{"bt_encrypt_req_reply(1,1)"}));
        EXPECT_EQ(memcmp(g_reply_key.key, key_of(0x30).key, GAP_KEY_LEN), 0);
        // Its encryption is not the LE applets' business.
        cbs().auth_info(1, 0, 1, true, 16);
        EXPECT_TRUE(bt_fake::events.empty());

        // The two lines that must be present also show that the log was written at all; without
        // them the search for the key could pass on an empty list.
        const Lines lines = bt_fake::lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Peer IO capabilities (conidx = 1, iocap = 1, auth_req_bf = 5, oob_present = 0)"),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "BT encryption request (conidx = 1)"), lines.end());
        for (const std::string& l : lines) {
            EXPECT_FALSE(shows(l, key_of(0x30))) << l;
        }
    });
}

TEST_F(SecurityBtTest, ARecordWithoutALinkKeyIsAnsweredNotFound)
{
    run([] {
        boot();
        utils_add_peer(1, reinterpret_cast<const gap_addr_t*>(kPeer.addr), 0, false);
        // First case: the store answers that it has nothing.
        cbs().bt_encrypt_req(1, 0);  // no record
        applet_security_bond_data_t rec = {};
        // Second case: a record exists, but its flags name only the LE encryption key. The applet
        // must go by the flags and not by the mere existence of a record.
        rec.keys.valid_key_bf = GAP_KDIST_ENCKEY;
        g_store.has = true;
        g_store.rec.assign(reinterpret_cast<uint8_t*>(&rec), reinterpret_cast<uint8_t*>(&rec) + sizeof rec);
        cbs().bt_encrypt_req(1, 0);  // a record of LE keys only
        EXPECT_EQ(bt_fake::take(), (Lines{"bt_encrypt_req_reply(1,0)", "bt_encrypt_req_reply(1,0)"}));
    });
}

TEST_F(SecurityBtTest, PinCodeAndPasskeyComeFromTheSettingsAndAreNeverPrinted)
{
    run([] {
        boot();
        cbs().info_req(2, 0, GAPC_INFO_BT_PIN_CODE);
        cbs().info_req(2, 0, GAPC_INFO_BT_PASSKEY);
        // One setting in two forms: the PIN code goes out as six characters, the passkey as a
        // number.
        EXPECT_EQ(bt_fake::take(), (Lines{"provide_pin_code(2,1,6)", "provide_passkey(2,1,731902)"}));
        EXPECT_EQ(g_pin, "731902");
        for (const std::string& l : bt_fake::lines()) {
            EXPECT_EQ(l.find("731902"), std::string::npos) << l;
        }
    });
}

TEST_F(SecurityBtTest, RequestsThisDeviceCannotServeAreRefusedAtOnce)
{
    run([] {
        // No store is bound, so the link key request further down has to be answered without
        // asking one.
        boot(false);
        cbs().info_req(0, 0, GAPC_INFO_TK_ENTERED);
        cbs().info_req(0, 0, GAPC_INFO_TK_OOB);
        cbs().info_req(0, 0, GAPC_INFO_PASSKEY_ENTERED);
        utils_add_peer(1, reinterpret_cast<const gap_addr_t*>(kPeer.addr), 0, false);
        cbs().bt_encrypt_req(1, 0);  // no bond data provider: no key can be known
        // Every request gets a negative answer. Silence would leave the kit waiting for a reply
        // that cannot come.
        EXPECT_EQ(bt_fake::take(), (Lines{"provide_tk(0,0)", "provide_tk(0,0)", "provide_passkey(0,0,0)",
                                          "bt_encrypt_req_reply(1,0)"}));
    });
}

TEST_F(SecurityBtTest, ALegacyPairingKeepsItsOwnLtkApartFromThePeers)
{
    run([] {
        boot();
        utils_add_peer(0, reinterpret_cast<const gap_addr_t*>(kPeer.addr), 0, true);
        cbs().pairing_req(0, 0, 1);
        // The applet builds its own LTK from controller random numbers, so nothing is provided
        // until the held answers have been run.
        cbs().ltk_req(0, 0, 16);
        // An answer may send the next command, which appends to this list while it runs. It is
        // therefore copied and removed before it is called, and the loop goes on until no command
        // is left.
        while (!g_rand_answers.empty()) {
            auto answer = g_rand_answers.front();
            g_rand_answers.erase(g_rand_answers.begin());
            answer();
        }
        // Copied at once, since the next reply overwrites the shared record.
        const gap_sec_key_t ours = g_reply_key;  // what the kit was given to distribute
        gapc_pairing_keys_t keys = {};
        keys.valid_key_bf = GAP_KDIST_ENCKEY;
        keys.pairing_lvl = 1;
        keys.ltk.key = key_of(0x10);  // the peer's own
        keys.ltk.key_size = 16;
        cbs().key_received(0, 0, &keys);
        cbs().pairing_succeed(0, 0, 1, true, 0);
        bt_fake::take();
        // The peer comes back and names our LTK.
        cbs().le_encrypt_req(0, 0, 0x1234, nullptr);
        // Found, with key size 16. When the peer starts encryption the key must be the one this
        // device distributed, and the comparison below would fail on the peer's key.
        EXPECT_EQ(bt_fake::take(), (Lines{"le_encrypt_req_reply(0,1,16)"}));
        EXPECT_EQ(memcmp(g_reply_key.key, ours.key, GAP_KEY_LEN), 0);
        // This device encrypting itself uses the peer's.
        const uint8_t conidx = 0;
        sec->control(COMPONENT_CONTROL_ENCRYPT, &conidx);
        EXPECT_EQ(bt_fake::take(), (Lines{"le_encrypt(0)"}));
        // Started from this side the roles are reversed: the key received from the peer applies.
        // Keeping a single LTK per bond would break one of the two directions.
        EXPECT_EQ(memcmp(g_reply_key.key, key_of(0x10).key, GAP_KEY_LEN), 0);
        for (const std::string& l : bt_fake::lines()) {
            EXPECT_FALSE(shows(l, ours)) << l;
            EXPECT_FALSE(shows(l, key_of(0x10))) << l;
        }
    });
}

TEST_F(SecurityBtTest, PairAndEncryptOnABrEdrLinkAskTheLinksSecurityLevel)
{
    run([] {
        boot();
        utils_add_peer(3, reinterpret_cast<const gap_addr_t*>(kPeer.addr), 0, false);
        const uint8_t conidx = 3;
        sec->control(COMPONENT_CONTROL_PAIR, &conidx);
        sec->control(COMPONENT_CONTROL_ENCRYPT, &conidx);
        // On a BR/EDR link both controls become the same request for level 1; neither an LE bond
        // nor an LE encryption call may appear.
        EXPECT_EQ(bt_fake::take(), (Lines{"set_required_security_level(3,1)", "set_required_security_level(3,1)"}));
        bt_fake::outputs.clear();
        cbs().display_passkey(3, 0, 42);
        // This passkey is printed on purpose, as the user has to read it and enter it on the other
        // device.
        EXPECT_EQ(bt_fake::lines(), (Lines{"Display passkey (conidx = 3, passkey = 42)"}));
    });
}

}  // namespace
