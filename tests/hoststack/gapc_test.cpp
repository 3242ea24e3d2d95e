// LE links: the confirmation every connection needs, token requests answered
// once, procedures completing once (also when the link goes), and the
// security manager's token flow with the phone as pairing peer.
#include <gtest/gtest.h>

#include <cstring>

#include "gapc.h"
#include "le_host.h"
#include "sim/peers/le_audio_phone.h"
#include "smp_model.h"

namespace {

using zv_test::Bytes;
using zv_test::hex;

constexpr uint16_t kHdl = 0x0040;

class GapcTest : public zv_test::LeHostTest {};

TEST_F(GapcTest, LinkIsUnusableUntilTheApplicationConfirmsIt)
{
    run([&] {
        peer_connects(kHdl, 0);  // no advertising started: reported at once
        ASSERT_EQ(std::vector<std::string>{"le_connection_req 0 actv=255 role=1 peer=A1 interval=24"}, app.lines);
        // Before the confirmation: no procedure, and the peer's requests go
        // unanswered.
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_get_peer_features(0, 1, nullptr));
        EXPECT_FALSE(gapc_is_established(0));
        EXPECT_TRUE(att(kHdl, {0x0A, 0x03, 0x00}).empty());
        ASSERT_EQ(0, gapc_le_connection_cfm(0, 0, nullptr));
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_connection_cfm(0, 0, nullptr));  // once
        EXPECT_TRUE(gapc_is_established(0));
        // Now the GAP service answers: the name read becomes a token request.
        app.on_name_get = [](uint8_t conidx, uint16_t token) {
            const uint8_t name[] = "ZELVANE_AUDIO";
            EXPECT_EQ(0, gapc_le_get_name_cfm(conidx, token, 0, 13, 13, name));
            EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_get_name_cfm(conidx, token, 0, 13, 13, name));
        };
        EXPECT_EQ("0B 5A 45 4C 56 41 4E 45 5F 41 55 44 49 4F", hex(att(kHdl, {0x0A, 0x03, 0x00})));
    });
}

TEST_F(GapcTest, TokenAnswersAreCheckedAndAnsweredLaterToo)
{
    run([&] {
        connected(kHdl);
        static uint16_t tok = 0;
        app.on_name_get = [](uint8_t, uint16_t token) { tok = token; };
        EXPECT_TRUE(att(kHdl, {0x0C, 0x03, 0x00, 0x02, 0x00}).empty());  // read blob at offset 2, pending
        const uint8_t name[] = "ABCDEF";
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_get_name_cfm(0, (uint16_t)(tok + 1), 0, 6, 6, name));
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_get_appearance_cfm(0, tok, 0, 0));  // not this kind
        ASSERT_EQ(0, gapc_le_get_name_cfm(0, tok, 0, 6, 6, name));
        EXPECT_EQ("0D 43 44 45 46", hex(ctrl.acl_sent(kHdl, 4).back()));
        // Parameter update requests: one answer, with its values repeated.
        app.on_param_req = [](uint8_t conidx) { EXPECT_EQ(0, gapc_le_update_params_cfm(conidx, true, 5, 10)); };
        ctrl.le_event({0x06, 0x40, 0x00, 0x18, 0x00, 0x28, 0x00, 0x00, 0x00, 0x90, 0x01});
        pump();
        EXPECT_EQ("40 00 18 00 28 00 00 00 90 01 05 00 0A 00", hex(ctrl.sent(0x2020).at(0)));
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_update_params_cfm(0, true, 5, 10));
    });
}

TEST_F(GapcTest, ProceduresCompleteOnceAndLinkLossEndsThemBeforeTheDisconnection)
{
    run([&] {
        connected(kHdl);
        static std::vector<std::string> done;
        done.clear();
        ASSERT_EQ(0, gapc_set_ping_to(0, 1, 1000, [](uint8_t, uint32_t m, uint16_t st) {
                      done.push_back("ping " + std::to_string(m) + " " + std::to_string(st));
                  }));
        pump();
        EXPECT_EQ("40 00 E8 03", hex(ctrl.sent(0x0C7C).at(0)));
        // The feature read waits for its event; the subrate request for its own.
        ASSERT_EQ(0, gapc_le_get_peer_features(0, 2, [](uint8_t, uint32_t m, uint16_t st, const gap_le_feats_t*) {
                      done.push_back("feats " + std::to_string(m) + " " + std::to_string(st));
                  }));
        EXPECT_EQ(GAP_ERR_BUSY, gapc_le_get_peer_features(0, 2, nullptr));
        const gapc_le_subrate_req_t sr = {8, 8, 1, 3, 100};
        ASSERT_EQ(0, gapc_le_update_subrate(0, 3, &sr, [](uint8_t, uint32_t m, uint16_t st) {
                      done.push_back("subrate " + std::to_string(m) + " " + std::to_string(st));
                  }));
        pump();
        EXPECT_EQ((std::vector<std::string>{"ping 1 0"}), done);
        ctrl.event(0x05, {0x00, 0x40, 0x00, 0x08});  // supervision timeout
        pump();
        const std::vector<std::string> want = {"ping 1 0", "feats 2 70", "subrate 3 70"};
        EXPECT_EQ(want, done);
        EXPECT_EQ("disconnected 0 reason=0x98", app.lines.back());
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, gapc_set_ping_to(0, 1, 1000, nullptr));
    });
}

TEST_F(GapcTest, DisconnectCompletesBeforeTheDisconnectedCallback)
{
    run([&] {
        connected(kHdl);
        static std::vector<std::string>* order;
        order = &app.lines;
        ASSERT_EQ(0, gapc_disconnect(0, 5, LL_ERR_REMOTE_USER_TERM_CON,
                                     [](uint8_t, uint32_t m, uint16_t st) {
                                         order->push_back("disc_cmp " + std::to_string(m) + " " + std::to_string(st));
                                     }));
        pump();
        EXPECT_EQ("40 00 13", hex(ctrl.sent(0x0406).at(0)));
        ctrl.event(0x05, {0x00, 0x40, 0x00, 0x16});
        pump();
        ASSERT_GE(app.lines.size(), 2u);
        EXPECT_EQ("disc_cmp 5 0", app.lines[app.lines.size() - 2]);
        EXPECT_EQ("disconnected 0 reason=0xA6", app.lines.back());
    });
}

class PairingTest : public zv_test::LeHostTest {
 protected:
    std::unique_ptr<sim::peers::LeAudioPhone> phone;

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
        EXPECT_TRUE(app.has("key_received 0 bf=0x02"));
        EXPECT_EQ(0, memcmp(app.last_keys.irk.key.key, phone->config().irk, 16));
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
        Bytes req{0x05, 0x40, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12};
        ctrl.le_event(req);
        pump();
        EXPECT_TRUE(app.has("le_encrypt_req 0 ediv=4660"));
        EXPECT_EQ("40 00 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A", hex(ctrl.sent(0x201A).at(0)));
        found = false;
        ctrl.le_event(req);
        pump();
        EXPECT_EQ("40 00", hex(ctrl.sent(0x201B).at(0)));
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, gapc_le_encrypt_req_reply(0, false, nullptr, 0));
    });
}

}  // namespace
