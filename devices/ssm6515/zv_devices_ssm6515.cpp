/*
 * Sets up and controls class-D amplifiers through single-byte register writes on one shared I2C
 * handle. The bus must be opened first, then the init run once for each address, and only then the
 * setters, because the init rewrites every register they touch. Setters for a field that shares
 * its register go through a read, mask and write-back helper, while volume and TDM slot own a
 * whole register and are simply written. The handle is the only state kept between calls; no
 * register value is cached.
 */
#include "zv_devices_ssm6515.h"

#include "zv_devices_i2c.h"
#include "zv_devices_rate.h"

void* g_ssm6515_IOMHandle = nullptr;

namespace {

/* The register defaults in write order. Mutable data, as the chip's design
   tool exports them; nothing in the system changes them. */
ADI_REG_TYPE R0_PWR_CTRL_IC_1_PowerOn = 0x00;
ADI_REG_TYPE R1_CLK_CTRL_IC_1_Default = 0x00;
ADI_REG_TYPE R2_PDM_CTRL_IC_1_Default = 0x20;
// The low four bits are 2, which kRates lists for 16000 Hz, so that is the rate after init until
// the sample-rate setter runs.
ADI_REG_TYPE R3_DAC_CTRL1_IC_1_Default = 0x12;
ADI_REG_TYPE R4_DAC_CTRL2_IC_1_Default = 0x02;
ADI_REG_TYPE R5_DAC_CTRL3_IC_1_Default = 0xD0;
ADI_REG_TYPE R6_DAC_VOL_IC_1_Default = 0x40;
ADI_REG_TYPE R7_DAC_CLIP_IC_1_Default = 0xFF;
// Bit 0 set selects TDM and bits 4-5 read 0x10, a 16-bit slot, so init leaves the port in that
// mode.
ADI_REG_TYPE R8_SPT_CTRL1_IC_1_Default = 0x11;
ADI_REG_TYPE R9_SPT_CTRL2_IC_1_Default = 0x00;
ADI_REG_TYPE R10_AMP_CTRL_IC_1_Default = 0x15;
ADI_REG_TYPE R11_LIM_CTRL_IC_1_Default = 0x00;
ADI_REG_TYPE R12_LIM_CTRL2_IC_1_Default = 0x0A;
ADI_REG_TYPE R13_FAULT_CTRL_IC_1_Default = 0x00;
ADI_REG_TYPE R14_STATUS_CLR_IC_1_Default = 0x00;
ADI_REG_TYPE R15_RESET_IC_1_Default = 0x00;

// Holds a pointer, not a copy, so init sends whatever the default variable contains at that
// moment.
struct RegDefault {
    uint8_t ui8Reg;
    const ADI_REG_TYPE* pValue;
};

/* What follows the reset and the power-on write, in order. */
const RegDefault kDefaults[] = {
    {0x05u, &R1_CLK_CTRL_IC_1_Default},   {0x06u, &R2_PDM_CTRL_IC_1_Default},
    {0x07u, &R3_DAC_CTRL1_IC_1_Default},  {0x08u, &R4_DAC_CTRL2_IC_1_Default},
    {0x09u, &R5_DAC_CTRL3_IC_1_Default},  {0x0Au, &R6_DAC_VOL_IC_1_Default},
    {0x0Bu, &R7_DAC_CLIP_IC_1_Default},   {0x0Cu, &R8_SPT_CTRL1_IC_1_Default},
    {0x0Du, &R9_SPT_CTRL2_IC_1_Default},  {0x0Eu, &R10_AMP_CTRL_IC_1_Default},
    {0x0Fu, &R11_LIM_CTRL_IC_1_Default},  {0x10u, &R12_LIM_CTRL2_IC_1_Default},
    {0x11u, &R13_FAULT_CTRL_IC_1_Default}, {0x12u, &R14_STATUS_CLR_IC_1_Default},
    {SSM6515_REG_RESET, &R15_RESET_IC_1_Default},
};

constexpr uint8_t kResetSoftware = 0x10u;

constexpr uint8_t kModeMask = 0x01u;
// Shares SPT_CTRL1 with kModeMask without overlapping it, which lets either setter run without
// disturbing the other's field.
constexpr uint8_t kSlotWidthMask = 0x30u;
constexpr uint8_t kRateMask = 0x0Fu;
constexpr uint8_t kMaxSlot = 31u;


// Pairs of a rate in Hz and its field value. Neighbouring rates such as 44100 and 48000 share one
// value, so a rate cannot be recovered from the register. Each value must fit kRateMask.
constexpr zv_devices_rate_field_t kRates[] = {
    {8000u, 0u},   {12000u, 1u},  {16000u, 2u},  {24000u, 3u},  {32000u, 4u},  {44100u, 5u},  {48000u, 5u},
    {88200u, 6u},  {96000u, 6u},  {176400u, 7u}, {192000u, 7u}, {384000u, 8u}, {768000u, 9u},
};

uint32_t write_reg(uint8_t ui8Addr, uint8_t ui8Reg, uint8_t ui8Value)
{
    return zv_devices_i2c_write(g_ssm6515_IOMHandle, ui8Addr, 1u, ui8Reg, &ui8Value, 1u) == 0u
               ? ZV_DEVICES_SSM6515_STATUS_SUCCESS
               : ZV_DEVICES_SSM6515_STATUS_INVALID_OPERATION;
}

/* The register as read, or 0x00 when the read fails: these setters count
   only their write. */
uint8_t read_reg_or_zero(uint8_t ui8Addr, uint8_t ui8Reg)
{
    uint8_t ui8Value = 0u;
    if (zv_devices_i2c_read(g_ssm6515_IOMHandle, ui8Addr, 1u, ui8Reg, &ui8Value, 1u) != 0u) {
        ui8Value = 0u;
    }
    return ui8Value;
}

/* Read, clear the field, then either refuse the value (bValid false, nothing
   written) or write the field back. */
uint32_t update_field(uint8_t ui8Addr, uint8_t ui8Reg, uint8_t ui8Mask, bool bValid, uint8_t ui8Field)
{
    // The read comes before the validity test, so even a refused value costs one transfer.
    // Example: width 24 on the default 0x11 gives 0x11 & 0xCF = 0x01, then 0x01 | 0x20 = 0x21,
    // leaving the mode bit as it was.
    uint8_t ui8Value = read_reg_or_zero(ui8Addr, ui8Reg) & static_cast<uint8_t>(~ui8Mask);
    if (!bValid) {
        return ZV_DEVICES_SSM6515_STATUS_INVALID_ARG;
    }
    return write_reg(ui8Addr, ui8Reg, static_cast<uint8_t>(ui8Value | (ui8Field & ui8Mask)));
}

} // namespace

