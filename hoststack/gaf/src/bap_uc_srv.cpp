// Unicast server: the audio stream control service's characteristics, the
// control point operations with their checks, one request per ASE to the
// application and the answer to the client once all are confirmed, the ASE
// state machine, CIS acceptance and the ISO data paths of the streams.
#include "bap_uc_srv.h"

#include <string.h>

#include "gap_le.h"
#include "gapc_le_int.h"
#include "gatt_srv.h"
#include "hl_hci.h"
#include "hs_le_bytes.h"
#include "iso_int.h"

using namespace hs_le;

namespace {

// Runs the server side of unicast audio streams. srv_write stores a client's control point write,
// cp_process parses it after the response, and dispatch_entry turns it into requests to the
// application. The confirmation functions close the waiting entries, and cp_try_finish then sends
// the answer and moves the states through set_state. CIS events and data path confirmations drive
// the same states through try_stream and try_finish_release, which test their conditions anew on
// each call. A lid names a slot in g.ase, and g.lid_of ties it to a connection's ASE. Callbacks
// may confirm from within the call, so flags are set before calling out.
constexpr uint16_t kUuidAscs = 0x184E;
constexpr uint16_t kUuidSinkAse = 0x2BC4;
constexpr uint16_t kUuidSrcAse = 0x2BC5;
constexpr uint16_t kUuidAseCp = 0x2BC6;
constexpr uint8_t kCharsMax = 15;  // ASE characteristics per direction
constexpr uint8_t kLtvMax = 32;    // bytes of further configuration / metadata kept per ASE
constexpr uint8_t kCpMax = 8;      // ASEs named by one operation
constexpr uint8_t kSubevtCisEstablished = 0x19;
constexpr uint8_t kSubevtCisRequest = 0x1A;
constexpr uint16_t kAcceptCisReq = 0x2066;
constexpr uint16_t kRejectCisReq = 0x2067;
constexpr uint16_t kSetupIsoDp = 0x206E;
constexpr uint16_t kRemoveIsoDp = 0x206F;
constexpr uint8_t kHciErrLimitedResources = 0x0D;
constexpr uint8_t kNone = 0xFF;

// LC3 codec-specific configuration LTV types.
constexpr uint8_t kLtvFreq = 0x01;
constexpr uint8_t kLtvDur = 0x02;
constexpr uint8_t kLtvLoc = 0x03;
constexpr uint8_t kLtvOctets = 0x04;
constexpr uint8_t kLtvFrames = 0x05;
// Metadata type of the streaming audio contexts.
constexpr uint8_t kMetaStreamingContexts = 0x02;

// A record ending in an LTV (flexible array) with room for its bytes.
template <typename T, unsigned N>
struct WithRoom {
    // Raw storage with the alignment of T and N bytes behind it. Assigning a T would not copy the
    // trailing bytes, so param, length and data are copied one by one where a record is stored.
    alignas(T) uint8_t bytes[sizeof(T) + N];
    T* get() { return reinterpret_cast<T*>(bytes); }
    const T* get() const { return reinterpret_cast<const T*>(bytes); }
};

// The slot index is the lid known to the application. A slot is bound when Config Codec is
// accepted and freed when the ASE returns to idle or its link drops. cig_id, cis_id and qos have
// meaning from QoS Configured on.
struct Ase {
    bool used;
    uint8_t conidx;
    uint8_t ase_id;
    uint8_t state;
    bool sink;
    bool pending;      // a request to the application is outstanding
    bool release_ok;   // the application let a releasing ASE end
    bool release_idle;
    bool dp_on;        // ISO data path set up
    bool dp_req;       // dp_update_req outstanding
    bool dp_req_start;
    uint8_t cig_id;
    uint8_t cis_id;
    uint16_t cis_hdl;  // established CIS, GAP_INVALID_CONHDL none
    uint16_t cis_req_hdl;  // CIS accepted, not yet established
    gaf_codec_id_t codec_id;
    bap_qos_req_t qos_req;
    bap_qos_cfg_t qos;
    WithRoom<bap_cfg_t, kLtvMax> cfg;
    WithRoom<bap_cfg_metadata_t, kLtvMax> md;
};

// One control point operation of a connection, answered once complete.
struct CpEntry {
    uint8_t ase_id;
    uint8_t lid;
    uint8_t rsp;
    uint8_t reason;
    // True from the request to the application until its confirmation. Operations that ask nobody
    // leave it false and count as finished at once.
    bool waiting;
    // Applied by cp_try_finish, and only if rsp is success.
    uint8_t new_state;
    // Values the request carried, taken when it is confirmed.
    uint8_t cig_id, cis_id;
    bap_qos_cfg_t qos;
    uint8_t tgt_latency, tgt_phy;
};

struct CpOp {
    bool active;
    // Holds back the answer while cp_process still walks the entries; a confirmation given inside
    // a callback would otherwise finish the operation before the later ASEs were looked at.
    bool dispatching;
    uint8_t opcode;
    uint8_t n;
    CpEntry e[kCpMax];
    uint8_t raw[GATT_SRV_MTU];  // the write, parsed once the response is out
    uint16_t raw_len;
};

struct Env {
    bool configured;
    const bap_uc_srv_cb_t* cb;
    bap_uc_srv_cfg_t cfg;
    uint8_t srv_id;
    Ase ase[BAP_UC_SRV_ASES_MAX];
    uint8_t lid_of[GAPC_LE_CON_NB][2 * kCharsMax];  // per ASE instance, kNone when unbound
    CpOp cp[GAPC_LE_CON_NB];
};

Env g;
gatt_char_desc_t g_chars[2 * kCharsMax + 1];
// Codec of a Config Codec that is not confirmed yet. It lives outside Ase because an unbound ASE
// has no slot, and a refused request must leave a bound one with its old codec.
gaf_codec_id_t g_pending_codec[GAPC_LE_CON_NB][2 * kCharsMax];

uint8_t nb_chars() { return (uint8_t)(g.cfg.nb_ase_chars_sink + g.cfg.nb_ase_chars_src); }
// The control point follows the ASE characteristics, so its index equals their number: 2 sink and
// 1 source ASEs give 3.
uint8_t cp_char() { return nb_chars(); }

// Null for a lid that is out of range or not bound, so public functions can look up whatever lid
// the application passes.
Ase* ase_get(uint8_t lid) { return lid < g.cfg.nb_ases_cfg && g.ase[lid].used ? &g.ase[lid] : nullptr; }

// Instances count sink ASEs first; the ASE id seen by the client is the instance plus 1.
bool is_sink_instance(uint8_t instance) { return instance < g.cfg.nb_ase_chars_sink; }

// ---- LTVs ---------------------------------------------------------------------------------

bool ltv_walk_ok(const uint8_t* p, uint8_t len)
{
    uint8_t i = 0;
    while (i < len) {
        // An entry takes its length byte plus that many bytes: 2, 1, 3 fills a length of 3
        // exactly. Length 0 is refused because there would be no type byte, which the parsers read
        // at p[i + 1].
        if (p[i] == 0 || i + 1u + p[i] > len) {
            return false;
        }
        i = (uint8_t)(i + 1u + p[i]);
    }
    return true;
}

// Parses the LC3 codec-specific configuration into the record; unknown
// types go to add_cfg. False when malformed, a value is out of range or a
// mandatory field is missing.
bool parse_codec_cfg(const uint8_t* p, uint8_t len, bap_cfg_t* c, uint8_t room)
{
    // With the entry bounds proven here, the loop needs just a length test per type before it
    // reads a value.
    if (!ltv_walk_ok(p, len)) {
        return false;
    }
    // Prepares the marks for missing fields. 0 serves for frequency and octets, but it is a valid
    // frame duration, so 0xFF marks that one. Location 0 and one frame per SDU stay as defaults
    // when the client leaves them out.
    c->param = bap_cfg_param_t{0, 0, 0, 0xFF, 1};
    c->add_cfg.len = 0;
    for (uint8_t i = 0; i < len; i = (uint8_t)(i + 1u + p[i])) {
        const uint8_t l = p[i];
        const uint8_t t = p[i + 1];
        const uint8_t* v = &p[i + 2];
        switch (t) {
        case kLtvFreq:
            if (l != 2 || v[0] == 0 || v[0] > BAP_SAMPLING_FREQ_MAX) {
                return false;
            }
            c->param.sampling_freq = v[0];
            break;
        case kLtvDur:
            if (l != 2 || v[0] > BAP_FRAME_DUR_MAX) {
                return false;
            }
            c->param.frame_dur = v[0];
            break;
        case kLtvLoc:
            if (l != 5) {
                return false;
            }
            c->param.location_bf = get32(v);
            break;
        case kLtvOctets:
            if (l != 3 || get16(v) == 0) {
                return false;
            }
            c->param.frame_octet = get16(v);
            break;
        case kLtvFrames:
            if (l != 2 || v[0] == 0) {
                return false;
            }
            c->param.frames_sdu = v[0];
            break;
        default:
            // Unknown entries keep their length and type bytes so that write_codec_cfg can send
            // them back unchanged. With 30 of 32 bytes used, an entry of length 1 still fits and
            // one of length 2 does not.
            if (c->add_cfg.len + 1u + l > room) {
                return false;
            }
            memcpy(&c->add_cfg.data[c->add_cfg.len], &p[i], 1u + l);
            c->add_cfg.len = (uint8_t)(c->add_cfg.len + 1u + l);
            break;
        }
    }
    return c->param.sampling_freq != 0 && c->param.frame_dur != 0xFF && c->param.frame_octet != 0;
}

// Location and frames per SDU are written even if the client left them out, so the built part has
// 3 + 3 + 6 + 4 + 3 = 19 bytes. With kLtvMax additional bytes p needs room for 51.
uint8_t write_codec_cfg(const bap_cfg_t& c, uint8_t* p)
{
    uint8_t* q = p;
    q = put8(put8(put8(q, 2), kLtvFreq), c.param.sampling_freq);
    q = put8(put8(put8(q, 2), kLtvDur), c.param.frame_dur);
    q = put32(put8(put8(q, 5), kLtvLoc), c.param.location_bf);
    q = put16(put8(put8(q, 3), kLtvOctets), c.param.frame_octet);
    q = put8(put8(put8(q, 2), kLtvFrames), c.param.frames_sdu);
    memcpy(q, c.add_cfg.data, c.add_cfg.len);
    return (uint8_t)(q - p + c.add_cfg.len);
}

bool parse_metadata(const uint8_t* p, uint8_t len, bap_cfg_metadata_t* m, uint8_t room)
{
    if (!ltv_walk_ok(p, len)) {
        return false;
    }
    // context_bf 0 stands for an absent contexts entry, which is why an entry carrying 0 is
    // refused below. The record is written before the outcome is known, so callers pass a local
    // one and not the ASE's own.
    m->param.context_bf = 0;
    m->add_metadata.len = 0;
    for (uint8_t i = 0; i < len; i = (uint8_t)(i + 1u + p[i])) {
        const uint8_t l = p[i];
        if (p[i + 1] == kMetaStreamingContexts) {
            if (l != 3 || get16(&p[i + 2]) == 0) {
                return false;
            }
            m->param.context_bf = get16(&p[i + 2]);
            continue;
        }
        if (m->add_metadata.len + 1u + l > room) {
            return false;
        }
        memcpy(&m->add_metadata.data[m->add_metadata.len], &p[i], 1u + l);
        m->add_metadata.len = (uint8_t)(m->add_metadata.len + 1u + l);
    }
    return true;
}

uint8_t write_metadata(const bap_cfg_metadata_t& m, uint8_t* p)
{
    uint8_t n = 0;
    // Contexts 0 produce no entry, so metadata with nothing set has length 0.
    if (m.param.context_bf != 0) {
        p[0] = 3;
        p[1] = kMetaStreamingContexts;
        (void)put16(&p[2], m.param.context_bf);
        n = 4;
    }
    memcpy(&p[n], m.add_metadata.data, m.add_metadata.len);
    return (uint8_t)(n + m.add_metadata.len);
}

// ---- ASE characteristic value -------------------------------------------------------------

uint16_t ase_value(uint8_t conidx, uint8_t instance, uint8_t* p)
{
    // An ASE without a slot reads as idle, which is just id and state. What follows depends on the
    // state: QoS Configured makes 2 + 15 = 17 bytes, while releasing adds nothing.
    const uint8_t lid = g.lid_of[conidx][instance];
    const Ase* const a = lid != kNone ? ase_get(lid) : nullptr;
    p[0] = (uint8_t)(instance + 1);
    p[1] = a != nullptr ? a->state : (uint8_t)BAP_UC_ASE_STATE_IDLE;
    if (a == nullptr) {
        return 2;
    }
    uint8_t* q = &p[2];
    switch (a->state) {
    case BAP_UC_ASE_STATE_CODEC_CONFIGURED: {
        const bap_qos_req_t& r = a->qos_req;
        q = put8(q, r.framing);
        q = put8(q, r.phy_bf);
        q = put8(q, r.retx_nb);
        q = put16(q, r.trans_latency_max_ms);
        q = put24(q, r.pres_delay_min_us);
        q = put24(q, r.pres_delay_max_us);
        q = put24(q, r.pref_pres_delay_min_us);
        q = put24(q, r.pref_pres_delay_max_us);
        memcpy(q, a->codec_id.codec_id, GAF_CODEC_ID_LEN);
        q += GAF_CODEC_ID_LEN;
        // The LTVs are written one byte ahead, leaving a gap for their length, which is known only
        // afterwards.
        const uint8_t n = write_codec_cfg(*a->cfg.get(), q + 1);
        q = put8(q, n) + n;
        break;
    }
    case BAP_UC_ASE_STATE_QOS_CONFIGURED: {
        const bap_qos_cfg_t& c = a->qos;
        q = put8(q, a->cig_id);
        q = put8(q, a->cis_id);
        q = put24(q, c.sdu_intv_us);
        q = put8(q, c.framing);
        q = put8(q, c.phy);
        q = put16(q, c.max_sdu_size);
        q = put8(q, c.retx_nb);
        q = put16(q, c.trans_latency_max_ms);
        q = put24(q, c.pres_delay_us);
        break;
    }
    case BAP_UC_ASE_STATE_ENABLING:
    case BAP_UC_ASE_STATE_STREAMING:
    case BAP_UC_ASE_STATE_DISABLING: {
        q = put8(q, a->cig_id);
        q = put8(q, a->cis_id);
        const uint8_t n = write_metadata(*a->md.get(), q + 1);
        q = put8(q, n) + n;
        break;
    }
    default:
        break;
    }
    return (uint16_t)(q - p);
}

void notify_ase(uint8_t conidx, uint8_t instance)
{
    uint8_t v[GATT_SRV_MTU];
    const uint16_t n = ase_value(conidx, instance, v);
    (void)gatt_srv_notify(conidx, g.srv_id, instance, v, n);
}

// Relies on the numeric order of the states. Releasing is excluded by name, so the application
// gets null there, as it does in idle and Codec Configured.
const bap_qos_cfg_t* qos_of(const Ase& a)
{
    return a.state >= BAP_UC_ASE_STATE_QOS_CONFIGURED && a.state != BAP_UC_ASE_STATE_RELEASING ? &a.qos : nullptr;
}

void unbind(uint8_t lid);

// Moves an ASE to a state, tells the application, notifies the client.
void set_state(uint8_t lid, uint8_t state, bool notify = true)
{
    Ase& a = g.ase[lid];
    a.state = state;
    // Kept in locals because the callback may call back into this module and change the slot
    // before the notification goes out.
    const uint8_t conidx = a.conidx;
    const uint8_t instance = (uint8_t)(a.ase_id - 1);
    if (g.cb->cb_ase_state != nullptr) {
        g.cb->cb_ase_state(lid, conidx, state, qos_of(a));
    }
    if (notify) {
        notify_ase(conidx, instance);
    }
    // Unbinding comes last, so the application can still ask for the connection and ASE id of the
    // lid inside the callback.
    if (state == BAP_UC_ASE_STATE_IDLE) {
        unbind(lid);
    }
}

void unbind(uint8_t lid)
{
    // Slot and map entry are freed together; a map entry left behind would lead the old ASE to a
    // slot that another one may have taken.
    Ase& a = g.ase[lid];
    if (a.conidx < GAPC_LE_CON_NB && a.ase_id >= 1) {
        g.lid_of[a.conidx][a.ase_id - 1] = kNone;
    }
    memset(static_cast<void*>(&a), 0, sizeof a);
}

// ---- ISO data path and CIS ----------------------------------------------------------------

void dp_cmd_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len);

