/*
 * The device layer's single record and the devices of an activation
 * (internal to audio_dev; tests read them).
 */
#ifndef ADEV_PVT_H
#define ADEV_PVT_H

#include "adev.h"
#include "adev_dapm.h"
#include "adev_dev.h"

#ifdef __cplusplus
extern "C" {
#endif

extern adev_pvt_t adev;

/* The devices of the running activation: ep_devs by endpoint id (NULL where
   the endpoint has none), non_ep_devs[0] the clock, [1] the speaker; and
   their sequencer. */
extern adev_dev_t* ep_devs[ADEV_EP_NUM];
extern adev_dev_t* non_ep_devs[2];
extern adev_dapm_t dapm;

#ifdef __cplusplus
}
#endif

#endif /* ADEV_PVT_H */
