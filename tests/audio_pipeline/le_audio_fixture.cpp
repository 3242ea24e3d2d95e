/*
 * Feeds the LE Audio receive path with encoded frames of a known tone and measures what reaches
 * the I2S model. tone() is both the encoder's input and snr_db's reference, so the two must stay
 * one function. A frame goes from Lc3Peer through stream and send into a Packets block, then to
 * the device, and the block comes back through Packets::on_free. The packet book, the interrupt
 * count and the peer task are shared by the whole program, and SetUp resets them for each test.
 * Device work belongs inside run_le, which prepares the message manager, configuration and free
 * callback first.
 */
#include "le_audio_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>

#include "audio_bt_api.h"
#include "config_manager.h"
#include "hw/reg.h"
#include "le_audio_device.h"
#include "lc3.h"
#include "message_manager.h"
#include "nvm_manager.h"
#include "zv_hal_timer.h"

namespace le_test {

// Constant-initialised, so the malloc wrappers can use it before dynamic static constructors have
// run. SetUp leaves it alone: readers compare two readings rather than expect a particular value.
size_t g_blocks_bytes = 0;

namespace {

// Invariant: made equals returned plus the blocks in live. A stray changes neither side, so it has
// a count of its own.
struct PacketBook {
  std::map<uintptr_t, uint8_t*> live;
  size_t made = 0;
  size_t returned = 0;
  size_t strays = 0;
};

PacketBook& book() {
  static PacketBook b;
  return b;
}

uint32_t g_timer0 = 0;
aust_thread_t g_peer;

// Stands in for the device's own handler on the vector, so it must pass the interrupt on or the
// device would miss its timer.
void counting_timer0() {
  g_timer0++;
  zv_timer00_isr();
}

// The peer's frame clock: general timer 1, compare 0.
constexpr uint32_t kPeerTimer = 1;
constexpr int kPeerIrq = 110;

// The interrupt is cleared before the task is woken, so the same compare match does not stay
// pending after the handler returns.
void peer_isr() {
  (void)zv_hal_timer_interrupt_clear(ZV_HAL_TIMER_MASK(kPeerTimer, 0));
  aust_thread_notify_give(&g_peer);
}

}  // namespace

// The two sines peak at 6000 + 3000 = 9000, well inside int16_t, so next_frame can cast without
// clipping. 997 and 2503 share no factor, so the sum repeats only once a second and a half-second
// delay search meets no exact second match.
float tone(uint64_t n, uint32_t rate) {
  const double t = static_cast<double>(n) / rate;
  return static_cast<float>(6000.0 * std::sin(2 * M_PI * 997.0 * t) + 3000.0 * std::sin(2 * M_PI * 2503.0 * t));
}

uint8_t* Packets::make(const uint8_t* data, size_t n) {
  // A lost frame has no data but still needs a handle of its own, hence one byte when n is 0.
  auto* p = static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n));
  if (n != 0) {
    std::memcpy(p, data, n);
  }
  book().live[reinterpret_cast<uintptr_t>(p)] = p;
  book().made++;
  return p;
}

void Packets::on_free(uint8_t* pkt) {
  auto it = book().live.find(reinterpret_cast<uintptr_t>(pkt));
  // The lookup uses the address alone and reads nothing behind it, so a block that was already
  // freed can be reported here without touching its memory.
  if (it == book().live.end()) {
    book().strays++;
    return;
  }
  std::free(it->second);
  book().live.erase(it);
  book().returned++;
}

size_t Packets::made() { return book().made; }
size_t Packets::returned() { return book().returned; }
size_t Packets::strays() { return book().strays; }

void Packets::reset() {
  for (auto& [k, p] : book().live) {
    std::free(p);
  }
  // The blocks are freed first because the map holds plain pointers; replacing the book alone
  // would leak them.
  book() = PacketBook{};
}

Lc3Peer::Lc3Peer(uint32_t rate, uint32_t frame_us, uint32_t bitrate)
    : rate_(rate),
      frame_us_(frame_us),
      samples_(static_cast<uint32_t>(lc3_frame_samples(static_cast<int>(frame_us), static_cast<int>(rate)))),
      bytes_(static_cast<uint32_t>(lc3_frame_bytes(static_cast<int>(frame_us), static_cast<int>(bitrate)))),
      mem_(std::malloc(lc3_encoder_size(static_cast<int>(frame_us), static_cast<int>(rate)))) {}

Lc3Peer::~Lc3Peer() { std::free(mem_); }

