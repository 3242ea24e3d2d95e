// The audio event scheduler run by an audio task on the sim board, with
// events raised from interrupts at 0x30 and 0x40, from another task and from
// the callbacks themselves.
#include <functional>
#include <string>
#include <vector>

#include "acore_event.h"
#include "aust_port.h"
#include "kernel_fixture.h"

namespace {

using zv_test::burn;
using zv_test::KernelTest;

constexpr int kI2sIrq = 44;     // priority 0x30, raises event 9
constexpr int kTimerIrq = 109;  // priority 0x40, raises event 0
constexpr UBaseType_t kAudioPrio = 3;

aust_thread_t g_audio;
std::vector<int> g_calls;
// How many more times the event's callback leaves its bit set.
int g_keep[AUDIO_EVENT_MAX];
// Run inside the event's callback, on its first call.
std::function<void()> g_during[AUDIO_EVENT_MAX];

void wake() { aust_thread_notify_give(&g_audio); }

void audio_task(void*) {
  for (;;) {
    audio_event_schedule();
    aust_thread_notify_take();
  }
}

// Records the event (its number is the argument) and clears its bit unless
// it should be called again.
void record(void* arg) {
  const auto ev = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(arg));
  g_calls.push_back(ev);
  if (auto during = std::move(g_during[ev])) {
    g_during[ev] = nullptr;
    during();
  }
  if (g_keep[ev] > 0) {
    g_keep[ev]--;
  } else {
    audio_event_clear(ev);
  }
}

void* as_arg(int ev) { return reinterpret_cast<void*>(static_cast<uintptr_t>(ev)); }

void register_recorders(std::initializer_list<int> events) {
  for (int ev : events) {
    EXPECT_EQ(audio_event_callback_set(ev, record, as_arg(ev)), AUDIO_EVENT_OK);
  }
}

// Raises the events while the audio task cannot run, so they are all pending
// when its pass starts.
void raise_together(std::initializer_list<int> events) {
  vTaskSuspendAll();
  for (int ev : events) {
    audio_event_set(ev);
  }
  xTaskResumeAll();
}

void i2s_isr() { audio_event_set(AUDIO_EVENT_I2S0_RX_READY); }
void timer_isr() { audio_event_set(AUDIO_EVENT_NEED_DATA); }

class AudioEventTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_audio = {};
    g_calls.clear();
    for (int i = 0; i < AUDIO_EVENT_MAX; i++) {
      g_keep[i] = 0;
      g_during[i] = nullptr;
    }
    wire_irq(kI2sIrq, i2s_isr, 0x30);
    wire_irq(kTimerIrq, timer_isr, 0x40);
  }

  // Runs body as a task below the audio task, which runs the scheduler loop.
  void run_audio(std::function<void()> body) {
    run_kernel([body = std::move(body)] {
      audio_event_init(wake);
      ASSERT_EQ(xTaskCreate(audio_task, "Audio", 1024, nullptr, kAudioPrio, &g_audio.tid), pdPASS);
      body();
      vTaskDelete(g_audio.tid);
    });
  }
};

TEST_F(AudioEventTest, HighestPendingFirstAndAKeptBitRunsAgainBeforeLowerOnes) {
  run_audio([] {
    register_recorders({0, 4, 10});
    g_keep[10] = 2;
    raise_together({4, 4, 0, 10});  // a second raise of 4 does not count
    EXPECT_EQ(g_calls, std::vector<int>({10, 10, 10, 4, 0}));
  });
}

TEST_F(AudioEventTest, EventsRaisedByInterruptsDuringACallbackRunNextByNumber) {
  run_audio([this] {
    register_recorders({0, 4, 9});
    g_keep[4] = 1;
    // While 4 runs, the timer (0x40) raises 0, then I2S (0x30) raises 9.
    g_during[4] = [this] {
      board.clock().after(10 * sim::kUs, [this] { board.cpu().raise(kTimerIrq); });
      board.clock().after(20 * sim::kUs, [this] { board.cpu().raise(kI2sIrq); });
      burn(100 * sim::kUs);
    };
    audio_event_set(4);
    EXPECT_EQ(g_calls, std::vector<int>({4, 9, 4, 0}));
    EXPECT_EQ(board.cpu().taken(16 + kTimerIrq), 1u);
    EXPECT_EQ(board.cpu().taken(16 + kI2sIrq), 1u);
  });
}

