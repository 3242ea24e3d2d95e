// RFCOMM as the hands-free unit needs it: the responder of a peer's
// multiplexer session on L2CAP PSM 0x0003, one DLC per link on the server
// channel given to rfcomm_init, credit-based flow control both ways, FCS
// checked on every frame. The unit above sees whole UIH payloads of its
// DLC and sends through rfcomm_send (queued while the peer gives no
// credits).
#pragma once

#include <stdint.h>

namespace rfcomm {

struct Callbacks {
    void (*opened)(uint8_t conidx);
    void (*received)(uint8_t conidx, const uint8_t* p_data, uint16_t len);
    // The DLC or its session ended (also when the link went); once per opened.
    void (*closed)(uint8_t conidx);
};

// Registers the PSM; rfcomm_reset forgets every session.
uint16_t init(const Callbacks* p_cb, uint8_t server_channel, uint8_t nb_links);
void reset();
// Sends one payload on conidx's DLC (copied); GAP_ERR_NOT_FOUND without
// one, GAP_ERR_INSUFF_RESOURCES when the queue is full.
uint16_t send(uint8_t conidx, const uint8_t* p_data, uint16_t len);
// The frame check sequence of 07.10 over n bytes.
uint8_t fcs(const uint8_t* p, uint16_t n);

}  // namespace rfcomm
