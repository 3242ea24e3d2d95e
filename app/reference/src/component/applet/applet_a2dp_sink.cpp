// A2DP sink applet with AVRCP. The AVRCP link is set up as one chain:
// established -> supported events -> each wanted event enabled in
// ascending id -> play status -> shuffle off -> repeat off; afterwards a
// TRACK_CHANGED event fetches the now-playing information.
#include "applet_a2dp_sink.h"

#include <stdio.h>
#include <string.h>

#include "a2dp_sink.h"
#include "applet_util.h"
#include "avrcp.h"
#include "co_timer.h"
#include "input_prov.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "output_prov_audio.h"

namespace {

// Turns stack callbacks, button input and mediator requests into AVRCP commands, audio provider
// messages and mediator events, around one heap-allocated state block. configure allocates the
// block and registers both profiles; bind then attaches the providers, so it has to follow
// configure. The stream callbacks keep the codec configuration and the streaming flag, which the
// button paths read to choose between play and pause. AVRCP setup advances callback by callback,
// with one step's completion issuing the next request.
constexpr uint16_t kComponentId = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_A2DP_SINK);
static_assert(kComponentId == 593);
// Marks conidx until a stream has been opened; set_volume does nothing while it stands.
constexpr uint8_t kNoLink = 0xFF;
constexpr uint8_t kInitialVolume = 10;
constexpr uint8_t kVolumeMax = 127;
constexpr uint8_t kVolumeStep = 10;
constexpr uint16_t kNeededEvents = (1u << AVRCP_EVENT_TRACK_CHANGED) | (1u << AVRCP_EVENT_BATT_STATUS_CHANGED) |
                                   (1u << AVRCP_EVENT_NOW_PLAYING_CONTENT_CHANGED) | (1u << AVRCP_EVENT_UIDS_CHANGED) |
                                   (1u << AVRCP_EVENT_VOLUME_CHANGED);
// Bits 2, 6, 9, 12 and 13: 0x4 + 0x40 + 0x200 + 0x1000 + 0x2000 = 0x3244.
static_assert(kNeededEvents == 0x3244);
constexpr uint16_t kDelayReport = 2000;  // 1/10 ms
constexpr size_t kTextMax = 255;

// Indexed by AVRCP event id, so the order is fixed; id 0 has an empty name.
const char* const kEventNames[] = {"",
                                   "Playback status changed",
                                   "Track changed",
                                   "Track reached end",
                                   "Track reached start",
                                   "Playback position changed",
                                   "Battery status",
                                   "System status",
                                   "Application setting changed",
                                   "Now Playing List changed",
                                   "Available Players changed",
                                   "Addressed Player changed",
                                   "UIDs changed",
                                   "Volume changed"};
// Indexed by the operation code that cb_done receives.
const char* const kOperationNames[] = {"Get Company IDs",     "Get Event IDs",        "Get Media Players",
                                       "Set Addressed Player", "Set Browsed Player",  "Get Now Playing List",
                                       "Browse Folder",       "Change Folder",         "Play Item",
                                       "Add to Now Playing List", "Get Play Status",   "Set Shuffle Mode",
                                       "Set Repeat Mode"};

template <size_t N>
const char* name_of(const char* const (&table)[N], uint8_t id)
{
    return id < N ? table[id] : "???";
}

struct applet_a2dp_sink_env_t {
    co_timer_t timer;
    const output_prov_intf_t* p_output_intf;
    const output_prov_intf_t* p_output_intf_audio;
    component_cb_event cb_mediator_event;
    // The audio provider is given this field's address, which stays valid after the callback that
    // passed it returns.
    a2dp_codec_cfg_info_t codec_cfg;
    uint16_t needed_events_bf;
    // First collects the events the peer reports, then shrinks to those still waiting to be
    // enabled.
    uint16_t supported_events_bf;
    uint8_t media_codec;
    uint8_t conidx;
    uint8_t sbc_seid;
    uint8_t aac_seid;
    uint8_t atrac_seid;
    // Follows the stream callbacks, not the requests: a play button alone does not set it.
    bool is_streaming;
    // True from an accepted press until the hold timer's release.
    bool button_pressed;
    uint8_t current_volume;
    bool play_status_known;
};

