/*
 * Sets up the clock source for the audio interfaces, as one more device that the sequencer walks.
 * The configured source decides the work: an external master clock needs only its input pin,
 * claimed in probe and given back in remove, while the PLL is programmed in prepare. Since every
 * prepare comes before the first start, the PLL is configured before an interface begins its
 * transfers.
 */
#include "adev_drv_clk.h"

#include "aust_port.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_gpio.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_syspll.h"

namespace {

constexpr uint32_t kMclkPin = 15u;
constexpr zv_hal_gpio_pincfg_t kMclkPinFunction = {0x1u}; /* function 1: clock input */
// 245.76 MHz divided by 10 gives the 24.576 MHz post-divider output, which the I2S table divides
// by 4 for a 6.144 MHz bit clock.
constexpr uint32_t kPllVcoHz = 245760000u;
constexpr uint32_t kPllPostDivHz = 24576000u;

uint8_t clksrc_of(const adev_dev_t* dev) { return dev->conf->clksrc; }

/* The PLL at the audio frequencies the interface drivers' tables assume;
   the first failure is logged and returned. */
uint32_t pll_prepare(void)
{
    /* The radio subsystem owns the 48 MHz crystal, the PLL's first choice
       of reference; after the radio task's start it is up already. */
    uint32_t status = zv_hal_pwrctrl_rss_bootup();
    // A failure here is logged but does not end the setup; the order below names two more
    // references.
    if (status != ZV_HAL_STATUS_SUCCESS && status != ZV_HAL_STATUS_IN_USE) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] RSS bootup failure ui32RssStatus 0x%02x \n", (unsigned)status);
    }
    zv_hal_clkmgr_syspll_fref_priority_t order = {};
    order.high = ZV_HAL_SYSPLL_FREFSEL_XTAL48MHz;
    order.mid = ZV_HAL_SYSPLL_FREFSEL_EXTREFCLK;
    order.low = ZV_HAL_SYSPLL_FREFSEL_HFRC192DIV4;
    status = zv_hal_clkmgr_control(ZV_HAL_CLKMGR_SYPLL_FREF_PRIORITY_SET, &order);
    if (status != ZV_HAL_STATUS_SUCCESS) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] Set PLL fref priority failure, error 0x%x\n", (unsigned)status);
        return status;
    }
    status = zv_hal_clkmgr_clock_config(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, kPllVcoHz, nullptr);
    if (status != ZV_HAL_STATUS_SUCCESS) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] Config PLLVCO failure, error 0x%x\n", (unsigned)status);
        return status;
    }
    status = zv_hal_clkmgr_clock_config(ZV_HAL_CLKMGR_CLK_ID_PLLPOSTDIV, kPllPostDivHz, nullptr);
    if (status != ZV_HAL_STATUS_SUCCESS) {
        aust_log_printf(AUST_LOG_ERR, "[ADRV] Config PLLPOSTDIV failure, error 0x%x\n", (unsigned)status);
        return status;
    }
    return 0u;
}

} // namespace

extern "C" {

// Read and write stay null: the clock sits outside the endpoint table, so adev_dev_write cannot
// reach it.
const adev_drv_t adev_drv_clk = {
    ADEV_DAPM_CLOCK,
    {adev_drv_clk_probe, adev_drv_clk_prepare, adev_drv_clk_start, nullptr, nullptr, adev_drv_clk_stop,
     adev_drv_clk_remove},
};

uint32_t adev_drv_clk_probe(adev_dev_t* dev)
{
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] clk probe: clksrc[%d]\r\n", clksrc_of(dev));
    if (clksrc_of(dev) == ADEV_CLKSRC_MCLK) {
        (void)zv_hal_gpio_pinconfig(kMclkPin, kMclkPinFunction);
    }
    return 0u;
}

uint32_t adev_drv_clk_prepare(adev_dev_t* dev)
{
    aust_log_printf(AUST_LOG_DEBUG, "[ADRV] clk prepare: clksrc[%d]\r\n", clksrc_of(dev));
    switch (clksrc_of(dev)) {
    case ADEV_CLKSRC_HF2ADJ:
        aust_log_printf(AUST_LOG_ERR, "[ADRV] The current chip does not support hf2adj.\r\n");
        // The error ends the prepare pass, so no device is started and the sequencer stays in
        // DOWN.
        return ADEV_ERR_UNSUPPORTED;
    case ADEV_CLKSRC_PLL:
        return pll_prepare();
    default:
        return 0u; /* MCLK and HFRC need nothing here */
    }
}

uint32_t adev_drv_clk_start(adev_dev_t* dev)
{
    (void)dev;
    return 0u;
}

void adev_drv_clk_stop(adev_dev_t* dev) { (void)dev; }

// Also runs when a failed probe pass never reached this device, so it relies on the configuration
// alone.
void adev_drv_clk_remove(adev_dev_t* dev)
{
    if (clksrc_of(dev) == ADEV_CLKSRC_MCLK) {
        (void)zv_hal_gpio_pinconfig(kMclkPin, zv_hal_gpio_pincfg_disabled);
    }
}

} // extern "C"
