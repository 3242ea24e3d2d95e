/*
 * Turns a probe id into one register write by way of a constant id-to-pin table. Init stores the
 * switch and, when it is on, readies the mapped pins; set and clear then share one helper and
 * differ only in the register base they pass. Until init has run with the switch on, both do
 * nothing.
 */
#include "acore_dbgio.h"

#include "aust_port.h"
#include "hw/reg.h"
#include "zv_hal_gpio.h"

namespace {

// Pin 0 is a real pin in the table, so zero cannot mark a probe without one.
constexpr uint8_t kNoPin = 255;

uint8_t dbgio_sw;

/* The pin of every probe id. */
const uint8_t dbgio_table[DBGIO_MAX] = {
    kNoPin, kNoPin,                                         /* 0-1 */
    0, 0, 0, 0, 0, 0, 0, 0,                                 /* 2-9 */
    kNoPin, kNoPin, kNoPin, kNoPin, kNoPin, kNoPin, kNoPin, /* 10-16 */
    kNoPin, kNoPin, kNoPin, kNoPin, kNoPin, kNoPin, kNoPin, /* 17-23 */
    kNoPin, kNoPin, kNoPin,                                 /* 24-26 */
    4,                                                      /* 27 I2S0 interrupt */
    kNoPin,                                                 /* 28 */
    0,                                                      /* 29 PDM0 interrupt */
    kNoPin, kNoPin, kNoPin, kNoPin, kNoPin,                 /* 30-34 */
    kNoPin, kNoPin, kNoPin, kNoPin, kNoPin,                 /* 35-39 */
    1, 2, 1, 2,                                             /* 40-43 latency probes */
    3,                                                      /* 44 timer */
};

// One register word covers 32 pins: pin 44 would give base + 4 here and bit 12 in pin_bit.
inline uint32_t bank_register(uint32_t base, uint8_t pin) { return base + 4u * (pin / 32u); }

inline uint32_t pin_bit(uint8_t pin) { return 1u << (pin % 32u); }

/* One write to the set or clear register, or nothing. */
void drive(uint32_t base, uint8_t dbgio)
{
    // The id is bounded before it indexes the table, so an id of 45 or more is ignored.
    if (dbgio_sw != DBGIO_ON || dbgio >= DBGIO_MAX) {
        return;
    }
    const uint8_t pin = dbgio_table[dbgio];
    if (pin != kNoPin) {
        hw_reg_write32(bank_register(base, pin), pin_bit(pin));
    }
}

} // namespace

extern "C" {

void acore_dbgio_init(uint8_t dbgio_on)
{
    dbgio_sw = dbgio_on;
    if (dbgio_sw != DBGIO_ON) {
        return;
    }
    for (uint32_t id = 0; id < DBGIO_MAX; id++) {
        const uint8_t pin = dbgio_table[id];
        if (pin == kNoPin) {
            continue;
        }
        // Needs bit 7 of the log mask; a mask of 127 keeps this line silent.
        aust_log_printf(AUST_LOG_DEBUG, "DBGIO: config output gpio [%d]\n", pin);
        (void)zv_hal_gpio_pinconfig(pin, zv_hal_gpio_pincfg_output);
        hw_reg_write32(bank_register(ACORE_DBGIO_GPIO_WTC, pin), pin_bit(pin));
    }
}

void acore_dbgio_set(uint8_t dbgio) { drive(ACORE_DBGIO_GPIO_WTS, dbgio); }

void acore_dbgio_clear(uint8_t dbgio) { drive(ACORE_DBGIO_GPIO_WTC, dbgio); }

} // extern "C"
