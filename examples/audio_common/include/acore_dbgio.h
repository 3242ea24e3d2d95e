/*
 * Debug GPIO probes: code marks the start and end of interesting work by
 * raising and lowering a probe id; a fixed table maps each id to a board GPIO
 * pin so that a logic analyser can time the work.
 *
 * A global switch turns the whole mechanism off (the images switch it off at
 * start). With it off every call returns at once and touches no register.
 * Set and clear are single writes to the GPIO output-set or output-clear
 * register, with no read-modify-write and no HAL call: safe from interrupt
 * handlers and tasks at any time. The switch is read without a lock (it is
 * written once at start).
 */
#ifndef ACORE_DBGIO_H
#define ACORE_DBGIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum dbgio_sw_e : uint8_t {
    DBGIO_OFF = 0,
    DBGIO_ON = 1
};

/* Probe ids (2 to 9 have no names). */
enum dbgio_id_e : uint8_t {
    DBGIO_AUST_DATA_FLOW = 0,
    DBGIO_AUST_SCHEDULER = 1,
    DBGIO_AUST_BUS = 10,
    DBGIO_AUST_QUEUE = 11,
    DBGIO_AUST_DECODE = 12,
    DBGIO_AUST_ENCODE = 13,
    DBGIO_AUST_RESAMPLE = 14,
    DBGIO_AUST_CONVERT = 15,
    DBGIO_AUST_GAIN = 16,
    DBGIO_AUST_AEC = 17,
    DBGIO_AUST_MIX = 18,
    DBGIO_AUST_SNIFFER = 19,
    DBGIO_AUST_LE_AUDIO_SRC = 20,
    DBGIO_AUST_LE_AUDIO_SINK = 21,
    DBGIO_AUST_BT_PKT_RECV = 22,
    DBGIO_AUST_BT_PKT_SEND = 23,
    DBGIO_ACORE_MSG_AGENT = 24,
    DBGIO_ACORE_SRC = 25,
    DBGIO_ACORE_SINK = 26,
    DBGIO_ADEV_I2S0_INT = 27,
    DBGIO_ADEV_I2S1_INT = 28,
    DBGIO_ADEV_PDM0_INT = 29,
    DBGIO_ADEV_I2S0_READ = 30,
    DBGIO_ADEV_I2S0_WRITE = 31,
    DBGIO_ADEV_I2S1_READ = 32,
    DBGIO_ADEV_I2S1_WRITE = 33,
    DBGIO_ADEV_PDM_READ = 34,
    DBGIO_ADEV_I2S_DMA_START = 35,
    DBGIO_AUDIO_THREAD = 36,
    DBGIO_BT_THREAD = 37,
    DBGIO_USB_THREAD = 38,
    DBGIO_USER_THREAD = 39,
    DBGIO_LATENCY_ADEV_SRC = 40,
    DBGIO_LATENCY_ADEV_SINK = 41,
    DBGIO_LATENCY_LE_SRC = 42,
    DBGIO_LATENCY_LE_SINK = 43,
    DBGIO_TIMER = 44,
    DBGIO_MAX = 45 /* count */
};

/* GPIO output-set and output-clear registers of pins 0-31; each is followed
   by one word per further group of 32 pins. */
#define ACORE_DBGIO_GPIO_WTS 0x40012C24u
#define ACORE_DBGIO_GPIO_WTC 0x40012C34u

/* Stores the switch. With DBGIO_ON, every probe that has a pin, in id order,
   is logged at level 7 ("DBGIO: config output gpio [n]"), configured as a
   push-pull output and driven low; a pin shared by several ids is configured
   once for each. */
void acore_dbgio_init(uint8_t dbgio_on);

/* With the switch on, drives the probe's pin high (id 0 to 44 with a pin);
   otherwise nothing. */
void acore_dbgio_set(uint8_t dbgio);

/* The same, driving the pin low. */
void acore_dbgio_clear(uint8_t dbgio);

#ifdef __cplusplus
}
#endif

#endif /* ACORE_DBGIO_H */