// One path request may be open per ASE and a further one is dropped, so callers that must replace
// it clear dp_req first. The flags are set before the callback because bap_uc_srv_dp_update_cfm
// may be called inside it. Without a callback the request is accepted here.
void dp_request(uint8_t lid, bool start)
{
    Ase& a = g.ase[lid];
    if (a.dp_req) {
        return;
    }
    a.dp_req = true;
    a.dp_req_start = start;
    if (g.cb->cb_dp_update_req != nullptr) {
        g.cb->cb_dp_update_req(lid, start);
    } else {
        (void)bap_uc_srv_dp_update_cfm(lid, true);
    }
}

// meta returns as metainfo in dp_cmd_cmp: the lid for data path commands, kNone for answers to a
// CIS request. The parameter buffer is handed out by the send call, so the copy comes after it.
void send_cmd(uint16_t opcode, uint32_t meta, const uint8_t* p, uint8_t len)
{
    void* dst = nullptr;
    if (hl_hci_cmd_send(opcode, meta, len, dp_cmd_cmp, &dst) == GAP_ERR_NO_ERROR) {
        memcpy(dst, p, len);
    }
}

// Called when Enable is answered, when the CIS comes up and when the path is set up, as the first
// two may happen in either order. A call with state and CIS in place but no path asks for the
// path; the call after setup moves to streaming. Source ASEs are passed over, since they stream on
// the client's Receiver Start Ready.
void try_stream(uint8_t lid)
{
    Ase& a = g.ase[lid];
    // A sink ASE streams once its CIS is up and its data path set up.
    if (a.sink && a.state == BAP_UC_ASE_STATE_ENABLING && a.cis_hdl != GAP_INVALID_CONHDL) {
        if (a.dp_on) {
            set_state(lid, BAP_UC_ASE_STATE_STREAMING);
        } else {
            dp_request(lid, true);
        }
    }
}

