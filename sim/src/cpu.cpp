#include "sim/cpu.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Valgrind is told where each fiber stack lies, so that a switch between
// them is not taken for a huge stack-pointer move over invalid memory.
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define VALGRIND_STACK_REGISTER(lo, hi) 0u
#define VALGRIND_STACK_DEREGISTER(id) ((void)(id))
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#define ZV_SIM_ASAN 1
#endif

extern "C" void zv_sim_fiber_switch(void** save_sp, void* new_sp);

namespace sim {

namespace {

Cpu* g_fiber_cpu = nullptr;  // the CPU whose fiber is being entered for the first time
constexpr uint8_t kStackPaint = 0xA5;
constexpr int kMaxNesting = 64;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "sim: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

const char* to_string(StopReason r) {
  switch (r) {
    case StopReason::None: return "none";
    case StopReason::Returned: return "returned";
    case StopReason::Stopped: return "stopped";
    case StopReason::TimeLimit: return "time limit";
    case StopReason::Asserted: return "asserted";
    case StopReason::Halted: return "halted";
    case StopReason::Deadlock: return "deadlock";
    case StopReason::Reset: return "reset";
  }
  return "?";
}

Cpu::Cpu(Clock& clock, Bus& bus) : clock_(clock), bus_(bus) {
  // System exceptions that cannot be disabled.
  for (int e : {kNmi, kHardFault, kSvc, kPendSV, kSysTick}) {
    enabled_.set(e);
  }
  candidates_changed();
  host_ = new Fiber();
  host_->is_host = true;
  host_->name = "host";
  current_ = host_;
  bus_.map(kScsBase, kScsSize, this);
}

Cpu::~Cpu() {
  bus_.unmap(this);
  for (Fiber* f : fibers_) {
#if defined(ZV_SIM_ASAN)
    // A context that never finished is a halted device, not a leak: whatever
    // its stack still points at stays reachable for the leak checker, so its
    // stack is kept (the process is about to end anyway).
    __lsan_register_root_region(f->stack_lo, f->stack_size);
    continue;
#else
    VALGRIND_STACK_DEREGISTER(f->valgrind_stack);
    if (f->map) {
      munmap(f->map, f->map_size);
    }
    delete f;
#endif
  }
  delete host_;
}

// ---- exception model ---------------------------------------------------------------

void Cpu::set_handler(int exc, Handler h) {
  if (exc <= 0 || exc >= kExceptions) {
    die("handler for an exception number out of range");
  }
  handlers_[exc] = h;
}

// Handlers set from the host take precedence over the firmware's vector table. A VTOR of zero
// counts as no table, in which case enter() stops the run.
Cpu::Handler Cpu::handler_for(int exc) const {
  if (handlers_[exc]) {
    return handlers_[exc];
  }
  if (vtor_ != 0) {
    // The host is 32-bit like the target, so VTOR holds the table's address.
    auto table = reinterpret_cast<Handler const*>(static_cast<uintptr_t>(vtor_));
    return table[exc];
  }
  return nullptr;
}

void Cpu::raise(int irq) {
  if (irq < 0 || irq >= kLines) {
    die("raise of an interrupt line out of range");
  }
  set_pending_bit(16 + irq);
}

void Cpu::set_level(int irq, bool high) {
  if (irq < 0 || irq >= kLines) {
    die("level of an interrupt line out of range");
  }
  level_[irq] = high;
  if (high && !pending_[16 + irq]) {
    set_pending_bit(16 + irq);
  }
}

void Cpu::clear_pending(int irq) { reset_pending_bit(16 + irq); }

void Cpu::enable(int irq, bool on) {
  enabled_[16 + irq] = on;
  candidates_changed();
}

void Cpu::pend_exception(int exc) { set_pending_bit(exc); }

int Cpu::exc_priority(int exc) const {
  if (exc == kNmi) {
    return -2;
  }
  if (exc == kHardFault) {
    return -1;
  }
  return prio_[exc] & kPrioMask;
}

// Lower numbers are more urgent, and 256 stands for thread mode with nothing masked, which any
// exception can preempt. With a handler of priority 0x80 active and BASEPRI at 0x40 the result is
// 0x40. Callers pass false to ask what would be deliverable if PRIMASK and FAULTMASK were clear.
int Cpu::exec_priority(bool count_primask) const {
  int p = 256;
  for (const ActiveEntry& a : active_) {
    p = std::min(p, a.prio);
  }
  if ((basepri_ & kPrioMask) != 0) {
    p = std::min(p, static_cast<int>(basepri_ & kPrioMask));
  }
  if (count_primask && primask_) {
    p = std::min(p, 0);
  }
  if (count_primask && faultmask_) {
    p = std::min(p, -1);
  }
  return p;
}

void Cpu::find_best() const {
  std::bitset<kExceptions> cand = pending_ & enabled_;
  best_exc_ = -1;
  best_prio_ = 256;
  for (size_t e = cand._Find_first(); e < kExceptions; e = cand._Find_next(e)) {
    if (e == 0) {
      continue;
    }
    int p = exc_priority(static_cast<int>(e));
    if (p < best_prio_) {
      best_exc_ = static_cast<int>(e);
      best_prio_ = p;
    }
  }
  best_stale_ = false;
}

int Cpu::select(int exec) const {
  int e = best_exc();
  return e >= 0 && best_prio_ < exec ? e : -1;
}

int Cpu::vect_pending() const {
  int e = select(exec_priority(false));
  return e < 0 ? 0 : e;
}

uint32_t Cpu::bus_read(uint32_t addr, uint32_t size) {
  // Within a run of equal reads of a counter, before the time it can next
  // change, a read gives what the last one gave: the model need not be asked.
  uint32_t v = addr == poll_addr_ && size == poll_size_ && poll_until_ != 0 && clock_.now() < poll_until_ &&
                       activity_ + clock_.fired() == poll_stamp_
                   ? poll_value_
                   : bus_.read_raw(addr, size);
  bus_.count_access();
  if (fast_forward_) {
    poll_step(addr, size, v);
  }
  access_point();
  return v;
}

void Cpu::bus_write(uint32_t addr, uint32_t value, uint32_t size) {
  bus_.write_raw(addr, value, size);
  bus_.count_access();
  ++activity_;
  bus_.notify_write(addr, value, size);
  access_point();
}

void Cpu::poll_step(uint32_t addr, uint32_t size, uint32_t value) {
  // Both counts only grow, so their sum is unchanged exactly when neither moved.
  uint64_t stamp = activity_ + clock_.fired();
  if (addr == poll_addr_ && size == poll_size_ && value == poll_value_ && stamp == poll_stamp_) {
    ++poll_run_;
  } else {
    poll_addr_ = addr;
    poll_size_ = size;
    poll_value_ = value;
    poll_run_ = 1;
    poll_until_ = 0;
  }
  poll_stamp_ = stamp;
  if (poll_run_ < kPollRun || quantum_ == 0) {
    return;
  }
  if (poll_until_ == 0) {
    // Found once per run of equal reads: within the run no event ran or was
    // scheduled and the counter was not touched, so none of it moves.
    Time change = bus_.next_change(addr, size);
    if (change == 0) {
      poll_until_ = 1;  // not a counter: passed in the past, never skipped or answered for
      return;
    }
    // The k-th read from now happens at now + k quanta, after the events due
    // by then have run and the run's limit was checked; it can differ from
    // this one only at or after `until`.
    Time until = change;
    if (auto next = clock_.next_time()) {
      until = std::min(until, *next);
    }
    if (!on_host() && limit_ != kForever) {
      until = std::min(until, limit_);
    }
    poll_until_ = until;
  }
  const Time until = poll_until_;
  Time now = clock_.now();
  if (until == kForever || until <= now || until - now <= kPollPeriod * quantum_) {
    return;  // not a whole group of quiet reads left
  }
  uint64_t quiet = (until - now - 1) / quantum_;
  uint64_t skip = quiet / kPollPeriod * kPollPeriod;
  if (skip == 0) {
    return;
  }
  clock_.advance_to(now + skip * quantum_);  // nothing is due before `until`
  bus_.count_access(skip);
  reads_skipped_ += skip;
  poll_run_ += skip;
}

void Cpu::take_pending() {
  for (;;) {
    // The priority is worked out afresh after every handler, since the handler may have raised,
    // masked or cleared other exceptions.
    int e = select(exec_priority(true));
    if (e < 0) {
      return;
    }
    enter(e);
  }
}

void Cpu::enter(int exc) {
  if (depth_ >= kMaxNesting) {
    stop_fatal(StopReason::Halted, "exception nesting too deep");
  }
  Handler h = handler_for(exc);
  if (!h) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "unhandled exception %d", exc);
    stop_fatal(StopReason::Halted, msg);
  }
  reset_pending_bit(exc);
  ++activity_;
  active_.push_back(ActiveEntry{exc, exc_priority(exc)});
  active_bits_.set(exc);
  uint32_t saved_ipsr = ipsr_;
  ipsr_ = static_cast<uint32_t>(exc);
  ++taken_[exc];
  ++depth_;
  h();
  --depth_;
  // Exception return. A handler that switched fibers came back here in its own
  // fiber, whose exception state was restored by the switch.
  if (active_.empty() || active_.back().exc != exc) {
    die("exception return does not match the active exception");
  }
  active_.pop_back();
  active_bits_.reset(exc);
  ipsr_ = saved_ipsr;
  if (exc >= 16 && level_[exc - 16]) {
    set_pending_bit(exc);
  }
}

