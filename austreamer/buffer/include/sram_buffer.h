/*
 * A block on the C heap. require(n) gives the block of n bytes (the same one
 * again for the same n: there is no handed-out flag); another size frees the
 * old block first. release frees the block. All images.
 *
 * require(n): n of 0 or less: level 3 "[SRAM] parameter of memory size is
 * %d\r\n", null; no memory: level 3 "[SRAM] Mem allocate failed, size
 * %d\r\n", null, no block.
 */
#ifndef SRAM_BUFFER_H
#define SRAM_BUFFER_H

#include "aust_buffer.h"

class SramBuffer : public AustBuffer {
public:
    SramBuffer() : AustBuffer(BUF_SRAM) {}
    ~SramBuffer() override;
    void* require(int n) override;
    void release() override;
    void* payload() override;
    int size() override;

    /* What release does. */
    void try_free_payload();
};

#endif /* SRAM_BUFFER_H */
