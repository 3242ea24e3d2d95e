/*
 * The data path output provider of cis_acceptor_fw (component 8): one data
 * path object per received stream, attached to the host stack's ISO output
 * data path, receiving each SDU into a co_buf buffer of its own and handing
 * it to data_path_app without a copy. Started and stopped by the unicast
 * server applet and the command channel through data_path_prov_intf_t
 * (data_path_prov.h). Radio task only.
 */
#ifndef DATA_PATH_PROV_CONTROL_OUT_H
#define DATA_PATH_PROV_CONTROL_OUT_H

#include <stdint.h>

#include "co_buf.h"
#include "component.h"
#include "data_path.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DATA_PATH_PROV_CONTROL_OUT_ID COMPONENT_ID(COMPONENT_TYPE_DATA_PATH_OUT_PROVIDER, DATA_PATH_PROV_SUBTYPE_OUT_CONTROL)
#define DATA_PATH_PROV_CONTROL_OUT_SLOT_NB 8u
/* Where an SDU goes when no buffer can be had; it is dropped. */
#define DATA_PATH_PROV_CONTROL_OUT_TRASH_SIZE 200u

/* One stream; the host stack's header first. */
typedef struct {
    data_path_t hdr;
    uint16_t sdu_length; /* largest SDU, bytes */
    co_buf_t* p_sdu_buf; /* the SDU being received, or NULL */
    uint16_t conhdl;
} data_path_prov_control_out_t;

typedef struct {
    const output_prov_intf_t* p_output_intf;
    data_path_prov_control_out_t* p_dp_array[DATA_PATH_PROV_CONTROL_OUT_SLOT_NB]; /* NULL: free */
    uint8_t trash[DATA_PATH_PROV_CONTROL_OUT_TRASH_SIZE];
} data_path_prov_control_out_env_t;

void data_path_prov_control_out_mediator_configure(const void* p_params, component_cb_event cb_event);
void data_path_prov_control_out_mediator_bind(uint8_t type, const void* p_intf);
void data_path_prov_control_out_control(uint16_t component_id, uint16_t type, const void* p_params);

extern const data_path_itf_t data_path_prov_control_out_itf;
extern const data_path_prov_intf_t data_path_prov_control_out_intf;
extern const component_mediator_intf_t data_path_prov_control_out_mediator_intf;

#ifdef __cplusplus
}
#endif

#endif /* DATA_PATH_PROV_CONTROL_OUT_H */
