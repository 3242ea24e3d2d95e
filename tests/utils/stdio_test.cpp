// The print engine's conversions, the shared print buffer's bound, the print
// path to the ITM, and the serialisation of task-level prints.
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>
#include <string>

#include "../mcu/lumtarKx/hal/chip_fixture.h"
#include "cpu/cpu.h"
#include "cpu/sim_hooks.h"
#include "zv_hal_itm.h"
#include "zv_util_stdio.h"

namespace {

using zv_test::ChipTest;

// Formats through the bounded engine without the compiler's printf checks, so
// the table can hold the engine's own syntax.
std::string fmt(const char* f, ...) {
  char buf[256];
  va_list a;
  va_start(a, f);
  uint32_t n = zv_util_stdio_vsnprintf(buf, sizeof buf, f, a);
  va_end(a);
  EXPECT_EQ(n, std::strlen(buf));
  return buf;
}

TEST(PrintEngine, Integers) {
  EXPECT_EQ(fmt("%5d", -42), "  -42");
  EXPECT_EQ(fmt("%05d", -42), "-0042");
  EXPECT_EQ(fmt("%d", INT_MIN), "-2147483648");
  EXPECT_EQ(fmt("%012d", INT_MIN), "-02147483648");
  EXPECT_EQ(fmt("%i|%d|%u", -1, 0, 0u), "-1|0|0");
  EXPECT_EQ(fmt("%u", 4294967295u), "4294967295");
  EXPECT_EQ(fmt("%x %X", 255u, 255u), "ff FF");
  EXPECT_EQ(fmt("%08X", 0xBEEFu), "0000BEEF");
  EXPECT_EQ(fmt("%-5d|", 42), "42|");  // no padding with '-'
  EXPECT_EQ(fmt("%ld", 7L), "7");
  EXPECT_EQ(fmt("%3d", 12345), "12345");
  EXPECT_EQ(fmt("%llu", 1ull << 40), "1099511627776");
  EXPECT_EQ(fmt("%llu", UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(fmt("%lld", INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(fmt("%llX", 0x123456789ABCDEFull), "123456789ABCDEF");
  EXPECT_EQ(fmt("%lld|%d", -5ll, 6), "-5|6");  // a 64-bit argument takes two slots
}

TEST(PrintEngine, DecimalDigitsMatchAReference) {
  std::mt19937_64 rng(12345);
  std::vector<uint64_t> values;
  uint64_t p = 1;
  for (int i = 0; i < 20; ++i, p *= 10) {
    values.insert(values.end(), {p - 1, p, p + 1});
  }
  for (int i = 0; i < 2000; ++i) {
    values.push_back(rng() >> (rng() % 64));
  }
  for (uint64_t v : values) {
    ASSERT_EQ(fmt("%llu", v), std::to_string(v));
  }
}

TEST(PrintEngine, StringsCharactersAndOtherConversions) {
  EXPECT_EQ(fmt("%6s", "ab"), "    ab");
  EXPECT_EQ(fmt("%-6s|", "ab"), "ab    |");
  EXPECT_EQ(fmt("%1s", "abc"), "abc");
  EXPECT_EQ(fmt("[%s]", static_cast<const char*>(nullptr)), "[]");
  EXPECT_EQ(fmt("%c%5c", 0x141, 'x'), "Ax");  // low byte; width ignored
  EXPECT_EQ(fmt("%q"), "q");
  EXPECT_EQ(fmt("100%%"), "100%");
  EXPECT_EQ(fmt("100%"), "100");  // a lone '%' at the end
}

TEST(PrintEngine, Floats) {
  struct Case {
    const char* f;
    double v;
    const char* out;
  };
  const Case cases[] = {
      {"%f", 1.0, "1.0"},           {"%.3f", 1.0, "1.0"},        {"%f", -2.5, "-2.500000"},
      {"%f", 0.5, "0.500000"},      {"%.1f", 3.25, "3.3"},       {"%.1f", 9.96, "10.0"},
      {"%f", 3e10, "#.#"},          {"%f", -3e10, "#.#"},        {"%f", 0.0, "0.0"},
      {"%f", 1e-8, "0.0"},          {"%.2f", 0.125, "0.13"},     {"%.2f", -0.995, "-1.00"},
      {"%10f", 1.5, "1.500000"},    {"%F", 100.25, "100.250000"}, {"%f", 0.1, "0.100000"},
      {"%.30f", 0.5, "0.50000000000000000"},  // the text stops at 19 characters
      {"%f", 2147483520.0, "2147483520.0"},   {"%f", 2147483648.0, "#.#"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt(c.f, c.v), c.out) << c.f << " " << c.v;
  }
}

TEST(PrintEngine, BoundedFormatCutsAtTheBuffer) {
  char buf[8];
  auto bounded = [&](uint32_t size, const char* f, ...) {
    va_list a;
    va_start(a, f);
    uint32_t n = zv_util_stdio_vsnprintf(buf, size, f, a);
    va_end(a);
    return n;
  };
  EXPECT_EQ(bounded(sizeof buf, "hello %s", "world"), 7u);
  EXPECT_STREQ(buf, "hello w");
  EXPECT_EQ(bounded(sizeof buf, "%5000d", 1), 7u);
  EXPECT_STREQ(buf, "       ");
  buf[0] = 'z';
  EXPECT_EQ(bounded(0, "abc"), 0u);
  EXPECT_EQ(buf[0], 'z');
  auto counted = [](const char* f, ...) {
    va_list a;
    va_start(a, f);
    uint32_t n = zv_util_stdio_vsprintf(nullptr, f, a);
    va_end(a);
    return n;
  };
  EXPECT_EQ(counted("%s %d", "abc", -12), 7u);
}

std::string g_printed;
uint32_t g_print_calls = 0;
void capture(char* s) {
  g_printed += s;
  ++g_print_calls;
}

TEST_F(ChipTest, PrintfNeedsAPrintFunction) {
  board.itm().enable_for_test();
  run_ok([] {
    EXPECT_EQ(zv_util_stdio_printf("x%d", 1), 0u);
  });
  EXPECT_TRUE(board.itm().raw().empty());
}

TEST_F(ChipTest, PrintfReachesTheItmAndCutsLongText) {
  std::string long_arg(2000, 'a');
  uint32_t n = 0;
  run_ok([&] {
    zv_hal_itm_enable();
    zv_util_stdio_printf_init(zv_hal_itm_print);
    EXPECT_EQ(zv_util_stdio_printf("hello %d\n", 5), 8u);
    n = zv_util_stdio_printf("%s", long_arg.c_str());
    zv_util_stdio_terminal_clear();
  });
  EXPECT_EQ(n, 1023u);
  ASSERT_GE(board.itm().lines().size(), 2u);
  EXPECT_EQ(board.itm().lines()[0], "hello 5");
  EXPECT_EQ(board.itm().lines()[1], std::string(1023, 'a'));
  EXPECT_EQ(board.itm().lines().size(), 1u + 18u);
}

// A lock that tells a test what happened and, when taken while held, lets the
// holder run on (as a scheduler blocks the more urgent task until the
// holder gives the lock back).
sim_fiber_t* g_low = nullptr;
sim_fiber_t* g_high = nullptr;
bool g_held = false;
bool g_waiting = false;
int g_lock_calls = 0;
int g_capture_step = 0;

void test_lock() {
  ++g_lock_calls;
  if (g_held) {
    g_waiting = true;
    sim_fiber_switch(g_low);
  }
  g_held = true;
}
void test_unlock() {
  g_held = false;
  if (g_waiting) {
    g_waiting = false;
    sim_fiber_switch(g_high);
  }
}
// The low task is preempted in the middle of its print: the high task runs.
void preempting_capture(char* s) {
  if (g_capture_step++ == 0) {
    sim_fiber_switch(g_high);
  }
  g_printed += s;
  g_printed += '|';
}
void high_task(void*) {
  zv_util_stdio_printf("high %d", 2);
  sim_fiber_switch(g_low);
}

class PrintLockTest : public ChipTest {
 protected:
  void SetUp() override {
    g_printed.clear();
    g_print_calls = 0;
    g_lock_calls = 0;
    g_capture_step = 0;
    g_held = g_waiting = false;
  }
};

TEST_F(PrintLockTest, TaskPrintsAreSerialisedInTheSharedBuffer) {
  run_ok([] {
    g_low = sim_fiber_current();
    g_high = sim_fiber_create(high_task, nullptr, 0, "high");
    zv_util_stdio_printf_init(preempting_capture);
    zv_util_stdio_printf_lock_set(test_lock, test_unlock);
    zv_util_stdio_printf("low %d", 1);
    sim_fiber_delete(g_high);
  });
  // The low task's text was intact when it resumed, then the high task printed.
  EXPECT_EQ(g_printed, "low 1|high 2|");
  EXPECT_EQ(g_lock_calls, 2);
  EXPECT_FALSE(g_held);
}

void isr_print() { zv_util_stdio_printf("isr"); }

TEST_F(PrintLockTest, InterruptPrintsTakeNoLock) {
  board.cpu().set_irq_handler(20, isr_print);
  run_ok([] {
    zv_util_stdio_printf_init(capture);
    zv_util_stdio_printf_lock_set(test_lock, test_unlock);
    NVIC_EnableIRQ(20);
    NVIC_SetPendingIRQ(20);
    EXPECT_EQ(g_lock_calls, 0);
    zv_util_stdio_printf("task");
    EXPECT_EQ(g_lock_calls, 1);
    zv_util_stdio_printf_lock_set(test_lock, nullptr);  // half a pair installs nothing
    zv_util_stdio_printf("again");
    EXPECT_EQ(g_lock_calls, 1);
  });
  EXPECT_EQ(g_printed, "isrtaskagain");
}

}  // namespace
