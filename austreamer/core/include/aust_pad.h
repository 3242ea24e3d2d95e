/*
 * A connection point of an element. An output pad hands a buffer reference
 * to its peer input pad synchronously: submit copies the buffer and the
 * control word to the peer and runs the peer owner's processing for it, so
 * the whole downstream chain runs inside the submitting call, depth first. A
 * pad never owns or frees a buffer. The pad's port table is its owner's.
 *
 * Destroying a pad clears its peer's link, so a pad left behind by a
 * destroyed element refuses to submit ("AustPad: set peer pad first\r\n")
 * rather than reach freed memory.
 */
#ifndef AUST_PAD_H
#define AUST_PAD_H

#include <stdint.h>

#include "aust_object.h"
#include "aust_types.h"

class AustPad : public AustObject {
public:
    AustPad(AustElement* owner, uint8_t pad_type, uint8_t pad_index);
    ~AustPad();

    void setPeerPad(AustPad* peer) { peerPad_ = peer; }
    AustPad* getPeerPad() const { return peerPad_; }
    void setBuffer(AustBuffer* buffer) { buffer_ = buffer; }
    AustBuffer* getBuffer() const { return buffer_; }
    void setCtrlInfo(uint32_t info) { ctrlInfo_ = info; }
    uint32_t getCtrlInfo() const { return ctrlInfo_; }
    AustElement* getOwner() const { return owner_; }

    /* Output pad: hands this pad's buffer and control word to the peer and
       runs the peer's receive. Without a peer or a buffer: one level 3 log
       line, nothing delivered. */
    void submit();
    /* Input pad: the owner's process for this pad, between the data-flow
       debug pin's low-high and high-low edges; its result is dropped. */
    void receive();

private:
    AustElement* owner_;
    AustPad* peerPad_;
    AustBuffer* buffer_;

public:
    uint8_t type;    /* SRC_PAD or SINK_PAD */
    uint8_t index;   /* position in the owner's pads of that type */
    uint8_t sniffer; /* tap switch of the algorithm elements; the core never reads it */

private:
    uint32_t ctrlInfo_; /* passed to the peer with the buffer; the elements' meaning */
};

#endif /* AUST_PAD_H */
