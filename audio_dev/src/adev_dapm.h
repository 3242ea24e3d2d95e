/*
 * The power sequencer of the device layer (internal to audio_dev).
 *
 * States: UNINIT -> INIT (adev_dapm_init; devices added) -> DOWN (all
 * probed) -> UP (all prepared and started) -> DOWN (all stopped) -> UNINIT
 * (adev_dapm_deinit: all removed). A failed probe stays INIT, a failed
 * prepare or start stays DOWN; from both, adev_dapm_deinit removes every
 * device. Each step runs only in the state named and returns ADEV_ERR_DAPM
 * otherwise (adev_dapm_deinit does nothing in UNINIT or UP).
 */
#ifndef ADEV_DAPM_H
#define ADEV_DAPM_H

#include <stdint.h>

#include "adev_dev.h"

#ifdef __cplusplus
extern "C" {
#endif

enum : uint16_t {
    ADEV_DAPM_STATE_UNINIT = 0,
    ADEV_DAPM_STATE_INIT = 1,
    ADEV_DAPM_STATE_DOWN = 2,
    ADEV_DAPM_STATE_UP = 3
};

/* Three endpoint devices (two I2S and the PDM; the ADC gets none), the clock
   and the speaker: five at most. */
#define ADEV_DAPM_MAX_DEVS 5u

typedef struct {
    uint16_t state;
    uint16_t dev_num;
    adev_dev_t* up_list[ADEV_DAPM_MAX_DEVS];
    adev_dev_t* down_list[ADEV_DAPM_MAX_DEVS];
} adev_dapm_t;

/* Sequence numbers by adev_dapm_type_t. */
extern const uint8_t dapm_up_seq[ADEV_DAPM_TYPE_COUNT];
extern const uint8_t dapm_down_seq[ADEV_DAPM_TYPE_COUNT];

/* Zeroes the record, state INIT; 0. */
uint32_t adev_dapm_init(adev_dapm_t* dapm);
/* INIT only; appends the device to both lists. A full list refuses it too. */
uint32_t adev_dapm_add_dev(adev_dapm_t* dapm, adev_dev_t* dev);
/* INIT only: sorts both lists, probes in power-up order; all probed: DOWN. */
uint32_t adev_dapm_probe(adev_dapm_t* dapm);
/* DOWN only: every prepare, then every start, power-up order; done: UP. */
uint32_t adev_dapm_up(adev_dapm_t* dapm);
/* UP only: every stop in power-down order; DOWN. */
uint32_t adev_dapm_down(adev_dapm_t* dapm);
/* INIT or DOWN: every remove in power-down order, then the record is zeroed. */
void adev_dapm_deinit(adev_dapm_t* dapm);

#ifdef __cplusplus
}
#endif

#endif /* ADEV_DAPM_H */
