#include "config_manager.h"

#include <stddef.h>
#include <string.h>

#include "aust_port.h"
#include "message_manager.h"
#include "nvm_manager.h"

namespace {

struct config_env_t {
    config_block_t cfg_blk;
    config_ep_t cfg_ep;
    param_check_cb_t check_cb;
    config_notify_cb_t notify_cb;
};

config_env_t config;

/* Bytes of records from record id to the end of the last one. */
constexpr uint32_t records_from(uint32_t id) { return (SB_ID_MAX - id) * CFG_SUB_BLOCK_SIZE; }

void take_defaults()
{
    aust_log_printf(AUST_LOG_INFO, "cfg_mgmt: reset all subblocks\n");
    memcpy(&config.cfg_blk, &default_audio_cfg, sizeof config.cfg_blk);
}

/* The stored image, when it is one of this layout; otherwise the defaults.
   The size is checked before anything of the record is read, so a foreign or
   damaged length never sizes an allocation or a copy. */
void load_image(uint32_t size)
{
    if (size != CFG_BLOCK_SIZE) {
        take_defaults();
        return;
    }
    uint8_t* buf = (uint8_t*)aust_alloc_dtcm_memory(size);
    if (buf == NULL) {
        aust_log_printf(AUST_LOG_INFO, "cfg_mgmt: allocate memory failed, using default config\n");
        take_defaults();
        return;
    }
    const uint32_t n = audio_nvm_load_config(buf, size);
    uint32_t bcd;
    memcpy(&bcd, buf + offsetof(config_block_t, bcd), sizeof bcd);
    if (n == CFG_BLOCK_SIZE && bcd == default_audio_cfg.bcd) {
        memcpy(&config.cfg_blk, buf, CFG_BLOCK_SIZE);
    } else {
        take_defaults();
    }
    aust_free_dtcm_memory(buf);
}

int32_t read_sb(uint32_t id, const uint8_t** data, uint32_t* size)
{
    return audio_config_read_sb(id, data, size) ? 1 : 0;
}

int32_t update_sb(uint32_t id, const uint8_t* data, uint32_t size)
{
    aust_log_printf(AUST_LOG_DEBUG, "cfg_mgmt: update subblock: %d, size: %d\n", (int)id, (int)size);
    if (id >= SB_ID_MAX || data == NULL || size == 0u || size > records_from(id)) {
        return -1;
    }
    if (config.check_cb.check != NULL) {
        const int32_t err = config.check_cb.check(id, data, size, config.check_cb.priv);
        if (err != 0) {
            aust_log_printf(AUST_LOG_ERR, "cfg_mgmt: check subblock %d param failed, error: %d\n", (int)id,
                            (int)err);
            return err;
        }
    }
    memcpy(config.cfg_blk.sub_block[id].data, data, size);
    if (config.notify_cb.notify != NULL) {
        config.notify_cb.notify(id, config.notify_cb.priv);
    }
    return 0;
}

int32_t save_config()
{
    aust_log_printf(AUST_LOG_INFO, "cfg_mgmt: save all subblocks\n");
    /* The port layer logs the failure; the caller still has to learn it, so
       the request that asked for the save reports it. */
    return audio_nvm_save_config((uint8_t*)&config.cfg_blk, sizeof config.cfg_blk) != 0u ? 0 : -1;
}

void reset_config() { take_defaults(); }

} // namespace

extern "C" {

bool audio_config_init(void)
{
    memset(&config, 0, sizeof config);
    const uint32_t size = audio_nvm_get_config_size();
    aust_log_printf(AUST_LOG_INFO, "cfg_mgmt: load config, size %d\n", (int)size);
    load_image(size);
    config.cfg_ep = config_ep_t{read_sb, update_sb, save_config, reset_config};
    (void)audio_message_register_config_ep(&config.cfg_ep);
    return true;
}

bool audio_config_read_sb(uint32_t id, const uint8_t** data, uint32_t* size)
{
    aust_log_printf(AUST_LOG_DEBUG, "cfg_mgmt: read subblock %d\n", (int)id);
    if (id >= SB_ID_MAX || data == NULL || size == NULL) {
        return false;
    }
    *data = config.cfg_blk.sub_block[id].data;
    *size = CFG_SUB_BLOCK_SIZE;
    return true;
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
bool audio_config_register_param_check_cb(param_check_cb_t* cb)
{
    if (cb == NULL) {
        return false;
    }
    config.check_cb = *cb;
    return true;
}

bool audio_config_register_notify_cb(config_notify_cb_t* cb)
{
    if (cb == NULL) {
        return false;
    }
    config.notify_cb = *cb;
    return true;
}
#endif

} // extern "C"