// A release ends when the application has agreed, the CIS is gone, the path is off and no path
// request is open. These can be settled in any order, so the places that settle one of them call
// this again.
void try_finish_release(uint8_t lid)
{
    Ase& a = g.ase[lid];
    if (a.state != BAP_UC_ASE_STATE_RELEASING || !a.release_ok || a.cis_hdl != GAP_INVALID_CONHDL || a.dp_on ||
        a.dp_req) {
        return;
    }
    if (a.release_idle) {
        set_state(lid, BAP_UC_ASE_STATE_IDLE);
    } else {
        // Reset for the next release, because the slot lives on in Codec Configured. In the idle
        // branch unbind clears it.
        a.release_ok = false;
        set_state(lid, BAP_UC_ASE_STATE_CODEC_CONFIGURED);
    }
}

void dp_cmd_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    // The ASE may have been unbound while the command was under way, so the lid is looked up
    // again. Completions of a removal are ignored, as dp_on was already cleared when that command
    // was sent.
    Ase* const a = ase_get((uint8_t)metainfo);
    if (opcode != kSetupIsoDp || a == nullptr) {
        return;
    }
    if (evt_len > 0 && p_evt[0] == 0) {
        a->dp_on = true;
        try_stream((uint8_t)metainfo);
    }
}

void stop_stream(uint8_t lid)
{
    Ase& a = g.ase[lid];
    // A start request still open has to be replaced as well. dp_req is cleared first, or
    // dp_request would drop the stop.
    if (a.dp_on || (a.dp_req && a.dp_req_start)) {
        a.dp_req = false;
        dp_request(lid, false);
    }
}

void cis_request(uint8_t evt_code, const uint8_t* p, uint8_t len)
{
    (void)evt_code;
    if (len < 7) {
        return;
    }
    // Connection handles use the low 12 bits of their 2 bytes.
    const uint16_t acl = get16(&p[1]) & 0x0FFF;
    const uint16_t cis = get16(&p[3]) & 0x0FFF;
    const uint8_t cig_id = p[5];
    const uint8_t cis_id = p[6];
    const uint8_t conidx = gapc_get_conidx(acl);
    bool ok = false;
    // No early exit: a sink and a source ASE can share one CIS, and both must remember the handle.
    // The state range starts at QoS Configured, so a CIS is accepted even before the client
    // enables the ASE.
    for (uint8_t lid = 0; lid < g.cfg.nb_ases_cfg && conidx != GAP_INVALID_CONIDX; lid++) {
        Ase& a = g.ase[lid];
        if (a.used && a.conidx == conidx && a.cig_id == cig_id && a.cis_id == cis_id &&
            a.state >= BAP_UC_ASE_STATE_QOS_CONFIGURED && a.state <= BAP_UC_ASE_STATE_STREAMING) {
            a.cis_req_hdl = cis;
            ok = true;
        }
    }
    uint8_t prm[3];
    (void)put16(prm, cis);
    prm[2] = kHciErrLimitedResources;
    // A rejection carries a reason byte behind the handle and an acceptance does not, hence 3
    // bytes or 2.
    send_cmd(ok ? kAcceptCisReq : kRejectCisReq, kNone, prm, ok ? 2 : 3);
}

void cis_established(uint8_t evt_code, const uint8_t* p, uint8_t len)
{
    (void)evt_code;
    if (len < 29) {
        return;
    }
    const uint8_t status = p[1];
    const uint16_t cis = get16(&p[2]) & 0x0FFF;
    uint8_t sink = GAF_INVALID_LID;
    uint8_t src = GAF_INVALID_LID;
    uint8_t conidx = GAP_INVALID_CONIDX;
    uint8_t cig_id = 0;
    uint8_t cis_id = 0;
    for (uint8_t lid = 0; lid < g.cfg.nb_ases_cfg; lid++) {
        Ase& a = g.ase[lid];
        if (!a.used || a.cis_req_hdl != cis) {
            continue;
        }
        // The handle kept by cis_request leads from the event to the ASEs. It is forgotten on
        // failure too, so the ASE no longer waits for this CIS.
        a.cis_req_hdl = GAP_INVALID_CONHDL;
        if (status != 0) {
            continue;
        }
        a.cis_hdl = cis;
        (a.sink ? sink : src) = lid;
        conidx = a.conidx;
        cig_id = a.cig_id;
        cis_id = a.cis_id;
    }
    // conidx is set only by an ASE whose CIS came up, so this covers both an unknown handle and a
    // failed establishment.
    if (conidx == GAP_INVALID_CONIDX) {
        return;
    }
    const uint8_t stream = sink != GAF_INVALID_LID ? sink : src;
    iso_stream_up(cis, get16(&p[26]));
    if (g.cb->cb_cis_state != nullptr) {
        g.cb->cb_cis_state(stream, conidx, sink, src, cig_id, cis_id, cis);
    }
    if (sink != GAF_INVALID_LID) {
        try_stream(sink);
    }
}

