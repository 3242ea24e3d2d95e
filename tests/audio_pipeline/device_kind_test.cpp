// The clocking and life cycle every audio device shares, on a device built
// the way the profiles' devices are: need-data notifications from the I2S
// DMA interrupt becoming one MSG_NEED_DATA each (a full ring dropping the
// surplus), a burst delivered one message per scheduler pass, the
// notification that lands between the empty test and the clear, a
// notification after deinit, graph build failures (2) and refused state
// changes (3), and init/play/pause/stop/deinit cycles that leave nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "audio_device.h"
#include "aust_adev_sink_element.h"
#include "config_manager.h"
#include "device_kind.h"
#include "element_fixture.h"
#include "nvm_manager.h"
#include "adev_fixture.h"

namespace {

using zv_test::journal;

struct ProbeTag;
using Kind = DeviceKind<ProbeTag>;

// Counts the messages it gets, noting "<name>:msg <id>" in the journal.
class CountElement : public MsgElement {
 public:
  explicit CountElement(const char* name) { g_aust_jump_table.setName(this, aust::string(name)); }
  void msgHandler(AustMessage* msg) override {
    journal().push_back(std::string(g_aust_jump_table.getName(this).c_str()) + ":msg " +
                        std::to_string(g_aust_jump_table.getMsgID(msg)));
  }
};

// An element refusing one state change.
class RefuseElement : public MsgElement {
 public:
  explicit RefuseElement(STATE_CHANGE refuse) : refuse_(refuse) {}
  STATE_RETURN stateChange(STATE_CHANGE change) override {
    return change == refuse_ ? CHANGE_FAIL : CHANGE_SUCCESS;
  }

 private:
  STATE_CHANGE refuse_;
};

// What the probe device's graph is.
struct ProbeGraph {
  enum Kind { COUNT, PLAYBACK, MISSING_ELEMENT, REFUSING } kind = COUNT;
  STATE_CHANGE refuse = PAUSE_TO_PLAY;
};

// A device of its own kind, following the conventions of the profiles'
// devices: "probe ..." lines, a feeder clocked by need-data, and a counter
// or an I2S 0 playback end.
template <class Kind>
class ProbeDeviceOf : public Device {
 public:
  explicit ProbeDeviceOf(ProbeGraph g) : graph_(g) {}

  int init() override {
    if (Kind::pipeline != nullptr) {
      return DEVICE_OK;
    }
    aust_log_printf(AUST_LOG_INFO, "probe create\r\n");
    return Kind::create([this] { return build(); }, AUST_LOG_ERR, "probe create fail\r\n");
  }
  int deinit() override {
    if (Kind::pipeline == nullptr) {
      return DEVICE_OK;
    }
    aust_log_printf(AUST_LOG_INFO, "probe destroy\r\n");
    return Kind::destroy([this] { return destroy_graph(); }, AUST_LOG_ERR, "probe set idle fail\r\n",
                         "probe destroy fail\r\n");
  }
  int play() override { return Kind::change_state(STATE_PLAY, AUST_LOG_INFO, "probe play\r\n", AUST_LOG_ERR, "probe play fail\r\n"); }
  int pause() override {
    return Kind::change_state(STATE_PAUSE, AUST_LOG_INFO, "probe pause\r\n", AUST_LOG_ERR, "probe pause fail\r\n");
  }
  int stop() override { return Kind::change_state(STATE_IDLE, AUST_LOG_INFO, "probe stop\r\n", AUST_LOG_ERR, "probe stop fail\r\n"); }

  zv_test::FeedElement* feed = nullptr;
  MsgElement* end = nullptr;

 private:
  int build() {
    if (!Kind::create_pipeline()) {
      (void)destroy_graph();
      return DEVICE_ERR_GRAPH;
    }
    Kind::set(Kind::pipeline, {{"sample-rate", "16000"}, {"channels", "2"}, {"sample-bit-depth", "16"}, {"clksrc", "hfrc"}});
    Kind::set(Kind::pipeline, "sample-number", 160u);
    feed = new zv_test::FeedElement("Feed");
    switch (graph_.kind) {
      case ProbeGraph::COUNT: end = new CountElement("Count"); break;
      case ProbeGraph::REFUSING: end = new RefuseElement(graph_.refuse); break;
      case ProbeGraph::PLAYBACK: (void)Kind::make(end, "adevsink", "AdevSinkI2s0"); break;
      case ProbeGraph::MISSING_ELEMENT: (void)Kind::make(end, "mixer", "Mixer"); break;
    }
    if (end == nullptr) {
      (void)destroy_graph();
      return DEVICE_ERR_GRAPH;
    }
    Kind::add(feed, end);
    Kind::link(feed, end);
    if (graph_.kind == ProbeGraph::PLAYBACK) {
      Kind::set(end, {{"endpoint", "i2s-0"}, {"role", "master"}, {"frame-bit-width", "16"}});
      static_cast<AdevSinkElement*>(end)->setIsrDeviceNotify(Kind::isr_dev_notify);
    }
    return DEVICE_OK;
  }
  int destroy_graph() {
    Kind::drop(feed);
    Kind::drop(end);
    Kind::destroy_pipeline();
    return DEVICE_OK;
  }

