// Fibers on the simulated CPU: switching from thread mode and from PendSV,
// per-fiber exception state, stack measurement, and a reproducibility check of
// a small interrupt-driven multi-fiber workload.
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "cpu/cpu.h"
#include "cpu/sim_hooks.h"

namespace {

using zv_test::BoardTest;

// A tiny round-robin "kernel": PendSV switches to the next fiber of the ring.
struct Ring {
  // Ring order is switching order, and entry 0 must be the fiber that is running when the first
  // PendSV arrives, because cur starts at 0.
  std::vector<sim_fiber_t*> fibers;
  size_t cur = 0;
  // Points at a vector local to run_workload, so it is valid only during that call.
  std::vector<std::string>* trace = nullptr;
};
Ring g_ring;
sim::Board* g_board;

// Prefixes each entry with virtual time, so comparing two traces checks timing as well as order.
void trace(const std::string& what) {
  std::ostringstream os;
  os << g_board->now() << " " << what;
  g_ring.trace->push_back(os.str());
}

void pendsv_switch() {
  // The index moves before the switch because code after sim_fiber_switch would run only once this
  // fiber is resumed. With four fibers it goes 0, 1, 2, 3 and back to 0.
  g_ring.cur = (g_ring.cur + 1) % g_ring.fibers.size();
  sim_fiber_switch(g_ring.fibers[g_ring.cur]);
}

void tick_isr() {
  trace("tick ipsr=" + std::to_string(__get_IPSR()));
  // Only requests the switch. PendSV has the lowest priority, so the switch happens after this
  // handler has finished, not in the middle of it.
  hw_reg_write32(0xE000ED04, SCB_ICSR_PENDSVSET_Msk);
}

void worker(void* arg) {
  const char* name = static_cast<const char*>(arg);
  for (int i = 0; i < 5; ++i) {
    trace(std::string(name) + " step " + std::to_string(i) + " ipsr=" + std::to_string(__get_IPSR()));
    // Steps of 700 us do not line up with the 1 ms tick, so ticks land inside a step: the first
    // one interrupts main's second step.
    sim_cpu_busy_wait_ns(700 * sim::kUs);
  }
  trace(std::string(name) + " done");
  // A created fiber must not return from its entry, as that halts the run. Waiting here also lets
  // the run end in a deadlock once no tick is left.
  for (;;) {
    __WFI();
  }
}

void schedule_ticks(sim::Board& b, int n) {
  for (int i = 1; i <= n; ++i) {
    // The event keeps a reference to the board, which therefore has to outlive the scheduled
    // ticks.
    b.clock().at(static_cast<sim::Time>(i) * sim::kMs, [&b] { b.cpu().raise(20); });
  }
}

std::vector<std::string> run_workload() {
  std::vector<std::string> t;
  sim::Board b;
  g_board = &b;
  // Drops the fiber pointers of the previous run, which belonged to another board, and puts cur
  // back to 0.
  g_ring = Ring{};
  g_ring.trace = &t;
  b.cpu().set_irq_handler(20, tick_isr);
  b.cpu().set_handler(sim::Cpu::kPendSV, pendsv_switch);
  schedule_ticks(b, 12);
  // The 20 ms limit lies well past the last tick at 12 ms, so the expected end is the deadlock and
  // not the time limit.
  sim::RunResult r = b.run(
      [] {
        NVIC_SetPriority(PendSV_IRQn, 0xF);
        NVIC_SetPriority(20, 0x4);
        NVIC_EnableIRQ(20);
        static char a[] = "A", bb[] = "B", c[] = "C";
        g_ring.fibers.push_back(sim_fiber_current());
        g_ring.fibers.push_back(sim_fiber_create(worker, a, 0, "A"));
        g_ring.fibers.push_back(sim_fiber_create(worker, bb, 0, "B"));
        g_ring.fibers.push_back(sim_fiber_create(worker, c, 0, "C"));
        // The main fiber joins as the fourth worker and never returns from this call.
        worker(const_cast<char*>("main"));
      },
      20 * sim::kMs);
  t.push_back(std::string("end ") + sim::to_string(r.reason));
  return t;
}

TEST(FiberDeterminism, TheSameWorkloadGivesTheSameTraceTwice) {
  std::vector<std::string> first = run_workload();
  std::vector<std::string> second = run_workload();
  // Keeps two nearly empty traces from passing as equal. Twelve ticks and four times five steps
  // already give 32 lines.
  EXPECT_GT(first.size(), 30u);
  EXPECT_EQ(first, second);
  // Every fiber resumed in thread mode with its own exception state, and the
  // tick handler ran in handler mode.
  for (const auto& line : first) {
    if (line.find("step") != std::string::npos) {
      EXPECT_NE(line.find("ipsr=0"), std::string::npos) << line;
    }
    if (line.find("tick") != std::string::npos) {
      EXPECT_NE(line.find("ipsr=36"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(first.back(), "end deadlock");  // all workers wait after the last tick
}

TEST_F(BoardTest, ThreadModeSwitchBetweenFibersAndBack) {
  static std::vector<int> order;
  static sim_fiber_t* main_fiber;
  order.clear();
  run_ok([] {
    main_fiber = sim_fiber_current();
    // Creating the child does not run it; its first code executes at the first switch. Each later
    // switch resumes a fiber just after its own last switch, which gives 1 to 5 in order.
    sim_fiber_t* f = sim_fiber_create(
        [](void*) {
          order.push_back(2);
          sim_fiber_switch(main_fiber);
          order.push_back(4);
          sim_fiber_switch(main_fiber);
        },
        nullptr, 64 * 1024, "child");
    order.push_back(1);
    sim_fiber_switch(f);
    order.push_back(3);
    sim_fiber_switch(f);
    order.push_back(5);
    // The child is still suspended in its second switch here, so it never reaches the end of its
    // entry.
    sim_fiber_delete(f);
  });
  EXPECT_EQ(order, std::vector<int>({1, 2, 3, 4, 5}));
}

TEST_F(BoardTest, StackUseIsMeasuredOnThePaintedStack) {
  static size_t shallow, deep;
  run_ok([] {
    sim_fiber_t* self = sim_fiber_current();
    static sim_fiber_t* back;
    back = self;
    sim_fiber_t* s = sim_fiber_create([](void*) { for (;;) sim_fiber_switch(back); }, nullptr, 64 * 1024, "s");
    sim_fiber_t* d = sim_fiber_create(
        [](void*) {
          // Volatile keeps the writes from being optimised away. One write every 64 bytes reaches
          // down through the whole 16 KiB, so the used depth must exceed that size.
          volatile char buf[16 * 1024];
          for (size_t i = 0; i < sizeof buf; i += 64) {
            buf[i] = 1;
          }
          for (;;) sim_fiber_switch(back);
        },
        nullptr, 64 * 1024, "d");
    sim_fiber_switch(s);
    sim_fiber_switch(d);
    shallow = sim_fiber_stack_used(s);
    deep = sim_fiber_stack_used(d);
    EXPECT_EQ(sim_fiber_stack_size(d), 64u * 1024u);
    sim_fiber_delete(s);
    sim_fiber_delete(d);
  });
  EXPECT_LT(shallow, 4u * 1024u);
  EXPECT_GT(deep, 16u * 1024u);
}

TEST_F(BoardTest, AFiberReturningFromItsEntryHalts) {
  sim::RunResult r = board.run([] {
    sim_fiber_t* f = sim_fiber_create([](void*) {}, nullptr, 0, "quitter");
    sim_fiber_switch(f);
  });
  EXPECT_EQ(r.reason, sim::StopReason::Halted);
  EXPECT_EQ(r.message, "fiber 'quitter' returned from its entry function");
}

}  // namespace
