/*
 * A zero-copy view onto a received LE Audio packet: the bytes pkt + offset
 * .. + size, and the packet's handle priv (0 for none). It holds at most one
 * packet and gives it back through audio_bt_pkt_free (LE Audio control) on
 * release, on the next setBuffer and on destruction, so every packet is
 * returned exactly once. require gives null: the packet is the data.
 * cis_acceptor_fw only.
 */
#ifndef BT_BUFFER_H
#define BT_BUFFER_H

#include <stdint.h>

#include "aust_buffer.h"

class BtBuffer : public AustBuffer {
public:
    BtBuffer() : AustBuffer(BUF_BT), pkt_(nullptr), offset_(0), priv_(0) {}
    ~BtBuffer() override;
    void* require(int n) override;
    /* Returns the packet (when priv is not 0) and forgets it. */
    void release() override;
    void* payload() override;
    int size() override;

    /* Returns what it holds (through release), then refers to the new
       packet; payload null when pkt is null. */
    void setBuffer(uint8_t* pkt, int offset, int size, int priv);

private:
    void returnPacket();

    uint8_t* pkt_;
    int offset_;
    int priv_;
};

#endif /* BT_BUFFER_H */
