// I2S controller: handle rules and check order, configuration refusals and
// the NCO divider, mono slots, the clocks held while enabled and none after a
// refused enable, a transmit ping-pong pair reaching the controller in order
// at the frame rate with one interrupt per buffer, receive filling both
// buffers, the never-taken next buffer, single-buffer transfers, power
// retention, and samples narrower than their slots playing at their own
// width and level.
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "chip_fixture.h"
#include "cpu/cpu.h"
#include "hw/reg.h"
#include "sim/audio_samples.h"
#include "sim/models/i2s.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_delay.h"
#include "zv_hal_i2s.h"
#include "zv_hal_pwrctrl.h"

namespace {

constexpr uint32_t kBase = ZV_HAL_I2S_BASE(0);
constexpr uint32_t kFrames = 160;  // per buffer: 10 ms at 16 kHz
// Both channels of a frame share one 32-bit word, so words and frames are equal here. The DMA is
// given words; a format with wider samples gets fewer frames out of the same buffer.
constexpr uint32_t kWords = kFrames;  // two 16-bit channels per word
constexpr sim::Time kBlock = 10 * sim::kMs;

using zv_test::clock_holders;

// What the interrupt handler sees; the handler refills the half that the
// DMA has just finished with the next block's pattern.
struct IsrLog {
  void* handle = nullptr;
  // The interrupt service needs the configuration as well as the handle, so it must point to an
  // object that outlives the transfer; bring_up() uses the fixture's cfg.
  zv_hal_i2s_config_t* config = nullptr;
  std::vector<sim::Time> times;
  std::vector<uint32_t> buffers;
  // Holds the result of the latest interrupt alone, as each one overwrites it.
  uint32_t service_result = 0;
  // Starts at 2 because the transmit test loads blocks 0 and 1 into the two buffers itself.
  int next_block = 2;
  // Off for tests whose buffers must keep their contents while they are played again and again.
  bool refill = true;
};
IsrLog g_isr;

// The pattern tells both block and position: block 2 holds 2000 to 2319, and neighbouring blocks
// never share a value. Block 32 is the last whose values fit 16 bits. The 32-bit address is turned
// back into a pointer, so it must come from addr().
void fill(uint32_t addr, int block) {
  auto* p = reinterpret_cast<int16_t*>(static_cast<uintptr_t>(addr));
  for (uint32_t i = 0; i < kFrames * 2; ++i) {
    p[i] = static_cast<int16_t>(block * 1000 + static_cast<int>(i));
  }
}

// One status value serves the clear, the service and the choice of direction, so all three agree
// on which completion is handled. The buffer is asked for after the service and is then the one
// the DMA has finished with, which the handler may refill while the other half plays.
void i2s0_isr() {
  uint32_t status = 0;
  zv_hal_i2s_interrupt_status_get(g_isr.handle, &status, true);
  zv_hal_i2s_interrupt_clear(g_isr.handle, status);
  g_isr.service_result = zv_hal_i2s_interrupt_service(g_isr.handle, status, g_isr.config);
  g_isr.times.push_back(sim::Board::get().now());
  uint32_t dir = (status & ZV_HAL_I2S_INT_TXDMACPL) ? ZV_HAL_I2S_XFER_TX : ZV_HAL_I2S_XFER_RX;
  uint32_t buf = zv_hal_i2s_dma_get_buffer(g_isr.handle, static_cast<zv_hal_i2s_xfer_dir_e>(dir));
  g_isr.buffers.push_back(buf);
  if (g_isr.refill && dir == ZV_HAL_I2S_XFER_TX) {
    fill(buf, g_isr.next_block++);
  }
}

// Fixture with one controller and a ping-pong pair of buffers. The buffers are members, so they
// live as long as the DMA may use them, and tests adjust fmt, io or cfg before bring_up() applies
// them.
class I2sTest : public zv_test::ChipTest {
 protected:
  sim::I2s& i2s = board.add<sim::I2s>(board);
  alignas(32) uint32_t ping[kWords] = {};
  alignas(32) uint32_t pong[kWords] = {};
  // cfg points to fmt and io rather than copying them, so a change made here by a test takes
  // effect at the next configure call made with cfg.
  zv_hal_i2s_data_format_t fmt = {ZV_HAL_I2S_DATA_PHASE_SINGLE, 2, 0, ZV_HAL_I2S_FRAME_WDLEN_16BITS,
                                  ZV_HAL_I2S_FRAME_WDLEN_16BITS, ZV_HAL_I2S_DATA_DELAY_1BIT,
                                  ZV_HAL_I2S_SAMPLE_LENGTH_16BITS, ZV_HAL_I2S_SAMPLE_LENGTH_16BITS,
                                  ZV_HAL_I2S_DATA_JUSTIFIED_LEFT};
  zv_hal_i2s_io_signal_t io = {{ZV_HAL_I2S_FSYNC_PULSE_HALF_FRAME_PERIOD, 0}, ZV_HAL_I2S_IO_FSYNC_CPOL_LOW,
                               ZV_HAL_I2S_IO_RX_CPOL_RISING, ZV_HAL_I2S_IO_TX_CPOL_FALLING};
  // Master on the HFRC divided by 96: a 512 kHz bit clock once the source
  // runs at the audio rate the endpoint tables assume.
  zv_hal_i2s_config_t cfg = {ZV_HAL_I2S_IO_MODE_MASTER, ZV_HAL_I2S_XFER_TX, ZV_HAL_I2S_CLKSEL_HFRC_48MHz,
                             ZV_HAL_I2S_DIV3_DISABLE, 0.0, ZV_HAL_I2S_ASRC_DISABLE, &fmt, &io, nullptr, 96,
                             ZV_HAL_I2S_MCLKOUT_SEL_OFF, 1};
  zv_hal_i2s_transfer_t xfer = {};
  void* h = nullptr;

