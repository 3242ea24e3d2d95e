/*
 * CVSD decoder of the narrow-band voice path: each input byte is eight CVSD
 * bits (least significant first) and becomes eight samples of 32-bit float
 * PCM at integer scale, at the 64 kHz bit rate.
 *
 * An input whose first and last bytes are both zero is a missing packet:
 * nothing is decoded, the codec state is left as it was, and the frame in
 * the own buffer is sent again (the own buffer keeps its block and contents
 * while the size stays the same). A missing packet of another size than the
 * frame the own buffer holds, or before any frame, is sent as silence.
 *
 * No properties; exactly one input and one output pad. The codec state
 * lives in DTCM from READY_TO_PAUSE to PAUSE_TO_READY; each PAUSE starts from
 * a zeroed state. process results: 0; CODEC_ERR_BUFFER when the own buffer
 * gives no output (an empty input included); CODEC_ERR_ELEMENT without
 * codec state. In dualmode_media_fw and handsfree_fw. Audio task only.
 */
#ifndef AUST_CVSD_DEC_ELEMENT_H
#define AUST_CVSD_DEC_ELEMENT_H

#include <stdint.h>

#include "aust_msg_element.h"

class CvsdDecElement : public MsgElement {
public:
    CvsdDecElement();
    ~CvsdDecElement() override;

    STATE_RETURN stateChange(STATE_CHANGE change) override;
    uint32_t process(AustPad* pad) override;

private:
    STATE_RETURN handleIdleToReady();
    STATE_RETURN handleReadyToPause();
    void freeState();

    void* dec_;
    int held_size_; /* bytes of the frame the own buffer holds; 0: none */
};

#endif /* AUST_CVSD_DEC_ELEMENT_H */
