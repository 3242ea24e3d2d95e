// A simulated board with the chip's models that the HAL talks to.
#pragma once

#include "board_fixture.h"
#include "sim/models/boot_rom.h"
#include "sim/models/clkgen.h"
#include "sim/models/crm.h"
#include "sim/models/gpio.h"
#include "sim/models/info_space.h"
#include "sim/models/mailbox.h"
#include "sim/models/mcuctrl.h"
#include "sim/models/otp.h"
#include "sim/models/power.h"
#include "sim/models/radio_core.h"
#include "sim/models/security.h"
#include "sim/models/stimer.h"
#include "sim/models/timers.h"
#include "sim/models/trace.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_isr.h"
#include "zv_hal_status.h"

namespace zv_test {

// Number of holders of a clock-manager source (a failed query fails the test).
inline uint32_t clock_holders(zv_hal_clkmgr_clock_id_e clk) {
  uint32_t n = 99;
  EXPECT_EQ(zv_hal_clkmgr_clock_status_get(clk, &n), 0u);
  return n;
}

class ChipTest : public BoardTest {
 protected:
  sim::PowerControl& power = board.add<sim::PowerControl>(board);
  sim::Gpio& gpio = board.add<sim::Gpio>(board);
  sim::SysTimer& stimer = board.add<sim::SysTimer>(board);
  sim::Timers& timers = board.add<sim::Timers>(board);
  sim::Tpiu& tpiu = board.add<sim::Tpiu>(board);
  sim::McuCtrl& mcuctrl = board.add<sim::McuCtrl>(board);
  sim::Rtc& rtc = board.add<sim::Rtc>(board);
  sim::BootRom& bootrom = board.add<sim::BootRom>(board);
  sim::ClockGen& clkgen = board.add<sim::ClockGen>(board);
  sim::Mailbox& mailbox = board.add<sim::Mailbox>(board);
  sim::RadioCore& radio = board.add<sim::RadioCore>(board, power, mailbox);
  sim::InfoSpace& info = board.add<sim::InfoSpace>(board);
  sim::RomTable& romtable = board.add<sim::RomTable>(board);
  sim::CrcEngine& crc = board.add<sim::CrcEngine>(board);
  sim::CryptoBlock& crypto = board.add<sim::CryptoBlock>(board, power, mcuctrl);
  sim::Otp& otp = board.add<sim::Otp>(board);
  sim::Crm& crm = board.add<sim::Crm>(board);

  // The library's own interrupt entry points, as the vector table holds them.
  void install_hal_isrs() {
    board.cpu().set_irq_handler(17, zv_ipc_pend_msg_isr);
    board.cpu().set_irq_handler(18, zv_ipc_err_isr);
    board.cpu().set_irq_handler(124, zv_timer15_isr);
  }
  // A chip whose INFO1 selects trim version 2 (revision 0x11, trim word 2)
  // with the given power-state-0 trims.
  void trim_version_2(uint32_t power_trims = 0x0000014Au) {
    info.set_trim_version(2, 0);
    info.set_power_trims(power_trims);
  }
};

}  // namespace zv_test
