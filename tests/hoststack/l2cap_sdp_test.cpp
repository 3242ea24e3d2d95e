// L2CAP signalling on a BR/EDR link and the SDP server on it, byte for byte
// against the protocols' formats: a peer's channel set up and configured,
// the SDP answers (search, attributes in parts with their continuation,
// search attribute), every malformed or out-of-state command refused with
// the protocol's own error and leaving the channel as it was, and channels
// closed once when the link goes.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bt_fixture.h"
#include "l2cap_bt.h"
#include "sdp_bt.h"

namespace zv_test {
namespace {

// A service record as a profile adds it: ServiceClassIDList {0x110B},
// ProtocolDescriptorList {{L2CAP, 0x0019}, {AVDTP, 0x0103}}, BluetoothProfile
// DescriptorList {{0x110D, 0x0103}}.
const char kRecord[] =
    "35 2A 09 00 01 35 03 19 11 0B 09 00 04 35 10 35 06 19 01 00 09 00 19 35 06 19 00 19 09 01 03 09 00 09 35 08 "
    "35 06 19 11 0D 09 01 03";

class L2capSdpTest : public BtLinkTest {
 protected:
  uint32_t handle = 0;
  // The peer opens an SDP channel (its cid 0x0040) and both directions
  // are configured.
  void sdp_channel() {
    link_up(nullptr);
    const Bytes rec = unhex(kRecord);
    ASSERT_EQ(sdp_bt_add_record(rec.data(), static_cast<uint16_t>(rec.size()), &handle), GAP_ERR_NO_ERROR);
    to_host(0x0001, unhex("02 01 04 00 01 00 40 00"));  // Connection Request, PSM 1, scid 0x0040
    auto sig = from_host(0x0001);
    ASSERT_EQ(sig.size(), 2u);
    EXPECT_EQ(hex(sig[0]), "03 01 08 00 40 00 40 00 00 00 00 00");  // dcid 0x0040, success
    EXPECT_EQ(hex(sig[1]), "04 01 08 00 40 00 00 00 01 02 A0 02");  // our MTU 672
    to_host(0x0001, unhex("05 01 06 00 40 00 00 00 00 00"));        // success
    to_host(0x0001, unhex("04 02 08 00 40 00 00 00 01 02 00 01"));  // the peer's MTU 256
    sig = from_host(0x0001);
    ASSERT_EQ(sig.size(), 1u);
    EXPECT_EQ(hex(sig[0]), "05 02 06 00 40 00 00 00 00 00");
  }
  // One SDP request and its answer on the channel.
  std::string sdp(const std::string& req) {
    to_host(0x0040, unhex(req));
    const auto rsp = from_host(0x0040);
    return rsp.size() == 1 ? hex(rsp[0]) : "(" + std::to_string(rsp.size()) + " answers)";
  }
};

TEST_F(L2capSdpTest, SdpAnswersAreTheProtocolsBytes) {
  run_host([this] {
    sdp_channel();
    EXPECT_EQ(handle, 0x00010000u);
    // ServiceSearch for 0x110B, up to 5 records: one, handle 0x00010000.
    EXPECT_EQ(sdp("02 00 01 00 08 35 03 19 11 0B 00 05 00"), "03 00 01 00 09 00 01 00 01 00 01 00 00 00");
    // By its 128-bit form too; a UUID no record has finds none.
    EXPECT_EQ(sdp("02 00 02 00 16 35 11 1C 00 00 11 0B 00 00 10 00 80 00 00 80 5F 9B 34 FB 00 05 00"),
              "03 00 02 00 09 00 01 00 01 00 01 00 00 00");
    EXPECT_EQ(sdp("02 00 03 00 08 35 03 19 11 1E 00 05 00"), "03 00 03 00 05 00 00 00 00 00");
    // ServiceSearchAttribute for 0x110B, attribute 0x0001.
    EXPECT_EQ(sdp("06 00 04 00 0D 35 03 19 11 0B 01 00 35 03 09 00 01 00"),
              "07 00 04 00 0F 00 0C 35 0A 35 08 09 00 01 35 03 19 11 0B 00");
    // ServiceAttribute, the whole record, 16 bytes at a time with the
    // continuation state; the parts join to the record with its handle.
    const std::string want =
        "35 32 09 00 00 0A 00 01 00 00 " + std::string(kRecord).substr(6);
    std::string joined;
    std::string cont = "00";
    for (int part = 0; part < 8; part++) {
      const Bytes c = unhex(cont);
      const uint16_t plen = static_cast<uint16_t>(4 + 2 + 7 + c.size());
      char head[32];
      std::snprintf(head, sizeof head, "04 00 %02X %02X %02X ", 0x10 + part, plen >> 8, plen & 0xFF);
      const std::string rsp = sdp(std::string(head) + "00 01 00 00 00 10 35 05 0A 00 00 FF FF " + cont);
      const Bytes r = unhex(rsp);
      ASSERT_GE(r.size(), 8u) << rsp;
      ASSERT_EQ(r[0], 0x05);
      const size_t n = static_cast<size_t>((r[5] << 8) | r[6]);
      ASSERT_LE(n, 16u);
      joined += (joined.empty() ? "" : " ") + hex(Bytes(r.begin() + 7, r.begin() + 7 + static_cast<long>(n)));
      const Bytes st(r.begin() + 7 + static_cast<long>(n), r.end());
      if (st == Bytes{0}) {
        break;
      }
      ASSERT_EQ(st.size(), 3u);
      ASSERT_EQ(st[0], 2);
      cont = hex(st);
    }
    EXPECT_EQ(joined, want);
  });
}

struct Bad {
  const char* name;
  const char* req;
  const char* rsp;  // the refusal, "" for none
};

TEST_F(L2capSdpTest, MalformedSdpRequestsGetTheirErrorAndChangeNothing) {
  const std::vector<Bad> cases = {
      {"shorter than a header", "02 00 01 00", ""},
      {"parameter length beyond the PDU", "02 00 01 00 09 35 03 19 11 0B 00 05 00", "01 00 01 00 02 00 04"},
      {"parameter length short of the PDU", "02 00 01 00 07 35 03 19 11 0B 00 05 00", "01 00 01 00 02 00 04"},
      {"unknown PDU", "09 00 01 00 00", "01 00 01 00 02 00 03"},
      {"a response as request", "03 00 01 00 00", "01 00 01 00 02 00 03"},
      {"pattern not a sequence", "02 00 01 00 06 19 11 0B 00 05 00", "01 00 01 00 02 00 03"},
      {"sequence longer than the PDU", "02 00 01 00 08 35 09 19 11 0B 00 05 00", "01 00 01 00 02 00 03"},
      {"empty pattern", "02 00 01 00 05 35 00 00 05 00", "01 00 01 00 02 00 03"},
      {"zero record count", "02 00 01 00 08 35 03 19 11 0B 00 00 00", "01 00 01 00 02 00 03"},
      {"continuation not given out", "02 00 01 00 0A 35 03 19 11 0B 00 05 02 00 09", "01 00 01 00 02 00 05"},
      {"continuation length beyond", "02 00 01 00 08 35 03 19 11 0B 00 05 05", "01 00 01 00 02 00 03"},
      {"unknown record handle", "04 00 01 00 0C 00 02 00 00 00 10 35 03 09 00 01 00", "01 00 01 00 02 00 02"},
      {"byte count below 7", "04 00 01 00 0C 00 01 00 00 00 06 35 03 09 00 01 00", "01 00 01 00 02 00 03"},
      {"attribute range reversed", "04 00 01 00 0E 00 01 00 00 00 10 35 05 0A 00 09 00 01 00",
       "01 00 01 00 02 00 03"},
  };
  run_host([this, &cases] {
    sdp_channel();
    for (const Bad& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(sdp(c.req), *c.rsp == 0 ? "(0 answers)" : c.rsp);
      // The server answers as before.
      EXPECT_EQ(sdp("02 00 07 00 08 35 03 19 11 0B 00 05 00"), "03 00 07 00 09 00 01 00 01 00 01 00 00 00");
    }
  });
}

TEST_F(L2capSdpTest, MalformedSignallingIsRejectedAndChangesNoChannel) {
  const std::vector<Bad> cases = {
      {"connection request short", "02 05 02 00 01 00", "01 05 02 00 00 00"},
      {"connection request overlong", "02 05 05 00 01 00 41 00 00", "01 05 02 00 00 00"},
      {"configuration of no channel", "04 05 04 00 77 00 00 00", "01 05 06 00 02 00 77 00 00 00"},
      {"configuration options beyond the command", "04 05 06 00 40 00 00 00 01 04", "01 05 02 00 00 00"},
      {"disconnection of no channel", "06 05 04 00 77 00 40 00", "01 05 06 00 02 00 77 00 40 00"},
      {"disconnection naming the wrong peer channel", "06 05 04 00 40 00 41 00", "01 05 06 00 02 00 40 00 41 00"},
      {"unknown command", "7F 05 00 00", "01 05 02 00 00 00"},
      {"command longer than the frame", "08 05 09 00 01 02", "01 05 02 00 00 00"},
      {"command of id 0 longer than the frame", "08 00 09 00 01 02", ""},
      {"command of id 0", "0A 00 02 00 02 00", ""},
      {"response to nothing", "03 05 08 00 40 00 40 00 00 00 00 00", ""},
      {"configuration response to nothing", "05 05 06 00 40 00 00 00 00 00", ""},
      {"connection to a PSM no one has", "02 05 04 00 11 00 41 00", "03 05 08 00 00 00 41 00 02 00 00 00"},
      {"connection from a fixed channel id", "02 05 04 00 01 00 01 00", "03 05 08 00 00 00 01 00 06 00 00 00"},
      {"connection from a channel id in use", "02 05 04 00 01 00 40 00", "03 05 08 00 00 00 40 00 07 00 00 00"},
      {"information: extended features", "0A 05 02 00 02 00", "0B 05 08 00 02 00 00 00 80 00 00 00"},
      {"information: fixed channels", "0A 05 02 00 03 00", "0B 05 0C 00 03 00 00 00 02 00 00 00 00 00 00 00"},
      {"information of an unknown type", "0A 05 02 00 09 00", "0B 05 04 00 09 00 01 00"},
      {"echo", "08 05 02 00 AB CD", "09 05 02 00 AB CD"},
  };
  run_host([this, &cases] {
    sdp_channel();
    for (const Bad& c : cases) {
      SCOPED_TRACE(c.name);
      to_host(0x0001, unhex(c.req));
      const auto sig = from_host(0x0001);
      if (*c.rsp == 0) {
        EXPECT_TRUE(sig.empty());
      } else {
        ASSERT_EQ(sig.size(), 1u);
        EXPECT_EQ(hex(sig[0]), c.rsp);
      }
      EXPECT_EQ(sdp("02 00 07 00 08 35 03 19 11 0B 00 05 00"), "03 00 07 00 09 00 01 00 01 00 01 00 00 00");
    }
    // A signalling frame above the signalling MTU.
    Bytes big = unhex("08 06 9D 02");
    big.resize(4 + 669, 0);
    to_host(0x0001, big);
    const auto sig = from_host(0x0001);
    ASSERT_EQ(sig.size(), 1u);
    EXPECT_EQ(hex(sig[0]), "01 06 04 00 01 00 A0 02");
    // A frame for a channel that is not open goes nowhere.
    to_host(0x0055, unhex("02 00 07 00 08 35 03 19 11 0B 00 05 00"));
    EXPECT_TRUE(from_host(0x0055).empty());
  });
}

// A protocol of the test's own on PSM 0x1001, connected by the host.
std::vector<std::string> g_events;
void opened(uint8_t conidx, uint16_t cid, uint16_t psm, uint16_t mtu, bool init, void*) {
  g_events.push_back("opened " + std::to_string(conidx) + " " + std::to_string(cid) + " " + std::to_string(psm) +
                     " " + std::to_string(mtu) + " " + std::to_string(init));
}
void open_failed(uint8_t, uint16_t psm, uint16_t st, void*) {
  g_events.push_back("open_failed " + std::to_string(psm) + " " + std::to_string(st));
}
void received(uint8_t, uint16_t cid, const uint8_t* p, uint16_t len, void*) {
  g_events.push_back("received " + std::to_string(cid) + " " + hex(Bytes(p, p + len)));
}
void closed(uint8_t, uint16_t cid, uint16_t reason, void*) {
  g_events.push_back("closed " + std::to_string(cid) + " " + std::to_string(reason));
}
const l2cap_bt_chan_cb_t kProto = {nullptr, opened, open_failed, received, closed};

TEST_F(L2capSdpTest, OwnChannelOpensCarriesSdusAndClosesOnceWithTheLink) {
  run_host([this] {
    g_events.clear();
    link_up(nullptr);
    ASSERT_EQ(l2cap_bt_register(0x1001, 100, &kProto, nullptr), GAP_ERR_NO_ERROR);
    ASSERT_EQ(l2cap_bt_register(0x1001, 100, &kProto, nullptr), GAP_ERR_BUSY);
    uint16_t cid = 0;
    ASSERT_EQ(l2cap_bt_connect(0, 0x1001, &cid), GAP_ERR_NO_ERROR);
    EXPECT_EQ(cid, 0x0040);
    run_for(3);
    auto sig = from_host(0x0001);
    ASSERT_EQ(sig.size(), 1u);
    EXPECT_EQ(hex(sig[0]), "02 01 04 00 01 10 40 00");
    to_host(0x0001, unhex("03 01 08 00 50 00 40 00 00 00 00 00"));  // the peer's cid 0x0050
    sig = from_host(0x0001);
    ASSERT_EQ(sig.size(), 1u);
    EXPECT_EQ(hex(sig[0]), "04 02 08 00 50 00 00 00 01 02 64 00");  // MTU 100
    to_host(0x0001, unhex("04 07 00 00"));                          // short: rejected, nothing opens
    to_host(0x0001, unhex("04 07 04 00 40 00 00 00"));              // no options: MTU 672 by default
    to_host(0x0001, unhex("05 02 06 00 40 00 00 00 00 00"));
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0], "opened 0 64 4097 672 1");
    const Bytes sdu{1, 2, 3};
    ASSERT_EQ(l2cap_bt_send(0, cid, sdu.data(), 3), GAP_ERR_NO_ERROR);
    run_for(3);
    const auto data = from_host(0x0050);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(hex(data[0]), "01 02 03");
    to_host(0x0040, unhex("AA BB"));
    Bytes over(101, 0x55);
    to_host(0x0040, over);  // above our MTU: dropped
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1], "received 64 AA BB");
    // The link goes: closed once, and nothing more after.
    ctrl.send_event(0x05, {0x00, static_cast<uint8_t>(kHdl), 0x00, 0x08});
    run_for(3);
    ctrl.send_event(0x05, {0x00, static_cast<uint8_t>(kHdl), 0x00, 0x08});
    run_for(3);
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[2], "closed 64 70");  // GAP_ERR_DISCONNECTED
    EXPECT_EQ(l2cap_bt_send(0, cid, sdu.data(), 3), GAP_ERR_INVALID_PARAM);
  });
}

