/*
 * A DtcmBuffer whose valid length is set apart: the producer requires a
 * block of the largest size and records how many bytes are valid, which is
 * what size() reports (0 again after release, though the block is kept).
 * cis_acceptor_fw only.
 */
#ifndef EXTEND_BUFFER_H
#define EXTEND_BUFFER_H

#include "dtcm_buffer.h"

class ExtendBuffer : public DtcmBuffer {
public:
    ExtendBuffer() : DtcmBuffer(BUF_EXTEND), used_size_(0) {}
    void release() override;
    int size() override;

    /* Bytes of the block that are valid; at most the size required. */
    void set_used_size(int used_size) { used_size_ = used_size; }

private:
    int used_size_;
};

#endif /* EXTEND_BUFFER_H */
