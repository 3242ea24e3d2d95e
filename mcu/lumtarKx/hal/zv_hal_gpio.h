/*
 * GPIO of the application MCU: pad configuration words, pin levels, pin
 * interrupts on two channels and their dispatch to handlers registered per pin.
 *
 * Pins 0-119 lie in four banks of 32 (bank 3 holds pins 96-119). Every call is
 * a synchronous register access; those that read-modify-write shared registers
 * mask interrupts. Results: 0 success, 5 out of range, 6 invalid argument,
 * 7 invalid operation.
 *
 * Interrupt lines: channel 0 bank b is line 56 + b, channel 1 bank b is line
 * 125 + b. Lines of banks the chip does not have (60-62, 129-131) are refused.
 * zv_hal_gpio_interrupt_service may run in the line's interrupt handler: the
 * handler reads the enabled pending bits, clears them, then serves them, so an
 * edge arriving while the handlers run stays pending for the next interrupt.
 */
#ifndef ZV_HAL_GPIO_H
#define ZV_HAL_GPIO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_GPIO_MAX_PADS 120u
#define ZV_HAL_GPIO_BANKS 4u

/* Registers of the GPIO block (bank b = pin / 32). */
#define ZV_HAL_GPIO_BASE 0x40012800u
#define ZV_HAL_GPIO_PINCFG(pin) (0x40012800u + 4u * (pin))
#define ZV_HAL_GPIO_PADKEY 0x40012C00u
#define ZV_HAL_GPIO_RD(bank) (0x40012C04u + 4u * (bank))
#define ZV_HAL_GPIO_WT(bank) (0x40012C14u + 4u * (bank))
#define ZV_HAL_GPIO_WTS(bank) (0x40012C24u + 4u * (bank))
#define ZV_HAL_GPIO_WTC(bank) (0x40012C34u + 4u * (bank))
#define ZV_HAL_GPIO_EN(bank) (0x40012C44u + 4u * (bank))
#define ZV_HAL_GPIO_INT_EN(ch, bank) (0x40012CC0u + 0x40u * (ch) + 16u * (bank))
#define ZV_HAL_GPIO_INT_STAT(ch, bank) (ZV_HAL_GPIO_INT_EN(ch, bank) + 4u)
#define ZV_HAL_GPIO_INT_CLR(ch, bank) (ZV_HAL_GPIO_INT_EN(ch, bank) + 8u)

/* The chip's pad-key value that unlocks PINCFG writes (0 locks them). */
#define ZV_HAL_GPIO_PADKEY_VALUE 0x73u

#define ZV_HAL_GPIO_IRQ_CH0_FIRST 56u
#define ZV_HAL_GPIO_IRQ_CH1_FIRST 125u

#define ZV_HAL_GPIO_PIN_FUNCTION_DOES_NOT_EXIST 0x08000000u

typedef enum {
    ZV_HAL_GPIO_PIN_INTDIR_NONE = 0,
    ZV_HAL_GPIO_PIN_INTDIR_HI2LO = 1,
    ZV_HAL_GPIO_PIN_INTDIR_LO2HI = 2,
    ZV_HAL_GPIO_PIN_INTDIR_BOTH = 3
} zv_hal_gpio_intdir_e;

typedef enum {
    ZV_HAL_GPIO_PIN_OUTCFG_DISABLE = 0,
    ZV_HAL_GPIO_PIN_OUTCFG_PUSHPULL = 1,
    ZV_HAL_GPIO_PIN_OUTCFG_OPENDRAIN = 2,
    ZV_HAL_GPIO_PIN_OUTCFG_TRISTATE = 3
} zv_hal_gpio_outcfg_e;

typedef enum {
    ZV_HAL_GPIO_PIN_DRIVESTRENGTH_0P1X = 0,
    ZV_HAL_GPIO_PIN_DRIVESTRENGTH_0P5X = 1,
    ZV_HAL_GPIO_PIN_DRIVESTRENGTH_0P75X = 2,
    ZV_HAL_GPIO_PIN_DRIVESTRENGTH_1P0X = 3,
    ZV_HAL_GPIO_PIN_DRIVESTRENGTH_EXT_3V3_BEST = 4,
    ZV_HAL_GPIO_PIN_DRIVESTRENGTH_EXT_1V8_BEST = 5,
    ZV_HAL_GPIO_PIN_DRIVESTRENGTH_EXT_1V2_BEST = 6,
    ZV_HAL_GPIO_PIN_DRIVESTRENGTH_EXT_LOWEST_IMP = 7
} zv_hal_gpio_drivestrength_e;

typedef enum {
    ZV_HAL_GPIO_PIN_PULLUP_NONE = 0,
    ZV_HAL_GPIO_PIN_PULLUP_1_5K = 2,
    ZV_HAL_GPIO_PIN_PULLUP_6K = 3,
    ZV_HAL_GPIO_PIN_PULLUP_12K = 4,
    ZV_HAL_GPIO_PIN_PULLUP_24K = 5,
    ZV_HAL_GPIO_PIN_PULLUP_50K = 6,
    ZV_HAL_GPIO_PIN_PULLUP_100K = 7
} zv_hal_gpio_pullup_e;

