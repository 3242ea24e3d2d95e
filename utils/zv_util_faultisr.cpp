/*
 * Turns a hard fault into a printed report and then stops the processor. The reporter copies the
 * fault status registers, checks that the stack pointer it was given can be read, takes the
 * stacked registers from there if so, and prints what it has line by line. The recovery hook and
 * the halt come last. Its prints run in exception context, so they take no lock and overwrite
 * whatever a task had in the shared print buffer.
 */
#include "zv_util_faultisr.h"

#include "cpu/cpu.h"
#include "hw/memory.h"
#include "hw/reg.h"
#include "zv_util_stdio.h"

extern "C" uint64_t gFaultStack[64];
// Elements of 64 bits keep the array on the 8-byte boundary that the Arm calling convention
// requires of a stack pointer.
uint64_t gFaultStack[64];

namespace {

constexpr uint32_t kCfsr = 0xE000ED28u;
constexpr uint32_t kBfar = 0xE000ED38u;
constexpr uint32_t kBfsrPreciseErr = 1u << 1;
/* The basic exception frame: R0-R3, R12, LR, PC, xPSR. The core stacks it on
   an 8-byte boundary. */
constexpr uint32_t kFrameBytes = 8u * 4u;
constexpr uintptr_t kFrameAlign = 8u;

/* The fault record, in the order the report keeps it. */
struct FaultRecord {
    uint32_t u32R0;
    uint32_t u32R1;
    uint32_t u32R2;
    uint32_t u32R3;
    uint32_t u32R12;
    uint32_t u32LR;
    uint32_t u32PC;
    uint32_t u32PSR;
    // Address of an instruction, not of the data it touched: the stacked PC after a precise bus
    // error, 0xFFFFFFFF after other faults, 0 without a readable frame.
    uint32_t u32FaultAddr;
    uint32_t u32BFAR;
    uint32_t u32CFSR;
    uint8_t u8MMSR;
    uint8_t u8BFSR;
    uint16_t u16UFSR;
};

/* A frame is read only when all of it lies in DTCM or the shared SRAM and it
   sits where the core puts frames: a corrupt stack pointer must not fault the
   reporter itself. */
bool frame_readable(const uint32_t* sp)
{
    uintptr_t uAddr = (uintptr_t)sp;
    return (uAddr % kFrameAlign) == 0u && zv_mem_in_ram(uAddr, kFrameBytes);
}

const char* const kBfsrBitText[8] = {
    "        BFSR bit0: IBUSERR\n",     "        BFSR bit1: PRECISEERR\n", "        BFSR bit2: IMPRECISERR\n",
    "        BFSR bit3: UNSTKERR\n",    "        BFSR bit4: STKERR\n",     "        BFSR bit5: LSPERR\n",
    "        BFSR bit6: RESERVED\n",    "        BFSR bit7: BFARVALID\n",
};

} // namespace

extern "C" {

void zv_util_faultisr_try_recover(uint32_t* sp) { (void)sp; }

void zv_util_faultisr_collect_data(uint32_t* sp)
{
    FaultRecord sRec = {};
    // Read before the first print, so the record holds the state as the reporter found it.
    sRec.u32CFSR = hw_reg_read32(kCfsr);
    sRec.u32BFAR = hw_reg_read32(kBfar);
    // The register packs three: bits 0 to 7 memory management, 8 to 15 bus, 16 to 31 usage. A
    // value of 0x00008200 gives u8BFSR 0x82, which prints as BFARVALID and then PRECISEERR.
    sRec.u8MMSR = (uint8_t)(sRec.u32CFSR & SCB_CFSR_MEMFAULTSR_Msk);
    sRec.u8BFSR = (uint8_t)((sRec.u32CFSR >> SCB_CFSR_BUSFAULTSR_Pos) & 0xFFu);
    sRec.u16UFSR = (uint16_t)(sRec.u32CFSR >> SCB_CFSR_USGFAULTSR_Pos);

    (void)zv_util_stdio_printf("** Hard Fault Occurred:\n\n");
    if (frame_readable(sp)) {
        sRec.u32R0 = sp[0];
        sRec.u32R1 = sp[1];
        sRec.u32R2 = sp[2];
        sRec.u32R3 = sp[3];
        sRec.u32R12 = sp[4];
        sRec.u32LR = sp[5];
        sRec.u32PC = sp[6];
        sRec.u32PSR = sp[7];
        // The core may have moved on before an imprecise bus error is reported, so the stacked PC
        // need not name its instruction.
        sRec.u32FaultAddr = (sRec.u8BFSR & kBfsrPreciseErr) ? sRec.u32PC : 0xFFFFFFFFu;
        (void)zv_util_stdio_printf("Hard Fault stacked data:\n");
        (void)zv_util_stdio_printf("    R0  = 0x%08X\n", (unsigned)sRec.u32R0);
        (void)zv_util_stdio_printf("    R1  = 0x%08X\n", (unsigned)sRec.u32R1);
        (void)zv_util_stdio_printf("    R2  = 0x%08X\n", (unsigned)sRec.u32R2);
        (void)zv_util_stdio_printf("    R3  = 0x%08X\n", (unsigned)sRec.u32R3);
        (void)zv_util_stdio_printf("    R12 = 0x%08X\n", (unsigned)sRec.u32R12);
        (void)zv_util_stdio_printf("    LR  = 0x%08X\n", (unsigned)sRec.u32LR);
        (void)zv_util_stdio_printf("    PC  = 0x%08X\n", (unsigned)sRec.u32PC);
        (void)zv_util_stdio_printf("    PSR = 0x%08X\n\n", (unsigned)sRec.u32PSR);
    } else {
        /* No frame to take a faulting PC from. */
        sRec.u32FaultAddr = 0u;
        (void)zv_util_stdio_printf("    Invalid SP when Hard Fault occured: 0x%08X (no Stacked data)\n\n",
                                   (unsigned)(uintptr_t)sp);
    }
    (void)zv_util_stdio_printf("Other Hard Fault data:\n");
    (void)zv_util_stdio_printf("    Fault address = 0x%08X\n", (unsigned)sRec.u32FaultAddr);
    (void)zv_util_stdio_printf("    BFAR (Bus Fault Addr Reg) = 0x%08X\n", (unsigned)sRec.u32BFAR);
    (void)zv_util_stdio_printf("    MMSR (Mem Mgmt Fault Status Reg) = 0x%02X\n", (unsigned)sRec.u8MMSR);
    (void)zv_util_stdio_printf("    UFSR (Usage Fault Status Reg) = 0x%04X\n", (unsigned)sRec.u16UFSR);
    (void)zv_util_stdio_printf("    BFSR (Bus Fault Status Reg) = 0x%02X\n", (unsigned)sRec.u8BFSR);
    for (int32_t i32Bit = 7; i32Bit >= 0; i32Bit--) {
        if (sRec.u8BFSR & (1u << i32Bit)) {
            (void)zv_util_stdio_printf("%s", kBfsrBitText[i32Bit]);
        }
    }
    (void)zv_util_stdio_printf("\n\nDone with output. Entering infinite loop.\n\n");
    zv_util_faultisr_try_recover(sp);
    // The function is declared noreturn, so control must not come back from this call.
    cpu_halt("hard fault");
}

} // extern "C"