TEST_F(AudioEventTest, InterruptsAndAnotherTaskWakeTheAudioTask) {
  static std::vector<std::string> order;
  order.clear();
  run_audio([this] {
    register_recorders({0, 9, 14, 20});
    // The audio task is more urgent than the raising task: it runs the event
    // before audio_event_set returns there.
    TaskHandle_t radio;
    ASSERT_EQ(xTaskCreate(
                  [](void*) {
                    audio_event_set(AUDIO_EVENT_LE_AUDIO_START);
                    order.push_back("radio after 20:" + std::to_string(g_calls.size()));
                    vTaskDelay(5);
                    audio_event_set(AUDIO_EVENT_A2DP_SINK_START);
                    order.push_back("radio after 14:" + std::to_string(g_calls.size()));
                    vTaskSuspend(nullptr);
                  },
                  "Radio", 512, nullptr, 1, &radio),
              pdPASS);
    board.clock().after(2 * sim::kMs, [this] { board.cpu().raise(kTimerIrq); });
    board.clock().after(3 * sim::kMs, [this] { board.cpu().raise(kI2sIrq); });
    vTaskDelay(10);
    vTaskDelete(radio);
  });
  EXPECT_EQ(g_calls, std::vector<int>({20, 0, 9, 14}));
  EXPECT_EQ(order, std::vector<std::string>({"radio after 20:1", "radio after 14:4"}));
}

TEST_F(AudioEventTest, UnsetClearsThePendingBitSoANewCallbackIsNotCalledStale) {
  run_audio([] {
    register_recorders({4, 8});
    vTaskSuspendAll();
    audio_event_set(AUDIO_EVENT_PDM_RX_READY);
    EXPECT_EQ(audio_event_callback_unset(AUDIO_EVENT_PDM_RX_READY), AUDIO_EVENT_OK);
    register_recorders({8});
    xTaskResumeAll();
    audio_event_set(AUDIO_EVENT_DSP_BUS);
    EXPECT_EQ(g_calls, std::vector<int>({4}));
  });
}

TEST_F(AudioEventTest, AnUnregisteredPendingBitIsDroppedAndThePassGoesOn) {
  run_audio([] {
    register_recorders({0, 4});
    raise_together({12, 4});
    EXPECT_EQ(g_calls, std::vector<int>({4}));
    // Had bit 12 stayed pending, its new callback would run in the next pass.
    register_recorders({12});
    audio_event_set(AUDIO_EVENT_NEED_DATA);
    EXPECT_EQ(g_calls, std::vector<int>({4, 0}));
  });
}

void other(void* arg) {
  g_calls.push_back(100 + static_cast<int>(reinterpret_cast<uintptr_t>(arg)));
  audio_event_clear(AUDIO_EVENT_DSP_BUS);
}

TEST_F(AudioEventTest, RegisteringAgainReplacesCallbackAndArgument) {
  run_audio([] {
    register_recorders({4});
    EXPECT_EQ(audio_event_callback_set(AUDIO_EVENT_DSP_BUS, other, as_arg(7)), AUDIO_EVENT_OK);
    audio_event_set(AUDIO_EVENT_DSP_BUS);
    EXPECT_EQ(g_calls, std::vector<int>({107}));
  });
}

TEST_F(AudioEventTest, ARaiseBeforeInitStopsWithTheWakeHookAssertion) {
  std::string msg = assert_message([] { audio_event_set(AUDIO_EVENT_DSP_BUS); });
  const sim::AssertInfo& a = board.cpu().last_assert();
  EXPECT_EQ(a.expression, "audio_event_env.notify_cb != NULL");
  EXPECT_NE(a.function.find("audio_event_set"), std::string::npos) << a.function;
  EXPECT_EQ(msg.rfind("assertion \"audio_event_env.notify_cb != NULL\" failed: file \"", 0), 0u) << msg;
  EXPECT_NE(msg.find("acore_event.cpp"), std::string::npos) << msg;
}

struct RangeCase {
  const char* function;
  void (*call)();
};

const RangeCase kRangeCases[] = {
    {"audio_event_set", [] { audio_event_set(AUDIO_EVENT_MAX); }},
    {"audio_event_clear", [] { audio_event_clear(AUDIO_EVENT_MAX); }},
    {"audio_event_callback_set", [] { audio_event_callback_set(AUDIO_EVENT_MAX, record, nullptr); }},
    {"audio_event_callback_unset", [] { audio_event_callback_unset(AUDIO_EVENT_MAX); }},
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.function; }

class EventRangeTest : public zv_test::BoardTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(EventRangeTest, EventNumber26StopsWithTheRangeAssertion) {
  const RangeCase c = GetParam();
  std::string msg = assert_message([c] {
    audio_event_init(wake);
    c.call();
  });
  const sim::AssertInfo& a = board.cpu().last_assert();
  EXPECT_EQ(a.expression, "event_type < AUDIO_EVENT_MAX");
  EXPECT_NE(a.function.find(c.function), std::string::npos) << a.function;
  EXPECT_EQ(msg.rfind("assertion \"event_type < AUDIO_EVENT_MAX\" failed: file \"", 0), 0u) << msg;
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, EventRangeTest, ::testing::ValuesIn(kRangeCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) {
                           return std::string(info.param.function);
                         });

}  // namespace
