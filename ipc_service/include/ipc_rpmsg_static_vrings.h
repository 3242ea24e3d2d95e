/*
 * The IPC backend over rpmsg with static vrings, and the layout of the
 * shared-memory window it owns (all parts 32-byte aligned, B the buffer size):
 *
 *   status area   window start, 32 bytes (byte 0: virtio status, host-written)
 *   buffers       round-up(start + 32, 32), 2 x round-up(N x B, 32)
 *   ring 1        right after the buffers (rx_addr), round-up(vring size, 32)
 *   ring 0        rx_addr + round-up(vring size, 32) (tx_addr), vring size
 *
 * N, the descriptors per ring, is the largest power of two not above
 * (size - 32) / (2 x (round-up(B, 32) + 46)); a window too small for one
 * descriptor fails with -12. vring size = round-up(16 N + 2 (3 + N), 32) +
 * 6 + 8 N. The host receives on ring 0 and sends on ring 1; every kick of a
 * ring is the configuration's mbox_data_send word.
 *
 * One instance per image (backend_data). Open and close are serialised by
 * the backend's state (0 closed, 1 busy, 2 open); slot changes take the
 * recursive mutex; endpoint creation runs outside it.
 */
#ifndef IPC_RPMSG_STATIC_VRINGS_H
#define IPC_RPMSG_STATIC_VRINGS_H

#include <stddef.h>
#include <stdint.h>

#include "ipc_rpmsg.h"
#include "ipc_service.h"
#include "ipc_service_backend.h"
#include "ipc_static_vrings.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IPC_BACKEND_STATE_CLOSED 0
#define IPC_BACKEND_STATE_BUSY 1
#define IPC_BACKEND_STATE_OPEN 2

/* Supplied per instance by its user (the radio driver). */
struct backend_config {
    unsigned int role; /* 0 host, 1 remote */
    uintptr_t shm_addr;
    size_t shm_size;
    uint32_t mbox_data_send; /* word that kicks the peer */
    uint32_t mbox_data_rcv;  /* word the peer kicks with */
    uint32_t (*mbox_send)(uint32_t data);
    void (*mbox_init)(void);
    uint32_t buffer_size; /* rpmsg buffer, header included */
};

typedef struct {
    struct ipc_rpmsg_instance rpmsg_inst;
    struct ipc_static_vrings vr;
    unsigned int role;
    volatile int state;
    uint32_t tx_buffer_size;
} backend_data_t;

extern const struct ipc_service_backend backend_ops;

/* Processes the receive ring of an open instance (ring 0 on the host, ring 1
   on the remote): each message goes to its endpoint's callback. 0; -22 for
   NULL; -16 when not open. Called by the radio driver's receive task on each
   kick. */
int ipc_receive(struct ipc_device* instance);

#ifdef __cplusplus
}
#endif

#endif /* IPC_RPMSG_STATIC_VRINGS_H */