// NULL until configure succeeds, and NULL again if its allocation fails; the callbacks test it and
// then do nothing.
applet_a2dp_sink_env_t* p_env;

// Dereferences p_env, so the caller must have checked it first.
#define PRINT(...) APPLET_PRINT(p_env->p_output_intf, kComponentId, __VA_ARGS__)

// For a volume change p points to a local of the caller, so a receiver that needs the byte later
// has to copy it during the call.
void event(uint16_t type, const void* p = NULL)
{
    if (p_env->cb_mediator_event != NULL) {
        p_env->cb_mediator_event(type, GAP_ERR_NO_ERROR, p);
    }
}

void audio_out(uint16_t type, const void* p)
{
    if (p_env->p_output_intf_audio != NULL) {
        p_env->p_output_intf_audio->output(kComponentId, type, p);
    }
}

// ---- buttons and controls -----------------------------------------------------------------

void cb_release_button(co_timer_t* /*p_timer*/)
{
    if (p_env == NULL) {
        return;
    }
    avrcp_release_button(p_env->conidx);
    p_env->button_pressed = false;
}

void press(uint8_t op_id)
{
    // A second press during the 100 ms hold is dropped, not queued, so each press is paired with
    // its own release.
    if (p_env->button_pressed) {
        return;
    }
    // A press the kit refused (no AVRCP link) holds nothing to release.
    if (avrcp_press_button(p_env->conidx, op_id) != GAP_ERR_NO_ERROR) {
        return;
    }
    p_env->button_pressed = true;
    co_timer_start(&p_env->timer, APPLET_A2DP_SINK_BUTTON_HOLD_MS);
}

void play()
{
    PRINT("Start requested locally");
    // While streaming, or during another button's hold, the request ends here and the mediator
    // gets no event.
    if (p_env->button_pressed || p_env->is_streaming) {
        return;
    }
    press(AVRCP_OP_PLAY);
    event(APPLET_A2DP_SINK_EVENT_START_REQUESTED);
}

void pause_or_stop(uint8_t op_id)
{
    // Without a running stream there is nothing to pause or stop, so the request is dropped.
    if (p_env->is_streaming && !p_env->button_pressed) {
        press(op_id);
    }
}

// Our own volume set from a button: the peer and the audio side hear of it.
void set_volume(uint8_t volume)
{
    if (p_env->conidx == kNoLink) {
        return;  // no link to tell
    }
    avrcp_send_volume_changed(p_env->conidx, volume);
    PRINT("AVRCP Volume Set: %d", volume);
    // The peer is told the 0-127 value, the audio side the 0-16 one: 20 becomes (20 + 4) / 8 = 3.
    const output_type_volume_t out = {p_env->conidx, applet_a2dp_sink_audio_volume(volume)};
    audio_out(OUTPUT_TYPE_VOLUME, &out);
    PRINT("AVRCP Volume Changed: %d", volume);
    p_env->current_volume = volume;
    event(APPLET_A2DP_SINK_EVENT_VOL_CHANGED, &volume);
}