void Cpu::set_primask(uint32_t v) {
  primask_ = v & 1u;
  if (!primask_) {
    interrupt_point();
  }
}

void Cpu::set_faultmask(uint32_t v) {
  faultmask_ = v & 1u;
  if (!faultmask_) {
    interrupt_point();
  }
}

void Cpu::set_basepri(uint32_t v) {
  uint32_t old = basepri_;
  basepri_ = v & kPrioMask;
  // Only a loosened mask can make something deliverable. Going from 0x40 to 0x80, or to 0, needs a
  // check; going from 0x80 to 0x40 does not. Zero switches the mask off instead of being the
  // strictest value.
  if (basepri_ == 0 || (old != 0 && basepri_ > old)) {
    interrupt_point();
  }
}

// The mask can only be tightened here: zero and less strict values are ignored. No interrupt point
// is needed because nothing becomes deliverable.
void Cpu::set_basepri_max(uint32_t v) {
  v &= kPrioMask;
  if (v != 0 && (basepri_ == 0 || v < basepri_)) {
    basepri_ = v;
  }
}

void Cpu::busy_wait(Time ns) {
  ++activity_;
  Time remaining = ns;
  while (remaining > 0) {
    check_limit();
    // Nothing can change between events, so time jumps to the next one.
    Time now = clock_.now();
    Time step = remaining;
    if (auto next = clock_.next_time()) {
      step = *next > now ? std::min(step, *next - now) : 0;
    }
    if (limit_ != kForever && !on_host() && limit_ > now) {
      step = std::min(step, limit_ - now);
    }
    clock_.advance(step);
    remaining -= step;
    interrupt_point();
  }
  interrupt_point();
}

