// The unicast and capabilities servers against the scripted phone: the ASE
// state machine through a whole stream and back, every refused request with
// its response code and nothing changed, the application's refusals, a
// disconnection mid-stream leaving nothing behind, bond data restore and the
// published capabilities.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "bap_capa_srv.h"
#include "bap_uc_srv.h"
#include "data_path.h"
#include "gaf_adv.h"
#include "h4tl.h"
#include "rwip.h"
#include "iso_int.h"
#include "gapc.h"
#include "ke_mem.h"
#include "le_host.h"
#include "sim/peers/le_audio_phone.h"

namespace {

using zv_test::Bytes;
using zv_test::hex;
using State = uint8_t;

// ---- the application side, as the audio servers' applets answer ----------------------------

struct App {
    // Each callback below appends one line here, and tests compare the whole vector, so both the
    // wording and the order of the calls matter.
    std::vector<std::string> log;
    uint8_t codec_status = 0;  // the answer to a codec configuration
    // Decides whether a start attaches the object, and is also the answer given to every data path
    // request, stops included.
    bool dp_accept = true;
    // The data path object attached at a start.
    struct Dp {
        // Must stay the first member: the stack hands back only a data_path_t*, and the dp_
        // callbacks cast that address straight to Dp*.
        data_path_t hdr;
        uint8_t buf[64];
        // One entry per finished SDU, at the same index as its entry in status; a lost SDU is an
        // empty entry, so the indexes keep matching.
        std::vector<Bytes> sdus;
        std::vector<uint8_t> status;
        int destroyed = 0;
    } dp;
    // The applet's copy of the codec configuration (it ends in an LTV).
    alignas(bap_cfg_t) uint8_t cfg_buf[sizeof(bap_cfg_t) + 16];
    // bap_cfg_t ends in data of variable length, so the raw buffer is aligned for the struct and
    // has 16 bytes of room behind it for that data.
    bap_cfg_t* cfg() { return reinterpret_cast<bap_cfg_t*>(cfg_buf); }
};

// The callbacks are plain functions with no context argument, so they reach the current test's App
// through this pointer, which the fixture's constructor sets.
App* g;

void note(const std::string& s) { g->log.push_back(s); }

// Every SDU is written into the same 64-byte buffer, so what it holds lasts only until the next
// one; *len tells the stack how much room there is.
uint8_t* dp_get(data_path_t* p, uint32_t*, uint16_t* len)
{
    App::Dp* d = reinterpret_cast<App::Dp*>(p);
    *len = sizeof d->buf;
    return d->buf;
}
void dp_done(data_path_t* p, uint16_t len, uint32_t, uint8_t* sdu, uint8_t status)
{
    App::Dp* d = reinterpret_cast<App::Dp*>(p);
    // Copied, because the next SDU overwrites the buffer. A len of 0 gives an empty entry.
    d->sdus.emplace_back(sdu, sdu + len);
    d->status.push_back(status);
}
// Counts only the times the stack itself lets go of the object. An application that detaches it
// first, as dp_req does at a stop, leaves the count at 0.
void dp_destroy(data_path_t* p, uint8_t) { reinterpret_cast<App::Dp*>(p)->destroyed++; }
const data_path_itf_t kDpItf = {nullptr, dp_get, dp_done, dp_destroy, nullptr};

// These values come back in the codec configured state: 7500 as 4C 1D 00, 40000 as 40 9C 00, 30 as
// 1E 00, 13 as 0D. The 40000 is also the limit that the presentation delay of 50000 (50 C3 00) in
// kRefusals exceeds.
const bap_qos_req_t kQosReq = {7500, 40000, 7500, 40000, 30, 0, 3, 13};

// Confirms from inside the request callback, so the client's answer is already decided when the
// request returns. A nonzero codec_status takes the same path and becomes the response code.
void codec_req(uint8_t conidx, uint8_t inst, uint8_t lid, uint8_t lat, uint8_t, const gaf_codec_id_t*,
               const bap_cfg_t* cfg)
{
    note("codec_req inst=" + std::to_string(inst) + " lid=" + std::to_string(lid) + " lat=" + std::to_string(lat) +
         " octets=" + std::to_string(cfg->param.frame_octet));
    g->cfg()->param = cfg->param;
    // Only the fixed parameters are confirmed; an empty additional part keeps the LTV room behind
    // the struct unused.
    g->cfg()->add_cfg.len = 0;
    // Link 0 and instance 0 give entry 0, the lid that the later log lines show.
    const uint8_t entry = (uint8_t)(conidx * 1 + inst);
    EXPECT_EQ(0, bap_uc_srv_configure_codec_cfm(conidx, g->codec_status, 0, entry, &kQosReq, g->cfg(), 0, 0));
}
void qos_req(uint8_t lid, uint8_t, const bap_qos_cfg_t* q)
{
    note("qos_req lid=" + std::to_string(lid) + " sdu=" + std::to_string(q->max_sdu_size));
    EXPECT_EQ(0, bap_uc_srv_configure_qos_cfm(lid, 0, 0));
}
void enable_req(uint8_t lid, const bap_cfg_metadata_t* m)
{
    note("enable_req lid=" + std::to_string(lid) + " ctx=" + std::to_string(m->param.context_bf));
    EXPECT_EQ(0, bap_uc_srv_enable_cfm(lid, 0, 0, m));
}
void metadata_req(uint8_t lid, const bap_cfg_metadata_t* m)
{
    note("metadata_req lid=" + std::to_string(lid));
    EXPECT_EQ(0, bap_uc_srv_update_metadata_cfm(lid, 0, 0, m));
}
void release_req(uint8_t lid)
{
    note("release_req lid=" + std::to_string(lid));
    EXPECT_EQ(0, bap_uc_srv_release_cfm(lid, 0, 0, true));
}
// A release is confirmed in release_req and again here when the releasing state is reported; both
// confirmations are expected to succeed.
void ase_state(uint8_t lid, uint8_t conidx, uint8_t state, const bap_qos_cfg_t*)
{
    note("ase_state lid=" + std::to_string(lid) + " con=" + std::to_string(conidx) + " " + std::to_string(state));
    if (state == BAP_UC_ASE_STATE_RELEASING) {
        EXPECT_EQ(0, bap_uc_srv_release_cfm(lid, 0, 0, true));
    }
}
void cis_state(uint8_t, uint8_t conidx, uint8_t sink, uint8_t, uint8_t cig, uint8_t cis, uint16_t hdl)
{
    char s[80];
    snprintf(s, sizeof s, "cis_state con=%u sink=%u cig=%u cis=%u hdl=0x%04X", conidx, sink, cig, cis, hdl);
    note(s);
}
// The object is attached before the confirmation, so it is in place by the time the ASE is
// reported as streaming. 0x0060 is the handle of the phone's CIS and 40 the SDU size it
// configures.
void dp_req(uint8_t lid, bool start)
{
    note(std::string(start ? "dp_start" : "dp_stop") + " lid=" + std::to_string(lid));
    if (start && g->dp_accept) {
        EXPECT_EQ(0, hl_isoohci_out_data_path_set(&g->dp.hdr, 0x0060, 40));
    }
    // On a lost link the CIS is reported gone before this stop arrives, so the result is not
    // checked.
    if (!start) {
        (void)hl_isoohci_out_data_path_set(nullptr, 0x0060, 0);
    }
    EXPECT_EQ(0, bap_uc_srv_dp_update_cfm(lid, g->dp_accept));
}
void uc_bond(uint8_t conidx, uint8_t cli, uint16_t ase)
{
    note("uc_bond con=" + std::to_string(conidx) + " cli=" + std::to_string(cli) + " ase=" + std::to_string(ase));
}
// Filled by position: the order must follow the fields of bap_uc_srv_cb_t.
const bap_uc_srv_cb_t kUcCb = {uc_bond, ase_state, cis_state, codec_req, qos_req, enable_req, metadata_req, release_req,
                               dp_req};

void capa_bond(uint8_t conidx, uint8_t cli, uint16_t pac)
{
    note("capa_bond con=" + std::to_string(conidx) + " cli=" + std::to_string(cli) + " pac=" + std::to_string(pac));
}
const bap_capa_srv_cb_t kCapaCb = {capa_bond, nullptr};

// With neither input nor output declared, pairing needs no passkey and no user step, so the
// scripted phone can finish it alone.
const gapc_pairing_t kPairing = {GAP_IO_CAP_NO_INPUT_NO_OUTPUT, 0, GAP_AUTH_REQ_SEC_CON_BOND, 16, 0x03, 0x01};

// Ties the application side to a scripted phone behind the fake controller. Tests call servers(),
// then phone_ready(), then streaming() if they need a running stream, and do so inside run().
class BapTest : public zv_test::LeHostTest {
 protected:
    App a;
    std::unique_ptr<sim::peers::LeAudioPhone> phone;

