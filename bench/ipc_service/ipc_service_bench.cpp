// Cost of one H4-sized packet (an LE ACL packet of 256 bytes) through the
// IPC path each way, with the radio driver, the IPC service and the rpmsg
// layer over the radio-core model:
// - to the radio: zv_devices_Rqx_radio_write until the radio core has it;
// - from the radio: the radio core's send, its mailbox kick, the receive
//   task's ring pass and dispatch to module 0, and the buffer's release.
//
// One board and one scheduler serve every benchmark of the process
// (bench/support/kernel_bench.h).
#include <vector>

#include "support/kernel_bench.h"
// (after FreeRTOS.h)
#include "hw/memory.h"
#include "sim/models/clkgen.h"
#include "sim/models/info_space.h"
#include "sim/models/mailbox.h"
#include "sim/models/mcuctrl.h"
#include "sim/models/otp.h"
#include "sim/models/power.h"
#include "sim/models/radio_core.h"
#include "sim/models/timers.h"
#include "zv_devices_Rqx_radio.h"
#include "zv_hal_isr.h"

namespace {

enum class Mode { ToRadio, FromRadio };

constexpr size_t kPacketBytes = 256;

alignas(32) uint32_t g_window[3080] ZV_SHARED_DATA;  // cis_acceptor_fw's window

benchmark::State* g_state;
Mode g_mode;
TaskHandle_t g_bench;
sim::RadioCore* g_radio;

bool on_packet(uint8_t*, uint32_t) {
  xTaskNotifyGive(g_bench);
  return true;  // released at once
}

std::vector<uint8_t> acl_packet() {
  std::vector<uint8_t> p(kPacketBytes, 0x5A);
  p[0] = 0x02;  // ACL: handle, flags, 251 bytes of data
  p[1] = 0x01;
  p[2] = 0x00;
  p[3] = 251;
  p[4] = 0;
  return p;
}

void bench_task(void*) {
  const zv_devices_Rqx_radio_ipc_shm_t shm = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_window)),
                                              sizeof g_window};
  (void)zv_devices_Rqx_radio_ipc_shm_init(&shm);
  (void)zv_devices_Rqn_radio_ipc_register_rx_cback(on_packet, 0);
  if (zv_devices_Rqx_radio_init() != ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) {
    sim::Board::get().cpu().stop("radio init failed");  // fails the benchmark
  }
  const std::vector<uint8_t> packet = acl_packet();
  for (;;) {
    if (g_mode == Mode::ToRadio) {
      for (auto _ : *g_state) {
        const size_t before = g_radio->h4_received().size();
        (void)zv_devices_Rqx_radio_write(packet.data(), kPacketBytes);
        while (g_radio->h4_received().size() == before) {
          sim_cpu_busy_wait_ns(1000);
        }
      }
    } else {
      for (auto _ : *g_state) {
        (void)g_radio->send_packet(packet);
        (void)ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
      }
    }
    g_state->SetItemsProcessed(g_state->iterations());
    g_state->SetBytesProcessed(g_state->iterations() * static_cast<int64_t>(kPacketBytes));
    zv_bench::done();
  }
}

void run(benchmark::State& state, Mode mode) {
  g_state = &state;
  g_mode = mode;
  zv_bench::run_scheduler(
      state,
      [] {
        sim::Board& board = zv_bench::board();
        sim::PowerControl& power = board.add<sim::PowerControl>(board);
        sim::Mailbox& mailbox = board.add<sim::Mailbox>(board);
        board.add<sim::McuCtrl>(board);
        board.add<sim::Timers>(board);
        board.add<sim::ClockGen>(board);
        board.add<sim::InfoSpace>(board).set_radio_image({0x00010300u, 0x01020003u, 0, 0});
        board.add<sim::Otp>(board);
        g_radio = &board.add<sim::RadioCore>(board, power, mailbox);
        board.cpu().set_irq_handler(17, zv_ipc_pend_msg_isr);
        board.cpu().set_irq_handler(18, zv_ipc_err_isr);
      },
      [] {
        xTaskCreate(bench_task, "Bench", 1536, nullptr, 3, &g_bench);
        vTaskStartScheduler();
      });
}

void BM_IpcPacketToRadio(benchmark::State& state) { run(state, Mode::ToRadio); }
BENCHMARK(BM_IpcPacketToRadio);

void BM_IpcPacketFromRadio(benchmark::State& state) { run(state, Mode::FromRadio); }
BENCHMARK(BM_IpcPacketFromRadio);

}  // namespace

BENCHMARK_MAIN();
