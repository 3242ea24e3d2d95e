/*
 * Generic audio framework advertising: connectable advertising sets that
 * announce this unicast server (the audio stream control service's
 * announcement with the available audio contexts), optionally soliciting a
 * client, plus the application's own AD structures.
 *
 * Each set is an extended advertising activity of the LE manager
 * (gapm_le.h), connectable and not scannable, on the LE 1M PHY. A start
 * while the set runs restarts it with the new data. Completions come back
 * through cb_cmp_evt(cmd_type, status, set_lid) once per command; a set that
 * stops (stop, time-out or a connection) reports cb_stopped(set_lid, reason).
 * Host task only.
 */
#ifndef GAF_ADV_H
#define GAF_ADV_H

#include <stdint.h>

#include "gaf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GAF_ADV_SETS_MAX 2u
#define GAF_ADV_DATA_MAX 200u

enum gaf_adv_cmd_type {
    GAF_ADV_CMD_TYPE_START = 0,
    GAF_ADV_CMD_TYPE_STOP = 1,
};

/* Start configuration bits: discoverable mode in bits 0-1 (1 general, 2
   limited), announcement kind, solicitation. */
enum gaf_adv_cfg_bf {
    GAF_ADV_CFG_DISC_MODE_MASK = 0x03,
    GAF_ADV_CFG_GENERAL_ANNOUNCEMENT_BIT = 0x04,
    GAF_ADV_CFG_TARGETED_ANNOUNCEMENT_BIT = 0x08,
    GAF_ADV_CFG_SOLICITATION_REQ_BIT = 0x20,
};

typedef struct {
    uint8_t nb_sets; /* 1..GAF_ADV_SETS_MAX */
} gaf_adv_cfg_t;

typedef struct {
    void (*cb_cmp_evt)(uint8_t cmd_type, uint16_t status, uint8_t set_lid);
    void (*cb_stopped)(uint8_t set_lid, uint16_t reason);
} gaf_adv_cb_t;

uint16_t gaf_adv_configure(const gaf_adv_cfg_t* p_cfg, const gaf_adv_cb_t* p_cb);
/* set_lid below nb_sets; cfg_bf gaf_adv_cfg_bf (a discoverable mode and one
   announcement kind required); duration: 10 ms, 0 = until stopped; adv_sid:
   the set's advertising SID (0..15); p_data: the application's AD
   structures (copied); p_metadata: announcement metadata LTVs (may be NULL). */
uint16_t gaf_adv_start(uint8_t set_lid, uint8_t cfg_bf, uint16_t duration, uint8_t adv_sid, uint16_t adv_data_len,
                       const uint8_t* p_data, const gaf_ltv_t* p_metadata);
uint16_t gaf_adv_stop(uint8_t set_lid);

#ifdef __cplusplus
}
#endif

#endif /* GAF_ADV_H */