    BapTest()
    {
        g = &a;
        // Set once here, since the tests and dp_req attach only the address of hdr and the stack
        // finds the callbacks through it.
        a.dp.hdr.p_cb = &kDpItf;
    }

    // cis_acceptor_fw's servers: one sink ASE, one sink PAC with the 16 and
    // 24 kHz records, front centre.
    void servers()
    {
        // PublishedCapabilitiesHoldBothRecordsInOnePac reads these values back: the location as 04
        // 00 00 00 and the supported contexts as 01 00 for sink and 00 00 for source.
        const bap_capa_srv_cfg_t cc = {1, 0, 0x07, 0, 0, GAF_LOC_FRONT_CENTER_BIT, 0, BAP_CONTEXT_TYPE_UNSPECIFIED_BIT, 0};
        ASSERT_EQ(0, bap_capa_srv_configure(&kCapaCb, &cc));
        const gaf_codec_id_t lc3 = {{GAF_CODEC_TYPE_LC3, 0, 0, 0, 0}};
        const bap_capa_t r1 = {{BAP_SAMPLING_FREQ_16000HZ_BIT, BAP_FRAME_DUR_10MS_BIT, 1, 40, 40, 1}, {0}};
        const bap_capa_t r2 = {{BAP_SAMPLING_FREQ_24000HZ_BIT, BAP_FRAME_DUR_10MS_BIT, 1, 60, 60, 1}, {0}};
        // Both records go to PAC 0 under different record ids, 1 and 2, so a client sees one
        // characteristic holding two records.
        ASSERT_EQ(0, bap_capa_srv_set_record(0, 1, &lc3, &r1, nullptr));
        ASSERT_EQ(0, bap_capa_srv_set_record(0, 2, &lc3, &r2, nullptr));
        const bap_uc_srv_cfg_t uc = {1, 0, 1, 0, 0, 0};
        ASSERT_EQ(0, bap_uc_srv_configure(&kUcCb, &uc));
    }