void Cpu::busy_wait_cycles(uint64_t cycles) {
  // The remainder is carried so that short waits do not drift. At 96 MHz, three single-cycle waits
  // take 10, 10 and 11 ns, 31 ns together against an exact 31.25.
  uint64_t scaled = cycles * 1000000000ull + cycle_residue_;
  cycle_residue_ = scaled % core_hz_;
  busy_wait(scaled / core_hz_);
}

void Cpu::notify_sleep(bool on) {
  for (auto& fn : sleep_observers_) {
    fn(on);
  }
}

void Cpu::wfi() {
  ++activity_;
  ++wfi_count_;
  sleeping_ = true;
  notify_sleep(true);
  for (;;) {
    if (clock_.due()) {
      clock_.run_due();
    }
    if (select(exec_priority(false)) >= 0) {
      break;
    }
    if (!on_host() && clock_.now() >= limit_) {
      yield_to_host(StopReason::TimeLimit, "");
      continue;
    }
    auto next = clock_.next_time();
    if (!next) {
      if (on_host()) {
        die("WFI on the host context with nothing scheduled");
      }
      yield_to_host(StopReason::Deadlock, "WFI with no event scheduled and nothing pending");
      continue;
    }
    Time t = *next;
    if (!on_host() && t > limit_) {
      t = limit_;
    }
    clock_.advance_to(t);
  }
  sleeping_ = false;
  notify_sleep(false);
  interrupt_point();
}

