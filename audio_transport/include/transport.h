/*
 * Tool transport framing: the frames in which messages of the audio tuning
 * tool travel over a byte link, the fragmentation of outgoing messages and the
 * batching of the uplink stream (sniffed audio) that the algorithm elements
 * feed while sniffing.
 *
 * The images attach no link layer and have no receive side: frames built
 * here are dropped where a link would take them. The message manager
 * registers its endpoint record (transport_init); the receive side that would
 * call it is not part of the system.
 *
 * Frame (transport_t): a 6-byte little-endian header, then the data.
 *   byte 0: module id (bits 0-3), message type (bits 4-7)
 *   byte 1: sub-type (bits 0-3), fragment flag (bits 4-5), flush (bit 6),
 *           CRC (bit 7)
 *   bytes 2-3: transaction id; bytes 4-5: data bytes in this frame (in a
 *   first fragment, of the whole message)
 * Frames built here carry module id 1 and no CRC. A frame goes to the link as
 * a whole mtu-byte buffer; the bytes after its data are zero.
 *
 * Contexts: the uplink stream and the transaction counter are used from the
 * audio task only; the pending list of the interrupt channel is guarded by the
 * recursive mutex int_lock, created by transport_init.
 */
#ifndef TRANSPORT_H
#define TRANSPORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    MODULE_SCAN = 0,
    MODULE_AUDIO_TOOL = 1,
    MODULE_AUDIO_BROADCAST = 255,
} transport_module_id_e;

typedef enum {
    REQ = 0,
    RSP = 1,
    NTF = 2,
    DLS = 3, /* downlink stream */
    ULS = 4, /* uplink stream */
} transport_msg_type_e;

typedef enum {
    REQ_GENERIC = 0,
    REQ_ULS_START = 1,
    REQ_ULS_STOP = 2,
} transport_req_sub_type_e;

typedef enum {
    RSP_SUCCESS = 0,
    RSP_ULS_START = 1,
    RSP_ULS_STOP = 2,
    RSP_ERR_PB = 3,
    RSP_ERR_TRID = 4,
    RSP_ERR_LEN = 5,
    RSP_ERR_CRC = 6,
} transport_rsp_sub_type_e;

typedef enum {
    NTF_GENERIC = 0,
    NTF_BUF_TOTAL = 1,
    NTF_BUF_IDLE = 2,
    NTF_BUF_CLEAN = 3,
} transport_ntf_sub_type_e;

typedef enum {
    DLS_RESERVED = 0,
    DLS_FIRST = 1,
    DLS_MIDDLE = 2,
    DLS_LAST = 3,
} transport_dls_sub_type_e;

typedef enum {
    ULS_GENERIC = 0,
} transport_uls_sub_type_e;

typedef enum {
    PB_CPL = 0,         /* a complete message */
    PB_FRAG_HEADER = 1, /* first fragment; data_len is the whole message's */
    PB_FRAG = 2,        /* middle fragment */
    PB_FRAG_LAST = 3,   /* last fragment */
} transport_pb_flag_e;

typedef enum {
    FLUSH_AUTO = 0,
    FLUSH_IMT = 1, /* send immediately */
} transport_flush_flag_e;

typedef enum {
    CRC_OFF = 0,
    CRC_ON = 1,
} transport_crc_flag_e;

#define TRANSPORT_HEADER_SIZE 6u
/* Frame size of the uplink stream and the largest batch it carries. */
#define TRANSPORT_ULS_MTU 512u
#define TRANSPORT_ULS_BATCH_MAX (TRANSPORT_ULS_MTU - TRANSPORT_HEADER_SIZE)

/* A frame as it lies in memory. The bit fields of the first two bytes are
   set and read with the shifts below, never with C bit fields, so the layout
   does not depend on a compiler's choice. */
typedef struct __attribute__((packed)) {
    uint8_t module_type; /* module_id bits 0-3, msg_type bits 4-7 */
    uint8_t flags;       /* msg_sub_type bits 0-3, pb_flag bits 4-5, flush_flag bit 6, crc_flag bit 7 */
    uint8_t trid[2];     /* little-endian */
    uint8_t data_len[2]; /* little-endian */
    uint8_t data[];
} transport_t;