  ProbeGraph graph_;
};
using ProbeDevice = ProbeDeviceOf<Kind>;

// A second kind, as an image holding two devices has (the A2DP sink and
// the hands-free device).
struct SecondTag;
using Second = DeviceKind<SecondTag>;

size_t count_of(const std::string& entry) {
  return static_cast<size_t>(std::count(journal().begin(), journal().end(), entry));
}

class DeviceKindTest : public adev_test::AdevTest {
 protected:
  void SetUp() override {
    AdevTest::SetUp();
    // The kind's record with its event calls noted in the journal, which
    // (its entries short strings) then takes no heap during a heap count.
    Kind::port_func_tbl_ptr = zv_test::recording_table(AUDIO_EVENT_DSP_BUS);
    journal().reserve(4096);
    zv_test::hooks().sleeps.reserve(4096);
    zv_test::hooks().wakeups.reserve(4096);
  }
  static void load_config() {
    audio_nvm_set_config_address(0x580000u);
    ASSERT_TRUE(audio_config_init());
  }
  // A probe device whose graph is up and in PLAY.
  static ProbeDevice* playing(ProbeGraph g = {}) {
    auto* d = new ProbeDevice(g);
    EXPECT_EQ(d->init(), DEVICE_OK);
    EXPECT_EQ(d->play(), DEVICE_OK);
    zv_test::deliver();
    return d;
  }
  static void remove(ProbeDevice* d) {
    EXPECT_EQ(d->deinit(), DEVICE_OK);
    delete d;
  }
};

TEST_F(DeviceKindTest, EachTransmitInterruptBecomesOneNeedDataMessage) {
  run_adev([this] {
    load_config();
    ProbeDevice* d = playing({ProbeGraph::PLAYBACK});
    uint32_t next = 0;
    d->feed->next_frame = [&next] {
      zv_test::Floats f(320);
      for (float& s : f) {
        s = static_cast<float>(++next % 30000);
      }
      return f;
    };
    wait_ms(100);
    // The pipeline kept up: one message, and one frame written, per half.
    EXPECT_GE(i2s.tx_blocks(), 9u);
    EXPECT_EQ(static_cast<uint64_t>(d->feed->need_data), i2s.tx_blocks());

    // The audio task held off: the ring keeps up to ten halves' notices,
    // published one per pass once the task runs again; the rest are dropped.
    for (const sim::Time held : {35 * sim::kMs, 155 * sim::kMs}) {
      SCOPED_TRACE(held / sim::kMs);
      const uint64_t published = static_cast<uint64_t>(d->feed->need_data);
      const uint64_t at = i2s.tx_blocks();
      vTaskSuspendAll();
      zv_test::burn(held);
      const uint64_t due = i2s.tx_blocks() - at;
      EXPECT_GE(due, held / (10 * sim::kMs));
      EXPECT_EQ(acore_queue_get_used(Kind::need_data_queue), static_cast<int>(std::min<uint64_t>(due, 10)));
      (void)xTaskResumeAll();
      zv_test::deliver();
      EXPECT_EQ(static_cast<uint64_t>(d->feed->need_data) - published, std::min<uint64_t>(due, 10) + (i2s.tx_blocks() - at - due));
    }
    remove(d);
    EXPECT_FALSE(i2s.tx_active());
  });
}

// Two devices side by side (a call during music): both kinds' frames are
// clocked by the one need-data event, and the first to leave takes only
// itself off.
TEST_F(DeviceKindTest, TwoKindsSideBySideAreBothClockedAndOneLeavingKeepsTheOther) {
  run_adev([] {
    Second::port_func_tbl_ptr = zv_test::recording_table(AUDIO_EVENT_DSP_BUS);
    ProbeDevice* first = playing();
    auto* second = new ProbeDeviceOf<Second>({});
    ASSERT_EQ(second->init(), DEVICE_OK);
    ASSERT_EQ(second->play(), DEVICE_OK);
    zv_test::deliver();
    journal().clear();
    Kind::isr_dev_notify(nullptr);
    Second::isr_dev_notify(nullptr);
    Second::isr_dev_notify(nullptr);
    Kind::isr_dev_notify(nullptr);
    zv_test::deliver();
    EXPECT_EQ(count_of("Count:msg 0"), 4u);
    EXPECT_EQ(acore_queue_get_used(Kind::need_data_queue), 0);
    EXPECT_EQ(acore_queue_get_used(Second::need_data_queue), 0);
    EXPECT_EQ(count_of("cb_set 0"), 0u) << "the second kind took the event over";

    remove(first);
    journal().clear();
    Second::isr_dev_notify(nullptr);
    zv_test::deliver();
    EXPECT_EQ(count_of("Count:msg 0"), 1u);
    EXPECT_EQ(second->deinit(), DEVICE_OK);
    delete second;
    // The last to leave takes the callback along.
    journal().clear();
    Kind::isr_dev_notify(nullptr);
    zv_test::deliver();
    EXPECT_EQ(count_of("Count:msg 0"), 0u);
  });
}

TEST_F(DeviceKindTest, ABurstIsDeliveredOneMessagePerPassAndTheEleventhIsDropped) {
  run_adev([] {
    ProbeDevice* d = playing();
    journal().clear();
    vTaskSuspendAll();
    for (int i = 0; i < 11; i++) {
      Kind::isr_dev_notify(nullptr);
    }
    EXPECT_EQ(acore_queue_get_used(Kind::need_data_queue), 10);
    (void)xTaskResumeAll();
    zv_test::deliver();
    // Each pass publishes one message (raising the bus event), which is
    // delivered before the next is published; the event is cleared after the
    // tenth only.
    std::vector<std::string> expected(11, "set 0");
    for (int i = 0; i < 10; i++) {
      expected.insert(expected.end(), {"set 4", "Count:msg 0", "clear 4"});
      if (i == 9) {
        expected.insert(expected.end() - 2, "clear 0");
      }
    }
    EXPECT_EQ(journal(), expected);
    EXPECT_EQ(acore_queue_get_used(Kind::need_data_queue), 0);
    remove(d);
  });
}

TEST_F(DeviceKindTest, ANotificationBetweenTheEmptyTestAndTheClearWaitsForTheNext) {
  run_adev([] {
    ProbeDevice* d = playing();
    journal().clear();
    zv_test::before_clear() = [] { Kind::isr_dev_notify(nullptr); };
    Kind::isr_dev_notify(nullptr);
    zv_test::deliver();
    EXPECT_EQ(count_of("Count:msg 0"), 1u);
    EXPECT_EQ(acore_queue_get_used(Kind::need_data_queue), 1);  // queued, event cleared

    Kind::isr_dev_notify(nullptr);
    zv_test::deliver();
    EXPECT_EQ(count_of("Count:msg 0"), 3u);
    EXPECT_EQ(acore_queue_get_used(Kind::need_data_queue), 0);
    EXPECT_EQ(count_of("clear 0"), 2u);
    remove(d);
  });
}

TEST_F(DeviceKindTest, ANotificationAfterDeinitOnlyRaisesTheEvent) {
  run_adev([] {
    ProbeDevice* d = playing();
    remove(d);
    EXPECT_EQ(Kind::need_data_queue, nullptr);
    journal().clear();
    const zv_test::HeapCounts before = zv_test::heap_counts();
    Kind::isr_dev_notify(nullptr);
    Kind::frame_due(0);
    zv_test::deliver();
    EXPECT_EQ(journal(), (std::vector<std::string>{"set 0", "set 0"}));  // no callback: dropped
    EXPECT_EQ(zv_test::heap_counts(), before);
  });
}

TEST_F(DeviceKindTest, InitTwiceBuildsOnceAndDeinitWithoutAGraphDoesNothing) {
  run_adev([this] {
    ProbeDevice d({});
    EXPECT_EQ(d.deinit(), DEVICE_OK);
    EXPECT_EQ(d.play(), DEVICE_OK);
    EXPECT_EQ(d.pause(), DEVICE_OK);
    EXPECT_EQ(d.stop(), DEVICE_OK);
    EXPECT_TRUE(journal().empty());
    EXPECT_FALSE(logged("probe"));

    ASSERT_EQ(d.init(), DEVICE_OK);
    AustPipeline* const first = Kind::pipeline;
    MsgElement* const end = d.end;
    const zv_test::HeapCounts before = zv_test::heap_counts();
    EXPECT_EQ(d.init(), DEVICE_OK);
    EXPECT_EQ(zv_test::heap_counts(), before);
    EXPECT_EQ(Kind::pipeline, first);
    EXPECT_EQ(d.end, end);
    EXPECT_EQ(count_of("cb_set 0"), 1u);
    EXPECT_EQ(count_logged("probe create\r\n"), 1u);
    EXPECT_EQ(d.deinit(), DEVICE_OK);
  });
}

TEST_F(DeviceKindTest, CyclesOfTheLifeCycleLeaveNothingBehind) {
  run_adev([this] {
    const zv_test::HeapCounts start = zv_test::heap_counts();
    expect_no_heap_growth([] {
      auto* d = new ProbeDevice({});
      EXPECT_EQ(d->init(), DEVICE_OK);
      EXPECT_EQ(d->play(), DEVICE_OK);
      Kind::isr_dev_notify(nullptr);
      zv_test::deliver();
      EXPECT_EQ(d->pause(), DEVICE_OK);
      EXPECT_EQ(d->play(), DEVICE_OK);
      EXPECT_EQ(d->stop(), DEVICE_OK);
      EXPECT_EQ(d->play(), DEVICE_OK);
      Device* base = d;
      EXPECT_EQ(base->deinit(), DEVICE_OK);
      delete base;
    });
    EXPECT_EQ(Kind::pipeline, nullptr);
    EXPECT_EQ(Kind::need_data_queue, nullptr);
    EXPECT_EQ(count_of("Count:msg 0"), 2u);
    EXPECT_EQ(count_of("cb_set 0"), 2u);
    EXPECT_EQ(count_of("cb_unset 0"), 2u);
    EXPECT_EQ(zv_test::heap_counts().scheduler_free, start.scheduler_free);
  });
}

// Scheduler heap that refuses every allocation: no pipeline can be made.
void* no_memory(unsigned) { return nullptr; }

TEST_F(DeviceKindTest, AGraphThatFailsToBuildLeavesNothing) {
  struct Case {
    const char* name;
    ProbeGraph graph;
    bool no_pipeline;
  };
  const Case cases[] = {
      {"element the factory lacks", {ProbeGraph::MISSING_ELEMENT}, false},
      {"no pipeline", {ProbeGraph::COUNT}, true},
  };
  run_adev([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Kind::port_func_tbl_ptr = zv_test::recording_table(AUDIO_EVENT_DSP_BUS);
      if (c.no_pipeline) {
        Kind::port_func_tbl_ptr.aust_alloc_dtcm_memory = no_memory;
      }
      const auto attempt = [&c] {
        ProbeDevice d(c.graph);
        EXPECT_EQ(d.init(), DEVICE_ERR_GRAPH);
        EXPECT_EQ(d.feed, nullptr);
        EXPECT_EQ(d.end, nullptr);
        EXPECT_EQ(Kind::pipeline, nullptr);
        EXPECT_EQ(Kind::need_data_queue, nullptr);
      };
      board.itm().clear();
      journal().clear();
      attempt();
      EXPECT_EQ(journal().front(), "cb_set 0");
      EXPECT_EQ(journal().back(), "cb_unset 0");
      const size_t create = log_text().find("probe create\r\n");
      EXPECT_NE(create, std::string::npos);
      EXPECT_NE(log_text().find("probe create fail\r\n", create), std::string::npos);
      expect_no_heap_growth(attempt);
    }
  });
}

