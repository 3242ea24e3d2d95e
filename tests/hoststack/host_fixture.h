// The host stack on the simulated board, driven the way the radio task
// drives it, over the real radio link to the radio core's HCI controller
// model. The test body runs as the radio task.
#pragma once

#include <functional>

#include "devices/radio/radio_fixture.h"
// (after FreeRTOS.h)
#include "hci_drv_Rqx_radio.h"
#include "rwip.h"
#include "rwip_eif.h"
#include "sim/models/hci_controller.h"

namespace zv_test {

// The application's start hook as a test sets it (called by rwip_init).
std::function<void()>& app_init_hook();

class HostStackTest : public RadioBoardTest {
 protected:
  sim::HciControllerModel ctrl{board, radio};

  void SetUp() override;

  // Runs body as the radio task (within limit of virtual time).
  void run_host(std::function<void()> body, sim::Time limit = kDefaultLimit);

  // What the radio task does before its loop: the link, the host stack, the
  // receive staging's event. Expects the link to come up.
  static void start();
  // The host stack alone, on its kernel timer, without the radio link.
  static void start_without_link();

  // The radio task's loop (process, sleep check with interrupts masked, wait
  // for the notification) until done() holds or limit ticks have passed.
  static bool run_until(const std::function<bool()>& done, TickType_t limit = 1000);
  // Lets the host stack run for ticks.
  static void run_for(TickType_t ticks);

  // The radio recovery's steps below the application: events flushed, link
  // down and up, host stack reset, transports bound again.
  static void recover();
};

}  // namespace zv_test
