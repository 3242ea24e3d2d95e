#include "zv_bsp.h"

#include "cpu/cpu.h"
#include "hw/reg.h"
#include "zv_hal_cachectrl.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_dcu.h"
#include "zv_hal_gpio.h"
#include "cpu/irq_guard.h"
#include "zv_hal_itm.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_rtc.h"
#include "zv_hal_status.h"
#include "zv_hal_tpiu.h"
#include "zv_util_delay.h"
#include "zv_util_stdio.h"

// Wraps a raw register word in the braces that initialise the configuration type; undefined again
// after the list so the name stays local to it.
#define PINCFG(v) {(uint32_t)(v)}

const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_SCK = PINCFG(0x401);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_MOSI = PINCFG(0x401);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_MISO = PINCFG(0x400);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_CS = PINCFG(0x587);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_SCL = PINCFG(0x4600);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_SDA = PINCFG(0x4600);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_SCK = PINCFG(0x2);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_MOSI = PINCFG(0x2);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_MISO = PINCFG(0x1);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_CS = PINCFG(0x40187);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_SCL = PINCFG(0x4201);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_SDA = PINCFG(0x4201);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_SCK = PINCFG(0x1);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_MOSI = PINCFG(0x1);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_MISO = PINCFG(0x0);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_CS = PINCFG(0xC0187);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_SCL = PINCFG(0x4200);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_SDA = PINCFG(0x4200);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_PDM0_CLK_CB = PINCFG(0x0);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_PDM0_DATA_CB = PINCFG(0x0);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_PDMI2S0_SDOUT = PINCFG(0x402);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_PDMI2S0_WS = PINCFG(0x402);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_PDMI2S0_CLK = PINCFG(0x401);
const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_ITM_SWO = PINCFG(0x0);

#undef PINCFG

const zv_devices_button_t zv_bsp_psButtons[ZV_BSP_NUM_BUTTONS] = {{18u, 1u}, {52u, 1u}};

const zv_hal_clkmgr_rfxtal_config_t g_sRfxtalCfg = {0xA0u, 0x47C00u, 0x54150u};

// Stays at NONE until zv_bsp_itm_printf_enable has the debug control unit, the TPIU and the ITM
// running.
zv_bsp_print_interface_e g_ePrintInterface = ZV_BSP_PRINT_IF_NONE;

