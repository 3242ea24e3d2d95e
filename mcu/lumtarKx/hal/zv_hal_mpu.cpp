/*
 * Turns region and memory attribute descriptions into Armv8-M MPU register values and loads them.
 * Attributes and regions are accepted only while the MPU is off, so the order is configure first,
 * then zv_hal_mpu_enable. A region refers to its memory type by attribute index, which selects one
 * byte of MAIR0 or MAIR1.
 */
#include "zv_hal_mpu.h"

#include "cpu/cpu.h"
#include "zv_hal_status.h"

namespace {

constexpr uint32_t kAttrIndexMax = 7u;
constexpr uint32_t kAddrLowBits = 0x1Fu;

uint32_t nibble(const zv_hal_mpu_normal_mem_attr_t& sAttr)
{
    // From bit 3 down: non-transient, write-back, read-allocate, write-allocate. All four set give
    // 0xF.
    return ((uint32_t)sAttr.bNonTransient << 3) | ((uint32_t)sAttr.bWriteBack << 2) |
           ((uint32_t)sAttr.bReadAllocate << 1) | (uint32_t)sAttr.bWriteAllocate;
}

bool mpu_on(void) { return (MPU->CTRL & MPU_CTRL_ENABLE_Msk) != 0u; }

/* The region-alias registers of a group of four: RBAR/RLAR, then A1..A3. */
void write_alias(uint32_t ui32Slot, uint32_t ui32Rbar, uint32_t ui32Rlar)
{
    switch (ui32Slot) {
    case 0:
        MPU->RBAR = ui32Rbar;
        MPU->RLAR = ui32Rlar;
        break;
    case 1:
        MPU->RBAR_A1 = ui32Rbar;
        MPU->RLAR_A1 = ui32Rlar;
        break;
    case 2:
        MPU->RBAR_A2 = ui32Rbar;
        MPU->RLAR_A2 = ui32Rlar;
        break;
    default:
        MPU->RBAR_A3 = ui32Rbar;
        MPU->RLAR_A3 = ui32Rlar;
        break;
    }
}

} // namespace

