// The image's vector table: the stack and reset entries, the port's and the
// drivers' handlers where the image wires them, the default loop everywhere
// else, and the trap loops stopping the core.
#include <gtest/gtest.h>

#include <map>

#include "FreeRTOS.h"
#include "adev_drv_i2s.h"
#include "adev_drv_pdm.h"
#include "cpu/cpu.h"
#include "sim/image/image_board.h"
#include "startup_gcc.h"
#include "system_lumtarKx.h"
#include "zv_hal_isr.h"

namespace {

// Compares the image's vector table with the expected wiring, then enters single entries on a
// simulated image and checks how the run stops. The wiring map names only entries with a handler
// of their own; an entry absent from it must hold zv_default_isr, so a newly wired handler has to
// be added there too. Interrupt entries are counted from this offset, after the system vectors.
// The last test runs SystemInit alone and reads back the registers and the clock variable.
constexpr uint32_t kIrq0 = ZV_STARTUP_SYSTEM_VECTORS;

std::map<uint32_t, zv_vector_t> wired() {
  std::map<uint32_t, zv_vector_t> w = {
      {1, Reset_Handler},
      {2, NMI_Handler},
      {4, MemManage_Handler},
      {5, BusFault_Handler},
      {6, UsageFault_Handler},
      {14, PendSV_Handler},
      {15, SysTick_Handler},
      {kIrq0 + 17, zv_ipc_pend_msg_isr},
      {kIrq0 + 18, zv_ipc_err_isr},
      {kIrq0 + 44, zv_dspi2s0_isr},
      {kIrq0 + 48, zv_pdm0_isr},
      {kIrq0 + 100, zv_stimer_cmpr0_isr},
      {kIrq0 + 124, zv_timer15_isr},
  };
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW) || defined(ZV_IMAGE_HANDSFREE_FW)
  // These entries depend on which image is being built, so the same test expects a different table
  // for each image macro.
  w[kIrq0 + 56] = zv_gpio0_001f_isr;
  w[kIrq0 + 57] = zv_gpio0_203f_isr;
#endif
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW) || defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
  w[kIrq0 + 109] = zv_timer00_isr;
#endif
  return w;
}

TEST(Vectors, StackEntryAndWiringOfTheImage) {
  EXPECT_EQ(ZV_STARTUP_VECTORS, 151u);
  // Entry 0 is the initial stack pointer: one past the end of the stack array, because the stack
  // grows downwards.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(__Vectors[0]),
            reinterpret_cast<uintptr_t>(g_pui32Stack) + ZV_STARTUP_STACK_BYTES);
  EXPECT_EQ(sizeof g_pui32Stack, 11008u);
  // VTOR keeps address bits 31:7; a table of 151 entries needs 1024.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(__Vectors) % 1024u, 0u);
  const auto w = wired();
  // Starts at 1 because entry 0 holds an address in RAM and not a handler.
  for (uint32_t i = 1; i < ZV_STARTUP_VECTORS; ++i) {
    const auto it = w.find(i);
    const zv_vector_t want = it != w.end() ? it->second : zv_default_isr;
    EXPECT_EQ(__Vectors[i], want) << "entry " << i;
  }
}

TEST(Vectors, SharedFaultLoopAndUnwiredInterruptsStopTheCore) {
  struct Case {
    int exc;
    const char* message;
  };
  const Case cases[] = {
      {2, "NMI"},
      {4, "memory-management, bus or usage fault"},
      {6, "memory-management, bus or usage fault"},
      {static_cast<int>(kIrq0) + 20, "unexpected exception or interrupt"},
      {static_cast<int>(kIrq0) + 134, "unexpected exception or interrupt"},
  };
  for (const Case& c : cases) {
    // Each case gets a new image, since the run before it ended with the core halted.
    sim::ImageBoard image{sim::ImageConfig{}, sim::Board::Options{}};
    const sim::RunResult r = image.board.run([&] {
      SystemInit();
      // Calls the entry as an ordinary function, without exception entry; the next test goes
      // through the NVIC instead.
      __Vectors[c.exc]();
    });
    EXPECT_EQ(r.reason, sim::StopReason::Halted) << c.exc;
    EXPECT_EQ(r.message, c.message) << c.exc;
  }
}

TEST(Vectors, AnUnwiredInterruptTakenThroughTheTableLandsInTheDefaultLoop) {
  sim::ImageBoard image{sim::ImageConfig{}, sim::Board::Options{}};
  const sim::RunResult r = image.board.run([] {
    // Has to come first: it points VTOR at __Vectors, and the interrupt below is looked up there.
    SystemInit();
    NVIC_EnableIRQ(33);
    NVIC_SetPendingIRQ(33);
    // Keeps the body from returning, so the run can stop only through the handler.
    for (;;) {
      __NOP();
    }
  });
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
  EXPECT_EQ(r.message, "unexpected exception or interrupt");
}

TEST(SystemInit, SetsTheCoreUp) {
  sim::ImageBoard image{sim::ImageConfig{}, sim::Board::Options{}};
  // The variable is global and an earlier test may already have run SystemInit, so clearing it
  // proves that this call writes it.
  SystemCoreClock = 0;
  const sim::RunResult r = image.board.run([] { SystemInit(); });
  ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
  sim::Bus& bus = image.board.bus();
  EXPECT_EQ(image.board.cpu().vtor(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__Vectors)));
  EXPECT_EQ(bus.peek(0xE000ED88u) & 0x00F00000u, 0x00F00000u);  // CP10, CP11 full access
  EXPECT_EQ(bus.peek(0xE001E300u) & 0x30u, 0x10u);              // extension unit on, clock may stop
  EXPECT_NE(bus.peek(0xE000ED14u) & (1u << 19), 0u);            // loop-and-branch cache
  EXPECT_EQ(SystemCoreClock, 96000000u);
}

}  // namespace
