/*
 * Device instances and power sequencing of the audio device layer.
 *
 * At activation the endpoint records become devices, each bound to a
 * constant driver descriptor (kind + operations), and are walked through a
 * fixed power sequence: every device probed, then prepared, then started, in
 * a power-up order derived from the driver kind (clock first, amplifier
 * last); at deactivation every device is stopped, then removed, in a separate
 * power-down order. Devices live on the C heap only while the layer is
 * active.
 *
 * A driver's operations may be absent (NULL): the step is skipped, a missing
 * read or write returns 0. Every driver's remove must accept a device whose
 * probe never ran (priv NULL), and must give back whatever a prepare left
 * behind when the sequence failed before the device was stopped.
 *
 * Contexts: the audio task, inside adev_active and adev_deactive (and the
 * data calls while active); no locks. Interrupt handlers reach devices only
 * through the drivers' own tables, which the drivers clear at remove.
 * cis_acceptor_fw has no adev_dev_read.
 */
#ifndef ADEV_DEV_H
#define ADEV_DEV_H

#include <stdint.h>

#include "adev.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Device kinds; they index the sequence tables (a lower number goes first). */
typedef enum : uint8_t {
    ADEV_DAPM_ADC = 0,
    ADEV_DAPM_DAC = 1,
    ADEV_DAPM_MIC = 2,
    ADEV_DAPM_HP = 3,
    ADEV_DAPM_SPK = 4,
    ADEV_DAPM_LINE = 5,
    ADEV_DAPM_SWITCH = 6,
    ADEV_DAPM_SUPPLY = 7,
    ADEV_DAPM_PINCTRL = 8,
    ADEV_DAPM_CLOCK = 9,
    ADEV_DAPM_AIF = 10,
    ADEV_DAPM_TYPE_COUNT = 11
} adev_dapm_type_t;

typedef struct adev_dev_s adev_dev_t;

typedef struct {
    uint32_t (*probe)(adev_dev_t* dev);
    uint32_t (*prepare)(adev_dev_t* dev);
    uint32_t (*start)(adev_dev_t* dev);
    uint32_t (*read)(adev_dev_t* dev, char* buf, uint32_t size);
    uint32_t (*write)(adev_dev_t* dev, char* buf, uint32_t size);
    void (*stop)(adev_dev_t* dev);
    void (*remove)(adev_dev_t* dev);
} adev_ops_t;

typedef struct {
    adev_dapm_type_t type;
    adev_ops_t ops;
} adev_drv_t;

struct adev_dev_s {
    const adev_conf_t* conf; /* the endpoint (or clock) record it serves */
    const adev_drv_t* drv;
    void* priv;              /* the driver's record, made at probe, freed at remove */
    adev_notify_f notify;    /* called by the driver's interrupt; NULL when none */
};

/* Creates a device for every enabled endpoint of ep_confs (I2S and PDM
   kinds; the ADC is logged as unsupported), the clock device and, when I2S 0
   is enabled with an amplifier, the speaker device; probes them; returns 0.
   A failed probe is not reported here: it leaves the sequencer unprobed, so
   the following adev_dev_enable fails. */
uint32_t adev_dev_init(adev_conf_t** ep_confs, adev_conf_clk_t* clk_conf, adev_conf_spk_t* spk_conf);

/* Removes every device (power-down order) and frees them. */
void adev_dev_deinit(void);

/* Prepares, then starts every device (power-up order); 0 or ADEV_ERR_DAPM. */
uint32_t adev_dev_enable(void);

/* Stops every device (power-down order). */
void adev_dev_disable(void);

/* Stores notify in the endpoint's device, when there is one. */
void adev_dev_set_notify(uint32_t epid, adev_notify_f notify);

/* The endpoint device's read or write operation and its result; 0 without a
   device or operation. adev_dev_read is not in cis_acceptor_fw. */
uint32_t adev_dev_read(uint32_t epid, char* buf, uint32_t size);
uint32_t adev_dev_write(uint32_t epid, char* buf, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* ADEV_DEV_H */
