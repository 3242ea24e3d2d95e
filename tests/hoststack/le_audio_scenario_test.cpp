// The LE layers over the whole radio link: the host stack driven as the
// radio task drives it, the phone on the radio core in front of the
// controller model. The device announces itself, the phone connects, pairs,
// discovers, configures and enables the sink ASE and streams LC3 frames of a
// tone, which arrive whole at the data path (decoded here to check them);
// then it disables, releases and leaves, and nothing of the link remains.
#include <gtest/gtest.h>

#include <cmath>
#include <lc3.h>

#include "bap_capa_srv.h"
#include "bap_uc_srv.h"
#include "data_path.h"
#include "gaf_adv.h"
#include "gapc.h"
#include "gapm.h"
#include "gapm_le.h"
#include "host_fixture.h"
#include "ke_mem.h"
#include "scenario_bench.h"
#include "sim/peers/lc3_tone.h"
#include "sim/peers/le_audio_phone_link.h"

namespace {

// Collects what arrives at the data path. hdr is the record handed to the ISO layer and buf the
// one place each SDU is written to, while sdus keeps the copies.
struct Received {
    data_path_t hdr;
    uint8_t buf[64];
    std::vector<std::vector<uint8_t>> sdus;
    int destroyed = 0;
};
Received g_rx;
std::vector<std::string> g_log;
bool g_adv_started;
// Starts at a value that is not success, so waiting for 0 cannot end before the configuration
// callback has run.
uint16_t g_cfg_status = 0xFFFF;

uint8_t* dp_get(data_path_t*, uint32_t*, uint16_t* len)
{
    *len = sizeof g_rx.buf;
    return g_rx.buf;
}
// The bytes must be copied now, because the next SDU goes into the same buffer.
void dp_done(data_path_t*, uint16_t len, uint32_t, uint8_t* sdu, uint8_t) { g_rx.sdus.emplace_back(sdu, sdu + len); }
void dp_destroy(data_path_t*, uint8_t) { g_rx.destroyed++; }
const data_path_itf_t kDp = {nullptr, dp_get, dp_done, dp_destroy, nullptr};

// The application's answers, as the unicast server applet gives them.
alignas(bap_cfg_t) uint8_t g_cfg_buf[sizeof(bap_cfg_t) + 8];
const bap_qos_req_t kQosReq = {7500, 40000, 7500, 40000, 30, 0, 3, 13};
// The requests are confirmed from inside their own callbacks, so the phone's next step finds the
// server ready without any further work by the test. The state callback also keeps a log of the
// states the ASE went through.
const bap_uc_srv_cb_t kUc = {
    nullptr,
    [](uint8_t lid, uint8_t, uint8_t state, const bap_qos_cfg_t*) {
        g_log.push_back("ase " + std::to_string(state));
        if (state == BAP_UC_ASE_STATE_RELEASING) {
            (void)bap_uc_srv_release_cfm(lid, 0, 0, true);
        }
    },
    nullptr,
    [](uint8_t conidx, uint8_t inst, uint8_t, uint8_t, uint8_t, const gaf_codec_id_t*, const bap_cfg_t* cfg) {
        // The answer takes over the codec parameters the phone asked for but no additional
        // configuration, hence the length of 0. It is built in a static buffer because bap_cfg_t
        // ends in data of variable length and must not vanish with the callback.
        bap_cfg_t* const c = reinterpret_cast<bap_cfg_t*>(g_cfg_buf);
        c->param = cfg->param;
        c->add_cfg.len = 0;
        (void)bap_uc_srv_configure_codec_cfm(conidx, 0, 0, inst, &kQosReq, c, 0, 0);
    },
    [](uint8_t lid, uint8_t, const bap_qos_cfg_t*) { (void)bap_uc_srv_configure_qos_cfm(lid, 0, 0); },
    [](uint8_t lid, const bap_cfg_metadata_t* m) { (void)bap_uc_srv_enable_cfm(lid, 0, 0, m); },
    [](uint8_t lid, const bap_cfg_metadata_t* m) { (void)bap_uc_srv_update_metadata_cfm(lid, 0, 0, m); },
    [](uint8_t lid) { (void)bap_uc_srv_release_cfm(lid, 0, 0, true); },
    [](uint8_t lid, bool start) {
        // Start binds g_rx to handle 0x0060 for SDUs of 40 bytes, and stop unbinds the same handle
        // with a null record. The confirmation comes after the change, so the server goes on only
        // once the path is in its new state.
        if (start) {
            (void)hl_isoohci_out_data_path_set(&g_rx.hdr, 0x0060, 40);
        } else {
            (void)hl_isoohci_out_data_path_set(nullptr, 0x0060, 0);
        }
        (void)bap_uc_srv_dp_update_cfm(lid, true);
    }};
const bap_capa_srv_cb_t kCapa = {nullptr, nullptr};
// Only command 0 with status 0 counts as started. The end of any other command, a failure or the
// stop callback sets the flag back to false.
const gaf_adv_cb_t kAdv = {[](uint8_t cmd, uint16_t st, uint8_t) { g_adv_started = cmd == 0 && st == 0; },
                           [](uint8_t, uint16_t) { g_adv_started = false; }};

// Without input and output the pairing can only be Just Works, so no callback for a passkey or a
// number comparison is needed in make_sec.
const gapc_pairing_t kPairing = {GAP_IO_CAP_NO_INPUT_NO_OUTPUT, 0, GAP_AUTH_REQ_SEC_CON_BOND, 16, 0x03, 0x01};
const gapc_connection_req_cb_t kConReq = {
    [](uint8_t conidx, uint32_t, uint8_t, uint8_t, const gap_bdaddr_t*, const gapc_le_con_param_t*, uint8_t) {
        g_log.push_back("connection");
        (void)gapc_le_connection_cfm(conidx, 0, nullptr);
    },
    nullptr, nullptr};
gapc_security_cb_t make_sec()
{
    // Zeroed first and then filled by name, so every callback not set here is null.
    gapc_security_cb_t s = {};
    s.pairing_req = [](uint8_t conidx, uint32_t, uint8_t) { (void)gapc_le_pairing_accept(conidx, true, &kPairing, 0); };
    s.pairing_succeed = [](uint8_t, uint32_t, uint8_t, bool, uint8_t) { g_log.push_back("paired"); };
    return s;
}
const gapc_security_cb_t kSec = make_sec();
gapc_connection_info_cb_t make_info()
{
    gapc_connection_info_cb_t i = {};
    i.disconnected = [](uint8_t, uint32_t, uint16_t) { g_log.push_back("disconnected"); };
    return i;
}
const gapc_connection_info_cb_t kInfo = make_info();
const gapm_callbacks_t kCbs = {&kConReq, &kSec, &kInfo, nullptr, nullptr, nullptr};

// Energy of the tone's frequency against the whole frame (a Goertzel bin).
double tone_share(const std::vector<int16_t>& pcm, double hz, double rate)
{
    // Correlates the frame with a cosine and a sine, which makes the result independent of the
    // tone's phase. For a pure tone of amplitude A over N samples, re² + im² is (A·N/2)² and the
    // energy is N·A²/2, so the share comes to 1. At 1000 Hz and 16000 Hz, 160 samples hold exactly
    // ten periods, as this needs.
    double re = 0, im = 0, all = 0;
    for (size_t i = 0; i < pcm.size(); i++) {
        re += pcm[i] * std::cos(2 * M_PI * hz * (double)i / rate);
        im += pcm[i] * std::sin(2 * M_PI * hz * (double)i / rate);
        all += (double)pcm[i] * pcm[i];
    }
    // A silent frame has no energy and counts as 0, so it fails the check instead of dividing by
    // zero.
    return all > 0 ? 2.0 * (re * re + im * im) / ((double)pcm.size() * all) : 0.0;
}

class LeAudioScenarioTest : public zv_test::HostStackTest {
 protected:
    // The host stack configured as an LE Audio sink with one LC3 record at
    // 16 kHz, advertising; the phone connects, pairs, discovers, configures,
    // enables and sets up the CIS, so that the sink ASE is streaming. msgs: the
    // kernel messages in use before the connection.
    static void bring_up(sim::peers::LeAudioPhone& phone, uint32_t& msgs)
    {
        static gapm_config_t cfg = {};
        cfg.role = GAP_ROLE_LE_PERIPHERAL;
        cfg.pairing_mode = GAPM_PAIRING_MODE_ALL;
        cfg.sugg_max_tx_octets = 251;
        cfg.sugg_max_tx_time = 17040;
        ASSERT_EQ(0, gapm_configure(0, &cfg, &kCbs, [](uint32_t, uint16_t st) { g_cfg_status = st; }));
        ASSERT_TRUE(run_until([] { return g_cfg_status == 0; }));

        const bap_capa_srv_cfg_t cc = {1, 0, 0x07, 0, 0, GAF_LOC_FRONT_CENTER_BIT, 0, BAP_CONTEXT_TYPE_UNSPECIFIED_BIT, 0};
        ASSERT_EQ(0, bap_capa_srv_configure(&kCapa, &cc));
        const gaf_codec_id_t lc3 = {{GAF_CODEC_TYPE_LC3, 0, 0, 0, 0}};
        const bap_capa_t r = {{BAP_SAMPLING_FREQ_16000HZ_BIT, BAP_FRAME_DUR_10MS_BIT, 1, 40, 40, 1}, {0}};
        ASSERT_EQ(0, bap_capa_srv_set_record(0, 1, &lc3, &r, nullptr));
        const bap_uc_srv_cfg_t uc = {1, 0, 1, 0, 0, 0};
        ASSERT_EQ(0, bap_uc_srv_configure(&kUc, &uc));
        const gaf_adv_cfg_t ac = {1};
        ASSERT_EQ(0, gaf_adv_configure(&ac, &kAdv));
        const uint8_t name[] = {14, 0x09, 'Z', 'E', 'L', 'V', 'A', 'N', 'E', '_', 'A', 'U', 'D', 'I', 'O', 0};
        ASSERT_EQ(0, gaf_adv_start(0, (uint8_t)(GAF_ADV_CFG_GENERAL_ANNOUNCEMENT_BIT | 1), 0, 1, 15, name,
                                   nullptr));
        ASSERT_TRUE(run_until([] { return g_adv_started; }));
        msgs = ke_mem_used(KE_MEM_KE_MSG);

        phone.connect();
        EXPECT_FALSE(g_adv_started);  // the set ended with the connection
        ASSERT_TRUE(phone.pair());
        ASSERT_TRUE(phone.discover());
        phone.enable_notifications();
        EXPECT_EQ(std::vector<uint8_t>({0x01, 0x01, 0x01, 0x00, 0x00}), phone.configure_codec(1));
        EXPECT_EQ(std::vector<uint8_t>({0x02, 0x01, 0x01, 0x00, 0x00}), phone.configure_qos(1));
        EXPECT_EQ(std::vector<uint8_t>({0x03, 0x01, 0x01, 0x00, 0x00}), phone.enable(1));
        phone.create_cis();
        ASSERT_EQ(BAP_UC_ASE_STATE_STREAMING, phone.ase_state(1).value_or(0xFF));
    }
};

TEST_F(LeAudioScenarioTest, PhoneStreamsLc3ToTheSinkAseAndLeavesNothingBehind)
{
    run_host([this] {
        g_rx = Received{};
        g_rx.hdr.p_cb = &kDp;
        g_log.clear();
        sim::peers::LeAudioPhoneLink link(radio, ctrl, [] { run_for(3); });
        sim::peers::LeAudioPhone& phone = link.phone();
        start();
        uint32_t msgs = 0;
        bring_up(phone, msgs);
        if (HasFatalFailure()) {
            return;
        }

        sim::peers::Lc3Tone tone(16000, 10000, 1000.0, 0.5);
        phone.stream(50, [&](uint32_t, uint16_t n) { return tone.next(n); });
        ASSERT_EQ(50u, g_rx.sdus.size());
        std::vector<uint8_t> mem(lc3_decoder_size(10000, 16000));
        lc3_decoder_t dec = lc3_setup_decoder(10000, 16000, 0, mem.data());
        std::vector<int16_t> pcm(160);
        double worst = 1.0;
        for (size_t i = 0; i < g_rx.sdus.size(); i++) {
            ASSERT_EQ(40u, g_rx.sdus[i].size());
            ASSERT_EQ(0, lc3_decode(dec, g_rx.sdus[i].data(), 40, LC3_PCM_FORMAT_S16, pcm.data(), 1));
            if (i >= 3) {  // past the codec's start-up
                worst = std::min(worst, tone_share(pcm, 1000.0, 16000.0));
            }
        }
        EXPECT_GT(worst, 0.95);

        EXPECT_EQ(std::vector<uint8_t>({0x05, 0x01, 0x01, 0x00, 0x00}), phone.disable(1));
        EXPECT_EQ(std::vector<uint8_t>({0x08, 0x01, 0x01, 0x00, 0x00}), phone.release(1));
        phone.disconnect_cis();
        EXPECT_EQ(BAP_UC_ASE_STATE_IDLE, phone.ase_state(1).value_or(0xFF));
        phone.disconnect();
        EXPECT_FALSE(gapc_is_established(0));
        EXPECT_EQ("disconnected", g_log.back());
        EXPECT_EQ(msgs, ke_mem_used(KE_MEM_KE_MSG));
    });
}

// The same bring-up over a controller with the minimum LE packet (27
// bytes) that passes the phone's PDUs on in 27-byte pieces: the host cuts
// its ATT and SMP frames and joins the phone's, within the controller's
// eight buffers.
TEST_F(LeAudioScenarioTest, BringUpOverMinimumLePacketsCutsAndJoinsEveryFrame)
{
    run_host([this] {
        g_rx = Received{};
        g_rx.hdr.p_cb = &kDp;
        g_log.clear();
        ctrl.config().le_acl_len = 27;
        ctrl.config().peer_acl_fragment = 27;
        sim::peers::LeAudioPhoneLink link(radio, ctrl, [] { run_for(3); });
        sim::peers::LeAudioPhone& phone = link.phone();
        start();
        uint32_t msgs = 0;
        bring_up(phone, msgs);
        if (HasFatalFailure()) {
            return;
        }
        sim::peers::Lc3Tone tone(16000, 10000, 1000.0, 0.5);
        phone.stream(5, [&](uint32_t, uint16_t n) { return tone.next(n); });
        EXPECT_EQ(5u, g_rx.sdus.size());
        size_t continuations = 0;
        for (const auto& pkt : ctrl.data_received()) {
            if (pkt.size() >= 5 && pkt[0] == 2) {
                EXPECT_LE(pkt.size() - 5, 27u);
                continuations += ((pkt[2] >> 4) & 0x3) == 1 ? 1 : 0;
            }
        }
        EXPECT_GT(continuations, 0u);
        EXPECT_LE(ctrl.acl_peak(true), 8u);
        EXPECT_TRUE(ctrl.faults().empty()) << (ctrl.faults().empty() ? "" : ctrl.faults().front());
        phone.disconnect();
        EXPECT_EQ(msgs, ke_mem_used(KE_MEM_KE_MSG));
    });
}

// Benchmark (label bench): the phone's LC3 frames through the radio core, the
// HCI transport and the host stack to the data path, four seconds of audio
// after a second of warm-up, the frames encoded beforehand.
class LeAudioScenarioBench : public LeAudioScenarioTest {};

TEST_F(LeAudioScenarioBench, Streaming)
{
    run_host([this] {
        g_rx = Received{};
        g_rx.hdr.p_cb = &kDp;
        g_log.clear();
        sim::peers::LeAudioPhoneLink link(radio, ctrl, [] { run_for(3); });
        sim::peers::LeAudioPhone& phone = link.phone();
        start();
        uint32_t msgs = 0;
        bring_up(phone, msgs);
        if (HasFatalFailure()) {
            return;
        }
        sim::peers::Lc3Tone tone(16000, 10000, 1000.0, 0.5);
        const uint32_t n = zv_test::bench_ms() / 10u;
        std::vector<sim::peers::LeAudioPhone::Bytes> frames;
        for (uint32_t i = 0; i < 100 + n; i++) {
            frames.push_back(tone.next(40));
        }
        size_t next = 0;
        const auto source = [&](uint32_t, uint16_t) { return frames[next++ % frames.size()]; };
        phone.stream(100, source);
        g_rx.sdus.clear();
        zv_test::SpeedMeter meter;
        meter.start();
        phone.stream(n, source);
        meter.stop();
        // The phone sends its SDUs as fast as the link takes them, faster
        // than their 10 ms: the audio they carry per CPU second as well.
        const std::string row = "LE phone, host stack to the data path (cis_acceptor_fw)";
        meter.report(row);
        zv_test::bench_line("speed", row, "audio s per CPU s", zv_test::bench_number(n * 0.01 / meter.cpu(), "%.0f"));
        EXPECT_EQ(n, g_rx.sdus.size());
    });
}

}  // namespace
