/*
 * Reference-counted buffers of the host stack, from the KE_MEM_KE_MSG heap.
 *
 * A buffer is a 48-byte header followed by its room: head room, data, tail
 * room. co_buf_data points head_len bytes into the room; the reserve and
 * release calls move the data's borders into and out of the head and tail
 * room without copying. A buffer starts with one reference; acquire adds
 * one, release drops one and frees the buffer at zero. The first member is
 * a list header, so the holder of the only reference may queue the buffer in
 * a co_list; the metadata bytes belong to whoever allocated the buffer.
 *
 * No call masks interrupts: a buffer shared between tasks is acquired and
 * released by its users with interrupts masked.
 */
#ifndef CO_BUF_H
#define CO_BUF_H

#include <stddef.h>
#include <stdint.h>

#include "co_list.h"

#ifdef __cplusplus
extern "C" {
#endif

enum co_buf_err {
    CO_BUF_ERR_NO_ERROR = 0,
    CO_BUF_ERR_INVALID_PARAM = 1,          /* NULL, or more than the room holds */
    CO_BUF_ERR_INSUFFICIENT_RESOURCES = 2, /* heap exhausted */
    CO_BUF_ERR_RESOURCE_IN_USE = 3,        /* reference count at its limit */
    CO_BUF_ERR_NOT_ACQUIRED = 4            /* release of a buffer without reference */
};

#define CO_BUF_HEADER_SIZE 48u
#define CO_BUF_METADATA_SIZE 28u
#define CO_BUF_REF_MAX 255u

typedef struct co_buf {
    co_list_hdr_t hdr;
    uint16_t head_len;
    uint16_t data_len;
    uint16_t tail_len;
    uint16_t room;    /* head + data + tail at allocation */
    uint8_t ref_cnt;
    uint8_t reserved[3];
    uint32_t magic;   /* marks a live buffer */
    uint8_t metadata[CO_BUF_METADATA_SIZE];
    uint8_t buf[];    /* the room */
} co_buf_t;

/* One buffer with the given room, one reference. 0 on success, else
   CO_BUF_ERR_INVALID_PARAM (NULL pointer, room above 65535) or
   CO_BUF_ERR_INSUFFICIENT_RESOURCES (*pp_buf is then NULL). */
uint8_t co_buf_alloc(co_buf_t** pp_buf, uint16_t head_len, uint16_t data_len, uint16_t tail_len);
uint8_t co_buf_acquire(co_buf_t* p_buf);
uint8_t co_buf_release(co_buf_t* p_buf);

uint8_t* co_buf_data(co_buf_t* p_buf);
uint16_t co_buf_data_len(const co_buf_t* p_buf);
uint16_t co_buf_head_len(const co_buf_t* p_buf);
uint16_t co_buf_tail_len(const co_buf_t* p_buf);
uint8_t co_buf_ref_cnt(const co_buf_t* p_buf);
uint8_t* co_buf_metadata(co_buf_t* p_buf);

/* Data grows into the head room by len bytes (a header is prefixed). */
uint8_t co_buf_head_reserve(co_buf_t* p_buf, uint16_t len);
/* The first len data bytes become head room (a header is stripped). */
uint8_t co_buf_head_release(co_buf_t* p_buf, uint16_t len);
/* Data grows into the tail room by len bytes. */
uint8_t co_buf_tail_reserve(co_buf_t* p_buf, uint16_t len);
/* The last len data bytes become tail room (data trimmed). */
uint8_t co_buf_tail_release(co_buf_t* p_buf, uint16_t len);

#ifdef __cplusplus
}
#endif

#endif /* CO_BUF_H */
