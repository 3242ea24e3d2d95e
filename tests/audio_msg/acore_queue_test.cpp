// The single-producer/single-consumer queue: full and empty, claims given
// back, misuse that changes nothing, laps across counter wrap-around, and an
// interrupt producer against a task consumer on the sim board.
#include <cstring>
#include <string>
#include <vector>

#include "acore_queue.h"
#include "aust_port.h"
#include "kernel_fixture.h"
#include "zv_hal_itm.h"
#include "zv_util_stdio.h"

namespace {

using zv_test::burn;
using zv_test::KernelTest;

// The eight header words, to compare before and after a refused call.
struct Counters {
  uint32_t w[8];
  bool operator==(const Counters&) const = default;
};
Counters counters(const acore_queue_t* q) {
  Counters c;
  std::memcpy(c.w, q, sizeof c.w);
  return c;
}

// Sets every counter and base of both sides to start (slot 0 at counter start).
void start_at(acore_queue_t* q, uint32_t start) {
  q->enqueue_head = start;
  q->enqueue_tail = start;
  q->enqueue_base = start;
  q->dequeue_head = start;
  q->dequeue_tail = start;
  q->dequeue_base = start;
}

class AcoreQueueTest : public zv_test::BoardTest {
 protected:
  acore_queue_t* q = nullptr;
  void TearDown() override { acore_queue_destroy(&q); }
};

TEST_F(AcoreQueueTest, ARingOfThreeIsFullAfterThreeCommitsAndEmptyAfterThreeReleases) {
  q = acore_queue_create(3, sizeof(uint32_t));
  ASSERT_NE(q, nullptr);
  for (uint32_t i = 0; i < 3; i++) {
    void* node = nullptr;
    ASSERT_EQ(acore_queue_enqueue_claim(q, &node), 0);
    EXPECT_EQ(node, q->node + 4 * i);
    EXPECT_EQ(*static_cast<uint32_t*>(node), 0u);  // zero-filled
    *static_cast<uint32_t*>(node) = 10 + i;
    ASSERT_EQ(acore_queue_enqueue_finish(q, true), 0);
    EXPECT_EQ(acore_queue_get_used(q), static_cast<int>(i + 1));
  }
  void* kept = &kept;
  EXPECT_EQ(acore_queue_enqueue_claim(q, &kept), -105);
  EXPECT_EQ(kept, &kept);  // left as it was

  // A slot the consumer claimed but did not release is still occupied.
  void* node = nullptr;
  ASSERT_EQ(acore_queue_dequeue_claim(q, &node), 0);
  EXPECT_EQ(*static_cast<uint32_t*>(node), 10u);
  EXPECT_EQ(acore_queue_get_used(q), 2);
  EXPECT_EQ(acore_queue_enqueue_claim(q, &kept), -105);
  ASSERT_EQ(acore_queue_dequeue_finish(q, true), 0);
  EXPECT_EQ(acore_queue_enqueue_claim(q, &node), 0);
  EXPECT_EQ(node, q->node);  // the released slot comes round again
  ASSERT_EQ(acore_queue_enqueue_finish(q, false), 0);

  for (uint32_t want : {11u, 12u}) {
    ASSERT_EQ(acore_queue_dequeue_claim(q, &node), 0);
    EXPECT_EQ(*static_cast<uint32_t*>(node), want);
    ASSERT_EQ(acore_queue_dequeue_finish(q, true), 0);
  }
  EXPECT_EQ(acore_queue_dequeue_claim(q, &kept), -105);
  EXPECT_EQ(acore_queue_get_used(q), 0);
}

TEST_F(AcoreQueueTest, AnUncommittedClaimIsInvisibleAndFinishFalseGivesClaimsBack) {
  q = acore_queue_create(4, 8);
  void* p = nullptr;
  void* c = nullptr;
  ASSERT_EQ(acore_queue_enqueue_claim(q, &p), 0);
  EXPECT_EQ(acore_queue_dequeue_claim(q, &c), -105);
  EXPECT_EQ(acore_queue_get_used(q), 0);

  // Two open claims: a commit takes the first, the second is given back.
  ASSERT_EQ(acore_queue_enqueue_claim(q, &p), 0);
  EXPECT_EQ(p, q->node + 8);
  ASSERT_EQ(acore_queue_enqueue_finish(q, true), 0);
  EXPECT_EQ(acore_queue_get_used(q), 1);
  ASSERT_EQ(acore_queue_enqueue_claim(q, &p), 0);
  EXPECT_EQ(p, q->node + 8);
  ASSERT_EQ(acore_queue_enqueue_finish(q, false), 0);

  // The consumer's claim given back hands out the same item again.
  ASSERT_EQ(acore_queue_dequeue_claim(q, &c), 0);
  EXPECT_EQ(c, q->node);
  ASSERT_EQ(acore_queue_dequeue_finish(q, false), 0);
  EXPECT_EQ(acore_queue_get_used(q), 1);
  ASSERT_EQ(acore_queue_dequeue_claim(q, &c), 0);
  EXPECT_EQ(c, q->node);
}

TEST_F(AcoreQueueTest, FinishWithoutAClaimIsRefusedAndChangesNothing) {
  q = acore_queue_create(2, 4);
  start_at(q, 0xFFFFFFFFu);  // also across the wrap of the counters
  void* node;
  ASSERT_EQ(acore_queue_enqueue_claim(q, &node), 0);
  ASSERT_EQ(acore_queue_enqueue_finish(q, true), 0);
  const Counters before = counters(q);
  EXPECT_EQ(acore_queue_enqueue_finish(q, true), -22);
  EXPECT_EQ(acore_queue_dequeue_finish(q, true), -22);
  EXPECT_EQ(counters(q), before);
  EXPECT_EQ(acore_queue_enqueue_finish(q, false), 0);
  EXPECT_EQ(acore_queue_dequeue_finish(q, false), 0);
  EXPECT_EQ(counters(q), before);
}

// Slot addresses keep their order lap after lap, from a start of 0 and from
// counters a few items short of 2^32, for ring sizes that do and do not
// divide 2^32; fullness is exact while the counters straddle the wrap.
TEST_F(AcoreQueueTest, SlotsWrapInOrderAcrossLapsAndAcrossTheCounterWrap) {
  for (uint32_t len : {1u, 3u, 4u}) {
    for (uint32_t start : {0u, 0xFFFFFFFFu - 5u}) {
      SCOPED_TRACE("len " + std::to_string(len) + " start " + std::to_string(start));
      acore_queue_destroy(&q);
      q = acore_queue_create(len, sizeof(uint32_t));
      start_at(q, start);
      uint32_t produced = 0;
      uint32_t consumed = 0;
      for (int round = 0; round < 5; round++) {
        // Fill to full, then drain, so every round crosses laps.
        void* node;
        while (acore_queue_enqueue_claim(q, &node) == 0) {
          EXPECT_EQ(node, q->node + 4 * (produced % len));
          *static_cast<uint32_t*>(node) = produced++;
          ASSERT_EQ(acore_queue_enqueue_finish(q, true), 0);
        }
        EXPECT_EQ(acore_queue_get_used(q), static_cast<int>(len));
        while (acore_queue_dequeue_claim(q, &node) == 0) {
          EXPECT_EQ(node, q->node + 4 * (consumed % len));
          EXPECT_EQ(*static_cast<uint32_t*>(node), consumed++);
          ASSERT_EQ(acore_queue_dequeue_finish(q, true), 0);
        }
      }
      EXPECT_EQ(produced, 5 * len);
      EXPECT_EQ(consumed, produced);
      EXPECT_EQ(q->enqueue_tail, start + produced);  // wrapped modulo 2^32
    }
  }
}

TEST_F(AcoreQueueTest, CreationRefusesAZeroLengthAndAStorageBeyondTheAddressSpace) {
  board.itm().enable_for_test();
  run_ok([] {
    zv_util_stdio_printf_init(zv_hal_itm_print);
    aust_set_log_lvl_mask(127);
    EXPECT_EQ(acore_queue_create(0, 4), nullptr);
    EXPECT_EQ(acore_queue_create(0x10000u, 0x10000u), nullptr);
    acore_queue_t* null_queue = nullptr;
    acore_queue_destroy(&null_queue);
    acore_queue_destroy(nullptr);
  });
  EXPECT_EQ(board.itm().lines(), std::vector<std::string>({
                                     "acore_queue: size is zero",
                                     "acore_queue: allocate buffer memory fail",
                                 }));
}

// ---- an interrupt producer against a task consumer ----------------------------------

constexpr int kProducerIrq = 109;  // the frame timer's line, priority 0x40
constexpr uint32_t kItems = 100000;

struct Stream {
  acore_queue_t* q = nullptr;
  uint32_t next = 0;       // next sequence number to produce
  uint32_t full_hits = 0;  // producer found the ring full
  uint32_t burst = 0;      // items the next interrupt tries to produce
  uint32_t lcg = 12345;
  uint32_t random(uint32_t n) {
    lcg = lcg * 1103515245u + 12345u;
    return (lcg >> 16) % n;
  }
};
Stream g_stream;

// Produces a few items; one that does not fit waits for the next interrupt.
void producer_isr() {
  Stream& s = g_stream;
  for (uint32_t i = 0; i < s.burst && s.next < kItems; i++) {
    void* node;
    if (acore_queue_enqueue_claim(s.q, &node) != 0) {
      s.full_hits++;
      return;
    }
    *static_cast<uint32_t*>(node) = s.next;
    ASSERT_EQ(acore_queue_enqueue_finish(s.q, true), 0);
    s.next++;
  }
}

class AcoreQueueStreamTest : public KernelTest {
 protected:
  // Raises the producer's line at irregular intervals until everything is
  // produced, in phases of 500 items faster and slower than the consumer, so
  // the ring runs full and empty in turn.
  void arm_producer() {
    const bool fast = (g_stream.next / 500) % 2 == 0;
    const sim::Time gap = fast ? 200 + g_stream.random(1500) : 2000 + g_stream.random(6000);
    board.clock().after(gap, [this] {
      g_stream.burst = 1 + g_stream.random(4);
      board.cpu().raise(kProducerIrq);
      if (g_stream.next < kItems) {
        arm_producer();
      }
    });
  }
};

TEST_F(AcoreQueueStreamTest, AnInterruptProducerAndATaskConsumerLoseNothingOver100000Items) {
  g_stream = Stream{};
  g_stream.q = acore_queue_create(8, sizeof(uint32_t));
  ASSERT_NE(g_stream.q, nullptr);
  // Counters start a little short of 2^32, so the run crosses their wrap.
  start_at(g_stream.q, 0xFFFFFFFFu - 40000u);
  wire_irq(kProducerIrq, producer_isr, 0x40);
  arm_producer();
  uint32_t received = 0;
  uint32_t empty_hits = 0;
  uint32_t gave_back = 0;
  run_kernel([&] {
    Stream& s = g_stream;
    while (received < kItems) {
      void* node;
      if (acore_queue_dequeue_claim(s.q, &node) != 0) {
        empty_hits++;
        burn(1 * sim::kUs);
        continue;
      }
      const uint32_t value = *static_cast<volatile uint32_t*>(node);
      ASSERT_EQ(value, received);
      // Hold the slot while the producer runs: it must not be reused.
      burn(s.random(3000));
      ASSERT_EQ(*static_cast<volatile uint32_t*>(node), value);
      if (s.random(16) == 0) {
        gave_back++;
        ASSERT_EQ(acore_queue_dequeue_finish(s.q, false), 0);
        continue;
      }
      ASSERT_EQ(acore_queue_dequeue_finish(s.q, true), 0);
      received++;
    }
  });
  EXPECT_EQ(received, kItems);
  EXPECT_EQ(g_stream.next, kItems);
  EXPECT_EQ(acore_queue_get_used(g_stream.q), 0);
  // Both edges were reached many times.
  EXPECT_GT(g_stream.full_hits, 100u);
  EXPECT_GT(empty_hits, 100u);
  EXPECT_GT(gave_back, 100u);
  acore_queue_destroy(&g_stream.q);
}

}  // namespace
