/*
 * The audio device of the LE Audio unicast server (cis_acceptor_fw).
 *
 * From the LE audio configuration record it builds one pipeline:
 *   downlink (direction bit 1): LeAudioSrc -> Lc3Decoder -> Gain -> Convert
 *     -> AdevSinkI2s0, the LC3 frames of the connected isochronous streams
 *     decoded and played as two channels on I2S 0;
 *   uplink (direction bit 2): AdevSrcPdm -> Lc3Encoder -> LeAudioSink, PDM 0
 *     captured, encoded and handed to app_le_audio_pull_from_codec (this
 *     image's factory has no "adevsrc": a configuration with the uplink bit
 *     fails to build here).
 * A null configuration is stereo, 48000 Hz, 480 samples, 16 bits, both
 * directions. A device made with the dongle flag cannot build its graph
 * (2): the dongle graph mixes two sources through a "mixer" element, which
 * no factory offers.
 *
 * Frame clock: general timer 0, counting the PLL post-divider (24576 counts
 * per ms), one need-data message per compare match. init configures it and
 * enables its interrupt without starting it; the first SDU the source
 * element accepts after init starts it, after a delay of the smaller of
 * 12 x fd + 1750, 35 x fd and 2800 microseconds (fd the frame duration in
 * 0.1 ms), having queued one need-data notice itself; deinit stops it.
 *
 * Received SDUs go through two connection slots (ISO handles) that follow the
 * data path's start and stop reports across device lifetimes. The first 30
 * SDUs after a slot is (re)armed are given back unplayed; so is an SDU
 * without a slot or without a source element. A slot names the source
 * element only while a graph exists.
 *
 * Results: those of Device (audio_device.h); play, pause and stop log
 * "LE audio start\r\n", "LE audio pause\r\n", "LE audio stop\r\n" (and the
 * matching "... fail" line on a refusal).
 *
 * Contexts: init, deinit, play, pause, stop in the audio task;
 * app_le_iso_pkt_recv_callback and app_le_iso_conn_state_callback in the
 * radio task (the first SDU's delay is a busy wait there of at most
 * 2800 us); zv_timer00_isr in the TIMER0 interrupt (priority 0x40).
 */
#ifndef LE_AUDIO_DEVICE_H
#define LE_AUDIO_DEVICE_H

#include <stdint.h>

#include "audio_device.h"
#include "audio_le.h"
#include "aust_msg_element.h"

/* SDUs given back after each (re)arming of a connection slot. */
#define LE_AUDIO_DROP_PACKETS 30u
/* Counts of timer 0 per millisecond (the PLL post-divider, 24.576 MHz). */
#define LE_AUDIO_TIMER_COUNTS_PER_MS 24576.0f
/* TIMER0's interrupt line and its priority (CMSIS value 4: 0x40). */
#define LE_AUDIO_TIMER_IRQ 109
#define LE_AUDIO_TIMER_PRIORITY 4u

/* One connection slot. */
typedef struct connection_info_s {
    uint16_t conhdl;            /* ISO connection handle; 0: free */
    uint16_t drop_packet_count; /* SDUs dropped since armed, up to 30 */
    class LeAudioSrcElement* src;
} con_info_t;

class LeAudioDevice : public Device {
public:
    LeAudioDevice();
    explicit LeAudioDevice(bool is_dongle);
    ~LeAudioDevice() override = default;

    /* init(nullptr). */
    int init() override;
    /* Builds the graph of config (null: the defaults above) when none
       exists; 0 with a graph already there. */
    int init(const audio_config_t* config);
    int deinit() override;
    int play() override;
    int pause() override;
    int stop() override;

private:
    int create_le_audio_graph(const audio_config_t* config);
    int destroy_le_audio_graph();

    MsgElement* lc3decoder;
    MsgElement* lc3decoder1; /* dongle graph only: never built */
    MsgElement* gain;
    MsgElement* mixer;       /* dongle graph only: never built */
    MsgElement* convert;
    MsgElement* adevsink_i2s0;
    MsgElement* adevsrc;
    MsgElement* lc3encoder;
    bool dongle;
};

extern "C" {

/* One received ISO SDU of conhdl (length 0: lost or invalid, p_sdu then
   unused; data without a handle counts as lost, as nothing would own it
   while it waits to be decoded); priv is the packet's handle, given back through
   audio_bt_pkt_free when the SDU is not delivered (a delivered one belongs
   to the source element). Radio task. */
void app_le_iso_pkt_recv_callback(uint8_t* p_sdu, uint16_t length, void* priv, uint16_t conhdl);

/* The stream of conhdl starts (true) or stops (false); handle 0 is
   ignored. Radio task. */
void app_le_iso_conn_state_callback(uint16_t conhdl, bool state);

/* TIMER0's interrupt handler: one frame is due. */
void zv_timer00_isr(void);

/* Where encoded uplink frames go; this default discards them. */
void app_le_audio_pull_from_codec(uint8_t* p_buffer, uint16_t length);
}

#endif /* LE_AUDIO_DEVICE_H */