void cb_input_prov(uint16_t type, const void* p)
{
    if (p_env == NULL) {
        return;
    }
    // Only the two button types read this, with b[0] as the button number; the others work with p
    // NULL.
    const uint8_t* const b = static_cast<const uint8_t*>(p);
    switch (type) {
    case INPUT_TYPE_PLAY:
        play();
        break;
    case INPUT_TYPE_PAUSE:
        pause_or_stop(AVRCP_OP_PAUSE);
        break;
    case INPUT_TYPE_STOP:
        pause_or_stop(AVRCP_OP_STOP);
        break;
    case INPUT_TYPE_BUTTON_PRESS:
        if (b == NULL) {
            break;
        }
        if (b[0] == 0) {
            PRINT("Button 0 Pressed\n)");
            if (p_env->is_streaming) {
                pause_or_stop(AVRCP_OP_PAUSE);
            } else {
                play();
            }
        } else if (b[0] == 1) {
            PRINT("Button 1 Pressed\n)");
            const uint8_t v = p_env->current_volume;
            // Steps up by 10, stops at 127, then wraps: 10, 20, ... 120, 127, 10. The sum is an
            // int, so 120 + 10 = 130 is compared before it is narrowed to a byte.
            set_volume(v > kVolumeMax - 1 ? kVolumeStep
                                          : (uint8_t)(v + kVolumeStep > kVolumeMax ? kVolumeMax : v + kVolumeStep));
        }
        break;
    case INPUT_TYPE_BUTTON_LONG_PRESS:
        if (b == NULL) {
            break;
        }
        if (b[0] == 0) {
            PRINT("Button 0 Long Pressed\n)");
            pause_or_stop(AVRCP_OP_STOP);
        } else if (b[0] == 1) {
            PRINT("Button 1 Long Pressed\n)");
            // Mutes; the next short press steps from 0 to 10.
            set_volume(0);
        }
        break;
    default:
        break;
    }
}

void control(uint16_t type, const void* p_params)
{
    if (p_env == NULL) {
        return;
    }
    switch (type) {
    case APPLET_A2DP_SINK_STREAM_PLAY:
        play();
        break;
    case APPLET_A2DP_SINK_STREAM_PAUSE:
        pause_or_stop(AVRCP_OP_PAUSE);
        break;
    case APPLET_A2DP_SINK_STREAM_STOP:
        pause_or_stop(AVRCP_OP_STOP);
        break;
    case APPLET_A2DP_SINK_VOL_CHANGED:
        if (p_params != NULL) {
            avrcp_send_volume_changed(p_env->conidx, *static_cast<const uint8_t*>(p_params));
        }
        break;
    case APPLET_A2DP_SINK_FORWARD:
        avrcp_play_forward(p_env->conidx);
        break;
    case APPLET_A2DP_SINK_BACKWARD:
        avrcp_play_backward(p_env->conidx);
        break;
    default:
        break;
    }
}

// ---- A2DP stream ------------------------------------------------------------------------------

void cb_stream_opened(uint8_t conidx, uint8_t /*local_seid*/, uint8_t /*remote_seid*/)
{
    if (p_env == NULL) {
        return;
    }
    PRINT("Stream opened");
    // Later buttons and volume reports go to this link.
    p_env->conidx = conidx;
    // 2000 tenths of a millisecond tell the source that playback lags by 200 ms.
    a2dp_sink_send_delay_report(conidx, kDelayReport);
    // Takes the codec and configuration saved by cb_stream_configured, which therefore has to run
    // first; until then both are zero.
    const output_type_audio_config_t cfg = {p_env->media_codec, OUTPUT_AUDIO_DIR_OUTPUT, &p_env->codec_cfg};
    audio_out(OUTPUT_TYPE_AUDIO_CONFIG, &cfg);
}

uint8_t cb_stream_configure(uint8_t /*conidx*/, uint8_t /*seid*/, uint8_t media_codec,
                            const a2dp_codec_cfg_info_t* /*p_cfg*/)
{
    // Only logs here; the values are stored when cb_stream_configured reports them.
    if (p_env != NULL) {
        PRINT("Configure media_codec 0x%02X)", media_codec);
    }
    return 0;
}

void cb_stream_configured(uint8_t /*conidx*/, uint8_t /*seid*/, uint8_t media_codec,
                          const a2dp_codec_cfg_info_t* p_cfg, bool /*reconfigure*/)
{
    if (p_env == NULL || p_cfg == NULL) {
        return;
    }
    // Copied by value because cb_stream_opened and cb_stream_started hand out its address later.
    p_env->codec_cfg = *p_cfg;
    p_env->media_codec = media_codec;
    PRINT("Configured media_codec 0x%02X)", media_codec);
    // The sbc member has meaning only for this codec; another codec's configuration is stored but
    // not itemised.
    if (media_codec == A2DP_CODEC_SBC) {
        const a2dp_sbc_cfg_info_t* const s = &p_cfg->sbc;
        PRINT("   sampling rate: %d", (int)s->sampling_frequency);
        PRINT("   channel mode:  %d", s->channel_mode);
        PRINT("   block length:  %d", s->block_length);
        PRINT("   subbands:      %d", s->subbands);
        PRINT("   alloc method:  %d", s->alloc_method);
        PRINT("   min bitpool:   %d", s->min_bitpool);
        PRINT("   max bitpool:   %d", s->max_bitpool);
    }
}

