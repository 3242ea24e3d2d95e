/*
 * Holds at most one C heap block, remembered with its size so that a repeated request can be
 * answered without allocating.
 */
#include "sram_buffer.h"

#include <stdlib.h>

#include "aust_port.h"

SramBuffer::~SramBuffer() { free(payload_); }

void* SramBuffer::require(int n)
{
    if (n <= 0) {
        aust_log_printf(AUST_LOG_ERR, "[SRAM] parameter of memory size is %d\r\n", n);
        return nullptr;
    }
    if (n == size_) {
        return payload_;
    }
    // The old block goes before the new one is allocated, so its contents are lost. If malloc then
    // fails, size_ is already 0 and a retry allocates again.
    try_free_payload();
    payload_ = malloc((size_t)n);
    if (payload_ == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "[SRAM] Mem allocate failed, size %d\r\n", n);
        return nullptr;
    }
    size_ = n;
    return payload_;
}

void SramBuffer::release() { try_free_payload(); }

void SramBuffer::try_free_payload()
{
    free(payload_);
    payload_ = nullptr;
    size_ = 0;
}

void* SramBuffer::payload() { return payload_; }

int SramBuffer::size() { return size_; }
