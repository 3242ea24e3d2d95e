/*
 * AVRCP over AVCTP (L2CAP PSM 0x0017): the controller that drives a peer's
 * player (pass-through buttons, supported events, notifications, play
 * status, player settings, now-playing attributes) and the target that
 * takes the peer's absolute volume and pass-through commands and notifies
 * volume changes. One AVCTP channel per link, opened by either side; the
 * kit accepts the peer's.
 *
 * Peer frames are checked here first: a frame shorter than its headers or
 * with a parameter length that disagrees with it is refused (REJECTED with
 * the AVRCP error: invalid command for an unknown PDU, invalid parameter
 * for an unknown capability or event, parameter content error for a wrong
 * length), an unknown AV/C opcode or command type gets NOT IMPLEMENTED, a
 * foreign profile id the AVCTP invalid-PID answer; a response that matches
 * no command of ours is dropped (logged). A refused frame changes nothing.
 *
 * Notifications: avrcp_enable_notifications registers one event; its
 * interim answer reports the notification state (enabled, or disabled when
 * the peer refused it), each change reports cb_event (and cb_volume_changed
 * or cb_battery_status for those events) and is registered again by the
 * kit without a further state report.
 *
 * Radio task only. Results are GAP_ERR_* of gap.h (GAP_ERR_NOT_FOUND: no
 * AVRCP link on conidx; GAP_ERR_BUSY: no transaction label free or a
 * button already held). Every callback slot may be NULL.
 */
#ifndef AVRCP_H
#define AVRCP_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AVRCP_NAME_LEN_MAX 48u

/* Pass-through operation ids. */
#define AVRCP_OP_VOLUME_UP 0x41u
#define AVRCP_OP_VOLUME_DOWN 0x42u
#define AVRCP_OP_PLAY 0x44u
#define AVRCP_OP_STOP 0x45u
#define AVRCP_OP_PAUSE 0x46u
#define AVRCP_OP_FORWARD 0x4Bu
#define AVRCP_OP_BACKWARD 0x4Cu

/* Events (the AVRCP ids). */
#define AVRCP_EVENT_PLAYBACK_STATUS_CHANGED 0x01u
#define AVRCP_EVENT_TRACK_CHANGED 0x02u
#define AVRCP_EVENT_BATT_STATUS_CHANGED 0x06u
#define AVRCP_EVENT_NOW_PLAYING_CONTENT_CHANGED 0x09u
#define AVRCP_EVENT_UIDS_CHANGED 0x0Cu
#define AVRCP_EVENT_VOLUME_CHANGED 0x0Du

/* Operations reported by cb_done. */
#define AVRCP_OPERATION_GET_EVENT_IDS 1u
#define AVRCP_OPERATION_GET_PLAY_STATUS 10u
#define AVRCP_OPERATION_SET_SHUFFLE_MODE 11u
#define AVRCP_OPERATION_SET_REPEAT_MODE 12u

/* Shuffle and repeat values (off 1). */
#define AVRCP_SETTING_OFF 1u

/* Now-playing items: id, then the data cb_now_playing_item gives. */
#define AVRCP_NP_TRACK_NUMBER 27u /* uint32_t */
#define AVRCP_NP_TOTAL_TRACKS 28u /* uint32_t */
#define AVRCP_NP_DURATION 29u     /* uint32_t, ms */
#define AVRCP_NP_TITLE 30u        /* text, not terminated */
#define AVRCP_NP_ARTIST 31u
#define AVRCP_NP_ALBUM 32u
#define AVRCP_NP_GENRE 33u

/* Play status values. */
#define AVRCP_PLAY_STATUS_STOPPED 0x00u
#define AVRCP_PLAY_STATUS_PLAYING 0x01u
#define AVRCP_PLAY_STATUS_PAUSED 0x02u
#define AVRCP_PLAY_STATUS_ERROR 0xFFu

/* Categories (the SDP supported-features bit index). */
#define AVRCP_CATEGORY_PLAYER_RECORDER 0u
#define AVRCP_CATEGORY_MONITOR_AMPLIFIER 1u

