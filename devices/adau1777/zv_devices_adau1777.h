/*
 * ADAU1777 audio codec (ADCs, DACs, a small DSP core and an asynchronous
 * sample-rate converter) over I2C: opening and closing the bus, loading the
 * codec's register set, DSP program and parameter bank from the design
 * tool's tables, and read-modify-write setters for the fields the system
 * changes at run time.
 *
 * Register access: one blocking transfer per access with a two-byte register
 * address and, for control registers, one data byte; reads use the same
 * address form. Every setter except the linear gain reads its register
 * (failure -> INVALID_OPERATION), changes only its field and writes the byte
 * back (failure -> INVALID_OPERATION). With the bus closed every transfer
 * fails, so each setter returns INVALID_OPERATION and changes nothing.
 * Nothing is logged here: the speaker adapter logs. Called only from the
 * audio task; no locking.
 *
 * cis_acceptor_fw has no capture path: its library lacks the capture-side
 * setters (ASRC routing, PGA mute, power and gain, microphone bias), so a
 * call to one fails there at link time.
 */
#ifndef ZV_DEVICES_ADAU1777_H
#define ZV_DEVICES_ADAU1777_H

#include <stdint.h>

#include "zv_hal_iom.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value types have a fixed underlying type, so a value outside a set is
   a value of the type that a setter can refuse or mask. */

typedef enum {
    ZV_DEVICES_ADAU1777_STATUS_SUCCESS = 0,
    ZV_DEVICES_ADAU1777_STATUS_FAIL = 1,
    ZV_DEVICES_ADAU1777_STATUS_INVALID_HANDLE = 2,
    ZV_DEVICES_ADAU1777_STATUS_IN_USE = 3,
    ZV_DEVICES_ADAU1777_STATUS_TIMEOUT = 4,
    ZV_DEVICES_ADAU1777_STATUS_OUT_OF_RANGE = 5,
    ZV_DEVICES_ADAU1777_STATUS_INVALID_ARG = 6,
    ZV_DEVICES_ADAU1777_STATUS_INVALID_OPERATION = 7, /* every I2C failure */
    ZV_DEVICES_ADAU1777_STATUS_MEM_ERR = 8,
    ZV_DEVICES_ADAU1777_STATUS_HW_ERR = 9
} zv_devices_adau1777_status_e;

typedef enum : uint32_t { AD1777_SAI_SLAVE = 0, AD1777_SAI_MASTER = 1 } ad1777_sai_ms_mode_t;

typedef enum : uint32_t {
    AD1777_CORE_OUTPUT_0 = 0,
    AD1777_CORE_OUTPUT_1 = 1,
    AD1777_CORE_OUTPUT_2 = 2,
    AD1777_CORE_OUTPUT_3 = 3,
    AD1777_ADC_0 = 4,
    AD1777_ADC_1 = 5,
    AD1777_ADC_2 = 6,
    AD1777_ADC_3 = 7,
    AD1777_SERIAL_INPUT_0 = 8,
    AD1777_SERIAL_INPUT_1 = 9,
    AD1777_SERIAL_INPUT_2 = 10,
    AD1777_SERIAL_INPUT_3 = 11,
    AD1777_SERIAL_INPUT_4 = 12,
    AD1777_SERIAL_INPUT_5 = 13,
    AD1777_SERIAL_INPUT_6 = 14,
    AD1777_SERIAL_INPUT_7 = 15
} ad1777_asrc_out_source_t;

typedef enum : uint32_t { AD1777_PGA_POWER_DOWN = 0, AD1777_PGA_POWER_UP = 1 } ad1777_pga_en_t;
typedef enum : uint32_t { AD1777_DAC_UNMUTE = 0, AD1777_DAC_MUTE = 1 } ad1777_dac_mute_t;
typedef enum : uint32_t { AD1777_MIC_BIAS_DISA = 0, AD1777_MIC_BIAS_EN = 1 } ad1777_mic_bias_t;
typedef enum : uint32_t { AD1777_PGA_UNMUTE = 0, AD1777_PGA_MUTE = 1 } ad1777_pga_mute_t;

#ifndef ADI_REG_TYPE_DEFINED
#define ADI_REG_TYPE_DEFINED
typedef uint8_t ADI_REG_TYPE;
#endif

/* Registers of the fields the setters change (two-byte addresses). */
#define AD1777_REG_CLK_CONTROL 0x0000u
#define AD1777_REG_ASRCO_SOURCE_0_1 0x0018u /* output 0 low nibble, output 1 high nibble */
#define AD1777_REG_PGA_CONTROL_2 0x0025u    /* bit 7 power, bit 6 mute, bits 0-5 gain */
#define AD1777_REG_PGA_CONTROL_3 0x0026u
#define AD1777_REG_MIC_BIAS 0x002Du         /* bit 4 bias 0, bit 5 bias 1 */
#define AD1777_REG_DAC_CONTROL1 0x002Eu     /* bit 3 DAC 0 mute, bit 4 DAC 1 mute */
#define AD1777_REG_DAC0_VOLUME 0x002Fu
#define AD1777_REG_DAC1_VOLUME 0x0030u
#define AD1777_REG_OP_STAGE_MUTES 0x0031u
#define AD1777_REG_SAI_0 0x0032u            /* sample rate in the low nibble */
#define AD1777_REG_SAI_1 0x0033u            /* bit 0 master, bit 2 16 bit clocks per channel */
#define AD1777_PROGRAM_ADDR 0x0080u
#define AD1777_PARAMETER_ADDR 0x00E0u