// The encoder keeps state in mem_ from frame to frame, so it is set up on the first call only and
// frames must be used in order. At 48000 Hz and 10000 us a frame is 480 samples, so the third call
// (n_ = 2) encodes tone samples 960 to 1439.
std::vector<uint8_t> Lc3Peer::next_frame() {
  if (n_ == 0) {
    EXPECT_NE(lc3_setup_encoder(static_cast<int>(frame_us_), static_cast<int>(rate_), 0, mem_), nullptr);
  }
  std::vector<int16_t> pcm(samples_);
  for (uint32_t i = 0; i < samples_; i++) {
    pcm[i] = static_cast<int16_t>(tone(n_ * samples_ + i, rate_));
  }
  n_++;
  std::vector<uint8_t> out(bytes_);
  EXPECT_EQ(lc3_encode(static_cast<lc3_encoder_t>(mem_), LC3_PCM_FORMAT_S16, pcm.data(), 1, static_cast<int>(bytes_),
                       out.data()),
            0);
  return out;
}

audio_config_t le_config(uint16_t frame_dms, uint16_t bps, uint32_t rate, uint32_t mode, uint32_t bit_rate,
                         uint32_t dir) {
  audio_config_t c{};
  c.frame_dms = frame_dms;
  c.bps_out = bps;
  c.sampling_rate = rate;
  c.channel_mode = mode;
  c.bit_rate = bit_rate;
  c.dir = dir;
  return c;
}

void LeAudioTest::SetUp() {
  AdevTest::SetUp();
  Packets::reset();
  g_timer0 = 0;
  g_peer = {};
  board.cpu().set_irq_handler(LE_AUDIO_TIMER_IRQ, counting_timer0);
  zv_test::hooks().sleeps.reserve(1 << 16);
  zv_test::hooks().wakeups.reserve(1 << 16);
  zv_test::journal().reserve(4096);
}

void LeAudioTest::run_le(std::function<void()> body, int log_mask) {
  run_adev(
      [body = std::move(body)] {
        // A failed ASSERT returns from this lambda, so body does not run on a half-prepared
        // device.
        ASSERT_TRUE(audio_message_init());
        audio_nvm_set_config_address(0x580000u);
        ASSERT_TRUE(audio_config_init());
        audio_register_bt_pkt_free_cb(Packets::on_free);
        body();
      },
      log_mask);
}

uint8_t* LeAudioTest::send(uint16_t conhdl, const std::vector<uint8_t>& data) {
  uint8_t* p = Packets::make(data.data(), data.size());
  app_le_iso_pkt_recv_callback(p, static_cast<uint16_t>(data.size()), p, conhdl);
  // The device may already have given the block back by now, so the result serves as an identity
  // to compare, not as a pointer to read.
  return p;
}

void LeAudioTest::send_lost(uint16_t conhdl, int n) {
  for (int i = 0; i < n; i++) {
    uint8_t* p = Packets::make(nullptr, 0);
    app_le_iso_pkt_recv_callback(nullptr, 0, p, conhdl);
  }
}

void LeAudioTest::start_peer_clock(uint32_t frame_us) {
  // The interrupt wakes whichever task called this, so wait_peer_frame has to be called from that
  // same task.
  g_peer.tid = xTaskGetCurrentTaskHandle();
  zv_hal_timer_config_t cfg;
  (void)zv_hal_timer_default_config_set(&cfg);
  cfg.eInputClock = ZV_HAL_TIMER_CLOCK_PLL_POSTDIV;
  cfg.eFunction = ZV_HAL_TIMER_FN_UPCOUNT;
  // 24576 ticks per millisecond: 10000 us gives 245760 and 7500 us gives 184320. The 32-bit
  // product holds for frame_us up to 174762.
  cfg.ui32Compare0 = frame_us * 24576u / 1000u;
  ASSERT_EQ(zv_hal_timer_config(kPeerTimer, &cfg), 0u);
  (void)zv_hal_timer_interrupt_clear(ZV_HAL_TIMER_MASK(kPeerTimer, 0));
  (void)zv_hal_timer_interrupt_enable(ZV_HAL_TIMER_MASK(kPeerTimer, 0));
  wire_irq(kPeerIrq, peer_isr, 0x40);
  ASSERT_EQ(zv_hal_timer_enable(kPeerTimer), 0u);
}

void LeAudioTest::wait_peer_frame() { (void)aust_thread_notify_take(); }

// After stopping the timer, takes any notification still pending without blocking, so that a later
// stream does not begin with a stale period.
void LeAudioTest::stop_peer_clock() {
  (void)zv_hal_timer_clear_stop(kPeerTimer);
  (void)ulTaskNotifyTake(pdTRUE, 0);
}

void LeAudioTest::stream(Lc3Peer& peer, uint16_t conhdl, uint32_t frame_us, int n) {
  start_peer_clock(frame_us);
  for (int i = 0; i < n; i++) {
    wait_peer_frame();
    send(conhdl, peer.next_frame());
  }
  stop_peer_clock();
}

uint32_t LeAudioTest::timer_interrupts() { return g_timer0; }

bool LeAudioTest::timer_running() const { return (timers.ctrl(0) & ZV_HAL_TIMER_CTRL_EN) != 0u; }

uint32_t LeAudioTest::timer_compare() const { return hw_reg_read32(ZV_HAL_TIMER_CMP0(0)); }