void cb_stream_start_req(uint8_t conidx, uint8_t /*seid*/)
{
    if (p_env == NULL) {
        return;
    }
    PRINT("Start requested by peer");
    // Accepting does not mark the stream as running; is_streaming waits for cb_stream_started.
    a2dp_sink_stream_start_req_reply(conidx, A2DP_START_ACCEPT);
    event(APPLET_A2DP_SINK_EVENT_START_REQUESTED);
}

void cb_stream_started(uint8_t /*conidx*/, uint8_t /*seid*/)
{
    if (p_env == NULL) {
        return;
    }
    PRINT("Stream started");
    // Set before the event goes out, so a mediator that answers it with a pause request gets past
    // the test in pause_or_stop.
    p_env->is_streaming = true;
    // Zeroed so that fields not assigned below hold 0 instead of stack contents.
    output_type_audio_start_t start = {};
    start.codec_id[0] = OUTPUT_PROV_AUDIO_CODING_TRANSPARENT;
    start.a2dp_codec = p_env->media_codec;
    start.cfg = &p_env->codec_cfg;
    audio_out(OUTPUT_TYPE_AUDIO_START, &start);
    event(APPLET_A2DP_SINK_EVENT_STREAM_STARTED);
}

void stream_stopped(const char* p_line, uint16_t evt)
{
    if (p_env == NULL) {
        return;
    }
    // Suspend and close share this path and differ only in the console line and the event. The
    // flag is cleared before the event, so the mediator may ask for play from its handler.
    p_env->is_streaming = false;
    audio_out(OUTPUT_TYPE_AUDIO_STOP, NULL);
    PRINT("%s", p_line);
    event(evt);
}

void cb_stream_suspended(uint8_t /*conidx*/, uint8_t /*seid*/)
{
    stream_stopped("Stream pause", APPLET_A2DP_SINK_EVENT_STREAM_SUSPENDED);
}

void cb_stream_closed(uint8_t /*conidx*/, uint8_t /*seid*/)
{
    stream_stopped("Stream stop", APPLET_A2DP_SINK_EVENT_STREAM_CLOSED);
}

void cb_media_packet(uint8_t /*conidx*/, uint8_t /*seid*/, const a2dp_media_header_t* p_hdr, uint16_t length,
                     const uint8_t* p_data)
{
    if (p_env == NULL) {
        return;
    }
    if (p_env->p_output_intf_audio != NULL) {
        // The payload is not copied here, only its pointer passed on; a missing header gives
        // sequence number 0.
        const output_type_audio_data_t data = {length, p_data, p_hdr != NULL ? p_hdr->seq_num : (uint16_t)0};
        audio_out(OUTPUT_TYPE_AUDIO_DATA, &data);
    } else {
        PRINT("Data received: Length = %d", length);
    }
}

// Filled by position, so the order has to follow a2dp_sink_cb_t; NULL marks callbacks this applet
// does not take.
const a2dp_sink_cb_t kA2dpCbs = {cb_stream_opened,    NULL,           NULL,
                                 cb_stream_configure, cb_stream_configured, cb_stream_start_req,
                                 cb_stream_started,   cb_stream_suspended,  cb_stream_closed,
                                 cb_media_packet,     NULL};

// ---- AVRCP --------------------------------------------------------------------------------------

void ask_play_status(uint8_t conidx)
{
    PRINT("AVRCP - Get Play Status");
    avrcp_get_play_status(conidx);
}

