// GAP manager: the configuration sequence, the controller procedures that
// take one HCI command each, and the settings the host keeps.
#include "gapm.h"

#include <stddef.h>
#include <string.h>

#include "co_list.h"
#include "gapm_actv_int.h"
#include "hci.h"
#include "hl_hci.h"
#include "ke_event.h"
#include "ke_mem.h"

static_assert(sizeof(void*) == sizeof(uint32_t), "a procedure record travels in the 32-bit metainfo word");

namespace {

// A running procedure: what its completion needs. In g_procs until it
// completes, so a reset frees those whose completion will never come.
struct Proc {
    co_list_hdr_t hdr;
    ke_defer_t job;   // completions without a command run as deferred jobs
    gapm_proc_cmp_cb cb;
    gapm_bdaddr_cb addr_cb;
    uint32_t metainfo;
    uint16_t status;
};

// Steps of gapm_configure, in order; each is skipped when its condition does
// not hold for the configuration.
enum class When : uint8_t { Always, Le, LePrivacy, Bt, BtSsp, BtSc, BtAndLe };

struct Step {
    uint16_t opcode;
    When when;
    uint8_t len;
};

constexpr Step kSteps[] = {
    {HCI_RESET_CMD_OPCODE, When::Always, 0},
    {HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, When::Always, 0},
    {HCI_SET_EVT_MASK_CMD_OPCODE, When::Always, 8},
    {HCI_LE_SET_EVT_MASK_CMD_OPCODE, When::Le, 8},
    {HCI_LE_RD_BUF_SIZE_V2_CMD_OPCODE, When::Le, 0},
    {HCI_LE_RD_LOCAL_SUPP_FEATS_CMD_OPCODE, When::Le, 0},
    {HCI_LE_WR_SUGGTED_DFT_DATA_LEN_CMD_OPCODE, When::Le, 4},
    {HCI_LE_SET_RSLV_PRIV_ADDR_TO_CMD_OPCODE, When::LePrivacy, 2},
    {HCI_LE_SET_ADDR_RESOL_EN_CMD_OPCODE, When::LePrivacy, 1},
    {HCI_RD_BUF_SIZE_CMD_OPCODE, When::Bt, 0},
    {HCI_WR_CLASS_OF_DEV_CMD_OPCODE, When::Bt, 3},
    {HCI_WR_DFT_LINK_POL_STG_CMD_OPCODE, When::Bt, 2},
    {HCI_WR_SP_MODE_CMD_OPCODE, When::BtSsp, 1},
    {HCI_WR_SEC_CON_HOST_SUPP_CMD_OPCODE, When::BtSc, 1},
    {HCI_WR_LE_HOST_SUPP_CMD_OPCODE, When::BtAndLe, 2},
    {HCI_RD_BD_ADDR_CMD_OPCODE, When::Always, 0},
};
constexpr uint8_t kNbSteps = sizeof kSteps / sizeof kSteps[0];

// Event masks: the Core default with LE Meta (bit 61) added; the LE events
// of the first 36 subevents.
constexpr uint64_t kEvtMask = 0x20001FFFFFFFFFFFull;
constexpr uint64_t kLeEvtMask = 0x0000000FFFFFFFFFull;
constexpr uint16_t kDefaultRenewS = 900;
constexpr uint16_t kMaxRenewS = 3600;

struct Env {
    gapm_config_t cfg;          // in force
    bool configured;
    const gapm_callbacks_t* cbs;
    uint16_t appearance;
    uint8_t sec_level;
    uint8_t name_len;
    uint8_t name[GAP_MAX_NAME_SIZE + 1];
    // gapm_configure in progress
    bool cfg_busy;
    uint8_t cfg_step;
    gapm_config_t cfg_new;
    Proc* cfg_proc;
    // what the controller said
    gap_addr_t bdaddr;
    uint8_t hci_ver;
    uint8_t lmp_ver;
    uint16_t hci_rev;
    uint16_t manufacturer;
    uint16_t lmp_subver;
    gap_le_feats_t le_feats;
    uint16_t le_acl_len;
    uint8_t le_acl_nb;
    uint16_t iso_len;
    uint8_t iso_nb;
    uint16_t acl_len;
    uint16_t acl_nb;
    uint8_t sco_len;
    uint16_t sco_nb;
};

Env g_env;
co_list_t g_procs;

uint32_t meta_of(Proc* p) { return (uint32_t)reinterpret_cast<uintptr_t>(p); }
Proc* proc_of(uint32_t meta) { return reinterpret_cast<Proc*>(static_cast<uintptr_t>(meta)); }

void put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

Proc* proc_new(uint32_t metainfo, gapm_proc_cmp_cb cb, gapm_bdaddr_cb addr_cb)
{
    Proc* const p = static_cast<Proc*>(ke_malloc_user(sizeof(Proc), KE_MEM_KE_MSG));
    if (p != nullptr) {
        memset(static_cast<void*>(p), 0, sizeof *p);
        p->cb = cb;
        p->addr_cb = addr_cb;
        p->metainfo = metainfo;
        co_list_push_back(&g_procs, &p->hdr);
    }
    return p;
}

// Ends the procedure: its record is gone before the caller hears of it, so
// the callback may start the next one.
void proc_done(Proc* p, uint16_t status, const gap_addr_t* p_addr)
{
    (void)co_list_extract(&g_procs, &p->hdr);
    const gapm_proc_cmp_cb cb = p->cb;
    const gapm_bdaddr_cb addr_cb = p->addr_cb;
    const uint32_t metainfo = p->metainfo;
    ke_free(p);
    if (addr_cb != nullptr) {
        addr_cb(metainfo, status, p_addr);
    } else if (cb != nullptr) {
        cb(metainfo, status);
    }
}

void deferred_done(ke_defer_t* job)
{
    Proc* const p = reinterpret_cast<Proc*>(reinterpret_cast<uint8_t*>(job) - offsetof(Proc, job));
    proc_done(p, p->status, nullptr);
}

uint16_t complete_later(uint32_t metainfo, gapm_proc_cmp_cb cb, uint16_t status)
{
    Proc* const p = proc_new(metainfo, cb, nullptr);
    if (p == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    p->status = status;
    ke_defer(&p->job, deferred_done);
    return GAP_ERR_NO_ERROR;
}

void simple_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    (void)opcode;
    (void)evt_len;
    proc_done(proc_of(metainfo), hl_err_from_hci(p_evt[0]), nullptr);
}

// One command for one procedure; its completion is simple_cmp (or cmp).
uint16_t send_proc(uint16_t opcode, uint32_t metainfo, gapm_proc_cmp_cb cb, const void* params, uint8_t len,
                   hl_hci_cmd_cb_t cmp = simple_cmp, gapm_bdaddr_cb addr_cb = nullptr)
{
    if (cb == nullptr && addr_cb == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    Proc* const p = proc_new(metainfo, cb, addr_cb);
    if (p == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    void* dst = nullptr;
    const uint16_t rc = hl_hci_cmd_send(opcode, meta_of(p), len, cmp, &dst);
    if (rc != GAP_ERR_NO_ERROR) {
        (void)co_list_extract(&g_procs, &p->hdr);
        ke_free(p);
        return rc;
    }
    if (len != 0) {
        memcpy(dst, params, len);
    }
    return GAP_ERR_NO_ERROR;
}

// ---- configuration ---------------------------------------------------------------------

bool has_le(const gapm_config_t& c) { return (c.role & GAP_ROLE_LE_ALL) != 0; }
bool has_bt(const gapm_config_t& c) { return (c.role & GAP_ROLE_BT_CLASSIC) != 0; }

bool step_applies(const Step& s, const gapm_config_t& c)
{
    switch (s.when) {
    case When::Always:
        return true;
    case When::Le:
        return has_le(c);
    case When::LePrivacy:
        return has_le(c) && (c.privacy_cfg & GAPM_PRIV_CFG_PRIV_EN_BIT) != 0;
    case When::Bt:
        return has_bt(c);
    case When::BtSsp:
        return has_bt(c) && (c.pairing_mode & GAPM_PAIRING_BT_SSP) != 0;
    case When::BtSc:
        return has_bt(c) && (c.pairing_mode & GAPM_PAIRING_SEC_CON) != 0;
    case When::BtAndLe:
        return has_bt(c) && has_le(c);
    }
    return false;
}

void fill_params(uint16_t opcode, uint8_t* p, const gapm_config_t& c)
{
    switch (opcode) {
    case HCI_SET_EVT_MASK_CMD_OPCODE:
    case HCI_LE_SET_EVT_MASK_CMD_OPCODE: {
        const uint64_t mask = opcode == HCI_SET_EVT_MASK_CMD_OPCODE ? kEvtMask : kLeEvtMask;
        for (int i = 0; i < 8; i++) {
            p[i] = (uint8_t)(mask >> (8 * i));
        }
        break;
    }
    case HCI_LE_WR_SUGGTED_DFT_DATA_LEN_CMD_OPCODE:
        put16(p, c.sugg_max_tx_octets);
        put16(p + 2, c.sugg_max_tx_time);
        break;
    case HCI_LE_SET_RSLV_PRIV_ADDR_TO_CMD_OPCODE:
        put16(p, c.renew_dur == 0 ? kDefaultRenewS : c.renew_dur);
        break;
    case HCI_LE_SET_ADDR_RESOL_EN_CMD_OPCODE:
    case HCI_WR_SP_MODE_CMD_OPCODE:
    case HCI_WR_SEC_CON_HOST_SUPP_CMD_OPCODE:
        p[0] = 1;
        break;
    case HCI_WR_CLASS_OF_DEV_CMD_OPCODE:
        p[0] = (uint8_t)c.class_of_device;
        p[1] = (uint8_t)(c.class_of_device >> 8);
        p[2] = (uint8_t)(c.class_of_device >> 16);
        break;
    case HCI_WR_DFT_LINK_POL_STG_CMD_OPCODE:
        put16(p, c.dflt_link_policy);
        break;
    case HCI_WR_LE_HOST_SUPP_CMD_OPCODE:
        p[0] = 1;  // LE supported (host)
        p[1] = 0;  // unused
        break;
    default:
        break;
    }
}

void cfg_end(uint16_t status)
{
    Proc* const p = g_env.cfg_proc;
    g_env.cfg_busy = false;
    g_env.cfg_proc = nullptr;
    if (status == GAP_ERR_NO_ERROR) {
        g_env.cfg = g_env.cfg_new;
        g_env.configured = true;
    }
    proc_done(p, status, nullptr);
}

void keep_answer(uint16_t opcode, const uint8_t* r, uint16_t len)
{
    switch (opcode) {
    case HCI_RD_LOCAL_VER_INFO_CMD_OPCODE:
        if (len >= 9) {
            g_env.hci_ver = r[1];
            g_env.hci_rev = get16(r + 2);
            g_env.lmp_ver = r[4];
            g_env.manufacturer = get16(r + 5);
            g_env.lmp_subver = get16(r + 7);
        }
        break;
    case HCI_LE_RD_BUF_SIZE_V2_CMD_OPCODE:
        if (len >= 7) {
            g_env.le_acl_len = get16(r + 1);
            g_env.le_acl_nb = r[3];
            g_env.iso_len = get16(r + 4);
            g_env.iso_nb = r[6];
        }
        break;
    case HCI_RD_BUF_SIZE_CMD_OPCODE:
        if (len >= 8) {
            g_env.acl_len = get16(r + 1);
            g_env.sco_len = r[3];
            g_env.acl_nb = get16(r + 4);
            g_env.sco_nb = get16(r + 6);
        }
        break;
    case HCI_LE_RD_LOCAL_SUPP_FEATS_CMD_OPCODE:
        if (len >= 1 + GAP_LE_FEATS_LEN) {
            memcpy(g_env.le_feats.feats, r + 1, GAP_LE_FEATS_LEN);
        }
        break;
    case HCI_RD_BD_ADDR_CMD_OPCODE:
        if (len >= 1 + GAP_BD_ADDR_LEN) {
            memcpy(g_env.bdaddr.addr, r + 1, GAP_BD_ADDR_LEN);
        }
        break;
    default:
        break;
    }
}

void cfg_send_next();

void cfg_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    (void)metainfo;
    if (!g_env.cfg_busy) {
        return;
    }
    if (p_evt[0] != HCI_ERR_NO_ERROR) {
        cfg_end(hl_err_from_hci(p_evt[0]));
        return;
    }
    keep_answer(opcode, p_evt, evt_len);
    g_env.cfg_step++;
    cfg_send_next();
}

void cfg_send_next()
{
    while (g_env.cfg_step < kNbSteps && !step_applies(kSteps[g_env.cfg_step], g_env.cfg_new)) {
        g_env.cfg_step++;
    }
    if (g_env.cfg_step == kNbSteps) {
        cfg_end(GAP_ERR_NO_ERROR);
        return;
    }
    const Step& s = kSteps[g_env.cfg_step];
    void* dst = nullptr;
    const uint16_t rc = hl_hci_cmd_send(s.opcode, 0, s.len, cfg_cmp, &dst);
    if (rc != GAP_ERR_NO_ERROR) {
        cfg_end(rc);
        return;
    }
    fill_params(s.opcode, static_cast<uint8_t*>(dst), g_env.cfg_new);
}

void cfg_start_job(ke_defer_t* job)
{
    (void)job;
    cfg_send_next();
}

ke_defer_t g_cfg_job;

bool config_valid(const gapm_config_t& c)
{
    if (has_le(c) && (c.sugg_max_tx_octets < 27 || c.sugg_max_tx_octets > 251 || c.sugg_max_tx_time < 328 ||
                      c.sugg_max_tx_time > 17040)) {
        return false;
    }
    return c.renew_dur <= kMaxRenewS && (c.class_of_device >> 24) == 0;
}

void bdaddr_cmp(uint16_t opcode, uint32_t metainfo, const uint8_t* p_evt, uint16_t evt_len)
{
    (void)opcode;
    Proc* const p = proc_of(metainfo);
    if (p_evt[0] != HCI_ERR_NO_ERROR) {
        proc_done(p, hl_err_from_hci(p_evt[0]), nullptr);
        return;
    }
    if (evt_len < 1 + GAP_BD_ADDR_LEN) {
        proc_done(p, GAP_ERR_PROTOCOL_PROBLEM, nullptr);
        return;
    }
    gap_addr_t addr;
    memcpy(addr.addr, p_evt + 1, GAP_BD_ADDR_LEN);
    g_env.bdaddr = addr;
    proc_done(p, GAP_ERR_NO_ERROR, &addr);
}

void hw_error(uint8_t evt_code, const uint8_t* p, uint8_t len)
{
    (void)evt_code;
    const gapm_callbacks_t* const cbs = g_env.cbs;
    if (len < 1 || cbs == nullptr || cbs->p_gapm_cbs == nullptr || cbs->p_gapm_cbs->cb_hw_error == nullptr) {
        return;
    }
    cbs->p_gapm_cbs->cb_hw_error(0, p[0]);
}

void env_clear()
{
    memset(static_cast<void*>(&g_env), 0, sizeof g_env);
    ke_defer_cancel(&g_cfg_job);
    while (co_list_hdr_t* h = co_list_pop_front(&g_procs)) {
        Proc* const p = reinterpret_cast<Proc*>(h);
        ke_defer_cancel(&p->job);
        ke_free(p);
    }
    (void)hl_hci_evt_handler_set(HCI_HW_ERR_EVT_CODE, hw_error);
}

}  // namespace

extern "C" {

uint16_t gapm_configure(uint32_t metainfo, const gapm_config_t* p_cfg, const gapm_callbacks_t* p_cbs,
                        gapm_proc_cmp_cb res_cb)
{
    if (p_cfg == nullptr || res_cb == nullptr || !config_valid(*p_cfg)) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (g_env.cfg_busy) {
        return GAP_ERR_BUSY;
    }
    Proc* const p = proc_new(metainfo, res_cb, nullptr);
    if (p == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    g_env.cfg_busy = true;
    g_env.cfg_step = 0;
    g_env.cfg_new = *p_cfg;
    g_env.cfg_proc = p;
    g_env.cbs = p_cbs;
    g_env.configured = false;
    // The first command leaves from the kernel, not from inside this call.
    ke_defer(&g_cfg_job, cfg_start_job);
    return GAP_ERR_NO_ERROR;
}

uint16_t gapm_update_le_feats(uint32_t metainfo, const gap_le_feats_t* p_feats, gapm_proc_cmp_cb res_cb)
{
    if (p_feats == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    return send_proc(HCI_DBG_WR_LE_FEATS_CMD_OPCODE, metainfo, res_cb, p_feats->feats, GAP_LE_FEATS_LEN);
}

uint16_t gapm_bt_update_local_features(uint32_t metainfo, const gap_bt_feats_t* p_feats, gapm_proc_cmp_cb res_cb)
{
    if (p_feats == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    return send_proc(HCI_DBG_WR_BT_FEATS_CMD_OPCODE, metainfo, res_cb, p_feats->feats, GAP_BT_FEATS_LEN);
}

uint16_t gapm_get_controller_bdaddr(uint32_t metainfo, gapm_bdaddr_cb res_cb)
{
    return send_proc(HCI_RD_BD_ADDR_CMD_OPCODE, metainfo, nullptr, nullptr, 0, bdaddr_cmp, res_cb);
}

uint16_t gapm_set_name(uint32_t metainfo, uint8_t name_len, const uint8_t* p_name, gapm_proc_cmp_cb res_cb)
{
    if (res_cb == nullptr || name_len > GAP_MAX_NAME_SIZE || (name_len != 0 && p_name == nullptr)) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (g_env.configured && has_bt(g_env.cfg)) {
        uint8_t local_name[GAP_MAX_NAME_SIZE] = {};
        if (name_len != 0) {
            memcpy(local_name, p_name, name_len);
        }
        const uint16_t rc =
            send_proc(HCI_WR_LOCAL_NAME_CMD_OPCODE, metainfo, res_cb, local_name, (uint8_t)GAP_MAX_NAME_SIZE);
        if (rc != GAP_ERR_NO_ERROR) {
            return rc;
        }
    } else {
        const uint16_t rc = complete_later(metainfo, res_cb, GAP_ERR_NO_ERROR);
        if (rc != GAP_ERR_NO_ERROR) {
            return rc;
        }
    }
    if (name_len != 0) {
        memcpy(g_env.name, p_name, name_len);
    }
    g_env.name[name_len] = 0;
    g_env.name_len = name_len;
    return GAP_ERR_NO_ERROR;
}

uint16_t gapm_set_default_le_tx_pwrlvl(uint32_t metainfo, int8_t tx_pwr_dbm, gapm_proc_cmp_cb res_cb)
{
    return send_proc(HCI_DBG_WR_LE_DFT_TX_PWR_CMD_OPCODE, metainfo, res_cb, &tx_pwr_dbm, 1);
}

uint16_t gapm_set_default_bt_tx_pwrlvl(uint32_t metainfo, int8_t tx_pwr_dbm, gapm_proc_cmp_cb res_cb)
{
    return send_proc(HCI_DBG_WR_BT_DFT_TX_PWR_CMD_OPCODE, metainfo, res_cb, &tx_pwr_dbm, 1);
}

uint16_t gapm_bt_enable_device_under_test_mode(uint32_t metainfo, gapm_proc_cmp_cb res_cb)
{
    return send_proc(HCI_EN_DUT_MODE_CMD_OPCODE, metainfo, res_cb, nullptr, 0);
}

uint16_t gapm_le_set_appearance(uint16_t appearance)
{
    g_env.appearance = appearance;
    return GAP_ERR_NO_ERROR;
}

uint16_t gapm_le_configure_security_level(uint8_t sec_req_level)
{
    if (sec_req_level > GAP_SEC1_SEC_CON_PAIR_ENC) {
        return GAP_ERR_INVALID_PARAM;
    }
    g_env.sec_level = sec_req_level;
    return GAP_ERR_NO_ERROR;
}

uint16_t gapm_le_get_appearance(void)
{
    return g_env.appearance;
}

uint8_t gapm_le_get_security_level(void)
{
    return g_env.sec_level;
}

const uint8_t* gapm_get_name(uint8_t* p_len)
{
    if (p_len != nullptr) {
        *p_len = g_env.name_len;
    }
    return g_env.name;
}

const gapm_config_t* gapm_get_config(void)
{
    return g_env.configured ? &g_env.cfg : nullptr;
}

const gapm_callbacks_t* gapm_get_callbacks(void)
{
    return g_env.cbs;
}

void gapm_get_acl_buffers(bool le, uint16_t* p_len, uint16_t* p_nb)
{
    // LE links share the BR/EDR buffers when the controller has no LE ones
    // of its own (or was not asked for them).
    const bool own_le = le && g_env.le_acl_nb != 0;
    *p_len = own_le ? g_env.le_acl_len : g_env.acl_len;
    *p_nb = own_le ? g_env.le_acl_nb : g_env.acl_nb;
}

void gapm_get_sco_buffers(uint8_t* p_len, uint16_t* p_nb)
{
    *p_len = g_env.sco_len;
    *p_nb = g_env.sco_nb;
}

void gapm_init(void)
{
    co_list_init(&g_procs);
    env_clear();
    gapm::actv_reset();
}

void gapm_reset(void)
{
    env_clear();
    gapm::actv_reset();
}

}  // extern "C"
