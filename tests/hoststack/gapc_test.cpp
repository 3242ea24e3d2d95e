// LE links: the confirmation every connection needs, token requests answered
// once, procedures completing once (also when the link goes), and the
// security manager's token flow with the phone as pairing peer.
#include <gtest/gtest.h>

#include <cstring>

#include "cpu/sim_hooks.h"
#include "gapc.h"
#include "ke_mem.h"
#include "le_host.h"
#include "sim/peers/le_audio_phone.h"
#include "smp_model.h"

namespace {

using zv_test::Bytes;
using zv_test::hex;

// Drives the host's connection handling against a simulated controller: a test feeds in HCI events
// or ACL packets, pumps the stack, then compares the bytes sent out and the text lines recorded
// for the application. The GAP tests write their ATT packets by hand on channel 4, while the
// pairing tests use a simulated phone or hand-written SMP packets on channel 6. Each test works on
// one link, with handle kHdl and connection index 0. Requests to the application may be answered
// inside the callback or later, and a second answer is refused.
constexpr uint16_t kHdl = 0x0040;

class GapcTest : public zv_test::LeHostTest {};

TEST_F(GapcTest, LinkIsUnusableUntilTheApplicationConfirmsIt)
{
    // A failing ASSERT returns only from the lambda it stands in, so the steps that depend on it
    // are kept inside the same lambda.
    run([&] {
        peer_connects(kHdl, 0);  // no advertising started: reported at once
        // With no advertising set to name, the request carries activity 255 instead of an index.
        // Role 1 is the peripheral.
        ASSERT_EQ(std::vector<std::string>{"le_connection_req 0 actv=255 role=1 peer=A1 interval=24"}, app.lines);
        // Before the confirmation: no procedure, and the peer's requests go
        // unanswered.
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_get_peer_features(0, 1, nullptr));
        EXPECT_FALSE(gapc_is_established(0));
        // The same read of handle 3 is sent again after the confirmation, so the two results
        // differ only by the confirmation.
        EXPECT_TRUE(att(kHdl, {0x0A, 0x03, 0x00}).empty());
        ASSERT_EQ(0, gapc_le_connection_cfm(0, 0, nullptr));
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_connection_cfm(0, 0, nullptr));  // once
        EXPECT_TRUE(gapc_is_established(0));
        // Now the GAP service answers: the name read becomes a token request.
        app.on_name_get = [](uint8_t conidx, uint16_t token) {
            const uint8_t name[] = "ZELVANE_AUDIO";
            // The length is 13 and not sizeof name, because the array also holds the terminating
            // zero, which must not go into the response.
            EXPECT_EQ(0, gapc_le_get_name_cfm(conidx, token, 0, 13, 13, name));
            EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_get_name_cfm(conidx, token, 0, 13, 13, name));
        };
        // The callback answers while the read is being handled, so the response is already there
        // when att returns: opcode 0B and then the 13 characters.
        EXPECT_EQ("0B 5A 45 4C 56 41 4E 45 5F 41 55 44 49 4F", hex(att(kHdl, {0x0A, 0x03, 0x00})));
    });
}

