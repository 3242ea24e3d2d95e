// I2C/SPI master: handle rules, I2C rates and the SPI clock selection,
// transfer refusals, I2C writes and reads against the codec and amplifier
// register files (one- and two-byte register addresses, books and pages,
// transfers larger than the FIFO), no acknowledge with the bus recovery,
// arbitration loss, a stuck bus ending in a bounded time-out, and power
// control with retention.
#include <cstring>
#include <vector>

#include "chip_fixture.h"
#include "hw/reg.h"
#include "sim/models/audio_chips.h"
#include "sim/models/iom.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_gpio.h"
#include "zv_hal_iom.h"

namespace {

// The tests drive the HAL's IOM calls against simulated chips and judge them from three sides: the
// returned status, the master's own registers, and what the chip models recorded. Most bodies run
// inside run_ok, and facts gathered there, such as elapsed time or watched register writes, are
// kept in locals declared outside it and checked afterwards. A handle goes through initialise,
// wake, configure and enable before it carries transfers, and open_bus packs those steps for the
// tests that start from a working bus. Times are simulated board time, not host time.
constexpr uint32_t kBase = ZV_HAL_IOM_BASE(1);

using zv_test::clock_holders;

// Both buffer pointers get the same address, so the direction field alone decides whether the
// buffer is read or filled. Taking void* lets the tests pass byte arrays where the descriptor
// wants word pointers. Fields not set here stay zero from the initialiser.
zv_hal_iom_transfer_t xfer(uint32_t dev, uint32_t instr_len, uint64_t instr, zv_hal_iom_dir_e dir, void* buf,
                           uint32_t n) {
  zv_hal_iom_transfer_t t = {};
  t.uPeerInfo.ui32I2CDevAddr = dev;
  t.ui32InstrLen = instr_len;
  t.ui64Instr = instr;
  t.eDirection = dir;
  t.ui32NumBytes = n;
  t.pui32TxBuffer = static_cast<uint32_t*>(buf);
  t.pui32RxBuffer = static_cast<uint32_t*>(buf);
  t.ui8Priority = 1;
  return t;
}

// Member order matters: the chip models take iom as a constructor argument, and C++ builds members
// in declaration order, so iom has to stay above them. GoogleTest makes a new fixture for each
// test, so a test may edit cfg without affecting the next.
class IomTest : public zv_test::ChipTest {
 protected:
  sim::Iom& iom = board.add<sim::Iom>(board, 1u);
  sim::Adau1777& codec = board.add<sim::Adau1777>(iom);
  sim::Ssm6515& amp = board.add<sim::Ssm6515>(iom, sim::Ssm6515::kFirst);
  sim::Tas2560& tas = board.add<sim::Tas2560>(iom, sim::Tas2560::kFirst);
  zv_hal_iom_config_t cfg = {400000u, nullptr, 0u, ZV_HAL_IOM_I2C_MODE, ZV_HAL_IOM_SPI_MODE_0,
                             ZV_HAL_IOM_PREFER_SYMMETRICAL_DC, {}};
  void* h = nullptr;

