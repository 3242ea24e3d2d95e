// A simulated board with the chip's models that the HAL talks to.
#pragma once

#include "board_fixture.h"
#include "sim/models/boot_rom.h"
#include "sim/models/gpio.h"
#include "sim/models/power.h"
#include "sim/models/stimer.h"
#include "sim/models/timers.h"
#include "sim/models/trace.h"
#include "zv_hal_status.h"

namespace zv_test {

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
};

}  // namespace zv_test
