/*
 * Memory protection unit of the Cortex-M55 (Armv8-M PMSA, 16 regions).
 * Attributes and regions can only be written while the MPU is off (3 otherwise).
 */
#ifndef ZV_HAL_MPU_H
#define ZV_HAL_MPU_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_HAL_MPU_REGIONS 16u

typedef struct {
    bool bNonTransient;
    bool bWriteBack;
    bool bReadAllocate;
    bool bWriteAllocate;
} zv_hal_mpu_normal_mem_attr_t;

typedef enum {
    DEV_nGnRnE = 0,
    DEV_nGnRE = 1,
    DEV_nGRE = 2,
    DEV_GRE = 3
} zv_hal_mpu_device_mem_attr_t;

typedef struct {
    uint8_t ui8AttrIndex; /* 0..7 */
    bool bNormalMem;
    zv_hal_mpu_normal_mem_attr_t sOuterAttr;
    zv_hal_mpu_normal_mem_attr_t sInnerAttr;
    zv_hal_mpu_device_mem_attr_t eDeviceAttr;
} zv_hal_mpu_attr_t;

typedef enum {
    NON_SHARE = 0,
    OUTER_SHARE = 2,
    INNER_SHARE = 3
} zv_hal_mpu_shareable_t;

typedef enum {
    RW_PRIV = 0,
    RW_NONPRIV = 1,
    RO_PRIV = 2,
    RO_NONPRIV = 3
} zv_hal_mpu_access_permission_t;

typedef struct {
    uint32_t ui32RegionNumber;
    uint32_t ui32BaseAddress;
    zv_hal_mpu_shareable_t eShareable;
    zv_hal_mpu_access_permission_t eAccessPermission;
    bool bExecuteNever;
    uint32_t ui32LimitAddress;
    uint32_t ui32AttrIndex;
    bool bEnable;
} zv_hal_mpu_region_config_t;

/* MPU already on -> 3. Otherwise switches it on (privileged default map and
   use in fault handlers as asked) and enables the MemManage fault. */
uint32_t zv_hal_mpu_enable(bool bPrivelegedDefault, bool bFaultNMIProtect);

/* Writes each entry's attribute byte into MAIR0/MAIR1 in order; an index above
   7 stops with 5 (earlier entries stay written). */
uint32_t zv_hal_mpu_attr_configure(zv_hal_mpu_attr_t* psConfig, uint32_t ui32Cnt);

/* Writes the entries to consecutive regions from the first entry's region
   number (later entries' numbers are not used); past region 15 -> 5. */
uint32_t zv_hal_mpu_region_configure(zv_hal_mpu_region_config_t* psConfig, uint32_t ui32Cnt);

/* RBAR and RLAR of all 16 regions to 0. */
uint32_t zv_hal_mpu_region_clear(void);

/* The MAIR byte of an attribute record, and the region words of a region record. */
uint8_t zv_hal_mpu_attr_byte(const zv_hal_mpu_attr_t* psAttr);
uint32_t zv_hal_mpu_rbar(const zv_hal_mpu_region_config_t* psRegion);
uint32_t zv_hal_mpu_rlar(const zv_hal_mpu_region_config_t* psRegion);

#ifdef __cplusplus
}
#endif

#endif /* ZV_HAL_MPU_H */
