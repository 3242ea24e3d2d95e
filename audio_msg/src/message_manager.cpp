#include "message_manager.h"

#include <stddef.h>
#include <string.h>

#include "acore_msg_helper.h"
#include "aust_mcps.h"
#include "aust_port.h"
#include "transport.h"

namespace {

/* ---- module state ------------------------------------------------------------------- */

struct message_env_t {
    config_ep_t* cfg_ep;
    message_cb_t msg_cb;
    void* msg_priv;
    message_cb_t user_msg_cb; /* no operation of the system registers one */
    void* user_msg_priv;
    audio_tool_control_t* at_control; /* likewise */
};

message_env_t s_env;

const transport_ep_t transport_ep = {
    request_callback,
    uplink_stream_start_callback,
    uplink_stream_stop_callback,
    downlink_stream_start_callback,
    downlink_stream_stop_callback,
    free_callback,
    NULL,
};

constexpr uint32_t kSnifferPairsMax = 40;
constexpr uint32_t kPromptSize = 14;
constexpr uint32_t kPromptsMax = 2;
constexpr uint8_t kConfigSave = 0;
constexpr uint8_t kConfigReset = 1;
constexpr uint32_t kDlsReadSize = 64;

/* ---- parameter blocks ------------------------------------------------------------------ */

/* One field of a record: its offset in the 20-byte record and its width. In
   the payload the fields lie back to back, big-endian; in the record they are
   little-endian. A float is moved as its 4-byte bit pattern. */
struct Field {
    uint8_t offset;
    uint8_t width;
};

constexpr Field kU16[8] = {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}, {14, 2}};
constexpr Field kU8[5] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
constexpr Field kFbf[4] = {{0, 2}, {2, 2}, {4, 4}, {8, 2}};
constexpr Field kGain[2] = {{0, 2}, {2, 4}};
constexpr Field kPeqBand[4] = {{0, 2}, {2, 4}, {6, 4}, {10, 2}};
constexpr Field kMbdrcCtrl[3] = {{8, 2}, {10, 2}, {12, 4}};
constexpr Field kWdrcCtrl[2] = {{10, 2}, {12, 4}}; /* after band_num, before is_right_ear */
constexpr Field kWdrcEnable[1] = {{18, 2}};

enum Kind : uint8_t {
    K_AEC,
    K_AGC,
    K_LEVEL, /* NS, VAD */
    K_WNR,
    K_FBF,
    K_DRC,
    K_GAIN,
    K_ENABLE, /* IIR filter, NNSE */
    K_PEQ,
    K_MBDRC,
    K_WDRC,
    K_PDM,
    K_SSM6515,
    K_ADAU1777,
};

struct FieldList {
    const Field* fields;
    uint8_t count;
};

/* The fields of the single-record kinds, in payload order. */
constexpr FieldList kSimple[] = {
    {kU16, 5}, /* K_AEC */
    {kU16, 4}, /* K_AGC */
    {kU16, 2}, /* K_LEVEL */
    {kU16, 5}, /* K_WNR */
    {kFbf, 4}, /* K_FBF */
    {kU16, 6}, /* K_DRC */
    {kGain, 2}, /* K_GAIN */
    {kU16, 1}, /* K_ENABLE */
};

constexpr uint32_t width_of(const Field* f, uint32_t n)
{
    uint32_t w = 0;
    for (uint32_t i = 0; i < n; i++) {
        w += f[i].width;
    }
    return w;
}

/* Payload bytes of the band kinds: the part before the bands and each band
   (a u16 band enable, then the band's fields). */
constexpr uint32_t kPeqHead = 4;                                      /* band_num, is_right_ear */
constexpr uint32_t kPeqBandSize = 2 + width_of(kPeqBand, 4);          /* 14 */
constexpr uint32_t kMbdrcHead = width_of(kMbdrcCtrl, 3);              /* 8 */
constexpr uint32_t kWdrcHead = 2 + width_of(kWdrcCtrl, 2) + 2 + 2;    /* 12 */
constexpr uint32_t kDrcBandSize = 2 + width_of(kU16, 4) + width_of(kU16, 8); /* 26 */
static_assert(kPeqBandSize == 14 && kDrcBandSize == 26 && kWdrcHead == 12, "band payload sizes");

struct ParamBlock {
    uint16_t block_id;
    uint8_t obj;   /* the algorithm's object; 0 for the device blocks */
    uint8_t sb_id; /* its (control) record */
    Kind kind;
    const char* name;
};

