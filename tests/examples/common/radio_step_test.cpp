// The radio task's step in cis_acceptor_fw over fakes of what it drives: the
// data path's start and stop flags, the LE audio requests and the audio
// task's handling of the stop, the packet-free callback, the heartbeat fault
// and the radio recovery. Every call is noted in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.h"
#include "audio_bt_api.h"
#include "audio_le.h"
#include "data_path_app.h"
#include "radio_step.h"

namespace {

struct World {
  std::vector<std::string> calls;
  bool starting = false;
  bool stopping = false;
  bool fault = false;
  bool stop_pending = false;  // a stop the audio task has not handled yet
  bt_pkt_free_cb free_cb = nullptr;
  std::vector<const co_buf_t*> freed;
};
World w;

// The audio task handles the stop it was asked for: the device it deletes
// gives back the packets its pipeline still held through the registered
// callback (as audio_bt_pkt_free does), or loses them without one.
int g_lost;
void audio_task_handles_stop(const std::vector<uint8_t*>& held) {
  for (uint8_t* pkt : held) {
    if (w.free_cb != nullptr) {
      w.free_cb(pkt);
    } else {
      g_lost++;
    }
  }
  w.stop_pending = false;
}

}  // namespace

extern "C" {
bool data_path_app_is_starting(void) { return w.starting; }
bool data_path_app_is_stopping(void) { return w.stopping; }
void data_path_app_starting_state_set(bool state) { w.starting = state; }
void data_path_app_stopping_state_set(bool state) {
  w.stopping = state;
  if (!state) {
    w.calls.push_back("stopping cleared");
  }
}
void data_path_app_rx_buf_free(const co_buf_t* buf) { w.freed.push_back(buf); }
int audio_le_audio_play(void) {
  w.calls.push_back("play");
  return 0;
}
int audio_le_audio_stop(void) {
  w.calls.push_back("stop");
  w.stop_pending = true;
  return 0;
}
bool audio_le_audio_stop_pending(void) { return w.stop_pending; }
void audio_register_bt_pkt_free_cb(bt_pkt_free_cb cb) {
  w.calls.push_back("register");
  w.free_cb = cb;
}
void audio_unregister_bt_pkt_free_cb(void) {
  w.calls.push_back("unregister");
  w.free_cb = nullptr;
}
bool app_is_heartbeat_fault_detect(void) { return w.fault; }
// As the application's: a recovery clears the fault.
void app_recover_rss_request(void) {
  if (w.fault) {
    w.calls.push_back("recover");
    w.fault = false;
  }
}
}  // extern "C"

namespace {

using Calls = std::vector<std::string>;

class RadioStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = World{};
    g_lost = 0;
  }
  // One pass of the radio task's loop; the calls it made.
  static Calls pass() {
    w.calls.clear();
    radio_task_image_step();
    return w.calls;
  }
};

uint8_t* packet(uintptr_t n) { return reinterpret_cast<uint8_t*>(0x1000 + n); }

TEST_F(RadioStepTest, StartAndStopInOnePassPlayRegisterThenStopAndReleaseOnceHandled) {
  w.starting = true;
  w.stopping = true;
  EXPECT_EQ(pass(), (Calls{"play", "register", "stop", "stopping cleared"}));
  EXPECT_FALSE(w.starting);
  // The audio task has not run yet: the callback stays and the loop polls.
  EXPECT_TRUE(radio_task_step_waits());
  EXPECT_EQ(pass(), Calls{});
  ASSERT_NE(w.free_cb, nullptr);
  audio_task_handles_stop({packet(1)});
  EXPECT_EQ(pass(), Calls{"unregister"});
  EXPECT_FALSE(radio_task_step_waits());
  EXPECT_EQ(w.freed, (std::vector<const co_buf_t*>{reinterpret_cast<const co_buf_t*>(packet(1))}));
  EXPECT_EQ(pass(), Calls{});  // nothing more
}

TEST_F(RadioStepTest, AHeartbeatFaultWithoutAStreamStopsTheIdlePathAndRecovers) {
  EXPECT_EQ(pass(), Calls{});
  w.fault = true;
  EXPECT_EQ(pass(), (Calls{"stop", "stopping cleared", "recover"}));
  EXPECT_FALSE(w.fault);
  EXPECT_TRUE(radio_task_step_waits());
  audio_task_handles_stop({});
  EXPECT_EQ(pass(), Calls{"unregister"});
  EXPECT_FALSE(radio_task_step_waits());
  EXPECT_EQ(pass(), Calls{});  // one recovery per fault
}

TEST_F(RadioStepTest, AFaultDuringAStreamGivesHeldPacketsBackToTheDataPathAfterTheRecovery) {
  w.starting = true;
  EXPECT_EQ(pass(), (Calls{"play", "register"}));
  EXPECT_FALSE(radio_task_step_waits());
  // The radio core goes silent mid-stream.
  w.fault = true;
  EXPECT_EQ(pass(), (Calls{"stop", "stopping cleared", "recover"}));
  // The recovery is done, the audio task has not handled the stop: the
  // pipeline's packets still come back to the data path.
  EXPECT_EQ(pass(), Calls{});
  audio_task_handles_stop({packet(1), packet(2), packet(3)});
  EXPECT_EQ(g_lost, 0);
  EXPECT_EQ(w.freed.size(), 3u);
  EXPECT_EQ(pass(), Calls{"unregister"});
}

TEST_F(RadioStepTest, AStartWhileAReleaseWaitsKeepsTheCallbackForTheNewStream) {
  w.starting = true;
  (void)pass();
  w.stopping = true;
  EXPECT_EQ(pass(), (Calls{"stop", "stopping cleared"}));
  // The next stream starts before the audio task handled the stop.
  w.starting = true;
  EXPECT_EQ(pass(), (Calls{"play", "register"}));
  EXPECT_FALSE(radio_task_step_waits());
  audio_task_handles_stop({packet(7)});
  EXPECT_EQ(pass(), Calls{});  // the new stream's callback stays
  ASSERT_NE(w.free_cb, nullptr);
  w.free_cb(packet(8));
  EXPECT_EQ(w.freed.size(), 2u);
}

}  // namespace