  void SetUp() override {
    // 49152000 / 96 = 512000 bits a second, and 32 bits a frame make 16000 frames, so 160 frames
    // last exactly 10 ms. A source of 48 MHz would give 15625 Hz and upset the timing checks.
    i2s.set_source_hz(0, 49152000.0);
    // The log is global and outlives a test, so it is reset before the handler that writes to it
    // is installed.
    g_isr = IsrLog{};
    board.cpu().set_irq_handler(ZV_HAL_I2S0_IRQn, i2s0_isr);
  }
  // The HAL takes 32-bit addresses. The cast back in fill() gives the same object just where the
  // buffers lie in the low 4 GB.
  uint32_t addr(const uint32_t* p) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
  // Up to the DMA start, as the endpoint driver does it.
  void bring_up(zv_hal_i2s_xfer_dir_e dir, bool two_buffers = true) {
    // Stops short of starting the DMA, so a test can note the time or disturb the controller
    // first. Handle and configuration reach g_isr before the interrupt is enabled, as the handler
    // uses both. A failed ASSERT leaves this function but not the calling test.
    cfg.eXfer = dir;
    uint32_t second = two_buffers ? addr(pong) : ZV_HAL_I2S_NO_BUFFER;
    // Receive and transmit get the same buffers, so one setup serves either direction.
    // ZV_HAL_I2S_NO_BUFFER as the second address asks for a single transfer.
    xfer = {addr(ping), second, kWords, addr(ping), second, kWords};
    ASSERT_EQ(zv_hal_i2s_initialize(0, &h), 0u);
    g_isr.handle = h;
    g_isr.config = &cfg;
    ASSERT_EQ(zv_hal_i2s_power_control(h, ZV_HAL_SYSCTRL_WAKE, false), 0u);
    ASSERT_EQ(zv_hal_i2s_configure(h, &cfg), 0u);
    ASSERT_EQ(zv_hal_i2s_dma_configure(h, &cfg, &xfer), 0u);
    NVIC_SetPriority(ZV_HAL_I2S0_IRQn, 3);
    NVIC_EnableIRQ(ZV_HAL_I2S0_IRQn);
    ASSERT_EQ(zv_hal_i2s_enable(h), 0u);
  }
};

TEST_F(I2sTest, HandleRulesAndCheckOrder) {
  run_ok([&] {
    EXPECT_EQ(zv_hal_i2s_initialize(2, nullptr), ZV_HAL_STATUS_OUT_OF_RANGE);  // module before pointer
    EXPECT_EQ(zv_hal_i2s_initialize(0, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_i2s_initialize(1, &h), ZV_HAL_STATUS_OUT_OF_RANGE);  // no complete second controller
    ASSERT_EQ(zv_hal_i2s_initialize(0, &h), 0u);
    void* again = nullptr;
    EXPECT_EQ(zv_hal_i2s_initialize(0, &again), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(again, nullptr);
    // Stray upper prefix bits do not spoil the handle.
    static_cast<zv_hal_handle_prefix_t*>(h)->u32 |= 0xFC000000u;
    EXPECT_EQ(zv_hal_i2s_interrupt_clear(h, 0), 0u);
    uint32_t st;
    EXPECT_EQ(zv_hal_i2s_interrupt_status_get(h, nullptr, false), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_i2s_deinitialize(h), 0u);
    // Two kinds of bad handle: none at all, and one that was valid until the deinitialize above. h
    // still points to its old state, so the refusal can't rest on a null check alone.
    for (void* bad : {static_cast<void*>(nullptr), h}) {
      EXPECT_EQ(zv_hal_i2s_configure(bad, &cfg), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_i2s_enable(bad), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_i2s_interrupt_status_get(bad, &st, false), ZV_HAL_STATUS_INVALID_HANDLE);
      // This call returns a buffer address on success and a status code on failure, both as a
      // plain 32-bit number.
      EXPECT_EQ(zv_hal_i2s_dma_get_buffer(bad, ZV_HAL_I2S_XFER_TX), ZV_HAL_STATUS_INVALID_HANDLE);
      EXPECT_EQ(zv_hal_i2s_deinitialize(bad), ZV_HAL_STATUS_INVALID_HANDLE);
    }
    EXPECT_EQ(zv_hal_i2s_initialize(0, &h), 0u);
  });
}

TEST_F(I2sTest, ConfigurationRefusalsAndTheNcoDivider) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_i2s_initialize(0, &h), 0u);
    // Each case applies one change to an otherwise valid configuration, so a refusal can be traced
    // to that change.
    struct Case {
      const char* what;
      void (*change)(zv_hal_i2s_config_t&, zv_hal_i2s_data_format_t&, zv_hal_i2s_io_signal_t&);
    };
    const Case cases[] = {
        {"4 + 5 channels", [](auto&, auto& d, auto&) {
           d.ePhase = ZV_HAL_I2S_DATA_PHASE_DUAL;
           d.ui32ChannelNumbersPhase1 = 4;
           d.ui32ChannelNumbersPhase2 = 5;
         }},
        {"no phase-1 channel", [](auto&, auto& d, auto&) { d.ui32ChannelNumbersPhase1 = 0; }},
        {"length code 1", [](auto&, auto& d, auto&) { d.eSampleLenPhase1 = (zv_hal_i2s_sample_length_e)1; }},
        {"custom width 0", [](auto&, auto&, auto& io) { io.sFsyncPulseCfg = {ZV_HAL_I2S_FSYNC_PULSE_CUSTOM, 0}; }},
        {"custom width = frame", [](auto&, auto&, auto& io) { io.sFsyncPulseCfg = {ZV_HAL_I2S_FSYNC_PULSE_CUSTOM, 32}; }},
        {"pulse type 4", [](auto&, auto&, auto& io) { io.sFsyncPulseCfg.eFsyncPulseType = (zv_hal_i2s_fsync_pulse_type_e)4; }},
        {"master without clock", [](auto& c, auto&, auto&) { c.eClock = ZV_HAL_I2S_CLKSEL_OFF; }},
        {"NCO 3.9", [](auto& c, auto&, auto&) {
           c.eClock = ZV_HAL_I2S_CLKSEL_NCO_HFRC_96MHz;
           c.f64NcoDiv = 3.9;
         }},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      zv_hal_i2s_config_t c = cfg;
      zv_hal_i2s_data_format_t d = fmt;
      zv_hal_i2s_io_signal_t s = io;
      // The copied configuration still points to the fixture's fmt and io. Without these two lines
      // the change to d or s would go unseen, and the configuration would be accepted.
      c.eData = &d;
      c.eIO = &s;
      k.change(c, d, s);
      EXPECT_EQ(zv_hal_i2s_configure(h, &c), ZV_HAL_STATUS_INVALID_ARG);
    }
    zv_hal_i2s_config_t c = cfg;
    c.eData = nullptr;
    EXPECT_EQ(zv_hal_i2s_configure(h, &c), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_i2s_configure(h, nullptr), ZV_HAL_STATUS_INVALID_ARG);

    c = cfg;
    c.eClock = ZV_HAL_I2S_CLKSEL_NCO_HFRC_96MHz;
    // The divider is split into a whole part, 12, and a fraction in units of 2^-32: 0.75 x 2^32 =
    // 0xC0000000.
    c.f64NcoDiv = 12.75;
    ASSERT_EQ(zv_hal_i2s_configure(h, &c), 0u);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_I2S_INTDIV), 12u);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_I2S_FRACDIV), 0xC0000000u);
    // Stereo 16-bit, half-frame pulse: FPER 31, FWID 15, master, output on.
    uint32_t iocfg = hw_reg_read32(kBase + ZV_HAL_I2S_I2SIOCFG);
    // Both fields hold the length minus one: 2 slots x 16 bits = 32 gives 31, and a pulse of half
    // a frame, 16 bits, gives 15.
    EXPECT_EQ((iocfg >> 4) & 0xFFFu, 31u);
    EXPECT_EQ((iocfg >> 20) & 0xFFu, 15u);
    EXPECT_EQ(iocfg & ((1u << 18) | 1u | (1u << 16)), (1u << 18) | 1u | (1u << 16));
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_I2S_TXLOWERLIMIT), 32u);

    ASSERT_EQ(zv_hal_i2s_power_control(h, ZV_HAL_SYSCTRL_WAKE, false), 0u);
    ASSERT_EQ(zv_hal_i2s_enable(h), 0u);
    // The same configuration was accepted before the enable, so the refusal comes from the running
    // state and not from the values.
    EXPECT_EQ(zv_hal_i2s_configure(h, &cfg), ZV_HAL_STATUS_INVALID_OPERATION);
  });
}

