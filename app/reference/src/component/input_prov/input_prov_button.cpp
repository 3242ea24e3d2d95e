// The button input provider: falling edges in the GPIO interrupt, the
// press's check every 100 ms in the radio task, reports on release.
#include "input_prov_button.h"

#include <string.h>

#include "cpu/cpu.h"
#include "hci_drv_Rqx_radio.h"
#include "ke_event.h"
#include "ke_mem.h"
#include "zv_bsp.h"
#include "zv_hal_gpio.h"

// Static, so it survives a loss of the profile heap. The interrupt moves a button from idle to
// pressed and raises check_pending; the radio task takes the flag back, moves the state on and
// returns it to idle. Fields both sides touch are volatile.
button_hw_env_t button_hw_env;

namespace {

// The kernel event that carries a noted press from the interrupt to the
// radio task, where its check timer starts.
constexpr uint8_t kCheckEvent = KE_EVENT_APP_0;

// Null until configure has got its memory, and null again if a later configure fails. report,
// control, bind and registrate test it; find relies on control having done so.
input_prov_button_env_t* p_env;

// The member initialiser saves PRIMASK before the constructor body masks interrupts. The
// destructor restores the saved value instead of enabling, so a scope entered with interrupts
// already masked leaves them masked.
struct IrqMask {
    uint32_t primask = __get_PRIMASK();
    IrqMask() { __disable_irq(); }
    ~IrqMask() { __set_PRIMASK(primask); }
};

// Cut to 32 bits: unsigned differences stay right across a wrap, e.g. 5 - 0xFFFFFFFB = 10 ms.
uint32_t now_ms() { return (uint32_t)co_time_get(); }

// Each line serves 32 pins: pin 18 gives the first line, pin 52 the one after it (52 / 32 = 1).
uint32_t irq_line(uint32_t pin) { return ZV_HAL_GPIO_IRQ_CH0_FIRST + pin / 32u; }

uint32_t pin_level(uint32_t pin)
{
    // Starts as released, so a read that leaves the level unset does not count as a press.
    uint32_t level = 1;
    (void)zv_hal_gpio_state_read(pin, ZV_HAL_GPIO_INPUT_READ, &level);
    return level;
}

// Every started consumer, in registration order.
void report(uint16_t type, const uint8_t* p_button_id)
{
    if (p_env == nullptr) {
        return;
    }
    for (co_list_hdr_t* p = co_list_pick(&p_env->list_buttons); p != nullptr; p = p->next) {
        const auto* const p_cons = reinterpret_cast<const input_prov_button_t*>(p);
        // A registered consumer that is not started stays in the list and is passed over.
        if ((p_cons->status_bf & INPUT_PROV_BUTTON_STATUS_STARTED_BIT) != 0u && p_cons->cb_input != nullptr) {
            p_cons->cb_input(type, p_button_id);
        }
    }
}

// The timer stops before the state turns idle: from then on the interrupt may note a new press,
// even while the consumers still run, and its check must not be stopped here.
void finish(button_hw_info_t& b, uint16_t type)
{
    co_timer_periodic_stop(&b.check_timer);
    b.state = BUTTON_HW_STATE_IDLE;
    report(type, &b.button_id);
}

void button_check_timer_cb(co_timer_periodic_t* p_timer)
{
    button_hw_info_t* p_b = nullptr;
    for (button_hw_info_t& b : button_hw_env.buttons) {
        if (&b.check_timer == p_timer) {
            p_b = &b;
        }
    }
    if (p_b == nullptr) {
        return;
    }
    button_hw_info_t& b = *p_b;
    const uint32_t level = pin_level(b.gpio_pin);
    if (b.state == BUTTON_HW_STATE_PRESSED) {
        if (level == 0u) {
            // The release is tested first. With checks at 1910 and 2010 ms, a release at 2005 ms
            // is still a short press, because the check at 2010 ms already reads 1. The long press
            // is only marked here and reported at the check that sees the release.
            if (now_ms() - b.press_start_time_ms >= INPUT_PROV_BUTTON_LONG_PRESS_MS) {
                b.state = BUTTON_HW_STATE_LONG_PRESSED;
            }
        } else {
            finish(b, INPUT_TYPE_BUTTON_PRESS);
        }
    } else if (b.state == BUTTON_HW_STATE_LONG_PRESSED && level != 0u) {
        finish(b, INPUT_TYPE_BUTTON_LONG_PRESS);
    }
}

// Radio task: the checks of the presses the interrupt noted.
void start_checks()
{
    // Cleared before the flags are read: a press noted during the loop sets the event again and
    // gets its own pass.
    ke_event_clear(kCheckEvent);
    for (button_hw_info_t& b : button_hw_env.buttons) {
        bool start = false;
        {
            // Read and clear must be one step. A press noted between them would lose its flag, get
            // no timer and leave the button in PRESSED.
            IrqMask mask;
            start = b.check_pending;
            b.check_pending = false;
        }
        if (start) {
            co_timer_periodic_config(&b.check_timer, button_check_timer_cb);
            (void)co_timer_periodic_start(&b.check_timer, INPUT_PROV_BUTTON_CHECK_MS);
        }
    }
}

void hw_init()
{
    memset(&button_hw_env, 0, sizeof(button_hw_env));
    zv_hal_gpio_pincfg_t cfg;
    cfg._u32 = INPUT_PROV_BUTTON_PINCFG;
    for (uint8_t i = 0; i < INPUT_PROV_BUTTON_NB; i++) {
        button_hw_info_t& b = button_hw_env.buttons[i];
        b.button_id = i;
        b.gpio_pin = zv_bsp_psButtons[i].ui32GPIONumber;
        b.state = BUTTON_HW_STATE_IDLE;
        // A local copy, because the enable call below takes the pin number by address.
        uint32_t pin = b.gpio_pin;
        (void)zv_hal_gpio_pinconfig(pin, cfg);
        (void)zv_hal_gpio_interrupt_register(ZV_HAL_GPIO_INT_CHANNEL_0, pin, button_gpio_handler,
                                             reinterpret_cast<void*>(static_cast<uintptr_t>(pin)));
        const uint32_t line = irq_line(pin);
        (void)zv_hal_gpio_interrupt_irq_clear(line, 1u << (pin % 32u));
        (void)zv_hal_gpio_interrupt_control(ZV_HAL_GPIO_INT_CHANNEL_0, ZV_HAL_GPIO_INT_CTRL_INDV_ENABLE, &pin);
        // NVIC_SetPriority expects the priority unshifted, so the byte is moved down by the
        // unimplemented bits: with 3 priority bits, 0x40 >> 5 = 2.
        NVIC_SetPriority(static_cast<IRQn_Type>(line), INPUT_PROV_BUTTON_IRQ_PRIORITY >> (8u - __NVIC_PRIO_BITS));
        NVIC_EnableIRQ(static_cast<IRQn_Type>(line));
    }
    button_hw_env.initialized = true;
}

// A press under way when the host stack was reset has lost its timer with
// the reset: every button starts idle again.
void reset_buttons()
{
    for (button_hw_info_t& b : button_hw_env.buttons) {
        co_timer_periodic_stop(&b.check_timer);
        // The three fields change together, so the interrupt cannot find an idle button with an
        // old check still pending.
        IrqMask mask;
        b.state = BUTTON_HW_STATE_IDLE;
        b.check_pending = false;
        // Zero means no edge seen yet: the next edge skips the debounce test.
        b.last_irq_time_ms = 0;
    }
}

// Needs a non-null p_env. With one id registered twice, the earlier entry is the one found.
input_prov_button_t* find(uint16_t component_id)
{
    for (co_list_hdr_t* p = co_list_pick(&p_env->list_buttons); p != nullptr; p = p->next) {
        auto* const p_cons = reinterpret_cast<input_prov_button_t*>(p);
        if (p_cons->component_id == component_id) {
            return p_cons;
        }
    }
    return nullptr;
}

void configure(const void* p_cfg, component_cb_event cb_event)
{
    (void)p_cfg;
    (void)cb_event;
    p_env = static_cast<input_prov_button_env_t*>(ke_malloc_user(sizeof(input_prov_button_env_t), KE_MEM_PROFILE));
    if (p_env != nullptr) {
        memset(p_env, 0, sizeof(*p_env));
        co_list_init(&p_env->list_buttons);
    }
    (void)ke_event_callback_set(kCheckEvent, start_checks);
    // The event callback is in place before the pins' interrupts are enabled. This part runs even
    // when the allocation failed; presses are then tracked but reach nobody.
    if (!button_hw_env.initialized) {
        hw_init();
    } else {
        reset_buttons();
    }
}

void control(uint16_t type, const void* p_params)
{
    if (p_env == nullptr || p_params == nullptr ||
        (type != COMPONENT_CONTROL_START && type != COMPONENT_CONTROL_STOP)) {
        return;
    }
    input_prov_button_t* const p_cons = find(*static_cast<const uint16_t*>(p_params));
    if (p_cons == nullptr) {
        return;
    }
    if (type == COMPONENT_CONTROL_START) {
        p_cons->status_bf |= INPUT_PROV_BUTTON_STATUS_STARTED_BIT;
    } else {
        p_cons->status_bf &= (uint8_t)~INPUT_PROV_BUTTON_STATUS_STARTED_BIT;
    }
}

void bind(uint8_t type, const void* p_intf)
{
    if (p_env != nullptr && type == COMPONENT_TYPE_OUTPUT_PROVIDER) {
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
    }
}

void registrate(uint16_t component_id, input_prov_cb_input cb_input)
{
    if (p_env == nullptr) {
        return;
    }
    auto* const p_cons = static_cast<input_prov_button_t*>(ke_malloc_user(sizeof(input_prov_button_t), KE_MEM_PROFILE));
    if (p_cons == nullptr) {
        return;
    }
    // Leaves the started bit clear: a consumer gets reports only after COMPONENT_CONTROL_START
    // with its id.
    memset(p_cons, 0, sizeof(*p_cons));
    p_cons->cb_input = cb_input;
    p_cons->component_id = component_id;
    co_list_push_back(&p_env->list_buttons, &p_cons->hdr);
}

void service_line(uint32_t line)
{
    // The status is cleared before the handlers run, so an edge arriving during the service is
    // latched anew.
    uint32_t status = 0;
    (void)zv_hal_gpio_interrupt_irq_status_get(line, true, &status);
    (void)zv_hal_gpio_interrupt_irq_clear(line, status);
    (void)zv_hal_gpio_interrupt_service(line, status);
}

}  // namespace

