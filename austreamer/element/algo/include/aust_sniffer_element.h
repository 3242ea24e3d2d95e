/*
 * The tuning bridge: a pad-less algorithm element that connects its
 * pipeline to the tuning tool. From IDLE_TO_READY to READY_TO_IDLE it is the
 * tuning message manager's message handler and the configuration store's
 * check and notify hook, and turns what arrives there into bus messages of
 * its pipeline, which the algorithm and audio device elements act on:
 *
 *   MSG_SNIFFER / MSG_BYPASS pairs {object id, value}
 *       one MSG_SNIFFER_ACTIVATE / MSG_ALGO_BYPASS, one property per object
 *       (key: the id in decimal; value: its value bytes in pair order, a
 *       counted byte string). Pairs taken into an earlier object's group get
 *       the object byte 0xFF in the caller's buffer. Only whole pairs count.
 *   MSG_PROMPT records of 14 bytes (type, index, frequency in Hz and
 *       duration in ms as big-endian u16, address and length as big-endian
 *       u32): one MSG_PROMPT_START per whole record, each field a decimal
 *       property ("type", "index", "frequency", "duration", "address",
 *       "length").
 *   a configuration change
 *       MSG_ALGO_PARAM_UPDATE keyed (empty value) by the object owning the
 *       record: gain 9 -> "7", PDM 211 -> "5", speakers 212, 213 -> "6",
 *       any other -> "27". Every change is accepted.
 * Other tool message types answer 1 and change nothing.
 *
 * The manager and the store keep one registration each: a second sniffer
 * reaching READY takes them over, and either one's READY_TO_IDLE removes
 * them. An element destroyed while it holds them removes them first.
 *
 * Object OBJ_ACORE_DSP (16), no accounting module; no pads. The callbacks
 * run in the task of the request or the change; messages are made and filled
 * inside the streamer's task critical section and published on the
 * element's bus, which delivers them in the audio task.
 * dualmode_media_fw and handsfree_fw.
 */
#ifndef AUST_SNIFFER_ELEMENT_H
#define AUST_SNIFFER_ELEMENT_H

#include <stdint.h>

#include "aust_algo_element.h"

/* Bytes of one prompt record of a MSG_PROMPT payload. */
#define SNIFFER_PROMPT_RECORD_SIZE 14u

class SnifferElement : public AlgoElement {
public:
    SnifferElement();
    /* Removes the registrations when this element still holds them. */
    ~SnifferElement() override;

    STATE_RETURN handleIdleToReady() override;
    STATE_RETURN handleReadyToIdle() override;
    /* The element has no pads: nothing arrives. 0. */
    uint32_t algoProcess(AustPad* pad) override;

    /* The message manager's handler (message_cb_t); priv is the element. */
    static uint16_t handleMessage(uint8_t type, uint8_t* data, uint32_t len, void* priv);
    /* The store's check hook; accepts every change: 0. */
    static int32_t checkAlgoParamCb(uint32_t id, const uint8_t* data, uint32_t size, void* priv);
    /* The store's notify hook. */
    static void notifyCb(uint32_t id, void* priv);

    uint16_t handleMessageInteranl(uint8_t type, uint8_t* data, uint32_t len);
    void notifyCbInternal(uint32_t id);

private:
    /* One message of the pairs, keyed by object. */
    void publishPairs(int msg_id, bool sniffer, uint8_t* data, uint32_t len);
    void publishPrompts(const uint8_t* data, uint32_t len);
    /* Registers (this) or removes (null) the three hooks. */
    static void registerHooks(SnifferElement* element);

    /* Read at READY, not used further. */
    uint32_t frame_len_;
    uint32_t sample_rate_;
    uint32_t channels_;
};

#endif /* AUST_SNIFFER_ELEMENT_H */
