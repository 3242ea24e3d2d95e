/*
 * Regroups input of varying length into fixed chunks of out_size bytes through a ring. create
 * makes the ring, append copies bytes in at wr, and payload points at the current chunk. A
 * consumer checks getUsedSize for a full chunk, reads payload, then calls release to step on. rd
 * is the offset of the chunk after the current one.
 */
#include "reframe_buffer.h"

#include <string.h>

#include "aust_port.h"

ReframeBuffer::~ReframeBuffer() { destroyRing(); }

void ReframeBuffer::destroyRing()
{
    // The storage goes first because its address is kept in the header.
    if (rb_ != nullptr) {
        aust_free_dtcm_memory(rb_->buf);
        aust_free_dtcm_memory(rb_);
        rb_ = nullptr;
    }
    payload_ = nullptr;
}

void* ReframeBuffer::require(int) { return nullptr; }

uint32_t ReframeBuffer::create(uint16_t out_size, uint16_t number)
{
    if (out_size == 0u || number == 0u) {
        aust_log_printf(AUST_LOG_ERR, "[REFRAME] creat buffer failed\r\n");
        return REFRAME_BUFFER_CREATE_FAILED;
    }
    // From here a failure leaves no ring at all, whereas a zero argument above leaves the old ring
    // intact.
    destroyRing();
    const uint32_t len = (uint32_t)out_size * number;
    auto* rb = static_cast<reframe_rb_t*>(aust_alloc_dtcm_memory(sizeof(reframe_rb_t)));
    char* storage = rb != nullptr ? static_cast<char*>(aust_alloc_dtcm_memory(len)) : nullptr;
    // One test covers both failures, since storage stays null when the header could not be
    // allocated.
    if (storage == nullptr) {
        aust_free_dtcm_memory(rb);
        aust_log_printf(AUST_LOG_ERR, "[REFRAME] Mem allocate failed, size %d\r\n",
                        rb != nullptr ? (int)len : (int)sizeof(reframe_rb_t));
        aust_log_printf(AUST_LOG_ERR, "[REFRAME] creat buffer failed\r\n");
        return REFRAME_BUFFER_CREATE_FAILED;
    }
    rb->buf = storage;
    rb->len = len;
    rb->out_size = out_size;
    rb->wr = 0u;
    /* With one chunk the chunk after the current one is the same chunk: the
       read offset stays inside the storage. */
    rb->rd = out_size % len;
    rb->used_size = 0u;
    rb_ = rb;
    payload_ = storage;
    return 0u;
}

uint32_t ReframeBuffer::append(const char* data, uint32_t n)
{
    if (data == nullptr || n == 0u || rb_ == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "[REFRAME] append buffer failed\r\n");
        return REFRAME_BUFFER_APPEND_FAILED;
    }
    // All or nothing: a block that does not fit is refused whole. used_size never exceeds len, so
    // the subtraction cannot wrap.
    if (rb_->len - rb_->used_size < n) {
        aust_log_printf(AUST_LOG_ERR, "[REFRAME] append buffer doesn't have enough memory\r\n");
        return REFRAME_BUFFER_APPEND_NO_MEMORY;
    }
    // Splits the copy at the end of the storage. With len 12, wr 8 and n 6, 4 bytes go to offset 8
    // and 2 to offset 0, and wr becomes 2.
    const uint32_t first = n < rb_->len - rb_->wr ? n : rb_->len - rb_->wr;
    memcpy(rb_->buf + rb_->wr, data, first);
    memcpy(rb_->buf, data + first, n - first);
    rb_->wr = (rb_->wr + n) % rb_->len;
    rb_->used_size += n;
    return 0u;
}

uint32_t ReframeBuffer::getUsedSize()
{
    if (rb_ == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "[REFRAME] get used buffer size failed\r\n");
        return 0u;
    }
    return rb_->used_size;
}

void ReframeBuffer::release()
{
    /* Releasing what was never appended would move the consumer ahead of the
       producer and wrap the used count. */
    if (rb_ == nullptr || rb_->used_size < rb_->out_size) {
        return;
    }
    // With out_size 4 and len 12, the first release moves payload_ from offset 0 to 4 and rd from
    // 4 to 8. len is a multiple of out_size, so a chunk never straddles the end.
    payload_ = rb_->buf + rb_->rd;
    rb_->rd = (rb_->rd + rb_->out_size) % rb_->len;
    rb_->used_size -= rb_->out_size;
}

void* ReframeBuffer::payload() { return payload_; }

int ReframeBuffer::size()
{
    if (rb_ == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "[REFRAME] get buffer size failed\r\n");
        return 0;
    }
    // The chunk size, even when fewer bytes are waiting.
    return (int)rb_->out_size;
}
