// The codec's capture-side setters, which only the images with a capture
// path hold.
#include "zv_devices_adau1777.h"
#include "zv_devices_adau1777_private.h"

namespace {

constexpr uint8_t kSource0Mask = 0x0Fu;
constexpr uint8_t kSource1Mask = 0xF0u;
// Mute, power and gain masks (0x40, 0x80, 0x3F) split the PGA register without overlap, so the
// three setters can run in any order and a mute leaves the gain bits as they were.
constexpr uint8_t kPgaMuteMask = 0x40u;
constexpr uint8_t kPgaPowerMask = 0x80u;
constexpr uint8_t kPgaGainMask = 0x3Fu;
constexpr uint8_t kBias0Mask = 0x10u;
constexpr uint8_t kBias1Mask = 0x20u;

/* A one-bit field: set for any non-zero value. */
uint32_t update_bit(uint8_t ui8Addr, uint16_t ui16Reg, uint8_t ui8Mask, uint32_t ui32On)
{
    // Using the mask as the field puts the one in the right place without a shift: with mask 0x40,
    // a register of 0x85 becomes 0xC5 when on, and 0xC5 becomes 0x85 when off.
    return adau1777_update(ui8Addr, ui16Reg, ui8Mask, true, ui32On != 0u ? ui8Mask : 0u);
}

uint32_t set_pga_gain(uint8_t ui8Addr, uint16_t ui16Reg, uint16_t ui16Gain)
{
    // Compared at full 16-bit width, before the cast below: 256 would otherwise shrink to 0 and
    // pass as a valid gain. The limit 63 is 0x3F, so an accepted gain fits the mask exactly.
    if (ui16Gain > AD1777_PGA_GAIN_MAX) {
        return ZV_DEVICES_ADAU1777_STATUS_INVALID_ARG;
    }
    return adau1777_update(ui8Addr, ui16Reg, kPgaGainMask, true, static_cast<uint8_t>(ui16Gain));
}

} // namespace

extern "C" {

uint32_t zv_devices_adau1777_set_asrco_source_0(uint8_t ui8Addr, ad1777_asrc_out_source_t eSource)
{
    // A source above 15 is cut to its low nibble rather than refused: 17 (0x11) selects 1.
    return adau1777_update(ui8Addr, AD1777_REG_ASRCO_SOURCE_0_1, kSource0Mask, true, static_cast<uint8_t>(eSource));
}

uint32_t zv_devices_adau1777_set_asrco_source_1(uint8_t ui8Addr, ad1777_asrc_out_source_t eSource)
{
    // The source moves to the high nibble to line up with kSource1Mask: source 9 becomes 0x90, and
    // a register of 0x34 becomes 0x94, with output 0 still on 4.
    return adau1777_update(ui8Addr, AD1777_REG_ASRCO_SOURCE_0_1, kSource1Mask, true,
                           static_cast<uint8_t>(static_cast<uint32_t>(eSource) << 4));
}

uint32_t zv_devices_adau1777_set_pga_mute_2(uint8_t ui8Addr, ad1777_pga_mute_t eMute)
{
    return update_bit(ui8Addr, AD1777_REG_PGA_CONTROL_2, kPgaMuteMask, eMute);
}

uint32_t zv_devices_adau1777_set_pga_mute_3(uint8_t ui8Addr, ad1777_pga_mute_t eMute)
{
    return update_bit(ui8Addr, AD1777_REG_PGA_CONTROL_3, kPgaMuteMask, eMute);
}

uint32_t zv_devices_adau1777_set_pga_en_2(uint8_t ui8Addr, ad1777_pga_en_t eEnable)
{
    return update_bit(ui8Addr, AD1777_REG_PGA_CONTROL_2, kPgaPowerMask, eEnable);
}

uint32_t zv_devices_adau1777_set_pga_en_3(uint8_t ui8Addr, ad1777_pga_en_t eEnable)
{
    return update_bit(ui8Addr, AD1777_REG_PGA_CONTROL_3, kPgaPowerMask, eEnable);
}

uint32_t zv_devices_adau1777_set_mic_bias_en_0(uint8_t ui8Addr, ad1777_mic_bias_t eBias)
{
    // Both bias bits share this register, so each bias is switched by its own read-modify-write
    // and the other keeps its state.
    return update_bit(ui8Addr, AD1777_REG_MIC_BIAS, kBias0Mask, eBias);
}

uint32_t zv_devices_adau1777_set_mic_bias_en_1(uint8_t ui8Addr, ad1777_mic_bias_t eBias)
{
    return update_bit(ui8Addr, AD1777_REG_MIC_BIAS, kBias1Mask, eBias);
}

uint32_t zv_devices_adau1777_set_pga_gain_2(uint8_t ui8Addr, uint16_t ui16Gain)
{
    return set_pga_gain(ui8Addr, AD1777_REG_PGA_CONTROL_2, ui16Gain);
}

uint32_t zv_devices_adau1777_set_pga_gain_3(uint8_t ui8Addr, uint16_t ui16Gain)
{
    return set_pga_gain(ui8Addr, AD1777_REG_PGA_CONTROL_3, ui16Gain);
}

} // extern "C"
