// GPIO: pad words behind the pad key, extended-pad code mapping, pin
// validation, interrupt enables and dispatch order.
#include <string>
#include <vector>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "zv_hal_gpio.h"

namespace {

using zv_test::ChipTest;

// Handlers are plain function pointers and cannot reach the fixture, so the call log is global.
// Each handler gets its label through the argument, and the order of the entries is the order of
// the calls.
std::vector<std::string> g_calls;
void record(void* arg) { g_calls.push_back(static_cast<const char*>(arg)); }

class GpioTest : public ChipTest {
 protected:
  // The log outlives each fixture object, so entries from an earlier test would show up in the
  // next one's comparison if it were not emptied here.
  void SetUp() override { g_calls.clear(); }
};

// Builds a configuration from a raw pad word through the _u32 member, so tests can state exact
// bits.
zv_hal_gpio_pincfg_t cfg(uint32_t v) {
  zv_hal_gpio_pincfg_t c;
  c._u32 = v;
  return c;
}

TEST_F(GpioTest, NamedWordsAndFieldLayout) {
  EXPECT_EQ(zv_hal_gpio_pincfg_output._u32, 0x183u);
  // 0xE000 is 7 in the three pull-up bits that start at bit 13, which is what the field check
  // after it reads back.
  EXPECT_EQ(zv_hal_gpio_pincfg_pulledup_disabled._u32, 0xE083u);
  EXPECT_EQ(zv_hal_gpio_pincfg_pulledup_disabled.ePullup, 7u);
  zv_hal_gpio_pincfg_t c = cfg(0);
  c.eDeeperSleepCfg = 7;
  EXPECT_EQ(c._u32, 0x70000000u);
  // 0x4600 is 0x4000 + 0x400 + 0x200: 2 in the pull-up field from bit 13, 1 in the drive field
  // from bit 10 and 2 in the output field from bit 8.
  c = cfg(0x4600);  // open drain, 0.5x, 1.5 kOhm
  EXPECT_EQ(c.eGPOutCfg, 2u);
  EXPECT_EQ(c.eDriveStrength, 1u);
  EXPECT_EQ(c.ePullup, 2u);
}

TEST_F(GpioTest, PinConfigWritesBehindThePadKey) {
  run_ok([] { EXPECT_EQ(zv_hal_gpio_pinconfig(24, zv_hal_gpio_pincfg_output), 0u); });
  EXPECT_EQ(gpio.pincfg(24), 0x183u);
  EXPECT_EQ(board.bus().peek(ZV_HAL_GPIO_PADKEY), 0u);  // locked again
  // A write without the key has no effect.
  run_ok([] { hw_reg_write32(ZV_HAL_GPIO_PINCFG(24), 0x3); });
  EXPECT_EQ(gpio.pincfg(24), 0x183u);
  // Exactly one write was dropped, the direct one. This also shows that the library's own write
  // went through while the key was set.
  EXPECT_EQ(gpio.locked_writes(), 1u);
}

TEST_F(GpioTest, ConfigurationValidation) {
  struct Case {
    uint32_t pin;
    uint32_t word;
    uint32_t result;
    uint32_t stored;  // when accepted
  };
  // The rows for pin 0 build on each other. The first stores 0x4003 for pull-up code 6, and the
  // refused code 4 after it must leave exactly that word in the pad.
  const Case cases[] = {
      {120, 0x3, ZV_HAL_STATUS_OUT_OF_RANGE, 0},
      {0, 0x3 | (6u << 13), 0, 0x3 | (2u << 13)},  // extended pad: pull-up 6 stored as 2
      {0, 0x3 | (4u << 13), ZV_HAL_STATUS_INVALID_OPERATION, 0},
      {0, 0x3 | (1u << 13), 0, 0x3 | (1u << 13)},
      {0, 0x3 | (6u << 28), 0, 0x3 | (2u << 28)},  // extended pad: deeper sleep 6 stored as 2
      {0, 0x3 | (3u << 28), ZV_HAL_STATUS_INVALID_OPERATION, 0},
      {10, 0x3 | (1u << 28), ZV_HAL_STATUS_INVALID_OPERATION, 0},  // not in the deeper-sleep table
      {40, 0x3 | (5u << 28) | (4u << 13), 0, 0x3 | (5u << 28) | (4u << 13)},  // normal pad: any code
  };
  for (const Case& c : cases) {
    // A refused call must not touch the pad, so the old word is kept for comparison. Pin 120 is
    // past the last pad and has no word to read.
    uint32_t before = c.pin < 120 ? gpio.pincfg(c.pin) : 0;
    uint32_t r = 99;
    run_ok([&] { r = zv_hal_gpio_pinconfig(c.pin, cfg(c.word)); });
    EXPECT_EQ(r, c.result) << "pin " << c.pin << " word " << std::hex << c.word;
    if (c.pin < 120) {
      EXPECT_EQ(gpio.pincfg(c.pin), c.result == 0 ? c.stored : before);
    }
  }
}

TEST_F(GpioTest, ReadBackMapsExtendedPadCodes) {
  run_ok([] {
    // Both codes are stored as 2 on this extended pad, so getting 6 back means that the read
    // reverses the mapping. Pin 40 shows that a stored 2 is left alone on a normal pad.
    ASSERT_EQ(zv_hal_gpio_pinconfig(0, cfg(0x3 | (6u << 13) | (6u << 28))), 0u);
    zv_hal_gpio_pincfg_t back = cfg(0);
    EXPECT_EQ(zv_hal_gpio_pinconfig_get(0, &back), 0u);
    EXPECT_EQ(back.ePullup, 6u);
    EXPECT_EQ(back.eDeeperSleepCfg, 6u);
    ASSERT_EQ(zv_hal_gpio_pinconfig(40, cfg(0x3 | (2u << 13))), 0u);  // normal pad: 2 stays 2
    EXPECT_EQ(zv_hal_gpio_pinconfig_get(40, &back), 0u);
    EXPECT_EQ(back.ePullup, 2u);
    EXPECT_EQ(zv_hal_gpio_pinconfig_get(120, &back), ZV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(zv_hal_gpio_pinconfig_get(1, nullptr), ZV_HAL_STATUS_INVALID_ARG);
  });
}

TEST_F(GpioTest, StateReadValidatesPinAndType) {
  gpio.set_input(33, true);
  run_ok([] {
    // A valid read gives 0 or 1, so a leftover 7 would show that the call succeeded without
    // writing the result.
    uint32_t v = 7;
    ASSERT_EQ(zv_hal_gpio_pinconfig(33, cfg(0x13)), 0u);  // GPIO, input enabled
    EXPECT_EQ(zv_hal_gpio_state_read(33, ZV_HAL_GPIO_INPUT_READ, &v), 0u);
    EXPECT_EQ(v, 1u);
    // Register 0 covers pins 0 to 31, so pin 28 is bit 28. The output read follows the set and
    // clear registers even though this pad was never configured here.
    hw_reg_write32(ZV_HAL_GPIO_WTS(0), 1u << 28);  // the board's SWO park
    EXPECT_EQ(zv_hal_gpio_state_read(28, ZV_HAL_GPIO_OUTPUT_READ, &v), 0u);
    EXPECT_EQ(v, 1u);
    hw_reg_write32(ZV_HAL_GPIO_WTC(0), 1u << 28);
    EXPECT_EQ(zv_hal_gpio_state_read(28, ZV_HAL_GPIO_OUTPUT_READ, &v), 0u);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(zv_hal_gpio_state_read(28, ZV_HAL_GPIO_ENABLE_READ, &v), 0u);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(zv_hal_gpio_state_read(130, ZV_HAL_GPIO_INPUT_READ, &v), ZV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(zv_hal_gpio_state_read(3, (zv_hal_gpio_read_type_e)3, &v), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_gpio_state_read(3, ZV_HAL_GPIO_INPUT_READ, nullptr), ZV_HAL_STATUS_INVALID_ARG);
  });
}

TEST_F(GpioTest, InterruptControlSetsTheChannelsEnables) {
  run_ok([] {
    // Pin 35 is bit 3 of word 1. The argument's type depends on the command: a pin number for the
    // single-pin one, a four-word mask for the mask ones.
    uint32_t pin = 35;
    EXPECT_EQ(zv_hal_gpio_interrupt_control(ZV_HAL_GPIO_INT_CHANNEL_BOTH, ZV_HAL_GPIO_INT_CTRL_INDV_ENABLE, &pin), 0u);
    pin = 120;
    EXPECT_EQ(zv_hal_gpio_interrupt_control(ZV_HAL_GPIO_INT_CHANNEL_0, ZV_HAL_GPIO_INT_CTRL_INDV_ENABLE, &pin),
              ZV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(zv_hal_gpio_interrupt_control(ZV_HAL_GPIO_INT_CHANNEL_0, (zv_hal_gpio_int_ctrl_e)4, &pin),
              ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_gpio_interrupt_control((zv_hal_gpio_int_channel_e)3, ZV_HAL_GPIO_INT_CTRL_INDV_ENABLE, &pin),
              ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_gpio_interrupt_control(ZV_HAL_GPIO_INT_CHANNEL_0, ZV_HAL_GPIO_INT_CTRL_INDV_ENABLE, nullptr),
              ZV_HAL_STATUS_INVALID_ARG);
    // The mask names pins 0, 95 and 96 to 119, the last of which is the chip's highest pin.
    zv_hal_gpio_mask_t m = {{0x1u, 0x0u, 0x80000000u, 0x00FFFFFFu}};
    EXPECT_EQ(zv_hal_gpio_interrupt_control(ZV_HAL_GPIO_INT_CHANNEL_1, ZV_HAL_GPIO_INT_CTRL_MASK_ENABLE, &m), 0u);
    // This clears pin 35 (word 1, bit 3) and pin 96 (word 3, bit 0) on both channels, so channel
    // 1's word 3 goes from 0x00FFFFFF to 0x00FFFFFE.
    zv_hal_gpio_mask_t off = {{0, 0x8u, 0, 0x1u}};
    EXPECT_EQ(zv_hal_gpio_interrupt_control(ZV_HAL_GPIO_INT_CHANNEL_BOTH, ZV_HAL_GPIO_INT_CTRL_MASK_DISABLE, &off), 0u);
  });
  EXPECT_EQ(gpio.int_enable(0, 1), 0u);        // pin 35 cleared again by the mask
  EXPECT_EQ(gpio.int_enable(1, 1), 0u);
  EXPECT_EQ(gpio.int_enable(0, 0), 0u);        // channel 1's mask left channel 0 alone
  EXPECT_EQ(gpio.int_enable(1, 0), 0x1u);
  EXPECT_EQ(gpio.int_enable(1, 2), 0x80000000u);
  EXPECT_EQ(gpio.int_enable(1, 3), 0x00FFFFFEu);
}

TEST_F(GpioTest, ServiceCallsHandlersLowestBitFirstAndReportsEmptySlots) {
  // The labels are static because the library keeps the pointers after registration.
  static char h35[] = "pin35", h52[] = "pin52", h40[] = "pin40ch1";
  uint32_t r1 = 99, r2 = 99;
  run_ok([&] {
    // Pin 52 is registered before pin 35, so the expected order of calls can come from the bit
    // numbers alone and not from the order of registration.
    EXPECT_EQ(zv_hal_gpio_interrupt_register(ZV_HAL_GPIO_INT_CHANNEL_0, 52, record, h52), 0u);
    EXPECT_EQ(zv_hal_gpio_interrupt_register(ZV_HAL_GPIO_INT_CHANNEL_0, 35, record, h35), 0u);
    EXPECT_EQ(zv_hal_gpio_interrupt_register(ZV_HAL_GPIO_INT_CHANNEL_1, 40, record, h40), 0u);
    r1 = zv_hal_gpio_interrupt_service(57, (1u << 20) | (1u << 3));
    r2 = zv_hal_gpio_interrupt_service(57, (1u << 8) | (1u << 5) | (1u << 3));  // bit 5 has no handler
    EXPECT_EQ(zv_hal_gpio_interrupt_service(126, 1u << 8), 0u);
  });
  EXPECT_EQ(r1, 0u);
  EXPECT_EQ(r2, ZV_HAL_STATUS_INVALID_OPERATION);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"pin35", "pin52", "pin35", "pin40ch1"}));
}

TEST_F(GpioTest, LinesAndPinsOutsideTheChipAreRefused) {
  run_ok([] {
    uint32_t s = 0;
    for (uint32_t line : {55u, 60u, 62u, 63u, 124u, 129u, 131u}) {
      EXPECT_EQ(zv_hal_gpio_interrupt_irq_status_get(line, false, &s), ZV_HAL_STATUS_INVALID_ARG) << line;
      EXPECT_EQ(zv_hal_gpio_interrupt_irq_clear(line, 1u), ZV_HAL_STATUS_INVALID_ARG) << line;
      // Serving a wrong line reports OUT_OF_RANGE, while reading or clearing its status reports
      // INVALID_ARG.
      EXPECT_EQ(zv_hal_gpio_interrupt_service(line, 1u), ZV_HAL_STATUS_OUT_OF_RANGE) << line;
    }
    EXPECT_EQ(zv_hal_gpio_interrupt_irq_status_get(59, false, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_gpio_interrupt_irq_status_get(128, false, &s), 0u);
    EXPECT_EQ(zv_hal_gpio_interrupt_register(ZV_HAL_GPIO_INT_CHANNEL_0, 200, record, nullptr),
              ZV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(zv_hal_gpio_interrupt_register((zv_hal_gpio_int_channel_e)3, 5, record, nullptr),
              ZV_HAL_STATUS_INVALID_ARG);
  });
}

char g_button[] = "button";
// The board's dispatch: read the enabled pending bits, clear them, serve them.
void gpio0_isr() {
  uint32_t status = 0;
  zv_hal_gpio_interrupt_irq_status_get(56, true, &status);
  // Clearing comes before serving, so an edge that arrives while a handler runs sets the bit again
  // and is not lost.
  zv_hal_gpio_interrupt_irq_clear(56, status);
  zv_hal_gpio_interrupt_service(56, status);
}

TEST_F(GpioTest, AnEdgeOnAnEnabledPinRunsItsHandler) {
  board.cpu().set_irq_handler(56, gpio0_isr);
  run_ok([] {
    zv_hal_gpio_pincfg_t c = cfg(0x13);  // GPIO, input enabled
    c.eIntDir = ZV_HAL_GPIO_PIN_INTDIR_LO2HI;
    ASSERT_EQ(zv_hal_gpio_pinconfig(18, c), 0u);
    uint32_t pin = 18;
    zv_hal_gpio_interrupt_register(ZV_HAL_GPIO_INT_CHANNEL_0, 18, record, g_button);
    zv_hal_gpio_interrupt_control(ZV_HAL_GPIO_INT_CHANNEL_0, ZV_HAL_GPIO_INT_CTRL_INDV_ENABLE, &pin);
    // The interrupt line is enabled last, when the edge direction, the handler and the pin's own
    // enable are already set.
    NVIC_EnableIRQ(56);
  });
  gpio.set_input(18, true);
  // The edge is raised between two runs, so the CPU has to run again, if just for one instruction,
  // to take the interrupt.
  run_ok([] { __NOP(); });
  gpio.set_input(18, false);  // a falling edge: not this pin's direction
  run_ok([] { __NOP(); });
  EXPECT_EQ(g_calls, (std::vector<std::string>{"button"}));
  // The handler cleared the status bit and the falling edge did not set it again, so nothing is
  // left to raise the line.
  EXPECT_EQ(gpio.int_status(0, 0), 0u);
  EXPECT_FALSE(board.cpu().pending(56));
}

}  // namespace
