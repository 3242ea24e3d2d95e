/*
 * The debug control unit: it admits or bars each debug function of the
 * chip. One 3-bit field per function in a 64-bit enable pair (0x400C1E08)
 * and a 64-bit lock pair (0x400C1E18); a field reads 0b101 when the function
 * is enabled (or, in the lock pair, locked) and 0b010 when disabled. The unit
 * lives in the crypto block, which must be powered and ready to change it.
 */
#ifndef ZV_HAL_DCU_H
#define ZV_HAL_DCU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_DCU_ENABLE 0x400C1E08u
#define ZV_HAL_DCU_LOCK 0x400C1E18u
#define ZV_HAL_CRYPTO_READY 0x400C0A7Cu   /* bit 0: crypto block ready */
#define ZV_HAL_CRYPTO_PWRDOWN_REQ 0x400C0A80u /* bit 0: prepare for power-down */
#define ZV_HAL_CRYPTO_PWRUP_DONE 0x400C1F10u  /* bit 0: power-up complete */

/* Debug functions the SWO path needs: 2, 4, 10 and 14. */
#define ZV_HAL_DCU_SWO_MASK 0x4414u

extern const uint64_t gDcuEnable;  /* 0x000002816D16DB6D: every field enabled */
extern const uint64_t gDcuDisable; /* 0x0000010092092492: every field disabled */

/*
 * Admits the SWO path. 0 when its functions are (or now are) enabled; 1 when
 * the CRYPTO domain is off or the crypto block not ready; 7 when one of the
 * functions is locked; 4 when the crypto block is not ready again within
 * 100 us after the update.
 */
uint32_t zv_hal_dcu_swo_enable(void);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_DCU_H */