constexpr ParamBlock kParams[] = {
    {ACORE_BLOCK_AEC_PARAM, OBJ_ACORE_DSP_AEC, SB_ID_AEC, K_AEC, "AEC"},
    {ACORE_BLOCK_AGC_PARAM, OBJ_ACORE_DSP_AGC, SB_ID_AGC_UL, K_AGC, "AGC"},
    {ACORE_BLOCK_NS_PARAM, OBJ_ACORE_DSP_NS, SB_ID_NS, K_LEVEL, "NS"},
    {ACORE_BLOCK_PEQ_UL_PARAM, OBJ_ACORE_DSP_PEQ_UL, SB_ID_PEQ_UL, K_PEQ, "PEQ_UL"},
    {ACORE_BLOCK_DRC_UL_PARAM, OBJ_ACORE_DSP_DRC_UL, SB_ID_DRC_UL, K_DRC, "DRC_UL"},
    {ACORE_BLOCK_NNSE_PARAM, OBJ_ACORE_DSP_NNSE, SB_ID_NNSE, K_ENABLE, "NNSE"},
    {ACORE_BLOCK_WNR_PARAM, OBJ_ACORE_DSP_WNR, SB_ID_WNR, K_WNR, "WNR"},
    {ACORE_BLOCK_VAD_PARAM, OBJ_ACORE_DSP_VAD, SB_ID_VAD, K_LEVEL, "VAD"},
    {ACORE_BLOCK_FBF_PARAM, OBJ_ACORE_DSP_FBF, SB_ID_FBF, K_FBF, "FBF"},
    {ACORE_BLOCK_SUBBAND_AEC_PARAM, OBJ_ACORE_DSP_SUBBAND_AEC, SB_ID_SUBBAND_AEC, K_AEC, "Subband AEC"},
    {ACORE_BLOCK_PEQ_DL_PARAM, OBJ_ACORE_DSP_PEQ_DL, SB_ID_PEQ_DL, K_PEQ, "PEQ_DL"},
    {ACORE_BLOCK_DRC_DL_PARAM, OBJ_ACORE_DSP_DRC_DL, SB_ID_DRC_DL, K_DRC, "DRC_DL"},
    {ACORE_BLOCK_MBDRC_PARAM, OBJ_ACORE_DSP_MBDRC, SB_ID_MBDRC, K_MBDRC, "MBDRC"},
    {ACORE_BLOCK_WDRC_PARAM, OBJ_ACORE_DSP_WDRC, SB_ID_WDRC, K_WDRC, "WDRC"},
    {ACORE_BLOCK_GAIN_PARAM, OBJ_ACORE_DSP_GAIN, SB_ID_GAIN, K_GAIN, "Gain"},
    {ACORE_BLOCK_IIR_PARAM, OBJ_ACORE_DSP_IIR_FILTER, SB_ID_IIR_FILTER, K_ENABLE, "IIR"},
    {ACORE_BLOCK_PDM, 0, SB_ID_PDM, K_PDM, "PDM"},
    {ACORE_BLOCK_SPK_SSM6515, 0, SB_ID_SPK_SSM6515, K_SSM6515, "Speaker"},
    {ACORE_BLOCK_SPK_ADAU1777, 0, SB_ID_SPK_ADAU1777, K_ADAU1777, "ADAU1777"},
};

/* The blocks of a configuration read, in the order they are written. */
constexpr uint16_t kReadOrder[] = {
    ACORE_BLOCK_AEC_PARAM,   ACORE_BLOCK_VAD_PARAM,    ACORE_BLOCK_NS_PARAM,     ACORE_BLOCK_WNR_PARAM,
    ACORE_BLOCK_FBF_PARAM,   ACORE_BLOCK_DRC_UL_PARAM, ACORE_BLOCK_DRC_DL_PARAM, ACORE_BLOCK_AGC_PARAM,
    ACORE_BLOCK_GAIN_PARAM,  ACORE_BLOCK_PEQ_UL_PARAM, ACORE_BLOCK_PEQ_DL_PARAM, ACORE_BLOCK_MBDRC_PARAM,
    ACORE_BLOCK_WDRC_PARAM,  ACORE_BLOCK_IIR_PARAM,    ACORE_BLOCK_PDM,          ACORE_BLOCK_SPK_ADAU1777,
    ACORE_BLOCK_SPK_SSM6515, ACORE_BLOCK_NNSE_PARAM,   ACORE_BLOCK_SUBBAND_AEC_PARAM,
};

const ParamBlock* param_by_block(uint16_t block_id)
{
    for (const ParamBlock& p : kParams) {
        if (p.block_id == block_id) {
            return &p;
        }
    }
    return NULL;
}

/* The algorithm of an object (7 to 14, 17 to 20, 22 to 24, 26), or NULL. */
const ParamBlock* param_by_obj(uint8_t obj)
{
    for (const ParamBlock& p : kParams) {
        if (p.obj != 0 && p.obj == obj) {
            return &p;
        }
    }
    return NULL;
}

/* Payload big-endian fields into the record's little-endian ones. */
const uint8_t* put_fields(const Field* f, uint32_t n, const uint8_t* payload, uint8_t* rec)
{
    for (uint32_t i = 0; i < n; i++) {
        for (uint32_t b = 0; b < f[i].width; b++) {
            rec[f[i].offset + b] = payload[f[i].width - 1u - b];
        }
        payload += f[i].width;
    }
    return payload;
}

/* The reverse: record fields into big-endian payload bytes. */
uint8_t* get_fields(const Field* f, uint32_t n, const uint8_t* rec, uint8_t* payload)
{
    for (uint32_t i = 0; i < n; i++) {
        for (uint32_t b = 0; b < f[i].width; b++) {
            payload[f[i].width - 1u - b] = rec[f[i].offset + b];
        }
        payload += f[i].width;
    }
    return payload;
}

