/*
 * The LE Audio source of the unicast playback graph: each received SDU is
 * queued without a copy, as a "btbuffer" (BtBuffer) in the next slot that
 * refers to the packet and holds its handle; the packet goes back to the
 * Bluetooth data path through audio_bt_pkt_free when the buffer is released
 * (by the decoder, by the slot's next use, or when the pipeline stops). A
 * packet the element cannot take is returned at once. Every packet handed in
 * is thus returned exactly once, whatever the path.
 *
 * handleLeAudioPacket runs in the radio task. cis_acceptor_fw only.
 */
#ifndef AUST_LE_AUDIO_SRC_ELEMENT_H
#define AUST_LE_AUDIO_SRC_ELEMENT_H

#include <stdint.h>

#include "aust_audio_codec.h"
#include "aust_bt_queue_element.h"

#define LE_AUDIO_SRC_ERR_NOT_PLAYING 0x03000112u
#define LE_AUDIO_SRC_ERR_IN_QUEUE 0x03000113u

class LeAudioSrcElement : public BtQueueElement {
public:
    LeAudioSrcElement() : codec_type_(AUDIO_CODEC_LC3) {}
    /* Empties a ring still held (an element deleted while playing),
       returning its packets. */
    ~LeAudioSrcElement() override;

    /* 0: queued. LE_AUDIO_SRC_ERR_NOT_PLAYING outside PLAY and
       LE_AUDIO_SRC_ERR_IN_QUEUE (logged) when the ring is full: the packet
       has been returned (priv 0: there is nothing to return). */
    uint32_t handleLeAudioPacket(const uint8_t* sdu, uint16_t length, int priv);

    void fillBuffer(AustBuffer* buffer, const uint8_t* payload, uint32_t offset, uint32_t size, int priv) override;
    bool initQueue() override;
    void deinitQueue() override;

private:
    uint32_t codec_type_; /* AudioCodec */
};

#endif /* AUST_LE_AUDIO_SRC_ELEMENT_H */
