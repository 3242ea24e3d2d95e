/*
 * An always-empty buffer: payload null, size 0, require null. A decoder fed
 * with it conceals a missing frame. cis_acceptor_fw and dualmode_media_fw.
 */
#ifndef EMPTY_BUFFER_H
#define EMPTY_BUFFER_H

#include "aust_buffer.h"

class EmptyBuffer : public AustBuffer {
public:
    EmptyBuffer() : AustBuffer(BUF_EMPTY) {}
    void* require(int n) override;
    void release() override;
    void* payload() override;
    int size() override;
};

#endif /* EMPTY_BUFFER_H */
