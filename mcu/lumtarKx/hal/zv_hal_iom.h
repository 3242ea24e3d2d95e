/*
 * I2C/SPI master (IOM): the interface mode, which the board's pin set-up
 * takes. The IOM driver itself extends this header.
 */
#ifndef ZV_HAL_IOM_H
#define ZV_HAL_IOM_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { ZV_HAL_IOM_SPI_MODE = 0, ZV_HAL_IOM_I2C_MODE = 1 } zv_hal_iom_mode_e;

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_IOM_H */