TEST_F(I2sTest, ControlRequestsAndMonoSlots) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_i2s_initialize(0, &h), 0u);
    ASSERT_EQ(zv_hal_i2s_configure(h, &cfg), 0u);
    uint32_t two = 2, three = 3, v = 0;
    // Two slots are a valid choice, but the configuration is still stereo. Three is refused with a
    // different status in that same state, which shows that the value is checked before the
    // channel count.
    EXPECT_EQ(zv_hal_i2s_control(h, ZV_HAL_I2S_REQ_SET_CH_NUM_FOR_MONO, &two), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_i2s_control(h, ZV_HAL_I2S_REQ_SET_CH_NUM_FOR_MONO, &three), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_i2s_control(h, ZV_HAL_I2S_REQ_SET_CH_NUM_FOR_MONO, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_i2s_control(h, ZV_HAL_I2S_REQ_READ_TXLOWERLIMIT, nullptr), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_i2s_control(h, ZV_HAL_I2S_REQ_MAX, &v), ZV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(zv_hal_i2s_control(h, (zv_hal_i2s_request_e)9, nullptr), 0u);
    uint32_t four = 4;
    EXPECT_EQ(zv_hal_i2s_control(h, ZV_HAL_I2S_REQ_WRITE_TXLOWERLIMIT, &four), 0u);
    EXPECT_EQ(zv_hal_i2s_control(h, ZV_HAL_I2S_REQ_READ_TXLOWERLIMIT, &v), 0u);
    EXPECT_EQ(v, 4u);

    // Reaches the driver through cfg.eData. One 16-bit slot makes a 16-bit frame, so the period
    // field reads 15 until the two-slot request widens it to 31.
    fmt.ui32ChannelNumbersPhase1 = 1;
    ASSERT_EQ(zv_hal_i2s_configure(h, &cfg), 0u);
    EXPECT_EQ((hw_reg_read32(kBase + ZV_HAL_I2S_I2SIOCFG) >> 4) & 0xFFFu, 15u);
    EXPECT_EQ(zv_hal_i2s_control(h, ZV_HAL_I2S_REQ_SET_CH_NUM_FOR_MONO, &two), 0u);
    uint32_t iocfg = hw_reg_read32(kBase + ZV_HAL_I2S_I2SIOCFG);
    EXPECT_EQ((iocfg >> 4) & 0xFFFu, 31u);  // one channel in a two-slot frame
    EXPECT_EQ((iocfg >> 20) & 0xFFu, 15u);
  });
}

