// The bus in the audio task: ring limit, one message per scheduler pass and
// the event cleared after the last, subscription order, publishing from a
// handler and from other tasks, a publish racing the clear, destruction with
// messages queued, and two buses on one event.
#include <functional>
#include <string>
#include <vector>

#include "acore_event.h"
#include "lib_jumptable.h"
#include "streamer_fixture.h"

namespace {

using zv_test::before_clear;
using zv_test::heap_counts;
using zv_test::journal;
using zv_test::recording_table;
using zv_test::StreamerTest;
using zv_test::TestElement;

const aust_jump_table_t& J = g_aust_jump_table;

constexpr uint8_t kProbeEvent = AUDIO_EVENT_RPMSG_RECEIVED;  // 5: runs before the bus event 4

AustMessage* message(aust_port_func_tbl_t* tbl, int id) { return J.messageCreate(id, tbl); }

// Notes a scheduler pass between two bus deliveries: raised by a handler,
// it runs (being higher) before the bus event is served again.
void probe_pass(void*) {
  journal().push_back("pass");
  audio_event_clear(kProbeEvent);
}

class BusTest : public StreamerTest {
 protected:
  aust_port_func_tbl_t tbl = recording_table(AUDIO_EVENT_DSP_BUS);
};

TEST_F(BusTest, TheEleventhMessageIsDroppedAndTenAreDeliveredOnePerPassThenTheEventClears) {
  run_audio(
      [this] {
        AustPipeline* p = J.pipelineCreate(&tbl);
        ASSERT_NE(p, nullptr);
        TestElement e("e");
        J.addElement(p, &e.core);
        audio_event_callback_set(kProbeEvent, probe_pass, nullptr);
        e.during_message = [](AustMessage*) { audio_event_set(kProbeEvent); };
        journal().clear();
        journal().reserve(64);

        const auto before = heap_counts();
        vTaskSuspendAll();  // the audio task runs only once all are published
        for (int id = 0; id < 11; id++) {
          J.publish(J.getBus(p), message(&tbl, id));
        }
        const auto queued = heap_counts();
        xTaskResumeAll();

        std::vector<std::string> expected;
        for (int id = 0; id < 10; id++) {
          expected.push_back("set 4");
        }
        for (int id = 0; id < 10; id++) {
          expected.push_back("e:msg " + std::to_string(id));
          if (id == 9) {
            expected.push_back("clear 4");
          }
          expected.push_back("pass");
        }
        EXPECT_EQ(journal(), expected);
        EXPECT_EQ(log(), std::vector<std::string>({"AustBus: msg queue is full"}));
        // The dropped one and the ten delivered freed (compared on the
        // scheduler heap alone: the log's capture takes C heap).
        EXPECT_EQ(heap_counts().scheduler_free, before.scheduler_free);
        EXPECT_LT(queued.scheduler_free, before.scheduler_free);
        J.pipelineDestroy(p);
      },
      127);
}

TEST_F(BusTest, SubscribersGetEveryMessageInSubscriptionOrderAfterThePipeline) {
  run_audio([this] {
    AustPipeline* p = J.pipelineCreate(&tbl);
    TestElement a("a"), b("b"), c("c");
    J.addElement(p, &b.core);
    J.addElement(p, &a.core);
    J.subscribe(J.getBus(p), &c.core);  // a subscriber that is not an element of the pipeline
    J.subscribe(J.getBus(p), nullptr);
    journal().clear();
    J.publish(J.getBus(p), message(&tbl, MSG_ALGO_BYPASS));
    J.publish(J.getBus(p), nullptr);
    EXPECT_EQ(journal(),
              std::vector<std::string>({"set 4", "b:msg 7", "a:msg 7", "c:msg 7", "clear 4"}));
    EXPECT_EQ(log(), std::vector<std::string>(
                         {"AustBus: subscribe instance is null", "AustBus: publish msg is null"}));
    J.pipelineDestroy(p);
  });
}

TEST_F(BusTest, AMessagePublishedByAHandlerComesInALaterPass) {
  run_audio([this] {
    AustPipeline* p = J.pipelineCreate(&tbl);
    TestElement a("a"), b("b");
    J.addElement(p, &a.core);
    J.addElement(p, &b.core);
    a.during_message = [&](AustMessage* m) {
      if (J.getMsgID(m) == MSG_NEED_DATA) {
        J.publish(J.getBus(p), message(&tbl, MSG_ALGO_PARAM_UPDATE));
        journal().push_back("a published");
      }
    };
    journal().clear();
    J.publish(J.getBus(p), message(&tbl, MSG_NEED_DATA));
    EXPECT_EQ(journal(), std::vector<std::string>({"set 4", "a:msg 0", "set 4", "a published", "b:msg 0",
                                                   "a:msg 6", "b:msg 6", "clear 4"}));
    J.pipelineDestroy(p);
  });
}

TEST_F(BusTest, DestroyingTheBusFreesQueuedMessagesWithoutDeliveringThem) {
  run_audio([this] {
    journal().reserve(16);
    const auto before = heap_counts();
    TestElement a("a");
    AustPipeline* p = J.pipelineCreate(&tbl);
    J.addElement(p, &a.core);
    vTaskSuspendAll();
    for (int id = 0; id < 3; id++) {
      AustMessage* m = message(&tbl, id);
      J.setProperty(m, aust::string("a key that needs the C heap"), aust::string("and so does its value"));
      J.publish(J.getBus(p), m);
    }
    J.pipelineDestroy(p);
    xTaskResumeAll();
    EXPECT_EQ(heap_counts(), before);
    vTaskDelay(2);
    EXPECT_EQ(journal(), std::vector<std::string>({"cb_set 4", "set 4", "set 4", "set 4", "cb_unset 4"}));
  });
}

struct Publisher {
  AustBus* bus;
  aust_port_func_tbl_t* tbl;
  int first_id;
};

void publish_five(void* arg) {
  auto* pub = static_cast<Publisher*>(arg);
  for (int i = 0; i < 5; i++) {
    AustMessage* m = message(pub->tbl, pub->first_id + i);
    J.publish(pub->bus, m);
    vTaskDelay(1);
  }
  vTaskSuspend(nullptr);
}

TEST_F(BusTest, MessagesPublishedByTasksAboveAndBelowTheAudioTaskAreAllDelivered) {
  run_audio([this] {
    AustPipeline* p = J.pipelineCreate(&tbl);
    TestElement a("a");
    J.addElement(p, &a.core);
    Publisher high{J.getBus(p), &tbl, 0};
    Publisher low{J.getBus(p), &tbl, 100};
    TaskHandle_t th, tl;
    ASSERT_EQ(xTaskCreate(publish_five, "High", 512, &high, zv_test::kAudioPrio + 1, &th), pdPASS);
    ASSERT_EQ(xTaskCreate(publish_five, "Low", 512, &low, 1, &tl), pdPASS);
    vTaskDelay(20);
    vTaskDelete(th);
    vTaskDelete(tl);
    std::vector<std::string> from_high, from_low;
    for (const std::string& line : journal()) {
      if (line.rfind("a:msg ", 0) == 0) {
        const int id = std::stoi(line.substr(6));
        (id >= 100 ? from_low : from_high).push_back(line);
      }
    }
    EXPECT_EQ(from_high, std::vector<std::string>({"a:msg 0", "a:msg 1", "a:msg 2", "a:msg 3", "a:msg 4"}));
    EXPECT_EQ(from_low,
              std::vector<std::string>({"a:msg 100", "a:msg 101", "a:msg 102", "a:msg 103", "a:msg 104"}));
    J.pipelineDestroy(p);
  });
}

TEST_F(BusTest, AMessagePublishedWhileDeliveryClearsTheEventIsStillDelivered) {
  run_audio([this] {
    AustPipeline* p = J.pipelineCreate(&tbl);
    TestElement a("a");
    J.addElement(p, &a.core);
    // Another task publishes after delivery found the ring empty and before
    // its clear took effect: its raise is lost in the clear.
    before_clear() = [&] { J.publish(J.getBus(p), message(&tbl, MSG_ALGO_BYPASS)); };
    journal().clear();
    J.publish(J.getBus(p), message(&tbl, MSG_NEED_DATA));
    vTaskDelay(1);
    EXPECT_EQ(journal(), std::vector<std::string>({"set 4", "a:msg 0", "clear 4", "set 4", "set 4", "a:msg 7",
                                                   "clear 4"}));
    J.pipelineDestroy(p);
  });
}

TEST_F(BusTest, TwoBusesOnOneEventAreBothServedAndOneGoingLeavesTheOther) {
  run_audio([this] {
    aust_port_func_tbl_t tbl2 = tbl;
    AustPipeline* p1 = J.pipelineCreate(&tbl);
    AustPipeline* p2 = J.pipelineCreate(&tbl2);
    TestElement a("a"), b("b");
    J.addElement(p1, &a.core);
    J.addElement(p2, &b.core);
    journal().clear();
    vTaskSuspendAll();
    for (int id = 0; id < 3; id++) {
      J.publish(J.getBus(p1), message(&tbl, id));
      J.publish(J.getBus(p2), message(&tbl2, 10 + id));
    }
    J.publish(J.getBus(p2), message(&tbl2, 13));
    xTaskResumeAll();
    std::vector<std::string> expected(7, "set 4");
    // One message per pass, the bus served longest ago first.
    for (const char* m : {"a:msg 0", "b:msg 10", "a:msg 1", "b:msg 11", "a:msg 2", "b:msg 12", "b:msg 13"}) {
      expected.push_back(m);
    }
    expected.push_back("clear 4");
    EXPECT_EQ(journal(), expected);

    journal().clear();
    J.pipelineDestroy(p1);  // the event stays registered for p2
    J.publish(J.getBus(p2), message(&tbl2, 14));
    J.pipelineDestroy(p2);
    EXPECT_EQ(journal(), std::vector<std::string>({"set 4", "b:msg 14", "clear 4", "cb_unset 4"}));
  });
}

TEST_F(BusTest, ARefusedEventRegistrationIsLoggedWithItsResult) {
  run_audio([this] {
    aust_port_func_tbl_t t = tbl;
    t.audio_event_callback_set = [](uint8_t, event_cb_t, void*) -> uint8_t { return AUDIO_EVENT_CAPA_EXCEEDED; };
    AustPipeline* p = J.pipelineCreate(&t);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(log(), std::vector<std::string>({"AustBus: set audio event callback fail, error: 3"}));
    J.pipelineDestroy(p);
  });
}

TEST_F(BusTest, TheRingRefusesWhatItCannotDo) {
  run_audio([this] {
    AustQueue q(&tbl);
    EXPECT_EQ(q.aust_queue_create(0), nullptr);
    aust_queue_t* ring = q.aust_queue_create(2);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->size, 2u);
    void* slot = nullptr;
    EXPECT_EQ(q.aust_queue_enqueue_finish(ring, true), -22);
    EXPECT_EQ(q.aust_queue_dequeue_claim(ring, &slot), -105);
    EXPECT_EQ(q.aust_queue_get_node_by_index(ring, 2), nullptr);
    EXPECT_EQ(q.aust_queue_get_node_by_index(ring, -1), nullptr);
    EXPECT_EQ(q.aust_queue_get_node_by_index(ring, 1), &ring->node[1]);
    for (int i = 0; i < 2; i++) {
      ASSERT_EQ(q.aust_queue_enqueue_claim(ring, &slot), 0);
      EXPECT_EQ(slot, &ring->node[i]);
      EXPECT_EQ(q.aust_queue_enqueue_finish(ring, true), 0);
    }
    EXPECT_EQ(q.aust_queue_enqueue_claim(ring, &slot), -105);
    EXPECT_EQ(q.aust_queue_get_used(ring), 2);
    // A slot the consumer claimed is still taken until it is released.
    ASSERT_EQ(q.aust_queue_dequeue_claim(ring, &slot), 0);
    EXPECT_EQ(q.aust_queue_enqueue_claim(ring, &slot), -105);
    EXPECT_EQ(q.aust_queue_dequeue_finish(ring, true), 0);
    ASSERT_EQ(q.aust_queue_enqueue_claim(ring, &slot), 0);
    EXPECT_EQ(slot, &ring->node[0]);  // wrapped to the first slot
    q.aust_queue_destroy(&ring);
    EXPECT_EQ(ring, nullptr);
    q.aust_queue_destroy(&ring);
    q.aust_queue_destroy(nullptr);
    EXPECT_EQ(log(), std::vector<std::string>({"aust_queue: size is zero"}));
  });
}

