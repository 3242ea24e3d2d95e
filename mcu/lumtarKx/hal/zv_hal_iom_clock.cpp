/*
 * SPI clock selection of the I/O masters. The SPI clock is a source clock
 * (FSEL), optionally divided by 3 (DIV3), divided by n = TOTPER + 1 when
 * DIVEN is set, and low for LOWPER + 1 of the n cycles. Two candidates are
 * built, one without and one with the divide-by-3, each refined towards
 * lower sources, and one is chosen by the caller's priority.
 */
#include "zv_hal_iom.h"

const uint32_t ui32FselClockLookup[6] = {24000000u, 12000000u, 6000000u, 3000000u, 1500000u, 750000u};

namespace {

constexpr uint32_t kSources = 6u;
constexpr uint32_t kMaxDivider = 256u;
constexpr uint32_t kHalfDuty = 512u;    /* duty in 1/1024 of a period */
constexpr uint32_t kNearSymmetric = 10u; /* deviation counted as symmetric */

struct Candidate {
    bool bValid;
    uint32_t ui32Fsel;
    bool bDiv3;
    uint32_t ui32N; /* 1 = no divider */
    uint32_t ui32LowPer;
    uint32_t ui32Achieved;
    uint32_t ui32FreqErr;
    uint32_t ui32DutyDev;
};

uint32_t diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

Candidate make(uint32_t ui32Freq, uint32_t ui32Fsel, bool bDiv3, uint32_t ui32Phase,
               zv_hal_iom_clock_sel_priority_e ePrio)
{
    Candidate c = {};
    uint32_t ui32Src = ui32FselClockLookup[ui32Fsel] / (bDiv3 ? 3u : 1u);
    /* Rounded up, so the clock never runs faster than asked. */
    uint32_t n = (uint32_t)(((uint64_t)ui32Src + ui32Freq - 1u) / ui32Freq);
    if (n > kMaxDivider) {
        return c;
    }
    c.ui32LowPer = ui32Phase ? (n - 2u) / 2u : (n - 1u) / 2u;
    if (ePrio == ZV_HAL_IOM_FORCE_SYMMETRICAL_DC && n > 1u && (n & 1u) && n + 1u <= kMaxDivider) {
        n += 1u;
        c.ui32LowPer = (n - 1u) / 2u;
    }
    c.bValid = true;
    c.ui32Fsel = ui32Fsel;
    c.bDiv3 = bDiv3;
    c.ui32N = n;
    c.ui32Achieved = ui32Src / n;
    c.ui32FreqErr = diff(ui32Freq, c.ui32Achieved);
    c.ui32DutyDev = n == 1u ? 0u : diff(((c.ui32LowPer + 1u) * 1024u) / n, kHalfDuty);
    return c;
}

/* True when the trial is at least as good as the current candidate. */
bool no_worse(const Candidate& t, const Candidate& cur, zv_hal_iom_clock_sel_priority_e ePrio)
{
    bool bDutyOk = t.ui32DutyDev <= cur.ui32DutyDev;
    if (ePrio == ZV_HAL_IOM_BALANCED_SELECTION && cur.ui32DutyDev <= kNearSymmetric &&
        t.ui32DutyDev <= kNearSymmetric) {
        bDutyOk = true;
    }
    return bDutyOk && t.ui32FreqErr <= cur.ui32FreqErr;
}

/* The first source from the fastest down that the divider reaches, refined
   towards lower sources while they are no worse. */
Candidate iom_clock_selector(uint32_t ui32Freq, bool bDiv3, uint32_t ui32Phase, zv_hal_iom_clock_sel_priority_e ePrio)
{
    Candidate best = {};
    uint32_t f = 0u;
    for (; f < kSources && !best.bValid; f++) {
        best = make(ui32Freq, f, bDiv3, ui32Phase, ePrio);
    }
    for (; f < kSources; f++) {
        Candidate t = make(ui32Freq, f, bDiv3, ui32Phase, ePrio);
        if (!t.bValid || !no_worse(t, best, ePrio)) {
            break;
        }
        best = t;
    }
    return best;
}

/* True when the plain candidate wins over the divide-by-3 one, which takes
   every tie. */
bool plain_wins(const Candidate& p, const Candidate& d, zv_hal_iom_clock_sel_priority_e ePrio)
{
    switch (ePrio) {
    case ZV_HAL_IOM_PREFER_FREQ_MATCH:
    case ZV_HAL_IOM_BALANCED_SELECTION:
        return p.ui32FreqErr < d.ui32FreqErr || (p.ui32FreqErr == d.ui32FreqErr && p.ui32DutyDev < d.ui32DutyDev);
    case ZV_HAL_IOM_FORCE_SYMMETRICAL_DC:
        return p.ui32DutyDev < d.ui32DutyDev || (p.ui32DutyDev == d.ui32DutyDev && p.ui32FreqErr < d.ui32FreqErr);
    default:
        if (p.ui32DutyDev <= kNearSymmetric) {
            return d.ui32DutyDev > kNearSymmetric || p.ui32FreqErr < d.ui32FreqErr;
        }
        return p.ui32DutyDev < d.ui32DutyDev || (p.ui32DutyDev == d.ui32DutyDev && p.ui32FreqErr < d.ui32FreqErr);
    }
}

uint32_t clkcfg_of(const Candidate& c)
{
    uint32_t v = (c.ui32Fsel << ZV_HAL_IOM_CLKCFG_FSEL_Pos) | (c.bDiv3 ? ZV_HAL_IOM_CLKCFG_DIV3 : 0u);
    if (c.ui32N > 1u) {
        v |= ZV_HAL_IOM_CLKCFG_DIVEN | (c.ui32LowPer << ZV_HAL_IOM_CLKCFG_LOWPER_Pos) |
             ((c.ui32N - 1u) << ZV_HAL_IOM_CLKCFG_TOTPER_Pos);
    }
    return v;
}

} // namespace

extern "C" uint32_t iom_get_interface_clock_cfg(uint32_t ui32Freq, uint32_t ui32Phase,
                                                zv_hal_iom_clock_sel_priority_e eClockSelPriority,
                                                uint32_t* pui32Achieved)
{
    if (pui32Achieved != nullptr) {
        *pui32Achieved = 0u;
    }
    if (ui32Freq == 0u) {
        return 0u;
    }
    zv_hal_iom_clock_sel_priority_e ePrio =
        (uint32_t)eClockSelPriority >= 4u ? ZV_HAL_IOM_PREFER_SYMMETRICAL_DC : eClockSelPriority;
    Candidate p = iom_clock_selector(ui32Freq, false, ui32Phase & 1u, ePrio);
    Candidate d = iom_clock_selector(ui32Freq, true, ui32Phase & 1u, ePrio);
    const Candidate* c = nullptr;
    if (p.bValid && d.bValid) {
        c = plain_wins(p, d, ePrio) ? &p : &d;
    } else if (p.bValid) {
        c = &p;
    } else if (d.bValid) {
        c = &d;
    } else {
        return 0u;
    }
    if (pui32Achieved != nullptr) {
        *pui32Achieved = c->ui32Achieved;
    }
    return clkcfg_of(*c);
}