// ---- system control space -------------------------------------------------------------

uint32_t Cpu::icsr() const {
  uint32_t v = ipsr_ & 0x1FFu;
  if (active_.size() <= 1) {
    v |= 1u << 11;  // RETTOBASE
  }
  v |= static_cast<uint32_t>(vect_pending() & 0x1FF) << 12;
  for (int e = 16; e < kExceptions; ++e) {
    if (pending_[e]) {
      v |= 1u << 22;  // ISRPENDING
      break;
    }
  }
  if (pending_[kSysTick]) {
    v |= 1u << 26;
  }
  if (pending_[kPendSV]) {
    v |= 1u << 28;
  }
  if (pending_[kNmi]) {
    v |= 1u << 31;
  }
  return v;
}

void Cpu::write_icsr(uint32_t v) {
  candidates_changed();
  if (v & (1u << 31)) {
    pending_.set(kNmi);
  }
  if (v & (1u << 28)) {
    pending_.set(kPendSV);
  } else if (v & (1u << 27)) {
    pending_.reset(kPendSV);
  }
  if (v & (1u << 26)) {
    pending_.set(kSysTick);
  } else if (v & (1u << 25)) {
    pending_.reset(kSysTick);
  }
}

uint32_t Cpu::peek(uint32_t offset, uint32_t size) { return read(offset, size); }

uint32_t Cpu::read(uint32_t offset, uint32_t size) {
  uint32_t word = offset & ~3u;
  uint32_t v = 0;
  if (word == 0x004) {
    v = kLines / 32 - 1;  // ICTR
  } else if (word >= 0x100 && word < 0x140) {
    v = 0;
    int base = 16 + static_cast<int>((word - 0x100) / 4) * 32;
    for (int i = 0; i < 32 && base + i < kExceptions; ++i) {
      v |= (enabled_[base + i] ? 1u : 0u) << i;
    }
  } else if (word >= 0x180 && word < 0x1C0) {
    // The clear-enable registers read back the same bits as the set-enable ones: 0x184 is read as
    // 0x104.
    return read(offset - 0x80, size);
  } else if (word >= 0x200 && word < 0x240) {
    int base = 16 + static_cast<int>((word - 0x200) / 4) * 32;
    for (int i = 0; i < 32 && base + i < kExceptions; ++i) {
      v |= (pending_[base + i] ? 1u : 0u) << i;
    }
  } else if (word >= 0x280 && word < 0x2C0) {
    return read(offset - 0x80, size);
  } else if (word >= 0x300 && word < 0x340) {
    int base = 16 + static_cast<int>((word - 0x300) / 4) * 32;
    for (int i = 0; i < 32 && base + i < kExceptions; ++i) {
      v |= (active_bits_[base + i] ? 1u : 0u) << i;
    }
  } else if (word >= 0x400 && word < 0x400 + kLines) {
    // Priorities are one byte per exception, packed four to a word with the lowest number in the
    // low byte.
    for (uint32_t i = 0; i < 4; ++i) {
      v |= static_cast<uint32_t>(prio_[16 + (word - 0x400) + i]) << (8 * i);
    }
  } else if (word == 0xD00) {
    v = 0x411FD220u;  // Cortex-M55 r1p0
  } else if (word == 0xD04) {
    v = icsr();
  } else if (word == 0xD08) {
    v = vtor_;
  } else if (word == 0xD0C) {
    v = 0xFA050000u | (scs_store_.get(0xD0C) & 0x0700u);
  } else if (word == 0xD10) {
    v = scr_;
  } else if (word == 0xD14) {
    v = ccr_;
  } else if (word >= 0xD18 && word < 0xD24) {
    for (uint32_t i = 0; i < 4; ++i) {
      v |= static_cast<uint32_t>(prio_[4 + (word - 0xD18) + i]) << (8 * i);
    }
  } else if (word == 0xD78) {
    v = 0x09000003u;  // CLIDR: separate L1 instruction and data caches
  } else if (word == 0xD7C) {
    v = 0x8303C003u;  // CTR: 32-byte lines
  } else if (word == 0xD80) {
    // CCSIDR: data cache 32 KB, 4 ways, 256 sets; instruction cache 32 KB,
    // 2 ways, 512 sets; 32-byte lines.
    v = (csselr_ & 1u) ? ((511u << 13) | (1u << 3) | 1u) : ((255u << 13) | (3u << 3) | 1u);
  } else if (word == 0xD84) {
    v = csselr_;
  } else if (word >= 0xF50 && word <= 0xF78) {
    v = 0;  // maintenance operations are write-only
  } else if (word == 0xD90) {
    v = static_cast<uint32_t>(kMpuRegions) << 8;  // MPU_TYPE.DREGION
  } else if (uint32_t* m = mpu_word(word)) {
    v = *m;
  } else {
    v = scs_store_.read(word, 4);
  }
  return lane_extract(v, offset, size);
}

