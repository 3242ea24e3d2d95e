/*
 * PLL settings generator. Every step is single-precision arithmetic in the
 * order written (the build neither contracts nor reorders floating point),
 * so the settings are the same on every build of the firmware.
 */
#include <math.h>

#include "zv_hal_status.h"
#include "zv_hal_syspll.h"

// Works out PLL divider settings from a reference clock and a wanted frequency. The main path
// starts from an output frequency: it picks post dividers that lift the VCO to a minimum, derives
// reference and feedback dividers as an integer or a fraction candidate, then checks the
// phase-detector frequency. The broadest entry point runs that path once for each VCO band and
// keeps the result with the lower weighted cost. Another entry point only fits post dividers to a
// VCO frequency the caller already has. The caller's struct is written only on success.
const uint8_t zv_hal_syspll_postdiv_to_divider_table[50] = {
    0x00,                                     /* 0 */
    0x11, 0x21, 0x31, 0x41, 0x51, 0x61, 0x71, /* 1-7: (n, 1) */
    0x42, 0x33, 0x52, 0x62, 0x62, 0x72, 0x72, /* 8-14 */
    0x53, 0x44, 0x63, 0x63, 0x54, 0x54, 0x73, /* 15-21 */
    0x64, 0x64, 0x64, 0x55, 0x74, 0x74, 0x74, /* 22-28 */
    0x65, 0x65, 0x75, 0x75, 0x75, 0x75, 0x75, /* 29-35 */
    0x66, 0x76, 0x76, 0x76, 0x76, 0x76, 0x76, /* 36-42 */
    0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, /* 43-49 */
};

// Cost weights indexed by band and mode: 0 low integer, 1 low fraction, 2 high integer, 3 high
// fraction. cost() applies A to the VCO frequency and B to the phase-detector frequency, both in
// MHz.
const uint32_t ZV_HAL_SYSPLL_CFG_PTS_A[4] = {435700u, 465700u, 131525u, 139025u};
const uint32_t ZV_HAL_SYSPLL_CFG_PTS_B[4] = {228000u, 396000u, 228000u, 396000u};