    // Connected, paired, discovered, notifications on (unless ccc is false).
    void phone_ready(bool ccc = true)
    {
        // A second call replaces the phone with a new one that remembers nothing of the earlier
        // link, which is how tests play a reconnection or a new client.
        phone = std::make_unique<sim::peers::LeAudioPhone>([this](const Bytes& b) { ctrl.to_host(b); },
                                                           [this] { pump(); });
        // Looks up phone at each packet rather than keeping the object, so the host's packets
        // reach whichever phone is current. This and the two handlers below are set before
        // connect(), which needs them.
        ctrl.peer = [this](const Bytes& b) { return phone->on_h4_from_host(b); };
        app.on_con_req = [](uint8_t conidx, uint32_t, uint8_t) { (void)gapc_le_connection_cfm(conidx, 0, nullptr); };
        app.on_pairing_req = [](uint8_t conidx, uint8_t) { (void)gapc_le_pairing_accept(conidx, true, &kPairing, 0); };
        phone->connect();
        ASSERT_TRUE(phone->pair());
        ASSERT_TRUE(phone->discover());
        if (ccc) {
            phone->enable_notifications();
        }
        // Drops whatever the setup logged, such as the bond callbacks for the notification writes,
        // so a test sees only what it causes itself.
        a.log.clear();
    }

    // Codec, QoS, enable, CIS: streaming.
    void streaming()
    {
        // The answer reads: opcode, number of ASEs, then for each ASE its id, response code and
        // reason. Here that is opcode 1, one ASE, ASE 1, success, no reason.
        EXPECT_EQ("01 01 01 00 00", hex(phone->configure_codec(1)));
        EXPECT_EQ("02 01 01 00 00", hex(phone->configure_qos(1)));
        EXPECT_EQ("03 01 01 00 00", hex(phone->enable(1)));
        phone->create_cis();
        // A state the phone never got reads as 0xFF, which is no ASE state, so the check fails
        // instead of throwing.
        ASSERT_EQ(BAP_UC_ASE_STATE_STREAMING, phone->ase_state(1).value_or(0xFF));
    }
};

TEST_F(BapTest, StreamFromIdleToStreamingAndBackToIdle)
{
    run([&] {
        servers();
        phone_ready();
        EXPECT_EQ("01 01 01 00 00", hex(phone->configure_codec(1)));
        EXPECT_EQ(BAP_UC_ASE_STATE_CODEC_CONFIGURED, phone->ase_state(1).value_or(0xFF));
        // The codec configured state carries the preferences and the codec
        // configuration as confirmed.
        const Bytes& st = phone->notifications().back();
        // 1B is the ATT notification opcode; with the two-byte handle it takes three bytes, so the
        // ASE's value starts at offset 3. st is read before the next request adds to the
        // notifications.
        EXPECT_EQ("1B", hex(Bytes(st.begin(), st.begin() + 1)));
        // ASE 1 in state 1, framing 00, PHYs 03, 13 retransmissions, latency 30, the supported and
        // then the preferred presentation delay range, each 7500 to 40000, and the five-byte LC3
        // codec id.
        EXPECT_EQ("01 01 00 03 0D 1E 00 4C 1D 00 40 9C 00 4C 1D 00 40 9C 00 06 00 00 00 00",
                  hex(Bytes(st.begin() + 3, st.begin() + 27)));
        EXPECT_EQ("02 01 01 00 00", hex(phone->configure_qos(1)));
        EXPECT_EQ("03 01 01 00 00", hex(phone->enable(1)));
        EXPECT_EQ(BAP_UC_ASE_STATE_ENABLING, phone->ase_state(1).value_or(0xFF));
        phone->create_cis();
        // CIS accepted, data path set up over HCI towards the host, then streaming.
        EXPECT_EQ("60 00", hex(ctrl.sent(0x2066).at(0)));
        // HCI LE Setup ISO Data Path: handle 0x0060, direction 01 (controller to host), path 00
        // (HCI), transparent codec 03, no controller delay and no codec configuration.
        EXPECT_EQ("60 00 01 00 03 00 00 00 00 00 00 00 00", hex(ctrl.sent(0x206E).at(0)));
        EXPECT_EQ(BAP_UC_ASE_STATE_STREAMING, phone->ase_state(1).value_or(0xFF));
        // lid=255 in codec_req means that no local id is bound yet; after the confirmation the ASE
        // is lid 0. Streaming, state 4, comes only after dp_start has been confirmed.
        const std::vector<std::string> up = {
            "codec_req inst=0 lid=255 lat=2 octets=40", "ase_state lid=0 con=0 1", "qos_req lid=0 sdu=40",
            "ase_state lid=0 con=0 2", "enable_req lid=0 ctx=4", "ase_state lid=0 con=0 3",
            "cis_state con=0 sink=0 cig=1 cis=1 hdl=0x0060", "dp_start lid=0", "ase_state lid=0 con=0 4"};
        EXPECT_EQ(up, a.log);
        // Frames arrive at the data path object as sent; a lost one as
        // an empty SDU with its status.
        phone->stream(5, [](uint32_t seq, uint16_t n) { return Bytes(n, (uint8_t)(0x10 + seq)); },
                      [](uint32_t seq) { return seq == 3 ? 2 : 0; });
        ASSERT_EQ(5u, a.dp.sdus.size());
        // The fill is 0x10 plus the sequence number counted from 0, so the third frame holds 0x12.
        EXPECT_EQ(Bytes(40, 0x12), a.dp.sdus[2]);
        EXPECT_TRUE(a.dp.sdus[3].empty());
        EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 2, 0}), a.dp.status);
        a.log.clear();
        // A sink ASE disables straight to QoS configured; its path goes.
        EXPECT_EQ("05 01 01 00 00", hex(phone->disable(1)));
        EXPECT_EQ(BAP_UC_ASE_STATE_QOS_CONFIGURED, phone->ase_state(1).value_or(0xFF));
        // HCI LE Remove ISO Data Path takes a bit mask, not the direction value used at setup:
        // output is bit 1, hence 02 here against 01 there.
        EXPECT_EQ("60 00 02", hex(ctrl.sent(0x206F).at(0)));
        EXPECT_EQ("08 01 01 00 00", hex(phone->release(1)));
        // The CIS is still up at this point, which is what holds the ASE in Releasing.
        EXPECT_EQ(BAP_UC_ASE_STATE_RELEASING, phone->ase_state(1).value_or(0xFF));
        // Releasing ends once the CIS is gone.
        phone->disconnect_cis();
        EXPECT_EQ(BAP_UC_ASE_STATE_IDLE, phone->ase_state(1).value_or(0xFF));
        EXPECT_EQ(BAP_UC_ASE_STATE_IDLE, bap_uc_srv_get_state(0));
        EXPECT_EQ(0, a.dp.destroyed);  // detached by the application at the stop
        // dp_stop appears once, at the disable; the release that follows finds no path left to
        // stop.
        const std::vector<std::string> down = {
            "ase_state lid=0 con=0 2", "dp_stop lid=0", "release_req lid=0", "ase_state lid=0 con=0 6",
            "cis_state con=0 sink=0 cig=1 cis=1 hdl=0xFFFF", "ase_state lid=0 con=0 0"};
        EXPECT_EQ(down, a.log);
    });
}