void Cpu::write(uint32_t offset, uint32_t value, uint32_t size) {
  uint32_t word = offset & ~3u;
  if (word < 0xD24 || word == 0xF00) {
    candidates_changed();  // enables, pending bits, priorities, the software trigger
  }
  uint32_t lanes = lane_mask(offset, size);
  uint32_t v = (value << (8 * (offset & 3u))) & lanes;
  if (word >= 0x100 && word < 0x140) {
    int base = 16 + static_cast<int>((word - 0x100) / 4) * 32;
    for (int i = 0; i < 32 && base + i < kExceptions; ++i) {
      if (v & (1u << i)) {
        enabled_.set(base + i);
      }
    }
  } else if (word >= 0x180 && word < 0x1C0) {
    int base = 16 + static_cast<int>((word - 0x180) / 4) * 32;
    for (int i = 0; i < 32 && base + i < kExceptions; ++i) {
      if (v & (1u << i)) {
        enabled_.reset(base + i);
      }
    }
  } else if (word >= 0x200 && word < 0x240) {
    int base = 16 + static_cast<int>((word - 0x200) / 4) * 32;
    for (int i = 0; i < 32 && base + i < kExceptions; ++i) {
      if (v & (1u << i)) {
        pending_.set(base + i);
      }
    }
  } else if (word >= 0x280 && word < 0x2C0) {
    int base = 16 + static_cast<int>((word - 0x280) / 4) * 32;
    for (int i = 0; i < 32 && base + i < kExceptions; ++i) {
      if (v & (1u << i)) {
        pending_.reset(base + i);
      }
    }
  } else if (word >= 0x300 && word < 0x340) {
    // IABR is read-only
  } else if (word >= 0x400 && word < 0x400 + kLines) {
    for (uint32_t i = 0; i < 4; ++i) {
      if (lanes & (0xFFu << (8 * i))) {
        prio_[16 + (word - 0x400) + i] = static_cast<uint8_t>(v >> (8 * i)) & kPrioMask;
      }
    }
  } else if (word == 0xD04) {
    write_icsr(v);
  } else if (word == 0xD08) {
    vtor_ = (vtor_ & ~lanes) | (v & 0xFFFFFF80u);
  } else if (word == 0xD0C) {
    if (size == 4 && (value >> 16) == 0x05FAu) {
      scs_store_.set(0xD0C, value & 0x0700u);
      if (value & 4u) {
        stop_fatal(StopReason::Reset, "system reset requested");
      }
    }
  } else if (word == 0xD10) {
    scr_ = (scr_ & ~lanes) | v;
  } else if (word == 0xD14) {
    ccr_ = (ccr_ & ~lanes) | v;
  } else if (word >= 0xD18 && word < 0xD24) {
    for (uint32_t i = 0; i < 4; ++i) {
      if (lanes & (0xFFu << (8 * i))) {
        prio_[4 + (word - 0xD18) + i] = static_cast<uint8_t>(v >> (8 * i)) & kPrioMask;
      }
    }
  } else if (word == 0xD84) {
    csselr_ = v & 0xFu;
  } else if (word == 0xF00) {
    int irq = static_cast<int>(v & 0x1FFu);
    if (irq < kLines) {
      pending_.set(16 + irq);
    }
  } else if (word >= 0xF50 && word <= 0xF78) {
    cache_ops_.push_back(CacheOp{kScsBase + word, value});
  } else if (uint32_t* m = mpu_word(word)) {
    *m = (*m & ~lanes) | v;
  } else {
    scs_store_.write(word, v, 4);
  }
}