// Several claims of one side open at once run past the end of the lap and
// wrap to the first slots; the consumer's claims do the same.
TEST_F(BusTest, OpenClaimsAcrossALapWrapToTheFirstSlots) {
  run_audio([this] {
    AustQueue q(&tbl);
    aust_queue_t* ring = q.aust_queue_create(3);
    ASSERT_NE(ring, nullptr);
    void* slot = nullptr;
    // Two slots through both sides: the next claim is at slot 2 of lap 0.
    for (int i = 0; i < 2; i++) {
      ASSERT_EQ(q.aust_queue_enqueue_claim(ring, &slot), 0);
      ASSERT_EQ(q.aust_queue_enqueue_finish(ring, true), 0);
      ASSERT_EQ(q.aust_queue_dequeue_claim(ring, &slot), 0);
      ASSERT_EQ(q.aust_queue_dequeue_finish(ring, true), 0);
    }
    void** want[] = {&ring->node[2], &ring->node[0], &ring->node[1]};
    for (void** w : want) {
      ASSERT_EQ(q.aust_queue_enqueue_claim(ring, &slot), 0);
      EXPECT_EQ(slot, w);
    }
    EXPECT_EQ(q.aust_queue_enqueue_claim(ring, &slot), -105);
    // Given back, then committed one at a time.
    EXPECT_EQ(q.aust_queue_enqueue_finish(ring, false), 0);
    for (void** w : want) {
      ASSERT_EQ(q.aust_queue_enqueue_claim(ring, &slot), 0);
      EXPECT_EQ(slot, w);
      ASSERT_EQ(q.aust_queue_enqueue_finish(ring, true), 0);
    }
    for (void** w : want) {
      ASSERT_EQ(q.aust_queue_dequeue_claim(ring, &slot), 0);
      EXPECT_EQ(slot, w);
    }
    EXPECT_EQ(q.aust_queue_dequeue_claim(ring, &slot), -105);
    q.aust_queue_destroy(&ring);
  });
}