TEST_F(GapcTest, TokenAnswersAreCheckedAndAnsweredLaterToo)
{
    run([&] {
        connected(kHdl);
        // The callback has no captures, so the token can reach the test body only through a
        // variable with static storage.
        static uint16_t tok = 0;
        app.on_name_get = [](uint8_t, uint16_t token) { tok = token; };
        EXPECT_TRUE(att(kHdl, {0x0C, 0x03, 0x00, 0x02, 0x00}).empty());  // read blob at offset 2, pending
        const uint8_t name[] = "ABCDEF";
        // A wrong token and an answer of the wrong kind are refused without using up the request:
        // the right answer below still succeeds with the same token.
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_get_name_cfm(0, (uint16_t)(tok + 1), 0, 6, 6, name));
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_get_appearance_cfm(0, tok, 0, 0));  // not this kind
        ASSERT_EQ(0, gapc_le_get_name_cfm(0, tok, 0, 6, 6, name));
        // The application hands over the whole value and the stack applies the offset of the
        // request: ABCDEF from offset 2 leaves CDEF, 43 44 45 46.
        EXPECT_EQ("0D 43 44 45 46", hex(ctrl.acl_sent(kHdl, 4).back()));
        // Parameter update requests: one answer, with its values repeated.
        app.on_param_req = [](uint8_t conidx) { EXPECT_EQ(0, gapc_le_update_params_cfm(conidx, true, 5, 10)); };
        // The peer asks for an interval of 24 to 40 (30 to 50 ms), latency 0 and timeout 400 (4
        // s), each sent low byte first.
        ctrl.le_event({0x06, 0x40, 0x00, 0x18, 0x00, 0x28, 0x00, 0x00, 0x00, 0x90, 0x01});
        pump();
        // The reply repeats handle, intervals, latency and timeout from the event. Only the last
        // two values, 5 and 10, come from the application's confirmation.
        EXPECT_EQ("40 00 18 00 28 00 00 00 90 01 05 00 0A 00", hex(ctrl.sent(0x2020).at(0)));
        // The callback has already answered, so no request is left for this call to confirm.
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_update_params_cfm(0, true, 5, 10));
        // A write of the appearance waits for its answer, given once.
        EXPECT_TRUE(att(kHdl, {0x12, 0x05, 0x00, 0x41, 0x09}).empty());
        ASSERT_TRUE(app.has("appearance_set 0 token="));
        const std::string line = app.lines.back();
        // The token is read back from the recorded line: 6 is the length of "token=", and stoul
        // stops at the first character that is no digit.
        const uint16_t wtok = (uint16_t)std::stoul(line.substr(line.find("token=") + 6));
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_set_name_cfm(0, wtok, 0));  // not this kind
        ASSERT_EQ(0, gapc_le_set_appearance_cfm(0, wtok, 0));
        // The write response leaves only now, after the application has accepted the value. It is
        // the bare opcode 13.
        EXPECT_EQ("13", hex(ctrl.acl_sent(kHdl, 4).back()));
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_set_appearance_cfm(0, wtok, 0));
    });
}

TEST_F(GapcTest, ProceduresCompleteOnceAndLinkLossEndsThemBeforeTheDisconnection)
{
    run([&] {
        connected(kHdl);
        static std::vector<std::string> done;
        // Static storage outlives a run of the test, so a repeated run would otherwise start with
        // the old entries.
        done.clear();
        ASSERT_EQ(0, gapc_set_ping_to(0, 1, 1000, [](uint8_t, uint32_t m, uint16_t st) {
                      done.push_back("ping " + std::to_string(m) + " " + std::to_string(st));
                  }));
        pump();
        // The timeout of 1000 goes out after the handle as 0x03E8, low byte first. This procedure
        // needs no later event, which is why it is the only one completed before the link drops.
        EXPECT_EQ("40 00 E8 03", hex(ctrl.sent(0x0C7C).at(0)));
        // The feature read waits for its event; the subrate request for its own.
        ASSERT_EQ(0, gapc_le_get_peer_features(0, 2, [](uint8_t, uint32_t m, uint16_t st, const gap_le_feats_t*) {
                      done.push_back("feats " + std::to_string(m) + " " + std::to_string(st));
                  }));
        // Busy applies to a second feature read while the first is pending. The subrate request
        // just below is a different procedure and is accepted beside it.
        EXPECT_EQ(GAP_ERR_BUSY, gapc_le_get_peer_features(0, 2));  // the completion left out
        const gapc_le_subrate_req_t sr = {8, 8, 1, 3, 100};
        ASSERT_EQ(0, gapc_le_update_subrate(0, 3, &sr, [](uint8_t, uint32_t m, uint16_t st) {
                      done.push_back("subrate " + std::to_string(m) + " " + std::to_string(st));
                  }));
        pump();
        // Both requests have been sent by now, but a command that was merely accepted must not
        // count as completion, so neither may appear here.
        EXPECT_EQ((std::vector<std::string>{"ping 1 0"}), done);
        ctrl.event(0x05, {0x00, 0x40, 0x00, 0x08});  // supervision timeout
        pump();
        // Each pending procedure ends with status 70 and its own metainfo, in the order they were
        // started. The ping, already completed, is not reported again.
        const std::vector<std::string> want = {"ping 1 0", "feats 2 70", "subrate 3 70"};
        EXPECT_EQ(want, done);
        // HCI reasons reach the application with 0x90 added: 0x08 in the event becomes 0x98.
        EXPECT_EQ("disconnected 0 reason=0x98", app.lines.back());
        // After the disconnection index 0 names no link, so the call fails on its parameter. That
        // differs from a link still waiting for confirmation, where a procedure is disallowed.
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, gapc_set_ping_to(0, 1, 1000));
    });
}

