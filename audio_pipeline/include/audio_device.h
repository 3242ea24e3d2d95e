/*
 * The audio device of a Bluetooth audio profile: one object that builds one
 * streamer pipeline from the element factory, steps it through its states,
 * feeds it from Bluetooth and tears it down. The control layer of each
 * profile creates, drives and deletes its device in the audio task, only
 * through this interface.
 *
 * The object holds only its virtual-table pointer; every operation of a
 * derived device is in these slots, in this order: the two destructors
 * (complete object, deleting), init, deinit, play, pause, stop. The
 * destructors release nothing: the control layer calls deinit first, then
 * deletes the device.
 *
 * Results of every device:
 *   0                         success, also every call without a graph
 *                             (and init with one already built)
 *   DEVICE_ERR_GRAPH (2)      the graph could not be built; nothing of it
 *                             is left
 *   DEVICE_ERR_STATE (3)      the pipeline refused a state change
 * deinit returns the graph destructor's result (0).
 *
 * Memory: devices come from the C heap (new gives null when it is full).
 * Contexts: the audio task only.
 */
#ifndef AUDIO_DEVICE_H
#define AUDIO_DEVICE_H

#include <stddef.h>
#include <stdlib.h>

#define DEVICE_OK 0
#define DEVICE_ERR_GRAPH 2
#define DEVICE_ERR_STATE 3

class Device {
public:
    virtual ~Device() = default;

    /* Builds the graph and readies the need-data clocking. */
    virtual int init() = 0;
    /* Steps the pipeline to IDLE and destroys the graph. */
    virtual int deinit() = 0;
    /* Request STATE_PLAY, STATE_PAUSE, STATE_IDLE. */
    virtual int play() = 0;
    virtual int pause() = 0;
    virtual int stop() = 0;

    /* Devices live on the C heap; new yields null, constructing nothing,
       when it is exhausted. */
    static void* operator new(size_t size) noexcept { return malloc(size); }
    static void operator delete(void* ptr) noexcept { free(ptr); }

protected:
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
};

static_assert(sizeof(Device) == sizeof(void*), "a device base holds only its virtual-table pointer");

#endif /* AUDIO_DEVICE_H */
