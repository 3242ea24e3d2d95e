// The port layer on the sim board under the image's kernel: the log mask and
// buffer, critical sections, task notification from tasks and interrupts,
// the recursive mutex, the two heaps, MRAM reads and the print lock.
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "aust_port.h"
#include "hw/reg.h"
#include "kernel_fixture.h"
#include "semphr.h"
#include "sim/models/boot_rom.h"
#include "sim/models/cache.h"
#include "sim/models/power.h"
#include "zv_hal_cachectrl.h"
#include "zv_hal_interrupt.h"
#include "zv_hal_itm.h"
#include "zv_hal_pwrctrl.h"
#include "zv_util_stdio.h"

namespace {

using zv_test::burn;
using zv_test::hooks;
using zv_test::KernelTest;

// Port calls run on the simulated board, most of them from a test task under the kernel, while
// other tasks and interrupt handlers append to one shared log. The order of its entries is what
// most tests check, since it shows who ran before whom. burn() spends simulated time so that a
// raised interrupt can be taken. A lower priority number is more urgent: a mask of 0x30 holds off
// 0x30 and 0x40 but lets 0x20 through. The MRAM write tests need no kernel and bring their own
// power and boot ROM models.
constexpr int kI2sIrq = 44;     // priority 0x30
constexpr int kTimerIrq = 109;  // priority 0x40
constexpr int kUrgentIrq = 3;   // priority 0x20, above the kernel's mask

std::vector<std::string> g_log;
// A global because interrupt handlers take no argument; a test points it at a task before raising
// the interrupt.
aust_thread_t g_target;
int g_isr_runs[2];

void note(const std::string& what) { g_log.push_back(what); }

// Reads the Cortex-M interrupt control register, where a set PendSV bit means a context switch has
// been requested but not yet made.
bool pendsv_pending() { return (hw_reg_read32(0xE000ED04u) & SCB_ICSR_PENDSVSET_Msk) != 0; }

void count_i2s() { g_isr_runs[0]++; }
void count_timer() { g_isr_runs[1]++; }

class PortTest : public KernelTest {
 protected:
  // The globals outlive a test, so they are reset here to keep one test's entries out of the next.
  void SetUp() override {
    KernelTest::SetUp();
    g_log.clear();
    g_target = {};
    g_isr_runs[0] = g_isr_runs[1] = 0;
    board.itm().enable_for_test();
  }

  static void start_printing() { zv_util_stdio_printf_init(zv_hal_itm_print); }