namespace {

constexpr float kEpsilon = 1.1920929e-07f;
constexpr float kVcoMinMHz = 60.0f;
constexpr float kVcoMaxMHz = 960.0f;
constexpr float kVcoHighBandMHz = 240.0f;
constexpr float kFracScale = 16777216.0f; /* 2^24 */
constexpr uint32_t kFracOne = 1u << 24;
constexpr int kGcdSteps = 16;
constexpr uint32_t kRefDivMax = 63u;
constexpr uint32_t kFbMin = 10u;
constexpr uint32_t kFbMaxInteger = 960u;
constexpr uint32_t kFbMaxFraction = 96u;
constexpr uint32_t kRatioMax = 49u;
constexpr uint32_t kMinPfdIntegerHz = 1000000u;
constexpr uint32_t kMinPfdFractionHz = 10000000u;
// These two must agree with kVcoMinMHz and kVcoHighBandMHz, so that a trial started from the
// second one ends up in the high band.
constexpr uint32_t kLowBandMinVcoHz = 60000000u;
constexpr uint32_t kHighBandMinVcoHz = 240000000u;

/* Euclid on two frequencies with floor-division remainders; false when no
   remainder falls below epsilon within 16 steps. */
bool gcd(float fA, float fB, float* pfG)
{
    for (int i = 0; i < kGcdSteps; i++) {
        // For 48 and 32 the remainder is 16, then 32 and 16 leave 0, and the divisor is 16. A zero
        // fB gives NaN here, which fails the comparison below, so the loop runs out and the result
        // is false.
        float fR = fA - floorf(fA / fB) * fB;
        // The limit is absolute, in the MHz units of the inputs. A slightly negative remainder,
        // left when the quotient rounds up to a whole number, also passes as zero.
        if (fR < kEpsilon) {
            *pfG = fB;
            return true;
        }
        fA = fB;
        fB = fR;
    }
    return false;
}

// Looks only at the excess over the floor: 3.0 passes, but a value just under 3 has a fraction
// near 1 and does not count as whole.
bool whole(float f) { return f - floorf(f) < kEpsilon; }

struct Dividers {
    uint32_t ui32RefDiv;
    uint32_t ui32FbInt;
    uint32_t ui32FbFrac;
};

/* The integer-mode candidate, when the two frequencies have a common
   divisor that gives whole dividers in range. */
bool integer_candidate(float fRef, float fVco, Dividers* psOut)
{
    float fG;
    if (!gcd(fRef, fVco, &fG)) {
        return false;
    }
    float fMul = fVco / fG;
    float fDiv = fRef / fG;
    // The range is tested on the floats, so an oversized quotient is turned away before it is cast
    // to an integer.
    if (!whole(fMul) || !whole(fDiv) || fMul > (float)kFbMaxInteger || fDiv > (float)kRefDivMax) {
        return false;
    }
    uint32_t ui32Fb = (uint32_t)roundf(fMul);
    uint32_t ui32Rd = (uint32_t)roundf(fDiv);
    // The scaling below divides by this value.
    if (ui32Fb == 0u) {
        return false;
    }
    if (ui32Fb < kFbMin) {
        // Scaling both dividers by the same factor keeps their ratio while lifting the feedback to
        // its minimum. With a 48 MHz reference and a 96 MHz VCO, feedback 2 and reference 1 give a
        // factor of (10 + 2 - 1) / 2 = 5, hence 10 and 5.
        uint32_t ui32K = (kFbMin + ui32Fb - 1u) / ui32Fb;
        ui32Fb *= ui32K;
        ui32Rd *= ui32K;
    }
    // Checked again because the scaling can push the reference divider past 63.
    if (ui32Rd < 1u || ui32Rd > kRefDivMax || ui32Fb < kFbMin || ui32Fb > kFbMaxInteger) {
        return false;
    }
    *psOut = Dividers{ui32Rd, ui32Fb, 0u};
    return true;
}

/* The fraction-mode candidate: the smallest reference divider that keeps the
   feedback ratio at 10 or more. */
bool fraction_candidate(float fRef, float fVco, Dividers* psOut)
{
    // A 48 MHz reference and a 96.5 MHz VCO give 480 / 96.5 = 4.97, so the divider is 5 and the
    // feedback ratio about 10.05.
    float fRd = ceilf(10.0f * fRef / fVco);
    if (!(fRd >= 1.0f && fRd <= (float)kRefDivMax)) {
        return false;
    }
    float fFb = fRd * fVco / fRef;
    float fFbInt = floorf(fFb);
    uint32_t ui32Frac = (uint32_t)roundf((fFb - fFbInt) * kFracScale);
    uint32_t ui32FbInt = (uint32_t)fFbInt;
    if (ui32Frac >= kFracOne) {
        /* A fraction that rounds up to a whole one carries into the integer part. */
        ui32Frac -= kFracOne;
        ui32FbInt++;
    }
    // Tested after the carry, which can lift 9 to an accepted 10 or 96 to a refused 97.
    if (ui32FbInt < kFbMin || ui32FbInt > kFbMaxFraction) {
        return false;
    }
    *psOut = Dividers{(uint32_t)fRd, ui32FbInt, ui32Frac};
    return true;
}

/* ceil(a / b) for b > 0. */
uint64_t div_ceil(uint64_t a, uint64_t b) { return (a + b - 1u) / b; }

// The high nibble is the first divider and the low nibble the second; their product is the
// smallest available one not below the ratio, so 11 gives 6 x 2 = 12. The ratio must not exceed
// 49, the last index of the table.
void postdiv_from_table(uint32_t ui32Ratio, uint8_t* pui8Pd1, uint8_t* pui8Pd2)
{
    uint8_t ui8Entry = zv_hal_syspll_postdiv_to_divider_table[ui32Ratio];
    *pui8Pd1 = (uint8_t)(ui8Entry >> 4);
    *pui8Pd2 = (uint8_t)(ui8Entry & 0xFu);
}

float mhz(uint64_t ui64Hz) { return (float)ui64Hz / 1000000.0f; }

// Estimates the relative cost of a finished configuration; the reference divider must be non-zero.
// The VCO frequency is rebuilt from the output and the post dividers, then cut to whole MHz.
uint64_t cost(const zv_hal_syspll_config_t& c, uint32_t ui32RefHz, uint32_t ui32OutHz)
{
    uint32_t i = (c.eVCOSel == ZV_HAL_SYSPLL_VCOSEL_VCOHI ? 2u : 0u) +
                 (c.eFractionMode == ZV_HAL_SYSPLL_FMODE_FRACTION ? 1u : 0u);
    uint64_t ui64VcoMHz = (uint64_t)ui32OutHz * c.ui8PostDiv1 * c.ui8PostDiv2 / 1000000u;
    return ZV_HAL_SYSPLL_CFG_PTS_A[i] * ui64VcoMHz +
           (uint64_t)ZV_HAL_SYSPLL_CFG_PTS_B[i] * (ui32RefHz / 1000000u) / c.ui8RefDiv;
}

} // namespace

