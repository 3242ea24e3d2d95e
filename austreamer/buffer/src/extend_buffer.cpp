/*
 * Reports the bytes in use instead of the block's capacity; release zeroes that count and keeps
 * the block.
 */
#include "extend_buffer.h"

void ExtendBuffer::release()
{
    DtcmBuffer::release();
    used_size_ = 0;
}

int ExtendBuffer::size() { return used_size_; }