/* Logs the values of a single record as it will be written. */
void log_record(const ParamBlock& p, const sub_block_t& r)
{
    switch (p.kind) {
    case K_AEC:
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: %s enable=%d filter_len=%d fixed_delay=%d nlp_enable=%d nlp_level=%d\n",
                        p.name, r.aec.enable, r.aec.filter_len, r.aec.fixed_delay, r.aec.nlp_enable, r.aec.nlp_level);
        break;
    case K_AGC:
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: AGC enable=%d attack_time=%d decay_time=%d target_level=%d\n",
                        r.agc.enable, r.agc.attack_time, r.agc.decay_time, r.agc.target_level);
        break;
    case K_LEVEL:
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: %s enable=%d level=%d\n", p.name, r.ns.enable, r.ns.level);
        break;
    case K_WNR:
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: WNR enable=%d level=%d transient_thd=%d tns_level=%d wnr_enable=%d\n",
                        r.wnr.enable, r.wnr.level, r.wnr.transient_thd, r.wnr.tns_level, r.wnr.wnr_enable);
        break;
    case K_FBF:
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: FBF enable=%d mic_num=%d distance=%0.2f degree=%d\n", r.fbf.enable,
                        r.fbf.mic_num, (double)cfg_float_get(&r.fbf.distance), r.fbf.degree);
        break;
    case K_DRC:
        aust_log_printf(AUST_LOG_INFO,
                        "msg_mgmt: %s enable=%d attack_time=%d decay_time=%d knee_thd=%d noise_gate=%d slope=%d\n",
                        p.name, r.drc.enable, r.drc.attack_time, r.drc.decay_time, r.drc.knee_thd, r.drc.noise_gate,
                        r.drc.slope);
        break;
    case K_GAIN:
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: Gain enable=%d gain=%0.2f\n", r.gain.enable,
                        (double)cfg_float_get(&r.gain.gain));
        break;
    case K_ENABLE:
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: %s enable=%d\n", p.name, r.nnse.enable);
        break;
    case K_PDM:
        aust_log_printf(AUST_LOG_INFO,
                        "msg_mgmt: PDM gain=0x%02x, High Pass Filter Enable=%d, High Pass Filter Cut Off "
                        "Coefficient=%d\r\n",
                        r.pdm.pga_gain, r.pdm.high_pass_enable, r.pdm.high_pass_cut_off);
        break;
    case K_SSM6515:
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: Speaker Volume=0x%02x\n", r.spk_ssm6515.vol);
        break;
    case K_ADAU1777:
        aust_log_printf(AUST_LOG_INFO,
                        "msg_mgmt: ADAU1777 dac_vol=0x%02x linear_gain=0x%02x input_source=%d pga_gain=0x%02x "
                        "adc_vol=0x%02x\n",
                        r.spk_adau1777.dac_vol, r.spk_adau1777.linear_gain, r.spk_adau1777.input_source,
                        r.spk_adau1777.pga_gain, r.spk_adau1777.adc_vol);
        break;
    default:
        break;
    }
}

FieldList simple_fields(Kind kind)
{
    if (kind <= K_ENABLE) {
        return kSimple[kind];
    }
    if (kind == K_ADAU1777) {
        return FieldList{kU8, 5};
    }
    return FieldList{kU8, kind == K_PDM ? (uint8_t)3 : (uint8_t)1};
}

bool is_band_kind(Kind kind) { return kind == K_PEQ || kind == K_MBDRC || kind == K_WDRC; }

/* What a band kind's payload holds: its head, band size, band limit and
   the records per band. */
struct BandShape {
    uint32_t head;
    uint32_t band_size;
    uint32_t band_max;
    uint32_t records_per_band;
};

BandShape band_shape(Kind kind)
{
    switch (kind) {
    case K_PEQ:
        return BandShape{kPeqHead, kPeqBandSize, CFG_PEQ_BAND_MAX, 1};
    case K_MBDRC:
        return BandShape{kMbdrcHead, kDrcBandSize, CFG_MBDRC_BAND_MAX, 2};
    default:
        return BandShape{kWdrcHead, kDrcBandSize, CFG_WDRC_BAND_MAX, 2};
    }
}

/* The band count a band payload announces (its first u16 for every band
   kind), or -1 when the payload is shorter than its head or its bands, or
   announces more bands than the kind has records. */
int32_t payload_bands(Kind kind, const uint8_t* payload, uint32_t plen)
{
    const BandShape s = band_shape(kind);
    if (plen < s.head) {
        return -1;
    }
    const uint32_t n = acore_msg_rd16(payload);
    if (n > s.band_max || plen - s.head < n * s.band_size) {
        return -1;
    }
    return (int32_t)n;
}

/* The records of one compressor band; returns its enable. */
bool put_drc_band(const uint8_t* band, uint8_t* param, uint8_t* knee)
{
    (void)put_fields(kU16, 8, put_fields(kU16, 4, band + 2, param), knee);
    return acore_msg_rd16(band) != 0u;
}

/* Builds the control record and band records of a band block in recs
   ((bands x records per band + 1) x 20 bytes, zeroed). */
void put_band_records(const ParamBlock& p, const uint8_t* payload, uint32_t n, sub_block_t* recs)
{
    sub_block_t& ctrl = recs[0];
    const uint8_t* band = payload + band_shape(p.kind).head;
    if (p.kind == K_PEQ) {
        uint32_t mask = 0;
        for (uint32_t i = 0; i < n; i++, band += kPeqBandSize) {
            if (acore_msg_rd16(band) != 0u) {
                mask |= 1u << i;
            }
            (void)put_fields(kPeqBand, 4, band + 2, recs[1 + i].data);
        }
        ctrl.peq.ctrl.enable = mask;
        ctrl.peq.ctrl.band_num = (uint16_t)n;
        /* is_right_ear is only logged: the record's flag is written as 0. */
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: %s band_num=%d is_right_ear=%d\n", p.name, (int)n,
                        (int)acore_msg_rd16(payload + 2));
        return;
    }
    /* Bands 0 to 63 in the 64-bit mask; the wide compressor's band 64 goes
       to bit 0 of band_enable_1. */
    uint64_t mask = 0;
    bool band64 = false;
    for (uint32_t i = 0; i < n; i++, band += kDrcBandSize) {
        const bool on = put_drc_band(band, recs[1 + 2 * i].data, recs[2 + 2 * i].data);
        if (on && i < 64u) {
            mask |= (uint64_t)1 << i;
        } else if (on) {
            band64 = true;
        }
    }
    if (p.kind == K_MBDRC) {
        (void)put_fields(kMbdrcCtrl, 3, payload, ctrl.data);
        ctrl.mbdrc.ctrl.enable = mask;
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: MBDRC band_num=%d dBSPL_addend=%d dBSPL_coef=%0.2f\n", (int)n,
                        ctrl.mbdrc.ctrl.dBSPL_addend, (double)cfg_float_get(&ctrl.mbdrc.ctrl.dBSPL_coef));
        return;
    }
    /* band_num keeps its low byte. */
    ctrl.wdrc.ctrl.band_num = payload[1];
    (void)put_fields(kWdrcCtrl, 2, payload + 2, ctrl.data);
    (void)put_fields(kWdrcEnable, 1, payload + 10, ctrl.data);
    ctrl.wdrc.ctrl.band_enable_0 = mask;
    ctrl.wdrc.ctrl.band_enable_1 = band64 ? 1u : 0u;
    aust_log_printf(AUST_LOG_INFO,
                    "msg_mgmt: WDRC band_num=%d dBSPL_addend=%d dBSPL_coef=%0.2f is_right_ear=%d enable=%d\n", (int)n,
                    ctrl.wdrc.ctrl.dBSPL_addend, (double)cfg_float_get(&ctrl.wdrc.ctrl.dBSPL_coef),
                    (int)acore_msg_rd16(payload + 8), ctrl.wdrc.ctrl.enable);
}