TEST_F(GapcTest, DisconnectCompletesBeforeTheDisconnectedCallback)
{
    run([&] {
        connected(kHdl);
        static std::vector<std::string>* order;
        // The completion writes into the application's own list, so one sequence holds both
        // callbacks and their order can be compared.
        order = &app.lines;
        ASSERT_EQ(0, gapc_disconnect(0, 5, LL_ERR_REMOTE_USER_TERM_CON,
                                     [](uint8_t, uint32_t m, uint16_t st) {
                                         order->push_back("disc_cmp " + std::to_string(m) + " " + std::to_string(st));
                                     }));
        pump();
        // Handle and then reason 0x13, as given in the call.
        EXPECT_EQ("40 00 13", hex(ctrl.sent(0x0406).at(0)));
        // The event brings 0x16, connection ended by the local host, and not the 0x13 that was
        // requested. The callback reports the event's value, 0x16 + 0x90 = 0xA6, while the
        // procedure itself completes with 0.
        ctrl.event(0x05, {0x00, 0x40, 0x00, 0x16});
        pump();
        ASSERT_GE(app.lines.size(), 2u);
        EXPECT_EQ("disc_cmp 5 0", app.lines[app.lines.size() - 2]);
        EXPECT_EQ("disconnected 0 reason=0xA6", app.lines.back());
    });
}

TEST_F(GapcTest, DeviceNameByTypeIsAnsweredWhenTheApplicationAnswers)
{
    run([&] {
        connected(kHdl);
        static uint16_t tok = 0;
        app.on_name_get = [](uint8_t, uint16_t token) { tok = token; };
        // Read by type of the device name over the whole range.
        EXPECT_TRUE(att(kHdl, {0x08, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x2A}).empty());
        const uint8_t name[] = "ZV";
        ASSERT_EQ(0, gapc_le_get_name_cfm(0, tok, 0, 2, 2, name));
        // Each entry is 4 bytes long, handle 0x0003 and the two characters. The handle is kept
        // with the pending read, since the application supplies only the token and the value.
        EXPECT_EQ("09 04 03 00 5A 56", hex(ctrl.acl_sent(kHdl, 4).back()));
    });
}

// Only requests are answered: a confirmation of an indication, a response,
// a notification or a command gets nothing back, an unsupported request an
// Error Response.
TEST_F(GapcTest, OnlyRequestsGetAnAnswer)
{
    run([&] {
        connected(kHdl);
        for (const Bytes& pdu : {Bytes{0x1E}, Bytes{0x1D, 0x03, 0x00, 0x01}, Bytes{0x1B, 0x03, 0x00, 0x01},
                                 Bytes{0x0B, 0x01}, Bytes{0x01, 0x0A, 0x03, 0x00, 0x0A}, Bytes{0xD2, 0x03, 0x00}}) {
            SCOPED_TRACE(hex(pdu));
            const size_t before = ctrl.acl_sent(kHdl, 4).size();
            acl_to_host(kHdl, 4, pdu);
            EXPECT_EQ(before, ctrl.acl_sent(kHdl, 4).size());
        }
        // Find By Type Value is a request this server does not support.
        EXPECT_EQ("01 06 00 00 06", hex(att(kHdl, {0x06, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x28, 0x00, 0x18})));
        EXPECT_EQ("0B 00 18", hex(att(kHdl, {0x0A, 0x01, 0x00})));
    });
}

// A request that finds the message heap exhausted is answered once a buffer
// is free again, once, and the client's next request is answered as usual.
TEST_F(GapcTest, AnswerWithoutABufferLeavesOnceMemoryReturns)
{
    run([&] {
        connected(kHdl);
        std::vector<void*> held;
        for (uint32_t size : {256u, 8u}) {
            while (void* p = ke_malloc_user(size, KE_MEM_KE_MSG)) {
                held.push_back(p);
            }
        }
        const size_t before = ctrl.acl_sent(kHdl, 4).size();
        acl_to_host(kHdl, 4, {0x0A, 0x01, 0x00});
        sim_cpu_busy_wait_ns(20000000);
        pump();
        EXPECT_EQ(before, ctrl.acl_sent(kHdl, 4).size());
        for (void* p : held) {
            ke_free(p);
        }
        sim_cpu_busy_wait_ns(20000000);
        pump();
        sim_cpu_busy_wait_ns(20000000);
        pump();
        const auto sent = ctrl.acl_sent(kHdl, 4);
        ASSERT_EQ(before + 1, sent.size());
        EXPECT_EQ("0B 00 18", hex(sent.back()));
        EXPECT_EQ("0B 00 18", hex(att(kHdl, {0x0A, 0x01, 0x00})));
    });
}

