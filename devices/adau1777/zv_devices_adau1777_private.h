/* What the codec driver's sources share: the design tool's tables and the
   register access. */
#ifndef ZV_DEVICES_ADAU1777_PRIVATE_H
#define ZV_DEVICES_ADAU1777_PRIVATE_H

#include <stdint.h>

#include "zv_devices_adau1777.h"

/* A control register and its default byte. */
typedef struct {
    uint16_t ui16Reg;
    ADI_REG_TYPE* pValue;
} adau1777_reg_default_t;

/* The initialisation in its order: the presence test, the clock group (then
   the 10 ms wait), the control registers, program and parameters, and the
   final group. */
extern const adau1777_reg_default_t adau1777_presence_default;
extern const adau1777_reg_default_t adau1777_clock_defaults[];
extern const uint32_t adau1777_clock_defaults_count;
extern const adau1777_reg_default_t adau1777_control_defaults[];
extern const uint32_t adau1777_control_defaults_count;
extern const adau1777_reg_default_t adau1777_final_defaults[];
extern const uint32_t adau1777_final_defaults_count;

extern const ADI_REG_TYPE Program_Data_IC_1[AD1777_PROGRAM_BYTES];
extern const ADI_REG_TYPE BANK_A_PARAMETERS_IC_1[AD1777_PARAMETER_BYTES];

/* The DSP gain for 0 to 15 dB, big-endian 5.27 fixed point. */
extern const uint8_t linear_gain[AD1777_LINEAR_GAIN_STEPS][4];

/* ui32Len bytes to a register or parameter address; the master's result. */
uint32_t adau1777_write(uint8_t ui8Addr, uint16_t ui16Reg, const uint8_t* pui8Data, uint32_t ui32Len);

/* Reads the register, then, when bValid, writes it back with the bits of
   ui8Mask replaced by those of ui8Field: a failed read or write -> 7; not
   bValid -> 6 after the read, nothing written; 0. */
uint32_t adau1777_update(uint8_t ui8Addr, uint16_t ui16Reg, uint8_t ui8Mask, bool bValid, uint8_t ui8Field);

#endif /* ZV_DEVICES_ADAU1777_PRIVATE_H */
