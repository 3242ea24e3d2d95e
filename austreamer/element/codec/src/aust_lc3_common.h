/* What the LC3 decoder and encoder elements share: the stream-format checks
   of IDLE_TO_READY and the codec states of READY_TO_PAUSE. */
#ifndef AUST_LC3_COMMON_H
#define AUST_LC3_COMMON_H

#include <stdint.h>

#include "aust_alloc.h"
#include "aust_port.h"
#include "lc3_adapter.h"

class MsgElement;

/* The element's stream-format fields, which keep their values where a
   property is not set. */
struct Lc3Format {
    uint32_t& sample_rate;
    uint32_t& codec_rate; /* the element's own "sample-rate" */
    uint8_t& channels;
    int& frame_len;
    uint8_t& sample_bit_depth;
    uint8_t& sample_bit_width;
    uint32_t& duration_us;
};

/* Reads the pipeline's "sample-rate", "channels", "sample-number",
   "sample-bit-depth" and the element's "sample-rate", checking the channels
   and the bit depth in their order; false after the level 3 line naming
   cls. */
bool lc3_read_format(const char* cls, MsgElement* e, const Lc3Format& f);

/* Checks the rate and derives the frame duration from the frame length;
   false after the level 3 line naming cls. */
bool lc3_check_frame(const char* cls, const Lc3Format& f);

/* Format of the codec's PCM for a container width. */
inline uint32_t lc3_pcm_format(uint8_t width) { return width == 32u ? LC3_PCM_FORMAT_S24 : LC3_PCM_FORMAT_S16; }

/* What a codec state needs: its size, and the set-up in a block of that
   size (null when refused). */
struct Lc3StateCalls {
    const char* size_name;
    const char* setup_name;
    unsigned size;
    void* (*setup)(const void* element, void* mem);
};

/*
 * One state per channel in DTCM. On a failure (size 0, no memory, set-up
 * refused) the level 3 line "<cls> <call> failed\r\n" is logged, the states
 * already made are freed and nulled, and false is returned. Each state is
 * the start of its block (checked), so freeing the handle frees the block.
 */
bool lc3_make_states(const char* cls, const Lc3StateCalls& calls, const void* element, uint8_t channels,
                     void** states);

/* Frees and nulls the states of channels (state 0 always, state 1 when two). */
void lc3_free_states(uint8_t channels, void** states);

#endif /* AUST_LC3_COMMON_H */