void cis_lost(uint16_t conhdl, uint8_t hci_reason)
{
    (void)hci_reason;
    bool told = false;
    iso_stream_down(conhdl);
    for (uint8_t lid = 0; lid < g.cfg.nb_ases_cfg; lid++) {
        Ase& a = g.ase[lid];
        if (!a.used || a.cis_hdl != conhdl) {
            continue;
        }
        // Cleared before any callback: a stop confirmed inside the call then finds no CIS and
        // sends no HCI command, and try_finish_release sees the CIS as gone.
        a.cis_hdl = GAP_INVALID_CONHDL;
        // The loss is reported once, even when two ASEs shared the CIS.
        if (!told && g.cb->cb_cis_state != nullptr) {
            told = true;
            g.cb->cb_cis_state(lid, a.conidx, a.sink ? lid : GAF_INVALID_LID, a.sink ? GAF_INVALID_LID : lid,
                               a.cig_id, a.cis_id, GAP_INVALID_CONHDL);
        }
        // The path went with the stream; the application is told to stop
        // its side (its answer needs no command any more).
        if (a.dp_on || a.dp_req) {
            a.dp_on = false;
            a.dp_req = false;
            dp_request(lid, false);
        }
        // An active ASE falls back to QoS Configured without a client operation and can be enabled
        // again from there. A releasing one may have been waiting for just this loss.
        if (a.state == BAP_UC_ASE_STATE_STREAMING || a.state == BAP_UC_ASE_STATE_ENABLING ||
            a.state == BAP_UC_ASE_STATE_DISABLING) {
            set_state(lid, BAP_UC_ASE_STATE_QOS_CONFIGURED);
        } else {
            try_finish_release(lid);
        }
    }
}

// ---- control point -------------------------------------------------------------------------

bool transition_ok(uint8_t op, const Ase* a, bool sink)
{
    // An ASE without a slot counts as idle. Idle is accepted for Config Codec alone, so the other
    // operations reach the later steps of dispatch_entry with a slot.
    const uint8_t s = a != nullptr ? a->state : (uint8_t)BAP_UC_ASE_STATE_IDLE;
    switch (op) {
    case BAP_UC_OPCODE_CONFIG_CODEC:
        return s <= BAP_UC_ASE_STATE_QOS_CONFIGURED;
    case BAP_UC_OPCODE_CONFIG_QOS:
        return s == BAP_UC_ASE_STATE_CODEC_CONFIGURED || s == BAP_UC_ASE_STATE_QOS_CONFIGURED;
    case BAP_UC_OPCODE_ENABLE:
        return s == BAP_UC_ASE_STATE_QOS_CONFIGURED;
    case BAP_UC_OPCODE_RX_START_READY:
        // The source starts only over an established CIS. The state test before it also proves
        // that a is not null.
        return !sink && s == BAP_UC_ASE_STATE_ENABLING && a->cis_hdl != GAP_INVALID_CONHDL;
    case BAP_UC_OPCODE_DISABLE:
        return s == BAP_UC_ASE_STATE_ENABLING || s == BAP_UC_ASE_STATE_STREAMING;
    case BAP_UC_OPCODE_RX_STOP_READY:
        return !sink && s == BAP_UC_ASE_STATE_DISABLING;
    case BAP_UC_OPCODE_UPDATE_METADATA:
        return s == BAP_UC_ASE_STATE_ENABLING || s == BAP_UC_ASE_STATE_STREAMING;
    case BAP_UC_OPCODE_RELEASE:
        return s != BAP_UC_ASE_STATE_IDLE && s != BAP_UC_ASE_STATE_RELEASING;
    default:
        return false;
    }
}

// Length of one ASE's entry of an operation at p (rest bytes left), 0 when
// it does not fit.
uint16_t entry_len(uint8_t op, const uint8_t* p, uint16_t rest)
{
    switch (op) {
    case BAP_UC_OPCODE_CONFIG_CODEC:
        // ASE id, target latency, target PHY, 5 codec id bytes and the LTV length at p[8] make 9;
        // with 19 LTV bytes the entry is 28 long. The first comparison guards the read of p[8].
        return rest >= 9 && rest >= 9u + p[8] ? (uint16_t)(9u + p[8]) : 0;
    case BAP_UC_OPCODE_CONFIG_QOS:
        // ASE id, CIG id, CIS id, interval 3, framing, PHY, SDU size 2, retransmissions, latency 2
        // and presentation delay 3 add up to 16.
        return rest >= 16 ? 16 : 0;
    case BAP_UC_OPCODE_ENABLE:
    case BAP_UC_OPCODE_UPDATE_METADATA:
        return rest >= 2 && rest >= 2u + p[1] ? (uint16_t)(2u + p[1]) : 0;
    default:
        return rest >= 1 ? 1 : 0;
    }
}

// A nonzero whole_rsp answers for the write as a whole, with count 0xFF and one entry for ASE id
// 0; e may then be null. Otherwise each ASE takes 3 bytes, so an answer for two ASEs is 8 long.
void cp_notify(uint8_t conidx, uint8_t op, uint8_t n, const CpEntry* e, uint8_t whole_rsp)
{
    uint8_t v[2 + 3 * kCpMax];
    v[0] = op;
    if (whole_rsp != 0) {
        v[1] = 0xFF;
        v[2] = 0;
        v[3] = whole_rsp;
        v[4] = 0;
        (void)gatt_srv_notify(conidx, g.srv_id, cp_char(), v, 5);
        return;
    }
    v[1] = n;
    for (uint8_t i = 0; i < n; i++) {
        v[2 + 3 * i] = e[i].ase_id;
        v[3 + 3 * i] = e[i].rsp;
        v[4 + 3 * i] = e[i].reason;
    }
    (void)gatt_srv_notify(conidx, g.srv_id, cp_char(), v, (uint16_t)(2 + 3 * n));
}

// The operation is answered when no ASE waits for its confirmation any
// more: the control point notification first, then the states.
void cp_try_finish(uint8_t conidx)
{
    CpOp& op = g.cp[conidx];
    if (!op.active || op.dispatching) {
        return;
    }
    for (uint8_t i = 0; i < op.n; i++) {
        if (op.e[i].waiting) {
            return;
        }
    }
    // Closed before the notification and the callbacks, so a repeated confirmation finds no open
    // entry and is refused.
    op.active = false;
    cp_notify(conidx, op.opcode, op.n, op.e, 0);
    for (uint8_t i = 0; i < op.n; i++) {
        const CpEntry& e = op.e[i];
        if (e.rsp != BAP_UC_CP_RSP_CODE_SUCCESS || e.lid == kNone) {
            continue;
        }
        Ase& a = g.ase[e.lid];
        a.pending = false;
        // Taken before set_state, as stopping depends on the change. A sink disabled while
        // streaming goes to QoS Configured and reaches stop_stream; a source goes to disabling,
        // which still counts as active, and gets there with Receiver Stop Ready.
        const uint8_t old = a.state;
        set_state(e.lid, e.new_state);
        if (e.new_state == BAP_UC_ASE_STATE_ENABLING) {
            // The CIS may have come up before Enable was confirmed; no later CIS event would then
            // start the path.
            try_stream(e.lid);
            continue;
        }
        const bool was_active = old >= BAP_UC_ASE_STATE_ENABLING && old <= BAP_UC_ASE_STATE_DISABLING;
        const bool active = e.new_state >= BAP_UC_ASE_STATE_ENABLING && e.new_state <= BAP_UC_ASE_STATE_DISABLING;
        if (was_active && !active) {
            stop_stream(e.lid);
        }
        if (e.new_state == BAP_UC_ASE_STATE_RELEASING) {
            try_finish_release(e.lid);
        }
    }
}

