// The simulated Cortex-M55 core: exception model (NVIC lines, PendSV, SysTick,
// NMI, priorities against PRIMASK, BASEPRI and FAULTMASK), the system control
// space on the bus, WFI, busy-waits, and the fibers that carry firmware
// execution contexts.
//
// Everything runs on one OS thread. Firmware runs in fibers; the host (the test
// or the image runner) owns the thread's own stack and gets control back when
// the firmware stops, reaches the run's time limit, or can never wake again.
//
// Interrupts are taken only at interrupt points: after every bus access, at
// kernel calls, barriers, exits from critical sections (PRIMASK or BASEPRI
// lowered), busy-wait steps and in WFI. A handler runs on the stack of the
// context it interrupted, exactly like a nested call; a fiber switch is allowed
// from thread mode or from a PendSV handler, and each fiber keeps its own
// exception state, as the hardware does across an exception return.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/clock.h"

struct sim_fiber;

namespace sim {

enum class StopReason {
  None,
  Returned,   // the run's body returned
  Stopped,    // the firmware or a model asked the run to stop
  TimeLimit,  // virtual time reached the run's limit
  Asserted,   // a fatal assertion
  Halted,     // a trap loop, an unhandled exception, a breakpoint
  Deadlock,   // WFI with no event scheduled and nothing pending
  Reset,      // a system reset request
};

const char* to_string(StopReason r);

struct RunResult {
  StopReason reason = StopReason::None;
  std::string message;
  Time time = 0;
};

struct AssertInfo {
  std::string file;
  int line = 0;
  std::string function;
  std::string expression;
  std::string message;  // the C library's text
};

using Fiber = ::sim_fiber;

class Cpu : public Device {
 public:
  static constexpr int kLines = 160;
  static constexpr int kExceptions = 16 + kLines;
  static constexpr int kNmi = 2;
  static constexpr int kHardFault = 3;
  static constexpr int kSvc = 11;
  static constexpr int kPendSV = 14;
  static constexpr int kSysTick = 15;
  static constexpr uint32_t kScsBase = 0xE000E000u;
  static constexpr uint32_t kScsSize = 0x1000u;
  using Handler = void (*)();

  Cpu(Clock& clock, Bus& bus);
  ~Cpu() override;

  // ---- exception model -------------------------------------------------------
  // Handler of exception number exc (IRQ n is 16 + n). A registered handler
  // wins over the vector table that VTOR points at.
  void set_handler(int exc, Handler h);
  void set_irq_handler(int irq, Handler h) { set_handler(16 + irq, h); }
  // An edge: the line becomes pending.
  void raise(int irq);
  // A level: pending while high, and pending again after its handler returns
  // while still high.
  void set_level(int irq, bool high);
  bool level(int irq) const { return level_[irq]; }
  void clear_pending(int irq);
  bool pending(int irq) const { return pending_[16 + irq]; }
  bool enabled(int irq) const { return enabled_[16 + irq]; }
  bool active(int irq) const { return active_bits_[16 + irq]; }
  void enable(int irq, bool on);
  uint8_t priority(int irq) const { return prio_[16 + irq]; }
  void set_priority(int irq, uint8_t p) {
    prio_[16 + irq] = p & kPrioMask;
    candidates_changed();
  }
  void pend_exception(int exc);
  bool exception_pending(int exc) const { return pending_[exc]; }
  bool exception_active(int exc) const { return active_bits_[exc]; }
  uint64_t taken(int exc) const { return taken_[exc]; }
  // Highest pending enabled exception that the active exceptions and BASEPRI
  // would let preempt (PRIMASK not counted), or 0: ICSR.VECTPENDING.
  int vect_pending() const;