/*
 * Applies one parameter block: converts it into its record(s) and writes them
 * with one update_sb. Result: the block's code (update_sb's result, 0 without
 * an endpoint, ACORE_MSG_ERR_BAD_BLOCK for a payload shorter than its fields
 * or announcing too many bands, or one whose records cannot be allocated).
 */
uint16_t write_param(const ParamBlock& p, const uint8_t* payload, uint32_t plen)
{
    if (!is_band_kind(p.kind)) {
        const FieldList fl = simple_fields(p.kind);
        if (plen < width_of(fl.fields, fl.count)) {
            return ACORE_MSG_ERR_BAD_BLOCK;
        }
        sub_block_t rec;
        memset(&rec, 0, sizeof rec);
        (void)put_fields(fl.fields, fl.count, payload, rec.data);
        log_record(p, rec);
        if (s_env.cfg_ep == NULL) {
            return 0;
        }
        return (uint16_t)s_env.cfg_ep->update_sb(p.sb_id, rec.data, sizeof rec);
    }
    const int32_t bands = payload_bands(p.kind, payload, plen);
    if (bands < 0) {
        aust_log_printf(AUST_LOG_ERR, "msg_mgmt: %s block length %d or band count invalid\n", p.name, (int)plen + 4);
        return ACORE_MSG_ERR_BAD_BLOCK;
    }
    const uint32_t n = (uint32_t)bands;
    const uint32_t size = (n * band_shape(p.kind).records_per_band + 1u) * CFG_SUB_BLOCK_SIZE;
    /* Up to 131 records (2620 bytes) for the wide compressor: too much for a
       task stack, so from the heap for the length of the call. */
    sub_block_t* recs = (sub_block_t*)aust_alloc_dtcm_memory(size);
    if (recs == NULL) {
        aust_log_printf(AUST_LOG_ERR, "msg_mgmt: %s allocate %d bytes failed\n", p.name, (int)size);
        return ACORE_MSG_ERR_BAD_BLOCK;
    }
    memset(recs, 0, size);
    put_band_records(p, payload, n, recs);
    int32_t err = 0;
    if (s_env.cfg_ep != NULL) {
        err = s_env.cfg_ep->update_sb(p.sb_id, recs[0].data, size);
        if (err != 0 && p.kind == K_WDRC) {
            aust_log_printf(AUST_LOG_ERR, "msg_mgmt: WDRC update failed : %d\n", (int)err);
        }
    }
    aust_free_dtcm_memory(recs);
    return (uint16_t)err;
}

/* ---- reading records back as parameter blocks -------------------------------------------- */

/* Record id through the endpoint; a record the endpoint does not give reads
   as zeros. */
const uint8_t* record(uint32_t id)
{
    static const uint8_t kZero[CFG_SUB_BLOCK_SIZE] = {0};
    const uint8_t* data = NULL;
    uint32_t size = 0;
    if (s_env.cfg_ep->read_sb(id, &data, &size) != 1 || data == NULL || size < CFG_SUB_BLOCK_SIZE) {
        return kZero;
    }
    return data;
}

/* Bands of a stored band record, or -1 when the stored count is above what
   the kind has records for (a damaged or foreign record). */
int32_t stored_bands(const ParamBlock& p, const sub_block_t& ctrl)
{
    uint32_t n;
    switch (p.kind) {
    case K_PEQ:
        n = ctrl.peq.ctrl.band_num;
        break;
    case K_MBDRC:
        n = ctrl.mbdrc.ctrl.band_num;
        break;
    default:
        n = ctrl.wdrc.ctrl.band_num;
        break;
    }
    return n > band_shape(p.kind).band_max ? -1 : (int32_t)n;
}

