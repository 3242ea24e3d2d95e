/*
 * Keeps one DTCM block and lends it to one user at a time: require sets a used flag, release
 * clears it but keeps the block, and the destructor frees it.
 */
#include "dtcm_buffer.h"

#include "aust_port.h"

DtcmBuffer::~DtcmBuffer() { aust_free_dtcm_memory(payload_); }

void* DtcmBuffer::require(int n)
{
    if (used_) {
        aust_log_printf(AUST_LOG_ERR, "[DTCM] Error: require used buffer\r\n");
        return nullptr;
    }
    if (n < 1) {
        aust_log_printf(AUST_LOG_ERR, "[DTCM] Error: require memory size is %d\r\n", n);
        return nullptr;
    }
    // The match is exact: after require(100) and release, require(100) reuses the block, while
    // require(60) frees it and allocates anew.
    if (n != size_) {
        aust_free_dtcm_memory(payload_);
        // Cleared first so that after a failed allocation the same n does not match and is tried
        // again.
        size_ = 0;
        payload_ = aust_alloc_dtcm_memory((unsigned)n);
        if (payload_ == nullptr) {
            aust_log_printf(AUST_LOG_ERR, "[DTCM] Mem allocate failed, size %d\r\n", n);
            return nullptr;
        }
        size_ = n;
    }
    used_ = true;
    return payload_;
}

void DtcmBuffer::release() { used_ = false; }

void* DtcmBuffer::payload() { return payload_; }

int DtcmBuffer::size() { return size_; }