// Finds the entry a confirmation belongs to. Null means that nothing is awaited for this lid: it
// is not bound, has no request open, or was already confirmed.
CpEntry* pending_entry(uint8_t lid)
{
    const Ase* const a = ase_get(lid);
    if (a == nullptr || !a->pending) {
        return nullptr;
    }
    CpOp& op = g.cp[a->conidx];
    for (uint8_t i = 0; op.active && i < op.n; i++) {
        if (op.e[i].lid == lid && op.e[i].waiting) {
            return &op.e[i];
        }
    }
    return nullptr;
}

bool check_qos(const uint8_t* p, const Ase& a, CpEntry& e)
{
    const uint32_t sdu_intv = get24(&p[3]);
    const uint8_t framing = p[6];
    const uint8_t phy = p[7];
    const uint16_t max_sdu = get16(&p[8]);
    const uint8_t rtn = p[10];
    const uint16_t latency = get16(&p[11]);
    const uint32_t pres_delay = get24(&p[13]);
    // Values go into the entry and not into the ASE, so a refusal leaves the ASE's earlier QoS in
    // force.
    e.cig_id = p[1];
    e.cis_id = p[2];
    e.qos = bap_qos_cfg_t{framing, phy, rtn, max_sdu, latency, pres_delay, sdu_intv};
    // Preset for the range checks, which add the reason; the first failing field decides it. A
    // presentation delay outside the window announced in Codec Configured is rejected instead of
    // invalid, because the value itself is well formed.
    e.rsp = BAP_UC_CP_RSP_CODE_INVALID_CFG_PARAM;
    // The interval is in microseconds, from 255 to 1048575; 10 ms is 10000 and passes.
    if (sdu_intv < 0xFF || sdu_intv > 0xFFFFF) {
        e.reason = BAP_UC_CP_REASON_SDU_INTERVAL;
    } else if (framing > 1) {
        e.reason = BAP_UC_CP_REASON_FRAMING;
    } else if (phy == 0 || phy > 7) {
        e.reason = BAP_UC_CP_REASON_PHY;
    } else if (max_sdu > 0xFFF) {
        e.reason = BAP_UC_CP_REASON_MAX_SDU_SIZE;
    } else if (latency < 5 || latency > 4000) {
        e.reason = BAP_UC_CP_REASON_MAX_TRANS_LATENCY;
    } else if (e.cig_id > 0xEF || e.cis_id > 0xEF) {
        e.reason = BAP_UC_CP_REASON_INVALID_ASE_CIS_MAPPING;
    } else if (pres_delay < a.qos_req.pres_delay_min_us || pres_delay > a.qos_req.pres_delay_max_us) {
        e.rsp = BAP_UC_CP_RSP_CODE_REJECTED_CFG_PARAM;
        e.reason = BAP_UC_CP_REASON_PRES_DELAY;
    } else {
        e.rsp = BAP_UC_CP_RSP_CODE_SUCCESS;
        e.reason = 0;
        return true;
    }
    return false;
}

// One ASE of the operation: checks, then the request to the application.
void dispatch_entry(uint8_t conidx, uint8_t opcode, CpEntry& e, const uint8_t* p, uint16_t len)
{
    (void)len;
    const uint8_t ase_id = p[0];
    e.ase_id = ase_id;
    e.lid = kNone;
    e.rsp = BAP_UC_CP_RSP_CODE_SUCCESS;
    e.reason = 0;
    e.waiting = false;
    // Each check that fails sets rsp and returns with waiting false, so the ASE counts as finished
    // and the application is not asked. The order decides the code the client sees: Receiver Start
    // Ready on an idle sink gives the direction error, not the transition error.
    if (ase_id == 0 || ase_id > nb_chars()) {
        e.rsp = BAP_UC_CP_RSP_CODE_INVALID_ASE_ID;
        return;
    }
    const uint8_t instance = (uint8_t)(ase_id - 1);
    const bool sink = is_sink_instance(instance);
    const uint8_t lid = g.lid_of[conidx][instance];
    Ase* const a = lid != kNone ? &g.ase[lid] : nullptr;
    e.lid = lid;
    if ((opcode == BAP_UC_OPCODE_RX_START_READY || opcode == BAP_UC_OPCODE_RX_STOP_READY) && sink) {
        e.rsp = BAP_UC_CP_RSP_CODE_INVALID_ASE_DIRECTION;
        return;
    }
    if (!transition_ok(opcode, a, sink)) {
        e.rsp = BAP_UC_CP_RSP_CODE_INVALID_TRANSITION;
        return;
    }
    // An ASE with an open request or path change takes no further operation until the application
    // has confirmed.
    if (a != nullptr && (a->pending || a->dp_req)) {
        e.rsp = BAP_UC_CP_RSP_CODE_UNSPECIFIED_ERROR;
        return;
    }
    switch (opcode) {
    case BAP_UC_OPCODE_CONFIG_CODEC: {
        const uint8_t tgt_latency = p[1];
        const uint8_t tgt_phy = p[2];
        gaf_codec_id_t codec;
        memcpy(codec.codec_id, &p[3], GAF_CODEC_ID_LEN);
        WithRoom<bap_cfg_t, kLtvMax> c;
        // LC3 is an assigned format, so the company and vendor codec numbers behind it must both
        // be 0.
        if (codec.codec_id[0] != GAF_CODEC_TYPE_LC3 || get16(&codec.codec_id[1]) != 0 ||
            get16(&codec.codec_id[3]) != 0) {
            e.rsp = BAP_UC_CP_RSP_CODE_UNSUPPORTED_AUDIO_CAPA;
            e.reason = BAP_UC_CP_REASON_CODEC_ID;
            return;
        }
        if (tgt_latency < BAP_UC_TGT_LATENCY_LOWER || tgt_latency > BAP_UC_TGT_LATENCY_RELIABLE || tgt_phy == 0 ||
            tgt_phy > 3 || !parse_codec_cfg(&p[9], p[8], c.get(), kLtvMax)) {
            e.rsp = BAP_UC_CP_RSP_CODE_INVALID_CFG_PARAM;
            e.reason = BAP_UC_CP_REASON_CODEC_SPEC_CFG;
            return;
        }
        e.new_state = BAP_UC_ASE_STATE_CODEC_CONFIGURED;
        e.tgt_latency = tgt_latency;
        e.tgt_phy = tgt_phy;
        // Set before the callback, because bap_uc_srv_configure_codec_cfm looks for a waiting
        // entry and may be called inside it. The requests below keep the same order.
        e.waiting = true;
        if (a != nullptr) {
            a->pending = true;
        }
        // Kept for the confirmation, which may come within the call.
        g_pending_codec[conidx][instance] = codec;
        // GAF_INVALID_LID tells the application that the ASE is not bound yet; its confirmation
        // then names the free lid to use.
        g.cb->cb_configure_codec_req(conidx, instance, lid != kNone ? lid : (uint8_t)GAF_INVALID_LID, tgt_latency,
                                     tgt_phy, &codec, c.get());
        return;
    }
    case BAP_UC_OPCODE_CONFIG_QOS:
        if (!check_qos(p, *a, e)) {
            return;
        }
        e.new_state = BAP_UC_ASE_STATE_QOS_CONFIGURED;
        e.waiting = true;
        a->pending = true;
        g.cb->cb_configure_qos_req(lid, lid, &e.qos);
        return;
    case BAP_UC_OPCODE_ENABLE:
    case BAP_UC_OPCODE_UPDATE_METADATA: {
        WithRoom<bap_cfg_metadata_t, kLtvMax> m;
        if (!parse_metadata(&p[2], p[1], m.get(), kLtvMax)) {
            e.rsp = BAP_UC_CP_RSP_CODE_INVALID_METADATA;
            return;
        }
        // A metadata update keeps the state. Entering the same state again is what notifies the
        // client of the new metadata.
        e.new_state = opcode == BAP_UC_OPCODE_ENABLE ? (uint8_t)BAP_UC_ASE_STATE_ENABLING : a->state;
        e.waiting = true;
        a->pending = true;
        if (opcode == BAP_UC_OPCODE_ENABLE) {
            g.cb->cb_enable_req(lid, m.get());
        } else {
            g.cb->cb_update_metadata_req(lid, m.get());
        }
        return;
    }
    case BAP_UC_OPCODE_RELEASE:
        e.new_state = BAP_UC_ASE_STATE_RELEASING;
        e.waiting = true;
        a->pending = true;
        g.cb->cb_release_req(lid);
        return;
    // Disable and the two receiver operations need no consent: waiting stays false, and
    // cp_try_finish applies new_state when the entries are through.
    case BAP_UC_OPCODE_DISABLE:
        e.new_state = sink ? (uint8_t)BAP_UC_ASE_STATE_QOS_CONFIGURED : (uint8_t)BAP_UC_ASE_STATE_DISABLING;
        return;
    case BAP_UC_OPCODE_RX_START_READY:
        e.new_state = BAP_UC_ASE_STATE_STREAMING;
        return;
    case BAP_UC_OPCODE_RX_STOP_READY:
        e.new_state = BAP_UC_ASE_STATE_QOS_CONFIGURED;
        return;
    default:
        return;
    }
}