void role_done(uint8_t conidx, uint32_t meta, uint16_t st) {
  g_events.push_back("role " + std::to_string(conidx) + " " + std::to_string(meta) + " " + std::to_string(st));
}

// The host's requests in a signalling frame: code, id and the first
// 16-bit field of each.
struct Req {
  uint8_t code;
  uint8_t id;
  uint16_t first;
};
std::vector<Req> reqs(const std::vector<Bytes>& frames) {
  std::vector<Req> v;
  for (const Bytes& f : frames) {
    for (size_t i = 0; i + 4 <= f.size();) {
      const size_t n = static_cast<size_t>(f[i + 2] | (f[i + 3] << 8));
      v.push_back({f[i], f[i + 1], static_cast<uint16_t>(n >= 2 ? f[i + 4] | (f[i + 5] << 8) : 0)});
      i += 4 + n;
    }
  }
  return v;
}

// The link lost with a channel in every state and a role switch running:
// each own channel that never opened fails once, each opened one closes
// once, a peer's that never opened says nothing, the procedure ends once.
TEST_F(L2capSdpTest, LinkLostInEveryChannelStateEndsEachOnce) {
  run_host([this] {
    g_events.clear();
    link_up(nullptr);
    ASSERT_EQ(l2cap_bt_register(0x1001, 100, &kProto, nullptr), GAP_ERR_NO_ERROR);
    auto connect = [this]() {
      uint16_t cid = 0;
      EXPECT_EQ(l2cap_bt_connect(0, 0x1001, &cid), GAP_ERR_NO_ERROR);
      run_for(3);
      const auto r = reqs(from_host(0x0001));
      EXPECT_EQ(r.size(), 1u);
      return std::make_pair(cid, r.empty() ? uint8_t{0} : r[0].id);
    };
    auto answer_con = [this](uint8_t id, uint16_t peer_cid, uint16_t cid) {
      Bytes rsp = {0x03, id, 0x08, 0x00, static_cast<uint8_t>(peer_cid), 0x00, static_cast<uint8_t>(cid), 0x00,
                   0, 0, 0, 0};
      to_host(0x0001, rsp);
      const auto r = reqs(from_host(0x0001));  // our configuration request
      return r.empty() ? uint8_t{0} : r[0].id;
    };
    auto configure = [this](uint8_t cfg_id, uint16_t cid) {
      to_host(0x0001, {0x05, cfg_id, 0x06, 0x00, static_cast<uint8_t>(cid), 0x00, 0, 0, 0, 0});
      to_host(0x0001, {0x04, 0x20, 0x04, 0x00, static_cast<uint8_t>(cid), 0x00, 0, 0});
      (void)from_host(0x0001);
    };
    (void)connect();  // A: waiting for its response
    to_host(0x0001, unhex("02 30 04 00 01 10 60 00"));  // B: the peer's, never configured
    (void)from_host(0x0001);
    const auto c = connect();  // C: connected, in configuration
    (void)answer_con(c.second, 0x0061, c.first);
    const auto d = connect();  // D: open
    configure(answer_con(d.second, 0x0062, d.first), d.first);
    const auto e = connect();  // E: open, then disconnecting
    configure(answer_con(e.second, 0x0063, e.first), e.first);
    ASSERT_EQ(g_events.size(), 2u);
    ASSERT_EQ(l2cap_bt_disconnect(0, e.first), GAP_ERR_NO_ERROR);
    ASSERT_EQ(gapc_bt_switch_role(0, 9, 1, role_done), GAP_ERR_NO_ERROR);
    ASSERT_EQ(gapc_bt_switch_role(0, 9, 1, role_done), GAP_ERR_BUSY);
    run_for(3);
    g_events.clear();
    ctrl.send_event(0x05, {0x00, static_cast<uint8_t>(kHdl), 0x00, 0x08});
    run_for(3);
    ctrl.send_event(0x05, {0x00, static_cast<uint8_t>(kHdl), 0x00, 0x08});
    run_for(3);
    std::sort(g_events.begin(), g_events.end());
    const std::vector<std::string> want = {"closed " + std::to_string(d.first) + " 70",
                                           "closed " + std::to_string(e.first) + " 70", "open_failed 4097 70",
                                           "open_failed 4097 70", "role 0 9 70"};
    EXPECT_EQ(g_events, want);
  });
}

