/* The part of the port layer that does not depend on the scheduler:
   logging, the C heap and MRAM. */
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "aust_port.h"
#include "zv_hal_bootrom.h"
#include "zv_hal_cachectrl.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_mram.h"
#include "zv_util_stdio.h"

namespace {

uint8_t g_log_lvl_mask;
char aust_log_buffer[AUST_LOG_BUFFER_SIZE];

} // namespace

extern "C" {

void aust_log_printf(int level, const char* format, ...)
{
    /* The mask has one bit per level 0..7; anything else never prints (and
       would shift out of range). */
    if (level < 0 || level > 7 || (g_log_lvl_mask & (1u << level)) == 0u) {
        return;
    }
    va_list args;
    va_start(args, format);
    (void)zv_util_stdio_vsnprintf(aust_log_buffer, sizeof aust_log_buffer, format, args);
    va_end(args);
    /* Printed as text: a '%' that came in with an argument stays a '%'. */
    (void)zv_util_stdio_printf("%s", aust_log_buffer);
}

int aust_set_log_lvl_mask(int mask)
{
    const int previous = g_log_lvl_mask;
    g_log_lvl_mask = (uint8_t)(mask & 0xFF);
    return previous;
}

void* aust_alloc_sram_memory(unsigned size) { return malloc(size); }

void aust_free_sram_memory(void* ptr) { free(ptr); }

uint32_t aust_nvm_read(uint32_t address, uint8_t* data, uint32_t size)
{
    /* MRAM is memory-mapped: a read is a copy. */
    memcpy(data, (const void*)(uintptr_t)address, size);
    return size;
}

uint32_t aust_nvm_write(uint32_t address, const uint8_t* data, uint32_t size)
{
    const uint32_t state = zv_hal_interrupt_master_disable();
    /* The program operation reads the words in place; it does not write
       through its source pointer. */
    const uint32_t status = zv_hal_mram_main_program(ZV_HAL_MRAM_PROGRAM_KEY, (uint32_t*)(uintptr_t)data,
                                                     (uint32_t*)(uintptr_t)address, size / 4u);
    /* Lines of the range read before the write hold the old record; also
       after a failure, which may have left part of it written. */
    zv_hal_cachectrl_range_t range = {address, size};
    (void)zv_hal_cachectrl_dcache_invalidate(&range, false);
    zv_hal_interrupt_master_set(state);
    if (status != 0u) {
        /* Logged once interrupts are back: a print takes long on the trace
           port. */
        aust_log_printf(AUST_LOG_ERR, "nvm_mgmt: marm write failed %d\n", (int)status);
        return 0u;
    }
    return size;
}

} // extern "C"
