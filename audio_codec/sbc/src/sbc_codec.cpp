#include <string.h>

#include "sbc_adapter.h"
#include "sbc_library.h"

namespace {

/* Samples of the largest frame: 16 blocks, 8 subbands, two channels. */
constexpr unsigned kMaxSamples = 16u * 8u * 2u;

/* What an sbc_t holds. */
struct State {
    alignas(void*) uint8_t handle[sbc_library::kHandleSize];
    bool open;
    bool msbc;       /* the handle's kind of frame */
    bool configured; /* SBC encoding set up with `encoding` since the last start */
    sbc_library::Params encoding;
    bool decoding; /* SBC frames of `decoded` decoded since the last start */
    sbc_library::Params decoded;
    /* Interleaved PCM between the caller's pitches and the library. */
    int16_t pcm[kMaxSamples];
};

static_assert(sizeof(State) <= sizeof(sbc_t), "the state fits its 660 bytes");
static_assert(alignof(State) <= alignof(sbc_t), "and their alignment");

State* state_of(sbc_t* sbc) { return reinterpret_cast<State*>(sbc->u.bytes); }

const unsigned kFreqHz[] = {16000u, 32000u, 44100u, 48000u};

bool valid(const struct sbc_frame* frame)
{
    return frame != nullptr && (unsigned)frame->freq < 4u && (unsigned)frame->mode < 4u &&
           (unsigned)frame->bam < 2u && sbc_get_frame_size(frame) != 0u;
}

unsigned channels_of(const struct sbc_frame* frame) { return frame->mode == SBC_MODE_MONO ? 1u : 2u; }

sbc_library::Params params_of(const struct sbc_frame* f)
{
    return sbc_library::Params{f->msbc,          (uint8_t)f->freq, (uint8_t)f->nblocks, (uint8_t)f->nsubbands,
                               (uint8_t)f->mode, (uint8_t)f->bam,  (uint8_t)f->bitpool};
}

/* The library reads a frame of the length its header gives, whatever
   length it is told: a shorter buffer would be read past its end. So the
   data must hold the header described and the whole frame. */
bool holds(const void* data, unsigned size, const struct sbc_frame* frame)
{
    struct sbc_frame actual{};
    if (size < SBC_HEADER_SIZE || sbc_probe(data, &actual) != 0) {
        return false;
    }
    return actual.msbc == frame->msbc && actual.freq == frame->freq && actual.mode == frame->mode &&
           actual.bam == frame->bam && actual.nblocks == frame->nblocks && actual.nsubbands == frame->nsubbands &&
           actual.bitpool == frame->bitpool && size >= sbc_get_frame_size(&actual);
}

bool same(const sbc_library::Params& a, const sbc_library::Params& b)
{
    return a.msbc == b.msbc && a.freq == b.freq && a.blocks == b.blocks && a.subbands == b.subbands &&
           a.mode == b.mode && a.bam == b.bam && a.bitpool == b.bitpool;
}

/* The handle open for the kind of frame: another kind closes it and opens
   it again (the library's private part is allocated anew), which fails
   without memory, leaving the state closed. */
bool use_kind(State* s, bool msbc)
{
    if (s->open && s->msbc == msbc) {
        return true;
    }
    if (s->open) {
        sbc_library::close(s->handle);
        s->open = false;
    }
    if (sbc_library::open(s->handle, msbc) != 0) {
        return false;
    }
    s->open = true;
    s->msbc = msbc;
    s->configured = false;
    s->decoding = false;
    return true;
}

/* Frames that the library's synthesis set-up serves alike: the bit pool and
   allocation may change from frame to frame, the shape may not. */
bool same_shape(const sbc_library::Params& a, const sbc_library::Params& b)
{
    const bool a_mono = a.mode == SBC_MODE_MONO;
    const bool b_mono = b.mode == SBC_MODE_MONO;
    return a.freq == b.freq && a.blocks == b.blocks && a.subbands == b.subbands && a_mono == b_mono;
}

/* The library sets its synthesis up from the first frame it decodes after a
   start and reads later frames with that set-up: a frame of another shape
   (another peer configuration, or a forged header) would run past its
   buffers. Such a frame starts the decoder afresh. */
void use_decoding(State* s, const sbc_library::Params& p)
{
    if (p.msbc) {
        return; /* mSBC frames have one shape */
    }
    if (s->decoding && !same_shape(s->decoded, p)) {
        sbc_library::restart(s->handle);
        s->configured = false;
    }
    s->decoding = true;
    s->decoded = p;
}

} // namespace

