#include "sbc_adapter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct HeaderCase {
    const char* what;
    uint8_t header[4];
    sbc_freq freq;
    int nblocks;
    sbc_mode mode;
    sbc_bam bam;
    int nsubbands;
    int bitpool;
    unsigned frame_size;
};

/* Each field at each of its values at least once; frame sizes worked out by
   hand from header, scale factors and the sample bits. */
const HeaderCase kHeaders[] = {
    /* 44.1 kHz, 16 blocks, joint stereo, loudness, 8 subbands, bitpool 53:
       4 + 8 + ceil((8 + 16 * 53) / 8) = 119. */
    {"a2dp high quality", {0x9C, 0xBD, 53, 0x00}, SBC_FREQ_44K1, 16, SBC_MODE_JOINT_STEREO, SBC_BAM_LOUDNESS, 8, 53, 119u},
    /* 48 kHz, 16 blocks, stereo, SNR, 8 subbands, bitpool 51:
       4 + 8 + ceil(16 * 51 / 8) = 114. */
    {"stereo snr", {0x9C, 0xFB, 51, 0x00}, SBC_FREQ_48K, 16, SBC_MODE_STEREO, SBC_BAM_SNR, 8, 51, 114u},
    /* 16 kHz, 4 blocks, mono, loudness, 4 subbands, bitpool 2:
       4 + 2 + ceil(4 * 2 / 8) = 7. */
    {"smallest mono", {0x9C, 0x00, 2, 0x00}, SBC_FREQ_16K, 4, SBC_MODE_MONO, SBC_BAM_LOUDNESS, 4, 2, 7u},
    /* 32 kHz, 8 blocks, dual channel, SNR, 4 subbands, bitpool 10:
       4 + 4 + ceil(8 * 2 * 10 / 8) = 28. */
    {"dual channel", {0x9C, 0x56, 10, 0x00}, SBC_FREQ_32K, 8, SBC_MODE_DUAL_CHANNEL, SBC_BAM_SNR, 4, 10, 28u},
    /* 16 kHz, 12 blocks, joint stereo, SNR, 4 subbands, bitpool 7:
       4 + 4 + ceil((4 + 12 * 7) / 8) = 19. */
    {"joint stereo 4 subbands", {0x9C, 0x2E, 7, 0x00}, SBC_FREQ_16K, 12, SBC_MODE_JOINT_STEREO, SBC_BAM_SNR, 4, 7, 19u},
};

TEST(SbcAdapter, ProbeDecodesEachHeaderField)
{
    for (const HeaderCase& c : kHeaders) {
        SCOPED_TRACE(c.what);
        sbc_frame frame{};
        ASSERT_EQ(sbc_probe(c.header, &frame), 0);
        EXPECT_FALSE(frame.msbc);
        EXPECT_EQ(frame.freq, c.freq);
        EXPECT_EQ(frame.nblocks, c.nblocks);
        EXPECT_EQ(frame.mode, c.mode);
        EXPECT_EQ(frame.bam, c.bam);
        EXPECT_EQ(frame.nsubbands, c.nsubbands);
        EXPECT_EQ(frame.bitpool, c.bitpool);
        EXPECT_EQ(sbc_get_frame_size(&frame), c.frame_size);
    }
}

TEST(SbcAdapter, MsbcHeaderHasTheFixedWideBandParameters)
{
    const uint8_t header[4] = {0xAD, 0x00, 0x00, 0x5A};
    sbc_frame frame{};
    ASSERT_EQ(sbc_probe(header, &frame), 0);
    EXPECT_TRUE(frame.msbc);
    EXPECT_EQ(frame.freq, SBC_FREQ_16K);
    EXPECT_EQ(frame.mode, SBC_MODE_MONO);
    EXPECT_EQ(frame.bam, SBC_BAM_LOUDNESS);
    EXPECT_EQ(frame.nblocks, 15);
    EXPECT_EQ(frame.nsubbands, 8);
    EXPECT_EQ(frame.bitpool, 26);
    /* The 57-byte frame of wide-band speech. */
    EXPECT_EQ(sbc_get_frame_size(&frame), 57u);
}

TEST(SbcAdapter, ProbeRefusesWhatIsNoFrameHeader)
{
    const uint8_t bad[][4] = {
        {0x00, 0xBD, 53, 0x00}, /* no syncword */
        {0x9D, 0xBD, 53, 0x00}, /* near miss of the SBC syncword */
        {0xAD, 0x01, 0x00, 0x00}, /* mSBC with reserved bits set */
        {0xAD, 0x00, 0x1A, 0x00},
        {0x9C, 0x00, 1, 0x00},   /* bitpool below 2 */
        {0x9C, 0x00, 65, 0x00},  /* mono, 4 subbands: at most 64 */
        {0x9C, 0x0D, 0, 0x00},   /* joint stereo with bitpool 0 */
        {0x9C, 0x54, 65, 0x00},  /* dual channel, 4 subbands: at most 64 per channel */
    };
    for (unsigned i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
        SCOPED_TRACE(i);
        sbc_frame frame{};
        EXPECT_EQ(sbc_probe(bad[i], &frame), -1);
    }
    sbc_frame frame{};
    EXPECT_EQ(sbc_probe(nullptr, &frame), -1);
    EXPECT_EQ(sbc_probe(bad[0], nullptr), -1);
}

TEST(SbcAdapter, FrameSizeRefusesParametersNoFrameHas)
{
    const sbc_frame good{false, SBC_FREQ_48K, SBC_MODE_STEREO, SBC_BAM_LOUDNESS, 16, 8, 32};
    ASSERT_NE(sbc_get_frame_size(&good), 0u);

    sbc_frame f = good;
    f.nblocks = 15; /* only mSBC has 15 blocks */
    EXPECT_EQ(sbc_get_frame_size(&f), 0u);
    f = good;
    f.msbc = true; /* and mSBC has no other count */
    EXPECT_EQ(sbc_get_frame_size(&f), 0u);
    f = good;
    f.nsubbands = 6;
    EXPECT_EQ(sbc_get_frame_size(&f), 0u);
    f = good;
    f.bitpool = 257; /* stereo: 32 per subband */
    EXPECT_EQ(sbc_get_frame_size(&f), 0u);
    f.bitpool = 256;
    EXPECT_NE(sbc_get_frame_size(&f), 0u);
    f.mode = SBC_MODE_DUAL_CHANNEL; /* 16 per subband and channel */
    EXPECT_EQ(sbc_get_frame_size(&f), 0u);
    f.bitpool = 128;
    /* 4 + 8 + ceil(16 * 2 * 128 / 8) = 524. */
    EXPECT_EQ(sbc_get_frame_size(&f), 524u);
    EXPECT_EQ(sbc_get_frame_size(nullptr), 0u);
}

} // namespace
