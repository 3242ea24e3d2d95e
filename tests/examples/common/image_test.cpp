// Scenario: the image boots on its board from the vector table, prints its
// banner and the start-up lines, starts its tasks, brings up the radio link
// and then idles in tickless deep sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_ipc_shm.h"
#include "both_ways.h"
#include "audio_task.h"
#include "radio_task.h"
#include "scenario_bench.h"
#include "rtos.h"
#include "sim/image/image_board.h"
#include "startup_gcc.h"
#include "zv_hal_mpu.h"
#include "zv_util_stdio.h"

namespace {

sim::ImageConfig image_config() {
  sim::ImageConfig c;
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
  c.radio_buffer_size = 704;
#endif
  return c;
}

class ImageTest : public ::testing::Test {
 protected:
  sim::ImageBoard image{image_config(), sim::Board::Options{}};
  sim::Cpu& cpu = image.board.cpu();

  const std::vector<std::string>& lines() { return image.board.itm().lines(); }
  // Index of the first line equal to text at or after from, or -1.
  long find_line(const std::string& text, size_t from = 0) {
    const auto& l = lines();
    auto it = std::find(l.begin() + static_cast<long>(std::min(from, l.size())), l.end(), text);
    return it == l.end() ? -1 : it - l.begin();
  }
};

TEST_F(ImageTest, BootsPrintsItsStartUpAndIdlesInTicklessSleep) {
  uint64_t deep_sleeps = 0;
  cpu.add_sleep_observer([&](bool entering) {
    if (entering && cpu.deep_sleep_selected()) {
      ++deep_sleeps;
    }
  });
  // The board's low-power start-up alone waits two seconds.
  const sim::RunResult r = image.boot(__Vectors, 4 * sim::kSec);
  ASSERT_EQ(r.reason, sim::StopReason::TimeLimit) << sim::to_string(r.reason) << ": " << r.message;

  // Banner, then the set-up task's lines in their order.
  const long banner = find_line(ZV_IMAGE_NAME);
  ASSERT_GE(banner, 0);
  const long setup = find_line("Running setup tasks...", banner);
  const long radio = find_line("RadioTask: setup", setup);
  const long audio = find_line("AudioTask: setup", radio);
  EXPECT_GT(setup, banner);
  EXPECT_GT(radio, setup);
  EXPECT_GT(audio, radio);

  // The start-up's traces on the core: the image's vector table, the radio
  // window non-cacheable through MPU region 6.
  EXPECT_EQ(cpu.vtor(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__Vectors)));
  const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_pui32IpcShm));
  const zv_hal_mpu_region_config_t want = {6, base, NON_SHARE, RW_NONPRIV, true, base + APP_IPC_SHM_BYTES - 1u, 0, true};
  EXPECT_EQ(cpu.mpu_region(6).rbar, zv_hal_mpu_rbar(&want));
  EXPECT_EQ(cpu.mpu_region(6).rlar, zv_hal_mpu_rlar(&want));
  EXPECT_EQ(sizeof g_pui32IpcShm, APP_IPC_SHM_BYTES);
  // Attribute 0 (MAIR0 byte 0): normal memory, non-cacheable on both levels.
  EXPECT_EQ(image.board.bus().peek(0xE000EDC0u) & 0xFFu, 0x44u);

  // The set-up task made the two work tasks, and the radio task booted the
  // radio link over the window.
  EXPECT_NE(xSetupTask, nullptr);
  EXPECT_NE(radio_task_handle, nullptr);
  EXPECT_NE(audio_task_handle, nullptr);
  EXPECT_TRUE(image.radio.running());

  // Idle: the tickless step sleeps deep, and a second passes with a handful
  // of wake-ups, not the 1024 of a ticking kernel.
  EXPECT_GT(deep_sleeps, 0u);
  const uint64_t wakes_before = cpu.wfi_count();
  const sim::RunResult idle = image.resume(image.board.now() + sim::kSec);
  ASSERT_EQ(idle.reason, sim::StopReason::TimeLimit) << idle.message;
  EXPECT_LT(cpu.wfi_count() - wakes_before, 16u);
}

TEST_F(ImageTest, OnlyTheDualModeImageSwitchesToHighPerformance) {
  ASSERT_EQ(image.boot(__Vectors, 3 * sim::kSec).reason, sim::StopReason::TimeLimit);
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
  EXPECT_EQ(image.power.perf_state(), 2);
#else
  EXPECT_EQ(image.power.perf_state(), 1);
#endif
}

// The boot and three seconds of tickless idle print the same lines and make
// every write at the same time whether or not polling loops skip ahead.
TEST_F(ImageTest, RunsTheSameWithAndWithoutTheFastForward) {
  if (!zv_test::BothWays::recording()) {
    zv_test::BothWays::expect_same();
    return;
  }
  zv_test::BothWays record(image.board);
  record.finish(image.boot(__Vectors, 5 * sim::kSec));
}

TEST_F(ImageTest, StackOverflowHookPrintsTheTaskAndStopsAtABreakpoint) {
  static std::string printed;
  printed.clear();
  const sim::RunResult r = image.board.run([] {
    zv_util_stdio_printf_init([](char* text) { printed += text; });
    char name[] = "AudioTask";
    vApplicationStackOverflowHook(nullptr, name);
  });
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
  EXPECT_EQ(r.message, "breakpoint 0");
  EXPECT_EQ(printed, "\r\nvApplicationStackOverflowHook, task: AudioTask\r\n");
}

// Benchmark (label bench): a minute of tickless idle after the boot: the
// speed and the wake-ups.
class ImageBench : public ImageTest {};

TEST_F(ImageBench, Idle) {
  sim::Time asleep = 0, slept_at = 0;
  uint64_t sleeps = 0;
  ASSERT_EQ(image.boot(__Vectors, 3 * sim::kSec).reason, sim::StopReason::TimeLimit);
  cpu.add_sleep_observer([&](bool entering) {
    if (entering) {
      slept_at = image.board.now();
      ++sleeps;
    } else {
      asleep += image.board.now() - slept_at;
    }
  });
  zv_test::SpeedMeter meter;
  meter.start();
  const sim::RunResult r = image.resume(image.board.now() + 60 * sim::kSec);
  meter.stop();
  ASSERT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;
  const std::string row = std::string("idle (") + ZV_IMAGE_NAME + ")";
  meter.report(row);
  // The image may sleep the whole minute in one WFI (nothing wakes it).
  zv_test::bench_line("speed", row, "wake-ups", std::to_string(sleeps));
  (void)asleep;
}

}  // namespace

namespace {

TEST(ImageHooks, HeapExhaustionStopsTheCoreInItsLoop) {
  sim::ImageBoard image{image_config(), sim::Board::Options{}};
  const sim::RunResult r = image.board.run([] { vApplicationMallocFailedHook(); });
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
  EXPECT_EQ(r.message, "scheduler heap exhausted");
}

}  // namespace