void cp_process(uint8_t conidx)
{
    CpOp& op = g.cp[conidx];
    const uint8_t* const p = op.raw;
    const uint16_t len = op.raw_len;
    if (len < 1) {
        return;
    }
    const uint8_t opcode = p[0];
    if (opcode < BAP_UC_OPCODE_CONFIG_CODEC || opcode > BAP_UC_OPCODE_RELEASE) {
        cp_notify(conidx, opcode, 0, nullptr, BAP_UC_CP_RSP_CODE_UNSUPPORTED_OPCODE);
        return;
    }
    // The whole write is checked before any ASE is touched.
    uint16_t off[kCpMax];
    // A write of one byte has no count; n becomes 0 and the write is answered as an invalid
    // length.
    const uint8_t n = len >= 2 ? p[1] : 0;
    uint16_t pos = 2;
    bool ok = n >= 1 && n <= kCpMax;
    for (uint8_t i = 0; ok && i < n; i++) {
        // Each entry starts where the previous one ended. Releasing two ASEs takes 4 bytes:
        // offsets 2 and 3, with pos ending at 4. Surplus bytes make pos differ from len and refuse
        // the whole write.
        const uint16_t l = entry_len(opcode, &p[pos], (uint16_t)(len - pos));
        off[i] = pos;
        ok = l != 0;
        pos = (uint16_t)(pos + l);
    }
    if (!ok || pos != len) {
        cp_notify(conidx, opcode, 0, nullptr, BAP_UC_CP_RSP_CODE_INVALID_LENGTH);
        return;
    }
    op.active = true;
    op.dispatching = true;
    op.opcode = opcode;
    op.n = n;
    for (uint8_t i = 0; i < n; i++) {
        // An ASE named twice in one write: the second is refused.
        bool dup = false;
        for (uint8_t j = 0; j < i; j++) {
            dup = dup || p[off[j]] == p[off[i]];
        }
        if (dup) {
            op.e[i] = CpEntry{p[off[i]], kNone, BAP_UC_CP_RSP_CODE_UNSPECIFIED_ERROR, 0, false};
            continue;
        }
        dispatch_entry(conidx, opcode, op.e[i], &p[off[i]], 0);
    }
    // Confirmations given during the loop were recorded without an answer. If no entry waits any
    // more, the answer goes out now.
    op.dispatching = false;
    cp_try_finish(conidx);
}

// ---- GATT service --------------------------------------------------------------------------

uint8_t srv_read(uint8_t conidx, uint8_t chr, uint16_t offset, uint8_t* p_out, uint16_t max, uint16_t* p_len)
{
    if (chr == cp_char()) {
        return ATT_ERR_READ_NOT_PERMITTED;
    }
    uint8_t v[GATT_SRV_MTU];
    const uint16_t n = ase_value(conidx, chr, v);
    return gatt_srv_read_part(v, n, offset, p_out, max, p_len);
}

uint8_t srv_write(uint8_t conidx, uint8_t chr, const uint8_t* p, uint16_t len, bool with_rsp)
{
    (void)with_rsp;
    if (chr != cp_char()) {
        return ATT_ERR_WRITE_NOT_PERMITTED;
    }
    CpOp& op = g.cp[conidx];
    if (op.active) {
        // One operation at a time per client; it must wait for the answer.
        return ATT_ERR_UNLIKELY_ERR;
    }
    if (len > sizeof op.raw) {
        return ATT_ERR_INVALID_ATTRIBUTE_VAL_LEN;
    }
    // The write is just stored here. Acting on it now could put a control point notification ahead
    // of the write response.
    memcpy(op.raw, p, len);
    op.raw_len = len;
    return ATT_ERR_NO_ERROR;
}

void srv_write_done(uint8_t conidx, uint8_t chr)
{
    // Keeps a stored write from being run again while its operation still waits for confirmations.
    if (chr == cp_char() && !g.cp[conidx].active) {
        cp_process(conidx);
    }
}

void srv_ccc(uint8_t conidx, uint8_t chr, uint16_t value)
{
    (void)chr;
    (void)value;
    // The settings are gathered afresh, with bit i for ASE instance i and the control point apart
    // in cli. bap_uc_srv_restore_bond_data takes the same layout back.
    uint16_t ase_bf = 0;
    for (uint8_t i = 0; i < nb_chars(); i++) {
        if ((gatt_srv_ccc_get(conidx, g.srv_id, i) & 1) != 0) {
            ase_bf = (uint16_t)(ase_bf | (1u << i));
        }
    }
    const uint8_t cli = (uint8_t)(gatt_srv_ccc_get(conidx, g.srv_id, cp_char()) & 1);
    if (g.cb->cb_bond_data != nullptr) {
        g.cb->cb_bond_data(conidx, cli, ase_bf);
    }
}

const gatt_srv_ops_t kOps = {srv_read, srv_write, srv_ccc, srv_write_done};
gatt_srv_desc_t g_desc = {kUuidAscs, 0, g_chars, &kOps};