#define TRANSPORT_MSG_TYPE_SHIFT 4u
#define TRANSPORT_PB_FLAG_SHIFT 4u
#define TRANSPORT_FLUSH_FLAG_SHIFT 6u
#define TRANSPORT_CRC_FLAG_SHIFT 7u

/* The upper endpoint (the message manager's). */
typedef struct transport_endpoint {
    int (*req_cb)(const uint8_t* in, uint32_t in_size, uint8_t** out, uint32_t* out_size, void* priv);
    int (*uls_start_cb)(const uint8_t* in, uint32_t in_size, void* priv);
    int (*uls_stop_cb)(const uint8_t* in, uint32_t in_size, void* priv);
    int (*dls_start_cb)(void* priv);
    int (*dls_stop_cb)(void* priv);
    void (*free)(void* ptr); /* frees a response buffer of req_cb */
    void* priv;
} transport_ep_t;

/* The link layer's primitives; the senders return non-zero when they took
   the frame. None is attached in the images. */
typedef struct link_layer_endpoint {
    uint32_t (*get_buffer_total_size)(void);
    uint32_t (*get_buffer_idle_size)(void);
    uint32_t (*read)(uint8_t* data, uint32_t size);
    uint32_t (*send_int_flush_imt)(const uint8_t* data, uint32_t size);
    uint32_t (*send_int_flush_auto)(const uint8_t* data, uint32_t size);
    uint32_t (*send_bulk_flush_imt)(const uint8_t* data, uint32_t size);
    uint32_t (*send_bulk_flush_auto)(const uint8_t* data, uint32_t size);
} link_layer_ep_t;

/*
 * Frame sending, internal to the transport (and its tests): sends one message
 * of size bytes in frames of mtu bytes, each handed to the link as a whole
 * mtu-byte buffer: one PB_CPL frame when size + 6 fits, else a PB_FRAG_HEADER
 * frame (data_len = size) with the first mtu - 6 bytes, PB_FRAG frames while
 * more than mtu - 6 bytes remain and a PB_FRAG_LAST frame with the rest. ULS
 * frames go to the link's bulk senders, all others to its interrupt senders;
 * an interrupt frame the link does not take is copied to the pending list.
 * The frame buffer comes from the scheduler heap for the call. Nothing is
 * sent without a link, with an mtu of 6 or less, a size above 65535 or no
 * memory for the frame buffer.
 */
void transport_send_internal(uint8_t msg_type, uint8_t sub_type, uint16_t trid, uint8_t flush, uint32_t mtu,
                             const uint8_t* data, uint32_t size);

/* Stores the upper endpoint and creates int_lock (once; a failure to create
   it is logged at level 3, and frames the interrupt channel refuses are then
   dropped instead of kept). */
void transport_init(const transport_ep_t* ep);

/*
 * Appends size bytes of one channel block to the uplink batch and sends the
 * batch as one ULS frame (sub-type ULS_GENERIC, the next uplink transaction
 * id, mtu 512, flush off) when it is full. Returns 0.
 *
 * The first call after start or stop fixes the batch: unit = size x ch_num,
 * batch = the largest multiple of the unit not above 506 bytes, one C-heap
 * buffer of that size (failure: level 3 "transport: uplink stream malloc
 * buffer failed.", and nothing is sent until the next stop). A unit of 0 is
 * refused (level 3 log; the next call tries again). Data larger than the
 * batch is sent as a message of its own (fragmented at the mtu) after the
 * batch so far; data that does not fit the space left sends the batch so far
 * first. Audio task only.
 */
int transport_send_uplink_stream(const uint8_t* data, uint32_t size, uint16_t ch_num);

/* Frees the batch buffer and returns to the first-call state. Audio task only. */
void transport_stop_uplink_stream(void);

/* Reads at most size bytes of downlink stream through the link layer and
   returns the count; 0 without a link layer. */
uint32_t transport_dls_read_data(uint8_t* data, uint32_t size);

/* Test seam, defined only in the sim build: attaches a link layer (NULL
   detaches) so that tests see the frames. The images never call it. */
void transport_attach_link_layer_for_test(const link_layer_ep_t* ll_ep);

#ifdef __cplusplus
}
#endif

#endif /* TRANSPORT_H */
