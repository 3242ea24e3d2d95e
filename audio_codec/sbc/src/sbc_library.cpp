/* The only unit that sees the packaged SBC library's header. */
#include "sbc_library.h"

#include <sbc/sbc.h>

namespace sbc_library {

static_assert(sizeof(sbc_t) <= kHandleSize, "the library's record fits a handle");
static_assert(alignof(sbc_t) <= alignof(void*), "and its alignment");

namespace {

sbc_t* as_sbc(void* handle) { return static_cast<sbc_t*>(handle); }

// Maps 4, 8, 12 and 16 blocks to the codes 0 to 3, for example 12 / 4 - 1 = 2. A count below 4
// would wrap to 255.
uint8_t blocks_code(uint8_t blocks) { return (uint8_t)(blocks / 4u - 1u); }

} // namespace

int open(void* handle, bool msbc) { return (msbc ? sbc_init_msbc : sbc_init)(as_sbc(handle), 0) == 0 ? 0 : -1; }

void restart(void* handle) { (void)sbc_reinit(as_sbc(handle), 0); }

void close(void* handle) { sbc_finish(as_sbc(handle)); }

int decode(void* handle, const void* in, unsigned in_len, int16_t* out, unsigned out_len)
{
    size_t written = 0;
    const ssize_t used = sbc_decode(as_sbc(handle), in, in_len, out, out_len, &written);
    // The caller compares this PCM byte count with the one its frame calls for, so a frame of
    // another size is refused there.
    return used > 0 ? (int)written : -1;
}

void configure(void* handle, const Params& p)
{
    sbc_t* sbc = as_sbc(handle);
    sbc->frequency = p.freq;
    sbc->blocks = blocks_code(p.blocks);
    sbc->subbands = p.subbands == 8u ? SBC_SB_8 : SBC_SB_4;
    sbc->mode = p.mode;
    sbc->allocation = p.bam;
    sbc->bitpool = p.bitpool;
}

int encode(void* handle, const int16_t* in, unsigned in_len, void* out, unsigned out_len)
{
    ssize_t written = 0;
    const ssize_t used = sbc_encode(as_sbc(handle), in, in_len, out, out_len, &written);
    // Input consumed only in part counts as a failure, since one call must turn exactly one frame
    // of PCM into one coded frame.
    return used == (ssize_t)in_len && written > 0 ? (int)written : -1;
}

} // namespace sbc_library
