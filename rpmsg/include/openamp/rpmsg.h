/*
 * rpmsg: addressed messages between the two cores, with a name service.
 *
 * Every message carries a 16-byte header {src u32, dst u32, reserved u32,
 * len u16, flags u16} before its payload. Endpoints have a local address
 * (1024 and up when chosen by the layer) and the remote address they send to;
 * the name service (address 0x35) announces named endpoints with a 40-byte
 * message {name[32], addr u32, flags u32: 0 create, 1 destroy}.
 *
 * Receive callbacks run in the task that processes the receive ring, one
 * call per message, without any lock held. A buffer the callback did not
 * hold is recycled when the callback returns; a held one stays with the user
 * until rpmsg_release_rx_buffer. A transmit buffer from
 * rpmsg_get_tx_payload_buffer belongs to the caller until rpmsg_send_nocopy
 * takes it.
 *
 * Results: bytes sent or 0 for success, negative RPMSG_ERR_* values.
 */
#ifndef OPENAMP_RPMSG_H
#define OPENAMP_RPMSG_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RPMSG_NAME_SIZE 32u
#define RPMSG_ADDR_ANY 0xFFFFFFFFu
#define RPMSG_NS_EPT_ADDR 0x35u
#define RPMSG_RESERVED_ADDRESSES 1024u
/* Local addresses the layer hands out: 1024 .. 1024 + RPMSG_ADDR_BMP_BITS - 1. */
#define RPMSG_ADDR_BMP_BITS 64u

#define RPMSG_SUCCESS 0
#define RPMSG_ERROR_BASE -2000
#define RPMSG_ERR_NO_MEM (RPMSG_ERROR_BASE - 1)
#define RPMSG_ERR_NO_BUFF (RPMSG_ERROR_BASE - 2)
#define RPMSG_ERR_PARAM (RPMSG_ERROR_BASE - 3)
#define RPMSG_ERR_DEV_STATE (RPMSG_ERROR_BASE - 4)
#define RPMSG_ERR_BUFF_SIZE (RPMSG_ERROR_BASE - 5)
#define RPMSG_ERR_INIT (RPMSG_ERROR_BASE - 6)
#define RPMSG_ERR_ADDR (RPMSG_ERROR_BASE - 7)

struct rpmsg_endpoint;
struct rpmsg_device;

typedef int (*rpmsg_ept_cb)(struct rpmsg_endpoint* ept, void* data, size_t len, uint32_t src, void* priv);
typedef void (*rpmsg_ns_unbind_cb)(struct rpmsg_endpoint* ept);
typedef void (*rpmsg_ns_bind_cb)(struct rpmsg_device* rdev, const char* name, uint32_t dest);

struct rpmsg_endpoint {
    char name[RPMSG_NAME_SIZE];
    struct rpmsg_device* rdev;
    uint32_t addr;
    uint32_t dest_addr;
    rpmsg_ept_cb cb;
    rpmsg_ns_unbind_cb ns_unbind_cb;
    struct rpmsg_endpoint* next;
    void* priv;
};

/* What a transport (rpmsg_virtio) does for the device. */
struct rpmsg_device_ops {
    int (*send_offchannel_raw)(struct rpmsg_device* rdev, uint32_t src, uint32_t dst, const void* data, int len,
                               int wait);
    void (*hold_rx_buffer)(struct rpmsg_device* rdev, void* rxbuf);
    void (*release_rx_buffer)(struct rpmsg_device* rdev, void* rxbuf);
    void* (*get_tx_payload_buffer)(struct rpmsg_device* rdev, uint32_t* len, int wait);
    int (*send_offchannel_nocopy)(struct rpmsg_device* rdev, uint32_t src, uint32_t dst, const void* data, int len);
};

struct rpmsg_device {
    struct rpmsg_endpoint* endpoints;
    struct rpmsg_endpoint ns_ept;
    uint32_t bitmap[RPMSG_ADDR_BMP_BITS / 32u];
    rpmsg_ns_bind_cb ns_bind_cb;
    struct rpmsg_device_ops ops;
    bool support_ns;
};

/*
 * Creates ept on rdev with a name (may be empty), a local address (src, or
 * RPMSG_ADDR_ANY for one chosen by the layer) and the remote address (dest,
 * or RPMSG_ADDR_ANY until a message or an announcement gives it). A named
 * endpoint created without a remote address is announced. RPMSG_ERR_PARAM
 * for NULL arguments, RPMSG_ERR_ADDR when src is taken or none is left.
 */
int rpmsg_create_ept(struct rpmsg_endpoint* ept, struct rpmsg_device* rdev, const char* name, uint32_t src,
                     uint32_t dest, rpmsg_ept_cb cb, rpmsg_ns_unbind_cb ns_unbind_cb);
/* Announces the end of a named endpoint (without waiting for a buffer) and
   removes it. */
void rpmsg_destroy_ept(struct rpmsg_endpoint* ept);

/* Copies len bytes (0 allowed) into a transmit buffer and sends them to
   ept->dest_addr, waiting for a buffer; the bytes sent. */
int rpmsg_send(struct rpmsg_endpoint* ept, const void* data, int len);
/* The same to dst. */
int rpmsg_sendto(struct rpmsg_endpoint* ept, const void* data, int len, uint32_t dst);
/* The same without waiting: RPMSG_ERR_NO_BUFF when no buffer is free. */
int rpmsg_trysend(struct rpmsg_endpoint* ept, const void* data, int len);

/* A transmit payload buffer and its capacity in *len, waiting for one when
   wait is non-zero (at most about 15 s); NULL when none. */
void* rpmsg_get_tx_payload_buffer(struct rpmsg_endpoint* ept, uint32_t* len, int wait);
/* Sends len bytes already in a buffer from rpmsg_get_tx_payload_buffer. */
int rpmsg_send_nocopy(struct rpmsg_endpoint* ept, const void* data, int len);

/* Keeps the receive buffer rxbuf (a payload given to ept's callback) past the
   callback, until rpmsg_release_rx_buffer. */
void rpmsg_hold_rx_buffer(struct rpmsg_endpoint* ept, void* rxbuf);
void rpmsg_release_rx_buffer(struct rpmsg_endpoint* ept, void* rxbuf);

static inline bool is_rpmsg_ept_ready(const struct rpmsg_endpoint* ept)
{
    return ept != NULL && ept->rdev != NULL && ept->dest_addr != RPMSG_ADDR_ANY;
}

#ifdef __cplusplus
}
#endif

#endif /* OPENAMP_RPMSG_H */
