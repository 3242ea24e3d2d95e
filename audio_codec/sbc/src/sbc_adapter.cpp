#include "sbc_adapter.h"

namespace {

constexpr uint8_t kSbcSync = 0x9C;
constexpr uint8_t kMsbcSync = 0xAD;

/* Bytes of ceil(bits / 8). */
unsigned bytes_of(unsigned bits) { return (bits + 7u) / 8u; }

} // namespace

extern "C" {

int sbc_probe(const void* data, struct sbc_frame* frame)
{
    if (data == nullptr || frame == nullptr) {
        return -1;
    }
    const auto* h = static_cast<const uint8_t*>(data);
    if (h[0] == kMsbcSync) {
        /* The parameter bytes are reserved and zero in mSBC. */
        if (h[1] != 0u || h[2] != 0u) {
            return -1;
        }
        *frame = sbc_frame{true, SBC_FREQ_16K, SBC_MODE_MONO, SBC_BAM_LOUDNESS, 15, 8, 26};
        return 0;
    }
    if (h[0] != kSbcSync) {
        return -1;
    }
    static const int blocks[] = {4, 8, 12, 16};
    frame->msbc = false;
    frame->freq = static_cast<sbc_freq>((h[1] >> 6) & 3u);
    frame->nblocks = blocks[(h[1] >> 4) & 3u];
    frame->mode = static_cast<sbc_mode>((h[1] >> 2) & 3u);
    frame->bam = static_cast<sbc_bam>((h[1] >> 1) & 1u);
    frame->nsubbands = (h[1] & 1u) != 0u ? 8 : 4;
    frame->bitpool = h[2];
    return sbc_get_frame_size(frame) != 0u ? 0 : -1;
}

unsigned sbc_get_frame_size(const struct sbc_frame* frame)
{
    if (frame == nullptr) {
        return 0u;
    }
    const int nb = frame->nblocks;
    const int ns = frame->nsubbands;
    const bool blocks_ok = frame->msbc ? nb == 15 : (nb == 4 || nb == 8 || nb == 12 || nb == 16);
    if (!blocks_ok || (ns != 4 && ns != 8)) {
        return 0u;
    }
    const bool one_per_channel = frame->mode == SBC_MODE_MONO || frame->mode == SBC_MODE_DUAL_CHANNEL;
    const unsigned channels = frame->mode == SBC_MODE_MONO ? 1u : 2u;
    /* The bitpool is per channel in mono and dual channel, shared by both in
       the stereo modes. */
    const int bitpool_max = (one_per_channel ? 16 : 32) * ns;
    if (frame->bitpool < 2 || frame->bitpool > bitpool_max) {
        return 0u;
    }
    const unsigned blocks = (unsigned)nb;
    const unsigned subbands = (unsigned)ns;
    const unsigned bitpool = (unsigned)frame->bitpool;
    /* Header and CRC, then 4-bit scale factors per subband and channel. */
    const unsigned fixed = SBC_HEADER_SIZE + (4u * subbands * channels) / 8u;
    if (one_per_channel) {
        return fixed + bytes_of(blocks * channels * bitpool);
    }
    /* Joint stereo carries one join bit per subband. */
    const unsigned join = frame->mode == SBC_MODE_JOINT_STEREO ? subbands : 0u;
    return fixed + bytes_of(join + blocks * bitpool);
}

} // extern "C"