TEST_F(I2sTest, EnableHoldsItsClocksAndARefusedEnableHoldsNone) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_i2s_initialize(0, &h), 0u);
    ASSERT_EQ(zv_hal_i2s_power_control(h, ZV_HAL_SYSCTRL_WAKE, false), 0u);
    EXPECT_TRUE(power.aud_status() != 0u);
    // The board has no external reference: the master-clock output cannot
    // get its clock, and the bus clock taken first is given back.
    cfg.eMclkout = ZV_HAL_I2S_MCLKOUT_SEL_EXTREF;
    ASSERT_EQ(zv_hal_i2s_configure(h, &cfg), 0u);
    // The exact status is left open; what counts is that no clock has a holder afterwards.
    EXPECT_NE(zv_hal_i2s_enable(h), 0u);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_EXTREF_CLK), 0u);

    cfg.eMclkout = ZV_HAL_I2S_MCLKOUT_SEL_OFF;
    ASSERT_EQ(zv_hal_i2s_configure(h, &cfg), 0u);
    ASSERT_EQ(zv_hal_i2s_enable(h), 0u);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 1u);  // bus and controller clock: one user
    EXPECT_TRUE(crm.reg(0x38) & 1u);                   // the master clock runs
    // The divider field holds the ratio minus one.
    EXPECT_EQ((crm.reg(0x38) >> 8) & 0x7Fu, 95u);      // ratio 96
    // Enabling again succeeds without taking a second hold: the one disable that follows brings
    // the holders back to 0.
    EXPECT_EQ(zv_hal_i2s_enable(h), 0u);
    EXPECT_EQ(zv_hal_i2s_disable(h), 0u);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
    EXPECT_FALSE(crm.reg(0x38) & 1u);
    EXPECT_EQ(zv_hal_i2s_disable(h), 0u);
    // Deinitialising an enabled controller gives its clocks back as well.
    ASSERT_EQ(zv_hal_i2s_enable(h), 0u);
    ASSERT_EQ(zv_hal_i2s_deinitialize(h), 0u);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);
  });
}

