// The Bluetooth application's core on the simulated board: the host stack
// fixture (the real radio link to the radio core's HCI controller model)
// with the application's own app_init, and the radio task's loop, which
// also polls the heartbeat fault and answers it with the radio recovery.
// The test body runs as the radio task.
#pragma once

#include <functional>
#include <vector>

#include "host_fixture.h"

namespace zv_test {

class AppTest : public HostStackTest {
 protected:
  void SetUp() override;

  void run_app(std::function<void()> body, sim::Time limit = kDefaultLimit) { run_host(std::move(body), limit); }

  // The radio task's loop until done() holds or limit ticks have passed; a
  // heartbeat fault seen after a pass runs the recovery (counted in
  // recoveries()).
  static bool run_until(const std::function<bool()>& done, TickType_t limit = 1000);
  static void run_for(TickType_t ticks);
  static uint32_t recoveries();
};

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
// The application core's calls into the rest of cis_acceptor_fw, as this
// fixture's doubles see them: the mediator's start and the data path's
// reset, each noted in order ('M', 'R') with the radio's boot count at the
// call.
struct CoreCall {
    char what;
    uint32_t boots;
};
std::vector<CoreCall>& core_calls();
#endif

}  // namespace zv_test