  uint32_t primask() const { return primask_; }
  void set_primask(uint32_t v);
  uint32_t faultmask() const { return faultmask_; }
  void set_faultmask(uint32_t v);
  uint32_t basepri() const { return basepri_; }
  void set_basepri(uint32_t v);
  void set_basepri_max(uint32_t v);
  uint32_t ipsr() const { return ipsr_; }
  uint32_t control() const { return control_; }
  void set_control(uint32_t v) { control_ = v; }
  uint32_t sp_reg(int which) const { return sp_regs_[which & 3]; }
  void set_sp_reg(int which, uint32_t v) { sp_regs_[which & 3] = v; }
  uint32_t vtor() const { return vtor_; }
  bool deep_sleep_selected() const { return (scr_ & 4u) != 0; }

  // ---- points where time passes and interrupts are taken -------------------------
  // A firmware read or write of the bus (hw/reg.h): the access, then its
  // access point.
  //
  // A loop that polls a counter moved by a clock alone (Device::next_change)
  // would spend one access per quantum until the count moves. Once a read has
  // returned what the read before it returned, at the same address, kPollRun
  // times in a row (longer than any one-off group of reads: the HAL's
  // counter read is three, and a compare write's wait ends in two of those)
  // with nothing else in between (no other access, no exception taken, no
  // event run, no fiber switch, wait or sleep, no look at the clock), the
  // reads up to the counter's next change, the next event or the run's limit
  // can give nothing new. Time then moves over whole groups of kPollPeriod of
  // those reads at once: a loop whose body reads the counter a number of
  // times that divides kPollPeriod (1, 2, 3, 4, 6 or 12; the HAL's waits read
  // it three times a pass) comes out of the skip at the same point of its
  // body, and every later access happens at the very time it would have, with
  // the values it would have seen.
  static constexpr uint64_t kPollRun = 12;
  static constexpr uint64_t kPollPeriod = 12;
  uint32_t bus_read(uint32_t addr, uint32_t size);
  void bus_write(uint32_t addr, uint32_t value, uint32_t size);
  void set_fast_forward(bool on) { fast_forward_ = on; }
  bool fast_forward() const { return fast_forward_; }
  // Reads passed over by the fast-forward so far.
  uint64_t reads_skipped() const { return reads_skipped_; }
  // Something the firmware did or saw that a polling loop does not (a look
  // at the clock, for instance): ends the current run of equal reads.
  void note_activity() { ++activity_; }

  void interrupt_point() {
    if (clock_.due()) {
      clock_.run_due();
    }
    check_limit();
    if (best_exc() >= 0 && best_prio_ < exec_priority(true)) {
      take_pending();
    }
  }
  // A bus access by firmware: the quantum passes, then an interrupt point.
  void access_point() {
    clock_.advance(quantum_);
    interrupt_point();
  }
  // Busy-waits ns of the interrupted context's own time; handler time taken
  // along the way lengthens the wait.
  void busy_wait(Time ns);
  // Busy-waits the time of `cycles` core clock cycles at core_hz(); the
  // sub-nanosecond remainder carries over to the next such wait.
  void busy_wait_cycles(uint64_t cycles);
  // Sleeps until an enabled interrupt could preempt (PRIMASK does not stop the
  // wake-up, only the taking).
  void wfi();
  uint64_t wfi_count() const { return wfi_count_; }
  bool sleeping() const { return sleeping_; }
  // Observers of sleep: called with true on entry to WFI and false on wake.
  void add_sleep_observer(std::function<void(bool)> fn) { sleep_observers_.push_back(std::move(fn)); }

  Time quantum() const { return quantum_; }
  void set_quantum(Time q) { quantum_ = q; }
  uint32_t core_hz() const { return core_hz_; }
  void set_core_hz(uint32_t hz) { core_hz_ = hz; }

