// Start and end of the shared-memory layer, its log calls and I/O regions.
#include <errno.h>
#include <stdarg.h>

#include "metal/io.h"
#include "metal/log.h"
#include "metal/sys.h"
#include "zv_util_stdio.h"

namespace {

// Counts metal_init calls not yet undone by metal_finish; the handler and level below belong to
// the first caller while it is above zero.
unsigned int g_refCount = 0;
metal_log_handler g_logHandler = nullptr;
enum metal_log_level g_logLevel = METAL_LOG_INFO;

// Bounds the stack buffer for one formatted message; the "metal: <level>: " prefix is printed
// separately and does not count against it.
constexpr unsigned int kLogLineBytes = 160;

const char* level_name(enum metal_log_level level)
{
    static const char* const kNames[] = {"emergency", "alert", "critical", "error",
                                         "warning",   "notice", "info",    "debug"};
    // The unsigned cast turns a negative level into a large index, so one comparison rejects both
    // ends of the range.
    const unsigned int index = (unsigned int)level;
    return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "?";
}

// A page shift as wide as the address or wider means one page.
bool single_page(const struct metal_io_region* io)
{
    return io->page_shift >= sizeof(metal_phys_addr_t) * 8u;
}

}  // namespace

extern "C" {

int metal_init(const struct metal_init_params* params)
{
    // A refused call is not counted, so it must not be paired with metal_finish.
    if (params == nullptr) {
        return -EINVAL;
    }
    if (g_refCount++ != 0) {
        return 0;
    }
    g_logHandler = params->log_handler;
    g_logLevel = params->log_level;
    return 0;
}

void metal_finish(void)
{
    // Without this check a surplus call would wrap the count to its maximum, and the next
    // metal_init would take itself for a later caller and set nothing.
    if (g_refCount == 0) {
        return;
    }
    if (--g_refCount == 0) {
        // metal_log tests for a null handler, so messages after the last finish are dropped. The
        // level keeps its value.
        g_logHandler = nullptr;
    }
}

void metal_default_log_handler(enum metal_log_level level, const char* format, ...)
{
    char acLine[kLogLineBytes];
    va_list args;
    va_start(args, format);
    (void)zv_util_stdio_vsnprintf(acLine, sizeof acLine, format, args);
    va_end(args);
    (void)zv_util_stdio_printf("metal: %s: %s", level_name(level), acLine);
}

void metal_set_log_handler(metal_log_handler handler) { g_logHandler = handler; }
metal_log_handler metal_get_log_handler(void) { return g_logHandler; }
void metal_set_log_level(enum metal_log_level level) { g_logLevel = level; }
enum metal_log_level metal_get_log_level(void) { return g_logLevel; }

void metal_io_init(struct metal_io_region* io, void* virt, const metal_phys_addr_t* physmap, size_t size,
                   unsigned int page_shift, unsigned int mem_flags, const struct metal_io_ops* ops)
{
    (void)ops;  // plain memory only
    io->virt = virt;
    io->physmap = physmap;
    io->size = size;
    io->page_shift = page_shift;
    io->mem_flags = mem_flags;
    // single_page reads io->page_shift, so that field must be set first. A shift of 12 gives the
    // mask 0xFFF; for a single page the mask is all ones, because shifting by the full address
    // width is undefined.
    io->page_mask = single_page(io) ? (metal_phys_addr_t)-1 : ((metal_phys_addr_t)1 << page_shift) - 1u;
    // The region keeps the physmap pointer, not a copy, so the array must outlive it. Without a
    // physmap, virt stays as given and the physical conversions fail.
    if (physmap != nullptr) {
        io->virt = metal_machine_io_mem_map(virt, physmap[0], size, mem_flags);
    }
}

void* metal_io_virt(struct metal_io_region* io, unsigned long offset)
{
    // METAL_BAD_OFFSET is the largest unsigned long and fails this test too, so
    // metal_io_phys_to_virt can pass a failed lookup straight in and get NULL.
    if (io == nullptr || io->virt == nullptr || offset >= io->size) {
        return nullptr;
    }
    return (uint8_t*)io->virt + offset;
}

unsigned long metal_io_virt_to_offset(struct metal_io_region* io, void* virt)
{
    if (io == nullptr || io->virt == nullptr) {
        return METAL_BAD_OFFSET;
    }
    const uintptr_t base = (uintptr_t)io->virt;
    const uintptr_t addr = (uintptr_t)virt;
    // The first test keeps the unsigned subtraction from wrapping. An address exactly size bytes
    // past the base is already outside.
    if (addr < base || addr - base >= io->size) {
        return METAL_BAD_OFFSET;
    }
    return (unsigned long)(addr - base);
}

metal_phys_addr_t metal_io_phys(struct metal_io_region* io, unsigned long offset)
{
    if (io == nullptr || io->physmap == nullptr || offset >= io->size) {
        return METAL_BAD_PHYS;
    }
    const unsigned long page = single_page(io) ? 0u : offset >> io->page_shift;
    // With a shift of 12, offset 0x1234 gives physmap[1] + 0x234; with a single page the whole
    // offset is added to physmap[0].
    return io->physmap[page] + (offset & io->page_mask);
}

unsigned long metal_io_phys_to_offset(struct metal_io_region* io, metal_phys_addr_t phys)
{
    if (io == nullptr || io->physmap == nullptr) {
        return METAL_BAD_OFFSET;
    }
    if (!single_page(io)) {
        // Pages in order: the first whose range holds phys.
        const size_t pages = (io->size + io->page_mask) >> io->page_shift;
        for (size_t page = 0; page < pages; page++) {
            const metal_phys_addr_t start = io->physmap[page];
            if (phys >= start && phys - start <= io->page_mask) {
                const unsigned long offset = (unsigned long)((page << io->page_shift) + (phys - start));
                // The last page may be partly used: with size 0x1800 and 4 KiB pages, physmap[1] +
                // 0x900 is offset 0x1900 and is refused.
                return offset < io->size ? offset : METAL_BAD_OFFSET;
            }
        }
        return METAL_BAD_OFFSET;
    }
    const metal_phys_addr_t start = io->physmap[0];
    if (phys < start || phys - start >= io->size) {
        return METAL_BAD_OFFSET;
    }
    return (unsigned long)(phys - start);
}

}  // extern "C"