// The lowest wanted event the peer supports is enabled next; with none
// left, the play status is asked.
void enable_next_event(uint8_t conidx)
{
    const uint16_t left = p_env->supported_events_bf;
    // Also guards the loop below, which would never find a set bit in 0.
    if (left == 0) {
        ask_play_status(conidx);
        return;
    }
    uint8_t id = 0;
    // A full mask of 0x3244 gives 2; cb_notification_state clears that bit, leaving 0x3240, and
    // the following calls give 6, 9, 12 and 13.
    while ((left & (1u << id)) == 0) {
        id++;
    }
    avrcp_enable_notifications(conidx, id);
}

void cb_established(uint8_t conidx)
{
    if (p_env == NULL) {
        return;
    }
    PRINT("AVRCP - Established");
    avrcp_set_max_num_fragments(conidx, 10);
    PRINT("AVRCP - Get Supported Event");
    // The answers arrive one id at a time in cb_supported_event, and cb_done marks the end of the
    // list.
    avrcp_get_supported_events(conidx);
}

void cb_terminated(uint8_t /*conidx*/)
{
    if (p_env != NULL) {
        PRINT("AVRCP - Terminated");
    }
}

void cb_supported_event(uint8_t /*conidx*/, uint8_t event_id)
{
    if (p_env == NULL) {
        return;
    }
    PRINT("AVRCP - Supported Event ID: %s (%d)", name_of(kEventNames, event_id), event_id);
    // The mask has 16 bits, so a higher id is logged but not kept.
    if (event_id < 16) {
        p_env->supported_events_bf |= (uint16_t)(1u << event_id);
    }
}

void cb_done(uint8_t conidx, uint8_t operation, uint16_t /*status*/)
{
    if (p_env == NULL) {
        return;
    }
    PRINT("AVRCP - Done: %s (%d)", name_of(kOperationNames, operation), operation);
    if (operation == AVRCP_OPERATION_GET_EVENT_IDS) {
        // Applied once the whole list is in: a peer that reported 0x2006 leaves 0x2004, so events
        // 2 and 13 are enabled. With no overlap the chain goes straight to the play status.
        p_env->supported_events_bf &= p_env->needed_events_bf;
        enable_next_event(conidx);
    } else if (operation == AVRCP_OPERATION_SET_SHUFFLE_MODE) {
        PRINT("AVRCP - Set repeat mode");
        // Sent only once the shuffle request is done; this is the last step, and its own
        // completion is just logged.
        avrcp_set_repeat_mode(conidx, AVRCP_SETTING_OFF);
    }
}

void cb_notification_state(uint8_t conidx, uint8_t event_id, bool enabled)
{
    if (p_env == NULL) {
        return;
    }
    PRINT("AVRCP - Event ID: %s (%d) - %s", name_of(kEventNames, event_id), event_id, enabled ? "Enabled" : "Disabled");
    // Only an enable report moves the chain on.
    if (!enabled) {
        return;
    }
    if (event_id < 16) {
        // Left set, this bit would make enable_next_event request the same id again, and the chain
        // would not advance.
        p_env->supported_events_bf &= (uint16_t)~(1u << event_id);
    }
    enable_next_event(conidx);
}

void cb_play_status(uint8_t conidx, uint32_t length_ms, uint32_t position_ms, uint8_t status)
{
    if (p_env == NULL) {
        return;
    }
    if (status == AVRCP_PLAY_STATUS_STOPPED) {
        PRINT("AVRCP - Play Status - Stopped");
    } else if (status == AVRCP_PLAY_STATUS_ERROR) {
        PRINT("AVRCP - Play Status - Error");
    } else {
        // Any status but the two above is printed with its number; times are cut to whole seconds,
        // so 65500 ms shows as 65s.
        PRINT("AVRCP - Play Status - Playing (%d) - %ds/%ds", status, (int)(position_ms / 1000),
              (int)(length_ms / 1000));
    }
    // Done for every status, so a stopped player or an error does not halt the chain before
    // shuffle and repeat.
    p_env->play_status_known = true;
    PRINT("AVRCP - Set shuffle mode");
    avrcp_set_shuffle_mode(conidx, AVRCP_SETTING_OFF);
}