namespace {

constexpr uint32_t kStartupDelayMs = 2000u;
constexpr float kStartupTemperature = 25.0f;
constexpr uint32_t kSwoBaud = 1000000u;

// The configuration is held by address: a constexpr table may store the address of a global whose
// value is not itself a constant expression.
struct Pin {
    uint32_t ui32Pin;
    const zv_hal_gpio_pincfg_t* psCfg;
};

/* The board's pins per I2C/SPI master and mode, in configuration order. */
constexpr Pin kIom0Spi[] = {{ZV_BSP_GPIO_IOM0_SCK, &g_ZV_BSP_GPIO_IOM0_SCK},
                            {ZV_BSP_GPIO_IOM0_MISO, &g_ZV_BSP_GPIO_IOM0_MISO},
                            {ZV_BSP_GPIO_IOM0_MOSI, &g_ZV_BSP_GPIO_IOM0_MOSI},
                            {ZV_BSP_GPIO_IOM0_CS, &g_ZV_BSP_GPIO_IOM0_CS}};
constexpr Pin kIom0I2c[] = {{ZV_BSP_GPIO_IOM0_SCL, &g_ZV_BSP_GPIO_IOM0_SCL},
                            {ZV_BSP_GPIO_IOM0_SDA, &g_ZV_BSP_GPIO_IOM0_SDA}};
constexpr Pin kIom1Spi[] = {{ZV_BSP_GPIO_IOM1_SCK, &g_ZV_BSP_GPIO_IOM1_SCK},
                            {ZV_BSP_GPIO_IOM1_MISO, &g_ZV_BSP_GPIO_IOM1_MISO},
                            {ZV_BSP_GPIO_IOM1_MOSI, &g_ZV_BSP_GPIO_IOM1_MOSI},
                            {ZV_BSP_GPIO_IOM1_CS, &g_ZV_BSP_GPIO_IOM1_CS}};
constexpr Pin kIom1I2c[] = {{ZV_BSP_GPIO_IOM1_SCL, &g_ZV_BSP_GPIO_IOM1_SCL},
                            {ZV_BSP_GPIO_IOM1_SDA, &g_ZV_BSP_GPIO_IOM1_SDA}};
constexpr Pin kIom3Spi[] = {{ZV_BSP_GPIO_IOM3_SCK, &g_ZV_BSP_GPIO_IOM3_SCK},
                            {ZV_BSP_GPIO_IOM3_MISO, &g_ZV_BSP_GPIO_IOM3_MISO},
                            {ZV_BSP_GPIO_IOM3_MOSI, &g_ZV_BSP_GPIO_IOM3_MOSI},
                            {ZV_BSP_GPIO_IOM3_CS, &g_ZV_BSP_GPIO_IOM3_CS}};
constexpr Pin kIom3I2c[] = {{ZV_BSP_GPIO_IOM3_SCL, &g_ZV_BSP_GPIO_IOM3_SCL},
                            {ZV_BSP_GPIO_IOM3_SDA, &g_ZV_BSP_GPIO_IOM3_SDA}};
// PDM module 0 takes the PDMI2S0 pins along with its own clock and data, so enabling or disabling
// it switches all five.
constexpr Pin kPdm0[] = {{ZV_BSP_GPIO_PDM0_CLK_CB, &g_ZV_BSP_GPIO_PDM0_CLK_CB},
                         {ZV_BSP_GPIO_PDM0_DATA_CB, &g_ZV_BSP_GPIO_PDM0_DATA_CB},
                         {ZV_BSP_GPIO_PDMI2S0_SDOUT, &g_ZV_BSP_GPIO_PDMI2S0_SDOUT},
                         {ZV_BSP_GPIO_PDMI2S0_WS, &g_ZV_BSP_GPIO_PDMI2S0_WS},
                         {ZV_BSP_GPIO_PDMI2S0_CLK, &g_ZV_BSP_GPIO_PDMI2S0_CLK}};

// A view of one of the constant tables, cheap to pass by value and owning nothing. A null pointer
// with count 0 stands for no pins.
struct PinSet {
    const Pin* psPins;
    uint32_t ui32Count;
};

// The count is deduced from the array, so it follows the table when a pin is added: kIom0I2c gives
// 2, kPdm0 gives 5.
template <uint32_t N>
constexpr PinSet pin_set(const Pin (&pins)[N])
{
    return PinSet{pins, N};
}

PinSet iom_pins(uint32_t ui32Module, zv_hal_iom_mode_e eMode)
{
    bool bSpi = eMode == ZV_HAL_IOM_SPI_MODE;
    // Without this check any other mode would leave bSpi false and be taken for I2C.
    if (eMode != ZV_HAL_IOM_SPI_MODE && eMode != ZV_HAL_IOM_I2C_MODE) {
        return PinSet{nullptr, 0u};
    }
    switch (ui32Module) {
    case 0u:
        return bSpi ? pin_set(kIom0Spi) : pin_set(kIom0I2c);
    case 1u:
        return bSpi ? pin_set(kIom1Spi) : pin_set(kIom1I2c);
    case 3u:
        return bSpi ? pin_set(kIom3Spi) : pin_set(kIom3I2c);
    // Module 2, like any number other than 0, 1 and 3, has no table here and gets the empty set.
    default:
        return PinSet{nullptr, 0u};
    }
}

// Disabling walks the same table but writes the common disabled configuration to each pin. With an
// empty set the loop does not run, so the null pointer is not followed.
void pins_apply(PinSet sSet, bool bEnable)
{
    for (uint32_t i = 0; i < sSet.ui32Count; i++) {
        (void)zv_hal_gpio_pinconfig(sSet.psPins[i].ui32Pin, bEnable ? *sSet.psPins[i].psCfg : zv_hal_gpio_pincfg_disabled);
    }
}

PinSet pdm_pins(uint32_t ui32Module) { return ui32Module == 0u ? pin_set(kPdm0) : PinSet{nullptr, 0u}; }

// For steps that output depends on: any status but success stops the CPU with the given text, so
// the caller needs no error path.
void must(uint32_t ui32Status, const char* pcWhat)
{
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        cpu_halt(pcWhat);
    }
}

/* The debug control unit admits SWO only with OTP and CRYPTO powered; each
   domain that was off is powered for the change and switched off again. */
uint32_t swo_admit(void)
{
    bool bOtpOn = false;
    bool bCryptoOn = false;
    zv::PrimaskGuard masked;
    (void)zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_OTP, &bOtpOn);
    if (!bOtpOn) {
        (void)zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_OTP);
    }
    (void)zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_CRYPTO, &bCryptoOn);
    if (!bCryptoOn) {
        (void)zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO);
    }
    uint32_t ui32Status = zv_hal_dcu_swo_enable();
    if (!bCryptoOn) {
        (void)zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_CRYPTO);
    }
    if (!bOtpOn) {
        (void)zv_hal_pwrctrl_periph_disable(ZV_HAL_PWRCTRL_PERIPH_OTP);
    }
    return ui32Status;
}

} // namespace