/* The pad configuration word of one pin, passed by value. */
typedef union {
    uint32_t _u32;
    struct {
        uint32_t uFuncSel : 4;       /* pin function; 3 is GPIO */
        uint32_t eGPInput : 1;       /* input enable */
        uint32_t eGPRdZero : 1;      /* read as zero */
        uint32_t eIntDir : 2;        /* zv_hal_gpio_intdir_e */
        uint32_t eGPOutCfg : 2;      /* zv_hal_gpio_outcfg_e */
        uint32_t eDriveStrength : 3; /* zv_hal_gpio_drivestrength_e */
        uint32_t ePullup : 3;        /* zv_hal_gpio_pullup_e */
        uint32_t uNCE : 5;
        uint32_t _reserved21 : 1;
        uint32_t eCEpol : 1;
        uint32_t eTimerSel : 1;
        uint32_t _reserved24 : 1;
        uint32_t ePowerSw : 1;
        uint32_t eForceInputEn : 1;
        uint32_t eForceOutputEn : 1;
        uint32_t eDeeperSleepCfg : 3; /* bits 28-30 */
        uint32_t _reserved31 : 1;
    };
} zv_hal_gpio_pincfg_t;

extern const zv_hal_gpio_pincfg_t zv_hal_gpio_pincfg_default;            /* 0x3 */
extern const zv_hal_gpio_pincfg_t zv_hal_gpio_pincfg_disabled;           /* 0x3 */
extern const zv_hal_gpio_pincfg_t zv_hal_gpio_pincfg_output;             /* 0x183 */
extern const zv_hal_gpio_pincfg_t zv_hal_gpio_pincfg_pulledup_disabled;  /* 0xE083 */

/* Pins that accept a deeper-sleep setting, and pins with the restricted
   extended pad; one bit per pin, one word per bank. */
extern const uint32_t g_ui32CfgDeeperSleep[ZV_HAL_GPIO_BANKS];
extern const uint32_t g_ui32CfgDSExt[ZV_HAL_GPIO_BANKS];

typedef enum {
    ZV_HAL_GPIO_INPUT_READ = 0,
    ZV_HAL_GPIO_OUTPUT_READ = 1,
    ZV_HAL_GPIO_ENABLE_READ = 2
} zv_hal_gpio_read_type_e;

typedef enum {
    ZV_HAL_GPIO_INT_CHANNEL_0 = 0,
    ZV_HAL_GPIO_INT_CHANNEL_1 = 1,
    ZV_HAL_GPIO_INT_CHANNEL_BOTH = 2
} zv_hal_gpio_int_channel_e;

typedef enum {
    ZV_HAL_GPIO_INT_CTRL_INDV_DISABLE = 0,
    ZV_HAL_GPIO_INT_CTRL_INDV_ENABLE = 1,
    ZV_HAL_GPIO_INT_CTRL_MASK_DISABLE = 2,
    ZV_HAL_GPIO_INT_CTRL_MASK_ENABLE = 3
} zv_hal_gpio_int_ctrl_e;

/* One bit per pin, one word per bank. */
typedef struct {
    uint32_t Msk[ZV_HAL_GPIO_BANKS];
} zv_hal_gpio_mask_t;

typedef void (*zv_hal_gpio_handler_t)(void* pArg);

/* Validates the word for the pin's pad (pull-up and deeper-sleep codes of the
   extended pads are mapped) and writes it behind the pad key. */
uint32_t zv_hal_gpio_pinconfig(uint32_t ui32GpioNum, zv_hal_gpio_pincfg_t sGpioCfg);

/* Reads the pad word back, mapping the extended pads' codes the other way. */
uint32_t zv_hal_gpio_pinconfig_get(uint32_t ui32GpioNum, zv_hal_gpio_pincfg_t* psGpioCfg);

/* *pui32ReadState = the pin's bit (0 or 1) of its bank's RD, WT or EN. */
uint32_t zv_hal_gpio_state_read(uint32_t ui32GpioNum, zv_hal_gpio_read_type_e eReadType,
                                uint32_t* pui32ReadState);

/* INDV_*: pGpioIntMaskOrNumber points to a pin number; MASK_*: to a
   zv_hal_gpio_mask_t. Sets or clears enable bits of channel 0, 1 or both. */
uint32_t zv_hal_gpio_interrupt_control(zv_hal_gpio_int_channel_e eChannel, zv_hal_gpio_int_ctrl_e eControl,
                                       void* pGpioIntMaskOrNumber);

/* The pending status of the line's bank, ANDed with its enables when bEnabledOnly. */
uint32_t zv_hal_gpio_interrupt_irq_status_get(uint32_t ui32GpioIrq, bool bEnabledOnly, uint32_t* pui32IntStatus);

/* Clears the given status bits of the line's bank. */
uint32_t zv_hal_gpio_interrupt_irq_clear(uint32_t ui32GpioIrq, uint32_t ui32GpioIntMaskStatus);

/* Registers the pin's handler on channel 0, 1 or both. */
uint32_t zv_hal_gpio_interrupt_register(zv_hal_gpio_int_channel_e eChannel, uint32_t ui32GpioNum,
                                        zv_hal_gpio_handler_t pfnHandler, void* pArg);

/* Calls the handler of every set bit of the status word, lowest bit first. A
   bit without a handler makes the result 7; the other bits are still served. */
uint32_t zv_hal_gpio_interrupt_service(uint32_t ui32GpioIrq, uint32_t ui32GpioIntMaskStatus);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_GPIO_H */
