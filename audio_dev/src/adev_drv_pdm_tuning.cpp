/* The capture element's tuning of the PDM converter while streaming: not in
   cis_acceptor_fw. The interrupt handler never writes CORECFG0, so the
   read-modify-writes here need no protection against it. */
#include "adev_drv_pdm.h"
#include "hw/reg.h"
#include "zv_util_delay.h"

namespace {

constexpr uint32_t kGainWidth = 5u;
constexpr uint32_t kCutOffWidth = 4u;
constexpr uint32_t kCoreResetUs = 100u;

void put_corecfg0(uint32_t pos, uint32_t width, uint32_t value)
{
    hw_reg_write32(ZV_HAL_PDM_CORECFG0, hw_field_put(hw_reg_read32(ZV_HAL_PDM_CORECFG0), pos, width, value));
}

} // namespace

extern "C" {

void adev_drv_pdm_config_gain(zv_hal_pdm_gain_e gain)
{
    put_corecfg0(ZV_HAL_PDM_CORECFG0_PGAL_Pos, kGainWidth, (uint32_t)gain);
    put_corecfg0(ZV_HAL_PDM_CORECFG0_PGAR_Pos, kGainWidth, (uint32_t)gain);
}

void adev_drv_pdm_enable_high_pass(zv_hal_pdm_highpass_filter_onoff_e value)
{
    put_corecfg0(ZV_HAL_PDM_CORECFG0_ADCHPD_Pos, 1u, (uint32_t)value);
    /* The filter setting takes effect through a reset of the converter core. */
    hw_reg_clear32(ZV_HAL_PDM_CTRL, ZV_HAL_PDM_CTRL_RSTB);
    zv_util_delay_us(kCoreResetUs);
    hw_reg_set32(ZV_HAL_PDM_CTRL, ZV_HAL_PDM_CTRL_RSTB);
}

void adev_drv_pdm_configure_cut_off(uint8_t value)
{
    put_corecfg0(ZV_HAL_PDM_CORECFG0_HPGAIN_Pos, kCutOffWidth, value);
}

} // extern "C"
