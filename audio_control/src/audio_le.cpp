#include "audio_le.h"

#include <atomic>

#include "acore_event.h"
#include "audio_volume.h"
#include "le_audio_device.h"
#include "zv_util_stdio.h"

namespace {

audio_config_t g_audio_config = {};
LeAudioDevice* le_audio_device = nullptr;
bool le_audio_event_registered = false;
bool le_is_dongle = false;
/* A stop requested and not yet handled by the audio task; written by both
   tasks. */
std::atomic<bool> le_stop_pending{false};

bool valid_bps(uint16_t bps)
{
    return bps == APP_LE_AUDIO_BPS_16 || bps == APP_LE_AUDIO_BPS_24 || bps == APP_LE_AUDIO_BPS_32;
}

bool valid_rate(uint32_t rate)
{
    static const uint32_t kRates[] = {8000u, 16000u, 24000u, 32000u, 44100u, 48000u};
    for (uint32_t r : kRates) {
        if (r == rate) {
            return true;
        }
    }
    return false;
}

/* The device is gone after a failed start (fmt names the step and takes
   its result); a later start request builds afresh. */
void discard_device(const char* fmt, int r)
{
    (void)zv_util_stdio_printf(fmt, r);
    (void)le_audio_device->deinit();
    delete le_audio_device;
    le_audio_device = nullptr;
    // The callers return straight after this call, so the failure paths have their event cleared
    // here.
    audio_event_clear(AUDIO_EVENT_LE_AUDIO_START);
}

void le_audio_play(void* arg)
{
    (void)arg;
    if (le_audio_device != nullptr) {
        (void)zv_util_stdio_printf("audio le_audio device already prepared\r\n");
    } else {
        /* le_audio_prepare */
        le_audio_device = new LeAudioDevice(le_is_dongle);
        if (le_audio_device == nullptr) {
            /* The C heap is exhausted: nothing was made, a later request
               tries again. */
            (void)zv_util_stdio_printf("audio le_audio prepare fail %d\r\n", -1);
            audio_event_clear(AUDIO_EVENT_LE_AUDIO_START);
            return;
        }
        const int r = le_audio_device->init(audio_le_config_get());
        if (r != 0) {
            discard_device("audio le_audio prepare fail %d\r\n", r);
            return;
        }
    }
    // Reached with a new or an existing device, and a failure discards either one: a failed replay
    // also ends the device that was there before.
    const int r = le_audio_device->play();
    if (r != 0) {
        discard_device("audio le_audio play fail %d\r\n", r);
        return;
    }
    audio_set_volume(audio_get_volume());
    audio_event_clear(AUDIO_EVENT_LE_AUDIO_START);
}

void le_audio_stop(void* arg)
{
    (void)arg;
    if (le_audio_device != nullptr) {
        /* deinit steps the pipeline to IDLE itself. */
        const int r = le_audio_device->deinit();
        if (r != 0) {
            (void)zv_util_stdio_printf("audio le_audio stop fail %d\r\n", r);
        }
        delete le_audio_device;
        le_audio_device = nullptr;
    }
    audio_event_clear(AUDIO_EVENT_LE_AUDIO_STOP);
    le_stop_pending.store(false, std::memory_order_release);
}

void audio_event_register()
{
    if (!le_audio_event_registered) {
        (void)audio_event_callback_set(AUDIO_EVENT_LE_AUDIO_START, le_audio_play, nullptr);
        (void)audio_event_callback_set(AUDIO_EVENT_LE_AUDIO_STOP, le_audio_stop, nullptr);
        le_audio_event_registered = true;
    }
}

} // namespace

extern "C" {

int audio_le_config_set(const audio_config_t* config)
{
    if (config == nullptr) {
        return -1;
    }
    if (valid_bps(config->bps_out)) {
        g_audio_config.bps_out = config->bps_out;
    }
    if (config->channel_mode <= JOINT_STEREO) {
        g_audio_config.channel_mode = config->channel_mode;
    }
    // Bits outside the mask are dropped: dir 5 stores 1, while dir 4 masks to 0 and keeps the old
    // directions.
    if ((config->dir & APP_LE_AUDIO_DIR_MASK) != 0u) {
        g_audio_config.dir = config->dir & APP_LE_AUDIO_DIR_MASK;
    }
    if (valid_rate(config->sampling_rate)) {
        g_audio_config.sampling_rate = config->sampling_rate;
    }
    // Zero is a legal "not set" here, so both fields are overwritten unchecked; a caller changing
    // only one must fill in the other too.
    g_audio_config.frame_dms = config->frame_dms;
    g_audio_config.bit_rate = config->bit_rate;
    return 0;
}

audio_config_t* audio_le_config_get(void) { return &g_audio_config; }

void audio_le_config_delete(le_audio_dir_bf_e dir)
{
    // From dir 3, deleting 1 leaves 2 and the other fields stand; deleting 2 next leaves 0 and
    // clears everything. A record already without a direction is cleared by any call.
    const uint32_t left = g_audio_config.dir & ~((uint32_t)dir & APP_LE_AUDIO_DIR_MASK);
    if (left == 0u) {
        g_audio_config = audio_config_t{};
    }
    g_audio_config.dir = left;
}

int audio_le_audio_play(void)
{
    (void)zv_util_stdio_printf("audio le normal play\r\n");
    // Read only when a device is created, so it is set before the event is raised; replaying an
    // existing device does not look at it.
    le_is_dongle = false;
    audio_event_register();
    audio_event_set(AUDIO_EVENT_LE_AUDIO_START);
    return 0;
}

int audio_le_audio_stop(void)
{
    audio_event_register();
    le_stop_pending.store(true, std::memory_order_release);
    /* A start the audio task has not handled yet is void: the scheduler runs
       the stop before the start, which would otherwise build a device after
       the stop and leave it playing. */
    audio_event_clear(AUDIO_EVENT_LE_AUDIO_START);
    audio_event_set(AUDIO_EVENT_LE_AUDIO_STOP);
    return 0;
}

bool audio_le_audio_stop_pending(void) { return le_stop_pending.load(std::memory_order_acquire); }
}
