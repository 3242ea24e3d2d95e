/*
 * The packaged SBC library behind a face without its types: its header
 * defines macros and a codec type under names the firmware's SBC calls use
 * too, so only sbc_library.cpp includes it. A handle is the library's codec
 * record, kept in kHandleSize bytes the caller owns; while open it holds a
 * private part on the C heap, which close gives back.
 */
#ifndef SBC_LIBRARY_H
#define SBC_LIBRARY_H

#include <stdint.h>

namespace sbc_library {

/* Bytes and alignment of a handle (checked against the library's record). */
constexpr unsigned kHandleSize = 24u;

/* Frame parameters as numbers: blocks 4, 8, 12, 16 (15 for mSBC, whose
   other fields are then ignored), subbands 4 or 8, the mode and allocation
   codes of the frame header (0 to 3, 0 or 1) and the rate's code (0 to 3). */
struct Params {
    bool msbc;
    uint8_t freq;
    uint8_t blocks;
    uint8_t subbands;
    uint8_t mode;
    uint8_t bam;
    uint8_t bitpool;
};

/* Opens the handle for SBC or mSBC frames: 0, or -1 (no memory). The kind
   is fixed until close: the library's restart does not set up mSBC. */
int open(void* handle, bool msbc);
/* Starts an SBC handle afresh, keeping its private part. */
void restart(void* handle);
/* Gives the private part back. */
void close(void* handle);

/* Decodes the frame of in_len bytes at in into out (interleaved 16-bit
   PCM, out_len bytes): the bytes written, or -1 for a frame the library
   refuses. */
int decode(void* handle, const void* in, unsigned in_len, int16_t* out, unsigned out_len);

/* Sets the parameters of the frames an SBC handle encodes: right after
   open or restart, before the first encode (the library takes them at its
   first frame). */
void configure(void* handle, const Params& p);
/* Encodes in_len bytes of interleaved 16-bit PCM (one frame's worth) into
   out (out_len bytes): the frame's bytes, or -1. */
int encode(void* handle, const int16_t* in, unsigned in_len, void* out, unsigned out_len);

} // namespace sbc_library

#endif /* SBC_LIBRARY_H */