  // The drivers' order: initialise, wake, configure, enable; pins as the
  // board routes them.
  void open_bus() {
    // A failing ASSERT leaves open_bus only, and the calling test body carries on. When several
    // tests fail together, look first for a failure reported from these lines.
    ASSERT_EQ(zv_hal_gpio_pinconfig(8, zv_hal_gpio_pincfg_t{0x4201u}), 0u);
    ASSERT_EQ(zv_hal_gpio_pinconfig(9, zv_hal_gpio_pincfg_t{0x4201u}), 0u);
    ASSERT_EQ(zv_hal_iom_initialize(1, &h), 0u);
    ASSERT_EQ(zv_hal_iom_power_ctrl(h, ZV_HAL_SYSCTRL_WAKE, false), 0u);
    ASSERT_EQ(zv_hal_iom_configure(h, &cfg), 0u);
    ASSERT_EQ(zv_hal_iom_enable(h), 0u);
  }
};

TEST_F(IomTest, HandleRules) {
  run_ok([&] {
    // The index is judged before the pointer: module 6 with a null pointer reports the range
    // error, while module 1 with the same null pointer reports the argument error.
    EXPECT_EQ(zv_hal_iom_initialize(6, nullptr), ZV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(zv_hal_iom_initialize(1, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    ASSERT_EQ(zv_hal_iom_initialize(1, &h), 0u);
    void* again = nullptr;
    // Module 1 is still held through h, so a second initialise is refused until the handle is
    // given back.
    EXPECT_EQ(zv_hal_iom_initialize(1, &again), ZV_HAL_STATUS_INVALID_OPERATION);
    ASSERT_EQ(zv_hal_iom_uninitialize(h), 0u);
    zv_hal_iom_transfer_t t = xfer(0x36, 0, 0, ZV_HAL_IOM_TX, nullptr, 0);
    // uninitialize takes the handle by value, so h still holds its old address here. The loop thus
    // covers both a null handle and a released one, and each call has to recognise the latter as
    // no longer valid.
    for (void* bad : {static_cast<void*>(nullptr), h}) {
      EXPECT_EQ(zv_hal_iom_configure(bad, &cfg), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_iom_enable(bad), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_iom_disable(bad), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_iom_power_ctrl(bad, ZV_HAL_SYSCTRL_WAKE, false), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_iom_blocking_transfer(bad, &t), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_iom_uninitialize(bad), ZV_HAL_STATUS_INVALID_HANDLE);
    }
  });
}

TEST_F(IomTest, ClockSettingsOfBothModes) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_iom_initialize(1, &h), 0u);
    // A marker value goes in first, so the read after the refused 200 kHz request proves that a
    // rejected rate leaves the clock register as it was.
    hw_reg_write32(kBase + ZV_HAL_IOM_CLKCFG, 0x12345678u);
    cfg.ui32ClockFreq = 200000u;
    EXPECT_EQ(zv_hal_iom_configure(h, &cfg), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_IOM_CLKCFG), 0x12345678u);
    cfg.ui32ClockFreq = 400000u;
    ASSERT_EQ(zv_hal_iom_configure(h, &cfg), 0u);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_IOM_CLKCFG), 0x1D0E2001u);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_IOM_MI2CCFG), 0x0103F270u);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_IOM_FIFOTHR), 0x1010u);

    // The same handle can switch from I2C to SPI because the module has not been enabled;
    // configure is refused once it is.
    cfg.eInterfaceMode = ZV_HAL_IOM_SPI_MODE;
    struct Case {
      uint32_t hz;
      zv_hal_iom_spi_mode_e mode;
      zv_hal_iom_clock_sel_priority_e prio;
      uint32_t result;
      uint32_t clkcfg;
    };
    // The register value is the selected divider setting plus bit 0: 1 MHz selects 0x1300 in the
    // CandidatesAndPriorities test and reads back as 0x1301 here. A rate of 0 and a rate too high
    // fail with different codes, and 24 MHz is accepted while 25 MHz is not. The clkcfg of a
    // refused row is not compared.
    const Case cases[] = {
        {24000000u, ZV_HAL_IOM_SPI_MODE_0, ZV_HAL_IOM_PREFER_SYMMETRICAL_DC, 0u, 0x00000001u},
        {1000000u, ZV_HAL_IOM_SPI_MODE_0, ZV_HAL_IOM_PREFER_SYMMETRICAL_DC, 0u, 0x00001301u},
        {0u, ZV_HAL_IOM_SPI_MODE_0, ZV_HAL_IOM_PREFER_SYMMETRICAL_DC, ZV_HAL_STATUS_INVALID_OPERATION, 0u},
        {25000000u, ZV_HAL_IOM_SPI_MODE_0, ZV_HAL_IOM_PREFER_SYMMETRICAL_DC, ZV_HAL_STATUS_INVALID_ARG, 0u},
        {1000000u, (zv_hal_iom_spi_mode_e)4, ZV_HAL_IOM_PREFER_SYMMETRICAL_DC, ZV_HAL_STATUS_INVALID_ARG, 0u},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.hz);
      cfg.ui32ClockFreq = c.hz;
      cfg.eSpiMode = c.mode;
      cfg.eClockSelPriority = c.prio;
      EXPECT_EQ(zv_hal_iom_configure(h, &cfg), c.result);
      if (c.result == 0u) {
        EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_IOM_CLKCFG), c.clkcfg);
      }
    }
    cfg.eInterfaceMode = (zv_hal_iom_mode_e)2;
    EXPECT_EQ(zv_hal_iom_configure(h, &cfg), ZV_HAL_STATUS_OUT_OF_RANGE);
  });
}