typedef struct avrcp_cfg {
    uint8_t ct_category;
    uint8_t tg_category;
    const char* p_ct_service_name;  /* each up to 48 characters, NULL: none */
    const char* p_ct_provider_name;
    const char* p_tg_service_name;
    const char* p_tg_provider_name;
} avrcp_cfg_t;

typedef struct avrcp_cb {
    void (*cb_established)(uint8_t conidx);
    void (*cb_terminated)(uint8_t conidx);
    /* The peer pressed or released a pass-through button on us. */
    void (*cb_button_pressed)(uint8_t conidx, uint8_t op_id);
    void (*cb_button_released)(uint8_t conidx, uint8_t op_id);
    /* The peer set our absolute volume (0-127). */
    void (*cb_volume_set)(uint8_t conidx, uint8_t volume);
    /* The peer's volume changed (its notification). */
    void (*cb_volume_changed)(uint8_t conidx, uint8_t volume);
    void (*cb_battery_status)(uint8_t conidx, uint8_t status);
    /* The peer asks our play status: true with the values filled answers
       it; false (or NULL) refuses. */
    bool (*cb_play_status_req)(uint8_t conidx, uint32_t* p_length_ms, uint32_t* p_position_ms, uint8_t* p_status);
    void (*cb_play_status)(uint8_t conidx, uint32_t length_ms, uint32_t position_ms, uint8_t status);
    /* One now-playing item; the data is valid only during the call. */
    void (*cb_now_playing_item)(uint8_t conidx, uint8_t id, uint16_t size, const uint8_t* p_data);
    void (*cb_supported_event)(uint8_t conidx, uint8_t event_id);
    void (*cb_notification_state)(uint8_t conidx, uint8_t event_id, bool enabled);
    /* An operation of ours ended (status 0, or the peer's refusal). */
    void (*cb_done)(uint8_t conidx, uint8_t operation, uint16_t status);
    void (*cb_event)(uint8_t conidx, uint8_t event_id);
} avrcp_cb_t;

/* Adds AVRCP: the controller and target SDP records and the AVCTP PSM.
   nb_links 1..7. Once per start of the stack (GAP_ERR_COMMAND_DISALLOWED
   when added); a name over 48 characters or a category above 3 is
   GAP_ERR_INVALID_PARAM. */
uint16_t avrcp_add_profile(const avrcp_cfg_t* p_cfg, uint8_t nb_links, const avrcp_cb_t* p_cb);

/* The most fragments of one response the controller takes (1..255; more
   are abandoned with AbortContinuingResponse). */
uint16_t avrcp_set_max_num_fragments(uint8_t conidx, uint8_t nb_fragments);
/* GetCapabilities (events): cb_supported_event per event, then cb_done(1). */
uint16_t avrcp_get_supported_events(uint8_t conidx);
uint16_t avrcp_enable_notifications(uint8_t conidx, uint8_t event_id);
/* cb_play_status, then cb_done(10). */
uint16_t avrcp_get_play_status(uint8_t conidx);
uint16_t avrcp_set_shuffle_mode(uint8_t conidx, uint8_t mode);
uint16_t avrcp_set_repeat_mode(uint8_t conidx, uint8_t mode);
/* GetElementAttributes of the playing track: cb_now_playing_item per item. */
uint16_t avrcp_get_now_playing_info(uint8_t conidx);
/* Pass-through press of op_id; held until avrcp_release_button. */
uint16_t avrcp_press_button(uint8_t conidx, uint8_t op_id);
uint16_t avrcp_release_button(uint8_t conidx);
/* Our volume (0-127) changed: the peer is notified when it registered for
   it; the value is also what a later registration gets. */
uint16_t avrcp_send_volume_changed(uint8_t conidx, uint8_t volume);
/* Pass-through press and release of forward / backward. */
uint16_t avrcp_play_forward(uint8_t conidx);
uint16_t avrcp_play_backward(uint8_t conidx);

/* The profile's record for the application's profile table. */
const struct prf_task_cbs* avrcp_prf_itf_get(void);

#ifdef __cplusplus
}
#endif

#endif /* AVRCP_H */