void cb_event(uint8_t conidx, uint8_t event_id)
{
    if (p_env == NULL) {
        return;
    }
    PRINT("AVRCP - Event: %s (%d)", name_of(kEventNames, event_id), event_id);
    // A track change that comes before the first play status is only logged, so no fetch starts in
    // the middle of the event setup.
    if (event_id == AVRCP_EVENT_TRACK_CHANGED && p_env->play_status_known) {
        avrcp_get_now_playing_info(conidx);
    }
}

void cb_now_playing_item(uint8_t /*conidx*/, uint8_t id, uint16_t size, const uint8_t* p_data)
{
    // The console line is this callback's only result, so without a console the formatting is
    // skipped.
    if (p_env == NULL || p_env->p_output_intf == NULL) {
        return;
    }
    char value[kTextMax + 1];
    const char* p_name = "???";
    value[0] = '\0';
    if (id == AVRCP_NP_DURATION || id == AVRCP_NP_TOTAL_TRACKS) {
        p_name = id == AVRCP_NP_DURATION ? "Duration" : "Total tracks";
        // A number shorter than its field is not read.
        uint32_t v = 0;
        if (p_data == NULL || size < sizeof v) {
            PRINT("AVRCP - Now Playing (%s): invalid size %d", p_name, size);
            return;
        }
        // memcpy avoids a direct 32-bit read from a byte pointer that may not be aligned.
        memcpy(&v, p_data, sizeof v);
        if (id == AVRCP_NP_DURATION) {
            // The duration comes in milliseconds: 215000 gives "215s".
            snprintf(value, sizeof value, "%lus", (unsigned long)(v / 1000));
        } else {
            snprintf(value, sizeof value, "%d", p_data[0]);
        }
    } else {
        switch (id) {
        case AVRCP_NP_TITLE: p_name = "Title"; break;
        case AVRCP_NP_ARTIST: p_name = "Artist"; break;
        case AVRCP_NP_ALBUM: p_name = "Album"; break;
        case AVRCP_NP_GENRE: p_name = "Genre"; break;
        default: break;
        }
        // One byte stays free for the terminator: a 300-byte title is cut to 255 bytes with the
        // zero at value[255]. A NULL pointer or size 0 gives an empty text.
        const size_t n = p_data == NULL ? 0 : (size < kTextMax ? size : kTextMax);
        if (n != 0) {
            memcpy(value, p_data, n);
        }
        value[n] = '\0';
    }
    PRINT("AVRCP - Now Playing (%s): %s", p_name, value);
}

void cb_volume_set(uint8_t conidx, uint8_t volume)
{
    if (p_env == NULL) {
        return;
    }
    PRINT("AVRCP Volume Set: %d", volume);
    const output_type_volume_t out = {conidx, applet_a2dp_sink_audio_volume(volume)};
    // The peer chose this volume, so it goes to the audio side but is not reported back to the
    // peer.
    audio_out(OUTPUT_TYPE_VOLUME, &out);
    // The volume the peer set is ours now: the next button step starts there.
    p_env->current_volume = volume;
}

void cb_volume_changed(uint8_t /*conidx*/, uint8_t volume)
{
    if (p_env == NULL) {
        return;
    }
    PRINT("AVRCP Volume Changed: %d", volume);
    p_env->current_volume = volume;
    // Unlike cb_volume_set, this path tells the mediator and sends nothing to the audio provider.
    event(APPLET_A2DP_SINK_EVENT_VOL_CHANGED, &volume);
}

void cb_battery_status(uint8_t /*conidx*/, uint8_t status)
{
    if (p_env != NULL) {
        PRINT("AVRCP Battery Status: %d", status);
    }
}

void cb_button_pressed(uint8_t /*conidx*/, uint8_t op_id)
{
    if (p_env != NULL) {
        PRINT("AVRCP Button Pressed (button_id = 0x%02X)", op_id);
    }
}

