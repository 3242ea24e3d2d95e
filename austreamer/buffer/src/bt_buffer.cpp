/*
 * Wraps a Bluetooth packet that was allocated elsewhere: setBuffer adopts it, and release or the
 * destructor gives it back through returnPacket. require yields null because this class allocates
 * nothing.
 */
#include "bt_buffer.h"

#include "audio_bt_api.h"

BtBuffer::~BtBuffer() { returnPacket(); }

void* BtBuffer::require(int) { return nullptr; }

void BtBuffer::release() { returnPacket(); }

void BtBuffer::returnPacket()
{
    // Zero means no packet is held. priv_ is cleared below, so a release followed by the
    // destructor frees the packet once.
    if (priv_ != 0) {
        /* The handle is the packet's address, carried in an int (32-bit
           pointers). */
        (void)audio_bt_pkt_free(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(priv_)));
    }
    size_ = 0;
    pkt_ = nullptr;
    offset_ = 0;
    priv_ = 0;
    payload_ = nullptr;
}

void* BtBuffer::payload() { return payload_; }

int BtBuffer::size() { return size_; }

void BtBuffer::setBuffer(uint8_t* pkt, int offset, int size, int priv)
{
    // Gives back the packet still held before its handle is overwritten; otherwise it would leak.
    release();
    pkt_ = pkt;
    offset_ = offset;
    size_ = size;
    priv_ = priv;
    payload_ = pkt != nullptr ? pkt + offset : nullptr;
}
