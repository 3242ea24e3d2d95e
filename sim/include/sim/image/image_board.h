// The board a firmware image runs on: the simulated core with the chip's
// models (power control, MCU control, clock generator, system and general
// timers, GPIO, trace path, RTC, boot ROM, mailbox, the radio core with its
// HCI controller, INFO1, OTP, ROM table, CRC engine, crypto block, clock
// control block), the audio models (I2S 0, PDM 0, I/O master 1 with the
// ADAU1777 codec, two SSM6515 and two TAS2560 amplifiers on its I2C bus) and
// a tap on the radio link that sees every H4 packet both ways. The image
// starts as the boot ROM starts it: VTOR at the image's vector table, the
// main stack pointer from its entry 0, the reset handler of its entry 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/image/run_report.h"
#include "sim/models/audio_chips.h"
#include "sim/models/boot_rom.h"
#include "sim/models/clkgen.h"
#include "sim/models/crm.h"
#include "sim/models/gpio.h"
#include "sim/models/hci_controller.h"
#include "sim/models/i2s.h"
#include "sim/models/info_space.h"
#include "sim/models/iom.h"
#include "sim/models/mailbox.h"
#include "sim/models/mcuctrl.h"
#include "sim/models/otp.h"
#include "sim/models/pdm.h"
#include "sim/models/power.h"
#include "sim/models/radio_core.h"
#include "sim/models/security.h"
#include "sim/models/stimer.h"
#include "sim/models/timers.h"
#include "sim/models/trace.h"
#include "sim/peers/br_phone.h"
#include "sim/peers/le_audio_phone_link.h"

namespace sim {

// What differs between the images on the board: the radio image's buffer
// size (704 bytes in cis_acceptor_fw, 1056 in the others).
struct ImageConfig {
  uint32_t radio_buffer_size = 1056;
  // The image serves LE Audio (cis_acceptor_fw): the phone's scenario runs
  // on it, by default.
  bool le_audio = false;
  // The image is an A2DP sink (dualmode_media_fw): the BR/EDR phone's music
  // session runs on it, by default.
  bool a2dp_sink = false;
  // The image is a hands-free unit alone (handsfree_fw): the HFP gateway's
  // call runs on it, by default.
  bool hands_free = false;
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
  I2s& i2s = board.add<I2s>(board);
  Pdm& pdm = board.add<Pdm>(board);
  Iom& iom1 = board.add<Iom>(board, 1u);
  Adau1777& codec = board.add<Adau1777>(iom1);
  Ssm6515& amp0 = board.add<Ssm6515>(iom1, Ssm6515::kFirst);
  Ssm6515& amp1 = board.add<Ssm6515>(iom1, Ssm6515::kSecond);
  Tas2560& tas0 = board.add<Tas2560>(iom1, Tas2560::kFirst);
  Tas2560& tas1 = board.add<Tas2560>(iom1, Tas2560::kSecond);
  HciControllerModel hci{board, radio};

  // ---- the radio link's H4 packets -------------------------------------------------------
  struct H4Packet {
    Time at;
    bool to_host;
    std::vector<uint8_t> bytes;
  };
  // Every H4 packet on the link, in order (when recording is on).
  const std::vector<H4Packet>& h4_log() const { return h4_log_; }
  void record_h4(bool on) { record_h4_ = on; }
  // The radio core goes silent: nothing passes either way until the image
  // boots it again (a recovery), which ends the silence.
  void silence_radio();
  bool radio_silent() const { return silent_ && radio.boots() <= silent_boots_; }

  // ---- the LE Audio phone ------------------------------------------------------------------
  // Places a (new) phone on the radio core in front of the controller
  // model; settle lets the image run after each of its steps.
  peers::LeAudioPhone& place_phone(const peers::LeAudioPhone::Config& config, std::function<void()> settle);
  peers::LeAudioPhone* phone() { return link_ ? &link_->phone() : nullptr; }
  // Replaces what the phone's steps let run.
  void place_phone_settle(std::function<void()> settle) { settle_ = std::move(settle); }
  // ---- the BR/EDR phone (A2DP source with AVRCP, HFP gateway) ---------------------------------
  // Places a (new) BR/EDR phone on the radio core in front of the controller
  // model, in place of the LE Audio phone; next_sbc_frame as BrPhone takes it.
  peers::BrPhone& place_br_phone(const peers::BrPhone::Config& config, std::function<void()> settle,
                                 std::function<std::vector<uint8_t>()> next_sbc_frame = {});
  peers::BrPhone* br_phone() { return br_phone_.get(); }
  // Host commands seen on the link since the board started (opcode and
  // parameters), whoever answered them.
  const std::vector<HciControllerModel::Command>& commands() const { return commands_; }

 private:
  std::vector<H4Packet> h4_log_;
  bool record_h4_ = true;
  bool silent_ = false;
  uint32_t silent_boots_ = 0;
  std::unique_ptr<peers::LeAudioPhoneLink> link_;
  std::unique_ptr<peers::BrPhone> br_phone_;
  std::function<void()> settle_;
  std::vector<HciControllerModel::Command> commands_;
  bool on_h4(bool to_host, const std::vector<uint8_t>& packet);
};

// Reads a whole decimal number, at most max: digits only (no sign, no space,
// nothing after them). False, with *value untouched, for anything else.
bool parse_number(const char* text, uint64_t max, uint64_t* value);

// The host program of an image (its --help lists the options): runs it, with
// the LE Audio phone's scenario where the image serves one (--scenario
// default, the default there), prints its log as the ITM carries it, ends
// with the run's summary and writes what I2S 0 played, the H4 trace and the
// timed log when asked (--out DIR); --command [@MS:]TEXT (repeatable) and
// --commands FILE drive the command channel as its host would
// (sim/image/command_host.h). Returns 0 when the run reached its end, 1 when
// the image stopped, the scenario failed or a file could not be written, 2
// for a command line it refuses.
int run_image(int argc, char** argv, const ImageConfig& config, const ImageBoard::Vector* vectors);

}  // namespace sim
