/*
 * Runs a call's audio from two events, with the codec and packet size travelling beside the
 * request in g_audio_config. They are read when the start callback runs, not when the request is
 * made, so the record has to be filled before audio_hfp_play and left unchanged until the device
 * is built.
 */
#include "audio_hfp_hf.h"

#include <string.h>

#include "acore_event.h"
#include "audio_volume.h"
#include "hfp_hf_device.h"
#include "zv_util_stdio.h"

audio_config_t g_audio_config = {};

namespace {

HfpDevice* hfp_device = nullptr;
bool hfp_hf_event_registered = false;

void hfp_hf_play(void* arg)
{
    (void)arg;
    audio_event_clear(AUDIO_EVENT_HFP_HF_START);
    if (hfp_device != nullptr) {
        zv_util_stdio_printf("audio hfp device already start\r\n");
        return;
    }
    HfpDevice* const device = new HfpDevice();
    if (device == nullptr) {
        /* The C heap is full (-1): no device, a later start tries again. */
        zv_util_stdio_printf("audio hfp prepare fail %d\r\n", -1);
        return;
    }
    hfp_device = device;
    int r = device->init(g_audio_config.codec_id, g_audio_config.packet_size);
    if (r != DEVICE_OK) {
        zv_util_stdio_printf("audio hfp prepare fail %d\r\n", r);
        (void)device->deinit();
        delete device;
        hfp_device = nullptr;
        return;
    }
    r = device->play();
    if (r != DEVICE_OK) {
        zv_util_stdio_printf("audio hfp hf play fail %d\r\n", r);
    }
    audio_set_volume(audio_get_volume());
}

void hfp_hf_stop(void* arg)
{
    (void)arg;
    audio_event_clear(AUDIO_EVENT_HFP_HF_STOP);
    HfpDevice* const device = hfp_device;
    // This return comes before the memset below, so a stop without a device leaves g_audio_config
    // as the glue stored it.
    if (device == nullptr) {
        zv_util_stdio_printf("audio hfp device already stop\r\n");
        return;
    }
    const int r = device->deinit();
    if (r != DEVICE_OK) {
        zv_util_stdio_printf("audio hfp hf stop fail %d\r\n", r);
    }
    delete device;
    hfp_device = nullptr;
    // Also sets ongoing to false. A start without fresh values then passes codec 0 to init, which
    // is neither 2 nor 5, so no device results.
    memset(&g_audio_config, 0, sizeof(g_audio_config));
}

void register_events()
{
    if (!hfp_hf_event_registered) {
        hfp_hf_event_registered = true;
        (void)audio_event_callback_set(AUDIO_EVENT_HFP_HF_START, hfp_hf_play, nullptr);
        (void)audio_event_callback_set(AUDIO_EVENT_HFP_HF_STOP, hfp_hf_stop, nullptr);
    }
}

} // namespace

extern "C" {

int audio_hfp_play(void)
{
    // Either request may come first, so both make sure the callbacks are in place before raising
    // an event.
    register_events();
    audio_event_set(AUDIO_EVENT_HFP_HF_START);
    return 0;
}

int audio_hfp_stop(void)
{
    register_events();
    audio_event_set(AUDIO_EVENT_HFP_HF_STOP);
    return 0;
}

} // extern "C"