TEST_F(I2sTest, TransmitPingPongArrivesInOrderAtTheFrameRate) {
  // Declared outside the body because the checks after the run compare the interrupt times with
  // it.
  sim::Time started = 0;
  run_ok([&] {
    fill(addr(ping), 0);
    fill(addr(pong), 1);
    bring_up(ZV_HAL_I2S_XFER_TX);
    started = sim::Board::get().now();
    ASSERT_EQ(zv_hal_i2s_dma_transfer_start(h, &cfg), 0u);
    // Completions fall at 10, 20, 30, 40 and 50 ms, so 55 ms sees five and ends halfway through
    // the sixth block. That block is not among the frames counted below.
    zv_hal_delay_us(55000);
    ASSERT_EQ(zv_hal_i2s_dma_transfer_complete(h), 0u);
    zv_hal_delay_us(20000);  // nothing more plays
  });
  EXPECT_DOUBLE_EQ(i2s.frame_rate_hz(), 16000.0);
  ASSERT_EQ(g_isr.times.size(), 5u);
  for (size_t n = 0; n < g_isr.times.size(); ++n) {
    SCOPED_TRACE(n);
    // Interrupt n is due when block n has been played, (n + 1) x 10 ms after the start. Up to 5 us
    // are allowed for the start and for the handler's work before it takes the time.
    sim::Time due = started + (n + 1) * kBlock;
    EXPECT_GE(g_isr.times[n], due);
    EXPECT_LT(g_isr.times[n], due + 5 * sim::kUs);
    // The buffer handed out is the one just finished: ping, pong, ping...
    EXPECT_EQ(g_isr.buffers[n], n % 2 == 0 ? addr(ping) : addr(pong));
  }
  EXPECT_EQ(g_isr.service_result, 0u);
  const sim::SampleStream& out = i2s.played();
  EXPECT_EQ(out.channels, 2u);
  EXPECT_EQ(out.rate_hz, 16000u);
  ASSERT_EQ(out.frames(), 5 * kFrames);
  for (uint32_t b = 0; b < 5; ++b) {
    // The odd step of 77 visits 0, 77, 154, 231 and 308, so both channels are looked at. Since the
    // handler filled blocks 2 to 4, a late refill or a swapped buffer would show an earlier
    // block's values.
    for (uint32_t i = 0; i < kFrames * 2; i += 77) {
      ASSERT_EQ(out.samples[b * kFrames * 2 + i], static_cast<int16_t>(b * 1000 + i)) << b << " " << i;
    }
  }
  std::string path = ::testing::TempDir() + "i2s_played.wav";
  ASSERT_TRUE(i2s.write_played_wav(path));
  sim::SampleStream back;
  ASSERT_TRUE(sim::wav_read(path, back));
  EXPECT_EQ(back.channels, 2u);
  EXPECT_EQ(back.rate_hz, 16000u);
  EXPECT_EQ(back.samples, out.samples);
}