extern "C" {

uint8_t zv_hal_mpu_attr_byte(const zv_hal_mpu_attr_t* psAttr)
{
    if (!psAttr->bNormalMem) {
        return (uint8_t)((uint32_t)psAttr->eDeviceAttr << 2);
    }
    uint32_t ui32Outer = nibble(psAttr->sOuterAttr);
    uint32_t ui32Inner = nibble(psAttr->sInnerAttr);
    // Only the low two inner bits survive, moved to bits 3:2: an inner nibble of 7 gives 0x0C.
    // With both nibbles 0xF the normal path below returns 0xFF.
    if (ui32Outer == 0u) {
        /* An outer nibble of 0 is the device-memory form of the encoding. */
        return (uint8_t)((ui32Inner & 3u) << 2);
    }
    return (uint8_t)((ui32Outer << 4) | ui32Inner);
}

uint32_t zv_hal_mpu_rbar(const zv_hal_mpu_region_config_t* psRegion)
{
    // The base is rounded down to 32 bytes because the low five bits hold the permissions. Base
    // 0x20000010, not shareable, access 1, execute-never gives 0x20000003.
    return (psRegion->ui32BaseAddress & ~kAddrLowBits) | ((uint32_t)psRegion->eShareable << 3) |
           ((uint32_t)psRegion->eAccessPermission << 1) | (uint32_t)psRegion->bExecuteNever;
}

uint32_t zv_hal_mpu_rlar(const zv_hal_mpu_region_config_t* psRegion)
{
    // The hardware takes the low five limit bits as ones, so the limit is inclusive: 0x2000FFFF
    // with index 1, enabled, becomes 0x2000FFE3 and still covers up to 0x2000FFFF.
    return (psRegion->ui32LimitAddress & ~kAddrLowBits) | ((psRegion->ui32AttrIndex & 7u) << 1) |
           (uint32_t)psRegion->bEnable;
}

uint32_t zv_hal_mpu_enable(bool bPrivelegedDefault, bool bFaultNMIProtect)
{
    if (mpu_on()) {
        return ZV_HAL_STATUS_IN_USE;
    }
    // Lets earlier memory accesses finish under the old map; the DSB and ISB below make the
    // following instructions use the new one.
    __DMB();
    MPU->CTRL = ((uint32_t)bPrivelegedDefault << 2) | ((uint32_t)bFaultNMIProtect << 1) | MPU_CTRL_ENABLE_Msk;
    // Without this bit an access violation would escalate to HardFault instead of raising
    // MemManage.
    SCB->SHCSR |= SCB_SHCSR_MEMFAULTENA_Msk;
    __DSB();
    __ISB();
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_mpu_attr_configure(zv_hal_mpu_attr_t* psConfig, uint32_t ui32Cnt)
{
    if (mpu_on()) {
        return ZV_HAL_STATUS_IN_USE;
    }
    if (psConfig == nullptr && ui32Cnt != 0u) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    for (uint32_t i = 0; i < ui32Cnt; i++) {
        uint32_t ui32Index = psConfig[i].ui8AttrIndex;
        // Entries before the bad one have already been written and stay in place.
        if (ui32Index > kAttrIndexMax) {
            return ZV_HAL_STATUS_OUT_OF_RANGE;
        }
        // Four attribute bytes share a register: index 6 is bits 23:16 of MAIR1. The
        // read-modify-write keeps the other three.
        uint32_t ui32Shift = 8u * (ui32Index % 4u);
        uint32_t ui32Byte = (uint32_t)zv_hal_mpu_attr_byte(&psConfig[i]) << ui32Shift;
        if (ui32Index < 4u) {
            MPU->MAIR0 = (MPU->MAIR0 & ~(0xFFu << ui32Shift)) | ui32Byte;
        } else {
            MPU->MAIR1 = (MPU->MAIR1 & ~(0xFFu << ui32Shift)) | ui32Byte;
        }
    }
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_mpu_region_configure(zv_hal_mpu_region_config_t* psConfig, uint32_t ui32Cnt)
{
    if (mpu_on()) {
        return ZV_HAL_STATUS_IN_USE;
    }
    if (ui32Cnt == 0u) {
        return ZV_HAL_STATUS_SUCCESS;
    }
    if (psConfig == nullptr) {
        return ZV_HAL_STATUS_INVALID_ARG;
    }
    uint32_t ui32First = psConfig[0].ui32RegionNumber;
    // Checking the first number before subtracting avoids a wrap, and comparing this way avoids
    // overflow in first plus count. Only entry 0's region number is used; the others follow
    // consecutively.
    if (ui32First >= ZV_HAL_MPU_REGIONS || ui32Cnt > ZV_HAL_MPU_REGIONS - ui32First) {
        return ZV_HAL_STATUS_OUT_OF_RANGE;
    }
    if (ui32Cnt == 1u) {
        MPU->RNR = ui32First;
        MPU->RBAR = zv_hal_mpu_rbar(&psConfig[0]);
        MPU->RLAR = zv_hal_mpu_rlar(&psConfig[0]);
    } else {
        /* The standard table load: RNR names a group of four, the alias
           registers reach its members. */
        for (uint32_t i = 0; i < ui32Cnt; i++) {
            uint32_t ui32Region = ui32First + i;
            // RNR moves at the start and at each multiple of four: four regions from 6 use RNR 4
            // with slots 2 and 3, then RNR 8 with slots 0 and 1.
            if (i == 0u || ui32Region % 4u == 0u) {
                MPU->RNR = ui32Region & ~3u;
            }
            write_alias(ui32Region % 4u, zv_hal_mpu_rbar(&psConfig[i]), zv_hal_mpu_rlar(&psConfig[i]));
        }
    }
    __DSB();
    __ISB();
    return ZV_HAL_STATUS_SUCCESS;
}

uint32_t zv_hal_mpu_region_clear(void)
{
    for (uint32_t ui32Region = 0; ui32Region < ZV_HAL_MPU_REGIONS; ui32Region++) {
        MPU->RNR = ui32Region;
        MPU->RBAR = 0u;
        // A zero RLAR has its enable bit clear, which is what switches the region off.
        MPU->RLAR = 0u;
    }
    return ZV_HAL_STATUS_SUCCESS;
}

} // extern "C"
