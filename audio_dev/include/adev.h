/*
 * Audio device layer: the one interface between the stream elements and the
 * chip's audio hardware.
 *
 * Four endpoints (two I2S interfaces, the PDM microphone interface, one ADC)
 * each keep one configuration record. Elements fill the records field by
 * field with the setters below, enable their endpoints, then activate the
 * layer as a whole: activation creates a device per enabled endpoint, a clock
 * device and (for I2S 0) an optional speaker-amplifier device, and powers them
 * up in sequence (adev_dev.h). While active, frames move through
 * adev_read_data and adev_write_data; each endpoint's DMA interrupt calls the
 * endpoint's isr_device_notify. Deactivation powers everything down and frees
 * the devices; the records survive for the next activation.
 *
 * States: ADEV_NOT_INIT (reset) -> ADEV_INACTIVE (adev_init) -> ADEV_ACTIVE
 * (a successful adev_active) -> ADEV_INACTIVE (adev_deactive). Which call is
 * legal where:
 *   adev_init             only in ADEV_NOT_INIT, otherwise it does nothing
 *   adev_active           ADEV_INACTIVE, else ADEV_ERR_STATE
 *   adev_deactive         ADEV_ACTIVE, else ADEV_ERR_NOT_ACTIVE
 *   adev_read/write_data  ADEV_ACTIVE, else ADEV_ERR_NOT_ACTIVE
 *   adev_set_clksrc/amp   ADEV_INACTIVE, else ADEV_ERR_STATE
 *   every other setter and the endpoint switches: any state; values take
 *   effect at the next activation.
 * A failed activation frees everything it created and leaves the layer
 * ADEV_INACTIVE with the configuration intact.
 *
 * Results are 0 or one of the ADEV_ERR_ codes; driver errors of read and
 * write (and chip-support codes, zv_hal_result_e) come back unchanged.
 *
 * Contexts: every call runs in the audio task; nothing is locked. The
 * drivers' interrupt handlers read the records and devices but never change
 * the layer's state. cis_acceptor_fw has no capture path and so no
 * adev_read_data.
 */
#ifndef ADEV_H
#define ADEV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- status family 0x0400xxxx (0 is success) ---------------------------------- */

#define ADEV_ERR_NO_DATA 0x04000001u     /* no new DMA half since the last read: wait for the ready event */
#define ADEV_ERR_INVALID_EP 0x04000002u  /* endpoint id out of range */
#define ADEV_ERR_STATE 0x04000003u       /* the operation needs ADEV_INACTIVE */
#define ADEV_ERR_NOT_ACTIVE 0x04000004u  /* read, write or deactivate while not ADEV_ACTIVE */
#define ADEV_ERR_DAPM 0x04000005u        /* power sequencing state wrong, or a probe/prepare/start failed */
#define ADEV_ERR_NO_BUFFER 0x04000006u   /* a stream element obtained no output buffer */
#define ADEV_ERR_UNSUPPORTED 0x04000007u /* clock source, bit clock, rate, direction or frame not supported */
#define ADEV_ERR_DEV_INIT 0x04000008u    /* activation failed */
#define ADEV_ERR_DMA 0x04000009u         /* starting the deferred transmit DMA failed */
#define ADEV_ERR_READ 0x0400000Au        /* a source element's endpoint read failed */
#define ADEV_ERR_NO_MEMORY 0x0400000Bu   /* a driver record or DMA buffer could not be had */

/* ---- value types ------------------------------------------------------------------ */

typedef enum : uint8_t {
    ADEV_EP_I2S_0 = 0,
    ADEV_EP_I2S_1 = 1,
    ADEV_EP_PDM_0 = 2,
    ADEV_EP_ADC_0 = 3
} adev_ep_id_t;
#define ADEV_EP_NUM 4u

typedef enum : uint8_t { ADEV_EP_TYPE_I2S = 0, ADEV_EP_TYPE_PDM = 2, ADEV_EP_TYPE_ADC = 3 } adev_ep_type_t;

typedef enum : uint32_t {
    ADEV_SAMPLE_RATE_8000_HZ = 8000,
    ADEV_SAMPLE_RATE_16000_HZ = 16000,
    ADEV_SAMPLE_RATE_24000_HZ = 24000,
    ADEV_SAMPLE_RATE_32000_HZ = 32000,
    ADEV_SAMPLE_RATE_48000_HZ = 48000,
    ADEV_SAMPLE_RATE_96000_HZ = 96000
} adev_sample_rate_t;

/* Size of one sample slot in the DMA buffer. */
typedef enum : uint8_t {
    ADEV_SAMPLE_BIT_WIDTH_8 = 8,
    ADEV_SAMPLE_BIT_WIDTH_16 = 16,
    ADEV_SAMPLE_BIT_WIDTH_24 = 24,
    ADEV_SAMPLE_BIT_WIDTH_32 = 32
} adev_sample_bit_width_t;