class PairingTest : public zv_test::LeHostTest {
 protected:
    std::unique_ptr<sim::peers::LeAudioPhone> phone;

    // Joins phone and controller in both directions: what the phone sends enters the host, and
    // what the host sends goes to the phone. It must run before phone->connect(), because the
    // connection is confirmed from inside on_con_req and pairing needs a confirmed link.
    void with_phone()
    {
        phone = std::make_unique<sim::peers::LeAudioPhone>([this](const Bytes& b) { ctrl.to_host(b); },
                                                           [this] { pump(); });
        ctrl.peer = [this](const Bytes& b) { return phone->on_h4_from_host(b); };
        app.on_con_req = [](uint8_t conidx, uint32_t, uint8_t) { (void)gapc_le_connection_cfm(conidx, 0, nullptr); };
    }
};

// The pairing parameters of cis_acceptor_fw's security record.
const gapc_pairing_t kCfg = {GAP_IO_CAP_NO_INPUT_NO_OUTPUT, 0, GAP_AUTH_REQ_SEC_CON_BOND, 16, 0x03, 0x01};

TEST_F(PairingTest, SecureConnectionsJustWorksBondsWithThePhoneIdentity)
{
    run([&] {
        with_phone();
        app.on_pairing_req = [](uint8_t conidx, uint8_t) { EXPECT_EQ(0, gapc_le_pairing_accept(conidx, true, &kCfg, 0)); };
        phone->connect();
        ASSERT_TRUE(gapc_is_established(0));
        ASSERT_TRUE(phone->pair());
        EXPECT_TRUE(phone->encrypted());
        EXPECT_TRUE(gapc_is_encrypted(0));
        // Response: this device's parameters, keys as both sides allow
        // (the phone's identity; this device's encryption key, which secure
        // connections agree instead of sending).
        ASSERT_FALSE(ctrl.acl_sent(kHdl, 6).empty());
        EXPECT_EQ("02 03 00 0D 10 02 01", hex(ctrl.acl_sent(kHdl, 6).at(0)));
        EXPECT_TRUE(app.has("pairing_req 0 auth=0x09"));
        EXPECT_TRUE(app.has("auth_info 0 lvl=11 enc=1 ks=16"));
        // The phone's identity, and the agreed key as the bond's LTK.
        EXPECT_TRUE(app.has("key_received 0 bf=0x03"));
        EXPECT_EQ(0, memcmp(app.last_keys.irk.key.key, phone->config().irk, 16));
        EXPECT_EQ(16, app.last_keys.ltk.key_size);
        EXPECT_EQ(0, app.last_keys.ltk.ediv);
        EXPECT_EQ(0x11, app.last_keys.irk.identity.addr[0]);
        EXPECT_TRUE(app.has("pairing_succeed 0 lvl=0x0B enc=1"));
        EXPECT_FALSE(app.has("ltk_req"));  // no LTK travels in secure connections
        EXPECT_FALSE(app.has("pairing_failed"));
    });
}

