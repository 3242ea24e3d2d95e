/*
 * The SBC calls that the firmware names, over the packaged SBC library.
 *
 * The frame-header calls (sbc_probe, sbc_get_frame_size,
 * sbc_get_frame_bitrate) over the frame-parameter record sbc_frame: the
 * packaged library offers only whole-frame parsing on a codec state, so
 * these are written here from the frame format of the A2DP specification;
 * they read nothing but the header.
 *
 * Header (4 bytes): syncword 0x9C (SBC) or 0xAD (mSBC); then frequency
 * (2 bits), blocks (2 bits: 4, 8, 12, 16), channel mode (2 bits), allocation
 * method (1 bit) and subbands (1 bit: 4, 8); then the bitpool; then the CRC.
 * An mSBC header has two reserved zero bytes in place of the parameters,
 * which are fixed: 16 kHz, mono, 15 blocks, 8 subbands, loudness, bitpool 26.
 *
 * Those are pure functions of their arguments; any context.
 *
 * The codec calls (sbc_reset, sbc_release, sbc_decode, sbc_encode) run the
 * packaged library on a codec state sbc_t that the caller places (660
 * bytes, e.g. in DTCM). The library keeps a private part of each open state
 * on the C heap: sbc_reset takes it, sbc_release gives it back, so a state
 * is released before its memory is freed. A state opens for SBC frames;
 * the first mSBC frame (and the first SBC frame after mSBC ones) opens it
 * anew for that kind, taking a new private part (the library cannot switch
 * an open state to mSBC). The library has no concealment: a frame decoded
 * without data is silence. One state per stream, used by one task.
 *
 * This header declares the SBC library's own names (SBC_MODE_MONO, ...), so
 * it is not included beside the packaged library's header, whose macros use
 * some of the same names.
 */
#ifndef SBC_ADAPTER_H
#define SBC_ADAPTER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum sbc_freq {
    SBC_FREQ_16K = 0,
    SBC_FREQ_32K = 1,
    SBC_FREQ_44K1 = 2,
    SBC_FREQ_48K = 3
};

enum sbc_mode {
    SBC_MODE_MONO = 0,
    SBC_MODE_DUAL_CHANNEL = 1,
    SBC_MODE_STEREO = 2,
    SBC_MODE_JOINT_STEREO = 3
};

enum sbc_bam {
    SBC_BAM_LOUDNESS = 0,
    SBC_BAM_SNR = 1
};

struct sbc_frame {
    bool msbc;
    enum sbc_freq freq;
    enum sbc_mode mode;
    enum sbc_bam bam;
    int nblocks;
    int nsubbands;
    int bitpool;
};

/* Bytes of an SBC frame header. */
#define SBC_HEADER_SIZE 4u

/* Reads the header at data (SBC_HEADER_SIZE bytes) into *frame: 0 for a
   valid SBC or mSBC header, -1 otherwise (*frame then undefined). */
int sbc_probe(const void* data, struct sbc_frame* frame);

/* Bytes of a whole frame with these parameters, header included; 0 for
   parameters no frame can have (blocks other than 4, 8, 12, 16 or 15 for
   mSBC, subbands other than 4 or 8, a bitpool above the mode's maximum of
   16 or 32 per subband, or below 2). */
unsigned sbc_get_frame_size(const struct sbc_frame* frame);

/* Bits per second of frames with these parameters (frame bits times frames
   per second, rounded down); 0 where sbc_get_frame_size gives 0. */
unsigned sbc_get_frame_bitrate(const struct sbc_frame* frame);

/* Bytes of a codec state. */
#define SBC_STATE_SIZE 660u

/* A codec state; its inside is the adapter's. */
typedef struct sbc {
    union {
        uint8_t bytes[SBC_STATE_SIZE];
        void* align_;
    } u;
} sbc_t;

/* Opens a state afresh (any former contents ignored: a state must not be
   open already); 0, or -1 for a null state or when the library finds no
   memory (the state is then not open). */
int sbc_reset(sbc_t* sbc);

/* Closes an open state; nothing for null. A closed state may be reset
   again or its memory freed. */
void sbc_release(sbc_t* sbc);

#ifdef __cplusplus
}

/*
 * Decodes one frame described by frame (as sbc_probe read it from data) of
 * size bytes at data: frame->nblocks x frame->nsubbands samples of the
 * first channel to pcml, one every pitchl samples, and for a two-channel
 * frame those of the second to pcmr, one every pitchr (pcmr unused for
 * mono). 0, or -1 with nothing written for data whose header is not the
 * one described or that is shorter than the frame that header gives (the
 * library would read past it), and for a frame the library refuses (CRC,
 * bitpool). A frame of another shape than the SBC frame before it (rate,
 * blocks, subbands, one or two channels) starts the decoder afresh, as the
 * library keeps the set-up of the first frame it decodes; the bitpool and
 * the allocation may change from frame to frame.
 *
 * With data null, size is ignored and the frame's samples are silence
 * (zero), written the same way; only the shape of frame counts (mode,
 * blocks and subbands of at least 1). -1 also for a null state and for
 * parameters no frame has. The state must be open.
 *
 * Declared with C++ linkage: the packaged library exports C functions named
 * sbc_decode and sbc_encode with other arguments.
 */
int sbc_decode(sbc_t* sbc, const void* data, unsigned size, const struct sbc_frame* frame, int16_t* pcml,
               int pitchl, int16_t* pcmr, int pitchr);

/*
 * Encodes frame->nblocks x frame->nsubbands samples of the first channel
 * (from pcml, one every pitchl samples) and, for a two-channel mode, of the
 * second (from pcmr, one every pitchr) into one frame with the parameters
 * of frame, at out (size bytes, at least sbc_get_frame_size(frame)). 0, or
 * -1 for parameters no frame has, a short out or a null state. A change of
 * parameters between calls starts the encoder afresh. The state must be
 * open.
 */
int sbc_encode(sbc_t* sbc, const int16_t* pcml, int pitchl, const int16_t* pcmr, int pitchr,
               const struct sbc_frame* frame, void* out, unsigned size);
#endif

#endif /* SBC_ADAPTER_H */
