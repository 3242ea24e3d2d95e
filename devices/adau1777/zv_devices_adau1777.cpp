/*
 * Drives the codec's registers over I2C through one shared bus handle, which has to be opened
 * before the init or any setter can reach the chip. The init loads tables of default bytes, the
 * DSP program and the parameters in a fixed order. Most run-time setters turn their argument into
 * a mask and a field, which adau1777_update merges into the current register byte. The linear gain
 * skips that merge and writes whole parameter words instead.
 */
#include "zv_devices_adau1777.h"

#include "zv_devices_adau1777_private.h"
#include "zv_devices_i2c.h"
#include "zv_devices_rate.h"
#include "zv_util_delay.h"

// Null marks the bus as closed. zv_devices_i2c_open refuses a non-null handle, and a close that
// fails part-way leaves it set.
void* g_adau1777_IOMHandle = nullptr;

namespace {

constexpr uint32_t kRegAddrBytes = 2u;
constexpr uint32_t kClockSettleMs = 10u;

constexpr uint8_t kRateMask = 0x0Fu;
constexpr uint8_t kBclkMask = 0x04u;
constexpr uint8_t kMasterMask = 0x01u;
constexpr uint8_t kDac0MuteMask = 0x08u;
constexpr uint8_t kDac1MuteMask = 0x10u;

/* Parameter words that a linear-gain change writes, in order: the gain
   words get the table's value, the others zero. */
struct GainWord {
    uint16_t ui16Addr;
    bool bGain;
};
constexpr GainWord kGainWords[] = {
    {0x00E0u, true}, {0x0100u, false}, {0x0120u, false}, {0x0160u, false},
    {0x00E1u, true}, {0x0101u, false}, {0x0121u, false}, {0x0161u, false},
};

constexpr zv_devices_rate_field_t kRates[] = {
    {8000u, 1u}, {12000u, 2u}, {16000u, 3u}, {24000u, 4u}, {32000u, 5u}, {48000u, 0u}, {96000u, 6u}, {192000u, 7u},
};

void write_defaults(uint8_t ui8Addr, const adau1777_reg_default_t* psList, uint32_t ui32Count)
{
    for (uint32_t i = 0; i < ui32Count; i++) {
        (void)adau1777_write(ui8Addr, psList[i].ui16Reg, psList[i].pValue, 1u);
    }
}

uint32_t mute_dac(uint8_t ui8Addr, uint8_t ui8Mask, ad1777_dac_mute_t eMute)
{
    // Anything but AD1777_DAC_UNMUTE mutes. The whole 0xFF can be passed because the update keeps
    // only the mask's bit: muting DAC 0 (mask 0x08) on a register holding 0x10 writes 0x18, so DAC
    // 1 stays muted.
    return adau1777_update(ui8Addr, AD1777_REG_DAC_CONTROL1, ui8Mask, true, eMute == AD1777_DAC_UNMUTE ? 0u : 0xFFu);
}

uint32_t set_dac_volume(uint8_t ui8Addr, uint16_t ui16Reg, uint8_t ui8Volume)
{
    // With mask 0xFF no old bit survives, but a failed read still stops the write.
    return adau1777_update(ui8Addr, ui16Reg, 0xFFu, true, ui8Volume);
}

} // namespace

uint32_t adau1777_write(uint8_t ui8Addr, uint16_t ui16Reg, const uint8_t* pui8Data, uint32_t ui32Len)
{
    return zv_devices_i2c_write(g_adau1777_IOMHandle, ui8Addr, kRegAddrBytes, ui16Reg, pui8Data, ui32Len);
}

uint32_t adau1777_update(uint8_t ui8Addr, uint16_t ui16Reg, uint8_t ui8Mask, bool bValid, uint8_t ui8Field)
{
    uint8_t ui8Value = 0u;
    // The read precedes the bValid test, so on a bus that does not answer even an unsupported
    // value gives INVALID_OPERATION, not INVALID_ARG.
    if (zv_devices_i2c_read(g_adau1777_IOMHandle, ui8Addr, kRegAddrBytes, ui16Reg, &ui8Value, 1u) != 0u) {
        return ZV_DEVICES_ADAU1777_STATUS_INVALID_OPERATION;
    }
    if (!bValid) {
        return ZV_DEVICES_ADAU1777_STATUS_INVALID_ARG;
    }
    // Field bits outside the mask are dropped, which keeps neighbouring fields intact: 0x35 with
    // mask 0x0F and field 0x06 gives 0x30 | 0x06 = 0x36.
    ui8Value = static_cast<uint8_t>((ui8Value & ~ui8Mask) | (ui8Field & ui8Mask));
    if (adau1777_write(ui8Addr, ui16Reg, &ui8Value, 1u) != 0u) {
        return ZV_DEVICES_ADAU1777_STATUS_INVALID_OPERATION;
    }
    return ZV_DEVICES_ADAU1777_STATUS_SUCCESS;
}

