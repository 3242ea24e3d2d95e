// Capabilities server: the published audio capabilities service, its PAC
// records, locations and contexts, and the clients' notification settings.
#include "bap_capa_srv.h"

#include <string.h>

#include "gap_le.h"
#include "gapc_le_int.h"
#include "gatt_srv.h"
#include "hs_le_bytes.h"

using namespace hs_le;

namespace {

// Publishes what the device can receive and send as audio. The characteristics are laid out once
// at configure, while their values are encoded from g whenever they are read or notified, so no
// encoded copy has to be kept in step. The application changes records and contexts through the
// setters, which update g and then call notify; client reads reach the same state through srv_read
// and value_of. kind and pac_of turn a characteristic index into its meaning, and char_of goes the
// other way. bap_capa_srv_init comes first and bap_capa_srv_configure second, as the setters
// refuse to work before it.
constexpr uint16_t kUuidPacs = 0x1850;
constexpr uint16_t kUuidSinkPac = 0x2BC9;
constexpr uint16_t kUuidSinkLoc = 0x2BCA;
constexpr uint16_t kUuidSrcPac = 0x2BCB;
constexpr uint16_t kUuidSrcLoc = 0x2BCC;
constexpr uint16_t kUuidAvaCtx = 0x2BCD;
constexpr uint16_t kUuidSuppCtx = 0x2BCE;
constexpr uint8_t kLtvMax = 16;
constexpr uint8_t kNone = 0xFF;

// record_id is unique across the PACs, not just within pac_lid, because bap_capa_srv_remove_record
// finds a record by that number alone. add_capa and add_md hold finished LTV bytes that pac_value
// copies behind the ones it builds; pref_ctx 0 means that no preferred contexts are sent.
struct Record {
    bool used;
    uint8_t pac_lid;
    uint8_t record_id;
    gaf_codec_id_t codec;
    bap_capa_param_t capa;
    uint8_t add_capa[kLtvMax];
    uint8_t add_capa_len;
    uint16_t pref_ctx;
    uint8_t add_md[kLtvMax];
    uint8_t add_md_len;
};

// Available contexts of one connection in place of the common pair. The flag is needed because 0
// is a legal context value and cannot mean that nothing was set.
struct CtxOverride {
    bool set;
    uint16_t sink;
    uint16_t src;
};

// What each characteristic is; filled at configure in this order: sink
// PACs, sink location, source PACs, source location, available and
// supported contexts.
enum class Chr : uint8_t { Pac, LocSink, LocSrc, Ava, Supp };

// kind and pac_of run parallel to g_chars; the 4 extra places are for two locations and two
// context characteristics. cfg is more than the start configuration, since
// bap_capa_srv_set_context changes its supported contexts later.
struct Env {
    bool configured;
    const bap_capa_srv_cb_t* cb;
    bap_capa_srv_cfg_t cfg;
    uint16_t ava_sink, ava_src;
    uint8_t srv_id;
    uint8_t nb_chars;
    Chr kind[BAP_CAPA_SRV_PACS_MAX + 4];
    uint8_t pac_of[BAP_CAPA_SRV_PACS_MAX + 4];
    Record rec[BAP_CAPA_SRV_RECORDS_MAX];
    CtxOverride ctx[GAPC_LE_CON_NB];
};

Env g;
gatt_char_desc_t g_chars[BAP_CAPA_SRV_PACS_MAX + 4];
gatt_srv_desc_t g_desc = {kUuidPacs, 0, g_chars, nullptr};

// Both directions share one numbering, sink first: with 2 sink PACs and 1 source PAC, pac_lid 0
// and 1 are sink and 2 is source.
uint8_t nb_pacs() { return (uint8_t)(g.cfg.nb_pacs_sink + g.cfg.nb_pacs_src); }

// pac is compared for PAC characteristics and ignored for the other kinds, which occur at most
// once. A kind that was not added, such as the source location without source PACs, gives kNone,
// which notify takes as nothing to do.
uint8_t char_of(Chr k, uint8_t pac)
{
    for (uint8_t i = 0; i < g.nb_chars; i++) {
        if (g.kind[i] == k && (k != Chr::Pac || g.pac_of[i] == pac)) {
            return i;
        }
    }
    return kNone;
}

// A connection index outside the table falls back to the common pair instead of reading past
// g.ctx.
void ava_of(uint8_t conidx, uint16_t* sink, uint16_t* src)
{
    if (conidx < GAPC_LE_CON_NB && g.ctx[conidx].set) {
        *sink = g.ctx[conidx].sink;
        *src = g.ctx[conidx].src;
    } else {
        *sink = g.ava_sink;
        *src = g.ava_src;
    }
}

// The value is a record count followed by the records in slot order. max must leave room for the
// count byte; a PAC without records gives the single byte 0.
uint16_t pac_value(uint8_t pac, uint8_t* p, uint16_t max)
{
    uint16_t n = 1;
    p[0] = 0;
    for (const Record& r : g.rec) {
        if (!r.used || r.pac_lid != pac) {
            continue;
        }
        // Holds the longest record: codec id 5, length 1, built capabilities 19, additional ones
        // up to 16, length 1, preferred contexts 4 and additional metadata up to 16 make 62 bytes.
        uint8_t v[64];
        uint8_t* q = v;
        memcpy(q, r.codec.codec_id, GAF_CODEC_ID_LEN);
        q += GAF_CODEC_ID_LEN;
        // The length byte is skipped and filled in once the LTVs behind it are written. Without
        // additional capabilities it becomes 4 + 3 + 3 + 6 + 3 = 19.
        uint8_t* const caps_len = q++;
        q = put16(put8(put8(q, 3), 0x01), r.capa.sampling_freq_bf);
        q = put8(put8(put8(q, 2), 0x02), r.capa.frame_dur_bf);
        q = put8(put8(put8(q, 2), 0x03), r.capa.chan_cnt_bf);
        q = put16(put16(put8(put8(q, 5), 0x04), r.capa.frame_octet_min), r.capa.frame_octet_max);
        q = put8(put8(put8(q, 2), 0x05), r.capa.max_frames_sdu);
        memcpy(q, r.add_capa, r.add_capa_len);
        q += r.add_capa_len;
        *caps_len = (uint8_t)(q - caps_len - 1);
        uint8_t* const md_len = q++;
        if (r.pref_ctx != 0) {
            q = put16(put8(put8(q, 3), 0x01), r.pref_ctx);
        }
        memcpy(q, r.add_md, r.add_md_len);
        q += r.add_md_len;
        *md_len = (uint8_t)(q - md_len - 1);
        const uint16_t len = (uint16_t)(q - v);
        // A record goes in whole or not at all, and encoding ends at the first one that does not
        // fit. The count is raised after the copy, so it matches the records present in a
        // shortened value.
        if (n + len > max) {
            break;
        }
        memcpy(&p[n], v, len);
        n = (uint16_t)(n + len);
        p[0]++;
    }
    return n;
}

// The connection matters for available contexts alone. Locations and context pairs are 4 bytes and
// do not look at max, so p needs at least that much room.
uint16_t value_of(uint8_t conidx, uint8_t chr, uint8_t* p, uint16_t max)
{
    uint16_t s = 0;
    uint16_t r = 0;
    switch (g.kind[chr]) {
    case Chr::Pac:
        return pac_value(g.pac_of[chr], p, max);
    case Chr::LocSink:
        (void)put32(p, g.cfg.location_bf_sink);
        return 4;
    case Chr::LocSrc:
        (void)put32(p, g.cfg.location_bf_src);
        return 4;
    case Chr::Ava:
        ava_of(conidx, &s, &r);
        break;
    case Chr::Supp:
        s = g.cfg.supp_context_bf_sink;
        r = g.cfg.supp_context_bf_src;
        break;
    }
    (void)put16(put16(p, s), r);
    return 4;
}

void notify(uint8_t conidx, uint8_t chr)
{
    if (chr == kNone) {
        return;
    }
    // The value is built anew for each link, because available contexts may differ between clients
    // and the room depends on the link's MTU.
    for (uint8_t c = 0; c < GAPC_LE_CON_NB; c++) {
        if ((conidx == GAP_INVALID_CONIDX || c == conidx) && gapc_is_established(c)) {
            uint8_t v[GATT_SRV_MTU];
            // An ATT notification spends 3 bytes on opcode and handle: an MTU of 23 leaves 20 for
            // the value.
            const uint16_t n = value_of(c, chr, v, (uint16_t)(gatt_srv_mtu(c) - 3));
            (void)gatt_srv_notify(c, g.srv_id, chr, v, n);
        }
    }
}

uint8_t srv_read(uint8_t conidx, uint8_t chr, uint16_t offset, uint8_t* p_out, uint16_t max, uint16_t* p_len)
{
    uint8_t v[GATT_SRV_MTU];
    const uint16_t n = value_of(conidx, chr, v, sizeof v);
    return gatt_srv_read_part(v, n, offset, p_out, max, p_len);
}

uint8_t srv_write(uint8_t conidx, uint8_t chr, const uint8_t* p, uint16_t len, bool with_rsp)
{
    (void)with_rsp;
    const Chr k = g.kind[chr];
    // Locations are the only writable kind, and only when the configuration allows it. A valid
    // value is handed to the application; g.cfg is not changed here.
    if ((k != Chr::LocSink && k != Chr::LocSrc) || (g.cfg.cfg_bf & BAP_CAPA_SRV_CFG_LOC_WR_BIT) == 0) {
        return ATT_ERR_WRITE_NOT_PERMITTED;
    }
    if (len != 4) {
        return ATT_ERR_INVALID_ATTRIBUTE_VAL_LEN;
    }
    // Location 0 is refused, as it is at configure for a direction that has PACs.
    if (get32(p) == 0) {
        return ATT_ERR_VALUE_NOT_ALLOWED;
    }
    if (g.cb->cb_location_req != nullptr) {
        g.cb->cb_location_req(conidx, 0, k == Chr::LocSink ? (uint8_t)GAF_DIRECTION_SINK : (uint8_t)GAF_DIRECTION_SRC,
                              get32(p));
    }
    return ATT_ERR_NO_ERROR;
}

void srv_ccc(uint8_t conidx, uint8_t chr, uint16_t value)
{
    (void)chr;
    (void)value;
    // The callback gets the client's complete settings, gathered again from the GATT server,
    // rather than the one change, so they can be stored as a whole and given back through
    // bap_capa_srv_restore_bond_data.
    uint8_t cli = 0;
    uint16_t pac_bf = 0;
    for (uint8_t i = 0; i < g.nb_chars; i++) {
        // Bit 0 of the CCC value enables notifications. PACs are reported by pac_lid, not by
        // characteristic index: PAC 2 sets 0x0004 wherever its characteristic stands.
        if ((gatt_srv_ccc_get(conidx, g.srv_id, i) & 1) == 0) {
            continue;
        }
        switch (g.kind[i]) {
        case Chr::Pac:
            pac_bf = (uint16_t)(pac_bf | (1u << g.pac_of[i]));
            break;
        case Chr::LocSink:
            cli |= BAP_CAPA_SRV_CLI_LOC_SINK_BIT;
            break;
        case Chr::LocSrc:
            cli |= BAP_CAPA_SRV_CLI_LOC_SRC_BIT;
            break;
        case Chr::Ava:
            cli |= BAP_CAPA_SRV_CLI_CONTEXT_AVA_BIT;
            break;
        case Chr::Supp:
            cli |= BAP_CAPA_SRV_CLI_CONTEXT_SUPP_BIT;
            break;
        }
    }
    if (g.cb->cb_bond_data != nullptr) {
        g.cb->cb_bond_data(conidx, cli, pac_bf);
    }
}

const gatt_srv_ops_t kOps = {srv_read, srv_write, srv_ccc, nullptr};

// Connection indexes are reused, so without this the next client on the index would see contexts
// meant for the previous one.
void link_down(uint8_t conidx) { g.ctx[conidx] = CtxOverride{}; }

const gapc_le_link_observer_t kObserver = {nullptr, link_down};

// The position in the tables is the characteristic index the handlers later receive, so the order
// of calls in configure fixes those indexes.
void add_char(Chr k, uint8_t pac, uint16_t uuid, uint8_t prop)
{
    g.kind[g.nb_chars] = k;
    g.pac_of[g.nb_chars] = pac;
    g_chars[g.nb_chars] = gatt_char_desc_t{uuid, prop};
    g.nb_chars++;
}

}  // namespace

