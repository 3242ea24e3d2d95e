/*
 * The console output provider: every report of a component becomes one line
 * on the debug print channel, behind the reporting component's name. It is
 * the output provider bound into every applet; a further output provider
 * bound into it (type 3) receives every report unchanged after the print,
 * also those it does not print.
 *
 * Radio task only.
 */
#ifndef OUTPUT_PROV_CONSOLE_H
#define OUTPUT_PROV_CONSOLE_H

#include <stdint.h>

#include "component.h"
#include "output_prov.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OUTPUT_PROV_CONSOLE_APPLET_NAME_NB 71u
#define OUTPUT_PROV_CONSOLE_APPLET_NAME_LEN 30u
#define OUTPUT_PROV_CONSOLE_INPUT_PROV_NAME_NB 11u
#define OUTPUT_PROV_CONSOLE_INPUT_PROV_NAME_LEN 30u
#define OUTPUT_PROV_CONSOLE_DATA_PATH_NAME_LEN 20u

typedef struct {
    const output_prov_intf_t* p_output_intf; /* further provider, or NULL */
} output_prov_console_env_t;

/* Display names, zero-padded rows: by applet_subtype, by
   input_prov_subtype, and the data path providers'. */
extern const char output_prov_console_applet_name[OUTPUT_PROV_CONSOLE_APPLET_NAME_NB]
                                                 [OUTPUT_PROV_CONSOLE_APPLET_NAME_LEN];
extern const char output_prov_console_input_prov_name[OUTPUT_PROV_CONSOLE_INPUT_PROV_NAME_NB]
                                                     [OUTPUT_PROV_CONSOLE_INPUT_PROV_NAME_LEN];
extern const char output_prov_console_data_path_in_prov_name[1][OUTPUT_PROV_CONSOLE_DATA_PATH_NAME_LEN];
extern const char output_prov_console_data_path_out_prov_name[1][OUTPUT_PROV_CONSOLE_DATA_PATH_NAME_LEN];

/* Allocates the state (no further provider); both arguments are ignored. */
void output_prov_console_mediator_configure(const void* p_params, component_cb_event cb_event);
/* Type 3 keeps the further output provider; other types are ignored. */
void output_prov_console_mediator_bind(uint8_t type, const void* p_intf);
/* Prints the report, then hands it to the further provider. */
void output_prov_console_output(uint16_t component_id, uint16_t type, const void* p_param);

/* configure and bind; no control. */
extern const component_mediator_intf_t output_prov_console_mediator_intf;
extern const output_prov_intf_t output_prov_console_intf;

#ifdef __cplusplus
}
#endif

#endif /* OUTPUT_PROV_CONSOLE_H */
