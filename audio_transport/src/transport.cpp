#include "transport.h"

#include <stddef.h>
#include <string.h>

#include "FreeRTOS.h"
#include "aust_list.h"
#include "aust_port.h"
#include "semphr.h"

static_assert(sizeof(transport_t) == TRANSPORT_HEADER_SIZE, "the frame header is 6 bytes");

namespace {

/* A frame the interrupt channel did not take, kept for a later send. */
struct int_msg_node {
    struct aust_list list;
    uint32_t msg_len;
    uint8_t msg[];
};

struct transport_uls_buf_t {
    uint8_t* buf;  /* C heap */
    uint32_t size; /* batch bytes; 0 with a unit above the batch limit */
    uint32_t offset;
    bool is_first_buf;
};

const transport_ep_t* s_ep;
const link_layer_ep_t* ll_ep;
aust_list int_msg_list = {&int_msg_list, &int_msg_list};
aust_mutex_t int_lock;
transport_uls_buf_t uls = {NULL, 0, 0, true};
uint16_t uls_trid;

void wr16le(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void fill_header(uint8_t* frame, uint8_t msg_type, uint8_t sub_type, uint8_t pb_flag, uint8_t flush, uint16_t trid,
                 uint16_t data_len)
{
    frame[0] = (uint8_t)(MODULE_AUDIO_TOOL | (msg_type << TRANSPORT_MSG_TYPE_SHIFT));
    frame[1] = (uint8_t)((sub_type & 0x0Fu) | ((pb_flag & 3u) << TRANSPORT_PB_FLAG_SHIFT) |
                         ((flush & 1u) << TRANSPORT_FLUSH_FLAG_SHIFT) | (CRC_OFF << TRANSPORT_CRC_FLAG_SHIFT));
    wr16le(frame + 2, trid);
    wr16le(frame + 4, data_len);
}

/* Keeps a frame the interrupt channel refused on the pending list. */
void enqueue_int(const uint8_t* frame, uint32_t len)
{
    if (int_lock.m == NULL) {
        return;
    }
    int_msg_node* node = (int_msg_node*)aust_alloc_sram_memory(sizeof(int_msg_node) + len);
    if (node == NULL) {
        return;
    }
    node->msg_len = len;
    memcpy(node->msg, frame, len);
    aust_mutex_acquire(&int_lock);
    aust_list_add_tail(&int_msg_list, &node->list);
    aust_mutex_release(&int_lock);
    aust_log_printf(AUST_LOG_DEBUG, "transport: enqueue INT list 0x%0x %d\n", (unsigned)(uintptr_t)node->msg,
                    (int)len);
}

/* Hands one whole frame to the link: the uplink stream to the bulk channel,
   everything else to the interrupt channel, whose refusals wait on the
   pending list. */
void link_send(uint8_t msg_type, uint8_t flush, const uint8_t* frame, uint32_t len)
{
    if (msg_type == ULS) {
        (void)(flush == FLUSH_IMT ? ll_ep->send_bulk_flush_imt(frame, len) : ll_ep->send_bulk_flush_auto(frame, len));
        return;
    }
    const uint32_t taken =
        flush == FLUSH_IMT ? ll_ep->send_int_flush_imt(frame, len) : ll_ep->send_int_flush_auto(frame, len);
    if (taken == 0u) {
        enqueue_int(frame, len);
    }
}

void send_uls(const uint8_t* data, uint32_t size)
{
    transport_send_internal(ULS, ULS_GENERIC, uls_trid, FLUSH_AUTO, TRANSPORT_ULS_MTU, data, size);
    uls_trid++;
}

/* Sends what the batch holds, if anything. */
void flush_batch()
{
    if (uls.offset != 0u) {
        send_uls(uls.buf, uls.offset);
        uls.offset = 0;
    }
}

/* Fixes the batch on the first call of a stream; false when the call cannot
   be taken (a unit of 0: the next call tries again). */
bool start_batch(uint32_t size, uint16_t ch_num)
{
    /* 64 bits: a 32-bit product could wrap to a small unit. */
    const uint64_t unit = (uint64_t)size * ch_num;
    if (unit == 0u) {
        aust_log_printf(AUST_LOG_ERR, "transport: uplink stream unit of 0 refused\r\n");
        return false;
    }
    uls.is_first_buf = false;
    uls.offset = 0;
    uls.size = unit > TRANSPORT_ULS_BATCH_MAX ? 0u : (uint32_t)(TRANSPORT_ULS_BATCH_MAX / unit * unit);
    if (uls.size == 0u) {
        /* A unit above the batch limit: every call is sent on its own. */
        return true;
    }
    uls.buf = (uint8_t*)aust_alloc_sram_memory(uls.size);
    if (uls.buf == NULL) {
        aust_log_printf(AUST_LOG_ERR, "transport: uplink stream malloc buffer failed.\r\n");
    }
    return true;
}

} // namespace

extern "C" {

void transport_send_internal(uint8_t msg_type, uint8_t sub_type, uint16_t trid, uint8_t flush, uint32_t mtu,
                             const uint8_t* data, uint32_t size)
{
    if (ll_ep == NULL || mtu <= TRANSPORT_HEADER_SIZE || size > 0xFFFFu) {
        return;
    }
    uint8_t* frame = (uint8_t*)aust_alloc_dtcm_memory(mtu);
    if (frame == NULL) {
        return;
    }
    const uint32_t room = mtu - TRANSPORT_HEADER_SIZE;
    uint32_t done = 0;
    do {
        const uint32_t left = size - done;
        uint8_t pb;
        uint32_t n;
        uint16_t data_len;
        if (done == 0u && left <= room) {
            pb = PB_CPL;
            n = left;
            data_len = (uint16_t)n;
        } else if (done == 0u) {
            pb = PB_FRAG_HEADER;
            n = room;
            data_len = (uint16_t)size;
        } else if (left > room) {
            pb = PB_FRAG;
            n = room;
            data_len = (uint16_t)n;
        } else {
            pb = PB_FRAG_LAST;
            n = left;
            data_len = (uint16_t)n;
        }
        fill_header(frame, msg_type, sub_type, pb, flush, trid, data_len);
        if (n != 0u) {
            memcpy(frame + TRANSPORT_HEADER_SIZE, data + done, n);
        }
        /* The link takes the whole mtu bytes: what follows the data is zero,
           not what the previous fragment or the heap left there. */
        memset(frame + TRANSPORT_HEADER_SIZE + n, 0, room - n);
        link_send(msg_type, flush, frame, mtu);
        done += n;
    } while (done < size);
    aust_free_dtcm_memory(frame);
}

void transport_init(const transport_ep_t* ep)
{
    s_ep = ep;
    /* Created here, before any frame can be refused, so that the lock exists
       whenever the pending list is touched. */
    if (int_lock.m == NULL) {
        int_lock.m = xSemaphoreCreateRecursiveMutex();
        if (int_lock.m == NULL) {
            aust_log_printf(AUST_LOG_ERR, "transport: create INT list lock failed\r\n");
        }
    }
}

int transport_send_uplink_stream(const uint8_t* data, uint32_t size, uint16_t ch_num)
{
    if (uls.is_first_buf && !start_batch(size, ch_num)) {
        return 0;
    }
    if (size == 0u || data == NULL || (uls.size != 0u && uls.buf == NULL)) {
        /* Nothing to add, or a stream left unusable by a failed allocation
           until the next stop. */
        return 0;
    }
    if (size > uls.size) {
        /* Larger than a whole batch: after what the batch holds, in a message
           of its own (fragmented at the mtu). */
        flush_batch();
        send_uls(data, size);
        return 0;
    }
    if (size > uls.size - uls.offset) {
        flush_batch();
    }
    memcpy(uls.buf + uls.offset, data, size);
    uls.offset += size;
    if (uls.offset == uls.size) {
        flush_batch();
    }
    return 0;
}

void transport_stop_uplink_stream(void)
{
    aust_free_sram_memory(uls.buf);
    uls = transport_uls_buf_t{NULL, 0, 0, true};
}

uint32_t transport_dls_read_data(uint8_t* data, uint32_t size)
{
    /* The downlink flow (fragments seen, the clean notification, the stream's
       stop) belongs to the receive side, which the system does not have. */
    if (ll_ep == NULL || ll_ep->read == NULL || data == NULL) {
        return 0;
    }
    return ll_ep->read(data, size);
}

#if ZV_SIM
void transport_attach_link_layer_for_test(const link_layer_ep_t* ep) { ll_ep = ep; }
#endif

} // extern "C"
