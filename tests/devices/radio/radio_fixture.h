// A simulated board with the scheduler, the chip models the radio link needs
// (power control, MCU control, mailbox, the radio core, INFO1, OTP, timers,
// clock generator), the mailbox interrupts wired as the vector table has
// them, and prints captured.
#pragma once

#include <string>
#include <vector>

#include "hw/memory.h"
#include "kernel_fixture.h"
#include "sim/models/clkgen.h"
#include "sim/models/info_space.h"
#include "sim/models/mailbox.h"
#include "sim/models/mcuctrl.h"
#include "sim/models/otp.h"
#include "sim/models/power.h"
#include "sim/models/radio_core.h"
#include "sim/models/timers.h"
#include "zv_hal_isr.h"
#include "zv_util_stdio.h"

namespace zv_test {

// What the firmware printed, one entry per print call.
inline std::vector<std::string>& prints() {
  static std::vector<std::string> p;
  return p;
}
inline void capture_print(char* text) { prints().push_back(text); }

inline std::string printed_text() {
  std::string all;
  for (const std::string& p : prints()) {
    all += p;
  }
  return all;
}
inline bool printed(const std::string& needle) { return printed_text().find(needle) != std::string::npos; }

// The radio image's buffer size when the agreement does not name it.
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
constexpr uint32_t kRadioBufferSize = 704;
#else
constexpr uint32_t kRadioBufferSize = 1056;
#endif

class RadioBoardTest : public KernelTest {
 protected:
  sim::PowerControl& power = board.add<sim::PowerControl>(board);
  sim::McuCtrl& mcuctrl = board.add<sim::McuCtrl>(board);
  sim::Timers& timers = board.add<sim::Timers>(board);
  sim::ClockGen& clkgen = board.add<sim::ClockGen>(board);
  sim::Mailbox& mailbox = board.add<sim::Mailbox>(board);
  sim::RadioCore& radio = board.add<sim::RadioCore>(board, power, mailbox);
  sim::InfoSpace& info = board.add<sim::InfoSpace>(board);
  sim::Otp& otp = board.add<sim::Otp>(board);

  void SetUp() override {
    KernelTest::SetUp();
    board.cpu().set_irq_handler(17, zv_ipc_pend_msg_isr);
    board.cpu().set_irq_handler(18, zv_ipc_err_isr);
    prints().clear();
    zv_util_stdio_printf_init(capture_print);
    radio.config().default_buffer_size = kRadioBufferSize;
    // A BTDM radio image, version 1.2.3, which reads the buffer size.
    radio_image(0x00010300u, 0x01020003u);
  }

  void radio_image(uint32_t word0, uint32_t version) {
    info.set_radio_image({word0, version, 0x00500000u, 0x0057FFFFu});
  }
};

}  // namespace zv_test