  // ---- fibers ----------------------------------------------------------------------
  Fiber* fiber_create(void (*entry)(void*), void* arg, size_t stack_bytes, const char* name);
  void fiber_switch(Fiber* to);
  void fiber_delete(Fiber* f);
  Fiber* current() const { return current_; }
  bool on_host() const;
  const char* fiber_name(const Fiber* f) const;
  static size_t fiber_stack_used(const Fiber* f);
  static size_t fiber_stack_size(const Fiber* f);
  // True when the len bytes from below_top bytes under the stack's top
  // upwards still hold the paint.
  static bool fiber_stack_untouched(const Fiber* f, size_t below_top, size_t len);
  size_t default_stack() const { return default_stack_; }
  void set_default_stack(size_t bytes) { default_stack_ = bytes; }

  // ---- run control (host side) --------------------------------------------------------
  // Runs body in a fresh thread-mode context until it returns or the firmware
  // stops, or until virtual time reaches limit (absolute).
  RunResult run(std::function<void()> body, Time limit = kForever);
  // Continues a run that stopped at its time limit, a deadlock or a stop request.
  RunResult resume(Time limit = kForever);
  // True while a run can be resumed.
  bool resumable() const { return suspended_ != nullptr && !fatal_; }
  // True when no run stopped part-way: none ran yet, or the last one's body
  // returned, so the core's state is the one that body left.
  bool at_rest() const { return suspended_ == nullptr; }

  // ---- firmware side ------------------------------------------------------------------
  // Ends the run for good (assertion, trap, reset): control returns to the host.
  [[noreturn]] void stop_fatal(StopReason why, const std::string& message);
  // The same for a C string, which is kept by the CPU: the stopping frame
  // never returns, so a string built on it would be lost memory.
  [[noreturn]] void stop_fatal(StopReason why, const char* message);
  // Hands control to the host; returns when the host resumes the run.
  void stop(const std::string& message);
  void record_assert(AssertInfo info) { last_assert_ = std::move(info); }
  const AssertInfo& last_assert() const { return last_assert_; }

  // Cache maintenance operations written to the SCS, in order.
  struct CacheOp {
    uint32_t reg;  // address of the operation register
    uint32_t value;
  };
  const std::vector<CacheOp>& cache_ops() const { return cache_ops_; }
  void clear_cache_ops() { cache_ops_.clear(); }

  // MPU regions as written through RNR/RBAR/RLAR and the RBAR_An/RLAR_An
  // aliases (region (RNR & ~3) + n).
  static constexpr int kMpuRegions = 16;
  struct MpuRegion {
    uint32_t rbar = 0;
    uint32_t rlar = 0;
  };
  const MpuRegion& mpu_region(int n) const { return mpu_regions_[n & (kMpuRegions - 1)]; }

  // Device: the system control space (0xE000E000..0xE000EFFF).
  uint32_t read(uint32_t offset, uint32_t size) override;
  void write(uint32_t offset, uint32_t value, uint32_t size) override;
  uint32_t peek(uint32_t offset, uint32_t size) override;
  const char* name() const override { return "scs"; }

 private:
  static constexpr uint8_t kPrioMask = 0xF0;  // four implemented priority bits
  struct ActiveEntry {
    int exc;
    int prio;
  };
  friend struct ::sim_fiber;
  friend void fiber_main_entry();