uint32_t* Cpu::mpu_word(uint32_t word) {
  // RBAR/RLAR at 0xD9C/0xDA0 reach region RNR; the alias pairs from 0xDA4 reach
  // the next three regions of RNR's group of four.
  if (word < 0xD9C || word > 0xDB8) {
    return nullptr;
  }
  // With RNR at 5, word 0xDAC gives k = 2 and region 4 + 2 = 6, and its offset of 16 selects RBAR;
  // 0xDB0 selects RLAR of the same region. A region beyond the modelled count returns null, and
  // the access goes to the generic register store.
  uint32_t rnr = scs_store_.get(0xD98) & 0xFFu;
  uint32_t k = (word - 0xD9C) / 8;
  uint32_t region = k == 0 ? rnr : ((rnr & ~3u) + k);
  if (region >= static_cast<uint32_t>(kMpuRegions)) {
    return nullptr;
  }
  MpuRegion& r = mpu_regions_[region];
  return ((word - 0xD9C) % 8) == 0 ? &r.rbar : &r.rlar;
}

// ---- fibers -------------------------------------------------------------------------------

bool Cpu::on_host() const { return current_ == host_; }

const char* Cpu::fiber_name(const Fiber* f) const { return f ? f->name.c_str() : "?"; }

// First code on a new fiber's stack, reached by the return instruction of the switch and not by a
// call. It takes its CPU from g_fiber_cpu because no argument can be passed that way. It must not
// return, since the frame holds zero as its return address; fiber_finished never comes back.
void fiber_main_entry() {
  Cpu* cpu = g_fiber_cpu;
  Fiber* self = cpu->current_;
#if defined(ZV_SIM_ASAN)
  const void* from_lo = nullptr;
  size_t from_size = 0;
  __sanitizer_finish_switch_fiber(nullptr, &from_lo, &from_size);
  // The host stack was not mapped here, so its bounds are learned from the sanitizer on the first
  // switch away from it. Later switches back to the host need them.
  if (cpu->switch_from_ && cpu->switch_from_->is_host && !cpu->switch_from_->stack_lo) {
    cpu->switch_from_->stack_lo = static_cast<uint8_t*>(const_cast<void*>(from_lo));
    cpu->switch_from_->stack_size = from_size;
  }
#endif
  cpu->reap();
  self->entry(self->arg);
  cpu->fiber_finished(self);
}

Fiber* Cpu::fiber_create(void (*entry)(void*), void* arg, size_t stack_bytes, const char* name) {
  long page = sysconf(_SC_PAGESIZE);
  size_t size = (stack_bytes + static_cast<size_t>(page) - 1) & ~(static_cast<size_t>(page) - 1);
  if (size < 16 * 1024) {
    size = 16 * 1024;
  }
  size_t map_size = size + static_cast<size_t>(page);
  void* m = mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    die("cannot map a fiber stack");
  }
  auto* base = static_cast<uint8_t*>(m);
  mprotect(base, static_cast<size_t>(page), PROT_NONE);  // guard below the stack
  auto* f = new Fiber();
  f->map = base;
  f->map_size = map_size;
  f->stack_lo = base + page;
  f->stack_size = size;
  f->entry = entry;
  f->arg = arg;
  f->name = name ? name : "fiber";
#if defined(ZV_SIM_ASAN)
  // The range may have been a fiber stack before; its old redzones must go.
  ASAN_UNPOISON_MEMORY_REGION(f->stack_lo, size);
