// The data path output provider: received LE Audio SDUs from the host
// stack's ISO output data path into co_buf buffers, handed on without a copy.
#include "data_path_prov_control_out.h"

#include <string.h>

#include "data_path_app.h"
#include "data_path_prov.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "output_prov_audio.h"
#include "zv_hal_interrupt.h"
#include "zv_util_stdio.h"

namespace {

// Receives LE Audio SDUs for up to eight streams, one heap object per connection handle in the
// shared p_env. A start request finds or creates the object, attaches it to the stack, then tells
// data_path_app and the output provider. For each SDU the stack first calls cb_sdu_get for room
// and then cb_sdu_done, which hands the same buffer on and drops the provider's reference.
// p_sdu_buf links the two calls: null in cb_sdu_done means the SDU went to the discard area. A
// stop request and the stack's destroy callback share cb_destroy. Configure has to run before bind
// and control, which do nothing without p_env.
constexpr uint16_t kComponentId = DATA_PATH_PROV_CONTROL_OUT_ID;
// Head room of an SDU buffer, bytes.
constexpr uint16_t kSduHeadLen = 10u;

// Null until configure has allocated it. The stream objects are made only by control_start, which
// control reaches only with this set.
data_path_prov_control_out_env_t* p_env;

// Reads p_env without a check, so the caller must know it is set; a missing output provider just
// makes it silent.
#define PRINT(...)                                                                  \
    do {                                                                            \
        if (p_env->p_output_intf != NULL) {                                         \
            output_prov_print_debug(p_env->p_output_intf->output, kComponentId, __VA_ARGS__); \
        }                                                                           \
    } while (0)

// A null header comes out as a null object, which the test in cb_destroy relies on.
data_path_prov_control_out_t* self(data_path_t* p_dp)
{
    // hdr is the first member: the stack's header is the object.
    return reinterpret_cast<data_path_prov_control_out_t*>(p_dp);
}

// The audio task drops references on these same buffers, so the count may change only with
// interrupts masked. Putting back the saved state, rather than enabling interrupts, keeps a
// caller's own masking intact.
void buf_release_masked(co_buf_t* p_buf)
{
    const uint32_t state = zv_hal_interrupt_master_disable();
    (void)co_buf_release(p_buf);
    zv_hal_interrupt_master_set(state);
}

// Gives the lowest free index, or -1 when all eight slots are taken.
int find_empty_dp_slot()
{
    for (size_t i = 0; i < DATA_PATH_PROV_CONTROL_OUT_SLOT_NB; i++) {
        if (p_env->p_dp_array[i] == nullptr) {
            return (int)i;
        }
    }
    return -1;
}

// Empty slots are skipped before conhdl is read, as stopped streams leave gaps in the array. The
// result is -1 for a handle that holds no slot.
int find_dp_index(uint16_t conhdl)
{
    for (size_t i = 0; i < DATA_PATH_PROV_CONTROL_OUT_SLOT_NB; i++) {
        if (p_env->p_dp_array[i] != nullptr && p_env->p_dp_array[i]->conhdl == conhdl) {
            return (int)i;
        }
    }
    return -1;
}

// Attaches the object to its stream and tells the audio side. The stack
// refuses a handle that is no established CIS: then nothing starts.
uint16_t start_steps(data_path_prov_control_out_t* p_dp, uint16_t sdu_length)
{
    // Set before attaching, because cb_sdu_get sizes its buffer from this field and the stack may
    // ask for room as soon as the path is set.
    p_dp->sdu_length = sdu_length;
    const uint16_t err = hl_isoohci_out_data_path_set(&p_dp->hdr, p_dp->conhdl, sdu_length);
    if (err != GAP_ERR_NO_ERROR) {
        zv_util_stdio_printf("data_path_prov_control_out, data path set failed for connection handle 0x%04X: 0x%x\n",
                             p_dp->conhdl, err);
        return err;
    }
    // This also zeroes the loss counters, which the streams share, so each start begins the
    // statistics anew.
    data_path_app_start_callback(p_dp->conhdl);
    return GAP_ERR_NO_ERROR;
}

// Ends one stream and frees its object. The stack is detached first because it holds a pointer to
// the header inside this object; the buffer and the slot follow, and the memory goes last since
// conhdl is read along the way. After the call the pointer is dead for the caller too.
void cb_destroy(data_path_t* p_dp_hdr, uint8_t reason)
{
    (void)reason;
    data_path_prov_control_out_t* const p_dp = self(p_dp_hdr);
    if (p_dp == nullptr) {
        return;
    }
    (void)hl_isoohci_out_data_path_set(nullptr, p_dp->conhdl, 0u);
    data_path_app_stop_callback(p_dp->conhdl);
    if (p_env != nullptr && p_env->p_output_intf != nullptr) {
        PRINT("Stop for connection handle 0x%04X", p_dp->conhdl);
        p_env->p_output_intf->output(kComponentId, OUTPUT_TYPE_AUDIO_STOP, nullptr);
    }
    if (p_dp->p_sdu_buf != nullptr) {
        buf_release_masked(p_dp->p_sdu_buf);
        p_dp->p_sdu_buf = nullptr;
    }
    if (p_env != nullptr) {
        // Slots are taken by reference so that the array itself is changed; leaving the pointer in
        // place would let find_dp_index read freed memory.
        for (data_path_prov_control_out_t*& slot : p_env->p_dp_array) {
            if (slot == p_dp) {
                slot = nullptr;
            }
        }
    }
    ke_free(p_dp);
}

uint8_t cb_start(data_path_t* p_dp, uint32_t sdu_interval, uint32_t trans_latency, uint16_t max_sdu)
{
    (void)sdu_interval;
    (void)trans_latency;
    // The same steps as a control start, with the size the stack gives instead of the configured
    // frame_octet.
    return (uint8_t)start_steps(self(p_dp), max_sdu);
}

uint8_t* cb_sdu_get(data_path_t* p_dp_hdr, uint32_t* p_ref_time, uint16_t* p_sdu_len)
{
    (void)p_ref_time;
    data_path_prov_control_out_t* const p_dp = self(p_dp_hdr);
    *p_sdu_len = p_dp->sdu_length;
    // A buffer that was handed out but never reached cb_sdu_done is offered again, so an object
    // holds at most one and none is leaked by a repeated request.
    if (p_dp->p_sdu_buf != nullptr) {
        return co_buf_data(p_dp->p_sdu_buf);
    }
    const uint32_t state = zv_hal_interrupt_master_disable();
    // The buffer is sized for the largest SDU, as the real length is known only in cb_sdu_done,
    // which trims the rest.
    const uint8_t err = co_buf_alloc(&p_dp->p_sdu_buf, kSduHeadLen, p_dp->sdu_length, 0u);
    zv_hal_interrupt_master_set(state);
    if (err == CO_BUF_ERR_NO_ERROR) {
        return co_buf_data(p_dp->p_sdu_buf);
    }
    // This null is what tells cb_sdu_done that the data went to the discard area, which all
    // streams share and whose content is never read here.
    p_dp->p_sdu_buf = nullptr;
    PRINT("No buffer available - %d", p_dp->sdu_length);
    // The discard area is all the room there is: a longer SDU is cut to it.
    if (*p_sdu_len > sizeof p_env->trash) {
        *p_sdu_len = sizeof p_env->trash;
    }
    return p_env->trash;
}

void cb_sdu_done(data_path_t* p_dp_hdr, uint16_t sdu_len, uint32_t ref_time, uint8_t* p_sdu, uint8_t status)
{
    (void)ref_time;
    data_path_prov_control_out_t* const p_dp = self(p_dp_hdr);
    co_buf_t* const p_buf = p_dp->p_sdu_buf;
    if (p_buf == nullptr) {
        return;  // received into the discard area: dropped
    }
    // The stack cuts an SDU to the room it was given; a longer length would
    // point past the buffer.
    if (sdu_len > p_dp->sdu_length) {
        // The cut also keeps the subtraction below from wrapping round to a huge tail length.
        sdu_len = p_dp->sdu_length;
    }
    // Gives back the unused end of the buffer: with sdu_length 120 and 100 bytes received, 20 are
    // released and the data length becomes 100.
    uint32_t state = zv_hal_interrupt_master_disable();
    (void)co_buf_tail_release(p_buf, (uint16_t)(p_dp->sdu_length - sdu_len));
    zv_hal_interrupt_master_set(state);
    // Called while the provider still holds its reference, so the buffer stays valid until the
    // audio side has taken one. If that fails, the release below is what returns the buffer.
    data_path_app_rx_callback(p_sdu, sdu_len, status, p_buf, p_dp->conhdl);
    // The provider's own reference ends here; the audio side holds its own.
    state = zv_hal_interrupt_master_disable();
    (void)co_buf_release(p_buf);
    // The next cb_sdu_get must allocate afresh, since the audio side may still be reading this
    // buffer.
    p_dp->p_sdu_buf = nullptr;
    zv_hal_interrupt_master_set(state);
}

// Does nothing with the synchronisation values; it fills the last place in the callback table.
void cb_peer_sync(uint8_t group_id, uint8_t transport_id, uint16_t evt_cnt, uint32_t ref_anchor_pt)
{
    (void)group_id;
    (void)transport_id;
    (void)evt_cnt;
    (void)ref_anchor_pt;
}

void control_start(const data_path_control_out_start_t* p_start)
{
    // The configuration is needed twice, for the largest SDU and for the record sent to the output
    // provider.
    if (p_start == nullptr || p_start->p_bap_cfg == nullptr) {
        zv_util_stdio_printf("data_path_prov_control_out_control, start without codec configuration\n");
        return;
    }
    // The record lives on this stack frame and cfg points to the caller's configuration, so
    // neither belongs to the receiver of the start.
    output_type_audio_start_t record;
    memset(&record, 0, sizeof record);
    memcpy(record.codec_id, p_start->codec_id, sizeof record.codec_id);
    record.cfg = p_start->p_bap_cfg;

    // A second start of a stream that holds a slot starts that object again
    // rather than attaching a second one over it (which would strand the
    // first in its slot).
    data_path_prov_control_out_t* p_dp = nullptr;
    const int existing = find_dp_index(p_start->conhdl);
    if (existing >= 0) {
        p_dp = p_env->p_dp_array[existing];
    } else {
        p_dp = static_cast<data_path_prov_control_out_t*>(
            ke_malloc_user(sizeof(data_path_prov_control_out_t), KE_MEM_KE_MSG));
        if (p_dp == nullptr) {
            PRINT("No memory for a data path");
            return;
        }
        // With eight streams held, a ninth handle ends here and its new object is freed again.
        const int slot = find_empty_dp_slot();
        if (slot < 0) {
            PRINT("No free data path slot");
            ke_free(p_dp);
            return;
        }
        // The allocation is not cleared, so each field is set before the stack can see the object;
        // a stray p_sdu_buf would be taken for a held buffer.
        p_dp->hdr.p_cb = &data_path_prov_control_out_itf;
        p_dp->sdu_length = 0u;
        p_dp->p_sdu_buf = nullptr;
        p_dp->conhdl = p_start->conhdl;
        p_env->p_dp_array[slot] = p_dp;
    }
    if (start_steps(p_dp, p_start->p_bap_cfg->param.frame_octet) != GAP_ERR_NO_ERROR) {
        // Not attached: the slot goes back, nothing was started.
        for (data_path_prov_control_out_t*& slot : p_env->p_dp_array) {
            if (slot == p_dp) {
                slot = nullptr;
            }
        }
        if (p_dp->p_sdu_buf != nullptr) {
            buf_release_masked(p_dp->p_sdu_buf);
        }
        ke_free(p_dp);
        return;
    }
    // Comes after the attach, so the output provider hears of no stream that the stack refused.
    if (p_env->p_output_intf != nullptr) {
        PRINT("Start for connection handle 0x%04X", p_dp->conhdl);
        p_env->p_output_intf->output(kComponentId, OUTPUT_TYPE_AUDIO_START, &record);
    }
}

void control_stop(const data_path_control_stop_t* p_stop)
{
    if (p_stop != nullptr) {
        const int i = find_dp_index(p_stop->conhdl);
        zv_util_stdio_printf("data_path_prov_control_out_control, stop for connection handle 0x%04X\n", p_stop->conhdl);
        // An unknown handle is only logged, so stopping a stream twice does no harm.
        if (i >= 0) {
            cb_destroy(&p_env->p_dp_array[i]->hdr, 0u);
        }
        return;
    }
    // Goes by index because cb_destroy empties the slot it is called for; the other slots do not
    // move.
    for (size_t i = 0; i < DATA_PATH_PROV_CONTROL_OUT_SLOT_NB; i++) {
        if (p_env->p_dp_array[i] != nullptr) {
            cb_destroy(&p_env->p_dp_array[i]->hdr, 0u);
        }
    }
}

}  // namespace

