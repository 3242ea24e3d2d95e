/*
 * The unit of data handed from pad to pad. Each element owns at most one
 * output buffer (made by the element factory from the element's default
 * buffer type) and fills it before submitting; the receiving element reads
 * the payload and may release it. One class per memory policy; which classes
 * an image holds is its buffer library's choice (see the class headers).
 *
 * Buffer objects live on the C heap: `new` yields null, constructing nothing,
 * when the heap is exhausted, and delete frees them there. Every refusal is a
 * level 3 log through aust_log_printf and a null or error result.
 *
 * Buffers are used inside one pipeline's processing in the audio task; no
 * locking.
 */
#ifndef AUST_BUFFER_H
#define AUST_BUFFER_H

#include <stddef.h>
#include <stdint.h>

enum buffer_type_t : uint8_t {
    BUF_NONE = 0,
    BUF_DTCM = 1,
    BUF_SRAM = 2,
    BUF_EXTEND = 3,
    BUF_RPMSG = 4, /* no class */
    BUF_BT = 5,
    BUF_REFRAME = 6,
    BUF_SHADOW = 7, /* no class */
    BUF_EMPTY = 8,
    BUF_MAX = 9
};

class AustBuffer {
public:
    AustBuffer(const AustBuffer&) = delete;
    AustBuffer& operator=(const AustBuffer&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* ptr) noexcept;

    int getType() const { return type_; }

    virtual ~AustBuffer();
    /* A writable payload of n bytes: the producer's call. */
    virtual void* require(int n) = 0;
    /* The consumer is done with the payload. */
    virtual void release() = 0;
    virtual void* payload() = 0;
    /* Bytes of valid data. */
    virtual int size() = 0;

protected:
    explicit AustBuffer(buffer_type_t type) : type_(type), payload_(nullptr), size_(0) {}

    int type_; /* a buffer_type_t value */
    void* payload_;
    int size_;
};

#endif /* AUST_BUFFER_H */
