/*
 * Copies words out of INFO1 from OTP or MRAM. The entry point refuses a null destination, then
 * picks the source; for the current space it reads SHADOWVALID on each call, so the choice is not
 * remembered between calls. Range and power are checked before the first word is copied, so a
 * refused read leaves the destination untouched.
 */
#include "zv_hal_info.h"

#include "hw/reg.h"
#include "zv_hal_mcuctrl.h"
#include "zv_hal_pwrctrl.h"
#include "zv_hal_status.h"

namespace {

/* Current INFO1 in MRAM keeps the OTP numbering: OTP words 512 and above
   are stored 640 words higher in MRAM INFO1. */
constexpr uint32_t kCurrentSplit = 512u;
constexpr uint32_t kCurrentShift = 640u;

/* offset + count <= limit, without the sum overflowing. */
bool range_fits(uint32_t ui32Offset, uint32_t ui32Count, uint32_t ui32Limit)
{
    // The count is tested first so that the subtraction cannot wrap. With a limit of 704, offset
    // 700 fits with 4 words but not with 5, since 700 is above 699.
    return ui32Count <= ui32Limit && ui32Offset <= ui32Limit - ui32Count;
}

bool otp_powered(void) { return (hw_reg_read32(ZV_HAL_PWRCTRL_DEVPWRSTATUS) & ZV_HAL_PWRCTRL_DEVPWR_OTP_Msk) != 0u; }

void copy_words(uint32_t ui32Base, uint32_t ui32Offset, uint32_t ui32Count, uint32_t* pui32Dst)
{
    for (uint32_t i = 0; i < ui32Count; i++) {
        pui32Dst[i] = hw_reg_read32(ui32Base + 4u * (ui32Offset + i));
    }
}

uint32_t read_otp(uint32_t ui32Offset, uint32_t ui32Count, uint32_t* pui32Dst)
{
    if (!range_fits(ui32Offset, ui32Count, ZV_HAL_INFO_OTP_INFO1_WORDS)) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    if (!otp_powered()) {
        return ZV_HAL_STATUS_HW_ERR;
    }
    copy_words(ZV_HAL_INFO_OTP_INFO1_BASE, ui32Offset, ui32Count, pui32Dst);
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t read_mram(uint32_t ui32Offset, uint32_t ui32Count, uint32_t* pui32Dst)
{
    if (!range_fits(ui32Offset, ui32Count, ZV_HAL_INFO_MRAM_INFO1_WORDS)) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    copy_words(ZV_HAL_INFO_MRAM_INFO1_BASE, ui32Offset, ui32Count, pui32Dst);
    return ZV_HAL_STATUS_SUCCESS;
}

/* Current INFO1 held in MRAM: the words below 512 in place, the rest moved;
   a range across 512 is split, so every word comes from its own place. */
uint32_t read_current_mram(uint32_t ui32Offset, uint32_t ui32Count, uint32_t* pui32Dst)
{
    if (ui32Offset >= kCurrentSplit) {
        // Keeps the addition below from wrapping: offset 0xFFFFFF00 plus 640 would become 384 and
        // pass the range check as a valid word.
        if (ui32Offset > ZV_HAL_INFO_MRAM_INFO1_WORDS) {
            return ZV_HAL_STATUS_OUT_OF_RANGE;
        }
        return read_mram(ui32Offset + kCurrentShift, ui32Count, pui32Dst);
    }
    // Offset 510 with 5 words gives 2 low words (510 and 511) and 3 high words, read from 1152 to
    // 1154.
    uint32_t ui32Low = ui32Count < kCurrentSplit - ui32Offset ? ui32Count : kCurrentSplit - ui32Offset;
    uint32_t ui32High = ui32Count - ui32Low;
    // The low part ends at word 512 at the latest and needs no check of its own. The high part may
    // hold 384 words, from 1152 up to the end at 1536.
    if (!range_fits(kCurrentSplit + kCurrentShift, ui32High, ZV_HAL_INFO_MRAM_INFO1_WORDS)) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    copy_words(ZV_HAL_INFO_MRAM_INFO1_BASE, ui32Offset, ui32Low, pui32Dst);
    copy_words(ZV_HAL_INFO_MRAM_INFO1_BASE, kCurrentSplit + kCurrentShift, ui32High, pui32Dst + ui32Low);
    return ZV_HAL_STATUS_SUCCESS;
}

} // namespace

extern "C" {

uint32_t zv_hal_info1_read(zv_hal_info_infospace_e eInfoSpace, uint32_t ui32wordOffset, uint32_t ui32NumWords,
                           uint32_t* pui32Dst)
{
    if (pui32Dst == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    switch (eInfoSpace) {
    case ZV_HAL_INFO_INFOSPACE_CURRENT_INFO1:
        if (hw_reg_read32(ZV_HAL_MCUCTRL_SHADOWVALID) & ZV_HAL_MCUCTRL_SHADOWVALID_INFO1SELOTP_Msk) {
            return read_otp(ui32wordOffset, ui32NumWords, pui32Dst);
        }
        return read_current_mram(ui32wordOffset, ui32NumWords, pui32Dst);
    case ZV_HAL_INFO_INFOSPACE_OTP_INFO1:
        return read_otp(ui32wordOffset, ui32NumWords, pui32Dst);
    case ZV_HAL_INFO_INFOSPACE_MRAM_INFO1:
        return read_mram(ui32wordOffset, ui32NumWords, pui32Dst);
    default:
        return ZV_HAL_STATUS_INVALID_ARG;
    }
}

} // extern "C"