void link_down(uint8_t conidx)
{
    // Dropped first, so a late confirmation finds no open operation and is refused.
    g.cp[conidx] = CpOp{};
    for (uint8_t lid = 0; lid < g.cfg.nb_ases_cfg; lid++) {
        Ase& a = g.ase[lid];
        if (!a.used || a.conidx != conidx) {
            continue;
        }
        if (a.cis_hdl != GAP_INVALID_CONHDL) {
            iso_stream_down(a.cis_hdl);
        }
        if ((a.dp_on || a.dp_req) && g.cb->cb_dp_update_req != nullptr) {
            // Made into an open stop request, so a confirmation inside the callback is recognised.
            // One that comes later is refused, because the slot is cleared by then.
            a.dp_on = false;
            a.dp_req = true;
            a.dp_req_start = false;
            g.cb->cb_dp_update_req(lid, false);
        }
        a.dp_req = false;
        // The state is set by hand and not through set_state, since there is no client left to
        // notify.
        a.state = BAP_UC_ASE_STATE_IDLE;
        if (g.cb->cb_ase_state != nullptr) {
            g.cb->cb_ase_state(lid, conidx, BAP_UC_ASE_STATE_IDLE, nullptr);
        }
        unbind(lid);
    }
}

const gapc_le_link_observer_t kObserver = {nullptr, link_down};

}  // namespace