struct Refusal {
    const char* name;
    uint8_t from;  // the ASE's state before (0 idle, 1 codec configured)
    const char* op;
    // A request refused as a whole names no ASE: the count is FF and the id 00, as in 05 FF 00 02
    // 00. One refused for a single ASE has count 01 and that ASE's id, then the code and the
    // reason.
    const char* answer;
};

// Entries starting from idle must stay ahead of those starting from codec configured: the test can
// configure the ASE but has no step back to idle. A full QoS request reads: ASE, CIG, CIS, SDU
// interval (10 27 00 is 10000), framing, PHY, SDU size, retransmissions, latency, presentation
// delay (20 4E 00 is 20000).
const Refusal kRefusals[] = {
    {"unsupported opcode", 0, "09 01 01", "09 FF 00 01 00"},
    {"no ASE named", 0, "05 00", "05 FF 00 02 00"},
    {"trailing byte", 0, "08 01 01 00", "08 FF 00 02 00"},
    {"ASE id 0", 0, "05 01 00", "05 01 00 03 00"},
    {"ASE id past the last", 0, "05 01 05", "05 01 05 03 00"},
    {"enable from idle", 0, "03 01 01 00", "03 01 01 04 00"},
    {"QoS from idle", 0, "02 01 01 01 01 10 27 00 00 02 28 00 02 14 00 20 4E 00", "02 01 01 04 00"},
    {"release from idle", 0, "08 01 01", "08 01 01 04 00"},
    {"vendor codec", 0, "01 01 01 02 02 FF 00 00 00 00 00", "01 01 01 06 01"},
    {"no sampling frequency", 0, "01 01 01 02 02 06 00 00 00 00 07 02 02 01 03 04 28 00", "01 01 01 09 02"},
    {"target latency 0", 0, "01 01 01 00 02 06 00 00 00 00 0A 02 01 03 02 02 01 03 04 28 00", "01 01 01 09 02"},
    {"QoS entry too short", 1, "02 01 01 01 01", "02 FF 00 02 00"},
    {"receiver start ready on a sink ASE", 1, "04 01 01", "04 01 01 05 00"},
    {"framing 2", 1, "02 01 01 01 01 10 27 00 02 02 28 00 02 14 00 20 4E 00", "02 01 01 09 04"},
    {"no PHY", 1, "02 01 01 01 01 10 27 00 00 00 28 00 02 14 00 20 4E 00", "02 01 01 09 05"},
    {"SDU interval too short", 1, "02 01 01 01 01 10 00 00 00 02 28 00 02 14 00 20 4E 00", "02 01 01 09 03"},
    {"presentation delay above the server's", 1, "02 01 01 01 01 10 27 00 00 02 28 00 02 14 00 50 C3 00",
     "02 01 01 08 09"},
};