// The selection function is called directly, so no fixture or board is needed.
TEST(IomClockSelection, CandidatesAndPriorities) {
  struct Case {
    uint32_t hz;
    uint32_t phase;
    zv_hal_iom_clock_sel_priority_e prio;
    uint32_t clkcfg;
    uint32_t achieved;
  };
  // At 5 MHz, 4.8 MHz misses by 0.2 MHz and 4 MHz by 1 MHz, so frequency matching takes the first
  // and forced symmetry the second. Both results lie below the request. Priority 7 is outside the
  // values named here and must still give a usable setting.
  const Case cases[] = {
      // 6 MHz / 6 and 3 MHz / 3: both exact and symmetric; the tie goes to DIV3.
      {1000000u, 0, ZV_HAL_IOM_PREFER_SYMMETRICAL_DC, 0x1300u, 1000000u},
      {1000000u, 0, (zv_hal_iom_clock_sel_priority_e)7, 0x1300u, 1000000u},
      {1000000u, 0, ZV_HAL_IOM_PREFER_FREQ_MATCH, 0x1300u, 1000000u},
      // 5 MHz: 24 MHz / 5 (4.8 MHz, duty 3/5) against 4 MHz / 3 (exact duty).
      {5000000u, 0, ZV_HAL_IOM_PREFER_FREQ_MATCH, 0x04022000u, 4800000u},
      {5000000u, 0, ZV_HAL_IOM_FORCE_SYMMETRICAL_DC, 0x00001100u, 4000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    // Starting from zero makes a call that forgets to report the achieved rate fail the
    // comparison.
    uint32_t achieved = 0;
    EXPECT_EQ(iom_get_interface_clock_cfg(c.hz, c.phase, c.prio, &achieved), c.clkcfg);
    EXPECT_EQ(achieved, c.achieved);
  }
}

TEST_F(IomTest, TransferRefusalsComeBeforeAnyBusActivity) {
  run_ok([&] {
    open_bus();
    uint8_t b[8] = {};
    struct Case {
      const char* what;
      zv_hal_iom_transfer_t t;
      uint32_t result;
    };
    // Each row breaks one rule. 0x10000 needs 17 bits, but a two-byte instruction ends at 0xFFFF.
    // The 4096-byte row points at an 8-byte buffer, so the refusal has to come before any data is
    // fetched.
    const Case cases[] = {
        {"full duplex", xfer(0x36, 1, 0x0A, ZV_HAL_IOM_FULLDUPLEX, b, 1), ZV_HAL_STATUS_INVALID_OPERATION},
        {"6 instruction bytes", xfer(0x36, 6, 0, ZV_HAL_IOM_TX, b, 1), ZV_HAL_STATUS_INVALID_ARG},
        {"instruction above its length", xfer(0x36, 2, 0x10000, ZV_HAL_IOM_TX, b, 1), ZV_HAL_STATUS_INVALID_ARG},
        {"no buffer", xfer(0x36, 1, 0x0A, ZV_HAL_IOM_RX, nullptr, 1), ZV_HAL_STATUS_INVALID_ARG},
        {"4096 bytes", xfer(0x36, 1, 0x0A, ZV_HAL_IOM_TX, b, 4096), ZV_HAL_STATUS_INVALID_ARG},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // The row is const and the call takes a pointer to a modifiable descriptor, so a copy is
      // passed.
      zv_hal_iom_transfer_t t = c.t;
      EXPECT_EQ(zv_hal_iom_blocking_transfer(h, &t), c.result);
    }
    EXPECT_EQ(zv_hal_iom_blocking_transfer(h, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    // Statuses alone would not show that the bus stayed quiet; the model's command count does, for
    // the null descriptor as well.
    EXPECT_EQ(iom.commands(), 0u);
  });
}

TEST_F(IomTest, WritesAndReadsReachTheRegisterFiles) {
  sim::Time write_time = 0;
  std::vector<uint32_t> cmds;
  // Collects the values written to the command register in order, so that single transfers can be
  // picked out by index after the run.
  board.bus().add_write_watch([&](uint32_t a, uint32_t v, uint32_t) {
    if (a == kBase + ZV_HAL_IOM_CMD) {
      cmds.push_back(v);
    }
  });
  run_ok([&] {
    open_bus();
    // One-byte register address and one data byte, then read it back.
    uint8_t vol = 0x40;
    zv_hal_iom_transfer_t t = xfer(0x36, 1, 0x0A, ZV_HAL_IOM_TX, &vol, 1);
    sim::Time t0 = sim::Board::get().now();
    ASSERT_EQ(zv_hal_iom_blocking_transfer(h, &t), 0u);
    write_time = sim::Board::get().now() - t0;
    uint8_t got = 0;
    t = xfer(0x36, 1, 0x0A, ZV_HAL_IOM_RX, &got, 1);
    ASSERT_EQ(zv_hal_iom_blocking_transfer(h, &t), 0u);
    EXPECT_EQ(got, 0x40);

    // Two-byte addresses: 64 bytes of program (more than the FIFO holds) and
    // a 5-byte read back, the last word partial.
    uint8_t prog[64];
    // Each byte differs from its neighbours, so a shifted or repeated FIFO word shows up. The
    // values run from 0xA0 to 0xDF.
    for (int i = 0; i < 64; ++i) {
      prog[i] = static_cast<uint8_t>(0xA0 + i);
    }
    t = xfer(0x3C, 2, 0x0080, ZV_HAL_IOM_TX, prog, 64);
    ASSERT_EQ(zv_hal_iom_blocking_transfer(h, &t), 0u);
    uint8_t back[8];
    // The read starts one register after the write did, so 0xA1 to 0xA5 are expected. Five bytes
    // are one full word and one byte of the next; the 0xEE fill reveals a driver that stores that
    // whole last word.
    std::memset(back, 0xEE, sizeof back);
    t = xfer(0x3C, 2, 0x0081, ZV_HAL_IOM_RX, back, 5);
    ASSERT_EQ(zv_hal_iom_blocking_transfer(h, &t), 0u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(back[i], 0xA1 + i) << i;
    }
    EXPECT_EQ(back[5], 0xEE);  // nothing past the count is written

    // A register address only: a 0-byte write.
    t = xfer(0x3C, 1, 0x00, ZV_HAL_IOM_RX, nullptr, 0);
    ASSERT_EQ(zv_hal_iom_blocking_transfer(h, &t), 0u);

    // The amplifier's books and pages, addressed in the data bytes.
    uint8_t page0[2] = {0x00, 0x00}, book[2] = {0x7F, 0x00}, page32[2] = {0x00, 0x32};
    uint8_t coef[5] = {0x28, 0x7F, 0xFB, 0xB5, 0x00};
    // The order counts: page 0, then the book, then page 0x32, and only then the coefficients,
    // which land in whatever bank is selected at that moment. The instruction length is 0 because
    // the first data byte is the register address.
    for (auto [p, n] : {std::pair<uint8_t*, uint32_t>{page0, 2}, {book, 2}, {page32, 2}, {coef, 5}}) {
      t = xfer(0x4C, 0, 0, ZV_HAL_IOM_TX, p, n);
      ASSERT_EQ(zv_hal_iom_blocking_transfer(h, &t), 0u);
    }
  });
  // 29 SCL periods of 2.5 us, and the polling around them.
  EXPECT_GT(write_time, 70 * sim::kUs);
  EXPECT_LT(write_time, 200 * sim::kUs);
  ASSERT_EQ(amp.writes().size(), 1u);
  EXPECT_EQ(amp.writes()[0].reg, 0x0Au);
  EXPECT_EQ(amp.writes()[0].data, std::vector<uint8_t>{0x40});
  // The address-only transfer to the same chip adds no entry here, so one write is expected.
  ASSERT_EQ(codec.writes().size(), 1u);
  EXPECT_EQ(codec.writes()[0].reg, 0x0080u);
  ASSERT_EQ(codec.writes()[0].data.size(), 64u);
  EXPECT_EQ(codec.writes()[0].data[63], 0xA0 + 63);
  EXPECT_EQ(codec.reg(0x00BF), 0xA0 + 63);
  // Nine transfers give nine commands, so the 64-byte write went out as one command with the FIFO
  // refilled along the way.
  ASSERT_EQ(cmds.size(), 9u);
  EXPECT_EQ(cmds[4] & 0xFu, ZV_HAL_IOM_CMD_WRITE);  // the 0-byte transfer
  ASSERT_EQ(tas.writes().size(), 4u);
  EXPECT_EQ(tas.writes()[3].bank, sim::Tas2560::bank_of(0, 0x32));
  EXPECT_EQ(tas.writes()[3].reg, 0x28u);
  // The coefficient bytes fill consecutive registers from 0x28: 0x7F, 0xFB, 0xB5, 0x00. So 0x29
  // holds 0xFB and 0x2B holds 0x00.
  EXPECT_EQ(tas.reg(0x2B, sim::Tas2560::bank_of(0, 0x32)), 0x00);
  EXPECT_EQ(tas.reg(0x29, sim::Tas2560::bank_of(0, 0x32)), 0xFB);
}

TEST_F(IomTest, AnAbsentAddressIsANakAfterTheBusRecovery) {
  std::vector<uint32_t> pin8;
  board.bus().add_write_watch([&](uint32_t a, uint32_t v, uint32_t) {
    if (a == ZV_HAL_GPIO_PINCFG(8)) {
      pin8.push_back(v);
    }
  });
  run_ok([&] {
    open_bus();
    // Drops the pin setting made by open_bus, so that index 0 is the first write of the recovery.
    pin8.clear();
    uint8_t b[4] = {};
    zv_hal_iom_transfer_t t = xfer(0x50, 1, 0x00, ZV_HAL_IOM_RX, b, 4);
    EXPECT_EQ(zv_hal_iom_blocking_transfer(h, &t), ZV_HAL_IOM_ERR_I2C_NAK);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_IOM_SUBMODCTRL) & 0x11u, 0x10u);  // I2C master enabled again
    // A leftover status bit could be taken for the result of the next transfer.
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_IOM_INTSTAT), 0u);
    amp.set_present(false);
    uint8_t v = 1;
    t = xfer(0x36, 1, 0x0A, ZV_HAL_IOM_TX, &v, 1);
    EXPECT_EQ(zv_hal_iom_blocking_transfer(h, &t), ZV_HAL_IOM_ERR_I2C_NAK);
    // The same descriptor is sent again once the chip is back, showing that the recovery left the
    // master usable without a new configure or enable.
    amp.set_present(true);
    EXPECT_EQ(zv_hal_iom_blocking_transfer(h, &t), 0u);
  });
  // Each recovery parked the clock pin pulled up and gave it back.
  ASSERT_GE(pin8.size(), 4u);
  EXPECT_EQ(pin8[0], 0xE083u);
  EXPECT_EQ(pin8[1], 0x4201u);
  EXPECT_EQ(gpio.pincfg(8), 0x4201u);
  EXPECT_EQ(gpio.pincfg(9), 0x4201u);
  ASSERT_EQ(amp.writes().size(), 1u);
}

