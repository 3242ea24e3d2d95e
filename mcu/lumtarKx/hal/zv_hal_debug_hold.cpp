/*
 * The debug block before MCU control and power control exist.
 *
 * The trace path (ITM, TPIU) enables the core's debug block through these
 * two calls. Powering the DEBUG domain and counting trace holders belong to
 * MCU control and power control, which are not built yet; until then the
 * domain is taken as powered from reset, which is how the simulated board
 * starts, and both calls succeed without touching anything. MCU control
 * replaces this file.
 */
#include "zv_hal_mcuctrl.h"
#include "zv_hal_status.h"

extern "C" {

uint32_t zv_hal_debug_enable(void) { return ZV_HAL_STATUS_SUCCESS; }

uint32_t zv_hal_debug_trace_disable(void) { return ZV_HAL_STATUS_SUCCESS; }

} // extern "C"