/* Writes the payload of band block p from its records; returns its end. */
uint8_t* get_band_payload(const ParamBlock& p, const sub_block_t& ctrl, uint32_t n, uint8_t* out)
{
    uint8_t* o = out;
    if (p.kind == K_PEQ) {
        acore_msg_wr16(o, (uint16_t)n);
        acore_msg_wr16(o + 2, ctrl.peq.ctrl.is_right_ear);
        o += kPeqHead;
        for (uint32_t i = 0; i < n; i++) {
            acore_msg_wr16(o, (uint16_t)((ctrl.peq.ctrl.enable >> i) & 1u));
            o = get_fields(kPeqBand, 4, record(p.sb_id + 1u + i), o + 2);
        }
        return o;
    }
    uint64_t mask;
    if (p.kind == K_MBDRC) {
        o = get_fields(kMbdrcCtrl, 3, ctrl.data, o);
        mask = ctrl.mbdrc.ctrl.enable;
    } else {
        acore_msg_wr16(o, ctrl.wdrc.ctrl.band_num);
        o = get_fields(kWdrcCtrl, 2, ctrl.data, o + 2);
        acore_msg_wr16(o, ctrl.wdrc.ctrl.is_right_ear);
        o = get_fields(kWdrcEnable, 1, ctrl.data, o + 2);
        mask = ctrl.wdrc.ctrl.band_enable_0;
    }
    for (uint32_t i = 0; i < n; i++) {
        const bool on = i < 64u ? ((mask >> i) & 1u) != 0u : (ctrl.wdrc.ctrl.band_enable_1 & 1u) != 0u;
        acore_msg_wr16(o, on ? 1u : 0u);
        o = get_fields(kU16, 4, record(p.sb_id + 1u + 2u * i), o + 2);
        o = get_fields(kU16, 8, record(p.sb_id + 2u + 2u * i), o);
    }
    return o;
}

/* The response being filled: the 4096-byte buffer, its fill and count. */
struct ReadRsp {
    uint8_t* buf;
    uint32_t len;
    uint16_t count;
};

/* Reserves a sub-block of block_len bytes in the response and writes its
   header; NULL (and the level 3 line) when it would not fit. */
uint8_t* reserve_block(ReadRsp& rsp, uint16_t block_id, uint32_t block_len)
{
    if (block_len > MSG_MGMT_RSP_MAX - rsp.len) {
        aust_log_printf(AUST_LOG_ERR, "msg_mgmt: Rsp data exceed max size %d, ignore subblock %d\n",
                        (int)MSG_MGMT_RSP_MAX, (int)block_id);
        return NULL;
    }
    uint8_t* sb = rsp.buf + rsp.len;
    acore_msg_wr16(sb, block_id);
    acore_msg_wr16(sb + 2, (uint16_t)block_len);
    rsp.len += block_len;
    rsp.count++;
    return sb + ACORE_MSG_SB_HEADER_SIZE;
}

/* Appends parameter block p, read from its records. */
void read_param(ReadRsp& rsp, const ParamBlock& p)
{
    sub_block_t ctrl;
    memcpy(&ctrl, record(p.sb_id), sizeof ctrl);
    if (!is_band_kind(p.kind)) {
        const FieldList fl = simple_fields(p.kind);
        uint8_t* payload = reserve_block(rsp, p.block_id, ACORE_MSG_SB_HEADER_SIZE + width_of(fl.fields, fl.count));
        if (payload != NULL) {
            (void)get_fields(fl.fields, fl.count, ctrl.data, payload);
        }
        return;
    }
    const int32_t bands = stored_bands(p, ctrl);
    if (bands < 0) {
        aust_log_printf(AUST_LOG_ERR, "msg_mgmt: %s stored band count invalid, ignore subblock %d\n", p.name,
                        (int)p.block_id);
        return;
    }
    const BandShape s = band_shape(p.kind);
    const uint32_t len = ACORE_MSG_SB_HEADER_SIZE + s.head + (uint32_t)bands * s.band_size;
    uint8_t* payload = reserve_block(rsp, p.block_id, len);
    if (payload != NULL) {
        (void)get_band_payload(p, ctrl, (uint32_t)bands, payload);
    }
}

void read_config(ReadRsp& rsp)
{
    if (s_env.cfg_ep == NULL) {
        return;
    }
    for (uint16_t id : kReadOrder) {
        read_param(rsp, *param_by_block(id));
    }
}

/* The object a module's cycle count is reported for. */
uint8_t mcps_obj(uint32_t module)
{
    switch (module) {
    case MCPS_SYS:
        return OBJ_ACORE_DSP;
    case MCPS_AEC:
        return OBJ_ACORE_DSP_AEC;
    case MCPS_AGC:
        return OBJ_ACORE_DSP_AGC;
    case MCPS_NS:
        return OBJ_ACORE_DSP_NS;
    case MCPS_PEQ_UL:
        return OBJ_ACORE_DSP_PEQ_UL;
    case MCPS_PEQ_DL:
        return OBJ_ACORE_DSP_PEQ_DL;
    case MCPS_DRC_UL:
        return OBJ_ACORE_DSP_DRC_UL;
    case MCPS_DRC_DL:
        return OBJ_ACORE_DSP_DRC_DL;
    case MCPS_MBDRC:
        return OBJ_ACORE_DSP_MBDRC;
    case MCPS_GAIN:
        return OBJ_ACORE_DSP_GAIN;
    case MCPS_SUBBAND_AEC:
        return OBJ_ACORE_DSP_SUBBAND_AEC;
    default:
        return OBJ_ACORE_MAX;
    }
}

/* The MCPS block: the module count, then {object id, u32 MCPS} per module
   in module order. */
void read_mcps(ReadRsp& rsp)
{
    uint8_t* p = reserve_block(rsp, ACORE_BLOCK_MCPS, ACORE_MSG_SB_HEADER_SIZE + 2u + 6u * MCPS_MAX);
    if (p == NULL) {
        return;
    }
    acore_msg_wr16(p, MCPS_MAX);
    p += 2;
    for (uint32_t m = 0; m < MCPS_MAX; m++, p += 6) {
        const uint32_t mcps = aust_mcps_get_mcps(m);
        aust_log_printf(AUST_LOG_DEBUG, "msg_mgmt: MCPS[%d]: %s %dM\n", (int)m, aust_mcps_get_module_name(m),
                        (int)mcps);
        acore_msg_wr16(p, mcps_obj(m));
        acore_msg_wr32(p + 2, mcps);
    }
}