void cb_button_released(uint8_t /*conidx*/, uint8_t op_id)
{
    if (p_env != NULL) {
        PRINT("AVRCP Button Released (button_id = 0x%02X)", op_id);
    }
}

// Also filled by position, in the order of avrcp_cb_t.
const avrcp_cb_t kAvrcpCbs = {cb_established,     cb_terminated,    cb_button_pressed, cb_button_released,
                              cb_volume_set,      cb_volume_changed, cb_battery_status, NULL,
                              cb_play_status,     cb_now_playing_item, cb_supported_event, cb_notification_state,
                              cb_done,            cb_event};

// ---- component contract ---------------------------------------------------------------------

void configure(const void* /*p_cfg*/, component_cb_event cb_event_mediator)
{
    // After a radio recovery the heap has been emptied, so the old block is not freed here; the
    // pointer is simply replaced.
    p_env = static_cast<applet_a2dp_sink_env_t*>(ke_malloc_user(sizeof(applet_a2dp_sink_env_t), KE_MEM_PROFILE));
    if (p_env == NULL) {
        return;
    }
    // This clears the provider pointers too, so each configure has to be followed by a new bind.
    memset(p_env, 0, sizeof *p_env);
    p_env->current_volume = kInitialVolume;
    // The zeroing leaves 0 here, which set_volume would take for a link.
    p_env->conidx = kNoLink;
    p_env->cb_mediator_event = cb_event_mediator;
    // Has to precede the first press, which starts this timer to get its release.
    co_timer_config(&p_env->timer, cb_release_button);
    const a2dp_sink_cfg_t a2dp_cfg = {"ZV A2DP Sink Service", "ZV A2DP Sink Provider Service"};
    a2dp_sink_add_profile(&a2dp_cfg, 1, &kA2dpCbs);
    const a2dp_sbc_capa_t capa = {A2DP_SBC_FREQ_44100, A2DP_SBC_MODE_JOINT, A2DP_SBC_BLOCKS_16,
                                  A2DP_SBC_SUBBANDS_8, A2DP_SBC_ALLOC_LOUDNESS, 2, 53};
    a2dp_sink_add_sbc_stream_endpoint(&capa, &p_env->sbc_seid);
    const avrcp_cfg_t avrcp_cfg = {AVRCP_CATEGORY_PLAYER_RECORDER,  AVRCP_CATEGORY_MONITOR_AMPLIFIER,
                                   "ZV AVRCP Controller Service",   "ZV AVRCP Controller Service Provider",
                                   "ZV AVRCP Target Service",       "ZV AVRCP Target Service Provider"};
    avrcp_add_profile(&avrcp_cfg, 1, &kAvrcpCbs);
    p_env->needed_events_bf = kNeededEvents;
}

void bind(uint8_t type, const void* p_intf)
{
    // A bind before configure, or after a failed allocation, is ignored and not remembered.
    if (p_env == NULL || p_intf == NULL) {
        return;
    }
    switch (type) {
    case COMPONENT_TYPE_INPUT_PROVIDER:
        static_cast<const input_prov_intf_t*>(p_intf)->registrate(kComponentId, cb_input_prov);
        break;
    case COMPONENT_TYPE_OUTPUT_PROVIDER:
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
        break;
    case APPLET_A2DP_SINK_OUTPUT_PROV_AUDIO:
        // Until this is set, audio_out drops its messages and cb_media_packet logs packet lengths
        // instead.
        p_env->p_output_intf_audio = static_cast<const output_prov_intf_t*>(p_intf);
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" const component_mediator_intf_t applet_a2dp_sink_mediator_intf = {configure, control, bind};

extern "C" uint8_t applet_a2dp_sink_audio_volume(uint8_t avrcp_volume)
{
    // Adding 4 before the division rounds to the nearest: 3 gives 0, 4 gives 1, 12 gives 2 and 127
    // gives 131 / 8 = 16. The sum is computed as unsigned int, so even 255 does not wrap.
    return (uint8_t)((avrcp_volume + 4u) / 8u);
}