extern "C" {

// Sets the dividers, mode and band for a given VCO frequency and leaves the post dividers alone.
// Both candidates are judged before the first field is written, so a failure leaves the struct as
// it was.
uint32_t zv_hal_syspll_config_generate(zv_hal_syspll_config_t* pConfig, float fRefClkMHz, float fVCOClkMHz)
{
    if (pConfig == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    /* Written so that a NaN fails the range checks too. */
    if (!(fVCOClkMHz >= kVcoMinMHz && fVCOClkMHz <= kVcoMaxMHz) || !(fRefClkMHz > 0.0f)) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    Dividers sInt = {};
    Dividers sFrac = {};
    bool bInt = integer_candidate(fRefClkMHz, fVCOClkMHz, &sInt);
    bool bFraction;
    // Without the lock-speed preference, a valid integer candidate wins outright and the fraction
    // one is not computed.
    if (bInt && !g_bSysPllFavorLockSpeed) {
        bFraction = false;
    } else {
        bool bFrac = fraction_candidate(fRefClkMHz, fVCOClkMHz, &sFrac);
        if (!bFrac && !bInt) {
            return ZV_HAL_STATUS_FAIL;
        }
        /* Favouring lock speed, the fraction candidate wins unless it needs
           a larger reference divider (a slower phase detector). */
        bFraction = bFrac && (!bInt || sFrac.ui32RefDiv <= sInt.ui32RefDiv);
    }
    const Dividers& d = bFraction ? sFrac : sInt;
    float fAchieved = ((float)d.ui32FbInt + (float)d.ui32FbFrac / kFracScale) * fRefClkMHz / (float)d.ui32RefDiv;
    // Recomputes the VCO from the chosen dividers and accepts an error of up to 100 Hz. Near 960
    // MHz neighbouring floats are already about 61 Hz apart, so a much tighter limit would refuse
    // rounding noise.
    if (fabsf(fAchieved - fVCOClkMHz) * 1000000.0f > 100.0f) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    pConfig->ui32FBDivFrac = d.ui32FbFrac;
    pConfig->eFractionMode = bFraction ? ZV_HAL_SYSPLL_FMODE_FRACTION : ZV_HAL_SYSPLL_FMODE_INTEGER;
    pConfig->ui8RefDiv = (uint8_t)d.ui32RefDiv;
    pConfig->ui16FBDivInt = (uint16_t)d.ui32FbInt;
    pConfig->eVCOSel = fVCOClkMHz >= kVcoHighBandMHz ? ZV_HAL_SYSPLL_VCOSEL_VCOHI : ZV_HAL_SYSPLL_VCOSEL_VCOLO;
    return ZV_HAL_STATUS_SUCCESS;
}

// Finds settings for an output frequency with the VCO at or above a minimum. The post dividers
// come first, because they fix the VCO frequency from which the other dividers follow.
uint32_t zv_hal_syspll_config_generate_minFVCO(zv_hal_syspll_config_t* pConfig, uint32_t ui32RefClk_Hz,
                                               uint32_t ui32FoutPostDiv_Hz, uint32_t ui32MinFVco_Hz)
{
    if (pConfig == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    if (ui32FoutPostDiv_Hz == 0u) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    float fRef = mhz(ui32RefClk_Hz);
    float fG = 0.0f;
    uint64_t ui64MinVco = ui32MinFVco_Hz;
    if (!gcd(fRef, mhz(ui32FoutPostDiv_Hz), &fG) || fG < 1.0f) {
        /* No common divisor of 1 MHz or more: only fraction mode can serve,
           and it needs a phase-detector frequency of at least 10 MHz, so a
           reference below 10 MHz cannot be used at all. */
        uint32_t ui32Steps = ui32RefClk_Hz / 10000000u;
        if (ui32Steps == 0u) {
            return ZV_HAL_STATUS_OUT_OF_RANGE;
        }
        // For a 48 MHz reference the steps are 4, the phase detector runs at 12 MHz and the VCO
        // needs 120 MHz. From there up, fraction_candidate's ceil(10 x 48 / VCO) stays at 4 or
        // less.
        uint64_t ui64Need = 10u * (uint64_t)(ui32RefClk_Hz / ui32Steps);
        if (ui64Need > ui64MinVco) {
            ui64MinVco = ui64Need;
        }
    }
    zv_hal_syspll_config_t sCfg = *pConfig;
    uint64_t ui64Vco;
    if (ui32FoutPostDiv_Hz >= ui64MinVco) {
        sCfg.ui8PostDiv1 = 1u;
        sCfg.ui8PostDiv2 = 1u;
        ui64Vco = ui32FoutPostDiv_Hz;
    } else {
        // Rounded up so that the VCO does not fall below the minimum: 120 MHz over 12.288 MHz is
        // 9.77, so the ratio is 10, the dividers 5 and 2, and the VCO 122.88 MHz.
        uint64_t ui64Ratio = div_ceil(ui64MinVco, ui32FoutPostDiv_Hz);
        if (ui64Ratio > kRatioMax) {
            return ZV_HAL_STATUS_OUT_OF_RANGE;
        }
        postdiv_from_table((uint32_t)ui64Ratio, &sCfg.ui8PostDiv1, &sCfg.ui8PostDiv2);
        ui64Vco = (uint64_t)ui32FoutPostDiv_Hz * sCfg.ui8PostDiv1 * sCfg.ui8PostDiv2;
    }
    uint32_t ui32Status = zv_hal_syspll_config_generate(&sCfg, fRef, mhz(ui64Vco));
    if (ui32Status != ZV_HAL_STATUS_SUCCESS) {
        return ui32Status;
    }
    // The reference divider is at least 1 after a successful call. The lower limit depends on the
    // mode that was chosen, so this test can only come after it.
    uint64_t ui64Pfd = div_ceil(ui32RefClk_Hz, sCfg.ui8RefDiv);
    uint32_t ui32MinPfd = sCfg.eFractionMode == ZV_HAL_SYSPLL_FMODE_INTEGER ? kMinPfdIntegerHz : kMinPfdFractionHz;
    if (ui64Pfd < ui32MinPfd) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    *pConfig = sCfg;
    return ZV_HAL_STATUS_SUCCESS;
}

// Tries both band minimums on separate copies, so a failed trial cannot disturb the other. When
// both fail, the caller gets OUT_OF_RANGE whatever the single reasons were.
uint32_t zv_hal_syspll_config_generate_with_postdiv(zv_hal_syspll_config_t* pConfig, uint32_t ui32RefClk_Hz,
                                                    uint32_t ui32FoutPostDiv_Hz)
{
    if (pConfig == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    zv_hal_syspll_config_t sLow = *pConfig;
    zv_hal_syspll_config_t sHigh = *pConfig;
    bool bLow = zv_hal_syspll_config_generate_minFVCO(&sLow, ui32RefClk_Hz, ui32FoutPostDiv_Hz, kLowBandMinVcoHz) ==
                ZV_HAL_STATUS_SUCCESS;
    bool bHigh = zv_hal_syspll_config_generate_minFVCO(&sHigh, ui32RefClk_Hz, ui32FoutPostDiv_Hz,
                                                       kHighBandMinVcoHz) == ZV_HAL_STATUS_SUCCESS;
    if (!bLow && !bHigh) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    const zv_hal_syspll_config_t* pChosen = bLow ? &sLow : &sHigh;
    // A tie goes to the high-band trial. In integer mode, 48 MHz in and 96 MHz out cost 435700 x
    // 96 + 228000 x 48 / 5 = 44016000 at a 96 MHz VCO, but 131525 x 288 + 228000 x 48 / 2 =
    // 43351200 at 288 MHz, so the latter wins.
    if (bLow && bHigh && cost(sLow, ui32RefClk_Hz, ui32FoutPostDiv_Hz) >= cost(sHigh, ui32RefClk_Hz, ui32FoutPostDiv_Hz)) {
        pChosen = &sHigh;
    }
    pConfig->eVCOSel = pChosen->eVCOSel;
    pConfig->eFractionMode = pChosen->eFractionMode;
    pConfig->ui8RefDiv = pChosen->ui8RefDiv;
    pConfig->ui8PostDiv1 = pChosen->ui8PostDiv1;
    pConfig->ui8PostDiv2 = pChosen->ui8PostDiv2;
    pConfig->ui16FBDivInt = pChosen->ui16FBDivInt;
    pConfig->ui32FBDivFrac = pChosen->ui32FBDivFrac;
    return ZV_HAL_STATUS_SUCCESS;
}

// Changes only the two post dividers, and only if the output they give lies within the allowed
// error in parts per million.
uint32_t zv_hal_syspll_config_generate_postdiv(zv_hal_syspll_config_t* pConfig, uint32_t ui32VCO_Hz,
                                               uint32_t ui32PostDiv_Hz, uint32_t ui32PPM)
{
    if (pConfig == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    if (ui32PostDiv_Hz == 0u) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    uint64_t ui64Ratio = div_ceil(ui32VCO_Hz, ui32PostDiv_Hz);
    // A VCO of 0 Hz gives ratio 0, whose table entry holds zero dividers.
    if (ui64Ratio == 0u || ui64Ratio > kRatioMax) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    uint8_t ui8Pd1;
    uint8_t ui8Pd2;
    postdiv_from_table((uint32_t)ui64Ratio, &ui8Pd1, &ui8Pd2);
    /* |VCO / P - out| <= out x ppm / 10^6, compared multiplied by P. */
    uint64_t ui64P = (uint64_t)ui8Pd1 * ui8Pd2;
    uint64_t ui64Made = (uint64_t)ui32PostDiv_Hz * ui64P;
    uint64_t ui64Diff = ui64Made > ui32VCO_Hz ? ui64Made - ui32VCO_Hz : ui32VCO_Hz - ui64Made;
    // A VCO of 110 MHz and a wanted 10 MHz give ratio 11, which the table raises to 12. The output
    // would be 9.17 MHz, so the settings pass only from 83334 ppm upwards.
    if (ui64Diff * 1000000u > (uint64_t)ui32PostDiv_Hz * ui32PPM * ui64P) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    pConfig->ui8PostDiv1 = ui8Pd1;
    pConfig->ui8PostDiv2 = ui8Pd2;
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
