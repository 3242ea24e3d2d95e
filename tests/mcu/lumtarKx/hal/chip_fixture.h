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

// The chip's models on top of a board fixture (BoardTest, or one derived
// from it such as the kernel fixture).
template <class Base>
class WithChipModels : public Base {
 protected:
  sim::Board& chip_board() { return this->board; }
  sim::PowerControl& power = chip_board().template add<sim::PowerControl>(chip_board());
  sim::Gpio& gpio = chip_board().template add<sim::Gpio>(chip_board());
  // The kernel fixture already owns the system timer (the scheduler's tick);
  // a second model on the same range would overlap it.
  sim::SysTimer& own_stimer() {
    if constexpr (requires { this->Base::stimer; }) {
      return this->Base::stimer;
    } else {
      return chip_board().template add<sim::SysTimer>(chip_board());
    }
  }
  sim::SysTimer& stimer = own_stimer();
  sim::Timers& timers = chip_board().template add<sim::Timers>(chip_board());
  sim::Tpiu& tpiu = chip_board().template add<sim::Tpiu>(chip_board());
  sim::McuCtrl& mcuctrl = chip_board().template add<sim::McuCtrl>(chip_board());
  sim::Rtc& rtc = chip_board().template add<sim::Rtc>(chip_board());
  sim::BootRom& bootrom = chip_board().template add<sim::BootRom>(chip_board());
  sim::ClockGen& clkgen = chip_board().template add<sim::ClockGen>(chip_board());
  sim::Mailbox& mailbox = chip_board().template add<sim::Mailbox>(chip_board());
  sim::RadioCore& radio = chip_board().template add<sim::RadioCore>(chip_board(), power, mailbox);
  sim::InfoSpace& info = chip_board().template add<sim::InfoSpace>(chip_board());
  sim::RomTable& romtable = chip_board().template add<sim::RomTable>(chip_board());
  sim::CrcEngine& crc = chip_board().template add<sim::CrcEngine>(chip_board());
  sim::CryptoBlock& crypto = chip_board().template add<sim::CryptoBlock>(chip_board(), power, mcuctrl);
  sim::Otp& otp = chip_board().template add<sim::Otp>(chip_board());
  sim::Crm& crm = chip_board().template add<sim::Crm>(chip_board());

  // The library's own interrupt entry points, as the vector table holds them.
  void install_hal_isrs() {
    chip_board().cpu().set_irq_handler(17, zv_ipc_pend_msg_isr);
    chip_board().cpu().set_irq_handler(18, zv_ipc_err_isr);
    chip_board().cpu().set_irq_handler(124, zv_timer15_isr);
  }
  // A chip whose INFO1 selects trim version 2 (revision 0x11, trim word 2)
  // with the given power-state-0 trims.
  void trim_version_2(uint32_t power_trims = 0x0000014Au) {
    info.set_trim_version(2, 0);
    info.set_power_trims(power_trims);
  }
};

using ChipTest = WithChipModels<BoardTest>;

}  // namespace zv_test