/* Significant bits; selects the drivers' sample conversion. */
typedef enum : uint8_t {
    ADEV_SAMPLE_BIT_DEPTH_8 = 8,
    ADEV_SAMPLE_BIT_DEPTH_16 = 16,
    ADEV_SAMPLE_BIT_DEPTH_24 = 24,
    ADEV_SAMPLE_BIT_DEPTH_32 = 32
} adev_sample_bit_depth_t;

typedef enum : uint8_t { ADEV_CHANNEL_MONO = 1, ADEV_CHANNEL_STEREO = 2 } adev_channels_t;

/* Bit 0 receive, bit 1 transmit. */
typedef enum : uint8_t {
    ADEV_DATA_UNKNOWN = 0,
    ADEV_DATA_RX = 1,
    ADEV_DATA_TX = 2,
    ADEV_DATA_RX_TX = 3
} adev_data_dir_t;

typedef enum : uint8_t {
    ADEV_CLKSRC_HF2ADJ = 0,
    ADEV_CLKSRC_MCLK = 1, /* external master clock pin */
    ADEV_CLKSRC_HFRC = 2, /* internal high-frequency oscillator */
    ADEV_CLKSRC_PLL = 3   /* system PLL */
} adev_clksrc_t;

typedef enum : uint8_t {
    ADEV_AMP_NONE = 0,
    ADEV_AMP_SSM6515 = 1,
    ADEV_AMP_TAS2560 = 2,
    ADEV_AMP_ADAU1777 = 3
} adev_amp_t;

/* Bits per channel slot on the wire. */
typedef enum : uint8_t {
    ADEV_FRAME_BIT_WIDTH_8 = 8,
    ADEV_FRAME_BIT_WIDTH_16 = 16,
    ADEV_FRAME_BIT_WIDTH_32 = 32
} adev_i2s_frame_bit_width_t;

typedef enum : uint8_t { ADEV_I2S_SLAVE = 0, ADEV_I2S_MASTER = 1 } adev_i2s_role_t;

typedef enum : uint8_t {
    ADEV_I2S_STANDARD = 0,
    ADEV_I2S_LEFT_JUSTIFIED = 1,
    ADEV_I2S_RIGHT_JUSTIFIED = 2
} adev_i2s_align_t;

typedef enum : uint8_t { ADEV_I2S_MODE_I2S = 0, ADEV_I2S_MODE_TDM = 1 } adev_i2s_mode_t;

/* ---- configuration records ---------------------------------------------------------- */

struct adev_dev_s;
/* Called from the endpoint's DMA interrupt with the endpoint's device; it
   must only queue work. */
typedef void (*adev_notify_f)(struct adev_dev_s* dev);

typedef struct {
    uint8_t id;               /* module number of the peripheral */
    uint8_t type;             /* adev_ep_type_t */
    uint8_t enable;           /* non-zero: a device is made at the next activation */
    uint8_t clksrc;           /* adev_clksrc_t, copied from the clock record at activation */
    uint8_t dir;              /* adev_data_dir_t */
    uint8_t channels;         /* channels per frame in the sample stream */
    uint8_t sample_bit_width; /* slot width */
    uint8_t sample_bit_depth; /* significant bits */
    uint32_t sample_rate;     /* Hz */
    uint32_t mclk_freq;       /* master clock in Hz, set at activation */
    uint32_t bclk_freq;       /* bit clock in Hz, computed by the I2S driver */
    uint32_t sample_number;   /* frames per DMA half (one pipeline frame) */
    adev_notify_f isr_device_notify;
    void* pipeline;           /* opaque owner, stored only */
    uint8_t epid;             /* the endpoint id */
} adev_conf_t;

typedef struct {
    adev_conf_t comm;
    uint8_t frame_bit_width; /* adev_i2s_frame_bit_width_t */
    uint8_t role;            /* adev_i2s_role_t */
    uint8_t align;           /* adev_i2s_align_t */
    uint8_t mode;            /* adev_i2s_mode_t */
    uint32_t trx_delay_us;   /* wait before a deferred transmit start, microseconds */
    /* Computed by the I2S driver at probe. */
    uint32_t frame_size;     /* bytes per frame */
    uint32_t sample_size;    /* bytes per sample */
    uint32_t samples;        /* values per DMA half */
    uint32_t buffer_size;    /* bytes per DMA half */
    uint32_t samples_offset; /* slots per frame in the DMA buffer */
    uint32_t data_channels;  /* channels per frame in the caller's data; set by the caller */
} adev_conf_i2s_t;

typedef adev_conf_t adev_conf_pdm_t;
typedef adev_conf_t adev_conf_adc_t;
typedef adev_conf_t adev_conf_clk_t;

typedef struct {
    adev_conf_t comm;
    uint32_t amp;          /* adev_amp_t */
    adev_conf_t* i2s_conf; /* the I2S record the amplifier is attached to */
} adev_conf_spk_t;

typedef enum : uint8_t { ADEV_NOT_INIT = 0, ADEV_INACTIVE = 1, ADEV_ACTIVE = 2 } adev_state_t;

