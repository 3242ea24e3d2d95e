// The security applet against the phone: the image's Just Works pairing with
// bonding and the peer's identity (one resolving-list entry with device
// privacy), keys this device makes from the controller's random numbers, a
// bonded peer's encryption answered with its stored key, failures reported
// with their reason and forgotten by the next pairing, and the local
// encryption of a peer without keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "applet_fixture.h"
#include "applet_security.h"
#include "bond_data_prov_volatile.h"
#include "gapc.h"
#include "gapm_le.h"
#include "utils.h"

namespace {

using zv_test::AppletTest;
using zv_test::rec;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kId = 81;
constexpr uint16_t kHciLeRand = 0x2018;
const gap_bdaddr_t kPhone = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 0};

std::vector<zv_test::Event> events_of(uint16_t type)
{
    std::vector<zv_test::Event> v;
    for (const auto& e : rec.events) {
        if (e.component_id == kId && e.type == type) {
            v.push_back(e);
        }
    }
    return v;
}

class SecurityTest : public AppletTest {
 protected:
    // The SMP PDUs of one opcode the device sent.
    std::vector<Bytes> smp_of(uint8_t op)
    {
        std::vector<Bytes> v;
        for (const Bytes& b : tap.smp) {
            if (!b.empty() && b[0] == op) {
                v.push_back(b);
            }
        }
        return v;
    }
};


TEST_F(SecurityTest, JustWorksPairingWithBondingKeepsTheIdentityAndAddsItsResolvingEntry)
{
    run_host([this] {
        boot();
        phone().connect();
        ASSERT_TRUE(phone().pair());
        const auto rsp = smp_of(0x02);
        ASSERT_EQ(1u, rsp.size());
        // No input, no output, no OOB, bonding + MITM + secure connections, 16-byte keys.
        EXPECT_EQ((Bytes{0x02, 0x03, 0x00, 0x0D, 16}), Bytes(rsp[0].begin(), rsp[0].begin() + 5));
        // Secure connections: the LTK is agreed, the device makes no key.
        EXPECT_EQ(0u, sent(kHciLeRand).size());

        const auto paired = events_of(COMPONENT_EVENT_PAIRED);
        ASSERT_EQ(1u, paired.size());
        EXPECT_EQ(0, paired[0].status);
        EXPECT_EQ(0, paired[0].conidx);
        const std::string level = std::to_string(paired[0].level);
        // Encrypted with the agreed key before the keys are distributed.
        const std::vector<std::string> expected = {
            "Pairing request (conidx = 0, auth_level = 9)",
            "Authentication info (conidx = 0, sec_lvl = " + level + ", encrypted = 1)",
            // The agreed key (the bond's LTK) and the peer's identity.
            "Key received (conidx = 0, valid_key_bf = 0x03)",
            "Pairing succeed (conidx = 0, level = " + level + ")",
            "Identity - 66:55:44:33:22:11 (Public)",
            "Pairing succeed store (identity, valid_key_bf=0x03)",
        };
        EXPECT_EQ(expected, lines(kId));
        EXPECT_TRUE(utils_is_paired(0));
        EXPECT_EQ(paired[0].level, utils_get_pairing_level(0));
        // The identity replaced the connection address in the peer table.
        EXPECT_EQ(0, memcmp(kPhone.addr, utils_get_addr(0)->addr, 6));

        EXPECT_EQ(1u, events_of(APPLET_SECURITY_EVENT_RAL_PENDING).size());
        uint8_t mode = 0xFF;
        EXPECT_TRUE(gapm_le_list_ral_has(&kPhone, &mode));
        EXPECT_EQ(GAP_PRIV_TYPE_DEVICE, mode);
        // Encryption came up: reported once it is on.
        EXPECT_FALSE(events_of(COMPONENT_EVENT_ENCRYPTION_STARTED).empty());
        EXPECT_EQ(0, events_of(COMPONENT_EVENT_ENCRYPTION_STARTED)[0].status);
    });
}

