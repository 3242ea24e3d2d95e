/* What the SBC decoder and encoder elements share: the stream-format and
   property checks of IDLE_TO_READY and the codec state of READY_TO_PAUSE. */
#ifndef AUST_SBC_COMMON_H
#define AUST_SBC_COMMON_H

#include <stdint.h>

#include "aust_alloc.h"
#include "sbc_adapter.h"

class MsgElement;

/* The element's stream-format fields, which keep their values where a
   property is not set. */
struct SbcFormat {
    uint32_t& sample_rate;
    uint8_t& channels;
    uint8_t& sample_bit_depth;
    uint8_t& sample_bit_width;
};

/* Reads and checks the pipeline's "sample-rate", "channels" and
   "sample-bit-depth" in their order, then the element's "msbc" and "mode"
   (by name: unset leaves *mode); false after the level 3 line naming
   cls. */
bool sbc_read_format(const char* cls, MsgElement* e, const SbcFormat& f, bool* msbc, uint8_t* mode);

/* The rate's code in a frame record. */
enum sbc_freq sbc_freq_of(uint32_t sample_rate);

/* Channels of the frames of a mode. */
inline unsigned sbc_channels_of(enum sbc_mode mode) { return mode == SBC_MODE_MONO ? 1u : 2u; }

/* A codec state, reset, and a frame record of cfg_size bytes, both from
   DTCM: false after "<cls> aust_alloc_dtcm_memory failed\r\n" (or "<cls>
   sbc_reset failed\r\n" when the codec finds no memory), with nothing
   held. */
bool sbc_make_state(const char* cls, unsigned cfg_size, struct sbc** state, void** cfg);

/* Both released, freed and nulled. */
void sbc_free_state(struct sbc** state, void** cfg);

#endif /* AUST_SBC_COMMON_H */
