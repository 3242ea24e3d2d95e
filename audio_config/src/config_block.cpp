/* The built-in configuration image. It is computed at compile time (constinit),
   so it lies in read-only data like a table written out by hand. */
#include "config_block.h"

#include <array>
#include <bit>
#include <stddef.h>

static_assert(sizeof(sub_block_t) == CFG_SUB_BLOCK_SIZE, "a record is 20 bytes");
// 12 + 216 * 20 + 4 = 4336. The loader takes only a stored image of exactly this length, so a
// changed size would turn existing MRAM records away.
static_assert(sizeof(config_block_t) == CFG_BLOCK_SIZE, "the image is 4336 bytes");
static_assert(offsetof(config_block_t, sub_block) == 12, "records follow the 12-byte header");
static_assert(offsetof(config_block_t, tail) == 4332, "the tail ends the image");
static_assert(offsetof(fbf_sb_t, distance) == 4 && offsetof(fbf_sb_t, degree) == 8, "fbf layout");
static_assert(offsetof(gain_sb_t, gain) == 2, "gain layout");
static_assert(offsetof(peq_band_sb_t, qfactor) == 6 && offsetof(peq_band_sb_t, filter_type) == 10, "peq band");
static_assert(offsetof(mbdrc_ctrl_sb_t, band_num) == 8 && offsetof(mbdrc_ctrl_sb_t, dBSPL_coef) == 12, "mbdrc");
static_assert(offsetof(wdrc_ctrl_sb_t, band_num) == 9 && offsetof(wdrc_ctrl_sb_t, is_right_ear) == 16 &&
                  offsetof(wdrc_ctrl_sb_t, enable) == 18,
              "wdrc control layout");
static_assert(offsetof(drc_knee_sb_t, gain_3) == 14, "knee layout");