extern "C" {

void zv_bsp_low_power_init(void)
{
    // Blocks for two seconds before any power, cache or clock setting is touched, so every
    // caller's startup takes at least that long.
    zv_util_delay_ms(kStartupDelayMs);
    (void)zv_hal_pwrctrl_low_power_init();
    (void)zv_hal_cachectrl_icache_enable();
    (void)zv_hal_cachectrl_dcache_enable(true);
    (void)zv_hal_pwrctrl_control(ZV_HAL_PWRCTRL_CONTROL_SIMOBUCK_INIT, nullptr);
    zv_hal_pwrctrl_temp_thresh_t sThresh;
    (void)zv_hal_pwrctrl_temp_update(kStartupTemperature, &sThresh);
    (void)zv_hal_rtc_osc_disable();
    // Describes a 48 MHz high-speed and a 32768 Hz low-speed crystal. It is handed to the clock
    // manager before the HFRC, PLL and RF crystal requests that follow.
    zv_hal_clkmgr_board_info_t sBoard = {{ZV_HAL_CLKMGR_XTAL_HS_MODE_XTAL, 48000000u},
                                         {ZV_HAL_CLKMGR_XTAL_LS_MODE_XTAL, 32768u},
                                         0u};
    (void)zv_hal_clkmgr_board_info_set(&sBoard);
    (void)zv_hal_clkmgr_clock_config(ZV_HAL_CLKMGR_CLK_ID_HFRC, 0u, nullptr);
    (void)zv_hal_clkmgr_clock_config(ZV_HAL_CLKMGR_CLK_ID_PLLVCO, 250000000u, nullptr);
    (void)zv_hal_clkmgr_control(ZV_HAL_CLKMGR_CONFIGURE_RFXTAL, &g_sRfxtalCfg);
}

// Returns 0 only when every step has succeeded, since must() halts otherwise. Admission by the
// debug control unit comes first, then the trace units, then the pin.
int32_t zv_bsp_itm_printf_enable(void)
{
    must(swo_admit(), "SWO not admitted by the debug control unit");
    must(zv_hal_tpiu_enable(kSwoBaud), "TPIU enable failed");
    must(zv_hal_itm_enable(), "ITM enable failed");
    g_ePrintInterface = ZV_BSP_PRINT_IF_SWO;
    must(zv_hal_gpio_pinconfig(ZV_BSP_GPIO_ITM_SWO, g_ZV_BSP_GPIO_ITM_SWO), "SWO pin configuration failed");
    // Installed last, so printf reaches the ITM only when the whole path to the pin is set up.
    zv_util_stdio_printf_init(zv_hal_itm_print);
    return 0;
}

// Before sleep the pending trace output is flushed while the pin still belongs to SWO, then the
// pin is parked as a high output. After waking, only the pin's SWO configuration is put back; the
// trace units are not set up again here.
void zv_bsp_debug_printf_deepsleep_prepare(bool bGoingToSleep)
{
    if (bGoingToSleep) {
        (void)zv_hal_itm_tpiu_pipeline_flush();
        /* The latch first, so the pin goes high, not low, when it turns output. */
        hw_reg_write32(ZV_HAL_GPIO_WTS(0), 1u << ZV_BSP_GPIO_ITM_SWO);
        (void)zv_hal_gpio_pinconfig(ZV_BSP_GPIO_ITM_SWO, zv_hal_gpio_pincfg_output);
    } else {
        (void)zv_hal_gpio_pinconfig(ZV_BSP_GPIO_ITM_SWO, g_ZV_BSP_GPIO_ITM_SWO);
    }
}

void zv_bsp_iom_pins_enable(uint32_t ui32Module, zv_hal_iom_mode_e eIOMMode)
{
    pins_apply(iom_pins(ui32Module, eIOMMode), true);
}

// Pass the mode used for enabling: the mode selects the table, so another one would disable a
// different list of pins.
void zv_bsp_iom_pins_disable(uint32_t ui32Module, zv_hal_iom_mode_e eIOMMode)
{
    pins_apply(iom_pins(ui32Module, eIOMMode), false);
}

void zv_bsp_pdm_pins_enable(uint32_t ui32Module) { pins_apply(pdm_pins(ui32Module), true); }

// Acts on module 0 only; other numbers get the empty set.
void zv_bsp_pdm_pins_disable(uint32_t ui32Module) { pins_apply(pdm_pins(ui32Module), false); }

} // extern "C"
