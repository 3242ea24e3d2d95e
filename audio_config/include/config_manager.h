/*
 * The configuration store: the live configuration image (config_block.h),
 * loaded once at start from the record in MRAM or from the built-in defaults,
 * read in place by the elements and changed through an endpoint record that
 * the tuning message manager holds.
 *
 * One check hook may veto a change and one notify hook is told after each
 * change (one of each: a second registration replaces the first; the
 * registration functions are not part of cis_acceptor_fw).
 *
 * No lock: reads return pointers into the live image, and updates, saves and
 * resets come from the message manager's request handling, in the task of the
 * request. An element reading a record in place may see it change between
 * two of its reads.
 */
#ifndef CONFIG_MANAGER_H
#define CONFIG_MANAGER_H

#include <stdbool.h>
#include <stdint.h>

#include "config_block.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The endpoint handed to the message manager. */
typedef struct {
    /* *data = record id in the live image, *size = 20; 1, or 0 for an id
       above 215 or a NULL pointer. */
    int32_t (*read_sb)(uint32_t id, const uint8_t** data, uint32_t* size);
    /* Copies size bytes into the image from record id on (a write may span
       consecutive records). -1: id above 215, NULL data, size 0, or a write
       that would run past record 215; the check hook's non-zero result; 0
       when written (the notify hook is then told once, with id). */
    int32_t (*update_sb)(uint32_t id, const uint8_t* data, uint32_t size);
    /* Writes the whole image to the MRAM record: 0, or -1 when the MRAM
       write failed. */
    int32_t (*save_config)(void);
    /* Copies the defaults over the live image; no hook is called, MRAM is not
       touched. */
    void (*reset_config)(void);
} config_ep_t;

/* The check hook: 0 accepts the change, any other value refuses it and is
   the result of update_sb. */
typedef struct {
    int32_t (*check)(uint32_t id, const uint8_t* data, uint32_t size, void* priv);
    void* priv;
} param_check_cb_t;

/* The notify hook: told the first record id of each change. (This unit's
   notify record; the audio event scheduler's notify_cb_t is another type.) */
typedef struct config_notify_cb {
    void (*notify)(uint32_t id, void* priv);
    void* priv;
} config_notify_cb_t;

/*
 * Clears the store (image and hooks), loads the image from the MRAM record
 * when it is a record of type 0 holding exactly 4336 bytes whose bcd is the
 * defaults' (head, tail, count and record size are not compared), else takes
 * the defaults, and registers the endpoint with the message manager. Never
 * writes MRAM. Returns true. Called once by the audio set-up after
 * audio_nvm_set_config_address.
 */
bool audio_config_init(void);

/* *data = record id in the live image (read in place), *size = 20: true.
   id above 215 or a NULL pointer: false. */
bool audio_config_read_sb(uint32_t id, const uint8_t** data, uint32_t* size);

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
/* Copies {check, priv}; a NULL check removes the hook. NULL cb: false. */
bool audio_config_register_param_check_cb(param_check_cb_t* cb);

/* Copies {notify, priv}; a NULL notify removes the hook. NULL cb: false. */
bool audio_config_register_notify_cb(config_notify_cb_t* cb);
#endif

#ifdef __cplusplus
}
#endif

#endif /* CONFIG_MANAGER_H */
