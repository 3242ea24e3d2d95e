/*
 * CVSD encoder of the narrow-band voice path: each input of 32-bit float
 * PCM at integer scale (64 kHz) becomes one bit per sample, eight samples to
 * a byte, least significant bit first. The input is converted in place to
 * 16-bit PCM (rounded toward zero, saturated).
 *
 * The input must hold a whole number of 8-sample groups (at least one): any
 * other count is dropped (CODEC_ERR_ELEMENT), as a partial byte has no place
 * in the output.
 *
 * No properties; exactly one input and one output pad. The codec state
 * lives in DTCM from READY_TO_PAUSE to PAUSE_TO_READY; each PAUSE starts from
 * a zeroed state. process results: 0; CODEC_ERR_ELEMENT for such an input or
 * without codec state; CODEC_ERR_BUFFER when the own buffer gives no output.
 * In dualmode_media_fw and handsfree_fw. Audio task only.
 */
#ifndef AUST_CVSD_ENC_ELEMENT_H
#define AUST_CVSD_ENC_ELEMENT_H

#include <stdint.h>

#include "aust_msg_element.h"

class CvsdEncElement : public MsgElement {
public:
    CvsdEncElement();
    ~CvsdEncElement() override;

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    uint32_t process(AustPad* pad) override;

private:
    STATE_RETURN handleIdleToReady();
    STATE_RETURN handleReadyToPause();
    void freeState();

    void* enc_;
};

#endif /* AUST_CVSD_ENC_ELEMENT_H */