/* ---- control requests ------------------------------------------------------------------- */

/* One sub-block of a validated message: its id and its payload, which lies
   inside the message. */
struct Block {
    uint16_t id;
    const uint8_t* payload;
    uint32_t plen;
};

/* The error entries of a control response: the first 20 are kept. */
struct ErrList {
    uint16_t count = 0;
    uint16_t entry[MSG_MGMT_ERR_ENTRIES_MAX][2];

    void add(uint16_t id, uint16_t code)
    {
        if (code == 0u || count >= MSG_MGMT_ERR_ENTRIES_MAX) {
            return;
        }
        entry[count][0] = id;
        entry[count][1] = code;
        count++;
    }
};

/* Calls the message handler with a 2-byte {object, value} record; 0 without
   a handler. */
uint16_t call_handler(uint8_t type, uint8_t obj, uint8_t value)
{
    if (s_env.msg_cb == NULL) {
        return 0;
    }
    uint8_t pair[2] = {obj, value};
    return s_env.msg_cb(type, pair, sizeof pair, s_env.msg_priv);
}

/* The object of a DSP-wide sniffer switch id, or 0. */
uint8_t sniffer_obj(uint16_t id)
{
    if (id == ACORE_BLOCK_MIXER_SNIFFER) {
        return OBJ_ACORE_DSP_MIXER;
    }
    if (id == ACORE_BLOCK_CUSTOM_SNIFFER) {
        return OBJ_ACORE_DSP_CUSTOM;
    }
    if (id < ACORE_BLOCK_SNIFFER_OFFSET) {
        return 0;
    }
    const ParamBlock* p = param_by_block((uint16_t)(id - ACORE_BLOCK_SNIFFER_OFFSET));
    /* The beamformer has no sniffer point in DSP-wide requests. */
    if (p == NULL || p->obj == 0 || p->obj == OBJ_ACORE_DSP_FBF) {
        return 0;
    }
    return p->obj;
}

/* Walks the sub-blocks of a validated control message. */
template <class Fn>
void for_each_block(const acore_msg_t* msg, Fn fn)
{
    const uint8_t* sb = (const uint8_t*)msg + ACORE_MSG_SB_OFFSET;
    const uint32_t count = acore_msg_rd16(msg->user_data);
    for (uint32_t i = 0; i < count; i++) {
        const uint16_t len = acore_msg_rd16(sb + 2);
        fn(Block{acore_msg_rd16(sb), sb + ACORE_MSG_SB_HEADER_SIZE, (uint32_t)len - ACORE_MSG_SB_HEADER_SIZE});
        sb += len;
    }
}

void dsp_control(const acore_msg_t* msg, ErrList& errs)
{
    uint8_t sniffers[kSnifferPairsMax * 2];
    uint32_t sniffer_len = 0;
    uint8_t prompts[kPromptsMax * kPromptSize];
    uint32_t prompt_len = 0;

    for_each_block(msg, [&](const Block& b) {
        if (const ParamBlock* p = param_by_block(b.id)) {
            errs.add(b.id, write_param(*p, b.payload, b.plen));
        } else if (const uint8_t obj = sniffer_obj(b.id)) {
            if (b.plen < 1u) {
                errs.add(b.id, ACORE_MSG_ERR_BAD_BLOCK);
            } else if (sniffer_len < sizeof sniffers) {
                /* Further switches beyond the list's 40 are skipped. */
                sniffers[sniffer_len++] = obj;
                sniffers[sniffer_len++] = b.payload[0];
            }
        } else if (b.id == ACORE_BLOCK_PROMPT) {
            if (b.plen < kPromptSize) {
                errs.add(b.id, ACORE_MSG_ERR_BAD_BLOCK);
            } else if (prompt_len < sizeof prompts) {
                memcpy(prompts + prompt_len, b.payload, kPromptSize);
                prompt_len += kPromptSize;
            }
        } else if (b.id == ACORE_BLOCK_DISABLE_USB) {
            if (s_env.at_control != NULL && s_env.at_control->disable_usb != NULL) {
                s_env.at_control->disable_usb();
            }
        } else if (b.id == ACORE_BLOCK_CONFIG) {
            if (b.plen < 1u) {
                errs.add(b.id, ACORE_MSG_ERR_BAD_BLOCK);
            } else if (s_env.cfg_ep != NULL && b.payload[0] == kConfigSave) {
                errs.add(b.id, (uint16_t)s_env.cfg_ep->save_config());
            } else if (s_env.cfg_ep != NULL && b.payload[0] == kConfigReset) {
                s_env.cfg_ep->reset_config();
            }
        } else if (b.id == ACORE_BLOCK_DSP_BYPASS) {
            errs.add(b.id, b.plen < 1u ? (uint16_t)ACORE_MSG_ERR_BAD_BLOCK
                                       : call_handler(MSG_BYPASS, OBJ_ACORE_DSP, b.payload[0]));
        } else {
            errs.add(b.id, b.id);
        }
    });

    if (s_env.msg_cb != NULL && sniffer_len != 0u) {
        (void)s_env.msg_cb(MSG_SNIFFER, sniffers, sniffer_len, s_env.msg_priv);
    }
    if (s_env.msg_cb != NULL && prompt_len != 0u) {
        (void)s_env.msg_cb(MSG_PROMPT, prompts, prompt_len, s_env.msg_priv);
    }
}