extern "C" {

// Filled by position, so the order must follow the fields of data_path_itf_t.
const data_path_itf_t data_path_prov_control_out_itf = {cb_start, cb_sdu_get, cb_sdu_done, cb_destroy, cb_peer_sync};

void data_path_prov_control_out_mediator_configure(const void* p_params, component_cb_event cb_event)
{
    (void)p_params;
    (void)cb_event;
    // A failed allocation is not reported: p_env stays null and later bind and control calls
    // return without effect.
    p_env = static_cast<data_path_prov_control_out_env_t*>(
        ke_malloc_user(sizeof(data_path_prov_control_out_env_t), KE_MEM_PROFILE));
    if (p_env != nullptr) {
        memset(p_env, 0, sizeof *p_env);
    }
}

void data_path_prov_control_out_mediator_bind(uint8_t type, const void* p_intf)
{
    // Other component types are ignored. A bind before configure is lost, as there is nowhere to
    // keep the pointer.
    if (type == COMPONENT_TYPE_OUTPUT_PROVIDER && p_env != nullptr) {
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
    }
}

void data_path_prov_control_out_control(uint16_t component_id, uint16_t type, const void* p_params)
{
    (void)component_id;
    if (p_env == nullptr) {
        return;
    }
    switch (type) {
    case DATA_PATH_CONTROL_OUT_START:
        control_start(static_cast<const data_path_control_out_start_t*>(p_params));
        break;
    case DATA_PATH_CONTROL_STOP:
        control_stop(static_cast<const data_path_control_stop_t*>(p_params));
        break;
    default:
        break;  // the sending side's requests are not this provider's
    }
}

const data_path_prov_intf_t data_path_prov_control_out_intf = {data_path_prov_control_out_control};
// The empty second place is the mediator's control; requests come through
// data_path_prov_control_out_intf instead.
const component_mediator_intf_t data_path_prov_control_out_mediator_intf = {
    data_path_prov_control_out_mediator_configure, nullptr, data_path_prov_control_out_mediator_bind};

}  // extern "C"
