/*
 * Connects the host stack's C interfaces to the objects of the running test. Packets the host
 * writes go to FakeController::write, which records them, reports them sent and queues an answer;
 * bytes for the host gather in in_ and leave through serve() once a posted read can be filled
 * whole. What the stack reports upward reaches the recording callbacks, which add a line to AppLog
 * and, where the test has set a hook, call it. The fixture's helpers push raw H4 packets in and
 * run pump(), so the stack has settled when they return.
 */
#include "le_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cpu/sim_hooks.h"
#include "rwip.h"

namespace zv_test {
namespace {

// The transport and callback functions get no pointer to the test, so they find it here. The
// LeHostTest constructor sets both pointers and its destructor clears them, so two fixtures can't
// be alive together.
FakeController* g_ctrl = nullptr;
AppLog* g_app = nullptr;

void eif_read(uint8_t* buf, uint32_t size, rwip_eif_callback cb, void* dummy) { g_ctrl->read(buf, size, cb, dummy); }
void eif_write(uint8_t* buf, uint32_t size, rwip_eif_callback cb, void* dummy) { g_ctrl->write(buf, size, cb, dummy); }
void eif_flow_on() {}
bool eif_flow_off() { return true; }
const rwip_eif_api kEif = {eif_read, eif_write, eif_flow_on, eif_flow_off};

void timer_init() {}
// Nanoseconds cut to whole microseconds; the 32-bit result wraps after about 71.6 minutes of
// simulated time.
uint32_t timer_now() { return (uint32_t)(sim_clock_now_ns() / 1000u); }
void timer_set(uint32_t us) { (void)us; }
const rwip_kernel_timer_api kTimer = {timer_init, timer_now, timer_set};

uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

void logf(const char* fmt, ...)
{
    char line[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    g_app->lines.emplace_back(line);
}

// Commands the controller answers with Command Status.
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

// Return parameter bytes after the status.
size_t ret_len(uint16_t op)
{
    // A length of 2 also makes answer() echo the command's first two parameter bytes, while other
    // lengths are filled with zeros. A two-byte entry therefore suits a reply that repeats them,
    // such as a connection handle.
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

// ---- recording callbacks ----------------------------------------------------------------

void con_req(uint8_t conidx, uint32_t metainfo, uint8_t actv_idx, uint8_t role, const gap_bdaddr_t* p_peer,
             const gapc_le_con_param_t* p_con, uint8_t clk)
{
    (void)clk;
    logf("le_connection_req %u actv=%u role=%u peer=%02X interval=%u", conidx, actv_idx, role, p_peer->addr[0],
         p_con->interval);
    if (g_app->on_con_req) {
        g_app->on_con_req(conidx, metainfo, actv_idx);
    }
}
void le_encrypt_req(uint8_t conidx, uint32_t, uint16_t ediv, const gap_le_random_nb_t*)
{
    logf("le_encrypt_req %u ediv=%u", conidx, ediv);
    if (g_app->on_encrypt_req) {
        g_app->on_encrypt_req(conidx);
    }
}
void auth_info(uint8_t conidx, uint32_t, uint8_t lvl, bool enc, uint8_t ks)
{
    logf("auth_info %u lvl=%u enc=%d ks=%u", conidx, lvl, enc, ks);
}
void pairing_succeed(uint8_t conidx, uint32_t, uint8_t lvl, bool enc, uint8_t)
{
    logf("pairing_succeed %u lvl=0x%02X enc=%d", conidx, lvl, enc);
}
void pairing_failed(uint8_t conidx, uint32_t, uint16_t reason) { logf("pairing_failed %u reason=0x%02X", conidx, reason); }
void info_req(uint8_t conidx, uint32_t, uint8_t info)
{
    logf("info_req %u %u", conidx, info);
    if (g_app->on_info_req) {
        g_app->on_info_req(conidx, info);
    }
}
void pairing_req(uint8_t conidx, uint32_t, uint8_t auth)
{
    logf("pairing_req %u auth=0x%02X", conidx, auth);
    if (g_app->on_pairing_req) {
        g_app->on_pairing_req(conidx, auth);
    }
}
void numeric_cmp(uint8_t conidx, uint32_t, uint32_t v) { logf("numeric_compare_req %u %u", conidx, v); }
void ltk_req(uint8_t conidx, uint32_t, uint8_t ks)
{
    logf("ltk_req %u ks=%u", conidx, ks);
    if (g_app->on_ltk_req) {
        g_app->on_ltk_req(conidx);
    }
}
void key_received(uint8_t conidx, uint32_t, const gapc_pairing_keys_t* k)
{
    logf("key_received %u bf=0x%02X", conidx, k->valid_key_bf);
    // Copied by value, so the test can read the keys after the callback returns; a later call
    // overwrites them.
    g_app->last_keys = *k;
}
void disconnected(uint8_t conidx, uint32_t, uint16_t reason) { logf("disconnected %u reason=0x%02X", conidx, reason); }
void bond_data_updated(uint8_t conidx, uint32_t, const gapc_bond_data_updated_t*) { logf("bond_data_updated %u", conidx); }
void name_get(uint8_t conidx, uint32_t, uint16_t token, uint16_t offset, uint16_t max)
{
    logf("name_get %u token=%u offset=%u max=%u", conidx, token, offset, max);
    if (g_app->on_name_get) {
        g_app->on_name_get(conidx, token);
    }
}
void appearance_get(uint8_t conidx, uint32_t, uint16_t token)
{
    logf("appearance_get %u token=%u", conidx, token);
}
void appearance_set(uint8_t conidx, uint32_t, uint16_t token, uint16_t v)
{
    logf("appearance_set %u token=%u 0x%04X", conidx, token, v);
}
void param_update_req(uint8_t conidx, uint32_t, const gapc_le_con_param_nego_t* p)
{
    logf("param_update_req %u %u..%u", conidx, p->interval_min, p->interval_max);
    if (g_app->on_param_req) {
        g_app->on_param_req(conidx);
    }
}
void param_updated(uint8_t conidx, uint32_t, const gapc_le_con_param_t* p)
{
    logf("param_updated %u interval=%u", conidx, p->interval);
}

}  // namespace

// These tables are filled by position: each function must stand in the slot its struct gives it,
// and nullptr marks an event that isn't recorded.
const gapc_connection_req_cb_t LeHostTest::kConReq = {con_req, nullptr, nullptr};
const gapc_security_cb_t LeHostTest::kSec = {le_encrypt_req, nullptr,  auth_info, pairing_succeed, pairing_failed,
                                             info_req,       nullptr,  pairing_req, nullptr,       numeric_cmp,
                                             nullptr,        nullptr,  ltk_req,   key_received,    nullptr};
const gapc_connection_info_cb_t LeHostTest::kInfo = {disconnected, bond_data_updated, nullptr, nullptr,
                                                     name_get,     appearance_get,    nullptr, nullptr,
                                                     appearance_set, nullptr,         nullptr, nullptr};
const gapc_le_config_cb_t LeHostTest::kLeCfg = {param_update_req, param_updated, nullptr, nullptr, nullptr};
const gapm_callbacks_t LeHostTest::kCbs = {&kConReq, &kSec, &kInfo, &kLeCfg, nullptr, nullptr};

// ---- controller ---------------------------------------------------------------------------

void FakeController::to_host(const Bytes& h4)
{
    in_.insert(in_.end(), h4.begin(), h4.end());
    serve();
}

void FakeController::event(uint8_t code, const Bytes& params)
{
    // The length is one byte, so params may hold 255 bytes at most. event(0x08, {0, 1, 0, 1})
    // queues 04 08 04 00 01 00 01.
    Bytes b{4, code, (uint8_t)params.size()};
    b.insert(b.end(), params.begin(), params.end());
    to_host(b);
}

void FakeController::serve()
{
    // A request is met whole or not at all; a short queue is tried again at the next to_host() or
    // read().
    if (rd_cb_ == nullptr || in_.size() < rd_size_) {
        return;
    }
    for (uint32_t i = 0; i < rd_size_; i++) {
        rd_buf_[i] = in_.front();
        in_.pop_front();
    }
    // The callback may post the next read at once, which comes back into serve(). Clearing the
    // request after the call would wipe out that new read, and the host would receive nothing
    // more.
    auto cb = rd_cb_;
    rd_cb_ = nullptr;
    cb(rd_dummy_, 0);
}

void FakeController::read(uint8_t* buf, uint32_t size, void (*cb)(void*, uint8_t), void* dummy)
{
    rd_buf_ = buf;
    rd_size_ = size;
    rd_cb_ = cb;
    rd_dummy_ = dummy;
    serve();
}

void FakeController::write(uint8_t* buf, uint32_t size, void (*cb)(void*, uint8_t), void* dummy)
{
    // Copied before cb runs, since the host may reuse its buffer from then on. The callback also
    // precedes the answer, so the host learns that its packet went out before it sees the reply.
    const Bytes pkt(buf, buf + size);
    written.push_back(pkt);
    if (cb != nullptr) {
        cb(dummy, 0);
    }
    // The mask drops the flags that share the handle's high byte: bytes 40 20 name handle 0x0040.
    // This comes before peer is asked, so a packet that peer takes frees its buffer too.
    if (pkt[0] == 2 && size >= 3 && auto_complete) {
        // A controller that sends each ACL packet at once frees its buffer.
        event(0x13, Bytes{1, pkt[1], (uint8_t)(pkt[2] & 0x0F), 1, 0});
    }
    // A command that peer takes is still recorded, but answer() is skipped and the reply is up to
    // peer. While peer runs, written already holds the packet and commands doesn't.
    if (peer && peer(pkt)) {
        if (pkt[0] == 1) {
            commands.push_back(HciCmd{get16(&pkt[1]), Bytes(pkt.begin() + 4, pkt.end())});
        }
        return;
    }
    if (pkt[0] == 1 && size >= 4) {
        const uint16_t op = get16(&pkt[1]);
        commands.push_back(HciCmd{op, Bytes(pkt.begin() + 4, pkt.end())});
        answer(op, &pkt[4], pkt[3]);
    }
}

void FakeController::answer(uint16_t op, const uint8_t* p, uint8_t len)
{
    if (hold[op]) {
        return;
    }
    const uint8_t st = status.count(op) ? status[op] : 0;
    if (has_status(op)) {
        event(0x0F, Bytes{st, 1, (uint8_t)op, (uint8_t)(op >> 8)});
        return;
    }
    // The status is r[3], so the return bytes start at r[4]. The fixed values below rely on
    // ret_len() for room: 0x2060 gives 4 + 6 = 10 bytes, and r[9] is the last of them.
    Bytes r{1, (uint8_t)op, (uint8_t)(op >> 8), st};
    const size_t n = ret_len(op);
    for (size_t i = 0; i < n; i++) {
        r.push_back(n == 2 && i < len ? p[i] : 0);
    }
    if (op == 0x1001) {
        r[4] = 0x0D;  // Core 5.4
    }
    if (op == 0x2060) {
        r[4] = le_acl_len;
        r[6] = 8;
        r[7] = 0x00;
        r[8] = 0x02;
        r[9] = 8;
    }
    if (op == 0x1005) {
        r[4] = 0x00;
        r[5] = 0x04;
        r[7] = 8;
    }
    event(0x0E, r);
}

std::vector<Bytes> FakeController::sent(uint16_t opcode) const
{
    std::vector<Bytes> v;
    for (const HciCmd& c : commands) {
        if (c.opcode == opcode) {
            v.push_back(c.params);
        }
    }
    return v;
}

std::vector<Bytes> FakeController::acl_sent(uint16_t conhdl, uint16_t cid) const
{
    std::vector<Bytes> v;
    for (const Bytes& w : written) {
        // Nine bytes precede the PDU: type, handle with flags (2), ACL length (2), L2CAP length
        // (2) and channel (2). Nothing is reassembled, so a PDU comes out whole if it fits one ACL
        // packet.
        if (w.size() >= 9 && w[0] == 2 && (get16(&w[1]) & 0x0FFF) == conhdl && get16(&w[7]) == cid) {
            v.emplace_back(w.begin() + 9, w.end());
        }
    }
    return v;
}

bool AppLog::has(const std::string& prefix) const { return count(prefix) > 0; }

size_t AppLog::count(const std::string& prefix) const
{
    size_t n = 0;
    for (const std::string& l : lines) {
        // rfind at position 0 matches at the start of the line alone. "ltk_req 1" also counts
        // "ltk_req 10 ks=0", so end the prefix with a space where that matters.
        n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

// ---- fixture ------------------------------------------------------------------------------

LeHostTest::LeHostTest()
{
    g_ctrl = &ctrl;
    g_app = &app;
}

LeHostTest::~LeHostTest()
{
    g_ctrl = nullptr;
    g_app = nullptr;
}

void LeHostTest::pump()
{
    // Handling one message may queue another, hence the loop. The bound turns a stack that keeps
    // itself busy into a test failure instead of a hang.
    for (int i = 0; i < 10000; i++) {
        rwip_schedule();
        if (rwip_sleep() != RWIP_ACTIVE) {
            return;
        }
    }
    ADD_FAILURE() << "host stack never idle";
}

void LeHostTest::run(const std::function<void()>& body)
{
    run_ok([&] {
        rwip_init(0);
        pump();
        static gapm_config_t cfg = {};
        cfg.role = GAP_ROLE_LE_PERIPHERAL;
        cfg.pairing_mode = GAPM_PAIRING_MODE_ALL;
        cfg.renew_dur = 1500;
        cfg.sugg_max_tx_octets = 251;
        cfg.sugg_max_tx_time = 17040;
        // Static because a lambda has to be captureless to convert to the plain function pointer,
        // yet must write the result.
        static uint16_t cfg_status = 0xFFFF;
        ASSERT_EQ(0, gapm_configure(0, &cfg, &kCbs, [](uint32_t, uint16_t st) { cfg_status = st; }));
        pump();
        ASSERT_EQ(0, cfg_status);
        // Start-up traffic is dropped, so body sees just what it causes itself. A failed ASSERT
        // above returns from this lambda, and body doesn't run.
        ctrl.commands.clear();
        ctrl.written.clear();
        body();
    });
}

void LeHostTest::peer_connects(uint16_t conhdl, uint8_t adv_hdl, uint8_t role)
{
    Bytes e{0x0A, 0, (uint8_t)conhdl, (uint8_t)(conhdl >> 8), role, 0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    e.insert(e.end(), 12, 0);
    e.insert(e.end(), {24, 0, 0, 0, 0x90, 0x01, 0});
    ctrl.le_event(e);
    if (role == 1) {
        ctrl.le_event(Bytes{0x12, 0, adv_hdl, (uint8_t)conhdl, (uint8_t)(conhdl >> 8), 0});
    }
    pump();
}

uint8_t LeHostTest::connected(uint16_t conhdl)
{
    // Must be set before the event, as the request has to be confirmed during pump(). It replaces
    // a hook the test had set, and none is left afterwards.
    app.on_con_req = [](uint8_t conidx, uint32_t, uint8_t) { (void)gapc_le_connection_cfm(conidx, 0, nullptr); };
    Bytes e{0x0A, 0, (uint8_t)conhdl, (uint8_t)(conhdl >> 8), 1, 0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    e.insert(e.end(), 12, 0);
    e.insert(e.end(), {24, 0, 0, 0, 0x90, 0x01, 0});
    ctrl.le_event(e);
    pump();
    app.on_con_req = nullptr;
    return gapc_get_conidx(conhdl);
}

void LeHostTest::acl_to_host(uint16_t conhdl, uint16_t cid, const Bytes& pdu)
{
    Bytes b{2, (uint8_t)conhdl, (uint8_t)(0x20 | (conhdl >> 8))};
    // The ACL length counts the four L2CAP header bytes, the L2CAP length doesn't. PDU 0A 03 00 on
    // handle 1, channel 4 becomes 02 01 20 07 00 03 00 04 00 0A 03 00.
    const uint16_t l = (uint16_t)(pdu.size() + 4);
    b.insert(b.end(), {(uint8_t)l, (uint8_t)(l >> 8), (uint8_t)pdu.size(), (uint8_t)(pdu.size() >> 8),
                       (uint8_t)cid, (uint8_t)(cid >> 8)});
    b.insert(b.end(), pdu.begin(), pdu.end());
    ctrl.to_host(b);
    pump();
}

Bytes LeHostTest::att(uint16_t conhdl, const Bytes& pdu)
{
    // Counting first separates this request's answer from earlier PDUs on the channel.
    // Notifications (0x1B) sent meanwhile are passed over, and an empty result means that no
    // answer came before the stack went idle.
    const size_t before = ctrl.acl_sent(conhdl, 4).size();
    acl_to_host(conhdl, 4, pdu);
    const auto all = ctrl.acl_sent(conhdl, 4);
    for (size_t i = before; i < all.size(); i++) {
        if (all[i][0] != 0x1B) {
            return all[i];
        }
    }
    return {};
}

void LeHostTest::encryption_on(uint16_t conhdl)
{
    ctrl.event(0x08, Bytes{0, (uint8_t)conhdl, (uint8_t)(conhdl >> 8), 1});
    pump();
}

std::string hex(const Bytes& b)
{
    std::string s;
    char t[4];
    for (size_t i = 0; i < b.size(); i++) {
        snprintf(t, sizeof t, i == 0 ? "%02X" : " %02X", b[i]);
        s += t;
    }
    return s;
}

Bytes from_hex(const std::string& s)
{
    Bytes b;
    for (size_t i = 0; i + 1 < s.size() + 1;) {
        while (i < s.size() && s[i] == ' ') {
            i++;
        }
        // Reached with nothing but spaces left, so trailing blanks add no byte. A lone last digit
        // counts as a byte: "0A 1" gives 0A 01.
        if (i + 1 >= s.size() + 0 && i >= s.size()) {
            break;
        }
        b.push_back((uint8_t)std::stoul(s.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return b;
}

}  // namespace zv_test

extern "C" {

const struct rwip_eif_api* rwip_eif_get(uint8_t idx) { return idx == 0 ? &zv_test::kEif : nullptr; }
const struct rwip_kernel_timer_api* rwip_kernel_timer_api_get(void) { return &zv_test::kTimer; }
void app_init(void) {}
}
