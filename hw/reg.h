/*
 * Peripheral register access.
 *
 * Firmware reads and writes memory-mapped registers only through these
 * functions. On the target they are plain volatile accesses; in the sim build
 * they call into the simulated register bus, where peripheral models own the
 * address ranges, every access takes a little virtual time, and pending
 * interrupts are taken after the access as the core would between
 * instructions.
 *
 * Addresses are 32-bit bus addresses, never host pointers.
 */
#ifndef HW_REG_H
#define HW_REG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZV_TARGET)

static inline uint32_t hw_reg_read32(uint32_t addr) { return *(volatile uint32_t*)addr; }
static inline uint16_t hw_reg_read16(uint32_t addr) { return *(volatile uint16_t*)addr; }
static inline uint8_t hw_reg_read8(uint32_t addr) { return *(volatile uint8_t*)addr; }
static inline void hw_reg_write32(uint32_t addr, uint32_t v) { *(volatile uint32_t*)addr = v; }
static inline void hw_reg_write16(uint32_t addr, uint16_t v) { *(volatile uint16_t*)addr = v; }
static inline void hw_reg_write8(uint32_t addr, uint8_t v) { *(volatile uint8_t*)addr = v; }

#else

/* Implemented by the simulated board. size is 1, 2 or 4 bytes. */
uint32_t sim_bus_read(uint32_t addr, uint32_t size);
void sim_bus_write(uint32_t addr, uint32_t value, uint32_t size);

static inline uint32_t hw_reg_read32(uint32_t addr) { return sim_bus_read(addr, 4u); }
static inline uint16_t hw_reg_read16(uint32_t addr) { return (uint16_t)sim_bus_read(addr, 2u); }
static inline uint8_t hw_reg_read8(uint32_t addr) { return (uint8_t)sim_bus_read(addr, 1u); }
static inline void hw_reg_write32(uint32_t addr, uint32_t v) { sim_bus_write(addr, v, 4u); }
static inline void hw_reg_write16(uint32_t addr, uint16_t v) { sim_bus_write(addr, v, 2u); }
static inline void hw_reg_write8(uint32_t addr, uint8_t v) { sim_bus_write(addr, v, 1u); }

#endif

/* Read-modify-write helpers; not atomic (callers mask interrupts where needed). */
static inline void hw_reg_set32(uint32_t addr, uint32_t bits)
{
    hw_reg_write32(addr, hw_reg_read32(addr) | bits);
}

static inline void hw_reg_clear32(uint32_t addr, uint32_t bits)
{
    hw_reg_write32(addr, hw_reg_read32(addr) & ~bits);
}

/* Replaces the bits under mask with value (value is already in position). */
static inline void hw_reg_modify32(uint32_t addr, uint32_t mask, uint32_t value)
{
    hw_reg_write32(addr, (hw_reg_read32(addr) & ~mask) | (value & mask));
}

/* Field helpers: mask and shift of a field of width bits at pos. */
static inline uint32_t hw_field_get(uint32_t word, uint32_t pos, uint32_t width)
{
    uint32_t mask = (width >= 32u) ? 0xFFFFFFFFu : ((1u << width) - 1u);
    return (word >> pos) & mask;
}

static inline uint32_t hw_field_put(uint32_t word, uint32_t pos, uint32_t width, uint32_t value)
{
    uint32_t mask = (width >= 32u) ? 0xFFFFFFFFu : ((1u << width) - 1u);
    return (word & ~(mask << pos)) | ((value & mask) << pos);
}

#ifdef __cplusplus
}
#endif

#endif /* HW_REG_H */
