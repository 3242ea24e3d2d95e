// Audio unicast server applet. Radio task only. Every client request the
// host stack passes on is answered exactly once; a request naming an ASE
// outside the table (a connection beyond the configured number) is refused
// with INSUFFICIENT_RESOURCES like a failed allocation.
#include "applet_audio_unicast_server.h"

#include <string.h>

#include "applet_util.h"
#include "bap_uc_srv.h"
#include "data_path_prov.h"
#include "gap_le.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "output_prov_audio.h"
#include "utils.h"

namespace {

// Answers the stream requests of Bluetooth LE Audio clients and steers the audio data paths from
// them. The host stack's callbacks drive it: codec and metadata requests store copies in a table
// of ASEs, state changes update or free those copies and inform the audio output provider, and
// data path requests start or stop the input or output provider. One ASE per direction is tied to
// a data path at a time, by its index in the shared environment. configure must allocate that
// environment before it registers the callbacks; bind then adds the providers.
constexpr uint16_t kComponentId =
    COMPONENT_TYPE_APPLET | (APPLET_SUBTYPE_AUDIO_UNICAST_SERVER << COMPONENT_ID_SUBTYPE_LSB);
static_assert(kComponentId == 305);
constexpr uint16_t kRecordType = 0;
constexpr uint32_t kEventBf = 1u << COMPONENT_EVENT_CONNECTED;
// Can never match a table entry: nb_ases is a uint8_t, so a valid index is at most 254.
constexpr uint8_t kNoAse = 0xFF;
constexpr uint8_t kLc3CodecId[GAF_CODEC_ID_LEN] = {GAF_CODEC_TYPE_LC3, 0, 0, 0, 0};

// Indexed by the state value the host stack reports, so the order has to follow the
// BAP_UC_ASE_STATE values.
const char* const kStateNames[] = {"Idle",      "Codec Configured", "QoS Configured", "Enabling",
                                   "Streaming", "Disabling",        "Releasing"};
// Indexed by the sampling frequency value of the codec configuration; entry 0 is empty, so value 3
// prints 16kHz.
const char* const kFreqNames[] = {"",        "8kHz",  "11.025kHz", "16kHz",   "22.050kHz", "24kHz",    "32kHz",
                                  "44.1kHz", "48kHz", "88.2kHz",   "96kHz",   "176.4kHz",  "192kHz",   "384kHz"};
const char* const kDurNames[] = {"7.5ms", "10ms", "2.5ms", "5ms"};

template <size_t N>
const char* name_of(const char* const (&table)[N], unsigned i)
{
    return i < N ? table[i] : "";
}

struct applet_audio_unicast_server_env_t {
    utils_control_intf_t control_intf;  // first: the forwarded-event list links it
    const output_prov_intf_t* p_output_intf;
    const data_path_prov_intf_t* p_data_path_out_intf;
    const data_path_prov_intf_t* p_data_path_in_intf;
    uint16_t dp_out_conhdl;
    uint16_t dp_in_conhdl;
    const bond_data_prov_intf_t* p_bond_data_intf;
    const output_prov_intf_t* p_output_intf_audio;
    uint8_t ase_lid_dp_out;
    uint8_t ase_lid_dp_in;
    uint8_t nb_connection;
    uint8_t nb_ases;  // table size
    applet_audio_unicast_server_ase_t ase[];  // the table, in the same allocation
};

applet_audio_unicast_server_env_t* p_env;

#define PRINT(...) APPLET_PRINT(p_env->p_output_intf, kComponentId, __VA_ARGS__)

// Reads the shared local configuration that configure fills. The table layout is computed from it,
// so it has to keep the values the table was sized with.
uint8_t nb_sink() { return utils_audio_le_get_cfg_local()->nb_ases_sink; }
uint8_t nb_src() { return utils_audio_le_get_cfg_local()->nb_ases_src; }

applet_audio_unicast_server_ase_t* ase_of(uint8_t ase_lid)
{
    return p_env != NULL && ase_lid < p_env->nb_ases ? &p_env->ase[ase_lid] : NULL;
}

// Works because the sink entries of all connections precede the source entries: with 2 connections
// and 2 sink ASEs each, indexes 0 to 3 are sinks.
bool is_sink(uint8_t ase_lid) { return ase_lid < p_env->nb_connection * nb_sink(); }

uint32_t dir_of(uint8_t ase_lid) { return is_sink(ase_lid) ? OUTPUT_AUDIO_DIR_OUTPUT : OUTPUT_AUDIO_DIR_INPUT; }

void audio_output(uint16_t type, const void* p_param)
{
    if (p_env->p_output_intf_audio != NULL) {
        p_env->p_output_intf_audio->output(kComponentId, type, p_param);
    }
}

void free_codec(applet_audio_unicast_server_ase_t* a)
{
    if (a->p_codec_cfg != NULL) {
        ke_free(a->p_codec_cfg);
        a->p_codec_cfg = NULL;
    }
}

// Both QoS Configured and Idle call this, so the pointer is cleared to keep the second call from
// freeing the same block again.
void free_metadata(applet_audio_unicast_server_ase_t* a)
{
    if (a->p_metadata != NULL) {
        ke_free(a->p_metadata);
        a->p_metadata = NULL;
    }
}

unsigned bit_count(uint32_t v)
{
    unsigned n = 0;
    // Each pass clears the lowest set bit: 0x5 becomes 0x4, then 0, which gives 2.
    for (; v != 0; v &= v - 1) {
        n++;
    }
    return n;
}

// ---- client requests -------------------------------------------------------------------

void cb_configure_codec_req(uint8_t conidx, uint8_t ase_instance_idx, uint8_t ase_lid, uint8_t tgt_latency,
                            uint8_t /*tgt_phy*/, const gaf_codec_id_t* p_codec_id, const bap_cfg_t* p_cfg)
{
    PRINT("Configure Codec requested (ASE instance %d ASE lid %d conidx)", ase_instance_idx, ase_lid);
    const uint8_t sink = nb_sink();
    const bool sink_ase = ase_instance_idx < sink;
    // Instances count from 0 within a connection, sinks first, while the table groups the sinks of
    // all connections before the sources. With 2 connections, 2 sinks and 1 source each,
    // connection 1 instance 1 is entry 1 * 2 + 1 = 3, and its instance 2, the source, is 2 * 2 + 1
    // * 1 + 0 = 5.
    const unsigned entry = sink_ase ? conidx * sink + ase_instance_idx
                                    : p_env->nb_connection * sink + conidx * nb_src() + (ase_instance_idx - sink);
    const uint8_t add_len = p_cfg->add_cfg.len;
    bap_cfg_t* p_copy = NULL;
    // Allocates before the old configuration is touched, and only for an entry inside the table,
    // so an out-of-range index and a failed allocation both end in the refusal below.
    if (conidx < p_env->nb_connection && ase_instance_idx < sink + nb_src()) {
        p_copy = static_cast<bap_cfg_t*>(ke_malloc_user(sizeof(bap_cfg_t) + add_len, KE_MEM_PROFILE));
    }
    bap_qos_req_t qos;
    memset(&qos, 0, sizeof qos);
    qos.pres_delay_min_us = 7500;
    qos.pres_delay_max_us = 40000;
    qos.pref_pres_delay_min_us = 7500;
    qos.pref_pres_delay_max_us = 40000;
    qos.trans_latency_max_ms = 30;
    qos.framing = 0;  // unframed
    qos.phy_bf = 3;   // LE 1M and 2M
    // Clients asking for lower latency are offered 5 retransmissions, the others 13; the remaining
    // values do not depend on the request.
    qos.retx_nb = tgt_latency == BAP_UC_TGT_LATENCY_LOWER ? 5 : 13;
    if (p_copy == NULL) {
        // The ASE keeps what it had; the audio side is told nothing.
        bap_uc_srv_configure_codec_cfm(conidx, BAP_UC_CP_RSP_CODE_INSUFFICIENT_RESOURCES, 0, (uint8_t)entry, &qos,
                                       NULL, 0, 0);
        return;
    }
    const uint8_t* id = p_codec_id->codec_id;
    PRINT("    Codec ID = %02X:%02X:%02X:%02X:%02X", id[0], id[1], id[2], id[3], id[4]);
    PRINT("    Freq = %s, Duration = %s, Length = %d, Location = 0x%04X, Channels = %d",
          name_of(kFreqNames, p_cfg->param.sampling_freq), name_of(kDurNames, p_cfg->param.frame_dur),
          p_cfg->param.frame_octet, (unsigned)p_cfg->param.location_bf, bit_count(p_cfg->param.location_bf));
    applet_audio_unicast_server_ase_t* const a = &p_env->ase[entry];
    free_codec(a);
    p_copy->param = p_cfg->param;
    p_copy->add_cfg.len = add_len;
    memcpy(p_copy->add_cfg.data, p_cfg->add_cfg.data, add_len);
    // The table owns the copy from here until it is replaced or the ASE goes Idle. The
    // confirmation, the audio provider and the data path start all get this same record rather
    // than the client's p_cfg.
    a->p_codec_cfg = p_copy;
    a->conidx = conidx;
    // Codec configuration ties only the first sink and the first source ASE of a connection to a
    // data path; when several connections configure, the latest one takes it over.
    if (sink_ase && ase_instance_idx == 0) {
        p_env->ase_lid_dp_out = (uint8_t)entry;
    } else if (!sink_ase && ase_instance_idx == sink) {
        p_env->ase_lid_dp_in = (uint8_t)entry;
    }
    bap_uc_srv_configure_codec_cfm(conidx, BAP_UC_CP_RSP_CODE_SUCCESS, 0, (uint8_t)entry, &qos, p_copy, 0, 0);
    const output_type_audio_config_t out = {0, dir_of((uint8_t)entry), p_copy};
    audio_output(OUTPUT_TYPE_AUDIO_CONFIG, &out);
}

void cb_configure_qos_req(uint8_t ase_lid, uint8_t /*stream_lid*/, const bap_qos_cfg_t* /*p_qos_cfg*/)
{
    PRINT("Configure QoS requested (ASE %d)", ase_lid);
    bap_uc_srv_configure_qos_cfm(ase_lid, BAP_UC_CP_RSP_CODE_SUCCESS, 0);
}

// A copy of the client's metadata, NULL when there is no room.
bap_cfg_metadata_t* copy_metadata(const bap_cfg_metadata_t* p_metadata)
{
    // Missing metadata counts as context 0 with no additional data, so the copy still exists and
    // NULL means nothing but a failed allocation.
    const uint8_t add_len = p_metadata != NULL ? p_metadata->add_metadata.len : 0;
    bap_cfg_metadata_t* const p =
        static_cast<bap_cfg_metadata_t*>(ke_malloc_user(sizeof(bap_cfg_metadata_t) + add_len, KE_MEM_PROFILE));
    if (p == NULL) {
        return NULL;
    }
    p->param.context_bf = p_metadata != NULL ? p_metadata->param.context_bf : 0;
    p->add_metadata.len = add_len;
    if (add_len != 0) {
        memcpy(p->add_metadata.data, p_metadata->add_metadata.data, add_len);
    }
    return p;
}

// Enable and metadata update share this: the new copy replaces the old one
// only once it exists, so a refused update leaves the ASE's metadata intact.
void set_metadata(uint8_t ase_lid, const bap_cfg_metadata_t* p_metadata,
                  uint16_t (*cfm)(uint8_t, uint8_t, uint8_t, const bap_cfg_metadata_t*))
{
    applet_audio_unicast_server_ase_t* const a = ase_of(ase_lid);
    // An index outside the table and a failed allocation both give NULL here and share one
    // refusal.
    bap_cfg_metadata_t* const p_copy = a != NULL ? copy_metadata(p_metadata) : NULL;
    if (p_copy == NULL) {
        cfm(ase_lid, BAP_UC_CP_RSP_CODE_INSUFFICIENT_RESOURCES, 0, NULL);
        return;
    }
    free_metadata(a);
    a->p_metadata = p_copy;
    cfm(ase_lid, BAP_UC_CP_RSP_CODE_SUCCESS, 0, p_copy);
}

void cb_enable_req(uint8_t ase_lid, const bap_cfg_metadata_t* p_metadata)
{
    PRINT("Enable requested (ASE %d)", ase_lid);
    set_metadata(ase_lid, p_metadata, bap_uc_srv_enable_cfm);
}

void cb_update_metadata_req(uint8_t ase_lid, const bap_cfg_metadata_t* p_metadata)
{
    PRINT("Update metadata requested (ASE %d)", ase_lid);
    set_metadata(ase_lid, p_metadata, bap_uc_srv_update_metadata_cfm);
}

void cb_release_req(uint8_t ase_lid)
{
    PRINT("Release requested (ASE %d)", ase_lid);
    bap_uc_srv_release_cfm(ase_lid, BAP_UC_CP_RSP_CODE_SUCCESS, 0, true);
}

// ---- ASE and stream state -------------------------------------------------------------------

void cb_ase_state(uint8_t ase_lid, uint8_t conidx, uint8_t state, const bap_qos_cfg_t* p_qos_cfg)
{
    PRINT("ASE %d - %s (conidx = %d)", ase_lid, name_of(kStateNames, state), conidx);
    applet_audio_unicast_server_ase_t* const a = ase_of(ase_lid);
    if (a == NULL) {
        return;
    }
    a->conidx = conidx;
    a->ase_state = state;
    switch (state) {
    case BAP_UC_ASE_STATE_IDLE: {
        // The tie to the data path goes with the ASE: requests for this index are not routed to a
        // provider until a new codec configuration or CIS ties it again.
        if (ase_lid == p_env->ase_lid_dp_out) {
            p_env->ase_lid_dp_out = kNoAse;
        }
        if (ase_lid == p_env->ase_lid_dp_in) {
            p_env->ase_lid_dp_in = kNoAse;
        }
        free_codec(a);
        // An ASE can reach Idle from any state (a lost link): its metadata goes too.
        free_metadata(a);
        const output_type_audio_config_delete_t out = {dir_of(ase_lid)};
        audio_output(OUTPUT_TYPE_AUDIO_CONFIG_DELETE, &out);
        break;
    }
    case BAP_UC_ASE_STATE_QOS_CONFIGURED:
        // Metadata belongs to an enabled stream and the next enable request stores it anew; on the
        // way up from Codec Configured there may be none to free.
        free_metadata(a);
        if (p_qos_cfg != NULL) {
            // The SDU the stream really carries is what the data path receives.
            if (a->p_codec_cfg != NULL) {
                // cb_dp_update_req hands this same record to the output path, so with a
                // frame_octet of 40 and a max_sdu_size of 80 the start sees 80.
                a->p_codec_cfg->param.frame_octet = p_qos_cfg->max_sdu_size;
            }
            const output_type_audio_qos_t out = {p_qos_cfg->pres_delay_us, p_qos_cfg->sdu_intv_us};
            audio_output(OUTPUT_TYPE_AUDIO_QOS, &out);
        }
        break;
    case BAP_UC_ASE_STATE_RELEASING:
        bap_uc_srv_release_cfm(ase_lid, BAP_UC_CP_RSP_CODE_SUCCESS, 0, true);
        break;
    default:
        break;
    }
}

void cb_cis_state(uint8_t stream_lid, uint8_t conidx, uint8_t ase_lid_sink, uint8_t ase_lid_src, uint8_t cig_id,
                  uint8_t cis_id, uint16_t conhdl)
{
    PRINT("CIS %d - conhdl = 0x%04X / cig_id = %d / cis_id = %d (conidx = %d)", stream_lid, conhdl, cig_id, cis_id,
          conidx);
    // A report without a valid handle leaves the stored handles as they are; the next valid one
    // replaces them.
    if (conhdl == GAP_INVALID_CONHDL) {
        return;
    }
    // One CIS can carry both directions, so both tests may apply to the same handle. The source
    // index is taken over here too, while the sink index stays as the codec configuration set it.
    if (ase_lid_src != GAF_INVALID_LID) {
        p_env->ase_lid_dp_in = ase_lid_src;
        p_env->dp_in_conhdl = conhdl;
    }
    if (ase_lid_sink != GAF_INVALID_LID) {
        p_env->dp_out_conhdl = conhdl;
    }
}

void cb_dp_update_req(uint8_t ase_lid, bool start)
{
    PRINT("%s data path requested (ASE %d)", start ? "Start" : "Stop", ase_lid);
    const applet_audio_unicast_server_ase_t* const a = ase_of(ase_lid);
    // Only the tied ASE of a direction with a bound provider moves a data path; any other request
    // goes straight to the confirmation.
    if (a != NULL && ase_lid == p_env->ase_lid_dp_out && p_env->p_data_path_out_intf != NULL) {
        if (!start) {
            p_env->p_data_path_out_intf->control(kComponentId, DATA_PATH_CONTROL_STOP, NULL);
        } else if (a->p_codec_cfg != NULL) {
            // A start is passed on only with a stored codec configuration, because the provider
            // receives a pointer to it; a stop needs none.
            data_path_control_out_start_t p;
            memset(&p, 0, sizeof p);
            memcpy(p.codec_id, kLc3CodecId, sizeof p.codec_id);
            // This handle was stored by cb_cis_state, so the CIS has to be reported before the
            // start.
            p.conhdl = p_env->dp_out_conhdl;
            p.p_bap_cfg = a->p_codec_cfg;
            p_env->p_data_path_out_intf->control(kComponentId, DATA_PATH_CONTROL_OUT_START, &p);
        }
    } else if (a != NULL && ase_lid == p_env->ase_lid_dp_in && p_env->p_data_path_in_intf != NULL) {
        if (start) {
            const data_path_control_in_start_t p = {p_env->dp_in_conhdl};
            p_env->p_data_path_in_intf->control(kComponentId, DATA_PATH_CONTROL_IN_START, &p);
        } else {
            p_env->p_data_path_in_intf->control(kComponentId, DATA_PATH_CONTROL_STOP, NULL);
        }
    }
    bap_uc_srv_dp_update_cfm(ase_lid, true);
}

// ---- bond data ------------------------------------------------------------------------------

void cb_bond_data(uint8_t conidx, uint8_t cli_cfg_bf, uint16_t ase_cli_cfg_bf)
{
    PRINT("ASCS Bond Data updated (conidx = %d, cli_cfg_bf = 0x%02X, ase_cli_cfg_bf = 0x%02X)", conidx, cli_cfg_bf,
          ase_cli_cfg_bf);
    applet_audio_unicast_server_bond_data_t rec;
    // Zeroed first so that any padding in the stored record has a defined value.
    memset(&rec, 0, sizeof rec);
    rec.cli_cfg_bf = cli_cfg_bf;
    rec.ase_cli_cfg_bf = ase_cli_cfg_bf;
    applet_store_if_paired(p_env->p_bond_data_intf, kComponentId, kRecordType, conidx, sizeof rec, &rec);
}

void cb_bond_data_prov(uint16_t /*component_id*/, uint16_t type, uint8_t conidx, bool found, uint16_t length,
                       const void* p_data)
{
    if (p_env == NULL || type != kRecordType || conidx == GAP_INVALID_CONIDX || !found || p_data == NULL ||
        length < sizeof(applet_audio_unicast_server_bond_data_t)) {
        return;
    }
    applet_audio_unicast_server_bond_data_t rec;
    // Copied out, so the provider's buffer needs no particular alignment.
    memcpy(&rec, p_data, sizeof rec);
    bap_uc_srv_restore_bond_data(conidx, rec.cli_cfg_bf, rec.ase_cli_cfg_bf, 0);
}

const bap_uc_srv_cb_t kCbs = {cb_bond_data,         cb_ase_state,  cb_cis_state,           cb_configure_codec_req,
                              cb_configure_qos_req, cb_enable_req, cb_update_metadata_req, cb_release_req,
                              cb_dp_update_req};

// ---- component contract ---------------------------------------------------------------------

void control(uint16_t type, const void* p_params)
{
    if (p_env == NULL || p_params == NULL) {
        return;
    }
    switch (type) {
    case COMPONENT_CONTROL_FORWARD_EVENT: {
        uint8_t conidx;
        if (applet_forwarded_connected(p_params, &conidx)) {
            applet_load_if_paired(p_env->p_bond_data_intf, kComponentId, kRecordType, conidx);
        }
        break;
    }
    case COMPONENT_CONTROL_RELEASE: {
        // The one connection whose streams stay. With keep = 0, the streaming ASEs of connection 1
        // and above are released, and ASEs in other states are left alone. A value that matches no
        // connection releases every streaming ASE.
        const uint8_t keep = *static_cast<const uint8_t*>(p_params);
        for (uint8_t lid = 0; lid < p_env->nb_ases; lid++) {
            const applet_audio_unicast_server_ase_t* const a = &p_env->ase[lid];
            if (a->ase_state == BAP_UC_ASE_STATE_STREAMING && a->conidx != keep) {
                bap_uc_srv_release(lid, false);
            }
        }
        break;
    }
    default:
        break;
    }
}

void configure(const void* p_cfg, component_cb_event /*cb_event*/)
{
    if (p_cfg == NULL) {
        return;
    }
    const applet_audio_unicast_server_cfg_t* const c = static_cast<const applet_audio_unicast_server_cfg_t*>(p_cfg);
    // With 2 sink and 1 source ASE and 2 connections this is 6 entries, allocated behind the
    // environment in one block.
    const unsigned nb_ases = (c->nb_ases_sink + c->nb_ases_src) * c->nb_connection;
    const uint32_t size =
        (uint32_t)(sizeof(applet_audio_unicast_server_env_t) + nb_ases * sizeof(applet_audio_unicast_server_ase_t));
    p_env = static_cast<applet_audio_unicast_server_env_t*>(ke_malloc_user(size, KE_MEM_PROFILE));
    if (p_env == NULL) {
        return;  // the profile heap is sized for every component
    }
    memset(p_env, 0, size);
    // Zero is a valid index, so after the zeroing above both data paths would be tied to ASE 0
    // without these two lines.
    p_env->ase_lid_dp_out = kNoAse;
    p_env->ase_lid_dp_in = kNoAse;
    p_env->nb_connection = c->nb_connection;
    p_env->nb_ases = (uint8_t)nb_ases;
    p_env->control_intf.control = control;
    p_env->control_intf.event_bf = kEventBf;
    utils_register_event(&p_env->control_intf);
    // Filled before the callbacks are registered, because they compute table indexes from these
    // counts; the values have to equal the ones the table was sized with.
    utils_audio_le_cfg_t* const p_le = utils_audio_le_get_cfg_local();
    p_le->nb_ases_sink = c->nb_ases_sink;
    p_le->nb_ases_src = c->nb_ases_src;
    bap_uc_srv_cfg_t srv;
    memset(&srv, 0, sizeof srv);
    srv.nb_ase_chars_sink = c->nb_ases_sink;
    srv.nb_ase_chars_src = c->nb_ases_src;
    srv.nb_ases_cfg = (uint8_t)nb_ases;
    bap_uc_srv_configure(&kCbs, &srv);
}

void bind(uint8_t type, const void* p_intf)
{
    if (p_env == NULL || p_intf == NULL) {
        return;
    }
    // The shared helper takes the print and bond data providers; a true result means the type was
    // one of those and the switch is not needed.
    if (applet_bind_providers(type, p_intf, &p_env->p_output_intf, &p_env->p_bond_data_intf, kComponentId,
                              cb_bond_data_prov)) {
        return;
    }
    switch (type) {
    case COMPONENT_TYPE_DATA_PATH_IN_PROVIDER:
        p_env->p_data_path_in_intf = static_cast<const data_path_prov_intf_t*>(p_intf);
        break;
    case COMPONENT_TYPE_DATA_PATH_OUT_PROVIDER:
        p_env->p_data_path_out_intf = static_cast<const data_path_prov_intf_t*>(p_intf);
        break;
    case APPLET_AUDIO_UNICAST_SERVER_OUTPUT_PROV_AUDIO:
        p_env->p_output_intf_audio = static_cast<const output_prov_intf_t*>(p_intf);
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" const component_mediator_intf_t applet_audio_unicast_server_mediator_intf = {configure, control, bind};
