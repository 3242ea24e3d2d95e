// ITM and TPIU set-up for SWO, the pipeline flush, the RTC oscillator.
#include "chip_fixture.h"
#include "zv_hal_itm.h"
#include "zv_hal_rtc.h"
#include "zv_hal_tpiu.h"

namespace {

using zv_test::ChipTest;

TEST_F(ChipTest, ItmEnableSetsUpSwoAtOneMegabaud) {
  run_ok([] { EXPECT_EQ(zv_hal_itm_enable(), 0u); });
  // The divider is the prescaler plus one: 48 MHz / (47 + 1) = 1 MHz, which the next check reads
  // back as the baud rate.
  EXPECT_EQ(tpiu.prescaler(), 47u);
  EXPECT_EQ(tpiu.swo_baud(48000000u), 1000000u);
  EXPECT_EQ(tpiu.pin_protocol(), 2u);
  EXPECT_EQ(tpiu.port_size(), 1u);
  EXPECT_EQ(tpiu.formatter(), 0u);
  EXPECT_EQ((mcuctrl.dbgctrl() >> 1) & 7u, 1u);
  EXPECT_EQ(board.bus().peek(0xE0000E40u), 0xFu);
  EXPECT_EQ(board.bus().peek(0xE0000E00u), 0xFFFFFFFFu);
  EXPECT_EQ(board.bus().peek(0xE0000E80u), 0x00150511u);
  EXPECT_TRUE(board.itm().enabled());
  run_ok([] {
    char text[] = "swo\n";
    zv_hal_itm_print(text);
    char empty[] = "";
    zv_hal_itm_print(empty);
  });
  EXPECT_EQ(board.itm().raw(), "swo\n");
}

TEST_F(ChipTest, ItmRateAndTpiuRate) {
  run_ok([] {
    EXPECT_EQ(zv_hal_tpiu_enable(2000000u), 0u);
    EXPECT_EQ(zv_hal_itm_enable(), 0u);
  });
  // 48 MHz / (23 + 1) = 2 MHz: the rate chosen by the TPIU call survives the ITM enable after it,
  // which on its own would set 47.
  EXPECT_EQ(tpiu.prescaler(), 23u);
  run_ok([] {
    zv_hal_itm_parameters_set(1000000u);
    zv_hal_tpiu_config(2, 0x100, 1, 0x6, 0x12345);
  });
  EXPECT_EQ(tpiu.prescaler(), 0x2345u);  // low 16 bits
  EXPECT_EQ(tpiu.pin_protocol(), 2u);    // & 3
  EXPECT_EQ((mcuctrl.dbgctrl() >> 1) & 7u, 2u);
}

TEST_F(ChipTest, PipelineFlushWaitsForTheTracePath) {
  // 99 is not the success value, so a flush whose result was never stored cannot pass the first
  // check.
  uint32_t ok = 99, busy = 99;
  run_ok([&] { ok = zv_hal_itm_tpiu_pipeline_flush(); });
  mcuctrl.set_trace_busy(true);
  // The clock is read after the idle flush, so the interval holds the busy one alone: 265625 ns of
  // delay plus 5050 ns of reads, about 271 us before it gives up.
  sim::Time t0 = board.now();
  run_ok([&] { busy = zv_hal_itm_tpiu_pipeline_flush(); });
  EXPECT_EQ(ok, 0u);
  EXPECT_EQ(busy, ZV_HAL_STATUS_TIMEOUT);
  // 500 polling steps of 17 passes at 96 MHz, and their reads.
  EXPECT_NEAR(static_cast<double>(board.now() - t0), 500 * 531.25 + 505 * 10.0, 100.0);
}

TEST_F(ChipTest, RtcOscillatorDisable) {
  EXPECT_FALSE(rtc.oscillator_stopped());
  run_ok([] { EXPECT_EQ(zv_hal_rtc_osc_disable(), 0u); });
  EXPECT_TRUE(rtc.oscillator_stopped());
}

}  // namespace
