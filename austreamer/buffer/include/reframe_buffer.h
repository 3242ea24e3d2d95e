/*
 * A chunking ring for reframing: the producer appends bytes of any length,
 * the consumer takes fixed chunks of out_size bytes. The ring holds `number`
 * chunks; header and storage come from the scheduler heap at create (the
 * reframe element's READY_TO_PAUSE) and live until destruction.
 * dualmode_media_fw only.
 *
 * The consumer reads payload() (the current chunk, the first one at start)
 * once getUsedSize() reaches out_size, then calls release(), which makes the
 * next chunk current. A release with less than a chunk in the ring is refused
 * and changes nothing. Since the storage is a whole number of chunks, every
 * chunk is contiguous however the appends wrapped.
 *
 * Results 0x030000E0 (create refused), 0x030000E1 (append refused),
 * 0x030000E2 (no room for the append; nothing written).
 */
#ifndef REFRAME_BUFFER_H
#define REFRAME_BUFFER_H

#include <stdint.h>

#include "aust_buffer.h"

#define REFRAME_BUFFER_CREATE_FAILED 0x030000E0u
#define REFRAME_BUFFER_APPEND_FAILED 0x030000E1u
#define REFRAME_BUFFER_APPEND_NO_MEMORY 0x030000E2u

typedef struct {
    char* buf;
    uint32_t len;       /* bytes of storage */
    uint32_t out_size;  /* bytes per output chunk */
    uint32_t wr;        /* write offset */
    uint32_t rd;        /* offset of the chunk after the current one */
    uint32_t used_size; /* bytes written and not yet released */
} reframe_rb_t;

class ReframeBuffer : public AustBuffer {
public:
    ReframeBuffer() : AustBuffer(BUF_REFRAME), rb_(nullptr) {}
    ~ReframeBuffer() override;
    /* null: the producer appends instead. */
    void* require(int n) override;
    void release() override;
    void* payload() override;
    /* out_size; 0 without a ring (level 3 "[REFRAME] get buffer size
       failed\r\n"). */
    int size() override;

    /* A ring of number chunks of out_size bytes; a ring held before is freed
       first. Either 0: level 3 "[REFRAME] creat buffer failed\r\n",
       0x030000E0; no memory: level 3 "[REFRAME] Mem allocate failed, size
       %d\r\n" and the same. */
    uint32_t create(uint16_t out_size, uint16_t number);
    /* Copies n bytes at the write offset, wrapping to the start. Null data,
       n 0 or no ring: level 3 "[REFRAME] append buffer failed\r\n",
       0x030000E1; less room than n: level 3 "[REFRAME] append buffer doesn't
       have enough memory\r\n", 0x030000E2. */
    uint32_t append(const char* data, uint32_t n);
    /* Bytes appended and not released; 0 without a ring (level 3 "[REFRAME]
       get used buffer size failed\r\n"). */
    uint32_t getUsedSize();

private:
    void destroyRing();

    reframe_rb_t* rb_;
};

#endif /* REFRAME_BUFFER_H */