extern "C" {

uint16_t bap_capa_srv_configure(const bap_capa_srv_cb_t* p_cb, const bap_capa_srv_cfg_t* p_cfg)
{
    // A second configuration is refused until bap_capa_srv_init clears the state.
    if (g.configured) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (p_cb == nullptr || p_cfg == nullptr || p_cfg->nb_pacs_sink + p_cfg->nb_pacs_src == 0 ||
        p_cfg->nb_pacs_sink + p_cfg->nb_pacs_src > BAP_CAPA_SRV_PACS_MAX) {
        return GAP_ERR_INVALID_PARAM;
    }
    if ((p_cfg->nb_pacs_sink > 0 && (p_cfg->location_bf_sink == 0 || p_cfg->supp_context_bf_sink == 0)) ||
        (p_cfg->nb_pacs_src > 0 && (p_cfg->location_bf_src == 0 || p_cfg->supp_context_bf_src == 0))) {
        return GAP_ERR_INVALID_PARAM;
    }
    g.cfg = *p_cfg;
    g.nb_chars = 0;
    const uint8_t pac_prop = GATT_PROP_READ | ((p_cfg->cfg_bf & BAP_CAPA_SRV_CFG_PAC_NTF_BIT) ? GATT_PROP_NOTIFY : 0);
    const uint8_t loc_prop = GATT_PROP_READ | ((p_cfg->cfg_bf & BAP_CAPA_SRV_CFG_LOC_NTF_BIT) ? GATT_PROP_NOTIFY : 0) |
                             ((p_cfg->cfg_bf & BAP_CAPA_SRV_CFG_LOC_WR_BIT) ? GATT_PROP_WRITE : 0);
    // With 2 sink PACs and 1 source PAC the indexes are: sink PACs 0 and 1, sink location 2,
    // source PAC 3 (pac_lid 2), source location 4, available contexts 5, supported contexts 6.
    for (uint8_t i = 0; i < p_cfg->nb_pacs_sink; i++) {
        add_char(Chr::Pac, i, kUuidSinkPac, pac_prop);
    }
    if (p_cfg->nb_pacs_sink > 0) {
        add_char(Chr::LocSink, 0, kUuidSinkLoc, loc_prop);
    }
    for (uint8_t i = 0; i < p_cfg->nb_pacs_src; i++) {
        add_char(Chr::Pac, (uint8_t)(p_cfg->nb_pacs_sink + i), kUuidSrcPac, pac_prop);
    }
    if (p_cfg->nb_pacs_src > 0) {
        add_char(Chr::LocSrc, 0, kUuidSrcLoc, loc_prop);
    }
    add_char(Chr::Ava, 0, kUuidAvaCtx, GATT_PROP_READ | GATT_PROP_NOTIFY);
    add_char(Chr::Supp, 0, kUuidSuppCtx,
             GATT_PROP_READ | ((p_cfg->cfg_bf & BAP_CAPA_SRV_CFG_SUPP_CONTEXT_NTF_BIT) ? GATT_PROP_NOTIFY : 0));
    g_desc.nb_chars = g.nb_chars;
    g_desc.p_ops = &kOps;
    uint8_t id = 0;
    uint16_t rc = gatt_srv_add(&g_desc, &id);
    if (rc == GAP_ERR_NO_ERROR) {
        rc = gapc_le_link_observer_add(&kObserver);
    }
    if (rc != GAP_ERR_NO_ERROR) {
        return rc;
    }
    g.srv_id = id;
    g.cb = p_cb;
    g.configured = true;
    return GAP_ERR_NO_ERROR;
}

uint16_t bap_capa_srv_set_record(uint8_t pac_lid, uint8_t record_id, const gaf_codec_id_t* p_codec_id,
                                 const bap_capa_t* p_capa, const bap_capa_metadata_t* p_metadata)
{
    // The checks come before any slot is touched, so a refused call leaves the published records
    // as they were. record_id 0 is not usable; a null p_metadata means no metadata.
    if (!g.configured || pac_lid >= nb_pacs() || record_id == 0 || p_codec_id == nullptr || p_capa == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    const bap_capa_param_t& c = p_capa->param;
    // At least one of the two lowest frame duration bits is needed, so 0x04 alone is refused. The
    // length limits protect the fixed kLtvMax arrays of the record.
    if (c.sampling_freq_bf == 0 || (c.frame_dur_bf & 0x03) == 0 || c.frame_octet_min == 0 ||
        c.frame_octet_max < c.frame_octet_min || p_capa->add_capa.len > kLtvMax ||
        (p_metadata != nullptr && p_metadata->add_metadata.len > kLtvMax)) {
        return GAP_ERR_INVALID_PARAM;
    }
    // The record to replace is looked for first and a free slot is taken only if there is none,
    // which keeps a record_id from ending up in two slots. A record cannot move to another PAC
    // this way; it has to be removed first.
    Record* slot = nullptr;
    for (Record& r : g.rec) {
        if (r.used && r.record_id == record_id) {
            if (r.pac_lid != pac_lid) {
                return GAP_ERR_INVALID_PARAM;
            }
            slot = &r;
        }
    }
    for (Record& r : g.rec) {
        if (slot == nullptr && !r.used) {
            slot = &r;
        }
    }
    if (slot == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    Record& r = *slot;
    // Clears leftovers of a replaced record, such as preferred contexts when the new one has no
    // metadata.
    r = Record{};
    r.used = true;
    r.pac_lid = pac_lid;
    r.record_id = record_id;
    r.codec = *p_codec_id;
    r.capa = c;
    r.add_capa_len = p_capa->add_capa.len;
    memcpy(r.add_capa, p_capa->add_capa.data, r.add_capa_len);
    if (p_metadata != nullptr) {
        r.pref_ctx = p_metadata->param.context_bf;
        r.add_md_len = p_metadata->add_metadata.len;
        memcpy(r.add_md, p_metadata->add_metadata.data, r.add_md_len);
    }
    notify(GAP_INVALID_CONIDX, char_of(Chr::Pac, pac_lid));
    return GAP_ERR_NO_ERROR;
}

uint16_t bap_capa_srv_remove_record(uint8_t record_id)
{
    for (Record& r : g.rec) {
        if (r.used && r.record_id == record_id) {
            // Saved before the slot is cleared, as the notification needs it and must already show
            // the PAC without the record.
            const uint8_t pac = r.pac_lid;
            r = Record{};
            notify(GAP_INVALID_CONIDX, char_of(Chr::Pac, pac));
            return GAP_ERR_NO_ERROR;
        }
    }
    return GAP_ERR_NOT_FOUND;
}

uint16_t bap_capa_srv_set_context(uint8_t context_type, uint8_t conidx, uint16_t context_bf_sink,
                                  uint16_t context_bf_src)
{
    if (!g.configured || context_type > BAP_CAPA_CONTEXT_TYPE_AVA ||
        (conidx != GAP_INVALID_CONIDX && conidx >= GAPC_LE_CON_NB)) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (context_type == BAP_CAPA_CONTEXT_TYPE_SUPP) {
        // Supported contexts are common to the clients, so a connection index is refused, and a
        // direction with PACs may not drop to 0.
        if (conidx != GAP_INVALID_CONIDX || (g.cfg.nb_pacs_sink > 0 && context_bf_sink == 0) ||
            (g.cfg.nb_pacs_src > 0 && context_bf_src == 0)) {
            return GAP_ERR_INVALID_PARAM;
        }
        g.cfg.supp_context_bf_sink = g.cfg.nb_pacs_sink > 0 ? context_bf_sink : 0;
        g.cfg.supp_context_bf_src = g.cfg.nb_pacs_src > 0 ? context_bf_src : 0;
        notify(GAP_INVALID_CONIDX, char_of(Chr::Supp, 0));
        return GAP_ERR_NO_ERROR;
    }
    // Available contexts lie within the supported ones.
    if ((context_bf_sink & ~g.cfg.supp_context_bf_sink) != 0 || (context_bf_src & ~g.cfg.supp_context_bf_src) != 0) {
        return GAP_ERR_INVALID_PARAM;
    }
    // With supported contexts 0x0006, available 0x0002 gets this far and 0x0008 does not. An
    // override is dropped again by link_down.
    if (conidx == GAP_INVALID_CONIDX) {
        g.ava_sink = context_bf_sink;
        g.ava_src = context_bf_src;
    } else {
        g.ctx[conidx] = CtxOverride{true, context_bf_sink, context_bf_src};
    }
    notify(conidx, char_of(Chr::Ava, 0));
    return GAP_ERR_NO_ERROR;
}

uint16_t bap_capa_srv_restore_bond_data(uint8_t conidx, uint8_t cli_cfg_bf, uint16_t pac_cli_cfg_bf,
                                        uint8_t evt_cfg_bf, uint16_t pac_evt_cfg_bf, uint16_t ava_context_bf_sink,
                                        uint16_t ava_context_bf_src)
{
    if (!g.configured || !gapc_is_established(conidx)) {
        return GAP_ERR_INVALID_PARAM;
    }
    // Both values at 0 mean that no override is restored and the client sees the common pair.
    if (ava_context_bf_sink != 0 || ava_context_bf_src != 0) {
        g.ctx[conidx] = CtxOverride{true, ava_context_bf_sink, ava_context_bf_src};
    }
    for (uint8_t i = 0; i < g.nb_chars; i++) {
        uint8_t bit = 0;
        bool changed = false;
        switch (g.kind[i]) {
        case Chr::Pac:
            bit = (uint8_t)((pac_cli_cfg_bf >> g.pac_of[i]) & 1);
            changed = ((pac_evt_cfg_bf >> g.pac_of[i]) & 1) != 0;
            break;
        case Chr::LocSink:
            bit = (cli_cfg_bf & BAP_CAPA_SRV_CLI_LOC_SINK_BIT) ? 1 : 0;
            changed = (evt_cfg_bf & BAP_CAPA_SRV_CLI_LOC_SINK_BIT) != 0;
            break;
        case Chr::LocSrc:
            bit = (cli_cfg_bf & BAP_CAPA_SRV_CLI_LOC_SRC_BIT) ? 1 : 0;
            changed = (evt_cfg_bf & BAP_CAPA_SRV_CLI_LOC_SRC_BIT) != 0;
            break;
        case Chr::Ava:
            bit = (cli_cfg_bf & BAP_CAPA_SRV_CLI_CONTEXT_AVA_BIT) ? 1 : 0;
            changed = (evt_cfg_bf & BAP_CAPA_SRV_CLI_CONTEXT_AVA_BIT) != 0;
            break;
        case Chr::Supp:
            bit = (cli_cfg_bf & BAP_CAPA_SRV_CLI_CONTEXT_SUPP_BIT) ? 1 : 0;
            changed = (evt_cfg_bf & BAP_CAPA_SRV_CLI_CONTEXT_SUPP_BIT) != 0;
            break;
        }
        // The client's setting goes in before the notification, so the GATT server knows it when
        // notify runs. The evt masks choose which characteristics are notified at once.
        gatt_srv_ccc_set(conidx, g.srv_id, i, bit);
        if (changed) {
            notify(conidx, i);
        }
    }
    return GAP_ERR_NO_ERROR;
}

uint8_t bap_capa_srv_get_nb_records(uint8_t pac_lid)
{
    uint8_t n = 0;
    for (const Record& r : g.rec) {
        n = (uint8_t)(n + (r.used && r.pac_lid == pac_lid ? 1 : 0));
    }
    return n;
}

void bap_capa_srv_get_context(uint8_t context_type, uint8_t conidx, uint16_t* p_sink, uint16_t* p_src)
{
    // Any type other than supported is answered as available, and either output pointer may be
    // null.
    uint16_t s = 0;
    uint16_t r = 0;
    if (context_type == BAP_CAPA_CONTEXT_TYPE_SUPP) {
        s = g.cfg.supp_context_bf_sink;
        r = g.cfg.supp_context_bf_src;
    } else {
        ava_of(conidx, &s, &r);
    }
    if (p_sink != nullptr) {
        *p_sink = s;
    }
    if (p_src != nullptr) {
        *p_src = r;
    }
}

// Zero is the wanted start state: not configured, slots free, no overrides, available contexts 0.
// Running it after configure would wipe the configuration.
void bap_capa_srv_init(void) { memset(static_cast<void*>(&g), 0, sizeof g); }

}  // extern "C"