extern "C" {

uint32_t zv_devices_ssm6515_i2c_init(uint32_t ui32Module, zv_hal_iom_config_t* psI2cCfg)
{
    return zv_devices_i2c_open(ui32Module, psI2cCfg, &g_ssm6515_IOMHandle);
}

uint32_t zv_devices_ssm6515_i2c_deinit(uint32_t ui32Module)
{
    return zv_devices_i2c_close(ui32Module, &g_ssm6515_IOMHandle);
}

uint32_t zv_devices_ssm6515_init(uint8_t ui8Addr)
{
    /* The reset write is the presence test. */
    if (write_reg(ui8Addr, SSM6515_REG_RESET, kResetSoftware) != ZV_DEVICES_SSM6515_STATUS_SUCCESS) {
        return ZV_DEVICES_SSM6515_STATUS_INVALID_OPERATION;
    }
    if (write_reg(ui8Addr, SSM6515_REG_PWR_CTRL, R0_PWR_CTRL_IC_1_PowerOn) != ZV_DEVICES_SSM6515_STATUS_SUCCESS) {
        return ZV_DEVICES_SSM6515_STATUS_INVALID_OPERATION;
    }
    // The order matters at the end: the last entry puts 0x00 in RESET, replacing the 0x10 that
    // started the sequence.
    for (const RegDefault& sDefault : kDefaults) {
        (void)write_reg(ui8Addr, sDefault.ui8Reg, *sDefault.pValue);
    }
    return ZV_DEVICES_SSM6515_STATUS_SUCCESS;
}

uint32_t zv_devices_ssm6515_set_gain(uint8_t ui8Addr, const uint8_t* pui8Vol)
{
    if (pui8Vol == nullptr) {
        return ZV_DEVICES_SSM6515_STATUS_INVALID_ARG;
    }
    return write_reg(ui8Addr, SSM6515_REG_DAC_VOL, *pui8Vol);
}

uint32_t zv_devices_ssm6515_set_sai_mode(uint8_t ui8Addr, ssm6515_sai_mode_t eMode)
{
    // Judged on the full 32-bit value, since 0x101 would narrow to a valid-looking 0x01 in the
    // cast below.
    bool bValid = eMode == SSM6515_STEREO || eMode == SSM6515_TDM;
    return update_field(ui8Addr, SSM6515_REG_SPT_CTRL1, kModeMask, bValid, static_cast<uint8_t>(eMode));
}

uint32_t zv_devices_ssm6515_set_tdm_slot_width(uint8_t ui8Addr, uint32_t ui32Width)
{
    uint8_t ui8Field = 0u;
    bool bValid = true;
    // The fields are already shifted into bits 4-5, and their order does not follow the width: 32
    // bits is zero.
    switch (ui32Width) {
    case 32u:
        ui8Field = 0x00u;
        break;
    case 16u:
        ui8Field = 0x10u;
        break;
    case 24u:
        ui8Field = 0x20u;
        break;
    default:
        bValid = false;
        break;
    }
    return update_field(ui8Addr, SSM6515_REG_SPT_CTRL1, kSlotWidthMask, bValid, ui8Field);
}

uint32_t zv_devices_ssm6515_set_sample_rate(uint8_t ui8Addr, uint32_t ui32Rate)
{
    uint8_t ui8Field = 0u;
    // For 44100 the field is 5, so the default 0x12 becomes 0x10 | 0x05 = 0x15, with the upper
    // four bits kept.
    bool bValid = zv_devices_rate_field(kRates, sizeof kRates / sizeof kRates[0], ui32Rate, &ui8Field);
    return update_field(ui8Addr, SSM6515_REG_DAC_CTRL1, kRateMask, bValid, ui8Field);
}

uint32_t zv_devices_ssm6515_select_tdm_slot(uint8_t ui8Addr, uint8_t ui8Slot)
{
    if (ui8Slot > kMaxSlot) {
        return ZV_DEVICES_SSM6515_STATUS_INVALID_ARG;
    }
    return write_reg(ui8Addr, SSM6515_REG_SPT_CTRL2, ui8Slot);
}

} // extern "C"