#define AD1777_PROGRAM_BYTES 64u
#define AD1777_PARAMETER_BYTES 640u
#define AD1777_PGA_GAIN_MAX 63u
#define AD1777_LINEAR_GAIN_STEPS 16u /* 0 to 15 dB */

/* The master handle, NULL while the bus is closed. */
extern void* g_adau1777_IOMHandle;

/* Module the chip does not have -> 5; bus already open -> 3, nothing
   touched; else the module's I2C pins, then initialise, wake, configure and
   enable the master; any master failure -> 9 (master released, handle
   NULL); 0. */
uint32_t zv_devices_adau1777_i2c_init(uint32_t ui32Module, zv_hal_iom_config_t* psI2cCfg);

/* Module the chip does not have -> 5; releases the module's I2C pins; bus
   closed -> 0; else disable (failure -> 2), deep sleep without retention
   (failure -> 9), uninitialise (failure -> 1), handle NULL; 0. */
uint32_t zv_devices_adau1777_i2c_deinit(uint32_t ui32Module);

/*
 * 85 transfers: DAC 0 volume <- 0xFF first, the presence test (failure -> 7
 * without further traffic); then the rest of the volumes and mutes, the PLL
 * and the clock control, a 10 ms wait, every control register from 0x0007
 * to 0x004F (but 0x000C-0x000E) and 0x0054 with its default, the DSP
 * program to 0x0080 and the parameter bank to 0x00E0 in one transfer each,
 * and last the output stages unmuted and both DAC volumes 0x00. The results
 * after the first are ignored; 0.
 */
uint32_t zv_devices_adau1777_init(uint8_t ui8Addr);

/* SAI_0 low nibble: 8000 -> 1, 12000 -> 2, 16000 -> 3, 24000 -> 4,
   32000 -> 5, 48000 -> 0, 96000 -> 6, 192000 -> 7; other rates -> 6 after
   the read, nothing written. */
uint32_t zv_devices_adau1777_set_sample_rate(uint8_t ui8Addr, uint32_t ui32Rate);

/* SAI_1 bit 2: 16 bit clocks per channel -> 1, 32 -> 0; other values -> 6
   after the read, nothing written. */
uint32_t zv_devices_adau1777_set_bclk_rate(uint8_t ui8Addr, uint32_t ui32Bclk);

/* SAI_1 bit 0 = the mode. */
uint32_t zv_devices_adau1777_set_sai_ms(uint8_t ui8Addr, ad1777_sai_ms_mode_t eMode);

/* DAC_CONTROL1 bit 3 (DAC 0) or bit 4 (DAC 1). */
uint32_t zv_devices_adau1777_mute_dac_0(uint8_t ui8Addr, ad1777_dac_mute_t eMute);
uint32_t zv_devices_adau1777_mute_dac_1(uint8_t ui8Addr, ad1777_dac_mute_t eMute);

/* DAC0_VOLUME or DAC1_VOLUME = the volume; the byte read first is
   discarded. */
uint32_t zv_devices_adau1777_set_dac_0_volume(uint8_t ui8Addr, uint8_t ui8Volume);
uint32_t zv_devices_adau1777_set_dac_1_volume(uint8_t ui8Addr, uint8_t ui8Volume);

/* Capture side (not in cis_acceptor_fw). ASRCO_SOURCE_0_1 low nibble
   (output 0) or high nibble (output 1). */
uint32_t zv_devices_adau1777_set_asrco_source_0(uint8_t ui8Addr, ad1777_asrc_out_source_t eSource);
uint32_t zv_devices_adau1777_set_asrco_source_1(uint8_t ui8Addr, ad1777_asrc_out_source_t eSource);

/* PGA_CONTROL_2 or _3 bit 6. */
uint32_t zv_devices_adau1777_set_pga_mute_2(uint8_t ui8Addr, ad1777_pga_mute_t eMute);
uint32_t zv_devices_adau1777_set_pga_mute_3(uint8_t ui8Addr, ad1777_pga_mute_t eMute);

/* PGA_CONTROL_2 or _3 bit 7. */
uint32_t zv_devices_adau1777_set_pga_en_2(uint8_t ui8Addr, ad1777_pga_en_t eEnable);
uint32_t zv_devices_adau1777_set_pga_en_3(uint8_t ui8Addr, ad1777_pga_en_t eEnable);

/* MIC_BIAS bit 4 (bias 0) or bit 5 (bias 1). */
uint32_t zv_devices_adau1777_set_mic_bias_en_0(uint8_t ui8Addr, ad1777_mic_bias_t eBias);
uint32_t zv_devices_adau1777_set_mic_bias_en_1(uint8_t ui8Addr, ad1777_mic_bias_t eBias);

/* Gain above 63 -> 6 without any transfer; PGA_CONTROL_2 or _3 bits 0-5. */
uint32_t zv_devices_adau1777_set_pga_gain_2(uint8_t ui8Addr, uint16_t ui16Gain);
uint32_t zv_devices_adau1777_set_pga_gain_3(uint8_t ui8Addr, uint16_t ui16Gain);

/* Index (dB) above 15 -> 6 without any transfer; else eight four-byte
   parameter writes, each failure -> 7 at once: the gain to 0x00E0, zero to
   0x0100, 0x0120 and 0x0160, the gain to 0x00E1, zero to 0x0101, 0x0121 and
   0x0161; 0. */
uint32_t zv_devices_adau1777_set_linear_gain(uint8_t ui8Addr, uint8_t ui8Index);

#ifdef __cplusplus
}
#endif

#endif /* ZV_DEVICES_ADAU1777_H */
