/*
 * Board support of the lumtarKxw evaluation board: the low-power start-up
 * every image runs from main, the route of formatted debug output to the
 * trace port over SWO, the trace pin around deep sleep, the pins of the
 * I2C/SPI masters and the PDM microphone, the radio crystal's trim and the
 * two buttons.
 */
#ifndef ZV_BSP_H
#define ZV_BSP_H

#include <stdbool.h>
#include <stdint.h>

#include "zv_hal_clkmgr.h"
#include "zv_hal_gpio.h"
#include "zv_hal_iom.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Board signals: pin numbers and pad configuration words. */
#define ZV_BSP_GPIO_IOM0_SCK 5u
#define ZV_BSP_GPIO_IOM0_MOSI 6u
#define ZV_BSP_GPIO_IOM0_MISO 7u
#define ZV_BSP_GPIO_IOM0_CS 17u
#define ZV_BSP_GPIO_IOM0_SCL 5u
#define ZV_BSP_GPIO_IOM0_SDA 6u
#define ZV_BSP_GPIO_IOM1_SCK 8u
#define ZV_BSP_GPIO_IOM1_MOSI 9u
#define ZV_BSP_GPIO_IOM1_MISO 10u
#define ZV_BSP_GPIO_IOM1_CS 24u
#define ZV_BSP_GPIO_IOM1_SCL 8u
#define ZV_BSP_GPIO_IOM1_SDA 9u
#define ZV_BSP_GPIO_IOM3_SCK 29u
#define ZV_BSP_GPIO_IOM3_MOSI 30u
#define ZV_BSP_GPIO_IOM3_MISO 31u
#define ZV_BSP_GPIO_IOM3_CS 118u
#define ZV_BSP_GPIO_IOM3_SCL 29u
#define ZV_BSP_GPIO_IOM3_SDA 30u
#define ZV_BSP_GPIO_PDM0_CLK_CB 107u
#define ZV_BSP_GPIO_PDM0_DATA_CB 108u
#define ZV_BSP_GPIO_PDMI2S0_SDOUT 5u
#define ZV_BSP_GPIO_PDMI2S0_WS 6u
#define ZV_BSP_GPIO_PDMI2S0_CLK 109u
#define ZV_BSP_GPIO_ITM_SWO 28u

extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_SCK;   /* 0x401 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_MOSI;  /* 0x401 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_MISO;  /* 0x400 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_CS;    /* 0x587 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_SCL;   /* 0x4600 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM0_SDA;   /* 0x4600 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_SCK;   /* 0x2 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_MOSI;  /* 0x2 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_MISO;  /* 0x1 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_CS;    /* 0x40187 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_SCL;   /* 0x4201 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM1_SDA;   /* 0x4201 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_SCK;   /* 0x1 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_MOSI;  /* 0x1 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_MISO;  /* 0 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_CS;    /* 0xC0187 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_SCL;   /* 0x4200 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_IOM3_SDA;   /* 0x4200 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_PDM0_CLK_CB;   /* 0 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_PDM0_DATA_CB;  /* 0 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_PDMI2S0_SDOUT; /* 0x402 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_PDMI2S0_WS;    /* 0x402 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_PDMI2S0_CLK;   /* 0x401 */
extern const zv_hal_gpio_pincfg_t g_ZV_BSP_GPIO_ITM_SWO;       /* 0: SWO */

/* A board button: its pin and the level that means pressed is the opposite
   of ui32Polarity (the buttons read 0 while pressed). */
typedef struct {
    uint32_t ui32GPIONumber;
    uint32_t ui32Polarity;
} zv_devices_button_t;

#define ZV_BSP_NUM_BUTTONS 2u
extern const zv_devices_button_t zv_bsp_psButtons[ZV_BSP_NUM_BUTTONS]; /* {18, 1}, {52, 1} */

/* The board's radio-crystal trim {0xA0, 0x47C00, 0x54150}. */
extern const zv_hal_clkmgr_rfxtal_config_t g_sRfxtalCfg;

typedef enum {
    ZV_BSP_PRINT_IF_NONE = 0,
    ZV_BSP_PRINT_IF_SWO = 1,
    ZV_BSP_PRINT_IF_UART = 2,
    ZV_BSP_PRINT_IF_BUFFERED_UART = 3,
    ZV_BSP_PRINT_IF_MEMORY = 4
} zv_bsp_print_interface_e;

extern zv_bsp_print_interface_e g_ePrintInterface;

/*
 * The low-power start-up, in this order: 2000 ms delay, power control's
 * low-power initialisation, instruction and data caches (with a full clean),
 * the buck converter, a 25.0 degree temperature report, RTC oscillator off,
 * the board's clocks to the clock manager (48 MHz and 32768 Hz crystals, no
 * external reference), HFRC free-running, the PLL VCO target of 250 MHz
 * (prepared, not started), and the radio-crystal trim (sent when the radio
 * core boots). Results are not checked: nothing can report them yet.
 */
void zv_bsp_low_power_init(void);

/* Routes zv_util_stdio_printf to the ITM over SWO at 1 Mbaud; 0. A board
   whose trace path cannot be set up cannot report anything: the call does
   not return then. */
int32_t zv_bsp_itm_printf_enable(void);

/* Going to sleep: drains the trace path and parks the SWO pin as a high
   push-pull output while the trace block is unpowered; on wake-up the pin
   carries SWO again. */
void zv_bsp_debug_printf_deepsleep_prepare(bool bGoingToSleep);

/* Pins of I2C/SPI master 0, 1 or 3 for the mode; any other module or mode
   changes nothing. Disable sets the same pins to the disabled configuration. */
void zv_bsp_iom_pins_enable(uint32_t ui32Module, zv_hal_iom_mode_e eIOMMode);
void zv_bsp_iom_pins_disable(uint32_t ui32Module, zv_hal_iom_mode_e eIOMMode);

/* Pins of PDM module 0 (107, 108, 5, 6, 109); other modules change nothing. */
void zv_bsp_pdm_pins_enable(uint32_t ui32Module);
void zv_bsp_pdm_pins_disable(uint32_t ui32Module);

#ifdef __cplusplus
}
#endif

#endif /* ZV_BSP_H */
