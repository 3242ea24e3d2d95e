// libFuzzer target of the voice and LE Audio frame decoders over what a
// peer sends: the CVSD decoder of the narrow-band voice path (runs of SCO
// payload bits, one state for the whole run, as the HFP sink's decoder
// keeps it) and LC3 frames through the adapter's decoder set-up and the
// packaged library (frame durations, rates and frame sizes of the input's
// choosing, lost frames among them).
//
// Beyond the sanitizers: the CVSD step stays within 10 to 1280 and the
// leaked estimate within what that step can reach (32 steps); the LC3
// set-up refuses what the adapter says it refuses.
//
// Input: byte 0 even: CVSD, the rest in pieces of byte 1 + 1 bytes each;
// odd: LC3, bits 1-2 the rate (8, 16, 24, 32, 48 kHz from a table of
// four plus 48), bit 3 the 7.5 ms duration, bit 4 high resolution; byte 1
// the frame size (20 + byte), then frames of that size (a frame whose
// first byte is 0xFF is lost).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cvsd.h"
#include "lc3_adapter.h"

#define CHECK(x)            \
  do {                      \
    if (!(x)) {             \
      __builtin_trap();     \
    }                       \
  } while (0)

namespace {

void cvsd(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return;
    }
    const size_t piece = 1u + data[0];
    data++;
    size--;
    alignas(float) uint8_t state[64];
    CHECK(cvsd_decoder_size() <= sizeof state);
    CHECK(cvsd_decoder_init(state) == 0);
    int16_t pcm[256 * 8];
    while (size > 0) {
        const size_t n = size < piece ? size : piece;
        cvsd_decode(state, pcm, data, (uint32_t)(8 * n));
        const T_CVSD_MAIN_STRUCT* const s = reinterpret_cast<T_CVSD_MAIN_STRUCT*>(state);
        CHECK(s->step >= 10.0f && s->step <= 1280.0f && std::fabs(s->Out_current) <= 32.0f * 1280.0f + 1.0f);
        data += n;
        size -= n;
    }
}

void lc3(uint8_t mode, const uint8_t* data, size_t size)
{
    if (size < 1) {
        return;
    }
    static const int kRates[] = {8000, 16000, 24000, 32000};
    const int sr = (mode & 0x20) != 0 ? 48000 : kRates[(mode >> 1) & 3u];
    const int dt = (mode & 8) != 0 ? 7500 : 10000;
    const bool hr = (mode & 0x10) != 0;
    const int nbytes = 20 + data[0];
    data++;
    size--;
    const unsigned need = lc3_hr_decoder_size(hr, dt, sr);
    if (hr) {
        CHECK(need == 0 && lc3_hr_setup_decoder(hr, dt, sr, sr, nullptr) == nullptr);
        return;
    }
    CHECK(need != 0 && need <= 32768);
    alignas(void*) static uint8_t mem[32768];
    lc3_decoder_t dec = lc3_hr_setup_decoder(hr, dt, sr, sr, mem);
    CHECK(dec != nullptr);
    const int samples = lc3_hr_frame_samples(hr, dt, sr);
    CHECK(samples > 0 && samples <= 480);
    int16_t pcm[480];
    while (size > 0) {
        const size_t n = size < (size_t)nbytes ? size : (size_t)nbytes;
        const bool lost = data[0] == 0xFF;
        const int rc = lc3_decode(dec, lost ? nullptr : data, (int)n, LC3_PCM_FORMAT_S16, pcm, 1);
        CHECK(rc >= -1 && rc <= 1);
        data += n;
        size -= n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1u) == 0) {
        cvsd(data + 1, size - 1);
    } else {
        lc3(data[0], data + 1, size - 1);
    }
    return 0;
}