TEST_F(BapTest, EveryRefusedRequestGetsItsResponseCodeAndChangesNothing)
{
    run([&] {
        servers();
        phone_ready();
        for (const Refusal& r : kRefusals) {
            SCOPED_TRACE(r.name);
            // Since a refusal changes nothing, the ASE is configured only for the first entry that
            // needs it and stays so for the rest.
            if (r.from == 1 && bap_uc_srv_get_state(0) != BAP_UC_ASE_STATE_CODEC_CONFIGURED) {
                ASSERT_EQ("01 01 01 00 00", hex(phone->configure_codec(1)));
            }
            const State before = bap_uc_srv_get_state(0);
            const size_t ntfs = phone->notifications().size();
            a.log.clear();
            EXPECT_EQ(r.answer, hex(phone->write_cp(zv_test::from_hex(r.op))));
            EXPECT_EQ(before, bap_uc_srv_get_state(0));
            // The streamed front() is evaluated only when the check fails, that is, when the log
            // has an entry.
            EXPECT_TRUE(a.log.empty()) << a.log.front();  // the application was not asked
            EXPECT_EQ(ntfs + 1, phone->notifications().size());  // the answer only, no state
        }
    });
}

TEST_F(BapTest, ApplicationRefusalReachesTheClientAndLeavesTheAseIdle)
{
    run([&] {
        servers();
        phone_ready();
        // This code is 0D, which is the fourth byte of the answer below.
        a.codec_status = BAP_UC_CP_RSP_CODE_INSUFFICIENT_RESOURCES;
        EXPECT_EQ("01 01 01 0D 00", hex(phone->configure_codec(1)));
        EXPECT_EQ(BAP_UC_ASE_STATE_IDLE, bap_uc_srv_get_state(0));
        // The refused ASE is not left bound to the link that asked for it.
        EXPECT_EQ(GAP_INVALID_CONIDX, bap_uc_srv_get_conidx(0));
        // No request outstanding: confirmations are refused.
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, bap_uc_srv_configure_qos_cfm(0, 0, 0));
        EXPECT_EQ(GAP_ERR_COMMAND_DISALLOWED, bap_uc_srv_configure_codec_cfm(0, 0, 0, 0, &kQosReq, a.cfg(), 0, 0));
        a.codec_status = 0;
        EXPECT_EQ("01 01 01 00 00", hex(phone->configure_codec(1)));
        EXPECT_EQ(BAP_UC_ASE_STATE_CODEC_CONFIGURED, bap_uc_srv_get_state(0));
    });
}

TEST_F(BapTest, DisconnectionMidStreamReleasesEverythingItHeld)
{
    run([&] {
        servers();
        // Taken before the phone connects, so the comparison after the disconnection also covers
        // messages of the link itself, not just of the stream.
        const uint32_t msg_heap = ke_mem_used(KE_MEM_KE_MSG);
        phone_ready();
        streaming();
        phone->stream(3, [](uint32_t, uint16_t n) { return Bytes(n, 0x33); });
        a.log.clear();
        phone->disconnect();
        // The link went without the application detaching first, so here the stack destroys the
        // object, unlike after a normal disable.
        EXPECT_EQ(1, a.dp.destroyed);
        // The CIS goes first, then the path, and the ASE passes through QoS configured (2) on its
        // way to idle (0).
        const std::vector<std::string> want = {"cis_state con=0 sink=0 cig=1 cis=1 hdl=0xFFFF", "dp_stop lid=0",
                                               "ase_state lid=0 con=0 2", "ase_state lid=0 con=0 0"};
        EXPECT_EQ(want, a.log);
        EXPECT_EQ(BAP_UC_ASE_STATE_IDLE, bap_uc_srv_get_state(0));
        EXPECT_FALSE(gapc_is_established(0));
        EXPECT_TRUE(app.has("disconnected 0 reason=0xA3"));
        EXPECT_EQ(msg_heap, ke_mem_used(KE_MEM_KE_MSG));
        // A new client finds the ASE idle and everything usable again.
        phone_ready();
        const std::optional<uint8_t> st = phone->ase_state(1);
        // A new phone may not have received any state yet, and then there is nothing to compare.
        if (st.has_value()) {
            EXPECT_EQ(BAP_UC_ASE_STATE_IDLE, *st);
        }
        streaming();
    });
}

