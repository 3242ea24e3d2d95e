/*
 * Status codes and the handle prefix shared by every driver of the chip
 * support library.
 *
 * Every HAL operation returns a zv_hal_result_e value as a 32-bit unsigned
 * number. Codes from ZV_HAL_STATUS_MODULE_SPECIFIC_START on belong to the
 * module that returned them and overlap between modules: a caller interprets
 * such a code only together with the operation that returned it.
 */
#ifndef ZV_HAL_STATUS_H
#define ZV_HAL_STATUS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ZV_HAL_STATUS_SUCCESS = 0,           /* done */
    ZV_HAL_STATUS_FAIL = 1,              /* cannot be done in the current hardware state */
    ZV_HAL_STATUS_INVALID_HANDLE = 2,    /* NULL, wrong magic or not initialised */
    ZV_HAL_STATUS_IN_USE = 3,            /* busy or reserved */
    ZV_HAL_STATUS_TIMEOUT = 4,           /* a bounded wait ran out */
    ZV_HAL_STATUS_OUT_OF_RANGE = 5,      /* module, index or count beyond the hardware */
    ZV_HAL_STATUS_INVALID_ARG = 6,       /* NULL pointer or value outside the allowed set */
    ZV_HAL_STATUS_INVALID_OPERATION = 7, /* wrong order or not allowed now */
    ZV_HAL_STATUS_MEM_ERR = 8,
    ZV_HAL_STATUS_HW_ERR = 9,            /* hardware not in the state the operation needs */
    ZV_HAL_STATUS_MODULE_SPECIFIC_START = 0x08000000
} zv_hal_result_e;

/*
 * First word of every driver state record reached through an opaque handle:
 * the module's 24-bit magic, bInit (set by initialise, cleared by
 * deinitialise), bEnable (modules with an enable step); resv is not
 * interpreted.
 */
typedef union {
    uint32_t u32;
    struct {
        uint32_t magic : 24;
        uint32_t bInit : 1;
        uint32_t bEnable : 1;
        uint32_t resv : 6;
    } s;
} zv_hal_handle_prefix_t;

#define ZV_HAL_HANDLE_PREFIX_MAGIC_MASK 0x00FFFFFFu
#define ZV_HAL_HANDLE_PREFIX_INIT_BIT (1u << 24)
#define ZV_HAL_HANDLE_PREFIX_ENABLE_BIT (1u << 25)

/*
 * A handle is valid when it is not NULL and bits 0-24 of its prefix equal
 * bInit | magic: the magic matches and the instance is initialised. bEnable
 * and resv are ignored. Drivers test this before looking at anything else and
 * answer ZV_HAL_STATUS_INVALID_HANDLE when it fails.
 */
static inline bool zv_hal_handle_valid(const void* pHandle, uint32_t ui32Magic)
{
    if (pHandle == 0) {
        return false;
    }
    uint32_t u32 = ((const zv_hal_handle_prefix_t*)pHandle)->u32;
    return (u32 & (ZV_HAL_HANDLE_PREFIX_INIT_BIT | ZV_HAL_HANDLE_PREFIX_MAGIC_MASK)) ==
           (ZV_HAL_HANDLE_PREFIX_INIT_BIT | (ui32Magic & ZV_HAL_HANDLE_PREFIX_MAGIC_MASK));
}

/*
 * The common initialise step: module above ui32MaxModule -> OUT_OF_RANGE;
 * ppHandle NULL -> INVALID_ARG; instance already initialised ->
 * INVALID_OPERATION; in exactly this order. Otherwise writes magic and bInit
 * (keeping the upper prefix bits) and returns SUCCESS; the caller then records
 * its module number and stores the handle.
 */
static inline uint32_t zv_hal_handle_init_check(zv_hal_handle_prefix_t* psPrefix, uint32_t ui32Module,
                                                uint32_t ui32MaxModule, void** ppHandle,
                                                uint32_t ui32Magic)
{
    if (ui32Module > ui32MaxModule) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    if (ppHandle == 0) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    if (psPrefix->u32 & ZV_HAL_HANDLE_PREFIX_INIT_BIT) {
        return ZV_HAL_STATUS_INVALID_OPERATION;
    }
    psPrefix->u32 = (psPrefix->u32 & ~(ZV_HAL_HANDLE_PREFIX_INIT_BIT | ZV_HAL_HANDLE_PREFIX_MAGIC_MASK)) |
                    ZV_HAL_HANDLE_PREFIX_INIT_BIT | (ui32Magic & ZV_HAL_HANDLE_PREFIX_MAGIC_MASK);
    return ZV_HAL_STATUS_SUCCESS;
}

/* Module magic numbers of the drivers that hand out handles. */
#define ZV_HAL_MAGIC_I2S 0x125125u
#define ZV_HAL_MAGIC_PDM 0xF956E2u
#define ZV_HAL_MAGIC_IOM 0x123456u
#define ZV_HAL_MAGIC_CMDQ 0xCDCDCDu
#define ZV_HAL_MAGIC_SYSPLL 0x504C30u

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_STATUS_H */