TEST_F(SecurityTest, StoredIdentitiesAreOfferedForTheResolvingListWhenTheProviderIsBound)
{
    run_host([this] {
        boot();
        phone().connect();
        ASSERT_TRUE(phone().pair());
        rec = zv_test::Recorded{};
        // As after a recovery: the provider handed over again.
        applet_security_mediator_intf.bind(COMPONENT_TYPE_BOND_DATA_PROVIDER, &bond_data_prov_volatile_intf);
        EXPECT_EQ(1u, events_of(APPLET_SECURITY_EVENT_RAL_PENDING).size());
    });
}

// Keys the device distributes (its IRK; a legacy pairing's LTK) are made
// from HCI LE Rand, 8 bytes per command.
TEST_F(SecurityTest, DistributedIdentityKeyComesFromTheControllersRandomNumbers)
{
    run_host([this] {
        static const applet_security_mediator_cfg_t cfg = {
            GAP_NO_SEC,
            {GAP_IO_CAP_NO_INPUT_NO_OUTPUT, 0, GAP_AUTH_REQ_SEC_CON_BOND, 16, GAP_KDIST_ENCKEY | GAP_KDIST_IDKEY,
             GAP_KDIST_ENCKEY | GAP_KDIST_IDKEY}};
        boot(&cfg);
        phone().connect();
        ASSERT_TRUE(phone().pair());
        EXPECT_EQ(2u, sent(kHciLeRand).size());
        EXPECT_TRUE(printed(kId, "Information requested (conidx = 0, exp_info = 0)"));
        EXPECT_TRUE(printed(kId, "    IRK generated"));
        const auto id_info = smp_of(0x08);  // Identity Information
        ASSERT_EQ(1u, id_info.size());
        const Bytes irk1(id_info[0].begin() + 1, id_info[0].end());
        EXPECT_NE(Bytes(16, 0), irk1);

        // The next pairing gets a fresh key.
        phone().disconnect();
        phone().connect();
        ASSERT_TRUE(phone().pair());
        const auto again = smp_of(0x08);
        ASSERT_EQ(2u, again.size());
        EXPECT_NE(irk1, Bytes(again[1].begin() + 1, again[1].end()));
    });
}

TEST_F(SecurityTest, NoRandomNumbersNoKey)
{
    run_host([this] {
        static const applet_security_mediator_cfg_t cfg = {
            GAP_NO_SEC,
            {GAP_IO_CAP_NO_INPUT_NO_OUTPUT, 0, GAP_AUTH_REQ_SEC_CON_BOND, 16, GAP_KDIST_IDKEY,
             GAP_KDIST_IDKEY}};
        boot(&cfg);
        ctrl.set_status(kHciLeRand, 0x1F);  // unspecified error
        phone().connect();
        (void)phone().pair();  // the link is encrypted; the key distribution never ends
        EXPECT_TRUE(printed(kId, "Random number generation failed (conidx = 0)"));
        EXPECT_TRUE(smp_of(0x08).empty());
        EXPECT_TRUE(events_of(COMPONENT_EVENT_PAIRED).empty());
    });
}

// Secure connections agree the LTK without distributing it: the bond keeps
// the agreed key, and the same phone's reconnection is encrypted with it.
TEST_F(SecurityTest, SecureConnectionsBondEncryptsTheReconnectionWithTheAgreedKey)
{
    run_host([this] {
        boot();
        phone().connect();
        ASSERT_TRUE(phone().pair());
        phone().disconnect();

        phone().connect();
        mark();
        EXPECT_TRUE(phone().encrypt());
        EXPECT_TRUE(printed(kId, "LE encryption request (conidx = 0)"));
        EXPECT_TRUE(sent(0x201B).empty());
        ASSERT_EQ(1u, sent(0x201A).size());
        EXPECT_FALSE(events_of(COMPONENT_EVENT_ENCRYPTION_STARTED).empty());
    });
}