  // A task that notes every notification it takes, with the count found.
  static TaskHandle_t start_taker(const char* name, UBaseType_t prio) {
    // The name is also the task's argument and is read at every notification, so it must outlive
    // the task; the tests pass string literals. The loop has no end, so the test has to delete the
    // task.
    TaskHandle_t t = nullptr;
    EXPECT_EQ(xTaskCreate(
                  [](void* arg) {
                    for (;;) {
                      const uint32_t count = aust_thread_notify_take();
                      note(std::string(static_cast<const char*>(arg)) + " took " + std::to_string(count));
                    }
                  },
                  name, 512, const_cast<char*>(name), prio, &t),
              pdPASS);
    return t;
  }
};

// ---- logging ------------------------------------------------------------------------

void log_every_level(const char* tag) {
  // The list goes past both ends of the range. Levels 8 and 31 have no bit in a byte mask, and a
  // 32-bit shift by a negative level or by 32 is undefined in C++.
  for (int level : {-100, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 31, 32, 100}) {
    aust_log_printf(level, "%s%d\n", tag, level);
  }
}

TEST_F(PortTest, TheMaskEnablesLevelsByBitAndLevelsOutsideZeroToSevenNeverPrint) {
  run_ok([] {
    start_printing();
    EXPECT_EQ(aust_set_log_lvl_mask(127), 0);  // 0 from reset
    log_every_level("a");
    EXPECT_EQ(aust_set_log_lvl_mask(0), 127);
    log_every_level("b");
    // Each call returns the mask it replaces, so the 0xFF returned by the next call shows that bit
    // 8 was dropped.
    EXPECT_EQ(aust_set_log_lvl_mask(0x1FF), 0);  // only the low byte is kept
    log_every_level("c");
    // 0x48 is bits 3 and 6, hence only d3 and d6 are printed.
    EXPECT_EQ(aust_set_log_lvl_mask(0x48), 0xFF);
    log_every_level("d");
  });
  EXPECT_EQ(board.itm().lines(), std::vector<std::string>({"a0", "a1", "a2", "a3", "a4", "a5", "a6",  // not 7
                                                           "c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7",  //
                                                           "d3", "d6"}));
}

TEST_F(PortTest, ALogIsCutToItsBufferAndItsArgumentsAreNotFormattedAgain) {
  const std::string long_arg(2000, 'a');
  run_ok([&] {
    start_printing();
    aust_set_log_lvl_mask(127);
    // The argument itself contains conversions. Formatted a second time, %d and %s would read
    // arguments that were never passed and %% would shrink to one sign.
    aust_log_printf(6, "[X] %s\r\n", "100% %d%s %%n");
    aust_log_printf(3, "%s%s", "<", long_arg.c_str());
  });
  ASSERT_EQ(board.itm().lines().size(), 1u);
  EXPECT_EQ(board.itm().lines()[0], "[X] 100% %d%s %%n");
  // The "<" and 1022 letters make 1023 characters, which with the terminator fill 1024 bytes. The
  // text has no line end, so it stays in partial() and the line count remains 1.
  EXPECT_EQ(board.itm().partial(), "<" + std::string(1022, 'a'));
}

// ---- critical sections ---------------------------------------------------------------

void urgent_isr() { note("urgent"); }

TEST_F(PortTest, BothCriticalSectionPairsNestAndHoldOffTheKernelAwareInterrupts) {
  wire_irq(kI2sIrq, count_i2s, 0x30);
  wire_irq(kTimerIrq, count_timer, 0x40);
  wire_irq(kUrgentIrq, urgent_isr, 0x20);
  run_kernel([this] {
    aust_task_enter_critical();
    // The second section is opened through the other pair, so the nesting has to be counted across
    // both.
    aust_port_enter_critical();
    EXPECT_EQ(__get_BASEPRI(), 0x30u);
    board.cpu().raise(kI2sIrq);
    board.cpu().raise(kTimerIrq);
    board.cpu().raise(kUrgentIrq);
    burn(10 * sim::kUs);
    EXPECT_EQ(g_log, std::vector<std::string>({"urgent"}));  // more urgent than the mask
    aust_port_exit_critical();
    // Time passes after the first exit to give the pending interrupts a chance to run; they must
    // not, as one level is still open.
    burn(10 * sim::kUs);
    EXPECT_EQ(g_isr_runs[0] + g_isr_runs[1], 0);
    EXPECT_EQ(__get_BASEPRI(), 0x30u);
    // The last exit lifts the mask, and both interrupts are taken before the next line runs, with
    // no burn() needed.
    aust_task_exit_critical();
    EXPECT_EQ(g_isr_runs[0], 1);
    EXPECT_EQ(g_isr_runs[1], 1);
  });
}

// ---- task notification --------------------------------------------------------------

void give_isr() {
  aust_thread_notify_give(&g_target);
  // The bit is read while still in the handler, because the switch happens on return and clears
  // it.
  note(std::string("isr pendsv ") + (pendsv_pending() ? "set" : "clear"));
}

TEST_F(PortTest, AGiveFromAnInterruptPendsASwitchOnlyWhenItWakesAMoreUrgentTask) {
  wire_irq(kTimerIrq, give_isr, 0x40);
  run_kernel([this] {
    // This task is more urgent than the test task, so it runs at once and is already blocked in
    // its take when the interrupt comes. The low one does not get to run until the test task
    // blocks.
    TaskHandle_t audio = start_taker("audio", 3);
    TaskHandle_t low = start_taker("low", 1);
    g_target.tid = audio;
    board.cpu().raise(kTimerIrq);  // taken at the next interrupt point
    burn(sim::kUs);
    note("test");
    g_target.tid = low;
    board.cpu().raise(kTimerIrq);
    burn(sim::kUs);
    note("test");
    // Blocking lets the low task run at last, which is why its entry comes after the second
    // "test".
    vTaskDelay(1);
    vTaskDelete(audio);
    vTaskDelete(low);
  });
  EXPECT_EQ(g_log, std::vector<std::string>({"isr pendsv set", "audio took 1", "test",  // switched on return
                                             "isr pendsv clear", "test", "low took 1"}));
}

TEST_F(PortTest, AGiveFromATaskRequestsNoSwitchAndGivesCount) {
  run_kernel([] {
    TaskHandle_t low = start_taker("low", 1);
    g_target.tid = low;
    aust_thread_notify_give(&g_target);
    EXPECT_FALSE(pendsv_pending());
    // The receiver has not run yet, so the second give adds to the first and the count becomes 2.
    aust_thread_notify_give(&g_target);
    EXPECT_FALSE(pendsv_pending());
    aust_thread_t none = {};
    aust_thread_notify_give(&none);
    // Neither a record without a task nor a null record does anything; the counts checked below
    // are still 2 and 1.
    aust_thread_notify_give(nullptr);
    EXPECT_TRUE(g_log.empty());
    vTaskDelay(1);  // two takes pass without blocking
    // Each take returns the count it found and removes one.
    EXPECT_EQ(g_log, std::vector<std::string>({"low took 2", "low took 1"}));
    vTaskDelete(low);
  });
}

void give_in_critical_isr() {
  aust_port_enter_critical();
  aust_thread_notify_give(&g_target);
  // Noted after the give and before the exit, so it shows that the give left the mask in place.
  note("isr basepri " + std::to_string(__get_BASEPRI()));
  aust_port_exit_critical();
}

TEST_F(PortTest, TheInterruptMaskSurvivesAGiveInsideACriticalSection) {
  wire_irq(kTimerIrq, count_timer, 0x40);
  wire_irq(kI2sIrq, give_in_critical_isr, 0x30);
  run_kernel([this] {
    TaskHandle_t audio = start_taker("audio", 3);
    g_target.tid = audio;
    aust_task_enter_critical();
    board.cpu().raise(kTimerIrq);
    // The woken task is more urgent than this one, yet the switch has to wait until the section
    // closes.
    aust_thread_notify_give(&g_target);
    burn(10 * sim::kUs);
    EXPECT_EQ(__get_BASEPRI(), 0x30u);
    // Mask and nesting count are checked separately: a give that closed the section would change
    // both, one that only cleared the mask just the first.
    EXPECT_EQ(ulPortSimCriticalNesting(), 1u);
    EXPECT_EQ(g_isr_runs[1], 0);
    note("still masked");
    aust_task_exit_critical();  // the interrupt, then the woken task
    EXPECT_EQ(g_isr_runs[1], 1);

    // The second half repeats the give from an interrupt that opens its own section.
    board.cpu().raise(kI2sIrq);
    burn(sim::kUs);
    vTaskDelete(audio);
  }, 2, sim::kSec);
  // The mask is noted in decimal: 48 is 0x30. Each "audio took 1" follows the end of the section
  // in which its give was made.
  EXPECT_EQ(g_log, std::vector<std::string>({"still masked", "audio took 1", "isr basepri 48", "audio took 1"}));
}

// ---- recursive mutex ------------------------------------------------------------------

aust_mutex_t g_mutex;

TEST_F(PortTest, TheMutexIsRecursiveAndFreedByTheLastRelease) {
  run_kernel([] {
    g_mutex.m = xSemaphoreCreateRecursiveMutex();
    ASSERT_NE(g_mutex.m, nullptr);
    aust_mutex_acquire(&g_mutex);
    // The owner may take the mutex again without blocking, but then owes two releases.
    aust_mutex_acquire(&g_mutex);
    TaskHandle_t other;
    ASSERT_EQ(xTaskCreate(
                  [](void*) {
                    aust_mutex_acquire(&g_mutex);
                    note("other holds it");
                    aust_mutex_release(&g_mutex);
                    // A FreeRTOS task function must not return, so the task parks itself until the
                    // test deletes it.
                    vTaskSuspend(nullptr);
                  },
                  "Other", 512, nullptr, 3, &other),
              pdPASS);
    note("other waits");
    // One acquisition is still open, so the more urgent task stays blocked.
    aust_mutex_release(&g_mutex);
    note("released once");
    // Frees the mutex. The waiting task runs at once, and its entry comes before "released twice".
    aust_mutex_release(&g_mutex);
    note("released twice");
    vTaskDelete(other);
    vSemaphoreDelete(g_mutex.m);
  });
  EXPECT_EQ(g_log, std::vector<std::string>({"other waits", "released once", "other holds it", "released twice"}));
}

struct MutexMisuse {
  const char* name;
  void (*call)();
};
// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the record.
void PrintTo(const MutexMisuse& c, std::ostream* os) { *os << c.name; }

const MutexMisuse kMutexMisuses[] = {
    {"AcquireNullRecord", [] { aust_mutex_acquire(nullptr); }},
    {"AcquireNullHandle", [] { aust_mutex_acquire(&g_mutex); }},
    {"ReleaseNullRecord", [] { aust_mutex_release(nullptr); }},
    {"ReleaseNullHandle", [] { aust_mutex_release(&g_mutex); }},
};

class MutexMisuseTest : public zv_test::BoardTest, public ::testing::WithParamInterface<MutexMisuse> {};

TEST_P(MutexMisuseTest, StopsWithTheMutexAssertion) {
  // The two null-handle rows use the global record and depend on its handle being null here,
  // whichever test ran before.
  g_mutex.m = nullptr;
  assert_message(GetParam().call);
  // One expression covers all four rows. The record is tested first, so a null record is never
  // followed to its handle.
  EXPECT_EQ(board.cpu().last_assert().expression, "mutex && mutex->m");
}

INSTANTIATE_TEST_SUITE_P(Port, MutexMisuseTest, ::testing::ValuesIn(kMutexMisuses),
                         [](const ::testing::TestParamInfo<MutexMisuse>& info) {
                           // Becomes part of the test's name, so the names in the table must be
                           // unique and made of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

// ---- memory -----------------------------------------------------------------------------

TEST_F(PortTest, DtcmMemoryComesFromTheImagesSchedulerHeapAndSramFromTheCHeap) {
  run_kernel([] {
    const size_t free0 = xPortGetFreeHeapSize();
    void* p = aust_alloc_dtcm_memory(1000);
    ASSERT_NE(p, nullptr);
    // At least, not exactly: the heap adds its own block header and rounds the size up.
    EXPECT_GE(free0 - xPortGetFreeHeapSize(), 1000u);
    aust_free_dtcm_memory(p);
    EXPECT_EQ(xPortGetFreeHeapSize(), free0);
    // Larger than the image's heap: refused.
    EXPECT_EQ(aust_alloc_dtcm_memory(configTOTAL_HEAP_SIZE), nullptr);
    // The kernel reports the refusal through its failed-allocation hook. The refusal was wanted,
    // so the counter is set back afterwards.
    EXPECT_EQ(hooks().malloc_failed, 1);
    hooks().malloc_failed = 0;

    // The size just refused now succeeds and the kernel's free count stays the same, so this
    // memory comes from elsewhere.
    void* s = aust_alloc_sram_memory(configTOTAL_HEAP_SIZE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(xPortGetFreeHeapSize(), free0);
    aust_free_sram_memory(s);
  });
}

TEST_F(PortTest, NvmReadCopiesFromMram) {
  const uint8_t record[8] = {1, 2, 3, 4, 0xA5, 0x5A, 0, 0xFF};
  // The record is put straight into the memory model, so the read does not depend on the port's
  // own write.
  ASSERT_TRUE(board.mram().program(0x580000u, record, sizeof record));
  uint8_t out[8] = {};
  run_ok([&] { EXPECT_EQ(aust_nvm_read(0x580000u, out, sizeof out), 8u); });
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(record, record + 8));
}

// ---- MRAM write ------------------------------------------------------------------------

constexpr uint32_t kRecord = 0x580000u;
// The first and last words are distinctive, so a write that is cut short or shifted shows at
// either end. The alignment makes the source start on a 16-byte boundary.
alignas(16) const uint32_t kWords[8] = {0xC0FFEE01u, 2, 3, 4, 5, 6, 7, 0xC0FFEE08u};

class NvmWriteTest : public zv_test::BoardTest {
 protected:
  sim::PowerControl& power = board.add<sim::PowerControl>(board);
  sim::BootRom& bootrom = board.add<sim::BootRom>(board);

  void SetUp() override {
    board.itm().enable_for_test();
    // The most urgent line: only the master disable holds it off. It notes
    // whether the cache maintenance had happened when it ran.
    board.cpu().set_irq_handler(kUrgentIrq, [] {
      note("isr after " + std::to_string(sim::Board::get().cpu().cache_ops().size()) + " cache ops");
    });
    // Priority 0 cannot be held off by BASEPRI, so if the handler is delayed, the master disable
    // must be the cause.
    board.cpu().set_priority(kUrgentIrq, 0x00);
    board.cpu().enable(kUrgentIrq, true);
    g_log.clear();
  }

  // Writes with the ROM powered for the call only (so the write takes bus
  // time) and an interrupt falling due in the middle of it; notes the result
  // and the interrupt mask after the call.
  void write(uint32_t address, uint32_t size, bool masked_before) {
    run_ok([=, this] {
      zv_util_stdio_printf_init(zv_hal_itm_print);
      aust_set_log_lvl_mask(127);
      g_eCurROMPwrMode = ZV_HAL_PWRCTRL_ROM_AUTO;
      ASSERT_EQ(zv_hal_pwrctrl_rom_disable(), 0u);
      zv_hal_cachectrl_dcache_enable(false);
      // Cleared after the cache is switched on, so that only operations from the write itself are
      // counted.
      board.cpu().clear_cache_ops();
      const uint32_t state = masked_before ? zv_hal_interrupt_master_disable() : 0u;
      board.clock().after(1, [this] { board.cpu().raise(kUrgentIrq); });
      const uint32_t n = aust_nvm_write(address, reinterpret_cast<const uint8_t*>(kWords), size);
      // Noted before the saved state is put back, since the point is to see the mask exactly as
      // the call left it.
      note("result " + std::to_string(n) + " primask " + std::to_string(__get_PRIMASK()) + " rom calls " +
           std::to_string(bootrom.calls()));
      // In the masked case this is where the waiting interrupt finally runs, so its entry comes
      // after the result.
      zv_hal_interrupt_master_set(state);
    });
  }
};

TEST_F(NvmWriteTest, AWriteProgramsThroughTheBootRomWithInterruptsOffThenInvalidatesTheRange) {
  write(kRecord, sizeof kWords, false);
  // The interrupt came due during the write and ran once the state was back,
  // after the cache maintenance.
  EXPECT_EQ(g_log, std::vector<std::string>({"isr after 1 cache ops", "result 32 primask 0 rom calls 1"}));
  EXPECT_EQ(board.mram().word(kRecord), 0xC0FFEE01u);
  EXPECT_EQ(board.mram().word(kRecord + 28), 0xC0FFEE08u);
  // The ROM is given a word offset from the start of MRAM at 0x400000: 0x180000 bytes become word
  // 0x60000, and 32 bytes become 8 words.
  EXPECT_EQ(bootrom.last_word_offset(), (kRecord - 0x400000u) / 4u);
  EXPECT_EQ(bootrom.last_word_count(), 8u);
  EXPECT_FALSE(power.rom_powered());
  // The range ends where the data ends: 32 bytes from the record's start, invalidated in one
  // operation.
  EXPECT_EQ(sim::cache_ranges(board.cpu().cache_ops()),
            (std::vector<sim::CacheRange>{{sim::CacheOpKind::DInvalidateLine, kRecord, kRecord + 32, 1}}));
  EXPECT_TRUE(board.itm().lines().empty());
}

TEST_F(NvmWriteTest, AWriteInsideAMaskedSectionLeavesInterruptsMasked) {
  write(kRecord, 16, true);
  // The entries are the other way round from the unmasked case, and primask is still 1 after the
  // call.
  EXPECT_EQ(g_log, std::vector<std::string>({"result 16 primask 1 rom calls 1", "isr after 1 cache ops"}));
  EXPECT_EQ(board.mram().word(kRecord + 12), 4u);
  // The word just past the 16 bytes still reads as erased.
  EXPECT_EQ(board.mram().word(kRecord + 16), 0xFFFFFFFFu);
}

TEST_F(NvmWriteTest, AFailedWriteIsLoggedWithTheResultAndStillInvalidatesAndRestores) {
  bootrom.set_failure(5);
  write(kRecord, sizeof kWords, false);
  // A failure returns 0 bytes, but the interrupt still finds one cache operation done and primask
  // is back at 0.
  EXPECT_EQ(g_log, std::vector<std::string>({"isr after 1 cache ops", "result 0 primask 0 rom calls 1"}));
  EXPECT_EQ(sim::cache_ranges(board.cpu().cache_ops()),
            (std::vector<sim::CacheRange>{{sim::CacheOpKind::DInvalidateLine, kRecord, kRecord + 32, 1}}));
  // A request the program operation refuses (not 16-byte aligned) fails the
  // same way without reaching the ROM.
  bootrom.set_failure(0);
  write(kRecord + 4, 16, false);
  // Still the call from the first write: the misaligned address was refused before the ROM was
  // entered.
  EXPECT_EQ(bootrom.calls(), 1u);
  // The log shows the codes in decimal, hence the conversion from hex. Both writes have added a
  // line, the refused one included.
  EXPECT_EQ(board.itm().lines(), std::vector<std::string>({
                                     "nvm_mgmt: marm write failed " + std::to_string(0x08000105),
                                     "nvm_mgmt: marm write failed " + std::to_string(0x08000140),
                                 }));
}

// ---- print lock ---------------------------------------------------------------------------

bool g_slow_print;
int g_overwritten;

// A print that takes 3 ms the first time (as a long line on the trace port
// would), noting when it begins and ends and whether its text changed.
void slow_capture(char* s) {
  // Takes a copy at the start, because the text passed in may be overwritten by another print
  // while this one is busy.
  const std::string text = s;
  note("begin " + text);
  if (g_slow_print) {
    // Cleared before the time is spent, so a print arriving in the middle is captured quickly and
    // does not wait 3 ms itself.
    g_slow_print = false;
    burn(3 * sim::kMs);
  }
  // Compares contents, not pointers: a difference means another print reached the buffer before
  // this one had finished.
  if (text != s) {
    g_overwritten++;
  }
  note("end " + text);
}

class PrintLockTest : public PortTest {
 protected:
  void SetUp() override {
    PortTest::SetUp();
    // The first print of a test uses the flag up, so it is set again for each one.
    g_slow_print = true;
    g_overwritten = 0;
  }

  // With the lock installed, the test task prints "low" slowly while a more
  // urgent task running high wakes one tick later, in the middle of it.
  void print_low_under(TaskFunction_t high) {
    run_kernel([high] {
      ASSERT_EQ(aust_print_lock_install(), 0);
      zv_util_stdio_printf_init(slow_capture);
      aust_set_log_lvl_mask(127);
      TaskHandle_t task;
      // Created before the print starts: it is more urgent than the test task, so it runs straight
      // away to its one-tick delay and is waiting when "low" begins.
      ASSERT_EQ(xTaskCreate(high, "High", 512, nullptr, 3, &task), pdPASS);
      zv_util_stdio_printf("low");
      // Gives the urgent task time to finish its own work before it is deleted.
      vTaskDelay(1);
      vTaskDelete(task);
    });
  }
};

TEST_F(PrintLockTest, AMoreUrgentTaskWaitsForATaskPrintInProgress) {
  print_low_under([](void*) {
    vTaskDelay(1);
    // Level 6 is enabled by the mask of 127. The task wakes during the slow print and has to block
    // here until the lock is released.
    aust_log_printf(6, "high");
    vTaskSuspend(nullptr);
  });
  EXPECT_EQ(g_log, std::vector<std::string>({"begin low", "end low", "begin high", "end high"}));
  // Holding the lock also protects the text: the waiting print did not format its own over it.
  EXPECT_EQ(g_overwritten, 0);
}

void print_isr() { zv_util_stdio_printf("isr"); }

TEST_F(PrintLockTest, InterruptsAndCriticalSectionsPrintWithoutWaitingForTheLock) {
  wire_irq(kTimerIrq, print_isr, 0x40);
  // Due 500 us into the run, which falls inside the slow print and before the other task wakes.
  board.clock().at(500 * sim::kUs, [this] { board.cpu().raise(kTimerIrq); });
  print_low_under([](void*) {
    vTaskDelay(1);
    aust_task_enter_critical();
    // A task must not block inside a critical section, so this print goes ahead while the lock is
    // held by the low task.
    zv_util_stdio_printf("critical");
    aust_task_exit_critical();
    vTaskSuspend(nullptr);
  });
  // Neither waits for the low task's print (their text may mix into it).
  EXPECT_EQ(g_log, std::vector<std::string>(
                       {"begin low", "begin isr", "end isr", "begin critical", "end critical", "end low"}));
}

}  // namespace