/* Control addressed to one algorithm object: it takes its parameter block
   and its sniffer and bypass switches (mixer and custom objects only their
   sniffer switch). Other objects take every block without effect. */
void object_control(const acore_msg_t* msg, ErrList& errs)
{
    const uint8_t obj = msg->pn_robj;
    const ParamBlock* p = param_by_obj(obj);
    uint16_t sniffer_id;
    if (p != NULL) {
        sniffer_id = (uint16_t)(p->block_id + ACORE_BLOCK_SNIFFER_OFFSET);
    } else if (obj == OBJ_ACORE_DSP_MIXER) {
        sniffer_id = ACORE_BLOCK_MIXER_SNIFFER;
    } else if (obj == OBJ_ACORE_DSP_CUSTOM) {
        sniffer_id = ACORE_BLOCK_CUSTOM_SNIFFER;
    } else {
        return;
    }
    for_each_block(msg, [&](const Block& b) {
        uint16_t code;
        if (p != NULL && b.id == p->block_id) {
            code = write_param(*p, b.payload, b.plen);
        } else if (b.id == sniffer_id || (p != NULL && b.id == p->block_id + ACORE_BLOCK_BYPASS_OFFSET)) {
            const uint8_t type = b.id == sniffer_id ? MSG_SNIFFER : MSG_BYPASS;
            code = b.plen < 1u ? (uint16_t)ACORE_MSG_ERR_BAD_BLOCK : call_handler(type, obj, b.payload[0]);
        } else {
            code = b.id;
        }
        errs.add(obj, code);
    });
}

void user_control(const acore_msg_t* msg, ErrList& errs)
{
    for_each_block(msg, [&](const Block& b) {
        if (b.id != ACORE_BLOCK_USER_PIPELINE) {
            errs.add(b.id, b.id);
        } else if (b.plen < 2u) {
            errs.add(b.id, ACORE_MSG_ERR_BAD_BLOCK);
        } else if (s_env.user_msg_cb != NULL) {
            uint8_t cmd[2] = {b.payload[0], b.payload[1]};
            /* The handler is told one byte, as its protocol has it. */
            (void)s_env.user_msg_cb(MSG_PIPELINE, cmd, 1, s_env.user_msg_priv);
        }
    });
}

/* A scheduler-heap response of len bytes with its header built for req;
   NULL (logged) when there is no memory. */
uint8_t* alloc_response(uint32_t len, uint8_t msg_id, const acore_msg_t* req)
{
    uint8_t* buf = (uint8_t*)aust_alloc_dtcm_memory(len);
    if (buf == NULL) {
        aust_log_printf(AUST_LOG_ERR, "msg_mgmt: Allocate DSP rsp msg memory failed\n");
        return NULL;
    }
    acore_msg_fill_resp_header((acore_msg_t*)buf, (uint16_t)len, msg_id, (acore_msg_t*)(uintptr_t)req);
    return buf;
}

void handle_control(const acore_msg_t* msg, uint8_t** out_buf, uint32_t* out_size)
{
    aust_log_printf(AUST_LOG_INFO, "msg_mgmt: pn_robj:%d pn_length:%d\n", msg->pn_robj,
                    (int)acore_msg_rd16(msg->pn_length));
    if (!acore_msg_validate_sb((acore_msg_t*)(uintptr_t)msg)) {
        return;
    }
    const uint32_t count = acore_msg_rd16(msg->user_data);
    if (count > MSG_MGMT_ERR_ENTRIES_MAX) {
        aust_log_printf(AUST_LOG_ERR, "msg_mgmt: num_of_subblocks %d\r\n", (int)count);
    }
    ErrList errs;
    if (msg->pn_robj == OBJ_ACORE_DSP) {
        dsp_control(msg, errs);
    } else if (msg->pn_robj == OBJ_USER) {
        user_control(msg, errs);
    } else {
        object_control(msg, errs);
    }
    if (out_buf == NULL) {
        return;
    }
    const uint32_t len = ACORE_MSG_SB_OFFSET + 4u * errs.count;
    uint8_t* rsp = alloc_response(len, ACORE_MSG_ID_CTRL_RSP, msg);
    if (rsp == NULL) {
        return;
    }
    acore_msg_wr16(rsp + ACORE_MSG_HEADER_SIZE, errs.count);
    for (uint32_t i = 0; i < errs.count; i++) {
        acore_msg_wr16(rsp + ACORE_MSG_SB_OFFSET + 4u * i, errs.entry[i][0]);
        acore_msg_wr16(rsp + ACORE_MSG_SB_OFFSET + 4u * i + 2u, errs.entry[i][1]);
    }
    *out_buf = rsp;
    if (out_size != NULL) {
        *out_size = len;
    }
}

void handle_read(const acore_msg_t* msg, uint8_t** out_buf, uint32_t* out_size)
{
    const uint32_t count = acore_msg_rd16(msg->user_data);
    if (acore_msg_total_len(msg) != ACORE_MSG_SB_OFFSET + 2u * count) {
        aust_log_printf(AUST_LOG_ERR, "msg_mgmt: %s %d validate failed\r\n", "handle_hw_read_request",
                        (int)ACORE_MSG_ID_READ_REQ);
        return;
    }
    if (msg->pn_robj != OBJ_ACORE_DSP || out_buf == NULL || out_size == NULL) {
        return;
    }
    ReadRsp rsp{alloc_response(MSG_MGMT_RSP_MAX, ACORE_MSG_ID_READ_RSP, msg), ACORE_MSG_SB_OFFSET, 0};
    if (rsp.buf == NULL) {
        return;
    }
    const uint8_t* ids = (const uint8_t*)msg + ACORE_MSG_SB_OFFSET;
    for (uint32_t i = 0; i < count; i++) {
        const uint16_t id = acore_msg_rd16(ids + 2u * i);
        if (id == ACORE_BLOCK_CONFIG) {
            read_config(rsp);
        } else if (id == ACORE_BLOCK_MCPS) {
            read_mcps(rsp);
        }
    }
    acore_msg_wr16(((acore_msg_t*)rsp.buf)->pn_length, (uint16_t)(rsp.len - ACORE_MSG_LENGTH_BIAS));
    acore_msg_wr16(rsp.buf + ACORE_MSG_HEADER_SIZE, rsp.count);
    *out_buf = rsp.buf;
    *out_size = rsp.len;
}