TEST_F(IomTest, ArbitrationLossIsReportedAndTheNextTransferGoesThrough) {
  run_ok([&] {
    open_bus();
    // One call spoils one transfer: the same descriptor succeeds on the second try with nothing
    // reset in between. The empty write list in the middle shows that no data reached the
    // amplifier.
    iom.lose_arbitration();
    uint8_t v = 7;
    zv_hal_iom_transfer_t t = xfer(0x36, 1, 0x0A, ZV_HAL_IOM_TX, &v, 1);
    EXPECT_EQ(zv_hal_iom_blocking_transfer(h, &t), ZV_HAL_IOM_ERR_I2C_ARB);
    EXPECT_TRUE(amp.writes().empty());
    EXPECT_EQ(zv_hal_iom_blocking_transfer(h, &t), 0u);
    EXPECT_EQ(amp.reg(0x0A), 7);
  });
}

TEST_F(IomTest, AStuckBusEndsInABoundedTimeout) {
  sim::Time spent = 0;
  sim::Time refused_in = 0;
  run_ok([&] {
    open_bus();
    iom.set_bus_stuck(true);
    uint8_t v = 7;
    zv_hal_iom_transfer_t t = xfer(0x36, 1, 0x0A, ZV_HAL_IOM_TX, &v, 1);
    sim::Time t0 = sim::Board::get().now();
    EXPECT_EQ(zv_hal_iom_blocking_transfer(h, &t), ZV_HAL_STATUS_TIMEOUT);
    spent = sim::Board::get().now() - t0;
    // Still busy: the next transfer is refused before touching the bus,
    // within the wait for the module to be ready (1 ms), not after a
    // transfer's own time-outs.
    t0 = sim::Board::get().now();
    EXPECT_EQ(zv_hal_iom_blocking_transfer(h, &t), ZV_HAL_STATUS_TIMEOUT);
    refused_in = sim::Board::get().now() - t0;
    // Power-down is refused as well while the module is still busy with the stuck transfer.
    EXPECT_EQ(zv_hal_iom_power_ctrl(h, ZV_HAL_SYSCTRL_DEEPSLEEP, false), ZV_HAL_STATUS_IN_USE);
  });
  EXPECT_LT(spent, 3 * sim::kSec);
  EXPECT_LT(refused_in, 5 * sim::kMs);
  // The one command belongs to the first transfer; the second gave up before issuing its own.
  EXPECT_EQ(iom.commands(), 1u);
}

