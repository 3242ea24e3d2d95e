/*
 * Turns start and stop requests into events whose callbacks build and tear down one playback
 * device, so the requesting task leaves the device itself to the callbacks. A request registers
 * both callbacks on first use, raises its event and returns 0 whatever the callback later
 * achieves. The device pointer carries the state between the two callbacks: null lets a start
 * build, non-null gives a stop something to delete.
 */
#include "audio_a2dp_sink.h"

#include "a2dp_sink_device.h"
#include "acore_event.h"
#include "audio_volume.h"
#include "zv_util_stdio.h"

namespace {

A2dpSinkDevice* a2dp_sink_device = nullptr;
bool a2dp_sink_event_registered = false;

void a2dp_sink_play(void* arg)
{
    (void)arg;
    // Cleared before the work, so a start requested during the build stays pending: its pass only
    // prints if the device exists, and tries again if the build failed.
    audio_event_clear(AUDIO_EVENT_A2DP_SINK_START);
    if (a2dp_sink_device != nullptr) {
        zv_util_stdio_printf("audio a2dp sink device already initialised\r\n");
        return;
    }
    A2dpSinkDevice* const device = new A2dpSinkDevice();
    if (device == nullptr) {
        /* The C heap is full (-1): no device, a later start tries again. */
        zv_util_stdio_printf("audio a2dp sink init fail %d\r\n", -1);
        return;
    }
    a2dp_sink_device = device;
    int r = device->init();
    if (r != DEVICE_OK) {
        zv_util_stdio_printf("audio a2dp sink init fail %d\r\n", r);
        (void)device->deinit();
        delete device;
        a2dp_sink_device = nullptr;
        return;
    }
    r = device->play();
    if (r != DEVICE_OK) {
        zv_util_stdio_printf("audio a2dp sink play fail %d\r\n", r);
        return;
    }
    audio_set_volume(audio_get_volume());
}

void a2dp_sink_stop(void* arg)
{
    (void)arg;
    audio_event_clear(AUDIO_EVENT_A2DP_SINK_STOP);
    A2dpSinkDevice* const device = a2dp_sink_device;
    if (device == nullptr) {
        zv_util_stdio_printf("audio a2dp sink device not initialised\r\n");
        return;
    }
    // Failures here and in deinit are printed but do not end the stop, so the pointer still
    // becomes null and the next start can build.
    int r = device->stop();
    if (r != DEVICE_OK) {
        zv_util_stdio_printf("audio a2dp sink stop fail %d\r\n", r);
    }
    r = device->deinit();
    if (r != DEVICE_OK) {
        zv_util_stdio_printf("audio a2dp sink deinit fail %d\r\n", r);
    }
    delete device;
    a2dp_sink_device = nullptr;
}

void register_events()
{
    if (!a2dp_sink_event_registered) {
        a2dp_sink_event_registered = true;
        (void)audio_event_callback_set(AUDIO_EVENT_A2DP_SINK_START, a2dp_sink_play, nullptr);
        (void)audio_event_callback_set(AUDIO_EVENT_A2DP_SINK_STOP, a2dp_sink_stop, nullptr);
    }
}

} // namespace

extern "C" {

int audio_a2dp_sink_play(void)
{
    register_events();
    audio_event_set(AUDIO_EVENT_A2DP_SINK_START);
    return 0;
}

int audio_a2dp_sink_stop(void)
{
    register_events();
    audio_event_set(AUDIO_EVENT_A2DP_SINK_STOP);
    return 0;
}

} // extern "C"
