// Audio capabilities server applet. Radio task only.
#include "applet_audio_capabilities_server.h"

#include <string.h>

#include "applet_util.h"
#include "bap_capa_srv.h"
#include "gap_le.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "utils.h"

namespace {

// Publishes LC3 capability records to Bluetooth LE Audio clients and keeps paired clients'
// notification settings across connections. configure builds the records, derives the PAC counts
// from them, sets up the host stack's service with those counts and then adds the records. bind
// supplies the print and bond data providers. A CONNECTED event makes control request the stored
// settings, which come back through cb_bond_data_prov and go on to the stack. All of it shares one
// environment from the profile heap, so bind and control have no effect until configure has
// allocated it.
constexpr uint16_t kComponentId =
    COMPONENT_TYPE_APPLET | (APPLET_SUBTYPE_AUDIO_CAPABILITIES_SERVER << COMPONENT_ID_SUBTYPE_LSB);
static_assert(kComponentId == 273);
constexpr uint16_t kRecordType = 0;
constexpr uint32_t kEventBf = 1u << COMPONENT_EVENT_CONNECTED;
static_assert(kEventBf == 0x04);
// PAC, location and supported-context notifications.
constexpr uint8_t kCfgBf =
    BAP_CAPA_SRV_CFG_PAC_NTF_BIT | BAP_CAPA_SRV_CFG_LOC_NTF_BIT | BAP_CAPA_SRV_CFG_SUPP_CONTEXT_NTF_BIT;
static_assert(kCfgBf == 0x07);
constexpr gaf_codec_id_t kLc3 = {{GAF_CODEC_TYPE_LC3, 0, 0, 0, 0}};
// Records sharing one PAC characteristic.
constexpr uint8_t kRecordsPerPac = 2;

struct applet_audio_capabilities_server_env_t {
    utils_control_intf_t control_intf;  // first: the forwarded-event list links it
    const output_prov_intf_t* p_output_intf;
    const bond_data_prov_intf_t* p_bond_data_intf;
    bap_capa_t* p_capa_sink;
    bap_capa_t* p_capa_src;
    uint8_t nb_records_sink;
    uint8_t nb_records_src;
    uint8_t nb_pacs_sink;
    uint8_t nb_pacs_src;
};

// NULL until configure has allocated it. control, bind and the provider callback test it, while
// the helpers and the host-stack callbacks rely on it being set.
applet_audio_capabilities_server_env_t* p_env;

#define PRINT(...) APPLET_PRINT(p_env->p_output_intf, kComponentId, __VA_ARGS__)

// Rounds up, so an odd record still gets a PAC: 0 records give 0, 1 gives 2 / 2 = 1, and 2 give 3
// / 2 = 1.
uint8_t nb_pacs(uint8_t nb_records) { return (uint8_t)((nb_records + kRecordsPerPac - 1) / kRecordsPerPac); }

bap_capa_t capa(uint16_t sampling_freq_bf, uint16_t octets, uint8_t chan_cnt_bf, uint8_t frames_sdu)
{
    bap_capa_t c;
    memset(&c, 0, sizeof c);
    c.param.sampling_freq_bf = sampling_freq_bf;
    c.param.frame_dur_bf = BAP_FRAME_DUR_10MS_BIT;
    c.param.chan_cnt_bf = chan_cnt_bf;
    // Equal minimum and maximum allow exactly one frame size: 40 octets every 10 ms is 32 kbit/s
    // per channel, 60 octets is 48 kbit/s.
    c.param.frame_octet_min = octets;
    c.param.frame_octet_max = octets;
    c.param.max_frames_sdu = frames_sdu;
    c.add_capa.len = 0;
    return c;
}

bap_capa_t* alloc_records(uint8_t n)
{
    return static_cast<bap_capa_t*>(ke_malloc_user((uint32_t)(n * sizeof(bap_capa_t)), KE_MEM_PROFILE));
}

// Clears the pointers and counts as well, because build_records fills them only for a direction
// that is enabled and whose allocation succeeds; add_records would otherwise publish from freed
// memory.
void free_records()
{
    if (p_env->p_capa_sink != NULL) {
        ke_free(p_env->p_capa_sink);
    }
    if (p_env->p_capa_src != NULL) {
        ke_free(p_env->p_capa_src);
    }
    p_env->p_capa_sink = p_env->p_capa_src = NULL;
    p_env->nb_records_sink = p_env->nb_records_src = 0;
}

// Sink: 16 kHz / 40 octets and 24 kHz / 60 octets, 10 ms; source: 16 kHz /
// 40 octets, 10 ms, one channel, one frame per SDU.
void build_records(const applet_audio_capabilities_server_cfg_t* p_cfg)
{
    // A zero location or a failed allocation leaves the count at 0, and the direction then simply
    // has no records.
    if (p_cfg->location_bf_sink != 0 && (p_env->p_capa_sink = alloc_records(2)) != NULL) {
        p_env->p_capa_sink[0] =
            capa(BAP_SAMPLING_FREQ_16000HZ_BIT, 40, p_cfg->channel_cnt_bf, p_cfg->nb_frames_per_sdu_max);
        p_env->p_capa_sink[1] =
            capa(BAP_SAMPLING_FREQ_24000HZ_BIT, 60, p_cfg->channel_cnt_bf, p_cfg->nb_frames_per_sdu_max);
        p_env->nb_records_sink = 2;
    }
    if (p_cfg->location_bf_src != 0 && (p_env->p_capa_src = alloc_records(1)) != NULL) {
        p_env->p_capa_src[0] = capa(BAP_SAMPLING_FREQ_16000HZ_BIT, 40, 1, 1);
        p_env->nb_records_src = 1;
    }
}

// Record ids count from 1 over both directions; two consecutive records of a
// direction share a PAC, and the source PACs follow the sink PACs.
void add_records()
{
    // When configure builds both directions, ids 1 and 2 go to PAC 0 and the source record gets id
    // 3 in PAC 1. When it builds no sink records, the source record gets id 1 in PAC 0.
    uint8_t record_id = 1;
    const struct {
        const bap_capa_t* p;
        uint8_t n;
        uint8_t pac_base;
    } dirs[2] = {{p_env->p_capa_sink, p_env->nb_records_sink, 0},
                 {p_env->p_capa_src, p_env->nb_records_src, p_env->nb_pacs_sink}};
    for (const auto& d : dirs) {
        for (uint8_t i = 0; i < d.n; i++, record_id++) {
            const uint8_t pac = (uint8_t)(d.pac_base + i / kRecordsPerPac);
            const uint16_t status = bap_capa_srv_set_record(pac, record_id, &kLc3, &d.p[i], NULL);
            if (status != GAP_ERR_NO_ERROR) {
                // A refused record is reported and skipped; its id stays used up, so the records
                // after it keep their numbers.
                PRINT("PAC record %d not added (PAC %d, status = 0x%02X)", record_id, pac, status);
            }
        }
    }
}

uint16_t supported_context(uint16_t configured, uint8_t pacs)
{
    // A direction without PACs reports no contexts, whatever was configured; one with PACs gets
    // the unspecified context added even if the configuration left it out.
    return pacs != 0 ? (uint16_t)(configured | BAP_CONTEXT_TYPE_UNSPECIFIED_BIT) : (uint16_t)0;
}

// ---- host-stack callbacks ---------------------------------------------------------------

void cb_bond_data(uint8_t conidx, uint8_t cli_cfg_bf, uint16_t pac_cli_cfg_bf)
{
    PRINT("PACS Bond Data updated (conidx = %d, cli_cfg_bf = 0x%02X, pac_cli_cfg_bf = 0x%02X)", conidx, cli_cfg_bf,
          pac_cli_cfg_bf);
    // This layout is what cb_bond_data_prov reads back, so changing the struct changes the meaning
    // of records already stored. Only the low eight bits of pac_cli_cfg_bf are kept.
    const applet_audio_capabilities_server_bond_data_t rec = {cli_cfg_bf, (uint8_t)pac_cli_cfg_bf};
    applet_store_if_paired(p_env->p_bond_data_intf, kComponentId, kRecordType, conidx, sizeof rec, &rec);
}

// Audio locations are not writable: the request is not answered here.
void cb_location_req(uint8_t, uint16_t, uint8_t, uint32_t) {}

const bap_capa_srv_cb_t kCbs = {cb_bond_data, cb_location_req};

void cb_bond_data_prov(uint16_t /*component_id*/, uint16_t type, uint8_t conidx, bool found, uint16_t length,
                       const void* p_data)
{
    // Nothing is restored from a missing or short record; a longer one is accepted and only its
    // leading bytes are used.
    if (p_env == NULL || type != kRecordType || conidx == GAP_INVALID_CONIDX || !found || p_data == NULL ||
        length < sizeof(applet_audio_capabilities_server_bond_data_t)) {
        return;
    }
    applet_audio_capabilities_server_bond_data_t rec;
    memcpy(&rec, p_data, sizeof rec);
    bap_capa_srv_restore_bond_data(conidx, rec.cli_cfg_bf, rec.pac_cli_cfg_bf, 0, 0, 0, 0);
}

// ---- component contract -------------------------------------------------------------------

void reconfigure(const applet_audio_capabilities_server_cfg_t* p_cfg)
{
    // Taken before free_records zeroes the counts, because the removal loop needs it. Going from 3
    // records to 1 sets id 1 again and removes ids 2 and 3; when the total does not shrink, the
    // loop does not run.
    const uint8_t old_total = (uint8_t)(p_env->nb_records_sink + p_env->nb_records_src);
    free_records();
    build_records(p_cfg);
    add_records();
    // Records the new configuration no longer has are no longer published.
    for (uint8_t id = (uint8_t)(p_env->nb_records_sink + p_env->nb_records_src + 1); id <= old_total; id++) {
        bap_capa_srv_remove_record(id);
    }
}

void control(uint16_t type, const void* p_params)
{
    if (p_env == NULL || p_params == NULL) {
        return;
    }
    switch (type) {
    case COMPONENT_CONTROL_SET: {
        const component_control_set_context_t* const p = static_cast<const component_control_set_context_t*>(p_params);
        bap_capa_srv_set_context(BAP_CAPA_CONTEXT_TYPE_AVA, GAP_INVALID_CONIDX, p->sink_context_bf, p->src_context_bf);
        break;
    }
    case COMPONENT_CONTROL_CONFIGURE:
        reconfigure(static_cast<const applet_audio_capabilities_server_cfg_t*>(p_params));
        break;
    case COMPONENT_CONTROL_FORWARD_EVENT: {
        uint8_t conidx;
        if (applet_forwarded_connected(p_params, &conidx)) {
            // The stored record is delivered to cb_bond_data_prov, the callback that bind hands
            // over with the provider.
            applet_load_if_paired(p_env->p_bond_data_intf, kComponentId, kRecordType, conidx);
        }
        break;
    }
    default:
        break;
    }
}

void configure(const void* p_cfg, component_cb_event /*cb_event*/)
{
    p_env = static_cast<applet_audio_capabilities_server_env_t*>(
        ke_malloc_user(sizeof(applet_audio_capabilities_server_env_t), KE_MEM_PROFILE));
    if (p_env == NULL) {
        return;  // the profile heap is sized for every component
    }
    memset(p_env, 0, sizeof *p_env);
    // The environment stays allocated, so bind still stores its providers, but no event is
    // registered and no service is configured.
    if (p_cfg == NULL) {
        return;  // nothing to publish
    }
    const applet_audio_capabilities_server_cfg_t* const c =
        static_cast<const applet_audio_capabilities_server_cfg_t*>(p_cfg);
    p_env->control_intf.control = control;
    p_env->control_intf.event_bf = kEventBf;
    utils_register_event(&p_env->control_intf);
    // Records come first, since the PAC counts, and through them the supported contexts, depend on
    // which allocations succeeded.
    build_records(c);
    p_env->nb_pacs_sink = nb_pacs(p_env->nb_records_sink);
    p_env->nb_pacs_src = nb_pacs(p_env->nb_records_src);
    bap_capa_srv_cfg_t srv;
    memset(&srv, 0, sizeof srv);
    srv.nb_pacs_sink = p_env->nb_pacs_sink;
    srv.nb_pacs_src = p_env->nb_pacs_src;
    srv.cfg_bf = kCfgBf;
    srv.location_bf_sink = c->location_bf_sink;
    srv.location_bf_src = c->location_bf_src;
    srv.supp_context_bf_sink = supported_context(c->supp_context_bf_sink, p_env->nb_pacs_sink);
    srv.supp_context_bf_src = supported_context(c->supp_context_bf_src, p_env->nb_pacs_src);
    const uint16_t status = bap_capa_srv_configure(&kCbs, &srv);
    if (status != GAP_ERR_NO_ERROR) {
        return;  // no service: no records to publish (nothing is bound yet to print it)
    }
    add_records();
}

void bind(uint8_t type, const void* p_intf)
{
    if (p_env == NULL || p_intf == NULL) {
        return;
    }
    applet_bind_providers(type, p_intf, &p_env->p_output_intf, &p_env->p_bond_data_intf, kComponentId,
                          cb_bond_data_prov);
}

}  // namespace

extern "C" const component_mediator_intf_t applet_audio_capabilities_server_mediator_intf = {configure, control,
                                                                                                bind};