// Legacy pairing (no secure connections): the device distributes an LTK of
// its own, which a bonded peer's encryption request gets back.
TEST_F(SecurityTest, BondedPeerEncryptionIsAnsweredWithItsStoredLtk)
{
    run_host([this] {
        static const applet_security_mediator_cfg_t cfg = {
            GAP_NO_SEC,
            {GAP_IO_CAP_NO_INPUT_NO_OUTPUT, 0, GAP_AUTH_BOND, 16, GAP_KDIST_ENCKEY | GAP_KDIST_IDKEY,
             GAP_KDIST_ENCKEY}};
        boot(&cfg);
        phone().connect();
        ASSERT_TRUE(phone().pair());
        EXPECT_TRUE(printed(kId, "LTK request (conidx = 0, key_size = 16)"));
        EXPECT_EQ(4u, sent(kHciLeRand).size());  // 16 + 2 + 8 bytes
        const auto enc_info = smp_of(0x06);
        const auto central_id = smp_of(0x07);
        ASSERT_EQ(1u, enc_info.size());
        ASSERT_EQ(1u, central_id.size());
        const Bytes ltk(enc_info[0].begin() + 1, enc_info[0].end());
        EXPECT_TRUE(printed(kId, "Pairing succeed store (identity, valid_key_bf=0x03)"));
        EXPECT_TRUE(utils_is_encryption_key_known(0));
        phone().disconnect();

        phone().connect();
        mark();
        // LE Long Term Key Request with other EDIV and Rand than distributed.
        ctrl.send_event(0x3E, {0x05, 0x40, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12});
        run_for(3);
        EXPECT_TRUE(printed(kId, "LE encryption request (conidx = 0)"));
        const auto reply = sent(0x201A);
        ASSERT_EQ(1u, reply.size());
        Bytes expected{0x40, 0x00};
        expected.insert(expected.end(), ltk.begin(), ltk.end());
        EXPECT_EQ(expected, reply[0]);
    });
}

TEST_F(SecurityTest, UnknownPeerEncryptionIsRefused)
{
    run_host([this] {
        boot();
        phone().connect();
        mark();
        ctrl.send_event(0x3E, {0x05, 0x40, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12});
        run_for(3);
        EXPECT_TRUE(sent(0x201A).empty());
        ASSERT_EQ(1u, sent(0x201B).size());  // negative reply
        EXPECT_EQ((Bytes{0x40, 0x00}), sent(0x201B)[0]);
    });
}

TEST_F(SecurityTest, FailedPairingReportsItsReasonAndTheNextPairingStartsEmpty)
{
    run_host([this] {
        boot();
        phone().connect();
        // The phone starts, then gives up: unspecified reason.
        phone().smp_send({0x01, 0x03, 0x00, 0x09, 16, 0x02, 0x03});
        phone().smp_send({0x05, 0x08});
        const auto paired = events_of(COMPONENT_EVENT_PAIRED);
        ASSERT_EQ(1u, paired.size());
        EXPECT_EQ(GAP_ERR_UNEXPECTED, paired[0].status);
        EXPECT_EQ(0x68, paired[0].level);  // the reason's low byte
        EXPECT_TRUE(printed(kId, "Pairing failed (conidx = 0, reason = 104)"));
        EXPECT_FALSE(utils_is_paired(0));

        ASSERT_TRUE(phone().pair());
        EXPECT_TRUE(printed(kId, "Pairing succeed store (identity, valid_key_bf=0x03)"));
        EXPECT_EQ(0, events_of(COMPONENT_EVENT_PAIRED).back().status);
    });
}

TEST_F(SecurityTest, SecurityRequestAndPairControlsAskThePeerToPair)
{
    run_host([this] {
        boot();
        phone().connect();
        const uint8_t conidx = 0;
        applet_security_mediator_intf.control(COMPONENT_CONTROL_SECURITY_REQ, &conidx);
        run_for(3);
        applet_security_mediator_intf.control(COMPONENT_CONTROL_PAIR, &conidx);
        run_for(3);
        const auto req = smp_of(0x0B);  // Security Request
        ASSERT_GE(req.size(), 1u);
        EXPECT_EQ((Bytes{0x0B, GAP_AUTH_REQ_SEC_CON_BOND}), req[0]);
    });
}

TEST_F(SecurityTest, LocalEncryptionWithoutStoredKeysIsDisallowed)
{
    run_host([this] {
        boot();
        phone().connect();
        const uint8_t conidx = 0;
        applet_security_mediator_intf.control(COMPONENT_CONTROL_ENCRYPT, &conidx);
        const auto enc = events_of(COMPONENT_EVENT_ENCRYPTION_STARTED);
        ASSERT_EQ(1u, enc.size());
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, enc[0].status);
        EXPECT_EQ(0, enc[0].conidx);
    });
}

}  // namespace