/*
 * The edge: a request of in_size bytes is a message only when its header and
 * sub-block count lie inside in_size and its own length (pn_length + 6)
 * covers them and does not exceed in_size. Past this check every read is
 * bounded by the message length.
 */
const acore_msg_t* checked_request(const uint8_t* in_buf, uint32_t in_size)
{
    if (in_buf == NULL || in_size < ACORE_MSG_SB_OFFSET) {
        aust_log_printf(AUST_LOG_ERR, "msg_mgmt: request of %d bytes too short\r\n", (int)in_size);
        return NULL;
    }
    const acore_msg_t* msg = (const acore_msg_t*)in_buf;
    const uint32_t total = acore_msg_total_len(msg);
    if (total < ACORE_MSG_SB_OFFSET || total > in_size) {
        aust_log_printf(AUST_LOG_ERR, "msg_mgmt: request of %d bytes, message length %d invalid\r\n", (int)in_size,
                        (int)total);
        return NULL;
    }
    return msg;
}

} // namespace

extern "C" {

bool audio_message_init(void)
{
    transport_init(&transport_ep);
    return true;
}

bool audio_message_register_config_ep(config_ep_t* ep)
{
    s_env.cfg_ep = ep;
    return true;
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
bool audio_message_register_message_handler(message_cb_t cb, void* priv)
{
    s_env.msg_cb = cb;
    s_env.msg_priv = priv;
    return true;
}
#endif

int audio_message_send(const uint8_t* msg, uint32_t msg_size)
{
    return request_callback(msg, msg_size, NULL, NULL, NULL);
}

int request_callback(const uint8_t* in_buf, uint32_t in_size, uint8_t** out_buf, uint32_t* out_size, void* priv)
{
    (void)priv;
    aust_log_printf(AUST_LOG_DEBUG, "msg_mgmt: %s\n", "request_callback");
    if (out_buf != NULL) {
        *out_buf = NULL;
    }
    if (out_size != NULL) {
        *out_size = 0;
    }
    const acore_msg_t* msg = checked_request(in_buf, in_size);
    if (msg == NULL) {
        return 0;
    }
    if (msg->msg_id == ACORE_MSG_ID_CTRL_REQ) {
        handle_control(msg, out_buf, out_size);
    } else if (msg->msg_id == ACORE_MSG_ID_READ_REQ) {
        handle_read(msg, out_buf, out_size);
    }
    return 0;
}

void free_callback(void* ptr)
{
    aust_log_printf(AUST_LOG_DEBUG, "msg_mgmt: free\n");
    if (ptr != NULL) {
        aust_free_dtcm_memory(ptr);
    }
}

} // extern "C"

namespace {

/* The test pattern of the uplink start and stop requests: 0, 1, 2, ...; a
   step that is not +1 (255 to 0 included) is a break. */
void verify_pattern(const char* name, const uint8_t* in_buf, uint32_t in_size)
{
    aust_log_printf(AUST_LOG_DEBUG, "msg_mgmt: %s\n", name);
    if (in_buf == NULL || in_size == 0u) {
        return;
    }
    if (in_buf[0] != 0u) {
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: %s verify start failed\r\n", name);
    }
    for (uint32_t i = 1; i < in_size; i++) {
        if ((uint32_t)in_buf[i] != (uint32_t)in_buf[i - 1] + 1u) {
            aust_log_printf(AUST_LOG_INFO, "msg_mgmt: %s verify continuity failed\r\n", name);
        }
    }
}

} // namespace

extern "C" {

int uplink_stream_start_callback(const uint8_t* in_buf, uint32_t in_size, void* priv)
{
    (void)priv;
    verify_pattern("uplink_stream_start_callback", in_buf, in_size);
    return 0;
}

int uplink_stream_stop_callback(const uint8_t* in_buf, uint32_t in_size, void* priv)
{
    (void)priv;
    verify_pattern("uplink_stream_stop_callback", in_buf, in_size);
    return 0;
}

int downlink_stream_start_callback(void* priv)
{
    (void)priv;
    aust_log_printf(AUST_LOG_DEBUG, "msg_mgmt: dls start\n");
    uint8_t* buf = (uint8_t*)aust_alloc_dtcm_memory(kDlsReadSize);
    if (buf == NULL) {
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: allocate dls read buffer failed\n");
        return 0;
    }
    const uint32_t n = transport_dls_read_data(buf, kDlsReadSize);
    if (n < kDlsReadSize) {
        aust_log_printf(AUST_LOG_INFO, "msg_mgmt: dls buffer not enough, read %d\r\n", (int)n);
    }
    aust_free_dtcm_memory(buf);
    return 0;
}

int downlink_stream_stop_callback(void* priv)
{
    (void)priv;
    aust_log_printf(AUST_LOG_DEBUG, "msg_mgmt: dls stop\n");
    return 0;
}

} // extern "C"