// The publisher that enters the critical section next: it publishes before
// the one that called it gets in, as a task that preempts it just then.
std::function<void()> g_preempt;
void preempting_enter() {
  if (auto f = std::move(g_preempt)) {
    g_preempt = nullptr;
    f();
  }
  aust_task_enter_critical();
}

TEST_F(BusTest, APublisherPreemptedAtItsCriticalSectionLosesNoMessage) {
  run_audio([this] {
    tbl.aust_task_enter_critical = preempting_enter;
    AustPipeline* p = J.pipelineCreate(&tbl);
    TestElement a("a");
    J.addElement(p, &a.core);
    const auto before = heap_counts();
    journal().clear();
    g_preempt = [&] { J.publish(J.getBus(p), message(&tbl, MSG_ALGO_BYPASS)); };
    J.publish(J.getBus(p), message(&tbl, MSG_NEED_DATA));
    vTaskDelay(1);
    // The audio task, above this one, delivers each as it is published.
    EXPECT_EQ(journal(),
              std::vector<std::string>({"set 4", "a:msg 7", "clear 4", "set 4", "a:msg 0", "clear 4"}));
    EXPECT_EQ(heap_counts().scheduler_free, before.scheduler_free);
    J.pipelineDestroy(p);
  });
}

// Allocations through the table until one fails: the one numbered g_fail_at.
int g_allocs;
int g_fail_at;

