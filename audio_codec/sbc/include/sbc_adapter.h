/*
 * The SBC frame-header calls that the firmware names (sbc_probe,
 * sbc_get_frame_size) over the frame-parameter record sbc_frame. The
 * packaged SBC library offers only whole-frame parsing on a codec state, so
 * these two are written here from the frame format of the A2DP
 * specification; they read nothing but the header.
 *
 * Header (4 bytes): syncword 0x9C (SBC) or 0xAD (mSBC); then frequency
 * (2 bits), blocks (2 bits: 4, 8, 12, 16), channel mode (2 bits), allocation
 * method (1 bit) and subbands (1 bit: 4, 8); then the bitpool; then the CRC.
 * An mSBC header has two reserved zero bytes in place of the parameters,
 * which are fixed: 16 kHz, mono, 15 blocks, 8 subbands, loudness, bitpool 26.
 *
 * Pure functions of their arguments; any context.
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

#ifdef __cplusplus
}
#endif

#endif /* SBC_ADAPTER_H */