TEST_F(BapTest, OperationOnSeveralAsesAnswersEachAndRefusesTheBadOnesOnly)
{
    run([&] {
        servers();
        phone_ready();
        EXPECT_EQ("01 01 01 00 00", hex(phone->configure_codec(1)));
        a.log.clear();
        // Release of ASE 1 and of the unknown ASE 7, named twice.
        EXPECT_EQ("08 03 01 00 00 07 03 00 01 0E 00", hex(phone->write_cp(zv_test::from_hex("08 03 01 07 01"))));
        EXPECT_EQ(BAP_UC_ASE_STATE_IDLE, bap_uc_srv_get_state(0));  // released and, with no CIS, idle
        EXPECT_EQ(1u, (size_t)std::count(a.log.begin(), a.log.end(), std::string("release_req lid=0")));
        // A Disable asks the application nothing, so only the check of the
        // write itself refuses the ASE named the second time.
        streaming();
        a.log.clear();
        const size_t ntfs = phone->notifications().size();
        EXPECT_EQ("05 02 01 00 00 01 0E 00", hex(phone->write_cp(zv_test::from_hex("05 02 01 01"))));
        EXPECT_EQ(BAP_UC_ASE_STATE_QOS_CONFIGURED, bap_uc_srv_get_state(0));
        EXPECT_EQ(1u, (size_t)std::count(a.log.begin(), a.log.end(), std::string("ase_state lid=0 con=0 2")));
        EXPECT_EQ(ntfs + 2, phone->notifications().size());  // the answer and one state
    });
}

// A client may configure the codec again in QoS Configured: the ASE goes
// back to Codec Configured and the QoS must be configured anew.
TEST_F(BapTest, CodecConfigurationInQosConfiguredIsAccepted)
{
    run([&] {
        servers();
        phone_ready();
        EXPECT_EQ("01 01 01 00 00", hex(phone->configure_codec(1)));
        EXPECT_EQ("02 01 01 00 00", hex(phone->configure_qos(1)));
        ASSERT_EQ(BAP_UC_ASE_STATE_QOS_CONFIGURED, bap_uc_srv_get_state(0));
        a.log.clear();
        EXPECT_EQ("01 01 01 00 00", hex(phone->configure_codec(1)));
        EXPECT_EQ(BAP_UC_ASE_STATE_CODEC_CONFIGURED, bap_uc_srv_get_state(0));
        EXPECT_EQ(BAP_UC_ASE_STATE_CODEC_CONFIGURED, phone->ase_state(1).value_or(0xFF));
        // The ASE keeps its local id, so this request carries lid=0 where a first configuration
        // carries 255.
        EXPECT_EQ("codec_req inst=0 lid=0 lat=2 octets=40", a.log.at(0));
        // Code 04 is an invalid state transition: the earlier QoS does not count after the new
        // codec configuration.
        EXPECT_EQ("03 01 01 04 00", hex(phone->enable(1)));  // no QoS any more
        EXPECT_EQ("02 01 01 00 00", hex(phone->configure_qos(1)));
        EXPECT_EQ("03 01 01 00 00", hex(phone->enable(1)));
    });
}

TEST_F(BapTest, BondDataRestoreBringsBackTheClientsNotifications)
{
    run([&] {
        servers();
        phone_ready();
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, bap_uc_srv_restore_bond_data(3, 1, 1, 0));  // no such link
        // A reconnection of a bonded client: restored, it is notified
        // without writing its configuration again.
        phone->disconnect();
        phone_ready(false);
        ASSERT_EQ(0, bap_uc_srv_restore_bond_data(0, 1, 0x0001, 0x0001));
        ASSERT_EQ(0, bap_capa_srv_restore_bond_data(0, BAP_CAPA_SRV_CLI_CONTEXT_AVA_BIT, 0x0001, 0, 0, 0, 0));
        EXPECT_EQ(BAP_UC_ASE_STATE_IDLE, phone->ase_state(1).value_or(0xFF));  // the ASE notified at once
        // The answer to a control point write is itself a notification, so receiving it shows that
        // the control point's setting was restored too.
        EXPECT_EQ("01 01 01 00 00", hex(phone->configure_codec(1)));
        ASSERT_EQ(0, bap_capa_srv_set_context(BAP_CAPA_CONTEXT_TYPE_AVA, GAP_INVALID_CONIDX, 1, 0));
        const Bytes& n = phone->notifications().back();
        // After the opcode and handle come the available contexts, sink 0x0001 and then source 0,
        // as just set.
        EXPECT_EQ("01 00 00 00", hex(Bytes(n.begin() + 3, n.end())));
    });
}