TEST_F(IomTest, PowerControlHoldsTheClockAndKeepsRegisters) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_iom_initialize(1, &h), 0u);
    // Nothing has been saved yet, so a wake that asks for the registers back has nothing to
    // restore and is refused.
    EXPECT_EQ(zv_hal_iom_power_ctrl(h, ZV_HAL_SYSCTRL_WAKE, true), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_iom_power_ctrl(h, (zv_hal_sysctrl_power_state_e)3, false), ZV_HAL_STATUS_INVALID_ARG);
    ASSERT_EQ(zv_hal_iom_power_ctrl(h, ZV_HAL_SYSCTRL_WAKE, false), 0u);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 1u);
    ASSERT_EQ(zv_hal_iom_configure(h, &cfg), 0u);
    ASSERT_EQ(zv_hal_iom_enable(h), 0u);
    EXPECT_EQ(zv_hal_iom_configure(h, &cfg), ZV_HAL_STATUS_INVALID_OPERATION);
    // The handle is a pointer to the driver's state, so the test can raise the pending count by
    // hand to imitate queued work. It has to return to 0, or the power-down that follows would be
    // refused too.
    auto* s = static_cast<zv_hal_iom_state_t*>(h);
    s->ui32NumPendTransactions = 1;
    EXPECT_EQ(zv_hal_iom_disable(h), ZV_HAL_STATUS_IN_USE);
    EXPECT_EQ(zv_hal_iom_power_ctrl(h, ZV_HAL_SYSCTRL_DEEPSLEEP, true), ZV_HAL_STATUS_IN_USE);
    s->ui32NumPendTransactions = 0;
    // Power-down with retention is accepted while the module is still enabled; it releases the
    // clock and switches the interface off.
    ASSERT_EQ(zv_hal_iom_power_ctrl(h, ZV_HAL_SYSCTRL_DEEPSLEEP, true), 0u);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_IOM_SUBMODCTRL) & 0x11u, 0u);
    // With the register wiped, the value read after the wake can come only from the saved copy. It
    // equals the 400 kHz setting checked in ClockSettingsOfBothModes.
    hw_reg_write32(kBase + ZV_HAL_IOM_CLKCFG, 0u);  // lost while unpowered
    ASSERT_EQ(zv_hal_iom_power_ctrl(h, ZV_HAL_SYSCTRL_WAKE, true), 0u);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_IOM_CLKCFG), 0x1D0E2001u);
    // The interface is on again without a call to enable, so retention covers the enabled state
    // too, and the transfer below confirms it.
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_IOM_SUBMODCTRL) & 0x11u, 0x10u);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 1u);
    uint8_t v = 3;
    zv_hal_iom_transfer_t t = xfer(0x36, 1, 0x0A, ZV_HAL_IOM_TX, &v, 1);
    EXPECT_EQ(zv_hal_iom_blocking_transfer(h, &t), 0u);
    // Closing down in order: disable, power off without saving, then release the handle.
    ASSERT_EQ(zv_hal_iom_disable(h), 0u);
    ASSERT_EQ(zv_hal_iom_power_ctrl(h, ZV_HAL_SYSCTRL_DEEPSLEEP, false), 0u);
    ASSERT_EQ(zv_hal_iom_uninitialize(h), 0u);
  });
}

}  // namespace