#endif
  std::memset(f->stack_lo, kStackPaint, size);
  f->valgrind_stack = VALGRIND_STACK_REGISTER(f->stack_lo, f->stack_lo + size);

  // Initial frame for zv_sim_fiber_switch: four callee-saved registers, then
  // the return address into the fiber's main, then a dummy return address of
  // that function, placed so the i386 ABI's 16-byte alignment holds on entry.
  auto top = reinterpret_cast<uintptr_t>(f->stack_lo + size) & ~uintptr_t{15};
  auto* slot = reinterpret_cast<uint32_t*>(top - 20);  // dummy return of fiber main
  slot[0] = 0;
  slot[-1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&fiber_main_entry));
  slot[-2] = 0;  // ebp
  slot[-3] = 0;  // ebx
  slot[-4] = 0;  // esi
  slot[-5] = 0;  // edi
  f->sp = &slot[-5];
  fibers_.push_back(f);
  return f;
}

void Cpu::fiber_switch(Fiber* to) {
  Fiber* from = current_;
  if (to == from) {
    return;
  }
  if (to->finished) {
    die("switch to a finished fiber");
  }
  ++activity_;
  // Exception state belongs to the context: a fiber left inside its PendSV
  // handler resumes there, and one that is deleted there takes its nesting
  // with it.
  from->saved_active = active_;
  from->saved_ipsr = ipsr_;
  from->saved_depth = depth_;
  active_ = to->saved_active;
  ipsr_ = to->saved_ipsr;
  depth_ = to->saved_depth;
  switch_from_ = from;
  current_ = to;
  g_fiber_cpu = this;
#if defined(ZV_SIM_ASAN)
  __sanitizer_start_switch_fiber(from->finished ? nullptr : &from->asan_fake, to->stack_lo,
                                 to->stack_size);
#endif
  zv_sim_fiber_switch(&from->sp, to->sp);
  // Back in `from`.
#if defined(ZV_SIM_ASAN)
  const void* prev_lo = nullptr;
  size_t prev_size = 0;
  __sanitizer_finish_switch_fiber(from->asan_fake, &prev_lo, &prev_size);
  if (switch_from_ && switch_from_->is_host && !switch_from_->stack_lo) {
    switch_from_->stack_lo = static_cast<uint8_t*>(const_cast<void*>(prev_lo));
    switch_from_->stack_size = prev_size;
  }
#endif
  reap();
}

void Cpu::fiber_delete(Fiber* f) {
  if (!f || f->is_host) {
    return;
  }
  if (f == current_) {
    f->finished = true;
    dead_.push_back(f);
    return;
  }
  if (f == suspended_) {
    suspended_ = nullptr;
  }
  if (f == run_fiber_) {
    run_fiber_ = nullptr;
  }
  fibers_.erase(std::remove(fibers_.begin(), fibers_.end(), f), fibers_.end());
#if defined(ZV_SIM_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(f->stack_lo, f->stack_size);
#endif
  VALGRIND_STACK_DEREGISTER(f->valgrind_stack);
  munmap(f->map, f->map_size);
  delete f;
}

void Cpu::reap() {
  if (dead_.empty()) {
    return;
  }
  std::vector<Fiber*> keep;
  for (Fiber* f : dead_) {
    if (f == current_) {
      keep.push_back(f);
      continue;
    }
    f->finished = false;  // fiber_delete would defer again otherwise
    fiber_delete(f);
  }
  dead_ = std::move(keep);
}

// The scans read stack bytes that may lie under live frames of the running
// fiber, which the address sanitizer guards with redzones; the paint is what
// is being looked at, so they read around it.
#if defined(ZV_SIM_ASAN)
__attribute__((no_sanitize_address))
#endif
size_t Cpu::fiber_stack_used(const Fiber* f) {
  if (!f || !f->map) {
    return 0;
  }
  // Stacks grow downward, so intact paint is counted from the low end and the rest is the deepest
  // use so far. With 12000 painted bytes left of 16384, the answer is 4384. A used byte that
  // happens to equal the paint at the boundary counts as untouched.
  size_t untouched = 0;
  while (untouched < f->stack_size && f->stack_lo[untouched] == kStackPaint) {
    ++untouched;
  }
  return f->stack_size - untouched;
}

size_t Cpu::fiber_stack_size(const Fiber* f) { return f ? f->stack_size : 0; }