TEST_F(PairingTest, RefusedOrMalformedPairingFailsAndTheNextStartsClean)
{
    run([&] {
        with_phone();
        app.on_pairing_req = [](uint8_t conidx, uint8_t) { EXPECT_EQ(0, gapc_le_pairing_accept(conidx, false, &kCfg, 0)); };
        phone->connect();
        EXPECT_FALSE(phone->pair());
        EXPECT_EQ("05 05", hex(ctrl.acl_sent(kHdl, 6).back()));  // pairing not supported
        // SMP failure reasons are reported with 0x60 added, so the 05 sent to the phone becomes
        // 0x65 here.
        EXPECT_TRUE(app.has("pairing_failed 0 reason=0x65"));
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_pairing_accept(0, true, &kCfg, 0));  // nothing asked
        // A confirm out of turn ends nothing that is not running; a random
        // before any request is refused with unspecified reason.
        phone->smp_send({0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        EXPECT_EQ("05 08", hex(ctrl.acl_sent(kHdl, 6).back()));
        // A request with a bad key size is refused at once.
        phone->smp_send({0x01, 0x03, 0x00, 0x09, 5, 0x02, 0x03});
        EXPECT_EQ("05 0A", hex(ctrl.acl_sent(kHdl, 6).back()));
        // And a good one still pairs.
        app.on_pairing_req = [](uint8_t conidx, uint8_t) { EXPECT_EQ(0, gapc_le_pairing_accept(conidx, true, &kCfg, 0)); };
        EXPECT_TRUE(phone->pair());
        EXPECT_TRUE(app.has("pairing_succeed 0"));
    });
}

TEST_F(PairingTest, LegacyPasskeyPairingAsksForTheKeyAndDistributesTheLtk)
{
    run([&] {
        connected(kHdl);
        // This device displays (display only), the peer types: passkey entry.
        static const gapc_pairing_t cfg = {GAP_IO_CAP_DISPLAY_ONLY, 0, GAP_AUTH_BOND | GAP_AUTH_MITM, 16, 0x00, 0x01};
        app.on_pairing_req = [](uint8_t conidx, uint8_t) { EXPECT_EQ(0, gapc_le_pairing_accept(conidx, true, &cfg, 0)); };
        app.on_info_req = [](uint8_t conidx, uint8_t info) {
            ASSERT_EQ(GAPC_INFO_TK_DISPLAYED, info);
            // The passkey is a little-endian number in the key: 123456 is 0x01E240, hence 40 E2 01
            // and zeros after it.
            gap_sec_key_t tk = {{0x40, 0xE2, 0x01}};  // 123456
            EXPECT_EQ(0, gapc_le_pairing_provide_tk(conidx, true, &tk));
            EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_pairing_provide_tk(conidx, true, &tk));
        };
        app.on_ltk_req = [](uint8_t conidx) {
            gapc_ltk_t ltk = {};
            memset(ltk.key.key, 0x77, 16);
            ltk.ediv = 0xBEEF;
            ltk.key_size = 16;
            EXPECT_EQ(0, gapc_le_pairing_provide_ltk(conidx, &ltk));
            EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_pairing_provide_ltk(conidx, &ltk));
        };
        // Authentication 0x05 asks for bonding and protection against a man in the middle but not
        // for secure connections, which makes this a legacy pairing.
        acl_to_host(kHdl, 6, {0x01, GAP_IO_CAP_KB_ONLY, 0x00, 0x05, 16, 0x00, 0x01});
        EXPECT_EQ("02 00 00 05 10 00 01", hex(ctrl.acl_sent(kHdl, 6).at(0)));
        // One opcode byte and 16 bytes of value. The fill covers all 17, then the first is
        // overwritten with the opcode.
        Bytes confirm(17, 0xC1);
        confirm[0] = 0x03;
        acl_to_host(kHdl, 6, confirm);
        ASSERT_EQ(0x03, ctrl.acl_sent(kHdl, 6).back().at(0));
        Bytes mrand(17, 0x3C);
        mrand[0] = 0x04;
        acl_to_host(kHdl, 6, mrand);
        const Bytes srand = ctrl.acl_sent(kHdl, 6).back();
        ASSERT_EQ(17u, srand.size());
        ASSERT_EQ(0x04, srand[0]);
        // The expected key is worked out here from the same three inputs: both randoms, taken from
        // index 1 to skip the opcode, and the passkey.
        uint8_t tk[16] = {0x40, 0xE2, 0x01};
        uint8_t key[16];
        smp_model_key(&mrand[1], &srand[1], tk, key);
        // The random number and diversifier are all zero, which marks the request as one for the
        // key of the pairing in progress.
        ctrl.le_event({0x05, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        pump();
        const Bytes reply = ctrl.sent(0x201A).at(0);
        // The first two bytes of the reply are the handle, and the 16 after them must be the key
        // computed above.
        EXPECT_EQ(Bytes(key, key + 16), Bytes(reply.begin() + 2, reply.end()));
        EXPECT_FALSE(app.has("le_encrypt_req"));  // the pairing's own key, not the application's
        encryption_on(kHdl);
        const auto smp = ctrl.acl_sent(kHdl, 6);
        // Response, confirm and random, followed by the two key packets that close the exchange
        // once encryption is on.
        ASSERT_GE(smp.size(), 5u);
        EXPECT_EQ("06 77 77 77 77 77 77 77 77 77 77 77 77 77 77 77 77", hex(smp[smp.size() - 2]));
        // The diversifier 0xBEEF goes out low byte first. The random stays zero because the
        // application's structure was zeroed before it was filled.
        EXPECT_EQ("07 EF BE 00 00 00 00 00 00 00 00", hex(smp.back()));
        EXPECT_TRUE(app.has("ltk_req 0 ks=16"));
        EXPECT_TRUE(app.has("pairing_succeed 0 lvl=0x0D enc=1"));
        EXPECT_FALSE(app.has("key_received"));  // the peer distributes nothing
    });
}

TEST_F(PairingTest, NumericComparisonWaitsForTheUserAndARefusalFailsThePairing)
{
    struct Case {
        bool accept;
        const char* last_smp;
        const char* outcome;
    };
    for (const Case c : {Case{true, "0D", "pairing_succeed 0 lvl=0x0F"}, Case{false, "05 0C", "pairing_failed 0 reason=0x6C"}}) {
        SCOPED_TRACE(c.outcome);
        // Both cases share one fixture. A comparison request left over from the first case would
        // satisfy the check in the second.
        app.lines.clear();
        static bool accept;
        accept = c.accept;
        run([&] {
            connected(kHdl);
            static const gapc_pairing_t cfg = {GAP_IO_CAP_DISPLAY_YES_NO, 0, GAP_AUTH_REQ_SEC_CON_BOND, 16, 0, 0};
            app.on_pairing_req = [](uint8_t conidx, uint8_t) { EXPECT_EQ(0, gapc_le_pairing_accept(conidx, true, &cfg, 0)); };
            acl_to_host(kHdl, 6, {0x01, GAP_IO_CAP_DISPLAY_YES_NO, 0x00, 0x0D, 16, 0x00, 0x00});
            // Opcode and 64 bytes, the two 32-byte coordinates of the public key.
            Bytes pk(65, 0x11);
            pk[0] = 0x0C;
            acl_to_host(kHdl, 6, pk);
            Bytes na(17, 0x22);
            na[0] = 0x04;
            // The peer's check comes before the user has compared: it waits.
            acl_to_host(kHdl, 6, na);
            ASSERT_TRUE(app.has("numeric_compare_req 0 "));
            Bytes ea(17, 0x33);
            ea[0] = 0x0D;
            acl_to_host(kHdl, 6, ea);
            EXPECT_EQ(0x04, ctrl.acl_sent(kHdl, 6).back()[0]);  // nothing sent since the random
            ASSERT_EQ(0, gapc_pairing_numeric_compare_rsp(0, accept));
            EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_pairing_numeric_compare_rsp(0, accept));
            const Bytes last = ctrl.acl_sent(kHdl, 6).back();
            // On acceptance the packet goes on with a computed check value, so only the opcode 0D
            // is compared. On refusal the reason is compared too: 05 0C, reported as 0x60 + 0x0C =
            // 0x6C.
            EXPECT_EQ(c.last_smp, hex(Bytes(last.begin(), last.begin() + (accept ? 1 : 2))));
            // An accepted pairing still needs the link encrypted before its success is expected. A
            // refused one has already ended.
            if (accept) {
                ctrl.le_event({0x05, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                pump();
                encryption_on(kHdl);
            }
            EXPECT_TRUE(app.has(c.outcome));
        });
    }
}

TEST_F(PairingTest, BondedPeerEncryptionAsksTheApplicationOnce)
{
    run([&] {
        connected(kHdl);
        static bool found;
        found = true;
        app.on_encrypt_req = [](uint8_t conidx) {
            gap_sec_key_t k;
            memset(k.key, 0x5A, sizeof k.key);
            EXPECT_EQ(0, gapc_le_encrypt_req_reply(conidx, found, &k, 16));
            EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_encrypt_req_reply(conidx, found, &k, 16));
        };
        // Random 1 to 8 and diversifier 0x1234, which is the 4660 in the application's line. No
        // pairing is running, so the key has to come from the application.
        Bytes req{0x05, 0x40, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12};
        ctrl.le_event(req);
        pump();
        EXPECT_TRUE(app.has("le_encrypt_req 0 ediv=4660"));
        EXPECT_EQ("40 00 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A", hex(ctrl.sent(0x201A).at(0)));
        found = false;
        ctrl.le_event(req);
        pump();
        // Without a key the negative reply goes out, and it carries nothing but the handle.
        EXPECT_EQ("40 00", hex(ctrl.sent(0x201B).at(0)));
        // The callback has answered the second request as well, so nothing is pending here.
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_encrypt_req_reply(0, false, nullptr, 0));
    });
}

}  // namespace
