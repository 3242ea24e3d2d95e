/*
 * The A2DP sink's audio control (dualmode_media_fw): the Bluetooth audio
 * glue asks for the start and the stop of the stream's playback, and the
 * audio task creates or deletes the A2DP sink device (a2dp_sink_device.h)
 * on the events AUDIO_EVENT_A2DP_SINK_START and AUDIO_EVENT_A2DP_SINK_STOP.
 *
 * One device at most: a start while it exists changes nothing but a print,
 * a stop always ends with none. A start whose graph fails to build leaves
 * no device (a later start tries again); a failed play leaves the device
 * for the next stop. A started device gets the stored volume. The prints
 * go to the print channel.
 *
 * The requests run in any task (the radio task's glue); the events'
 * callbacks, registered by the first request, in the audio task.
 */
#ifndef AUDIO_A2DP_SINK_H
#define AUDIO_A2DP_SINK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Request a start or a stop; 0. */
int audio_a2dp_sink_play(void);
int audio_a2dp_sink_stop(void);

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_A2DP_SINK_H */
