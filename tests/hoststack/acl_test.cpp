// The connection layer's ACL path over the real HCI layer and H4 transport
// with the tests' own controller: frames cut to the controller's packet
// length, sending held to its free buffers (Number Of Completed Packets),
// a peer's fragments joined back, malformed fragments dropped without
// changing what follows, and a lost link's queue and buffers let go.
#include <vector>

#include "gapc_int.h"
#include "le_host.h"

namespace zv_test {
namespace {

constexpr uint16_t kHdl = 0x0040;

// The host's ACL packets of a handle, whole (header included).
std::vector<Bytes> acl_packets(const FakeController& c, uint16_t conhdl)
{
    std::vector<Bytes> v;
    for (const Bytes& w : c.written) {
        if (w.size() >= 5 && w[0] == 2 && (uint16_t)((w[1] | (w[2] << 8)) & 0x0FFF) == conhdl) {
            v.push_back(w);
        }
    }
    return v;
}

Bytes acl(uint16_t conhdl, uint8_t pb, const Bytes& data)
{
    Bytes b{2, (uint8_t)conhdl, (uint8_t)((pb << 4) | (conhdl >> 8)), (uint8_t)data.size(),
            (uint8_t)(data.size() >> 8)};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

void completed(FakeController& c, uint16_t conhdl, uint16_t n)
{
    c.event(0x13, Bytes{1, (uint8_t)conhdl, (uint8_t)(conhdl >> 8), (uint8_t)n, (uint8_t)(n >> 8)});
}

class AclTest : public LeHostTest {};

TEST_F(AclTest, NothingIsSentWhileTheControllerHasNoFreeBuffer)
{
    ctrl.auto_complete = false;
    run([this] {
        const uint8_t conidx = connected(kHdl);
        ctrl.written.clear();
        for (uint8_t i = 0; i < 12; i++) {
            const Bytes pdu{0x1B, 0x03, 0x00, i};  // a notification each
            ASSERT_EQ(0, gapc::l2cap_send(conidx, gapc::kCidAtt, pdu.data(), (uint16_t)pdu.size()));
        }
        pump();
        // The controller reported 8 LE buffers.
        EXPECT_EQ(8u, acl_packets(ctrl, kHdl).size());
        completed(ctrl, kHdl, 3);
        pump();
        EXPECT_EQ(11u, acl_packets(ctrl, kHdl).size());
        completed(ctrl, kHdl, 5);
        pump();
        const auto all = acl_packets(ctrl, kHdl);
        ASSERT_EQ(12u, all.size());
        for (uint8_t i = 0; i < 12; i++) {
            EXPECT_EQ(i, all[i].back());  // in order
        }
        // A completion for more than was sent frees no more than it held.
        completed(ctrl, kHdl, 20);
        pump();
        EXPECT_TRUE(ctrl.written.size() == all.size());
    });
}

TEST_F(AclTest, FramesAreCutToThePacketLengthInOrder)
{
    ctrl.le_acl_len = 27;
    run([this] {
        const uint8_t conidx = connected(kHdl);
        ctrl.written.clear();
        Bytes pdu(100);
        for (size_t i = 0; i < pdu.size(); i++) {
            pdu[i] = (uint8_t)i;
        }
        ASSERT_EQ(0, gapc::l2cap_send(conidx, gapc::kCidAtt, pdu.data(), (uint16_t)pdu.size()));
        pump();
        const auto pkts = acl_packets(ctrl, kHdl);
        ASSERT_EQ(4u, pkts.size());  // 104 bytes of frame in 27-byte packets
        Bytes frame;
        for (size_t i = 0; i < pkts.size(); i++) {
            const uint8_t pb = (pkts[i][2] >> 4) & 0x3;
            EXPECT_EQ(i == 0 ? 0 : 1, pb) << i;
            const uint16_t len = (uint16_t)(pkts[i][3] | (pkts[i][4] << 8));
            EXPECT_EQ(pkts[i].size() - 5, len);
            EXPECT_LE(len, 27u);
            frame.insert(frame.end(), pkts[i].begin() + 5, pkts[i].end());
        }
        Bytes want{100, 0, 0x04, 0x00};
        want.insert(want.end(), pdu.begin(), pdu.end());
        EXPECT_EQ(want, frame);
    });
}

// An ATT Exchange MTU Request (L2CAP header 03 00 04 00, then 02 F7 00) as
// the peer's controller may pass it on, and whether the host answers it.
struct RxCase {
    const char* name;
    std::vector<Bytes> packets;  // ACL payloads with their packet boundary flag first
    bool answered;
};

TEST_F(AclTest, PeerFragmentsAreJoinedAndMalformedOnesDropped)
{
    const std::vector<RxCase> cases = {
        {"whole", {Bytes{2, 0x03, 0x00, 0x04, 0x00, 0x02, 0xF7, 0x00}}, true},
        {"in three", {Bytes{2, 0x03, 0x00, 0x04}, Bytes{1, 0x00, 0x02}, Bytes{1, 0xF7, 0x00}}, true},
        {"continuation first", {Bytes{1, 0xF7, 0x00}}, false},
        {"start without the length field", {Bytes{2, 0x03}, Bytes{1, 0x00, 0x04, 0x00, 0x02, 0xF7, 0x00}}, false},
        {"longer than its header", {Bytes{2, 0x03, 0x00, 0x04, 0x00, 0x02, 0xF7, 0x00, 0x99}}, false},
        {"continuation past the frame", {Bytes{2, 0x03, 0x00, 0x04, 0x00, 0x02}, Bytes{1, 0xF7, 0x00, 0x99}}, false},
        {"incomplete, then a whole one",
         {Bytes{2, 0x03, 0x00, 0x04, 0x00, 0x02}, Bytes{2, 0x03, 0x00, 0x04, 0x00, 0x02, 0xF7, 0x00}},
         true},
        {"frame beyond the largest", {Bytes{2, 0xFF, 0x7F, 0x04, 0x00, 0x02}}, false},
    };
    for (const RxCase& c : cases) {
        SCOPED_TRACE(c.name);
        run([this, &c] {
            (void)connected(kHdl);
            ctrl.written.clear();
            for (const Bytes& p : c.packets) {
                ctrl.to_host(acl(kHdl, p[0], Bytes(p.begin() + 1, p.end())));
                pump();
            }
            const auto att = ctrl.acl_sent(kHdl, 4);
            EXPECT_EQ(c.answered ? 1u : 0u, att.size());
            if (!att.empty()) {
                EXPECT_EQ(0x03, att[0][0]);  // Exchange MTU Response
            }
            // What follows a dropped fragment is read as before.
            ctrl.written.clear();
            ctrl.to_host(acl(kHdl, 2, Bytes{0x03, 0x00, 0x04, 0x00, 0x02, 0xF7, 0x00}));
            pump();
            EXPECT_EQ(1u, ctrl.acl_sent(kHdl, 4).size());
        });
    }
}

TEST_F(AclTest, ALostLinkLetsGoOfItsQueueAndBuffers)
{
    ctrl.auto_complete = false;
    run([this] {
        const uint8_t conidx = connected(kHdl);
        for (uint8_t i = 0; i < 10; i++) {
            const Bytes pdu{0x1B, 0x03, 0x00, i};
            ASSERT_EQ(0, gapc::l2cap_send(conidx, gapc::kCidAtt, pdu.data(), (uint16_t)pdu.size()));
        }
        pump();
        ctrl.event(0x05, Bytes{0, (uint8_t)kHdl, (uint8_t)(kHdl >> 8), 0x08});
        pump();
        ctrl.written.clear();
        // The next link has every buffer and nothing of the old queue.
        const uint8_t next = connected(0x0041);
        for (uint8_t i = 0; i < 8; i++) {
            const Bytes pdu{0x1B, 0x03, 0x00, i};
            ASSERT_EQ(0, gapc::l2cap_send(next, gapc::kCidAtt, pdu.data(), (uint16_t)pdu.size()));
        }
        pump();
        EXPECT_EQ(8u, acl_packets(ctrl, 0x0041).size());
        EXPECT_TRUE(acl_packets(ctrl, kHdl).empty());
    });
}

}  // namespace
}  // namespace zv_test
