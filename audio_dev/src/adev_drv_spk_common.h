/* What the speaker adapters share: the bus their chips sit on, the I2C
   settings each adapter keeps a copy of, and the log-and-skip steps around
   the card status each keeps for its own chips. */
#ifndef ADEV_DRV_SPK_COMMON_H
#define ADEV_DRV_SPK_COMMON_H

#include <stdint.h>

#include "adev_dev.h"
#include "aust_port.h"
#include "zv_hal_iom.h"

namespace adev_spk {

/* The codec and every amplifier are on I2C master 1. */
constexpr uint32_t kI2cModule = 1u;
/* Supplies settled before the first transfer of a probe. */
constexpr uint32_t kProbeWaitMs = 100u;
constexpr uint8_t kCardPresent = 1u;

/* 400 kHz, I2C mode, no non-blocking transaction buffer. */
constexpr zv_hal_iom_config_t i2c_config()
{
    return zv_hal_iom_config_t{400000u,
                               nullptr,
                               0u,
                               ZV_HAL_IOM_I2C_MODE,
                               ZV_HAL_IOM_SPI_MODE_0,
                               ZV_HAL_IOM_PREFER_SYMMETRICAL_DC,
                               {}};
}

/* Logs line (level 7) when the card is present; whether it is. */
inline bool step_if_present(uint8_t card_status, const char* line)
{
    if (card_status != kCardPresent) {
        return false;
    }
    aust_log_printf(AUST_LOG_DEBUG, "%s", line);
    return true;
}

/* Logs text (level 3, with the result) when a chip call failed. */
inline void log_failure(uint32_t result, const char* text)
{
    if (result != 0u) {
        aust_log_printf(AUST_LOG_ERR, text, static_cast<int>(result));
    }
}

/* Remove of a present card: the log line, then the bus closed by the chip
   driver's deinit, a failure logged with deinit_failed. */
inline void remove_card(uint8_t card_status, uint32_t (*deinit)(uint32_t module), const char* deinit_failed)
{
    if (step_if_present(card_status, "[ADRV] spk remove\r\n")) {
        log_failure(deinit(kI2cModule), deinit_failed);
    }
}

/*
 * The start, stop and remove entries of an adapter's driver table, the same
 * for every adapter: each logs its step when the card is present, and remove
 * closes the bus. Card names the card status, the chip driver's bus close and
 * its failure text, and what the adapter adds once a step found the card
 * present (started, stopped, removed).
 */
template <class Card>
struct CardSteps {
    static uint32_t start(adev_dev_t* dev)
    {
        (void)dev;
        if (step_if_present(Card::status(), "[ADRV] spk start\r\n")) {
            Card::started();
        }
        return 0u;
    }

    static void stop(adev_dev_t* dev)
    {
        (void)dev;
        if (step_if_present(Card::status(), "[ADRV] spk stop\r\n")) {
            Card::stopped();
        }
    }

    static void remove(adev_dev_t* dev)
    {
        (void)dev;
        if (Card::status() != kCardPresent) {
            return;
        }
        remove_card(Card::status(), Card::deinit, Card::deinit_failed);
        Card::removed();
    }
};

/* An adapter that adds nothing to the steps. */
struct NoCardExtras {
    static void started() {}
    static void stopped() {}
    static void removed() {}
};

} // namespace adev_spk

#endif /* ADEV_DRV_SPK_COMMON_H */
