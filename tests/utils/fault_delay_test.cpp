// The hard-fault report from a fabricated exception frame, its stack pointer
// check, and the millisecond delay.
#include <cstdio>
#include <string>
#include <vector>

#include "../mcu/lumtarKx/hal/chip_fixture.h"
#include "hw/memory.h"
#include "zv_hal_itm.h"
#include "zv_util_delay.h"
#include "zv_util_faultisr.h"
#include "zv_util_stdio.h"

namespace {

using zv_test::ChipTest;

// Hands the fault collector a made-up exception frame and made-up fault registers, then checks the
// report captured from the ITM; the delay tests below compare virtual time instead. The eight
// words follow the hardware stacking order R0 to R3, R12, LR, PC, PSR, with a distinct value in
// each so that a swapped register shows. The array has to lie in DTCM and be 8-aligned, or the
// collector rejects the pointer and prints no stacked data.
alignas(8) ZV_DTCM_DATA uint32_t g_frame[8] = {0x10, 0x11, 0x12, 0x13, 0x1C, 0x0800AAAB, 0x00410123, 0x61000000};

class FaultTest : public ChipTest {
 protected:
  void SetUp() override { board.itm().enable_for_test(); }
  // Plants CFSR and BFAR before the run, so the collector finds them as a real fault would have
  // left them. CFSR packs three registers: MMSR in bits 7:0, BFSR in bits 15:8 and UFSR in bits
  // 31:16.
  sim::RunResult fault(uint32_t* sp, uint32_t cfsr, uint32_t bfar, bool with_print = true) {
    board.bus().poke(0xE000ED28, cfsr);
    board.bus().poke(0xE000ED38, bfar);
    return board.run([=] {
      if (with_print) {
        zv_util_stdio_printf_init(zv_hal_itm_print);
      }
      zv_util_faultisr_collect_data(sp);
    });
  }
  const std::vector<std::string>& lines() { return board.itm().lines(); }
};

TEST_F(FaultTest, ValidFramePrintsStackedRegistersAndBusFaultBits) {
  sim::RunResult r = fault(g_frame, 0x00018200u, 0x40001234u);  // BFSR 0x82, UFSR 0x0001
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
  EXPECT_EQ(r.message, "hard fault");
  // With PRECISEERR set the fault address is the stacked PC, while BFAR is printed separately as
  // the data address.
  const std::vector<std::string> expect = {
      "** Hard Fault Occurred:",
      "",
      "Hard Fault stacked data:",
      "    R0  = 0x00000010",
      "    R1  = 0x00000011",
      "    R2  = 0x00000012",
      "    R3  = 0x00000013",
      "    R12 = 0x0000001C",
      "    LR  = 0x0800AAAB",
      "    PC  = 0x00410123",
      "    PSR = 0x61000000",
      "",
      "Other Hard Fault data:",
      "    Fault address = 0x00410123",
      "    BFAR (Bus Fault Addr Reg) = 0x40001234",
      "    MMSR (Mem Mgmt Fault Status Reg) = 0x00",
      "    UFSR (Usage Fault Status Reg) = 0x0001",
      "    BFSR (Bus Fault Status Reg) = 0x82",
      "        BFSR bit7: BFARVALID",
      "        BFSR bit1: PRECISEERR",
      "",
      "",
      "Done with output. Entering infinite loop.",
      "",
  };
  EXPECT_EQ(lines(), expect);
}

TEST_F(FaultTest, ImpreciseFaultHasNoFaultAddress) {
  // An imprecise error is reported after the instruction that caused it, so the stacked PC does
  // not identify it and the report prints all ones.
  fault(g_frame, 0x00000400u, 0);  // IMPRECISERR only
  EXPECT_TRUE(board.itm().contains("    Fault address = 0xFFFFFFFF"));
  EXPECT_TRUE(board.itm().contains("        BFSR bit2: IMPRECISERR"));
  EXPECT_FALSE(board.itm().contains("PRECISEERR\n"));
}

TEST_F(FaultTest, StackPointerOutsideRamOrMisplacedIsNotRead) {
  uint32_t host_stack_frame[8] = {};
  // The frame is 32 bytes long but starts at most 24 bytes before the end of DTCM. Rounding down
  // to 8 keeps it aligned, so only the range check can reject it.
  uintptr_t straddling = (zv_mem_dtcm_end() - 16u) & ~uintptr_t{7};
  uint32_t* const bad[] = {
      host_stack_frame,                                 // not DTCM or shared SRAM
      reinterpret_cast<uint32_t*>(0x1FFFFFF0u),         // below RAM
      reinterpret_cast<uint32_t*>(straddling),          // frame runs past the end of DTCM
      reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(g_frame) + 4u),  // not 8-aligned
  };
  for (uint32_t* sp : bad) {
    // Removes the previous pointer's report, which could otherwise satisfy the checks below.
    board.itm().clear();
    sim::RunResult r = fault(sp, 0x00000200u, 0);
    EXPECT_EQ(r.reason, sim::StopReason::Halted);
    char line[96];
    std::snprintf(line, sizeof line, "    Invalid SP when Hard Fault occured: 0x%08X (no Stacked data)",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(sp)));
    EXPECT_TRUE(board.itm().contains(line)) << line;
    EXPECT_FALSE(board.itm().contains("Hard Fault stacked data:"));
    // The error is precise, so the address would come from the stacked PC; with no frame read it
    // stays zero.
    EXPECT_TRUE(board.itm().contains("    Fault address = 0x00000000"));
  }
}

TEST_F(FaultTest, WithoutAPrintFunctionTheDeviceHaltsSilently) {
  sim::RunResult r = fault(g_frame, 0x8200u, 0, false);
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
  EXPECT_TRUE(board.itm().raw().empty());
}

TEST_F(ChipTest, DelayMsWaitsInVirtualTime) {
  run_ok([] { zv_util_delay_ms(2000); });
  // Board time is in nanoseconds, so 2000 ms is 2e9, and the tolerance allows 20 us.
  EXPECT_NEAR(static_cast<double>(board.now()), 2e9, 2e9 * 1e-5);
  // The clock carries on between runs on one board, so the second delay is measured from here.
  sim::Time t0 = board.now();
  run_ok([] { zv_util_delay_us(250); });
  EXPECT_NEAR(static_cast<double>(board.now() - t0), 250e3, 1e3);
}

TEST_F(ChipTest, LongMillisecondDelaysDoNotWrap) {
  // 5 000 000 ms x 1000 does not fit 32 bits.
  run_ok([] { zv_util_delay_ms(5000000u); });
  // The product is 5,000,000,000 us. Wrapped to 32 bits it would be 705,032,704 us, about 705 s
  // instead of 5000 s, far outside the 50 ms tolerance.
  EXPECT_NEAR(static_cast<double>(board.now()), 5000e9, 5000e9 * 1e-5);
}

}  // namespace