#if defined(ZV_SIM_ASAN)
__attribute__((no_sanitize_address))
#endif
bool Cpu::fiber_stack_untouched(const Fiber* f, size_t below_top, size_t len) {
  if (!f || !f->map) {
    return false;
  }
  below_top = std::min(below_top, f->stack_size);
  const uint8_t* lo = f->stack_lo + (f->stack_size - below_top);
  len = std::min(len, below_top);
  // Checked at every task switch: a word at a time where the bytes allow.
  size_t i = 0;
  for (; i < len && (reinterpret_cast<uintptr_t>(lo + i) & 3u) != 0; ++i) {
    if (lo[i] != kStackPaint) {
      return false;
    }
  }
  constexpr uint32_t kPaintWord = 0x01010101u * kStackPaint;
  for (; i + 4 <= len; i += 4) {
    uint32_t w;
    std::memcpy(&w, lo + i, 4);
    if (w != kPaintWord) {
      return false;
    }
  }
  for (; i < len; ++i) {
    if (lo[i] != kStackPaint) {
      return false;
    }
  }
  return true;
}

void Cpu::fiber_finished(Fiber* f) {
  // Only the fiber that carries the run's body may return, and this ends the run normally. It is
  // queued as dead and freed once the host context is running again.
  if (f == run_fiber_) {
    f->finished = true;
    dead_.push_back(f);
    run_fiber_ = nullptr;
    result_ = RunResult{StopReason::Returned, "", clock_.now()};
    suspended_ = nullptr;
    fiber_switch(host_);
    die("a finished run was resumed");
  }
  stop_fatal(StopReason::Halted, "fiber '" + f->name + "' returned from its entry function");
}

// ---- runs ----------------------------------------------------------------------------------

void Cpu::run_body_entry(void* self) {
  auto* cpu = static_cast<Cpu*>(self);
  // Moving the body onto this fiber's stack frees body_ for a later run, even if this context is
  // abandoned after a fatal stop.
  std::function<void()> body = std::move(cpu->body_);
  body();
}

RunResult Cpu::run(std::function<void()> body, Time limit) {
  if (!on_host()) {
    die("Cpu::run called from firmware");
  }
  // After a fatal stop a new run may start although the old context is still parked; that fiber
  // stays in fibers_ and is not resumed.
  if (suspended_ && !fatal_) {
    die("Cpu::run while another run is suspended; resume it instead");
  }
  fatal_ = false;
  suspended_ = nullptr;
  body_ = std::move(body);
  limit_ = limit;
  result_ = RunResult{};
  run_fiber_ = fiber_create(&Cpu::run_body_entry, this, default_stack_, "thread");
  // This returns when some fiber switches back to the host, and result_ has been filled in by
  // then.
  fiber_switch(run_fiber_);
  return result_;
}

RunResult Cpu::resume(Time limit) {
  if (!on_host()) {
    die("Cpu::resume called from firmware");
  }
  // With nothing left to continue, the previous result is returned again, so repeated calls after
  // the end of a run are harmless.
  if (fatal_ || !suspended_) {
    return result_;
  }
  limit_ = limit;
  Fiber* f = suspended_;
  suspended_ = nullptr;
  result_ = RunResult{};
  fiber_switch(f);
  return result_;
}

void Cpu::yield_to_host(StopReason why, const std::string& message) {
  result_ = RunResult{why, message, clock_.now()};
  // This is the fiber that was running, not necessarily run_fiber_, since firmware may have
  // switched to one of its own.
  suspended_ = current_;
  fiber_switch(host_);
}

void Cpu::stop(const std::string& message) {
  if (on_host()) {
    return;
  }
  yield_to_host(StopReason::Stopped, message);
}

void Cpu::stop_fatal(StopReason why, const char* message) {
  fatal_message_ = message != nullptr ? message : "";
  stop_fatal(why, fatal_message_);
}

void Cpu::stop_fatal(StopReason why, const std::string& message) {
  if (on_host()) {
    std::fprintf(stderr, "sim: firmware stopped (%s) on the host context: %s\n", to_string(why),
                 message.c_str());
    std::fflush(stderr);
    std::abort();
  }
  fatal_ = true;
  result_ = RunResult{why, message, clock_.now()};
  suspended_ = current_;
  // Callers rely on this never returning. If firmware on another fiber later switches to this one,
  // the loop sends control straight back to the host.
  for (;;) {
    fiber_switch(host_);
  }
}

}  // namespace sim