TEST_F(I2sTest, ReceiveFillsBothBuffersFromTheSource) {
  // The value is the sample's position in the interleaved stream minus 100, so a lost, repeated or
  // swapped sample shifts what follows. The ping starts at -100 and the pong at 320 - 100 = 220.
  i2s.set_rx_source(std::make_shared<sim::GeneratorSource>(
      [](uint64_t frame, uint32_t ch) { return static_cast<int32_t>(frame * 2 + ch) - 100; }));
  run_ok([&] {
    bring_up(ZV_HAL_I2S_XFER_RX);
    ASSERT_EQ(zv_hal_i2s_dma_transfer_start(h, &cfg), 0u);
    // Two blocks are complete at 20 ms. The wait ends before a third, which would go into the ping
    // again and replace the values checked below.
    zv_hal_delay_us(21000);
  });
  ASSERT_EQ(g_isr.buffers.size(), 2u);
  EXPECT_EQ(g_isr.buffers[0], addr(ping));
  EXPECT_EQ(g_isr.buffers[1], addr(pong));
  auto* p = reinterpret_cast<const int16_t*>(ping);
  auto* q = reinterpret_cast<const int16_t*>(pong);
  for (uint32_t i = 0; i < kFrames * 2; ++i) {
    // i is unsigned, so i - 100 wraps for small i; the cast to 16 bits brings it back to the
    // negative value, -100 for i = 0.
    ASSERT_EQ(p[i], static_cast<int16_t>(i - 100)) << i;
    ASSERT_EQ(q[i], static_cast<int16_t>(kFrames * 2 + i - 100)) << i;
  }
}

TEST_F(I2sTest, ANextBufferNeverTakenIsAHardwareError) {
  run_ok([&] {
    bring_up(ZV_HAL_I2S_XFER_TX);
    ASSERT_EQ(zv_hal_i2s_dma_transfer_start(h, &cfg), 0u);
    // The DMA took the ping and the pong is queued; a completion seen now,
    // before the DMA took the pong, would queue over it.
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_I2S_DMAENNEXTCTRL) & 2u, 2u);
    // The service is called by hand with a made-up completion, since in a normal run the DMA would
    // have taken the queued buffer by then. The address read next shows that the refusal left the
    // queue as it was.
    EXPECT_EQ(zv_hal_i2s_interrupt_service(h, ZV_HAL_I2S_INT_TXDMACPL, &cfg), ZV_HAL_STATUS_HW_ERR);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_I2S_TXDMAADDRNEXT), addr(pong));
  });
}

TEST_F(I2sTest, SingleBufferQueuesNothingAndAlwaysHandsOutThePing) {
  run_ok([&] {
    bring_up(ZV_HAL_I2S_XFER_TX, false);
    ASSERT_EQ(zv_hal_i2s_dma_transfer_start(h, &cfg), 0u);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_I2S_DMAENNEXTCTRL), 0u);
    // Long enough for three blocks of 10 ms, so a buffer queued by mistake would show up as a
    // second block or interrupt.
    zv_hal_delay_us(35000);
  });
  EXPECT_EQ(i2s.tx_blocks(), 1u);  // played once, then idle
  ASSERT_EQ(g_isr.buffers.size(), 1u);
  EXPECT_EQ(g_isr.buffers[0], addr(ping));
}

TEST_F(I2sTest, ABusyTransmitFifoRefusesTheStart) {
  run_ok([&] {
    bring_up(ZV_HAL_I2S_XFER_TX);
    i2s.set_tx_fifo_status(1u << 28);
    EXPECT_EQ(zv_hal_i2s_dma_transfer_start(h, &cfg), ZV_HAL_STATUS_FAIL);
    i2s.set_tx_fifo_status(3u);
    EXPECT_EQ(zv_hal_i2s_dma_transfer_start(h, &cfg), ZV_HAL_STATUS_FAIL);
    uint32_t n = 0;
    EXPECT_EQ(zv_hal_i2s_control(h, ZV_HAL_I2S_REQ_TXFIFOCNT, &n), 0u);
    EXPECT_EQ(n, 3u);
  });
}

