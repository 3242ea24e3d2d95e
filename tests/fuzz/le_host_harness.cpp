/*
 * Plays both ends around a Bluetooth LE host stack running in one process: the HCI controller
 * below it and the application above it. Bytes for the host queue in g_in and leave only when a
 * read armed through eif_read can be filled whole. Host writes arrive in eif_write, which records
 * them, offers them to the phone model and otherwise answers commands itself. Nothing runs in the
 * background: pump turns the kernel until it idles, and time moves only in advance_ms. All state
 * is global, so start must come first; it clears the previous run's traffic and link before
 * booting the stack.
 */
#include "le_host_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "bap_capa_srv.h"
#include "bap_uc_srv.h"
#include "data_path.h"
#include "gapm.h"
#include "h4tl.h"
#include "ke_event.h"
#include "rwip.h"
#include "sim/peers/le_audio_phone.h"
#include "zv_util_stdio.h"

namespace fuzz_host {
namespace {

uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// ---- the controller ---------------------------------------------------------------------

std::deque<uint8_t> g_in;
uint8_t* g_rd_buf;
uint32_t g_rd_size;
// Doubles as the armed flag: non-null means the host waits for g_rd_size bytes in g_rd_buf. One
// read is held at a time.
void (*g_rd_cb)(void*, uint8_t);
void* g_rd_dummy;
std::vector<Bytes> g_written;
std::vector<Bytes> g_att;
uint64_t g_now_us;
std::unique_ptr<sim::peers::LeAudioPhone> g_phone;
// ACL packets the host has written, per handle, that the controller has not
// yet reported completed: a controller frees each buffer, and the host sends
// no more than it has buffers.
std::map<uint16_t, uint16_t> g_acl_taken;

void serve()
{
    // A read is filled whole or not at all: with 3 bytes queued and 4 wanted, the 3 stay until a
    // later push.
    while (g_rd_cb != nullptr && g_in.size() >= g_rd_size) {
        for (uint32_t i = 0; i < g_rd_size; i++) {
            g_rd_buf[i] = g_in.front();
            g_in.pop_front();
        }
        // Cleared before the call because the callback may arm the next read through eif_read,
        // which re-enters this function; clearing afterwards would lose that new read.
        auto cb = g_rd_cb;
        g_rd_cb = nullptr;
        cb(g_rd_dummy, 0);
    }
}

void push(const Bytes& b)
{
    g_in.insert(g_in.end(), b.begin(), b.end());
    serve();
}

// Commands answered with Command Status instead of Command Complete; their outcome would follow in
// a later event, which answer() does not produce.
bool has_status(uint16_t op)
{
    switch (op) {
    case 0x0406:
    case 0x2016:
    case 0x2019:
    case 0x2043:
    case 0x2066:
    case 0x209F:
        return true;
    default:
        return false;
    }
}

// Number of return bytes after the status byte. Besides sizing the reply, a result of 2 tells
// answer() to echo the command's first two parameter bytes.
size_t ret_len(uint16_t op)
{
    switch (op) {
    case 0x1001: return 8;
    case 0x1003: return 8;
    case 0x1005: return 7;
    case 0x1009: return 6;
    case 0x2003: return 8;
    case 0x2036: return 1;
    case 0x2060: return 6;
    case 0x201A:
    case 0x201B:
    case 0x2020:
    case 0x2021:
    case 0x0C7C:
    case 0x205B:
    case 0x206E:
    case 0x206F:
    case 0x2067:
        return 2;
    default:
        return 0;
    }
}

void answer(uint16_t op, const uint8_t* p, uint8_t len)
{
    if (has_status(op)) {
        event(0x0F, Bytes{0, 1, (uint8_t)op, (uint8_t)(op >> 8)}.data(), 4);
        return;
    }
    // Packet credit, opcode, then status 0, so the return parameters begin at r[4].
    Bytes r{1, (uint8_t)op, (uint8_t)(op >> 8), 0};
    const size_t n = ret_len(op);
    for (size_t i = 0; i < n; i++) {
        // The two-byte returns are handles, which must match the one in the command: parameters 40
        // 00 come back as 40 00. Bytes the command lacks become zero.
        r.push_back(n == 2 && i < len ? p[i] : 0);
    }
    if (op == 0x1001) {
        r[4] = 0x0D;
    }
    // Buffer sizes must not stay zero or the host could send no data. Little-endian fields: ACL
    // length 251 in r[4..5], 8 ACL buffers, ISO length 0x0200 = 512 in r[7..8], 8 ISO buffers.
    if (op == 0x2060) {
        r[4] = 251;
        r[6] = 8;
        r[8] = 0x02;
        r[9] = 8;
    }
    // The same for the older command: ACL length 0x0400 = 1024 in r[4..5] and 8 packets in
    // r[7..8].
    if (op == 0x1005) {
        r[5] = 0x04;
        r[7] = 8;
    }
    event(0x0E, r.data(), r.size());
}

void eif_read(uint8_t* buf, uint32_t size, rwip_eif_callback cb, void* dummy)
{
    g_rd_buf = buf;
    g_rd_size = size;
    g_rd_cb = cb;
    g_rd_dummy = dummy;
    // The wanted bytes may already be queued, and no further push need come to deliver them.
    serve();
}

void eif_write(uint8_t* buf, uint32_t size, rwip_eif_callback cb, void* dummy)
{
    // A copy, because the completion callback below may let the host reuse buf while the packet is
    // still being handled.
    const Bytes pkt(buf, buf + size);
    g_written.push_back(pkt);
    if (size >= 5 && pkt[0] == 2) {
        // The top four bits of the field are packet flags, not handle: 0x2040 counts for handle
        // 0x0040. pump() later reports these counts back.
        g_acl_taken[get16(&pkt[1]) & 0x0FFF]++;
    }
    // The phone's link: ATT PDUs noted for the checks.
    if (size >= 9 && pkt[0] == 2 && (get16(&pkt[1]) & 0x0FFF) == kAclHdl && get16(&pkt[7]) == 0x0004) {
        // The PDU follows 1 type byte, 4 bytes of ACL header and 4 of L2CAP header, hence offset
        // 9.
        g_att.emplace_back(pkt.begin() + 9, pkt.end());
    }
    if (cb != nullptr) {
        cb(dummy, 0);
    }
    // True means the phone model has dealt with the packet; going on would answer a command twice.
    if (g_phone && g_phone->on_h4_from_host(pkt)) {
        return;
    }
    if (pkt[0] == 1 && size >= 4) {
        answer(get16(&pkt[1]), &pkt[4], pkt[3]);
    }
}

void eif_flow_on() {}
bool eif_flow_off() { return true; }
const rwip_eif_api kEif = {eif_read, eif_write, eif_flow_on, eif_flow_off};

void timer_init() {}
// Virtual microseconds cut to 32 bits, so the value wraps after about 4295 s.
uint32_t timer_now() { return (uint32_t)g_now_us; }
// No alarm is armed: expiry is noticed when the kernel is pumped after advance_ms().
void timer_set(uint32_t) {}
const rwip_kernel_timer_api kTimer = {timer_init, timer_now, timer_set};

// ---- the application ----------------------------------------------------------------------

const gapc_bond_data_t* g_bond;
gapc_bond_data_t g_bond_copy;
const gapc_pairing_t kPairing = {GAP_IO_CAP_NO_INPUT_NO_OUTPUT, 0, GAP_AUTH_REQ_SEC_CON_BOND, 16, 0x03, 0x01};

void con_req(uint8_t conidx, uint32_t, uint8_t, uint8_t, const gap_bdaddr_t*, const gapc_le_con_param_t*, uint8_t)
{
    (void)gapc_le_connection_cfm(conidx, 0, g_bond);
}
void pairing_req(uint8_t conidx, uint32_t, uint8_t) { (void)gapc_le_pairing_accept(conidx, true, &kPairing, 0); }
void le_encrypt_req(uint8_t conidx, uint32_t, uint16_t, const gap_le_random_nb_t*)
{
    (void)gapc_le_encrypt_req_reply(conidx, false, nullptr, 0);
}
void name_get(uint8_t conidx, uint32_t, uint16_t token, uint16_t offset, uint16_t max)
{
    static const uint8_t kName[] = "ZELVANE_AUDIO_FUZZ";
    const uint16_t len = sizeof kName - 1;
    // An offset past the end is clamped, giving an empty piece. With the 18-byte name, offset 15
    // and max 5 give n = 3; offset 30 gives n = 0.
    const uint16_t from = offset < len ? offset : len;
    const uint16_t n = (uint16_t)(len - from < max ? len - from : max);
    (void)gapc_le_get_name_cfm(conidx, token, 0, len, n, kName + from);
}
void appearance_get(uint8_t conidx, uint32_t, uint16_t token) { (void)gapc_le_get_appearance_cfm(conidx, token, 0, 0x0941); }
void name_set(uint8_t conidx, uint32_t, uint16_t token, uint16_t, const uint8_t*) { (void)gapc_le_set_name_cfm(conidx, token, 0); }
void appearance_set(uint8_t conidx, uint32_t, uint16_t token, uint16_t) { (void)gapc_le_set_appearance_cfm(conidx, token, 0); }
void param_update_req(uint8_t conidx, uint32_t, const gapc_le_con_param_nego_t*)
{
    (void)gapc_le_update_params_cfm(conidx, true, 5, 10);
}

const gapc_connection_req_cb_t kConReq = {con_req, nullptr, nullptr};
const gapc_security_cb_t kSec = {le_encrypt_req, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, pairing_req,
                                 nullptr,        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const gapc_connection_info_cb_t kInfo = {nullptr,  nullptr,        nullptr, nullptr, name_get, appearance_get,
                                         nullptr,  name_set,       appearance_set, nullptr, nullptr, nullptr};
const gapc_le_config_cb_t kLeCfg = {param_update_req, nullptr, nullptr, nullptr, nullptr};
const gapm_callbacks_t kCbs = {&kConReq, &kSec, &kInfo, &kLeCfg, nullptr, nullptr};

// The data path object of the stream: SDUs land in its buffer and are
// read whole, so a length past the room given would be seen.
struct Dp {
    data_path_t hdr;
    uint8_t buf[40];
    uint32_t sum;
} g_dp;

// Offers the same 40 bytes that dp_req() names when it sets the path; dp_done() expects this very
// pointer back.
uint8_t* dp_get(data_path_t*, uint32_t*, uint16_t* len)
{
    *len = sizeof g_dp.buf;
    return g_dp.buf;
}
void dp_done(data_path_t*, uint16_t len, uint32_t, uint8_t* sdu, uint8_t)
{
    CHECK(len <= sizeof g_dp.buf && (len == 0 || sdu == g_dp.buf));
    for (uint16_t i = 0; i < len; i++) {
        g_dp.sum += sdu[i];
    }
}
void dp_destroy(data_path_t*, uint8_t) {}
const data_path_itf_t kDpItf = {nullptr, dp_get, dp_done, dp_destroy, nullptr};

const bap_qos_req_t kQosReq = {7500, 40000, 7500, 40000, 30, 0, 3, 13};
alignas(bap_cfg_t) uint8_t g_cfg_buf[sizeof(bap_cfg_t) + 16];

void codec_req(uint8_t conidx, uint8_t inst, uint8_t, uint8_t, uint8_t, const gaf_codec_id_t*, const bap_cfg_t* cfg)
{
    // Accepts the codec parameters as asked but drops any additional configuration. The buffer is
    // static, so it outlives this callback.
    auto* c = reinterpret_cast<bap_cfg_t*>(g_cfg_buf);
    c->param = cfg->param;
    c->add_cfg.len = 0;
    (void)bap_uc_srv_configure_codec_cfm(conidx, 0, 0, inst, &kQosReq, c, 0, 0);
}
void qos_req(uint8_t lid, uint8_t, const bap_qos_cfg_t*) { (void)bap_uc_srv_configure_qos_cfm(lid, 0, 0); }
void enable_req(uint8_t lid, const bap_cfg_metadata_t* m) { (void)bap_uc_srv_enable_cfm(lid, 0, 0, m); }
void metadata_req(uint8_t lid, const bap_cfg_metadata_t* m) { (void)bap_uc_srv_update_metadata_cfm(lid, 0, 0, m); }
void release_req(uint8_t lid) { (void)bap_uc_srv_release_cfm(lid, 0, 0, true); }
void ase_state(uint8_t lid, uint8_t, uint8_t state, const bap_qos_cfg_t*)
{
    // Confirmed here as well as in release_req(), so a release that begins without a request is
    // answered too.
    if (state == BAP_UC_ASE_STATE_RELEASING) {
        (void)bap_uc_srv_release_cfm(lid, 0, 0, true);
    }
}
void cis_state(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint16_t) {}
void dp_req(uint8_t lid, bool start)
{
    // The path is attached or detached first and confirmed after, so the stack hears of the update
    // once it is in place.
    if (start) {
        (void)hl_isoohci_out_data_path_set(&g_dp.hdr, kCisHdl, 40);
    } else {
        (void)hl_isoohci_out_data_path_set(nullptr, kCisHdl, 0);
    }
    (void)bap_uc_srv_dp_update_cfm(lid, true);
}
void uc_bond(uint8_t, uint8_t, uint16_t) {}
const bap_uc_srv_cb_t kUcCb = {uc_bond, ase_state, cis_state, codec_req, qos_req, enable_req, metadata_req,
                               release_req, dp_req};
void capa_bond(uint8_t, uint8_t, uint16_t) {}
const bap_capa_srv_cb_t kCapaCb = {capa_bond, nullptr};

// Needs a completed gapm_configure(). Records are set only after the capabilities server that
// holds them is configured.
void servers()
{
    const bap_capa_srv_cfg_t cc = {1, 0, 0x07, 0, 0, GAF_LOC_FRONT_CENTER_BIT, 0, BAP_CONTEXT_TYPE_UNSPECIFIED_BIT, 0};
    CHECK(bap_capa_srv_configure(&kCapaCb, &cc) == 0);
    const gaf_codec_id_t lc3 = {{GAF_CODEC_TYPE_LC3, 0, 0, 0, 0}};
    const bap_capa_t r1 = {{BAP_SAMPLING_FREQ_16000HZ_BIT, BAP_FRAME_DUR_10MS_BIT, 1, 40, 40, 1}, {0}};
    const bap_capa_t r2 = {{BAP_SAMPLING_FREQ_24000HZ_BIT, BAP_FRAME_DUR_10MS_BIT, 1, 60, 60, 1}, {0}};
    CHECK(bap_capa_srv_set_record(0, 1, &lc3, &r1, nullptr) == 0);
    CHECK(bap_capa_srv_set_record(0, 2, &lc3, &r2, nullptr) == 0);
    const bap_uc_srv_cfg_t uc = {1, 0, 1, 0, 0, 0};
    CHECK(bap_uc_srv_configure(&kUcCb, &uc) == 0);
}

}  // namespace

const std::vector<Bytes>& written() { return g_written; }
const std::vector<Bytes>& att_sent() { return g_att; }
sim::peers::LeAudioPhone* phone() { return g_phone.get(); }

void pump()
{
    // Bounded so that a stack which keeps itself busy ends in the trap below instead of a hang.
    for (int i = 0; i < 20000; i++) {
        rwip_schedule();
        if (rwip_sleep() != RWIP_ACTIVE) {
            if (g_acl_taken.empty()) {
                return;
            }
            // Idle: the controller reports the packets it took as completed.
            for (const auto& [hdl, n] : g_acl_taken) {
                // One handle per event, little-endian: 3 packets on handle 0x0040 give 01 40 00 03
                // 00.
                const uint8_t e[5] = {1, (uint8_t)hdl, (uint8_t)(hdl >> 8), (uint8_t)n, (uint8_t)(n >> 8)};
                event(0x13, e, sizeof e);
            }
            // Cleared so that no packet is reported twice. The loop then goes on, since the freed
            // buffers may let the host send more.
            g_acl_taken.clear();
        }
    }
    // A negated string literal is false, so this traps whenever it is reached.
    CHECK(!"the host stack never idles");
}

void to_host(const uint8_t* p, size_t n)
{
    g_in.insert(g_in.end(), p, p + n);
    serve();
    pump();
}

void to_host(const Bytes& h4) { to_host(h4.data(), h4.size()); }

void acl_to_host(uint16_t conhdl, uint16_t cid, const uint8_t* p, size_t n)
{
    if (n > 0xFFF0u) {
        // Keeps n + 4 within the 16-bit ACL length: 0xFFF0 + 4 = 0xFFF4.
        n = 0xFFF0u;
    }
    // 0x20 sets the packet boundary flag for the first fragment of an L2CAP message, so handle
    // 0x0040 goes out as 40 20.
    Bytes b{2, (uint8_t)conhdl, (uint8_t)(0x20 | (conhdl >> 8))};
    // The ACL length counts the 4-byte L2CAP header, the L2CAP length does not: 3 payload bytes
    // give 7 and 3.
    const uint16_t l = (uint16_t)(n + 4);
    b.insert(b.end(), {(uint8_t)l, (uint8_t)(l >> 8), (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)cid, (uint8_t)(cid >> 8)});
    b.insert(b.end(), p, p + n);
    to_host(b);
}

// Queues the event without pumping, since answer() and pump() call it while the kernel is already
// being run. The length field is one byte, so longer input is cut to 255.
void event(uint8_t code, const uint8_t* p, size_t n)
{
    if (n > 255) {
        n = 255;
    }
    Bytes b{4, code, (uint8_t)n};
    b.insert(b.end(), p, p + n);
    push(b);
}

void advance_ms(uint32_t ms)
{
    g_now_us += 1000ull * ms;
    pump();
}

void start(Setup setup, const gapc_bond_data_t* bond)
{
    g_phone.reset();
    g_in.clear();
    // A read left armed would point into the previous run's stack and swallow the first new bytes.
    g_rd_cb = nullptr;
    g_written.clear();
    g_att.clear();
    g_acl_taken.clear();
    g_dp = Dp{};
    // Must follow the reset above, which clears the callback table pointer.
    g_dp.hdr.p_cb = &kDpItf;
    if (bond != nullptr) {
        // Copied because con_req() uses the bond later, when the caller's object may be gone.
        g_bond_copy = *bond;
        g_bond = &g_bond_copy;
    } else {
        g_bond = nullptr;
    }
    // The previous input's stack: rwip_init is the start of a boot, which
    // finds the transport unbound and no job queued.
    h4tl_reset();
    ke_defer_flush();
    if (getenv("FUZZ_LOG") != nullptr) {
        zv_util_stdio_printf_init([](char* text) { fputs(text, stderr); });
    }
    rwip_init(0);
    pump();
    static gapm_config_t cfg = {};
    cfg.role = GAP_ROLE_LE_PERIPHERAL;
    cfg.pairing_mode = GAPM_PAIRING_MODE_ALL;
    cfg.renew_dur = 1500;
    cfg.sugg_max_tx_octets = 251;
    cfg.sugg_max_tx_time = 17040;
    // Static so that the captureless lambda below can reach it. 0xFFFF marks a completion that
    // never came, distinct from success at 0.
    static uint16_t cfg_status;
    cfg_status = 0xFFFF;
    CHECK(gapm_configure(0, &cfg, &kCbs, [](uint32_t, uint16_t st) { cfg_status = st; }) == 0);
    pump();
    CHECK(cfg_status == 0);
    servers();
    if (setup == Setup::None) {
        return;
    }
    // Created only once the servers stand, so discovery finds them. The phone gets push and pump
    // separately and decides itself when the host runs. With Setup::None phone() stays null and
    // answer() serves every command.
    g_phone = std::make_unique<sim::peers::LeAudioPhone>([](const Bytes& b) { push(b); }, [] { pump(); });
    g_phone->connect();
    if (setup == Setup::Connected) {
        return;
    }
    // Each stage builds on the one before: pairing and discovery must succeed here, while the
    // results of the later ASE steps are not checked.
    CHECK(g_phone->pair());
    CHECK(g_phone->discover());
    g_phone->enable_notifications();
    if (setup == Setup::Ready) {
        return;
    }
    (void)g_phone->configure_codec(1);
    (void)g_phone->configure_qos(1);
    (void)g_phone->enable(1);
    g_phone->create_cis();
}

}  // namespace fuzz_host

// ---- what lies below the kit, on the host ------------------------------------------------

extern "C" {

// Only interface 0 exists, the simulated controller.
const struct rwip_eif_api* rwip_eif_get(uint8_t idx) { return idx == 0 ? &fuzz_host::kEif : nullptr; }
const struct rwip_kernel_timer_api* rwip_kernel_timer_api_get(void) { return &fuzz_host::kTimer; }
void app_init(void) {}

}  // extern "C"
