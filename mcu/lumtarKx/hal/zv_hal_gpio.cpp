/*
 * Configures pads, reads pin states and routes pin interrupts to registered handlers. Pin p
 * belongs to bank p / 32, bit p % 32, and the bit tables, bank registers and handler slots follow
 * that split. Pad configurations are checked and translated against two tables before they are
 * written, and translated back on reading. Handlers are stored per channel and pin, enables are
 * switched separately, and the status word read for an interrupt line has the form the clear and
 * service calls take.
 */
#include "zv_hal_gpio.h"

#include "hw/reg.h"
#include "cpu/irq_guard.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_status.h"

extern "C" {

const zv_hal_gpio_pincfg_t zv_hal_gpio_pincfg_default = {0x3u};
const zv_hal_gpio_pincfg_t zv_hal_gpio_pincfg_disabled = {0x3u};
const zv_hal_gpio_pincfg_t zv_hal_gpio_pincfg_output = {0x183u};
const zv_hal_gpio_pincfg_t zv_hal_gpio_pincfg_pulledup_disabled = {0xE083u};

// A pin whose bit is clear here may only have 0 as its deeper-sleep code.
const uint32_t g_ui32CfgDeeperSleep[ZV_HAL_GPIO_BANKS] = {0xFFC0009Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
// Pins whose pull-up and deeper-sleep codes are translated; word 1, 0xF8, marks pins 35 to 39.
// Each pin set here is also set in g_ui32CfgDeeperSleep, so zv_hal_gpio_pinconfig_get can
// translate both fields back on this table alone.
const uint32_t g_ui32CfgDSExt[ZV_HAL_GPIO_BANKS] = {0x0000001Fu, 0x000000F8u, 0x00023FFEu, 0x00010000u};

} // extern "C"

namespace {

/* Handler slots: line l (bank b for channel 0, b + 7 for channel 1) and pin
   p give slot l * 32 + p % 32. */
constexpr uint32_t kHandlerLines = 14u;
constexpr uint32_t kChannel1Line = 7u;
// Shares its slot numbers with gpio_pppvIrqArgs. Static storage starts null, which marks a slot
// without a handler. Pin 35 on channel 1 is slot (1 + 7) * 32 + 3 = 259.
zv_hal_gpio_handler_t gpio_ppfnHandlers[kHandlerLines * 32u];
void* gpio_pppvIrqArgs[kHandlerLines * 32u];

/* Codes the extended pads store in place of the code the caller gives. */
constexpr uint32_t kExtCodeAsked = 6u;
constexpr uint32_t kExtCodeStored = 2u;

bool pin_in(const uint32_t* pui32Table, uint32_t ui32Pin)
{
    return (pui32Table[ui32Pin / 32u] >> (ui32Pin % 32u)) & 1u;
}

/* An extended pad takes codes 0 and 1 as they are and 6 as 2; false for any other. */
bool ext_code_map(uint32_t* pui32Code)
{
    if (*pui32Code <= 1u) {
        return true;
    }
    if (*pui32Code == kExtCodeAsked) {
        *pui32Code = kExtCodeStored;
        return true;
    }
    // Code 2 is refused as well: it is the stored form of 6, so accepting it would make the
    // readback return 6 for a 2.
    return false;
}

/* Bank of an interrupt line of an existing bank, and its channel; false
   for any other line. */
bool irq_bank(uint32_t ui32GpioIrq, uint32_t* pui32Channel, uint32_t* pui32Bank)
{
    if (ui32GpioIrq >= ZV_HAL_GPIO_IRQ_CH0_FIRST && ui32GpioIrq < ZV_HAL_GPIO_IRQ_CH0_FIRST + ZV_HAL_GPIO_BANKS) {
        *pui32Channel = 0u;
        *pui32Bank = ui32GpioIrq - ZV_HAL_GPIO_IRQ_CH0_FIRST;
        return true;
    }
    if (ui32GpioIrq >= ZV_HAL_GPIO_IRQ_CH1_FIRST && ui32GpioIrq < ZV_HAL_GPIO_IRQ_CH1_FIRST + ZV_HAL_GPIO_BANKS) {
        *pui32Channel = 1u;
        *pui32Bank = ui32GpioIrq - ZV_HAL_GPIO_IRQ_CH1_FIRST;
        return true;
    }
    return false;
}

bool uses_channel(zv_hal_gpio_int_channel_e eChannel, uint32_t ui32Channel)
{
    return eChannel == ZV_HAL_GPIO_INT_CHANNEL_BOTH || (uint32_t)eChannel == ui32Channel;
}

// Callers hold a PrimaskGuard, so no interrupt handler can change the same enable register during
// the update.
void en_update(uint32_t ui32Channel, uint32_t ui32Bank, uint32_t ui32Bits, bool bSet)
{
    uint32_t ui32Addr = ZV_HAL_GPIO_INT_EN(ui32Channel, ui32Bank);
    if (bSet) {
        hw_reg_set32(ui32Addr, ui32Bits);
    } else {
        hw_reg_clear32(ui32Addr, ui32Bits);
    }
}

} // namespace

extern "C" {

// All checks come before the first register write, so a refused configuration leaves the pad as it
// was.
uint32_t zv_hal_gpio_pinconfig(uint32_t ui32GpioNum, zv_hal_gpio_pincfg_t sGpioCfg)
{
    if (ui32GpioNum >= ZV_HAL_GPIO_MAX_PADS) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    bool bExt = pin_in(g_ui32CfgDSExt, ui32GpioNum);
    if (bExt) {
        uint32_t ui32Pullup = sGpioCfg.ePullup;
        if (!ext_code_map(&ui32Pullup)) {
            return ZV_HAL_STATUS_INVALID_OPERATION;
        }
        sGpioCfg.ePullup = ui32Pullup;
    }
    if (pin_in(g_ui32CfgDeeperSleep, ui32GpioNum)) {
        if (bExt) {
            uint32_t ui32Ds = sGpioCfg.eDeeperSleepCfg;
            if (!ext_code_map(&ui32Ds)) {
                return ZV_HAL_STATUS_INVALID_OPERATION;
            }
            sGpioCfg.eDeeperSleepCfg = ui32Ds;
        }
    } else if (sGpioCfg.eDeeperSleepCfg != 0u) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    // Interrupts stay masked until the key is zeroed again: a handler configuring another pad
    // would itself end by zeroing the key, and this pad's write would then come without it.
    zv::PrimaskGuard masked;
    hw_reg_write32(ZV_HAL_GPIO_PADKEY, ZV_HAL_GPIO_PADKEY_VALUE);
    hw_reg_write32(ZV_HAL_GPIO_PINCFG(ui32GpioNum), sGpioCfg._u32);
    hw_reg_write32(ZV_HAL_GPIO_PADKEY, 0u);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_gpio_pinconfig_get(uint32_t ui32GpioNum, zv_hal_gpio_pincfg_t* psGpioCfg)
{
    if (ui32GpioNum >= ZV_HAL_GPIO_MAX_PADS) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    if (psGpioCfg == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    zv_hal_gpio_pincfg_t sCfg;
    sCfg._u32 = hw_reg_read32(ZV_HAL_GPIO_PINCFG(ui32GpioNum));
    // Undoes the translation so that the result can be passed to zv_hal_gpio_pinconfig again: 6 is
    // stored as 2 and comes back as 6, while a raw 2 would be refused there.
    if (pin_in(g_ui32CfgDSExt, ui32GpioNum)) {
        if (sCfg.ePullup == kExtCodeStored) {
            sCfg.ePullup = kExtCodeAsked;
        }
        if (sCfg.eDeeperSleepCfg == kExtCodeStored) {
            sCfg.eDeeperSleepCfg = kExtCodeAsked;
        }
    }
    *psGpioCfg = sCfg;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_gpio_state_read(uint32_t ui32GpioNum, zv_hal_gpio_read_type_e eReadType,
                                uint32_t* pui32ReadState)
{
    if (ui32GpioNum >= ZV_HAL_GPIO_MAX_PADS) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    if (pui32ReadState == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32Bank = ui32GpioNum / 32u;
    uint32_t ui32Addr;
    switch (eReadType) {
    case ZV_HAL_GPIO_INPUT_READ:
        ui32Addr = ZV_HAL_GPIO_RD(ui32Bank);
        break;
    case ZV_HAL_GPIO_OUTPUT_READ:
        ui32Addr = ZV_HAL_GPIO_WT(ui32Bank);
        break;
    case ZV_HAL_GPIO_ENABLE_READ:
        ui32Addr = ZV_HAL_GPIO_EN(ui32Bank);
        break;
    default:
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    *pui32ReadState = (hw_reg_read32(ui32Addr) >> (ui32GpioNum % 32u)) & 1u;
    return ZV_HAL_STATUS_SUCCESS;
}

// eControl decides how the pointer is read: as a uint32_t pin number for the two INDV controls, as
// a zv_hal_gpio_mask_t with one word per bank for the others. A wrong pairing cannot be detected
// here.
uint32_t zv_hal_gpio_interrupt_control(zv_hal_gpio_int_channel_e eChannel, zv_hal_gpio_int_ctrl_e eControl,
                                       void* pGpioIntMaskOrNumber)
{
    if (pGpioIntMaskOrNumber == nullptr || (uint32_t)eControl > ZV_HAL_GPIO_INT_CTRL_MASK_ENABLE ||
        (uint32_t)eChannel > ZV_HAL_GPIO_INT_CHANNEL_BOTH) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    bool bSet = eControl == ZV_HAL_GPIO_INT_CTRL_INDV_ENABLE || eControl == ZV_HAL_GPIO_INT_CTRL_MASK_ENABLE;
    if (eControl == ZV_HAL_GPIO_INT_CTRL_INDV_ENABLE || eControl == ZV_HAL_GPIO_INT_CTRL_INDV_DISABLE) {
        uint32_t ui32Pin = *(const uint32_t*)pGpioIntMaskOrNumber;
        if (ui32Pin >= ZV_HAL_GPIO_MAX_PADS) {
            return ZV_HAL_STATUS_OUT_OF_RANGE;
        }
        zv::PrimaskGuard masked;
        for (uint32_t ui32Ch = 0; ui32Ch < 2u; ui32Ch++) {
            if (uses_channel(eChannel, ui32Ch)) {
                en_update(ui32Ch, ui32Pin / 32u, 1u << (ui32Pin % 32u), bSet);
            }
        }
        return ZV_HAL_STATUS_SUCCESS;
    }
    const zv_hal_gpio_mask_t* psMask = (const zv_hal_gpio_mask_t*)pGpioIntMaskOrNumber;
    // One guard spans the chosen channels and every bank, so no handler sees the mask half
    // applied.
    zv::PrimaskGuard masked;
    for (uint32_t ui32Ch = 0; ui32Ch < 2u; ui32Ch++) {
        if (!uses_channel(eChannel, ui32Ch)) {
            continue;
        }
        for (uint32_t ui32Bank = 0; ui32Bank < ZV_HAL_GPIO_BANKS; ui32Bank++) {
            en_update(ui32Ch, ui32Bank, psMask->Msk[ui32Bank], bSet);
        }
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_gpio_interrupt_irq_status_get(uint32_t ui32GpioIrq, bool bEnabledOnly, uint32_t* pui32IntStatus)
{
    uint32_t ui32Ch;
    uint32_t ui32Bank;
    if (pui32IntStatus == nullptr || !irq_bank(ui32GpioIrq, &ui32Ch, &ui32Bank)) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // Masking keeps a handler from changing the enables between the two reads. Status 0b0110 with
    // enables 0b0010 gives 0b0010 when bEnabledOnly is set.
    uint32_t ui32State = zv_hal_interrupt_master_disable();
    uint32_t ui32Status = hw_reg_read32(ZV_HAL_GPIO_INT_STAT(ui32Ch, ui32Bank));
    if (bEnabledOnly) {
        ui32Status &= hw_reg_read32(ZV_HAL_GPIO_INT_EN(ui32Ch, ui32Bank));
    }
    zv_hal_interrupt_master_set(ui32State);
    *pui32IntStatus = ui32Status;
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_gpio_interrupt_irq_clear(uint32_t ui32GpioIrq, uint32_t ui32GpioIntMaskStatus)
{
    uint32_t ui32Ch;
    uint32_t ui32Bank;
    if (!irq_bank(ui32GpioIrq, &ui32Ch, &ui32Bank)) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    // A plain write, not a read-modify-write: only the bits the caller passes are sent, so a pin
    // that became pending after the caller's status read is not included.
    hw_reg_write32(ZV_HAL_GPIO_INT_CLR(ui32Ch, ui32Bank), ui32GpioIntMaskStatus);
    return ZV_HAL_STATUS_SUCCESS;
}

// Only stores the handler; enabling is left to zv_hal_gpio_interrupt_control. A second
// registration replaces the first, and a null handler empties the slot.
uint32_t zv_hal_gpio_interrupt_register(zv_hal_gpio_int_channel_e eChannel, uint32_t ui32GpioNum,
                                        zv_hal_gpio_handler_t pfnHandler, void* pArg)
{
    if ((uint32_t)eChannel > ZV_HAL_GPIO_INT_CHANNEL_BOTH) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    if (ui32GpioNum >= ZV_HAL_GPIO_MAX_PADS) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    uint32_t ui32Bank = ui32GpioNum / 32u;
    uint32_t ui32Bit = ui32GpioNum % 32u;
    for (uint32_t ui32Ch = 0; ui32Ch < 2u; ui32Ch++) {
        if (uses_channel(eChannel, ui32Ch)) {
            uint32_t ui32Slot = (ui32Bank + ui32Ch * kChannel1Line) * 32u + ui32Bit;
            gpio_ppfnHandlers[ui32Slot] = pfnHandler;
            gpio_pppvIrqArgs[ui32Slot] = pArg;
        }
    }
    return ZV_HAL_STATUS_SUCCESS;
}

// Works from the mask alone and neither reads nor clears the hardware status. Handlers run in the
// caller's context, before this returns.
uint32_t zv_hal_gpio_interrupt_service(uint32_t ui32GpioIrq, uint32_t ui32GpioIntMaskStatus)
{
    uint32_t ui32Ch;
    uint32_t ui32Bank;
    if (!irq_bank(ui32GpioIrq, &ui32Ch, &ui32Bank)) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    uint32_t ui32Line = ui32Bank + ui32Ch * kChannel1Line;
    uint32_t ui32Result = ZV_HAL_STATUS_SUCCESS;
    while (ui32GpioIntMaskStatus != 0u) {
        // Lowest pin first: 0b1010 calls bit 1, becomes 0b1000, then calls bit 3 and ends at 0.
        // The loop test also keeps 0 away from __builtin_ctz, whose result is undefined for it.
        uint32_t ui32Bit = (uint32_t)__builtin_ctz(ui32GpioIntMaskStatus);
        ui32GpioIntMaskStatus &= ui32GpioIntMaskStatus - 1u;
        uint32_t ui32Slot = ui32Line * 32u + ui32Bit;
        if (gpio_ppfnHandlers[ui32Slot] != nullptr) {
            gpio_ppfnHandlers[ui32Slot](gpio_pppvIrqArgs[ui32Slot]);
        } else {
            // A pin without a handler is remembered in the result but does not stop the pins after
            // it.
            ui32Result = ZV_HAL_STATUS_INVALID_OPERATION;
        }
    }
    return ui32Result;
}

} // extern "C"