TEST_F(I2sTest, RetainedPowerDownComesBackEnabledWithItsRegisters) {
  run_ok([&] {
    ASSERT_EQ(zv_hal_i2s_initialize(0, &h), 0u);
    // A wake that asks for the retained registers is refused while nothing has been saved; the
    // plain wake below works.
    EXPECT_EQ(zv_hal_i2s_power_control(h, ZV_HAL_SYSCTRL_WAKE, true), ZV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(zv_hal_i2s_power_control(h, (zv_hal_sysctrl_power_state_e)3, false), ZV_HAL_STATUS_INVALID_ARG);
    ASSERT_EQ(zv_hal_i2s_power_control(h, ZV_HAL_SYSCTRL_WAKE, false), 0u);
    ASSERT_EQ(zv_hal_i2s_configure(h, &cfg), 0u);
    ASSERT_EQ(zv_hal_i2s_enable(h), 0u);
    uint32_t datacfg = hw_reg_read32(kBase + ZV_HAL_I2S_I2SDATACFG);
    ASSERT_EQ(zv_hal_i2s_power_control(h, ZV_HAL_SYSCTRL_DEEPSLEEP, true), 0u);
    bool on = true;
    ASSERT_EQ(zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_I2S0, &on), 0u);
    EXPECT_FALSE(on);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 0u);  // asleep, the controller holds nothing
    // Clears the register by hand, so that the value read after the wake must come from the saved
    // image and not from a register that merely kept its contents.
    hw_reg_write32(kBase + ZV_HAL_I2S_I2SDATACFG, 0u);  // lost while unpowered

    ASSERT_EQ(zv_hal_i2s_power_control(h, ZV_HAL_SYSCTRL_WAKE, true), 0u);
    ASSERT_EQ(zv_hal_pwrctrl_periph_enabled(ZV_HAL_PWRCTRL_PERIPH_I2S0, &on), 0u);
    EXPECT_TRUE(on);
    EXPECT_EQ(hw_reg_read32(kBase + ZV_HAL_I2S_I2SDATACFG), datacfg);
    EXPECT_EQ(clock_holders(ZV_HAL_CLKMGR_CLK_ID_HFRC), 1u);
    EXPECT_TRUE(crm.reg(0x38) & 1u);
    EXPECT_EQ(zv_hal_i2s_configure(h, &cfg), ZV_HAL_STATUS_INVALID_OPERATION);  // enabled again
    // The saved image is used up by the wake.
    EXPECT_EQ(zv_hal_i2s_power_control(h, ZV_HAL_SYSCTRL_WAKE, true), ZV_HAL_STATUS_INVALID_OPERATION);
  });
}

// Samples narrower than their slots: the controller shifts out the sample's
// own bits, so what played carries the sample length programmed, not the
// slot's or the memory word's, and a half-scale tone reads -6 dBFS in the
// WAV. Memory holds each sample right-justified in 1, 2 or 4 bytes; the
// 24-bit case leaves the word's top byte clear, as the controller ignores it.
struct WidthCase {
  // Becomes part of both the test's name and the WAV file's name, so it is limited to letters,
  // digits and underscores.
  const char* name;
  zv_hal_i2s_channel_length_e slot;
  zv_hal_i2s_sample_length_e sample;
  uint32_t sample_bits;
  uint32_t memory_bytes;
  // Width expected when the WAV is read back. It differs from the sample width for 8-bit samples,
  // which come back as 16 bits.
  uint32_t wav_bits;
};

