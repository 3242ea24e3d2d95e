/*
 * Sample-rate conversion of interleaved 32-bit float frames (integer scale)
 * with the speexdsp resampler at quality 3, for a fixed set of rate pairs,
 * each with the input granularity that makes the output a whole number of
 * samples:
 *
 *   64000 -> 32000 (2)   32000 -> 64000 (1)   64000 -> 16000 (4)
 *   16000 -> 64000 (1)   48000 -> 16000 (3)   48000 ->  8000 (6)
 *   44100 -> 48000 (441) 44100 -> 16000 (441) 44100 ->  8000 (441)
 *   16000 -> 48000 (1)    8000 -> 16000 (1)
 *
 * Properties, read at IDLE_TO_READY: the element's "sr-in" (required) and
 * "sr-out" (else the pipeline's "sample-rate"); the pipeline's "channels",
 * overridden by the element's "channels" (1 or 2). Exactly one input and one
 * output pad.
 *
 * An algorithm element (bypass, tap and updates of AlgoElement) answering to
 * object 0, which has no accounting module. The resampler state exists from
 * READY_TO_PAUSE to PAUSE_TO_READY; a parameter update re-creates it, so its
 * history restarts. One pass per frame straight into the own buffer: the
 * output is in_samples x sr_out / sr_in whole samples, its input a whole
 * number of the pair's granularity (0x030000C1 otherwise); 0x030000C0 when
 * the own buffer gives no output. Both drop the frame (its input released).
 * dualmode_media_fw and handsfree_fw.
 */
#ifndef AUST_RESAMPLE_ELEMENT_H
#define AUST_RESAMPLE_ELEMENT_H

#include <stdint.h>

#include "aust_algo_element.h"

/* The own buffer gave no output for a frame. */
#define RESAMPLE_ERR_BUFFER 0x030000C0u
/* The input is not a whole number of the rate pair's granularity. */
#define RESAMPLE_ERR_SIZE 0x030000C1u

/* A supported rate pair and its input granularity in samples. */
struct resample_map {
    uint16_t sr_in;
    uint16_t sr_out;
    uint16_t sample_base;
};

/* Rows of the rate-pair table. */
#define RESAMPLE_MAP_ROWS 11u

struct SpeexResamplerState_;

class ResampleElement : public AlgoElement {
public:
    ResampleElement();
    /* Destroys a resampler state still held. */
    ~ResampleElement() override;

    bool initAlgo() override;
    void deinitAlgo() override;
    STATE_RETURN handleIdleToReady() override;
    STATE_RETURN handleReadyToPause() override;
    STATE_RETURN handlePauseToReady() override;
    uint32_t algoProcess(AustPad* pad) override;

private:
    /* The algorithm base keeps the pipeline's format for its tap; these are
       the resampler's own (its channel count may be the element's). */
    uint32_t sample_rate_;
    uint16_t channels_;
    struct SpeexResamplerState_* ptr_resample_;
    uint32_t sr_in_;  /* Hz */
    uint32_t sr_out_; /* Hz */
    uint16_t sample_base_;
    resample_map resample_tbl[RESAMPLE_MAP_ROWS];
};

#endif /* AUST_RESAMPLE_ELEMENT_H */