typedef struct {
    adev_conf_i2s_t conf_i2s[2];
    adev_conf_pdm_t conf_pdm;
    adev_conf_adc_t conf_adc;
    adev_conf_clk_t conf_clk;
    adev_conf_spk_t conf_spk;
    adev_conf_t* confs[ADEV_EP_NUM]; /* by endpoint id: I2S 0, I2S 1, PDM, ADC */
} adev_devs_conf_t;

typedef struct {
    adev_state_t state;
    adev_devs_conf_t conf;
} adev_pvt_t;

/* ---- life cycle ------------------------------------------------------------------------ */

/* Only in ADEV_NOT_INIT: clears the record, loads the defaults (I2S 0 and 1:
   transmit, stereo, 16-bit slots, 16000 Hz, 16-bit frames, master, standard
   alignment, I2S mode; PDM: receive, mono, 24-bit slots, 16000 Hz; ADC:
   receive, mono, 32-bit slots, 16000 Hz; all disabled, clock record zero, no
   amplifier) and goes ADEV_INACTIVE. */
void adev_init(void);

/* Activation: master clock, devices for every enabled endpoint, notify
   callbacks installed, power-up. 0 and ADEV_ACTIVE; ADEV_ERR_STATE unless
   ADEV_INACTIVE; ADEV_ERR_DEV_INIT when a device could not be powered up
   (everything released, still ADEV_INACTIVE). */
uint32_t adev_active(void);

/* Power-down, devices freed, ADEV_INACTIVE; ADEV_ERR_NOT_ACTIVE unless active. */
uint32_t adev_deactive(void);

/* ---- data (ADEV_ACTIVE only) -------------------------------------------------------------- */

/* The newest received DMA half of endpoint ep into buf, size bytes (32-bit
   floats at the integer scale of the sample depth). ADEV_ERR_NO_DATA when no
   new half arrived since the last read. An endpoint without a device moves
   nothing and returns 0; ep above 3 gives ADEV_ERR_INVALID_EP. Not in
   cis_acceptor_fw. */
uint32_t adev_read_data(adev_ep_id_t ep, void* buf, uint32_t size);

/* One frame of size bytes from buf to endpoint ep; as for reads. */
uint32_t adev_write_data(adev_ep_id_t ep, void* buf, uint32_t size);

/* ---- endpoint switches (any state; 0 or ADEV_ERR_INVALID_EP for epid > 3) ------------------ */

uint32_t adev_ep_enable(adev_ep_id_t epid);
uint32_t adev_ep_disable(adev_ep_id_t epid);
/* Restores the endpoint's defaults and disables it; keeps the sample depth,
   master and bit clock, notify callback, pipeline, transmit delay, data
   channels and the computed I2S fields; clears its clock source. */
uint32_t adev_ep_reset(adev_ep_id_t epid);

/* ---- setters ------------------------------------------------------------------------------ */

/* ADEV_INACTIVE only (ADEV_ERR_STATE otherwise). */
uint32_t adev_set_clksrc(adev_clksrc_t clksrc);
uint32_t adev_set_amp(adev_amp_t amp);

/* Any state; ADEV_ERR_INVALID_EP for epid > 3. */
uint32_t adev_set_sample_number(adev_ep_id_t epid, uint32_t sample_number);
uint32_t adev_set_sample_rate(adev_ep_id_t epid, adev_sample_rate_t sample_rate);
uint32_t adev_set_channels(adev_ep_id_t epid, adev_channels_t channels);
uint32_t adev_set_sample_bit_width(adev_ep_id_t epid, adev_sample_bit_width_t width);
uint32_t adev_set_sample_bit_depth(adev_ep_id_t epid, adev_sample_bit_depth_t depth);
uint32_t adev_set_isr_device_notify(adev_ep_id_t epid, adev_notify_f notify);
uint32_t adev_set_pipeline(adev_ep_id_t epid, void* pipeline);

/* I2S endpoints; any state; ADEV_ERR_INVALID_EP for epid > 1. */
uint32_t adev_set_i2s_frame_bit_width(adev_ep_id_t epid, adev_i2s_frame_bit_width_t width);
uint32_t adev_set_i2s_role(adev_ep_id_t epid, adev_i2s_role_t role);
uint32_t adev_set_i2s_align(adev_ep_id_t epid, adev_i2s_align_t align);
uint32_t adev_set_i2s_mode(adev_ep_id_t epid, adev_i2s_mode_t mode);
/* ORs dir into the current direction: after the default (transmit),
   ADEV_DATA_RX gives ADEV_DATA_RX_TX; only adev_ep_reset goes back. */
uint32_t adev_set_i2s_dir(adev_ep_id_t epid, adev_data_dir_t dir);
uint32_t adev_set_i2s_trx_delay(adev_ep_id_t epid, uint32_t delay_us);
uint32_t adev_set_i2s_data_channels(adev_ep_id_t epid, uint32_t data_channels);

#ifdef __cplusplus
}
#endif

#endif /* ADEV_H */