extern "C" {

uint16_t bap_uc_srv_configure(const bap_uc_srv_cb_t* p_cb, const bap_uc_srv_cfg_t* p_cfg)
{
    if (g.configured) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // dispatch_entry calls these five without a null test, so they are mandatory. The other
    // callbacks used here are tested before the call.
    if (p_cb == nullptr || p_cfg == nullptr || p_cb->cb_configure_codec_req == nullptr ||
        p_cb->cb_configure_qos_req == nullptr || p_cb->cb_enable_req == nullptr ||
        p_cb->cb_update_metadata_req == nullptr || p_cb->cb_release_req == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    const uint8_t chars = (uint8_t)(p_cfg->nb_ase_chars_sink + p_cfg->nb_ase_chars_src);
    if (chars == 0 || p_cfg->nb_ase_chars_sink > kCharsMax || p_cfg->nb_ase_chars_src > kCharsMax ||
        p_cfg->nb_ases_cfg == 0 || p_cfg->nb_ases_cfg > BAP_UC_SRV_ASES_MAX) {
        return GAP_ERR_INVALID_PARAM;
    }
    for (uint8_t i = 0; i < chars; i++) {
        g_chars[i] = gatt_char_desc_t{i < p_cfg->nb_ase_chars_sink ? kUuidSinkAse : kUuidSrcAse,
                                      GATT_PROP_READ | GATT_PROP_NOTIFY};
    }
    // Placed right behind the ASE characteristics, where cp_char expects it.
    g_chars[chars] = gatt_char_desc_t{kUuidAseCp, GATT_PROP_WRITE | GATT_PROP_WRITE_NO_RSP | GATT_PROP_NOTIFY};
    g_desc.nb_chars = (uint8_t)(chars + 1);
    uint8_t id = 0;
    const uint16_t rc = gatt_srv_add(&g_desc, &id);
    if (rc != GAP_ERR_NO_ERROR) {
        return rc;
    }
    const uint16_t obs = gapc_le_link_observer_add(&kObserver);
    if (obs != GAP_ERR_NO_ERROR) {
        return obs;
    }
    g.cfg = *p_cfg;
    g.cb = p_cb;
    g.srv_id = id;
    g.configured = true;
    // Hooked up last, because the handlers use g.cfg and g.cb without testing configured.
    gapc_le_cis_disc_cb_set(cis_lost);
    (void)hl_hci_le_evt_handler_set(kSubevtCisRequest, cis_request);
    (void)hl_hci_le_evt_handler_set(kSubevtCisEstablished, cis_established);
    return GAP_ERR_NO_ERROR;
}

uint16_t bap_uc_srv_configure_codec_cfm(uint8_t conidx, uint8_t status, uint8_t reason, uint8_t ase_lid,
                                        const bap_qos_req_t* p_qos_req, const bap_cfg_t* p_cfg, uint8_t dp_id,
                                        uint32_t ctl_delay_us)
{
    (void)dp_id;
    (void)ctl_delay_us;
    if (!g.configured || conidx >= GAPC_LE_CON_NB) {
        return GAP_ERR_INVALID_PARAM;
    }
    CpOp& op = g.cp[conidx];
    // The waiting Config Codec entry: by lid when bound, else the ASE the
    // application now binds (an unbound instance's entry has lid kNone).
    CpEntry* e = nullptr;
    for (uint8_t i = 0; op.active && op.opcode == BAP_UC_OPCODE_CONFIG_CODEC && i < op.n && e == nullptr; i++) {
        CpEntry& c = op.e[i];
        if (!c.waiting) {
            continue;
        }
        // Unbound ASEs of one write are matched in entry order: with ASEs 1 and 2 waiting, the
        // first confirmation that names a free lid binds ASE 1. A refusal needs no free lid, as
        // nothing gets bound.
        if (c.lid == ase_lid || (c.lid == kNone && (ase_get(ase_lid) == nullptr || status != 0))) {
            e = &c;
        }
    }
    if (e == nullptr) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    const uint8_t instance = (uint8_t)(e->ase_id - 1);
    if (status == BAP_UC_CP_RSP_CODE_SUCCESS) {
        // A bad argument returns with nothing changed and the entry still waiting, so the
        // application can confirm again.
        if (ase_lid >= g.cfg.nb_ases_cfg || p_qos_req == nullptr || p_cfg == nullptr ||
            p_cfg->add_cfg.len > kLtvMax || (e->lid == kNone && g.ase[ase_lid].used)) {
            return GAP_ERR_INVALID_PARAM;
        }
        Ase& a = g.ase[ase_lid];
        if (e->lid == kNone) {
            // The new slot stays idle until cp_try_finish moves it. Both CIS handles are set
            // explicitly below, because the cleared value 0 is a possible connection handle.
            memset(static_cast<void*>(&a), 0, sizeof a);
            a.used = true;
            a.conidx = conidx;
            a.ase_id = e->ase_id;
            a.sink = is_sink_instance(instance);
            a.state = BAP_UC_ASE_STATE_IDLE;
            a.cis_hdl = GAP_INVALID_CONHDL;
            a.cis_req_hdl = GAP_INVALID_CONHDL;
            g.lid_of[conidx][instance] = ase_lid;
            e->lid = ase_lid;
        }
        a.codec_id = g_pending_codec[conidx][instance];
        a.qos_req = *p_qos_req;
        bap_cfg_t* const c = a.cfg.get();
        c->param = p_cfg->param;
        c->add_cfg.len = p_cfg->add_cfg.len;
        memcpy(c->add_cfg.data, p_cfg->add_cfg.data, p_cfg->add_cfg.len);
        // A newly bound slot counts as pending as well, which refuses a release by the application
        // until the operation is answered.
        a.pending = true;
    } else {
        // A refused ASE keeps its former configuration and state; an unbound one stays unbound.
        e->rsp = status;
        e->reason = reason;
        if (e->lid != kNone) {
            g.ase[e->lid].pending = false;
        }
    }
    e->waiting = false;
    cp_try_finish(conidx);
    return GAP_ERR_NO_ERROR;
}

// Confirmation of a request that names its ASE by lid.
static uint16_t simple_cfm(uint8_t ase_lid, uint8_t opcode, uint8_t status, uint8_t reason,
                           const bap_cfg_metadata_t* p_md)
{
    CpEntry* const e = pending_entry(ase_lid);
    // The opcode has to match too, so an enable confirmation cannot close a waiting Release.
    if (e == nullptr || g.cp[g.ase[ase_lid].conidx].opcode != opcode) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    Ase& a = g.ase[ase_lid];
    if (status == BAP_UC_CP_RSP_CODE_SUCCESS) {
        if (opcode == BAP_UC_OPCODE_CONFIG_QOS) {
            // The QoS values move from the entry to the ASE here, on acceptance.
            a.qos = e->qos;
            a.cig_id = e->cig_id;
            a.cis_id = e->cis_id;
        } else if (p_md != nullptr) {
            // An oversized length returns before the copy and leaves the entry waiting. A null
            // p_md leaves the stored metadata as it was.
            if (p_md->add_metadata.len > kLtvMax) {
                return GAP_ERR_INVALID_PARAM;
            }
            bap_cfg_metadata_t* const m = a.md.get();
            m->param = p_md->param;
            m->add_metadata.len = p_md->add_metadata.len;
            memcpy(m->add_metadata.data, p_md->add_metadata.data, p_md->add_metadata.len);
        }
    } else {
        e->rsp = status;
        e->reason = reason;
        a.pending = false;
    }
    e->waiting = false;
    cp_try_finish(a.conidx);
    return GAP_ERR_NO_ERROR;
}

uint16_t bap_uc_srv_configure_qos_cfm(uint8_t ase_lid, uint8_t status, uint8_t reason)
{
    return simple_cfm(ase_lid, BAP_UC_OPCODE_CONFIG_QOS, status, reason, nullptr);
}

uint16_t bap_uc_srv_enable_cfm(uint8_t ase_lid, uint8_t status, uint8_t reason, const bap_cfg_metadata_t* p_metadata)
{
    return simple_cfm(ase_lid, BAP_UC_OPCODE_ENABLE, status, reason, p_metadata);
}

uint16_t bap_uc_srv_update_metadata_cfm(uint8_t ase_lid, uint8_t status, uint8_t reason,
                                        const bap_cfg_metadata_t* p_metadata)
{
    return simple_cfm(ase_lid, BAP_UC_OPCODE_UPDATE_METADATA, status, reason, p_metadata);
}

uint16_t bap_uc_srv_release_cfm(uint8_t ase_lid, uint8_t status, uint8_t reason, bool idle)
{
    Ase* const a = ase_get(ase_lid);
    if (a == nullptr) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // While a client's Release waits, the call answers it. For an ASE already in releasing it
    // gives the consent that try_finish_release needs, and idle chooses between freeing the lid
    // and keeping it in Codec Configured.
    if (pending_entry(ase_lid) != nullptr) {
        const uint16_t rc = simple_cfm(ase_lid, BAP_UC_OPCODE_RELEASE, status, reason, nullptr);
        if (rc == GAP_ERR_NO_ERROR && status == BAP_UC_CP_RSP_CODE_SUCCESS) {
            // The ASE is releasing now or once the answer is out; the same
            // confirmation also says how it ends.
            a->release_idle = idle;
        }
        return rc;
    }
    if (a->state != BAP_UC_ASE_STATE_RELEASING || a->release_ok) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    a->release_ok = true;
    a->release_idle = idle;
    try_finish_release(ase_lid);
    return GAP_ERR_NO_ERROR;
}

uint16_t bap_uc_srv_dp_update_cfm(uint8_t ase_lid, bool accept)
{
    Ase* const a = ase_get(ase_lid);
    if (a == nullptr || !a->dp_req) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // The request is used up whatever the answer, so a second confirmation is refused.
    a->dp_req = false;
    const bool start = a->dp_req_start;
    if (a->cis_hdl == GAP_INVALID_CONHDL) {
        // The stream went meanwhile: nothing to set up or remove.
        a->dp_on = false;
        try_finish_release(ase_lid);
        return GAP_ERR_NO_ERROR;
    }
    // Setup takes 13 bytes: handle 2, direction, path id, codec id 5, controller delay 3 and
    // configuration length 1. Bytes not written below stay 0. Removal sends just the first 3.
    uint8_t prm[13] = {};
    (void)put16(prm, a->cis_hdl);
    if (start) {
        if (!accept) {
            return GAP_ERR_NO_ERROR;  // stays enabling without a path
        }
        prm[2] = a->sink ? 1 : 0;  // output: controller to host
        prm[3] = 0;                // over HCI
        prm[4] = 0x03;             // transparent: the SDUs are LC3 frames as sent
        // dp_on is not set here but in dp_cmd_cmp, once the controller reports success.
        send_cmd(kSetupIsoDp, ase_lid, prm, sizeof prm);
        return GAP_ERR_NO_ERROR;
    }
    // accept plays no part in a stop. The path counts as off from here on, without waiting for the
    // command to complete.
    a->dp_on = false;
    // Removal takes a bit mask and not the direction number of setup: the output path of a sink is
    // 1 there and 0x02 here.
    prm[2] = a->sink ? 0x02 : 0x01;
    send_cmd(kRemoveIsoDp, ase_lid, prm, 3);
    try_finish_release(ase_lid);
    return GAP_ERR_NO_ERROR;
}

uint16_t bap_uc_srv_release(uint8_t ase_lid, bool idle)
{
    Ase* const a = ase_get(ase_lid);
    if (a == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (a->pending || a->state == BAP_UC_ASE_STATE_IDLE || a->state == BAP_UC_ASE_STATE_RELEASING) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // With idle true the consent is given at once. Otherwise the ASE stays in releasing until
    // bap_uc_srv_release_cfm, which then also decides how it ends.
    a->release_ok = idle;
    a->release_idle = true;
    // The state changes before the stream is stopped, because confirming the stop runs
    // try_finish_release, which acts in releasing alone.
    set_state(ase_lid, BAP_UC_ASE_STATE_RELEASING);
    stop_stream(ase_lid);
    try_finish_release(ase_lid);
    return GAP_ERR_NO_ERROR;
}

uint16_t bap_uc_srv_restore_bond_data(uint8_t conidx, uint8_t cli_cfg_bf, uint16_t ase_cli_cfg_bf, uint16_t evt_cfg_bf)
{
    if (!g.configured || !gapc_is_established(conidx)) {
        return GAP_ERR_INVALID_PARAM;
    }
    gatt_srv_ccc_set(conidx, g.srv_id, cp_char(), cli_cfg_bf & 1);
    for (uint8_t i = 0; i < nb_chars(); i++) {
        // The setting goes in before the notification, so the GATT server knows it when notify_ase
        // runs. evt_cfg_bf picks the ASEs notified at once; 0x0002 means instance 1, ASE id 2.
        gatt_srv_ccc_set(conidx, g.srv_id, i, (ase_cli_cfg_bf >> i) & 1);
        if (((evt_cfg_bf >> i) & 1) != 0) {
            notify_ase(conidx, i);
        }
    }
    return GAP_ERR_NO_ERROR;
}

uint8_t bap_uc_srv_get_state(uint8_t ase_lid)
{
    const Ase* const a = ase_get(ase_lid);
    return a != nullptr ? a->state : (uint8_t)BAP_UC_ASE_STATE_IDLE;
}

uint8_t bap_uc_srv_get_conidx(uint8_t ase_lid)
{
    const Ase* const a = ase_get(ase_lid);
    return a != nullptr ? a->conidx : (uint8_t)GAP_INVALID_CONIDX;
}

uint8_t bap_uc_srv_get_ase_id(uint8_t ase_lid)
{
    const Ase* const a = ase_get(ase_lid);
    // ASE ids start at 1, so 0 marks a lid that is not bound.
    return a != nullptr ? a->ase_id : 0;
}

void bap_uc_srv_init(void)
{
    memset(static_cast<void*>(&g), 0, sizeof g);
    // 0 is a valid lid, so the map needs kNone to mean unbound, and the fill has to follow the
    // clearing of g.
    memset(g.lid_of, kNone, sizeof g.lid_of);
}

}  // extern "C"
