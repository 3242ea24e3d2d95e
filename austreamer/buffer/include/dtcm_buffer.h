/*
 * A reusable block on the scheduler heap (aust_alloc_dtcm_memory). The block
 * alternates between free and handed out: require hands it out, release
 * (normally the consumer's) frees it for the next require, keeping the
 * block. Frames of constant size reuse one block forever; the block is freed
 * only when the size changes or the buffer is destroyed. All images.
 *
 * require(n):
 * - already handed out: level 3 "[DTCM] Error: require used buffer\r\n", null;
 * - n below 1: level 3 "[DTCM] Error: require memory size is %d\r\n", null;
 * - n the block's size: the same block, no allocation;
 * - else the old block is freed and n bytes allocated; no memory: level 3
 *   "[DTCM] Mem allocate failed, size %d\r\n", null, no block.
 */
#ifndef DTCM_BUFFER_H
#define DTCM_BUFFER_H

#include "aust_buffer.h"

class DtcmBuffer : public AustBuffer {
public:
    DtcmBuffer() : DtcmBuffer(BUF_DTCM) {}
    ~DtcmBuffer() override;
    void* require(int n) override;
    void release() override;
    void* payload() override;
    int size() override;

protected:
    explicit DtcmBuffer(buffer_type_t type) : AustBuffer(type), used_(false) {}

    bool used_;
};

#endif /* DTCM_BUFFER_H */
