/*
 * The button input provider (dualmode_media_fw, handsfree_fw): the board's
 * two buttons (zv_bsp_psButtons: button 0 on GPIO 18, button 1 on GPIO 52,
 * each reading 0 while pressed), debounced and classified into short and
 * long presses, delivered to the registered consumers the mediator has
 * started, in registration order: INPUT_TYPE_BUTTON_PRESS or
 * INPUT_TYPE_BUTTON_LONG_PRESS with a pointer to the button's index (u8).
 *
 * A press is reported on release: held less than 2 s (measured at the
 * 100 ms resolution of the check) a short press, else a long one. An edge
 * within 19 ms of the previous one is a bounce; an edge on a busy button is
 * ignored.
 *
 * Contexts. The falling edge is seen in the GPIO interrupt
 * (zv_gpio0_001f_isr, zv_gpio0_203f_isr), which only notes the press on its
 * own button's record and hands the start of the check to the radio task
 * (kernel event KE_EVENT_APP_0): the host stack's timers are never touched
 * from the interrupt. The check timer, the consumer callbacks and every
 * interface call run in the radio task.
 *
 * Life. The pins and their interrupts are set up once, at the first
 * configure; the consumer list lives in the profile heap and is made anew
 * by every configure (start-up, radio recovery), which also returns both
 * buttons to idle with their check timers stopped, so that a press cut by a
 * recovery leaves no button busy for ever.
 */
#ifndef INPUT_PROV_BUTTON_H
#define INPUT_PROV_BUTTON_H

#include <stdbool.h>
#include <stdint.h>

#include "co_list.h"
#include "co_timer.h"
#include "component.h"
#include "input_prov.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INPUT_PROV_BUTTON_NB 2u
/* Pad word of both pins: GPIO function, input, falling-edge interrupt,
   100 kOhm pull-up. */
#define INPUT_PROV_BUTTON_PINCFG 0xE053u
#define INPUT_PROV_BUTTON_DEBOUNCE_MS 19u
#define INPUT_PROV_BUTTON_CHECK_MS 100u
#define INPUT_PROV_BUTTON_LONG_PRESS_MS 2000u
/* The lines' priority byte. */
#define INPUT_PROV_BUTTON_IRQ_PRIORITY 0x40u

enum button_hw_state {
    BUTTON_HW_STATE_IDLE = 0,
    BUTTON_HW_STATE_PRESSED = 1,
    BUTTON_HW_STATE_LONG_PRESSED = 2
};

#define INPUT_PROV_BUTTON_STATUS_STARTED_BIT 0x01u

/* configure's record; its content is not used. */
typedef struct {
    uint16_t component_id;
} input_prov_button_cfg_t;

typedef struct {
    co_list_hdr_t hdr;
    input_prov_cb_input cb_input;
    uint16_t component_id;
    uint8_t status_bf;
} input_prov_button_t;

typedef struct {
    const output_prov_intf_t* p_output_intf;
    co_list_t list_buttons;
} input_prov_button_env_t;

typedef struct {
    uint32_t gpio_pin;
    uint8_t button_id;
    volatile uint8_t state;
    volatile uint32_t press_start_time_ms;
    volatile uint32_t last_irq_time_ms;
    /* A press the interrupt noted whose check the radio task has not
       started yet. */
    volatile bool check_pending;
    co_timer_periodic_t check_timer;
} button_hw_info_t;

typedef struct {
    button_hw_info_t buttons[INPUT_PROV_BUTTON_NB];
    bool initialized;
} button_hw_env_t;

extern const input_prov_intf_t input_prov_button_intf;
extern const component_mediator_intf_t input_prov_button_mediator_intf;

/* The edge handler the GPIO service calls for a button pin (interrupt
   context); p_arg is the pin number. */
void button_gpio_handler(void* p_arg);

void zv_gpio0_001f_isr(void);
void zv_gpio0_203f_isr(void);

/* The hardware record, for tests. */
extern button_hw_env_t button_hw_env;

#ifdef __cplusplus
}
#endif

#endif /* INPUT_PROV_BUTTON_H */