  Clock& clock_;
  Bus& bus_;
  std::bitset<kExceptions> pending_;
  std::bitset<kExceptions> enabled_;
  std::bitset<kExceptions> active_bits_;
  std::bitset<kLines> level_;
  uint8_t prio_[kExceptions] = {};
  Handler handlers_[kExceptions] = {};
  uint64_t taken_[kExceptions] = {};
  std::vector<ActiveEntry> active_;
  uint32_t ipsr_ = 0;
  uint32_t primask_ = 0;
  uint32_t faultmask_ = 0;
  uint32_t basepri_ = 0;
  uint32_t control_ = 0;
  uint32_t sp_regs_[4] = {};
  uint32_t vtor_ = 0;
  uint32_t scr_ = 0;
  uint32_t ccr_ = 0;
  uint32_t csselr_ = 0;
  std::vector<CacheOp> cache_ops_;
  MpuRegion mpu_regions_[kMpuRegions];
  RegisterBank scs_store_{"scs-store"};
  uint64_t cycle_residue_ = 0;  // cycles x 1e9 not yet turned into whole ns
  bool fast_forward_ = true;
  uint64_t reads_skipped_ = 0;
  uint64_t activity_ = 0;  // see note_activity
  uint32_t poll_addr_ = 0;
  uint32_t poll_size_ = 0;
  uint32_t poll_value_ = 0;
  uint64_t poll_stamp_ = ~uint64_t{0};
  uint64_t poll_run_ = 0;
  // Of the current run of equal reads, once known: before it, a read of the
  // counter gives poll_value_ (0: not known yet; 1, in the past: no counter).
  Time poll_until_ = 0;
  void poll_step(uint32_t addr, uint32_t size, uint32_t value);
  mutable bool best_stale_ = true;
  mutable int best_exc_ = -1;  // -1: nothing pending and enabled
  mutable int best_prio_ = 256;

  Time quantum_ = 10;
  uint32_t core_hz_ = 96000000;
  uint64_t wfi_count_ = 0;
  bool sleeping_ = false;
  std::vector<std::function<void(bool)>> sleep_observers_;
  int depth_ = 0;  // exception nesting of the current fiber

  // fibers and runs
  Fiber* host_ = nullptr;
  Fiber* current_ = nullptr;
  Fiber* switch_from_ = nullptr;
  Fiber* run_fiber_ = nullptr;
  Fiber* suspended_ = nullptr;
  std::vector<Fiber*> fibers_;
  std::vector<Fiber*> dead_;
  size_t default_stack_ = 256 * 1024;
  std::function<void()> body_;
  Time limit_ = kForever;
  RunResult result_;
  bool fatal_ = false;
  std::string fatal_message_;
  AssertInfo last_assert_;

  int exc_priority(int exc) const;
  int exec_priority(bool count_primask) const;
  int select(int exec) const;
  // The pending enabled exception of highest priority (lowest number first
  // among equals) is kept rather than searched for at every interrupt point:
  // any change of a pending bit, an enable or a priority marks it stale, and
  // the next look finds it again. Between such changes an interrupt point
  // costs a comparison.
  void candidates_changed() { best_stale_ = true; }
  void find_best() const;
  int best_exc() const {
    if (best_stale_) {
      find_best();
    }
    return best_exc_;
  }
  void set_pending_bit(int exc) {
    pending_.set(exc);
    candidates_changed();
  }
  void reset_pending_bit(int exc) {
    pending_.reset(exc);
    candidates_changed();
  }
  void take_pending();
  void enter(int exc);
  Handler handler_for(int exc) const;
  void check_limit() {
    if (limit_ != kForever && clock_.now() >= limit_ && !on_host()) {
      yield_to_host(StopReason::TimeLimit, "");
    }
  }
  void yield_to_host(StopReason why, const std::string& message);
  void reap();
  void fiber_finished(Fiber* f);
  static void run_body_entry(void* self);
  uint32_t icsr() const;
  void write_icsr(uint32_t v);
  void notify_sleep(bool on);
  uint32_t* mpu_word(uint32_t word);
};

}  // namespace sim

// A fiber: an execution context with its own host stack.
struct sim_fiber {
  void* sp = nullptr;
  uint8_t* map = nullptr;  // mapping including the guard page
  size_t map_size = 0;
  uint8_t* stack_lo = nullptr;
  size_t stack_size = 0;
  void (*entry)(void*) = nullptr;
  void* arg = nullptr;
  std::string name;
  bool is_host = false;
  bool finished = false;
  std::vector<sim::Cpu::ActiveEntry> saved_active;
  uint32_t saved_ipsr = 0;
  int saved_depth = 0;
  void* asan_fake = nullptr;
  unsigned valgrind_stack = 0;  // the stack's registration with valgrind
};
