/* What the ADAU1777 adapter's two sources share. */
#ifndef ADEV_DRV_SPK_ADAU1777_PRIVATE_H
#define ADEV_DRV_SPK_ADAU1777_PRIVATE_H

/* The codec's 7-bit address on I2C master 1. */
#define ADEV_SPK_ADAU1777_ADDR 0x3Cu

#endif /* ADEV_DRV_SPK_ADAU1777_PRIVATE_H */
