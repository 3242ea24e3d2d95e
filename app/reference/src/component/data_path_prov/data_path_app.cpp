// The bridge from the ISO data path to the LE Audio device: the streams
// seen, the start and stop flags the radio task polls, SDU delivery and the
// buffer references the audio side gives back.
#include "data_path_app.h"

#include "data_path_prov.h"
#include "data_path_prov_control_out.h"

#include <string.h>

#include "data_path.h"
#include "le_audio_device.h"
#include "plc_stats.h"
#include "zv_hal_interrupt.h"
#include "zv_util_stdio.h"

extern "C" {

// Written by the radio task's callbacks and read and cleared by its main
// loop: one task, no lock.
data_path_app_env_t app_env;

}  // extern "C"

namespace {

// The audio task gives buffers back while the radio task takes and trims
// them: every reference count change runs with all interrupts masked.
uint8_t buf_acquire(co_buf_t* p_buf)
{
    const uint32_t state = zv_hal_interrupt_master_disable();
    const uint8_t err = co_buf_acquire(p_buf);
    zv_hal_interrupt_master_set(state);
    return err;
}

void buf_release(co_buf_t* p_buf)
{
    const uint32_t state = zv_hal_interrupt_master_disable();
    (void)co_buf_release(p_buf);
    zv_hal_interrupt_master_set(state);
}

void streaming_state_set(uint16_t conhdl, bool starting)
{
    if (conhdl == 0u) {
        return;
    }
    path_info_t* p_entry = nullptr;
    for (path_info_t& e : app_env.path) {
        if (e.conhdl == conhdl) {
            p_entry = &e;
            break;
        }
    }
    if (p_entry == nullptr) {
        for (path_info_t& e : app_env.path) {
            if (e.conhdl == 0u) {
                e.conhdl = conhdl;
                p_entry = &e;
                break;
            }
        }
    }
    if (p_entry != nullptr) {
        p_entry->starting = starting;
    }
    if (starting) {
        if (!app_env.started) {
            app_env.started = true;
            app_env.is_starting = true;
        }
        return;
    }
    for (const path_info_t& e : app_env.path) {
        if (e.conhdl != 0u && e.starting) {
            return;
        }
    }
    app_env.started = false;
    app_env.is_stopping = true;
}

}  // namespace

extern "C" {

void data_path_app_start_callback(uint16_t conhdl)
{
    zv_util_stdio_printf("data_path_app_start_callback, conhdl:0x%x\n", conhdl);
    streaming_state_set(conhdl, true);
    app_le_iso_conn_state_callback(conhdl, true);
    plc_stats_init();
}

void data_path_app_stop_callback(uint16_t conhdl)
{
    zv_util_stdio_printf("data_path_app_stop_callback, conhdl:0x%x\n", conhdl);
    streaming_state_set(conhdl, false);
    app_le_iso_conn_state_callback(conhdl, false);
    plc_stats_print();
}

void data_path_app_rx_callback(uint8_t* p_sdu, uint16_t length, uint8_t status, void* priv, uint16_t conhdl)
{
    if (priv != nullptr && buf_acquire(static_cast<co_buf_t*>(priv)) != CO_BUF_ERR_NO_ERROR) {
        zv_util_stdio_printf("Data Path App: Failed to acquire buffer for processing\n");
        return;
    }
    plc_stats_update(status, length);
    if (status == HCI_ISO_PKT_STAT_FLAG_VALID && length > 0u) {
        app_le_iso_pkt_recv_callback(p_sdu, length, priv, conhdl);
    } else {
        // Invalid, lost, an empty valid SDU or a status the controller does
        // not define: the device sees a lost frame, and the buffer still
        // travels to the audio side, which gives the reference back.
        app_le_iso_pkt_recv_callback(nullptr, 0u, priv, conhdl);
    }
    if (++app_env.plc_report_counter >= PLC_REPORT_INTERVAL) {
        plc_stats_print();
        app_env.plc_report_counter = 0u;
    }
}

void data_path_app_rx_buf_free(const co_buf_t* buf)
{
    if (buf != nullptr) {
        // The reference was taken through a non-constant pointer in
        // data_path_app_rx_callback; the audio side only kept it as a handle.
        buf_release(const_cast<co_buf_t*>(buf));
    }
}

bool data_path_app_is_starting(void)
{
    return app_env.is_starting;
}

bool data_path_app_is_stopping(void)
{
    return app_env.is_stopping;
}

void data_path_app_starting_state_set(bool state)
{
    app_env.is_starting = state;
}

void data_path_app_stopping_state_set(bool state)
{
    app_env.is_stopping = state;
}

void data_path_app_reset(void)
{
    // The provider's stream objects live in the kit's message heap, which a
    // recovery does not empty: they are detached and freed first (each
    // stop reaching the entries below).
    data_path_prov_control_out_control(0, DATA_PATH_CONTROL_STOP, nullptr);
    for (size_t i = 0; i < DATA_PATH_APP_PATH_NB; i++) {
        // Read each entry as it stands: a stop rewrites only its own entry.
        if (app_env.path[i].conhdl != 0u && app_env.path[i].starting) {
            data_path_app_stop_callback(app_env.path[i].conhdl);
        }
    }
    memset(&app_env, 0, sizeof app_env);
    plc_stats_reset();
}

}  // extern "C"