namespace {

// Turns a float into its four bytes at compile time, which the memcpy in cfg_float_set cannot do.
// The bytes keep the target's memory order, so on a little-endian target 1.0f becomes 00 00 80 3F.
constexpr cfg_float_t f32(float f)
{
    const auto b = std::bit_cast<std::array<uint8_t, 4>>(f);
    return cfg_float_t{{b[0], b[1], b[2], b[3]}};
}

struct PeqBand {
    uint16_t center;
    float gain;
    float q;
    uint16_t type;
};

/* Compressor band n: mpo and gain_0..gain_3 (freq, attack and release are
   common to every band). */
struct DrcBand {
    int16_t mpo;
    int16_t gain[4];
};

// Entry n fills record SB_ID_PEQ_DL_0 + n, so the order is the band order and not a sort by
// frequency; 4000 Hz appears twice, in bands 0 and 7.
constexpr PeqBand kPeqDl[CFG_PEQ_BAND_MAX] = {
    {4000, 8.5f, 3.0f, 2},    {5000, -15.0f, 1.0f, 0}, {400, -8.5f, 1.0f, 0},   {200, -5.0f, 1.0f, 0},
    {1000, -5.0f, 1.0f, 0},   {3500, -3.5f, 1.0f, 0},  {2300, 3.5f, 5.0f, 0},   {4000, 2.0f, 1.0f, 0},
    {3200, -2.0f, 3.0f, 0},   {7000, 3.0f, 2.0f, 0},   {5800, -1.0f, 10.0f, 0}, {5200, -3.0f, 10.0f, 0},
    {2700, 1.5f, 15.0f, 0},   {2520, 2.0f, 15.0f, 0},  {1760, -2.0f, 5.0f, 0},  {5500, -1.0f, 15.0f, 0},
};

// Holds the centres alone, because gain and q depend only on whether the band is band 0 and are
// chosen in make_defaults.
constexpr uint16_t kPeqUlCenter[CFG_PEQ_BAND_MAX] = {60,   100,  200,  400,  800,  1400, 2000, 2500,
                                                     5500, 5700, 6000, 6200, 6500, 7000, 7400, 7800};

constexpr DrcBand kMbdrc[CFG_MBDRC_BAND_MAX] = {
    {109, {-18, -10, -7, -27}}, {109, {3, 14, 23, -2}},     {109, {8, 20, 28, 1}},      {111, {13, 23, 34, 7}},
    {122, {17, 30, 40, 13}},    {115, {18, 32, 40, 14}},    {116, {15, 28, 38, 15}},    {111, {15, 28, 30, 12}},
    {108, {6, 26, 28, 9}},      {105, {6, 24, 25, 5}},      {104, {3, 24, 23, 2}},      {103, {0, 17, 19, -2}},
    {103, {-2, 8, 10, -6}},     {104, {-9, 4, 4, -16}},     {105, {-17, -6, -6, -26}},  {107, {-25, -16, -15, -35}},
    {90, {-33, -25, -25, -45}},
};

// Sized by CFG_MBDRC_BAND_MAX, not CFG_WDRC_BAND_MAX: only 17 of the 65 wdrc bands have defaults,
// and drc_bands reads exactly that many entries.
constexpr DrcBand kWdrc[CFG_MBDRC_BAND_MAX] = {
    {109, {-18, -10, -7, -27}}, {105, {6, 14, 24, 10}},  {110, {8, 20, 30, 15}},  {120, {9, 13, 27, 27}},
    {120, {7, 20, 32, 27}},     {122, {8, 28, 25, 24}},  {116, {12, 25, 24, 25}}, {111, {11, 25, 25, 22}},
    {108, {12, 23, 23, 19}},    {105, {15, 20, 20, 15}}, {104, {15, 20, 16, 22}}, {103, {10, 17, 12, 18}},
    {103, {7, 8, 10, 16}},      {104, {5, 4, 4, 16}},    {105, {1, 1, 1, 1}},     {107, {1, 1, 1, 1}},
    {90, {1, 1, 1, -45}},
};

// Input i pairs with gain[i] of each band, so reordering these values means reordering the gains
// in the table as well.
constexpr int16_t kMbdrcInputs[4] = {90, 65, 50, 0};
constexpr int16_t kWdrcInputs[4] = {90, 75, 65, 45};

/* The param and knee records of the 17 default bands of a compressor whose
   band 0 param record is first (both compressors share the band layout, so
   the mbdrc members serve for the wdrc records too). */
constexpr void drc_bands(config_block_t& b, unsigned first, const DrcBand* bands, const int16_t* inputs)
{
    for (unsigned n = 0; n < CFG_MBDRC_BAND_MAX; n++) {
        drc_param_sb_t param{};
        // Bands lie 500 Hz apart, from 0 Hz to 8000 Hz at n = 16.
        param.freq = (uint16_t)(500u * n);
        param.mpo = bands[n].mpo;
        param.attack_time = 20;
        param.release_time = 200;
        drc_knee_sb_t knee{inputs[0], bands[n].gain[0], inputs[1], bands[n].gain[1],
                           inputs[2], bands[n].gain[2], inputs[3], bands[n].gain[3]};
        // Param and knee records alternate: with first = 45, band 16 goes to records 77 and 78;
        // with first = 80, to 112 and 113.
        b.sub_block[first + 2 * n].mbdrc.param = param;
        b.sub_block[first + 2 * n + 1].mbdrc.knee = knee;
    }
}

constexpr config_block_t make_defaults()
{
    // Zeroes the whole image first, so records not set below stay all zero: SB_ID_AGC_DL and those
    // of wdrc bands 17 to 64, records 114 to 209.
    config_block_t b{};
    b.head = CFG_BLOCK_HEAD;
    b.bcd = CFG_BLOCK_BCD;
    b.num = SB_ID_MAX;
    b.size = CFG_SUB_BLOCK_SIZE;
    b.tail = CFG_BLOCK_TAIL;

    b.sub_block[SB_ID_AEC].aec = aec_sb_t{1, 384, 0, 0, 1};
    b.sub_block[SB_ID_VAD].vad = level_sb_t{1, 2};
    b.sub_block[SB_ID_NS].ns = level_sb_t{1, 10};
    b.sub_block[SB_ID_WNR].wnr = wnr_sb_t{1, 3, 4, -10, 1};
    b.sub_block[SB_ID_FBF].fbf = fbf_sb_t{1, 2, f32(0.02f), 30};
    b.sub_block[SB_ID_DRC_UL].drc = drc_sb_t{1, 10, 110, -10, -30, 102};
    b.sub_block[SB_ID_DRC_DL].drc = drc_sb_t{1, 10, 110, -6, -60, 102};
    b.sub_block[SB_ID_AGC_UL].agc = agc_sb_t{1, 10, 200, 15000};
    b.sub_block[SB_ID_GAIN].gain = gain_sb_t{1, f32(3.0f)};

    // One enable bit for each of the 16 bands, bits 0 to 15; a change in the band count must
    // change this mask too.
    b.sub_block[SB_ID_PEQ_UL].peq.ctrl = peq_ctrl_sb_t{0xFFFFu, CFG_PEQ_BAND_MAX, 0};
    b.sub_block[SB_ID_PEQ_DL].peq.ctrl = peq_ctrl_sb_t{0xFFFFu, CFG_PEQ_BAND_MAX, 0};
    for (unsigned n = 0; n < CFG_PEQ_BAND_MAX; n++) {
        const float gain = n == 0 ? 0.0f : 2.0f;
        const float q = n == 0 ? 0.7f : 2.5f;
        b.sub_block[SB_ID_PEQ_UL_0 + n].peq.band = peq_band_sb_t{kPeqUlCenter[n], f32(gain), f32(q), 0};
        const PeqBand& dl = kPeqDl[n];
        b.sub_block[SB_ID_PEQ_DL_0 + n].peq.band = peq_band_sb_t{dl.center, f32(dl.gain), f32(dl.q), dl.type};
    }

    b.sub_block[SB_ID_MBDRC].mbdrc.ctrl = mbdrc_ctrl_sb_t{0x1FFFFu, CFG_MBDRC_BAND_MAX, -140, f32(1.0f)};
    drc_bands(b, SB_ID_MBDRC_PARAM_0, kMbdrc, kMbdrcInputs);
    // The initialiser follows the field order: the zero after the 17-bit mask is band_enable_1,
    // which leaves band 64 off, and the final 1 is enable, which lies last in this record.
    b.sub_block[SB_ID_WDRC].wdrc.ctrl = wdrc_ctrl_sb_t{0x1FFFFu, 0, CFG_MBDRC_BAND_MAX, -130, f32(1.0f), 0, 1};
    drc_bands(b, SB_ID_WDRC_PARAM_0, kWdrc, kWdrcInputs);

    b.sub_block[SB_ID_IIR_FILTER].iir_filter = enable_sb_t{1};
    b.sub_block[SB_ID_PDM].pdm = pdm_sb_t{22, 0, 3};
    b.sub_block[SB_ID_SPK_ADAU1777].spk_adau1777 = spk_adau1777_sb_t{0, 15, 0, 0, 16};
    b.sub_block[SB_ID_SPK_SSM6515].spk_ssm6515 = spk_ssm6515_sb_t{16};
    b.sub_block[SB_ID_NNSE].nnse = enable_sb_t{1};
    b.sub_block[SB_ID_SUBBAND_AEC].subband_aec = aec_sb_t{1, 640, 160, 1, 1};
    return b;
}

} // namespace

extern "C" {

// constinit makes the build fail if make_defaults cannot run at compile time. Loading compares a
// stored image's bcd with this one, so a layout change of equal size needs a new CFG_BLOCK_BCD, or
// old records would be taken as current.
constinit const config_block_t default_audio_cfg = make_defaults();

} // extern "C"
