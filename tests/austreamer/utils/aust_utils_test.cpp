// The streamer utilities: the reference queue's counters and refusals, the
// list, cycle accounting with its switch, and the latency probe's ticks.
#include <string>
#include <vector>

#include "aust_list.h"
#include "aust_mcps.h"
#include "aust_ref_queue.h"
#include "streamer_fixture.h"
#include "zv_hal_timer.h"

namespace {

using zv_test::heap_counts;
using zv_test::StreamerTest;

// Timer 6 is poked just before each call that reads it, so the tick differences the tests expect
// are known to the count.
class UtilsTest : public StreamerTest {
 protected:
  // The count timer 6 shows next (the register is plain memory here).
  void timer6(uint32_t count) { board.bus().poke(ZV_HAL_TIMER_TIMER(AUST_MCPS_TIMER), count); }
};

TEST_F(UtilsTest, TheReferenceQueueCountsClaimsOfBothSidesAsTaken) {
  run_audio([this] {
    EXPECT_EQ(aust_queue_create(0), nullptr);
    const auto before = heap_counts();
    aust_ref_queue_t* q = aust_queue_create(4);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->size, 4u);
    EXPECT_EQ(aust_queue_get_avail(q), 4);
    void* slot = nullptr;
    ASSERT_EQ(aust_queue_enqueue_claim(q, &slot), 0);
    EXPECT_EQ(slot, &q->node[0]);
    EXPECT_EQ(aust_queue_get_avail(q), 3);
    EXPECT_EQ(aust_queue_get_used(q), 0);  // not committed yet
    // -105 means there is no slot to claim: the producer's claim does not make the slot readable
    // until the commit below.
    EXPECT_EQ(aust_queue_dequeue_claim(q, &slot), -105);
    EXPECT_EQ(aust_queue_enqueue_finish(q, true), 0);
    EXPECT_EQ(aust_queue_get_used(q), 1);
    // A commit needs an open claim, and the only one was just closed, so this gives -22. Giving
    // back with false differs: with nothing open it still returns 0, as the consumer side shows
    // below.
    EXPECT_EQ(aust_queue_enqueue_finish(q, true), -22);
    ASSERT_EQ(aust_queue_dequeue_claim(q, &slot), 0);
    EXPECT_EQ(aust_queue_get_avail(q), 3);  // the consumer still holds it
    EXPECT_EQ(aust_queue_dequeue_finish(q, true), 0);
    EXPECT_EQ(aust_queue_get_avail(q), 4);
    EXPECT_EQ(aust_queue_dequeue_finish(q, true), -22);
    EXPECT_EQ(aust_queue_dequeue_finish(q, false), 0);
    aust_queue_destroy(&q);
    EXPECT_EQ(q, nullptr);
    // The first destroy nulled q through its address, so this call passes a null queue and the
    // next a null address. Neither may free anything, or the heap counts below would differ.
    aust_queue_destroy(&q);
    aust_queue_destroy(nullptr);
    EXPECT_EQ(heap_counts(), before);
    EXPECT_EQ(log(), std::vector<std::string>({"aust_queue: size is zero"}));
  });
}

TEST_F(UtilsTest, SlotsSetByIndexCycleThroughClaimAndFinishAndBadIndexesAreRefused) {
  run_audio([] {
    aust_ref_queue_t* q = aust_queue_create(4);
    ASSERT_NE(q, nullptr);
    int objects[4];
    for (int i = 0; i < 4; i++) {
      void* p = &objects[i];
      EXPECT_EQ(aust_queue_set_node_by_index(q, i, &p), 0);
    }
    void* p = &objects[0];
    // 4 is one past the last slot. Both 4 and -4 would fold to slot 0 under a remainder, so they
    // show that the index is checked, not wrapped.
    for (int bad : {4, 5, -1, -4}) {
      EXPECT_EQ(aust_queue_set_node_by_index(q, bad, &p), -22) << bad;
      EXPECT_EQ(aust_queue_get_node_by_index(q, bad), nullptr) << bad;
    }
    EXPECT_EQ(aust_queue_set_node_by_index(q, 0, nullptr), -22);
    EXPECT_EQ(*aust_queue_get_node_by_index(q, 3), &objects[3]);
    // Ten laps: claims hand out the slots in order, wrapping.
    for (int n = 0; n < 10; n++) {
      void* slot = nullptr;
      ASSERT_EQ(aust_queue_enqueue_claim(q, &slot), 0);
      EXPECT_EQ(*static_cast<void**>(slot), &objects[n % 4]) << n;
      ASSERT_EQ(aust_queue_enqueue_finish(q, true), 0);
      ASSERT_EQ(aust_queue_dequeue_claim(q, &slot), 0);
      EXPECT_EQ(*static_cast<void**>(slot), &objects[n % 4]) << n;
      ASSERT_EQ(aust_queue_dequeue_finish(q, true), 0);
    }
    // Ten laps leave the next claim at slot 10 % 4 = 2, so these four run 2, 3, 0, 1 across the
    // wrap. Several claims may be open at once; a fifth finds no slot.
    for (int n = 0; n < 4; n++) {
      void* slot = nullptr;
      ASSERT_EQ(aust_queue_enqueue_claim(q, &slot), 0);
    }
    void* slot = nullptr;
    EXPECT_EQ(aust_queue_enqueue_claim(q, &slot), -105);
    EXPECT_EQ(aust_queue_enqueue_finish(q, false), 0);  // every open claim given back
    EXPECT_EQ(aust_queue_get_avail(q), 4);
    aust_queue_destroy(&q);
  });
}

