/* Shared by the endpoint layer (rpmsg.cpp) and its transport (rpmsg_virtio.cpp). */
#ifndef RPMSG_INTERNAL_H
#define RPMSG_INTERNAL_H

#include <stdint.h>

#include "openamp/rpmsg.h"

/* The message header, little-endian like both cores. */
struct rpmsg_hdr {
    uint32_t src;
    uint32_t dst;
    uint32_t reserved;
    uint16_t len;
    uint16_t flags;
};
static_assert(sizeof(struct rpmsg_hdr) == 16, "the header is 16 bytes");

#define RPMSG_NS_CREATE 0u
#define RPMSG_NS_DESTROY 1u

struct rpmsg_ns_msg {
    char name[RPMSG_NAME_SIZE];
    uint32_t addr;
    uint32_t flags;
};
static_assert(sizeof(struct rpmsg_ns_msg) == 40, "the name-service message is 40 bytes");

/* The layer's lock: ring and endpoint-list changes are a few words each, so
   a kernel critical section; nothing that logs or calls back runs under it. */
void rpmsg_lock(void);
void rpmsg_unlock(void);

/* The endpoint with local address addr, or NULL (under the lock). */
struct rpmsg_endpoint* rpmsg_find_ept_by_addr(struct rpmsg_device* rdev, uint32_t addr);
/* The name service's receive callback (rdev->ns_ept). */
int rpmsg_ns_callback(struct rpmsg_endpoint* ept, void* data, size_t len, uint32_t src, void* priv);
/* Delivers one received message to its endpoint (no lock held). */
void rpmsg_deliver(struct rpmsg_device* rdev, const struct rpmsg_hdr* hdr, void* payload);

#endif /* RPMSG_INTERNAL_H */
