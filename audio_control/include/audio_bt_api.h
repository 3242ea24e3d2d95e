/*
 * The way received Bluetooth packets go back to their owner: the radio task
 * registers the data path's release function while streaming, and the audio
 * side (the LE Audio device, the LE Audio source element, the Bluetooth
 * buffer) hands every packet it is done with to audio_bt_pkt_free.
 *
 * The callback is written by the radio task and read from both tasks without
 * a lock: audio_bt_pkt_free reads it once, so a concurrent unregister either
 * still gets the packet to the old callback or leaves it alone, never a call
 * through a null pointer.
 */
#ifndef AUDIO_BT_API_H
#define AUDIO_BT_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*bt_pkt_free_cb)(uint8_t* pkt);

/* Replaces any earlier callback. */
void audio_register_bt_pkt_free_cb(bt_pkt_free_cb cb);
void audio_unregister_bt_pkt_free_cb(void);

/* Hands pkt to the callback and returns 0; without one does nothing and
   returns -1. */
int audio_bt_pkt_free(uint8_t* pkt);

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_BT_API_H */