TEST_F(BapTest, PublishedCapabilitiesHoldBothRecordsInOnePac)
{
    run([&] {
        servers();
        phone_ready();
        // 0x2BC9 is the Sink PAC characteristic and 0x2BCB the Source PAC; further down, 0x2BCA is
        // the sink locations and 0x2BCE the supported contexts.
        const auto pac = phone->value_handles(0x2BC9);
        ASSERT_EQ(1u, pac.size());
        EXPECT_TRUE(phone->value_handles(0x2BCB).empty());  // no source PAC
        const Bytes v = phone->att_request({0x0A, (uint8_t)pac[0], (uint8_t)(pac[0] >> 8)});
        // After the read response opcode come two records, each with the LC3 id, 0x13 (19) bytes
        // of capabilities and no metadata. They differ in sampling frequency (04 00 for 16 kHz, 10
        // 00 for 24 kHz) and in octets per frame (28 is 40, 3C is 60).
        EXPECT_EQ("0B 02 06 00 00 00 00 13 03 01 04 00 02 02 02 02 03 01 05 04 28 00 28 00 02 05 01 00 06 00 00 00 00 13 "
                  "03 01 10 00 02 02 02 02 03 01 05 04 3C 00 3C 00 02 05 01 00",
                  hex(v));
        const auto loc = phone->value_handles(0x2BCA);
        // A braced list is evaluated left to right, so at(0) throws on a missing characteristic
        // before loc[0] is reached.
        EXPECT_EQ("0B 04 00 00 00", hex(phone->att_request({0x0A, (uint8_t)loc.at(0), (uint8_t)(loc[0] >> 8)})));
        const auto supp = phone->value_handles(0x2BCE);
        EXPECT_EQ("0B 01 00 00 00", hex(phone->att_request({0x0A, (uint8_t)supp.at(0), (uint8_t)(supp[0] >> 8)})));
        // Available contexts beyond the supported ones are refused.
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, bap_capa_srv_set_context(BAP_CAPA_CONTEXT_TYPE_AVA, GAP_INVALID_CONIDX, 4, 0));
    });
}

}  // namespace

namespace {

// Global because the advertising callbacks are lambdas without captures. It is never cleared, so
// the last check sees the lines of both starts.
std::vector<std::string> g_adv_log;

TEST_F(BapTest, AnnouncementAdvertisingCarriesTheAscsServiceDataAndTheApplicationsData)
{
    run([&] {
        servers();
        // Set before the start because the announcement carries the available contexts.
        ASSERT_EQ(0, bap_capa_srv_set_context(BAP_CAPA_CONTEXT_TYPE_AVA, GAP_INVALID_CONIDX, 1, 0));
        static const gaf_adv_cb_t cb = {
            [](uint8_t cmd, uint16_t st, uint8_t set) {
                g_adv_log.push_back("cmp " + std::to_string(cmd) + " " + std::to_string(st) + " " + std::to_string(set));
            },
            [](uint8_t set, uint16_t reason) {
                g_adv_log.push_back("stopped " + std::to_string(set) + " " + std::to_string(reason));
            }};
        const gaf_adv_cfg_t cfg = {1};
        ASSERT_EQ(0, gaf_adv_configure(&cfg, &cb));
        // One advertising structure: length 3, type 09 (complete name), two letters. The length of
        // 4 passed below leaves the final 0 out, so the data ends in 03 09 5A 56.
        const uint8_t name[] = {3, 0x09, 'Z', 'V', 0};
        // A discoverable mode and exactly one announcement kind are needed.
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, gaf_adv_start(0, GAF_ADV_CFG_GENERAL_ANNOUNCEMENT_BIT, 0, 1, 4, name, nullptr));
        // 0x0D is the 0x05 accepted further down with 0x08 added.
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, gaf_adv_start(0, 0x0D, 0, 1, 4, name, nullptr));
        ASSERT_EQ(0, gaf_adv_start(0, 0x25, 0, 1, 4, name, nullptr));  // general, solicitation
        pump();
        // Extended, connectable, not scannable; SID 1.
        const Bytes p = ctrl.sent(0x2036).at(0);
        EXPECT_EQ("00 01 00", hex(Bytes(p.begin(), p.begin() + 3)));
        EXPECT_EQ(1, p[22]);
        // Set 0, complete data, 0x15 (21) bytes: the flags, the service data for 0x184E with a
        // general announcement (00), contexts 0x0001 and 0 and no metadata, then the solicitation
        // of 0x184E, then the name.
        EXPECT_EQ("00 03 01 15 02 01 06 09 16 4E 18 00 01 00 00 00 00 03 14 4E 18 03 09 5A 56",
                  hex(ctrl.sent(0x2037).at(0)));
        EXPECT_EQ((std::vector<std::string>{"cmp 0 0 0"}), g_adv_log);
        // A connection ends the set.
        peer_connects(0x0040, 0);
        EXPECT_EQ("stopped 0 0", g_adv_log.back());
        // Started again, then stopped on request.
        ASSERT_EQ(0, gaf_adv_start(0, 0x05, 0, 1, 4, name, nullptr));
        pump();
        ASSERT_EQ(0, gaf_adv_stop(0));
        // The first stop is still under way until pump() runs, so a second one is refused as busy.
        EXPECT_EQ(GAP_ERR_BUSY, gaf_adv_stop(0));
        pump();
        EXPECT_EQ((std::vector<std::string>{"cmp 0 0 0", "stopped 0 0", "cmp 0 0 0", "cmp 1 0 0", "stopped 0 0"}),
                  g_adv_log);
    });
}