// len must be at least 512, since the delay probe reads that many samples of y. The -1000 returned
// when too little was played fails any realistic threshold.
double LeAudioTest::snr_db(uint32_t rate, size_t skip, size_t len) const {
  const sim::SampleStream& s = i2s.played();
  if (s.channels == 0) {
    return -1000.0;
  }
  std::vector<double> y;
  size_t start = 0;
  while (start < s.frames() && std::abs(s.at(start, 0)) < 64) {
    start++;
  }
  for (size_t f = start + skip; f < s.frames() && y.size() < len; f++) {
    y.push_back(s.at(f, 0));
  }
  if (y.size() < len) {
    ADD_FAILURE() << "only " << y.size() << " frames played after " << start + skip;
    return -1000.0;
  }
  // The tone index of the first frame of y lies within the first half
  // second of the peer's stream: the delay is found by the best normalised
  // correlation over a short window, then judged over the whole one.
  const size_t span = rate / 2;
  // The extra len samples keep ref[first + i] in range even at the largest delay, span - 1.
  std::vector<double> ref(span + len);
  for (size_t i = 0; i < ref.size(); i++) {
    ref[i] = tone(i, rate);
  }
  constexpr size_t kProbe = 512;
  double yy = 0;
  for (size_t i = 0; i < kProbe; i++) {
    yy += y[i] * y[i];
  }
  size_t first = 0;
  double best_c = -2;
  for (size_t d = 0; d < span; d++) {
    double yr = 0, rr = 0;
    for (size_t i = 0; i < kProbe; i++) {
      yr += y[i] * ref[d + i];
      rr += ref[d + i] * ref[d + i];
    }
    // Dividing by both energies removes the playback gain from the score. The result lies between
    // -1 and 1, so the starting best_c of -2 lets the first delay win.
    const double c = yr / std::sqrt(rr * yy + 1e-9);
    if (c > best_c) {
      best_c = c;
      first = d;
    }
  }
  double yr = 0, rr = 0;
  for (size_t i = 0; i < len; i++) {
    yr += y[i] * ref[first + i];
    rr += ref[first + i] * ref[first + i];
  }
  // The least-squares gain: a plain volume change is not counted as noise, and only the residual
  // after scaling is. A signal energy 1000 times the residual gives 30 dB.
  const double g = yr / rr;
  double noise = 0;
  for (size_t i = 0; i < len; i++) {
    const double e = y[i] - g * ref[first + i];
    noise += e * e;
  }
  return 10.0 * std::log10(g * g * rr / (noise > 0 ? noise : 1e-9));
}

void LeAudioTest::expect_no_leak(const std::function<void()>& cycle) {
  const int mask = aust_set_log_lvl_mask(0);
  const auto settle = [this] {
    zv_test::journal().clear();
    i2s.clear_played();
    board.itm().clear();  // the control layer's prints are not masked
    board.cpu().clear_cache_ops();
  };
  // Blocks that are allocated once and then kept appear during these two cycles, before the
  // baseline is read. A block lost in each later cycle then shows up twice in the comparison.
  for (int i = 0; i < 2; i++) {
    cycle();
    settle();
  }
  const size_t scheduler_free = zv_test::heap_counts().scheduler_free;
  const size_t blocks = c_heap_blocks_bytes();
  for (int i = 0; i < 2; i++) {
    cycle();
    settle();
  }
  EXPECT_EQ(zv_test::heap_counts().scheduler_free, scheduler_free);
  EXPECT_EQ(c_heap_blocks_bytes(), blocks);
  aust_set_log_lvl_mask(mask);
}

std::string LeAudioTest::decoder_setup_line() {
  for (const std::string& l : board.itm().lines()) {
    // rfind with position 0 tests for a prefix without searching the line. With several setups in
    // the log, the earliest one is returned.
    if (l.rfind("Lc3DecElement: setup", 0) == 0) {
      return l;
    }
  }
  return "";
}

size_t c_heap_blocks_bytes() { return g_blocks_bytes; }

}  // namespace le_test

extern "C" {

void* __real_malloc(size_t size);
void* __real_calloc(size_t n, size_t size);
void __real_free(void* ptr);

// The linker's wrap option sends calls to malloc here and gives the real one the __real_ name.
// Usable size is counted instead of the requested size because free can ask for the same figure
// again, which keeps the sum balanced.
void* __wrap_malloc(size_t size) {
  void* p = __real_malloc(size);
  if (p != nullptr) {
    le_test::g_blocks_bytes += malloc_usable_size(p);
  }
  return p;
}

void* __wrap_calloc(size_t n, size_t size) {
  void* p = __real_calloc(n, size);
  if (p != nullptr) {
    le_test::g_blocks_bytes += malloc_usable_size(p);
  }
  return p;
}

void __wrap_free(void* ptr) {
  if (ptr != nullptr) {
    // The size must be read before the block is released; afterwards the pointer is no longer
    // valid to query.
    le_test::g_blocks_bytes -= malloc_usable_size(ptr);
  }
  __real_free(ptr);
}
}