TEST_F(DeviceKindTest, ARefusedStateChangeIsResultThree) {
  struct Case {
    STATE_CHANGE refuse;
    int (ProbeDevice::*op)();
    const char* line;
  };
  const Case cases[] = {
      {IDLE_TO_READY, &ProbeDevice::play, "probe play fail\r\n"},
      {PAUSE_TO_PLAY, &ProbeDevice::play, "probe play fail\r\n"},
      {READY_TO_PAUSE, &ProbeDevice::pause, "probe pause fail\r\n"},
      {READY_TO_IDLE, &ProbeDevice::stop, "probe stop fail\r\n"},
  };
  run_adev([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(zv_test::change_name(c.refuse));
      const auto attempt = [&c] {
        auto* d = new ProbeDevice({ProbeGraph::REFUSING, c.refuse});
        ASSERT_EQ(d->init(), DEVICE_OK);
        if (c.refuse == READY_TO_IDLE) {
          ASSERT_EQ(d->play(), DEVICE_OK);
        }
        EXPECT_EQ((d->*c.op)(), DEVICE_ERR_STATE);
        // Teardown goes on whatever the pipeline answers.
        EXPECT_EQ(d->deinit(), DEVICE_OK);
        EXPECT_EQ(Kind::pipeline, nullptr);
        EXPECT_EQ(Kind::need_data_queue, nullptr);
        delete d;
      };
      board.itm().clear();
      attempt();
      EXPECT_TRUE(logged(c.line));
      EXPECT_EQ(logged("probe set idle fail\r\n"), c.refuse == READY_TO_IDLE);
      EXPECT_TRUE(logged("probe destroy\r\n"));
      expect_no_heap_growth(attempt);
    }
  });
}

}  // namespace
