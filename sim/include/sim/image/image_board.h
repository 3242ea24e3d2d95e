// The board a firmware image runs on: the simulated core with the chip's
// models (power control, MCU control, clock generator, system and general
// timers, GPIO, trace path, RTC, boot ROM, mailbox, the radio core with its
// HCI controller, INFO1, OTP, ROM table, CRC engine, crypto block, clock
// control block) and the audio chip's I2S and PDM. The image starts as the
// boot ROM starts it: VTOR at the image's vector table, the main stack
// pointer from its entry 0, the reset handler of its entry 1.
#pragma once

#include <cstdint>
#include <string>

#include "sim/board.h"
#include "sim/image/run_report.h"
#include "sim/models/boot_rom.h"
#include "sim/models/clkgen.h"
#include "sim/models/crm.h"
#include "sim/models/gpio.h"
#include "sim/models/hci_controller.h"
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

namespace sim {

// What differs between the images on the board: the radio image's buffer
// size (704 bytes in cis_acceptor_fw, 1056 in the others).
struct ImageConfig {
  uint32_t radio_buffer_size = 1056;
  // The firmware counters the run's summary reads.
  ImageProbes probes;
};

class ImageBoard {
 public:
  using Vector = void (*)();

  ImageBoard(const ImageConfig& config, const Board::Options& options);

  // Starts the image from its vector table and runs it until virtual time
  // reaches limit (absolute), or it stops.
  RunResult boot(const Vector* vectors, Time limit);
  RunResult resume(Time limit) { return board.resume(limit); }

  Board board;
  PowerControl& power = board.add<PowerControl>(board);
  Gpio& gpio = board.add<Gpio>(board);
  SysTimer& stimer = board.add<SysTimer>(board);
  Timers& timers = board.add<Timers>(board);
  Tpiu& tpiu = board.add<Tpiu>(board);
  McuCtrl& mcuctrl = board.add<McuCtrl>(board);
  Rtc& rtc = board.add<Rtc>(board);
  BootRom& bootrom = board.add<BootRom>(board);
  ClockGen& clkgen = board.add<ClockGen>(board);
  Mailbox& mailbox = board.add<Mailbox>(board);
  RadioCore& radio = board.add<RadioCore>(board, power, mailbox);
  InfoSpace& info = board.add<InfoSpace>(board);
  RomTable& romtable = board.add<RomTable>(board);
  CrcEngine& crc = board.add<CrcEngine>(board);
  CryptoBlock& crypto = board.add<CryptoBlock>(board, power, mcuctrl);
  Otp& otp = board.add<Otp>(board);
  Crm& crm = board.add<Crm>(board);
  HciControllerModel hci{board, radio};
};

// Reads a whole decimal number, at most max: digits only (no sign, no space,
// nothing after them). False, with *value untouched, for anything else.
bool parse_number(const char* text, uint64_t max, uint64_t* value);

// The host program of an image: runs it for the virtual time given
// (--time-ms N, 10000 by default) and prints its log as the ITM carries it.
// Returns 0 when the run reached its time, 1 when the image stopped, 2 for a
// command line it refuses.
int run_image(int argc, char** argv, const ImageConfig& config, const ImageBoard::Vector* vectors);

}  // namespace sim