extern "C" {

uint32_t zv_devices_adau1777_i2c_init(uint32_t ui32Module, zv_hal_iom_config_t* psI2cCfg)
{
    // The common status goes back unconverted, which works because this driver's status enum uses
    // the same numbers.
    return zv_devices_i2c_open(ui32Module, psI2cCfg, &g_adau1777_IOMHandle);
}

uint32_t zv_devices_adau1777_i2c_deinit(uint32_t ui32Module)
{
    return zv_devices_i2c_close(ui32Module, &g_adau1777_IOMHandle);
}

uint32_t zv_devices_adau1777_init(uint8_t ui8Addr)
{
    /* The first write is the presence test; after it the codec is known to
       answer and the results are not looked at. */
    const adau1777_reg_default_t& sFirst = adau1777_presence_default;
    if (adau1777_write(ui8Addr, sFirst.ui16Reg, sFirst.pValue, 1u) != 0u) {
        return ZV_DEVICES_ADAU1777_STATUS_INVALID_OPERATION;
    }
    write_defaults(ui8Addr, adau1777_clock_defaults, adau1777_clock_defaults_count);
    /* The PLL and the core clock settle before the core registers. */
    zv_util_delay_ms(kClockSettleMs);
    write_defaults(ui8Addr, adau1777_control_defaults, adau1777_control_defaults_count);
    (void)adau1777_write(ui8Addr, AD1777_PROGRAM_ADDR, Program_Data_IC_1, AD1777_PROGRAM_BYTES);
    (void)adau1777_write(ui8Addr, AD1777_PARAMETER_ADDR, BANK_A_PARAMETERS_IC_1, AD1777_PARAMETER_BYTES);
    // This group has to stay last: it unmutes the output stages, which must not happen while the
    // program and parameters are still being loaded.
    write_defaults(ui8Addr, adau1777_final_defaults, adau1777_final_defaults_count);
    return ZV_DEVICES_ADAU1777_STATUS_SUCCESS;
}

uint32_t zv_devices_adau1777_set_sample_rate(uint8_t ui8Addr, uint32_t ui32Rate)
{
    uint8_t ui8Field = 0u;
    // The flag is needed beside the field because 0 is a real code: 48000 Hz gives 0 with true,
    // while an unlisted 44100 Hz gives 0 with false.
    bool bValid = zv_devices_rate_field(kRates, sizeof kRates / sizeof kRates[0], ui32Rate, &ui8Field);
    return adau1777_update(ui8Addr, AD1777_REG_SAI_0, kRateMask, bValid, ui8Field);
}

uint32_t zv_devices_adau1777_set_bclk_rate(uint8_t ui8Addr, uint32_t ui32Bclk)
{
    bool bValid = ui32Bclk == 16u || ui32Bclk == 32u;
    // An unsupported value such as 64 also yields field 0, the code for 32; only bValid keeps it
    // from being written.
    return adau1777_update(ui8Addr, AD1777_REG_SAI_1, kBclkMask, bValid, ui32Bclk == 16u ? kBclkMask : 0u);
}

uint32_t zv_devices_adau1777_set_sai_ms(uint8_t ui8Addr, ad1777_sai_ms_mode_t eMode)
{
    // The mask keeps just bit 0 of the mode, so a value outside the enum such as 2 is written as
    // 0, slave.
    return adau1777_update(ui8Addr, AD1777_REG_SAI_1, kMasterMask, true, static_cast<uint8_t>(eMode));
}

uint32_t zv_devices_adau1777_mute_dac_0(uint8_t ui8Addr, ad1777_dac_mute_t eMute)
{
    return mute_dac(ui8Addr, kDac0MuteMask, eMute);
}

uint32_t zv_devices_adau1777_mute_dac_1(uint8_t ui8Addr, ad1777_dac_mute_t eMute)
{
    return mute_dac(ui8Addr, kDac1MuteMask, eMute);
}

uint32_t zv_devices_adau1777_set_dac_0_volume(uint8_t ui8Addr, uint8_t ui8Volume)
{
    return set_dac_volume(ui8Addr, AD1777_REG_DAC0_VOLUME, ui8Volume);
}

uint32_t zv_devices_adau1777_set_dac_1_volume(uint8_t ui8Addr, uint8_t ui8Volume)
{
    return set_dac_volume(ui8Addr, AD1777_REG_DAC1_VOLUME, ui8Volume);
}

uint32_t zv_devices_adau1777_set_linear_gain(uint8_t ui8Addr, uint8_t ui8Index)
{
    // Must precede the loop, where the index selects a row of linear_gain without a further check.
    if (ui8Index >= AD1777_LINEAR_GAIN_STEPS) {
        return ZV_DEVICES_ADAU1777_STATUS_INVALID_ARG;
    }
    static const uint8_t kZero[4] = {0u, 0u, 0u, 0u};
    for (const GainWord& sWord : kGainWords) {
        const uint8_t* pui8Value = sWord.bGain ? linear_gain[ui8Index] : kZero;
        // The length is four for both sources, as kZero and a linear_gain row have the same size.
        // Words written before a failure keep their new values, so a retry has to repeat the whole
        // call.
        if (adau1777_write(ui8Addr, sWord.ui16Addr, pui8Value, sizeof kZero) != 0u) {
            return ZV_DEVICES_ADAU1777_STATUS_INVALID_OPERATION;
        }
    }
    return ZV_DEVICES_ADAU1777_STATUS_SUCCESS;
}

} // extern "C"
