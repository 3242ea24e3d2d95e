/*
 * Clock holds before the clock manager exists.
 *
 * The timers ask for and give back their clock sources here. Until the clock
 * manager (hold bitmaps, source start and stop, the radio-crystal handshake)
 * is built, every source of this board runs from reset, so a request with
 * valid identifiers succeeds and nothing is recorded. Invalid identifiers are
 * refused exactly as the clock manager refuses them, so callers already see
 * its failures. The clock manager replaces this file.
 */
#include "zv_hal_clkmgr.h"
#include "zv_hal_status.h"

namespace {

uint32_t check_ids(zv_hal_clkmgr_clock_id_e eClockId, zv_hal_clkmgr_user_id_e eUserId)
{
    if ((uint32_t)eUserId >= ZV_HAL_CLKMGR_USER_ID_MAX || (uint32_t)eClockId >= ZV_HAL_CLKMGR_CLK_ID_MAX) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

} // namespace

extern "C" {

uint32_t zv_hal_clkmgr_clock_request(zv_hal_clkmgr_clock_id_e eClockId, zv_hal_clkmgr_user_id_e eUserId)
{
    return check_ids(eClockId, eUserId);
}

uint32_t zv_hal_clkmgr_clock_release(zv_hal_clkmgr_clock_id_e eClockId, zv_hal_clkmgr_user_id_e eUserId)
{
    return check_ids(eClockId, eUserId);
}

} // extern "C"