TEST_F(BapTest, IsoDataThatIsNotAWholeSduForAnAttachedPathIsDroppedOrMarked)
{
    run([&] {
        // Builds one H4 ISO packet. The top bits of hf are the HCI boundary flag: 0x2060 is a
        // complete SDU on handle 0x060, 0x0060 only a first fragment. extra adds bytes behind the
        // SDU that the packet length counts.
        auto iso = [&](uint16_t hf, uint16_t sdu_hdr, const Bytes& sdu, int extra = 0) {
            // The 4 covers the sequence number and the SDU header. With 4 SDU bytes and 2 extra, n
            // is 10 and the packet holds 6 bytes of SDU.
            const uint16_t n = (uint16_t)(4 + sdu.size() + extra);
            Bytes b(5 + n, 0xEE);  // the extra bytes past the SDU stay 0xEE
            const uint8_t hdr[9] = {5,    (uint8_t)hf, (uint8_t)(hf >> 8),     (uint8_t)n, (uint8_t)(n >> 8),
                                    0x01, 0x00,        (uint8_t)sdu_hdr, (uint8_t)(sdu_hdr >> 8)};
            std::copy(hdr, hdr + 9, b.begin());
            std::copy(sdu.begin(), sdu.end(), b.begin() + 9);
            ctrl.to_host(b);
            pump();
        };
        // Drops are compared with this starting count, so earlier ones do not matter.
        const uint32_t drops = hl_isoohci_drop_count();
        iso(0x2060, 4, Bytes(4, 1));  // no object for 0x060
        EXPECT_EQ(drops + 1, hl_isoohci_drop_count());
        iso_stream_up(0x0060, 8);
        ASSERT_EQ(0, hl_isoohci_out_data_path_set(&a.dp.hdr, 0x0060, 40));
        EXPECT_EQ(GAP_ERR_INVALID_PARAM, hl_isoohci_out_data_path_set(&a.dp.hdr, 0x0F00, 40));
        iso(0x0060, 4, Bytes(4, 2));     // first fragment only
        iso(0x2060, 70, Bytes(70, 3));   // larger than the object's room (64)
        iso(0x2060, 10, Bytes(4, 4), 2); // header says 10, packet holds 6
        // The top two bits of the SDU header are the packet status; 0x8000 is status 2, lost, with
        // length 0.
        iso(0x2060, 0x8000, Bytes{});    // lost
        // Four packets were sent since the attachment, but the lone first fragment never reaches
        // the object.
        ASSERT_EQ(3u, a.dp.sdus.size());
        EXPECT_EQ(64u, a.dp.sdus[0].size());
        EXPECT_EQ((std::vector<uint8_t>{HCI_ISO_PKT_STAT_FLAG_INVALID, HCI_ISO_PKT_STAT_FLAG_INVALID,
                                        HCI_ISO_PKT_STAT_FLAG_LOST}),
                  a.dp.status);
        // The object gets the 6 bytes that were really there, not the 10 announced; the 70-byte
        // SDU above is cut to the 64 bytes of room. Both are marked invalid.
        EXPECT_EQ(6u, a.dp.sdus[1].size());
        EXPECT_TRUE(a.dp.sdus[2].empty());
        // Only the packet without an object and the lone fragment count as drops; SDUs handed over
        // as invalid or lost do not.
        EXPECT_EQ(drops + 2, hl_isoohci_drop_count());
        iso_stream_down(0x0060);
        EXPECT_EQ(1, a.dp.destroyed);
        iso(0x2060, 4, Bytes(4, 5));  // detached before the object was told
        EXPECT_EQ(3u, a.dp.sdus.size());
    });
}

}  // namespace

namespace {

TEST_F(BapTest, HostStackResetForgetsTheStreamWithoutCallbacksAndServesAnewAfter)
{
    run([&] {
        servers();
        phone_ready();
        streaming();
        // Setting up the stream has already logged lines here, so the silence of the reset is
        // checked against this count.
        const size_t app_lines = app.lines.size();
        a.log.clear();
        // The radio recovery's host stack reset and rebind.
        rwip_reset();
        // The transport is bound again right after the reset, before pump() runs the stack.
        h4tl_init(rwip_eif_get(0));
        h4tl_second_tl_init(rwip_eif_get(0));
        pump();
        EXPECT_TRUE(a.log.empty());                  // no ASE, CIS or data path callback
        EXPECT_EQ(app_lines, app.lines.size());      // no disconnection either
        EXPECT_FALSE(gapc_is_established(0));
        EXPECT_EQ(BAP_UC_ASE_STATE_IDLE, bap_uc_srv_get_state(0));
        EXPECT_EQ(0u, gapm_le_list_ral_size());
        // Configured again from scratch, a new client streams.
        static uint16_t st = 0xFFFF;
        static gapm_config_t cfg = {};
        cfg.role = GAP_ROLE_LE_PERIPHERAL;
        cfg.pairing_mode = GAPM_PAIRING_MODE_ALL;
        cfg.sugg_max_tx_octets = 251;
        cfg.sugg_max_tx_time = 17040;
        ASSERT_EQ(0, gapm_configure(0, &cfg, &kCbs, [](uint32_t, uint16_t s) { st = s; }));
        pump();
        ASSERT_EQ(0, st);
        // The reset dropped the servers along with the link, so they are configured again before a
        // new phone connects.
        servers();
        phone_ready();
        streaming();
    });
}

}  // namespace