TEST_F(L2capSdpTest, RecordsAreCheckedWhenAddedAndTheServerHasItsLimit) {
  const std::vector<std::pair<const char*, const char*>> bad = {
      {"not a sequence", "09 00 01 35 03 19 11 0B"},
      {"sequence longer than given", "35 09 09 00 01 35 03 19 11 0B"},
      {"id not a 16-bit unsigned", "35 09 0A 00 00 00 01 35 03 19 11 0B"},
      {"the record handle's id", "35 08 09 00 00 35 03 19 11 0B"},
      {"ids not ascending", "35 10 09 00 04 35 03 19 11 0B 09 00 01 35 03 19 11 0B"},
      {"id without a value", "35 03 09 00 01"},
      {"value beyond the sequence", "35 06 09 00 01 35 05 19"},
      {"a UUID of 8 bytes", "35 0C 09 00 01 35 08 1B 00 00 00 00 00 00 00 00"},
  };
  run_host([this, &bad] {
    link_up(nullptr);
    uint32_t h = 0;
    for (const auto& [name, rec] : bad) {
      SCOPED_TRACE(name);
      const Bytes b = unhex(rec);
      EXPECT_EQ(sdp_bt_add_record(b.data(), static_cast<uint16_t>(b.size()), &h), GAP_ERR_INVALID_PARAM);
    }
    const Bytes ok = unhex("35 08 09 00 01 35 03 19 11 0B");
    for (uint32_t n = 0; n < 8; n++) {
      ASSERT_EQ(sdp_bt_add_record(ok.data(), static_cast<uint16_t>(ok.size()), &h), GAP_ERR_NO_ERROR);
      EXPECT_EQ(h, 0x00010000u + n);
    }
    EXPECT_EQ(sdp_bt_add_record(ok.data(), static_cast<uint16_t>(ok.size()), &h), GAP_ERR_INSUFF_RESOURCES);
  });
}

}  // namespace
}  // namespace zv_test
