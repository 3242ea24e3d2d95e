// Reference-counted buffers on the KE_MEM_KE_MSG heap.
#include "co_buf.h"

#include <assert.h>

#include "ke_mem.h"

namespace {

// Keeps each buffer as one heap block whose header records how a fixed room splits into head, data
// and tail. co_buf_alloc sets the split and the first reference; the four border calls then move
// bytes between two neighbouring lengths, so the three keep adding up to room. Acquire, release
// and the border calls check the magic first, while the plain getters read straight through the
// pointer and need a live buffer.
constexpr uint32_t kMagic = 0xC0B0F1A5u;

// Allocation sizes the block from the constant, so a larger header would push the room past its
// end. With 4-byte pointers: 4 + 8 + 4 + 4 + 28 = 48.
static_assert(offsetof(co_buf_t, buf) == CO_BUF_HEADER_SIZE, "the data area starts 48 bytes into a buffer");

bool valid(const co_buf_t* p) { return p != nullptr && p->magic == kMagic; }

}  // namespace

extern "C" {

uint8_t co_buf_alloc(co_buf_t** pp_buf, uint16_t head_len, uint16_t data_len, uint16_t tail_len)
{
    if (pp_buf == nullptr) {
        return CO_BUF_ERR_INVALID_PARAM;
    }
    *pp_buf = nullptr;
    // Summed in 32 bits so that an oversized request is caught: 0xFFFF + 1 + 0 gives 0x10000 and
    // is refused, where 16 bits would wrap to 0.
    const uint32_t room = (uint32_t)head_len + data_len + tail_len;
    if (room > 0xFFFFu) {
        return CO_BUF_ERR_INVALID_PARAM;
    }
    co_buf_t* const p = static_cast<co_buf_t*>(ke_malloc_user(CO_BUF_HEADER_SIZE + room, KE_MEM_KE_MSG));
    if (p == nullptr) {
        return CO_BUF_ERR_INSUFFICIENT_RESOURCES;
    }
    p->hdr.next = nullptr;
    p->head_len = head_len;
    p->data_len = data_len;
    p->tail_len = tail_len;
    p->room = (uint16_t)room;
    p->ref_cnt = 1;
    p->reserved[0] = p->reserved[1] = p->reserved[2] = 0;
    p->magic = kMagic;
    for (uint8_t& b : p->metadata) {
        b = 0;
    }
    *pp_buf = p;
    return CO_BUF_ERR_NO_ERROR;
}

uint8_t co_buf_acquire(co_buf_t* p_buf)
{
    if (!valid(p_buf)) {
        return CO_BUF_ERR_INVALID_PARAM;
    }
    // Stopping at 255 keeps the 8-bit count from wrapping to 0 while references are still held.
    if (p_buf->ref_cnt >= CO_BUF_REF_MAX) {
        return CO_BUF_ERR_RESOURCE_IN_USE;
    }
    p_buf->ref_cnt++;
    return CO_BUF_ERR_NO_ERROR;
}

uint8_t co_buf_release(co_buf_t* p_buf)
{
    if (!valid(p_buf)) {
        return CO_BUF_ERR_INVALID_PARAM;
    }
    if (p_buf->ref_cnt == 0) {
        return CO_BUF_ERR_NOT_ACQUIRED;
    }
    p_buf->ref_cnt--;
    if (p_buf->ref_cnt == 0) {
        // A stale pointer to a freed buffer no longer looks valid.
        p_buf->magic = 0;
        ke_free(p_buf);
    }
    return CO_BUF_ERR_NO_ERROR;
}

uint8_t* co_buf_data(co_buf_t* p_buf)
{
    return p_buf->buf + p_buf->head_len;
}

uint16_t co_buf_data_len(const co_buf_t* p_buf)
{
    return p_buf->data_len;
}

uint16_t co_buf_head_len(const co_buf_t* p_buf)
{
    return p_buf->head_len;
}

uint16_t co_buf_tail_len(const co_buf_t* p_buf)
{
    return p_buf->tail_len;
}

uint8_t co_buf_ref_cnt(const co_buf_t* p_buf)
{
    return p_buf->ref_cnt;
}

uint8_t* co_buf_metadata(co_buf_t* p_buf)
{
    return p_buf->metadata;
}

uint8_t co_buf_head_reserve(co_buf_t* p_buf, uint16_t len)
{
    if (!valid(p_buf) || len > p_buf->head_len) {
        return CO_BUF_ERR_INVALID_PARAM;
    }
    // With head 10 and data 20, reserving 4 leaves head 6 and data 24, and co_buf_data points 4
    // bytes earlier. The caller fills those bytes.
    p_buf->head_len = (uint16_t)(p_buf->head_len - len);
    p_buf->data_len = (uint16_t)(p_buf->data_len + len);
    return CO_BUF_ERR_NO_ERROR;
}

uint8_t co_buf_head_release(co_buf_t* p_buf, uint16_t len)
{
    if (!valid(p_buf) || len > p_buf->data_len) {
        return CO_BUF_ERR_INVALID_PARAM;
    }
    p_buf->head_len = (uint16_t)(p_buf->head_len + len);
    p_buf->data_len = (uint16_t)(p_buf->data_len - len);
    return CO_BUF_ERR_NO_ERROR;
}

uint8_t co_buf_tail_reserve(co_buf_t* p_buf, uint16_t len)
{
    if (!valid(p_buf) || len > p_buf->tail_len) {
        return CO_BUF_ERR_INVALID_PARAM;
    }
    p_buf->tail_len = (uint16_t)(p_buf->tail_len - len);
    p_buf->data_len = (uint16_t)(p_buf->data_len + len);
    return CO_BUF_ERR_NO_ERROR;
}

uint8_t co_buf_tail_release(co_buf_t* p_buf, uint16_t len)
{
    if (!valid(p_buf) || len > p_buf->data_len) {
        return CO_BUF_ERR_INVALID_PARAM;
    }
    // Only the end of the data moves, so pointers from co_buf_data stay right.
    p_buf->tail_len = (uint16_t)(p_buf->tail_len + len);
    p_buf->data_len = (uint16_t)(p_buf->data_len - len);
    return CO_BUF_ERR_NO_ERROR;
}

}  // extern "C"