// GoogleTest finds this by argument type and prints the name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class I2sWidthTest : public I2sTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(I2sWidthTest, HalfScaleTonePlaysAtMinusSixDbfs) {
  const WidthCase& c = GetParam();
  fmt.eChannelLenPhase1 = c.slot;
  fmt.eSampleLenPhase1 = c.sample;
  // Both buffers hold the same tone and are played as they are; the handler's 16-bit pattern would
  // destroy it.
  g_isr.refill = false;
  // Left a half-scale sine of 16 samples a period, right its negative; the
  // peak sits exactly at half scale.
  const double half = std::ldexp(1.0, static_cast<int>(c.sample_bits) - 2);
  // The buffer size is fixed at 640 bytes, so the frame count follows the sample size: 80 frames
  // at 4 bytes, 160 at 2, 320 at 1. Each is a multiple of the 16-frame period, so the tone runs on
  // without a step from one buffer to the next.
  const uint32_t frames = kWords * 4 / c.memory_bytes / 2;
  std::vector<int32_t> expected;
  for (uint32_t n = 0; n < frames; ++n) {
    const auto v = static_cast<int32_t>(std::lround(half * std::sin(2.0 * M_PI * n / 16.0)));
    for (int32_t x : {v, -v}) {
      expected.push_back(x);
      const uint32_t i = static_cast<uint32_t>(expected.size() - 1);
      for (uint32_t* buf : {ping, pong}) {
        auto* b = reinterpret_cast<uint8_t*>(buf);
        // Negative 24-bit samples lose their sign extension: -4194304 is 0xFFC00000 and is stored
        // as 0x00C00000.
        const uint32_t u = c.sample_bits == 24 ? static_cast<uint32_t>(x) & 0xFFFFFFu : static_cast<uint32_t>(x);
        for (uint32_t k = 0; k < c.memory_bytes; ++k) {
          // Stores the low byte first, which places samples of 1, 2 or 4 bytes with the same code.
          b[i * c.memory_bytes + k] = static_cast<uint8_t>(u >> (8 * k));
        }
      }
    }
  }
  run_ok([&] {
    bring_up(ZV_HAL_I2S_XFER_TX);
    ASSERT_EQ(zv_hal_i2s_dma_transfer_start(h, &cfg), 0u);
    // Polls because a block's length depends on the case. The bit clock stays at 512 kHz, so
    // 32-bit slots give 8000 frames a second: 80 frames take 10 ms and 160 take 20 ms.
    while (i2s.tx_blocks() < 2) {
      zv_hal_delay_us(1000);
    }
    ASSERT_EQ(zv_hal_i2s_dma_transfer_complete(h), 0u);
  });
  const sim::SampleStream& out = i2s.played();
  EXPECT_EQ(out.bits, c.sample_bits);
  ASSERT_EQ(out.channels, 2u);
  // At least two blocks, since more may have played before the poll noticed and stopped the
  // transfer.
  ASSERT_GE(out.frames(), 2 * frames);
  // Goes through the expected samples twice, once for each buffer, so the join between ping and
  // pong is covered too.
  for (size_t i = 0; i < 2 * expected.size(); ++i) {
    ASSERT_EQ(out.samples[i], expected[i % expected.size()]) << "sample " << i;
  }

  const std::string path = ::testing::TempDir() + "i2s_width_" + c.name + ".wav";
  ASSERT_TRUE(i2s.write_played_wav(path));
  sim::SampleStream back;
  ASSERT_TRUE(sim::wav_read(path, back));
  EXPECT_EQ(back.bits, c.wav_bits);
  EXPECT_EQ(back.rate_hz, out.rate_hz);
  double peak = 0;
  for (int32_t x : back.samples) {
    // Scaled by the width of the file, not of the sample, so the level can be compared even where
    // the two differ. A 16-bit peak of 16384 / 32768 = 0.5 is 20 x log10(0.5) = -6.02 dB.
    peak = std::fmax(peak, std::fabs(x / std::ldexp(1.0, static_cast<int>(back.bits) - 1)));
  }
  EXPECT_NEAR(20.0 * std::log10(peak), -6.02, 0.01);
}

// sample_bits repeats by hand what the sample length constant says, and the tone is computed from
// it, so the two must be changed together. The last argument names each test after its case
// instead of by index.
INSTANTIATE_TEST_SUITE_P(
    SampleInSlot, I2sWidthTest,
    ::testing::Values(
        WidthCase{"s24_in_32", ZV_HAL_I2S_FRAME_WDLEN_32BITS, ZV_HAL_I2S_SAMPLE_LENGTH_24BITS, 24, 4, 24},
        WidthCase{"s16_in_16", ZV_HAL_I2S_FRAME_WDLEN_16BITS, ZV_HAL_I2S_SAMPLE_LENGTH_16BITS, 16, 2, 16},
        WidthCase{"s16_in_32", ZV_HAL_I2S_FRAME_WDLEN_32BITS, ZV_HAL_I2S_SAMPLE_LENGTH_16BITS, 16, 2, 16},
        WidthCase{"s32_in_32", ZV_HAL_I2S_FRAME_WDLEN_32BITS, ZV_HAL_I2S_SAMPLE_LENGTH_32BITS, 32, 4, 32},
        WidthCase{"s8_in_16", ZV_HAL_I2S_FRAME_WDLEN_16BITS, ZV_HAL_I2S_SAMPLE_LENGTH_8BITS, 8, 1, 16}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

}  // namespace