extern "C" {

unsigned sbc_get_frame_bitrate(const struct sbc_frame* frame)
{
    if (!valid(frame)) {
        return 0u;
    }
    const uint64_t bits = 8ull * sbc_get_frame_size(frame);
    const uint64_t samples = (uint64_t)frame->nblocks * (uint64_t)frame->nsubbands;
    return (unsigned)(bits * kFreqHz[frame->freq] / samples);
}

int sbc_reset(sbc_t* sbc)
{
    if (sbc == nullptr) {
        return -1;
    }
    State* s = state_of(sbc);
    memset(s, 0, sizeof *s);
    if (sbc_library::open(s->handle, false) != 0) {
        return -1;
    }
    s->open = true;
    return 0;
}

void sbc_release(sbc_t* sbc)
{
    if (sbc == nullptr || !state_of(sbc)->open) {
        return;
    }
    State* s = state_of(sbc);
    sbc_library::close(s->handle);
    s->open = false;
}

} // extern "C"

int sbc_decode(sbc_t* sbc, const void* data, unsigned size, const struct sbc_frame* frame, int16_t* pcml,
               int pitchl, int16_t* pcmr, int pitchr)
{
    if (sbc == nullptr || frame == nullptr || (unsigned)frame->mode >= 4u || frame->nblocks < 1 ||
        frame->nsubbands < 1) {
        return -1;
    }
    const unsigned channels = channels_of(frame);
    const unsigned samples = (unsigned)(frame->nblocks * frame->nsubbands);
    if (data == nullptr) {
        /* Silence needs only the frame's shape, not a whole valid header. */
        for (unsigned i = 0; i < samples; i++) {
            pcml[i * (unsigned)pitchl] = 0;
        }
        for (unsigned i = 0; channels == 2u && i < samples; i++) {
            pcmr[i * (unsigned)pitchr] = 0;
        }
        return 0;
    }
    if (!valid(frame) || !holds(data, size, frame)) {
        return -1;
    }
    State* s = state_of(sbc);
    if (!use_kind(s, frame->msbc)) {
        return -1;
    }
    use_decoding(s, params_of(frame));
    /* The library reads the header itself: a frame other than the one
       described gives another count and is refused. */
    if (sbc_library::decode(s->handle, data, size, s->pcm, sizeof s->pcm) != (int)(samples * channels * 2u)) {
        return -1;
    }
    for (unsigned i = 0; i < samples; i++) {
        pcml[i * (unsigned)pitchl] = s->pcm[i * channels];
    }
    if (channels == 2u) {
        for (unsigned i = 0; i < samples; i++) {
            pcmr[i * (unsigned)pitchr] = s->pcm[i * 2u + 1u];
        }
    }
    return 0;
}

int sbc_encode(sbc_t* sbc, const int16_t* pcml, int pitchl, const int16_t* pcmr, int pitchr,
               const struct sbc_frame* frame, void* out, unsigned size)
{
    if (sbc == nullptr || !valid(frame) || size < sbc_get_frame_size(frame)) {
        return -1;
    }
    State* s = state_of(sbc);
    const sbc_library::Params p = params_of(frame);
    if (!use_kind(s, p.msbc)) {
        return -1;
    }
    if (!p.msbc && s->configured && !same(s->encoding, p)) {
        /* The library takes the parameters at a start's first frame. */
        sbc_library::restart(s->handle);
        s->configured = false;
        s->decoding = false;
    }
    /* An mSBC handle has its fixed parameters from its opening. */
    if (!p.msbc && !s->configured) {
        sbc_library::configure(s->handle, p);
        s->encoding = p;
        s->configured = true;
    }
    const unsigned channels = channels_of(frame);
    const unsigned samples = (unsigned)(frame->nblocks * frame->nsubbands);
    for (unsigned i = 0; i < samples; i++) {
        s->pcm[i * channels] = pcml[i * (unsigned)pitchl];
    }
    if (channels == 2u) {
        for (unsigned i = 0; i < samples; i++) {
            s->pcm[i * 2u + 1u] = pcmr[i * (unsigned)pitchr];
        }
    }
    const int written = sbc_library::encode(s->handle, s->pcm, samples * channels * 2u, out, size);
    return written == (int)sbc_get_frame_size(frame) ? 0 : -1;
}
