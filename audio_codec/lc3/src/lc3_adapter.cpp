/*
 * Puts a high-resolution flag in front of the plain LC3 library calls. A request first has to pass
 * codable; it is then forwarded without the flag, or answered with the failure value of that call.
 */
#include "lc3_adapter.h"

namespace {

/* The library codes only these durations, and nothing at high resolution. */
bool codable(bool hrmode, int dt_us) { return !hrmode && LC3_CHECK_DT_US(dt_us); }

bool codable(bool hrmode, int dt_us, int sr_hz) { return codable(hrmode, dt_us) && LC3_CHECK_SR_HZ(sr_hz); }

} // namespace

extern "C" {

int lc3_hr_frame_samples(bool hrmode, int dt_us, int sr_hz)
{
    return codable(hrmode, dt_us, sr_hz) ? lc3_frame_samples(dt_us, sr_hz) : -1;
}

int lc3_hr_frame_block_bytes(bool hrmode, int dt_us, int sr_hz, int nchannels, int bitrate)
{
    // Ruling out nchannels below 1 also protects the division below.
    if (!codable(hrmode, dt_us, sr_hz) || nchannels < 1 || bitrate < 0) {
        return -1;
    }
    // At 10000 us, 96000 bit/s over 2 channels is 48000 each, so 60 bytes per frame and 120 for
    // the block.
    const int frame = lc3_frame_bytes(dt_us, bitrate / nchannels);
    return frame < 0 ? -1 : frame * nchannels;
}

int lc3_hr_resolve_bitrate(bool hrmode, int dt_us, int sr_hz, int nbytes)
{
    return codable(hrmode, dt_us, sr_hz) && nbytes >= 0 ? lc3_resolve_bitrate(dt_us, nbytes) : -1;
}

int lc3_hr_delay_samples(bool hrmode, int dt_us, int sr_hz)
{
    return codable(hrmode, dt_us, sr_hz) ? lc3_delay_samples(dt_us, sr_hz) : -1;
}

unsigned lc3_hr_encoder_size(bool hrmode, int dt_us, int sr_pcm_hz)
{
    // A PCM rate of 0 is refused here, though the set-up accepts it; pass the stream rate instead.
    return codable(hrmode, dt_us, sr_pcm_hz) ? lc3_encoder_size(dt_us, sr_pcm_hz) : 0u;
}

lc3_encoder_t lc3_hr_setup_encoder(bool hrmode, int dt_us, int sr_hz, int sr_pcm_hz, void* mem)
{
    // The rates are left to the library, since LC3_CHECK_SR_HZ would refuse the permitted 0 for
    // sr_pcm_hz.
    return codable(hrmode, dt_us) && mem != nullptr ? lc3_setup_encoder(dt_us, sr_hz, sr_pcm_hz, mem) : nullptr;
}

unsigned lc3_hr_decoder_size(bool hrmode, int dt_us, int sr_pcm_hz)
{
    return codable(hrmode, dt_us, sr_pcm_hz) ? lc3_decoder_size(dt_us, sr_pcm_hz) : 0u;
}

lc3_decoder_t lc3_hr_setup_decoder(bool hrmode, int dt_us, int sr_hz, int sr_pcm_hz, void* mem)
{
    return codable(hrmode, dt_us) && mem != nullptr ? lc3_setup_decoder(dt_us, sr_hz, sr_pcm_hz, mem) : nullptr;
}

} // extern "C"
