/*
 * Gain: every sample times 10^(gain_dB / 20). The gain comes from the gain
 * record of the configuration store (sub-block 9: int16 enable, then the
 * gain in dB as a float at byte 2, little-endian and not aligned), read at
 * IDLE_TO_READY and again on every MSG_ALGO_PARAM_UPDATE; the element
 * property "gain" (decimal dB), when set, overrides it at IDLE_TO_READY
 * until the next update. The enable word is kept and logged, processing does
 * not consult it.
 *
 * An algorithm element (bypass, tap and updates of AlgoElement) answering to
 * acore object OBJ_ACORE_DSP_GAIN (7); exactly one input and one output pad.
 * Output is the input's whole samples; a frame holding no whole sample is
 * dropped (its input released, nothing submitted). 0x03000060 when the own
 * buffer gives no output. The same in the three images.
 */
#ifndef AUST_GAIN_ELEMENT_H
#define AUST_GAIN_ELEMENT_H

#include <stdint.h>

#include "aust_algo_element.h"

/* The own buffer gave no output for a frame. */
#define GAIN_ERR_BUFFER 0x03000060u

class GainElement : public AlgoElement {
public:
    GainElement();

    bool getConfig() override;
    STATE_RETURN handleIdleToReady() override;
    uint32_t algoProcess(AustPad* pad) override;

private:
    void setGain(float gain_db);

    int16_t enable_;
    float gain_;        /* dB */
    float linear_gain_; /* the factor applied */
};

#endif /* AUST_GAIN_ELEMENT_H */