TEST(AustList, TwoNodesAddedAtTheTailLinkBothWays) {
  // An empty list is a head linked to itself; the two inserts must keep one closed ring: head, a,
  // b, head.
  aust_list head{&head, &head};
  aust_list a{}, b{};
  aust_list_add_tail(&head, &a);
  aust_list_add_tail(&head, &b);
  EXPECT_EQ(head.next, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, &head);
  EXPECT_EQ(head.prev, &b);
  EXPECT_EQ(b.prev, &a);
  EXPECT_EQ(a.prev, &head);
}

TEST_F(UtilsTest, ModulesAreNamedOnlyBelow24AndNothingCountsWhileTheSwitchIsOff) {
  run_audio([this] {
    EXPECT_STREQ(aust_mcps_get_module_name(MCPS_PEQ_UL), "undefined");
    aust_mcps_module_enable(MCPS_PEQ_UL, true, "peq");
    EXPECT_STREQ(aust_mcps_get_module_name(MCPS_PEQ_UL), "peq");
    aust_mcps_module_enable(MCPS_MAX, true, "none");
    EXPECT_STREQ(aust_mcps_get_module_name(MCPS_MAX), "undefined");
    EXPECT_EQ(aust_mcps_get_mcps(MCPS_PEQ_UL), 0u);
    EXPECT_EQ(aust_mcps_get_mcps(200), 0u);
    // The interval keeps only the low 16 bits, so 0x10001 becomes 1.
    aust_mcps_set_algo_update_interval(0x10001);
    EXPECT_EQ(aust_mcps.algo_interval, 1u);

    timer6(100);
    aust_mcps_count_begin(MCPS_PEQ_UL);
    timer6(400);
    aust_mcps_count_end(MCPS_PEQ_UL);
    EXPECT_EQ(aust_mcps.mcps[MCPS_PEQ_UL].counter, 0u);
    EXPECT_EQ(aust_mcps.mcps[MCPS_PEQ_UL].total_tick, 0u);
    // With the switch off, begin does not even store its start tick of 100.
    EXPECT_EQ(aust_mcps.mcps[MCPS_PEQ_UL].start_tick, 0);

    // With the switch on (nothing in the system sets it), enabled modules
    // add the wrap-around tick difference.
    aust_mcps.enable = 1;
    timer6(0xFFFFFFF0u);
    aust_mcps_count_begin(MCPS_PEQ_UL);
    aust_mcps_count_begin(MCPS_GAIN);  // not enabled
    timer6(0x10u);
    aust_mcps_count_end(MCPS_PEQ_UL);
    aust_mcps_count_end(MCPS_GAIN);
    aust_mcps_count_end(MCPS_MAX);
    EXPECT_EQ(aust_mcps.mcps[MCPS_PEQ_UL].counter, 1u);
    // 0x10 - 0xFFFFFFF0 in unsigned 32-bit arithmetic is 0x20, or 32 ticks, so a wrap between
    // begin and end does not disturb the sum.
    EXPECT_EQ(aust_mcps.mcps[MCPS_PEQ_UL].total_tick, 0x20u);
    EXPECT_EQ(aust_mcps.mcps[MCPS_GAIN].counter, 0u);
  });
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
TEST_F(UtilsTest, TheLatencyProbeMeasuresOneTickAfterHoursAsExactlyOneTick) {
  run_audio([this] {
    timer6(0xFFFFFF00u);
    aust_set_start_timestamp();
    timer6(0x100u);  // across the counter's wrap
    aust_set_end_timestamp();
    EXPECT_EQ(aust_pipe_latency.count, 1u);
    EXPECT_FLOAT_EQ(aust_pipe_latency.worst_lifetime_latency, 512.0f / 32768.0f);
    EXPECT_FLOAT_EQ(aust_pipe_latency.worst_period_latency, 512.0f / 32768.0f);
    // Time counts from zero at the first read, whatever the register held. The end came 0x100 -
    // 0xFFFFFF00 = 0x200 = 512 ticks later.
    EXPECT_FLOAT_EQ(aust_pipe_latency.start_time, 0.0f);

    // Ten hours of ticks, read in steps of under 2^32 counts.
    uint32_t count = 0x100u;
    for (int step = 0; step < 10 * 3600 / 60; step++) {
      count += 60u * 32768u;
      timer6(count);
      // Each start replaces the one before, so the next end measures from the last of these 600.
      aust_set_start_timestamp();
    }
    timer6(count + 1u);
    aust_set_end_timestamp();
    EXPECT_EQ(aust_pipe_latency.count, 2u);
    // 512 + 1 ticks. Near 36000 s a float steps by 1/256 s, far coarser than one tick of 1/32768
    // s, so the latency has to come from subtracting ticks, not float seconds.
    EXPECT_FLOAT_EQ(aust_pipe_latency.total_latency, 513.0f / 32768.0f);
    EXPECT_FLOAT_EQ(aust_pipe_latency.worst_lifetime_latency, 512.0f / 32768.0f);
    EXPECT_NEAR(aust_pipe_latency.end_time, 36000.0f, 0.1f);
  });
}
#endif

TEST_F(UtilsTest, AnEndWithoutAStartMeasuresFromTheFirstRead) {
  run_audio([this] {
    // This first read sets time zero, so the first end measures 0 and still counts. The second
    // also measures from zero: 3 * 32768 ticks, or 3 s.
    timer6(5000u);
    aust_set_end_timestamp();
    timer6(5000u + 3u * 32768u);
    aust_set_end_timestamp();
    EXPECT_EQ(aust_pipe_latency.count, 2u);
    EXPECT_FLOAT_EQ(aust_pipe_latency.worst_lifetime_latency, 3.0f);
    EXPECT_FLOAT_EQ(aust_pipe_latency.end_time, 3.0f);
  });
}

}  // namespace