extern "C" {

const input_prov_intf_t input_prov_button_intf = {registrate, nullptr};
const component_mediator_intf_t input_prov_button_mediator_intf = {configure, control, bind};

void button_gpio_handler(void* p_arg)
{
    const uint32_t pin = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p_arg));
    const uint32_t now = now_ms();
    button_hw_info_t* p_b = nullptr;
    for (button_hw_info_t& b : button_hw_env.buttons) {
        if (b.gpio_pin == pin) {
            p_b = &b;
        }
    }
    if (p_b == nullptr || p_b->state != BUTTON_HW_STATE_IDLE) {
        return;
    }
    button_hw_info_t& b = *p_b;
    const uint32_t level = pin_level(pin);
    // With the last edge at 1000 ms, one at 1019 is dropped and one at 1020 taken. A dropped edge
    // does not move the stored time, so bounces cannot prolong the window.
    if (b.last_irq_time_ms != 0u && now - b.last_irq_time_ms <= INPUT_PROV_BUTTON_DEBOUNCE_MS) {
        return;
    }
    b.last_irq_time_ms = now;
    if (level != 0u) {
        return;
    }
    b.press_start_time_ms = now;
    b.state = BUTTON_HW_STATE_PRESSED;
    b.check_pending = true;
    // Comes after check_pending, since start_checks looks at the flags as soon as the event is
    // served.
    ke_event_set(kCheckEvent);
    (void)NotifyRadioTask();
}

void zv_gpio0_001f_isr(void) { service_line(ZV_HAL_GPIO_IRQ_CH0_FIRST); }

void zv_gpio0_203f_isr(void) { service_line(ZV_HAL_GPIO_IRQ_CH0_FIRST + 1u); }

}  // extern "C"