void* failing_alloc(unsigned size) { return ++g_allocs == g_fail_at ? nullptr : aust_alloc_dtcm_memory(size); }

TEST_F(BusTest, APipelineRefusedForWantOfMemoryLeavesNothingBehind) {
  // Made in this order: the pipeline, its bus, the ring object, the ring.
  struct Case {
    int fail_at;
    std::vector<std::string> log;
  };
  const Case cases[] = {{1, {}},
                        {2, {}},
                        {3, {"AustBus: init queue fail"}},
                        {4, {"aust_queue: allocate buffer memory fail", "AustBus: init queue fail"}}};
  run_audio([&] {
    aust_port_func_tbl_t t = tbl;
    t.aust_alloc_dtcm_memory = failing_alloc;
    for (const Case& c : cases) {
      board.itm().clear();
      journal().clear();
      g_allocs = 0;
      g_fail_at = c.fail_at;
      const size_t before = heap_counts().scheduler_free;  // the log's capture takes C heap
      EXPECT_EQ(J.pipelineCreate(&t), nullptr) << c.fail_at;
      EXPECT_EQ(heap_counts().scheduler_free, before) << c.fail_at;
      EXPECT_EQ(log(), c.log) << c.fail_at;
      // A bus without a ring never registered its event.
      EXPECT_EQ(journal(), std::vector<std::string>()) << c.fail_at;
    }
    g_allocs = 0;
    g_fail_at = 0;
    AustPipeline* p = J.pipelineCreate(&t);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_allocs, 5);  // and the listener storage
    J.pipelineDestroy(p);
  });
}

}  // namespace
