/*
 * Runs a test body and the audio event loop as two tasks on the simulated kernel, and records
 * calls and callbacks in one journal. run_audio sets up logging and the event layer, starts the
 * audio task, runs the body and then deletes the task. The recording table notes an event call and
 * then forwards it; TestElement notes a callback and then runs the test's hook, so entries stand
 * in call order.
 */
#include "streamer_fixture.h"

#include "acore_event.h"
#include "aust_bus.h"
#include "aust_pad.h"
#include "zv_hal_itm.h"
#include "zv_util_stdio.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator statistics (its header does not come with g++).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

namespace zv_test {

namespace {

aust_thread_t g_audio;

void wake() { aust_thread_notify_give(&g_audio); }

// Runs what is pending, then waits until wake notifies it. The loop never returns; run_audio ends
// it by deleting the task.
void audio_task(void*) {
  for (;;) {
    audio_event_schedule();
    aust_thread_notify_take();
  }
}

size_t c_heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

void note_event(const char* what, uint8_t event) { journal().push_back(std::string(what) + " " + std::to_string(event)); }

uint8_t rec_callback_set(uint8_t event, event_cb_t cb, void* arg) {
  note_event("cb_set", event);
  return audio_event_callback_set(event, cb, arg);
}

uint8_t rec_callback_unset(uint8_t event) {
  note_event("cb_unset", event);
  return audio_event_callback_unset(event);
}

void rec_set(uint8_t event) {
  note_event("set", event);
  audio_event_set(event);
}

void rec_clear(uint8_t event) {
  note_event("clear", event);
  // The hook is taken out and cleared before it runs, so that a clear made inside it does not run
  // it again.
  if (auto hook = std::move(before_clear())) {
    before_clear() = nullptr;
    hook();
  }
  audio_event_clear(event);
}

}  // namespace

HeapCounts heap_counts() { return HeapCounts{xPortGetFreeHeapSize(), c_heap_in_use()}; }

std::ostream& operator<<(std::ostream& os, const HeapCounts& c) {
  return os << "{scheduler free " << c.scheduler_free << ", C heap used " << c.c_heap_used << "}";
}

std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

std::function<void()>& before_clear() {
  static std::function<void()> hook;
  return hook;
}

aust_port_func_tbl_t recording_table(uint32_t event_id) {
  aust_port_func_tbl_t t = port_func_tbl_ptr;
  t.event_id = event_id;
  t.audio_event_callback_set = rec_callback_set;
  t.audio_event_callback_unset = rec_callback_unset;
  t.audio_event_set = rec_set;
  t.audio_event_clear = rec_clear;
  return t;
}

const char* change_name(STATE_CHANGE change) {
  static const char* const names[] = {"IDLE_TO_READY",  "READY_TO_PAUSE", "PAUSE_TO_PLAY", "PLAY_TO_PAUSE",
                                      "PAUSE_TO_READY", "READY_TO_IDLE",  "STATE_CHANGE_ERROR"};
  return change <= STATE_CHANGE_ERROR ? names[change] : "?";
}

TestElement::TestElement(const char* name, aust_port_func_tbl_t* tbl) : core(tbl) {
  core.setName(name);
  // The callbacks get this pointer as self, so a TestElement must stay at its address while the
  // core can call them.
  core.registerCallback(AustElementCb_t{on_change, on_message, on_data, this});
}

STATE_RETURN TestElement::on_change(STATE_CHANGE change, void* self) {
  auto* e = static_cast<TestElement*>(self);
  journal().push_back(std::string(e->core.getName().c_str()) + ":" + change_name(change));
  if (e->during_change) {
    e->during_change(change);
  }
  // Looked up after during_change, so the hook can still set the answer for the change in
  // progress.
  const auto it = e->answer.find(change);
  return it != e->answer.end() ? it->second : CHANGE_SUCCESS;
}

void TestElement::on_message(AustMessage* msg, void* self) {
  auto* e = static_cast<TestElement*>(self);
  journal().push_back(std::string(e->core.getName().c_str()) + ":msg " + std::to_string(msg->getMsgID()));
  if (e->during_message) {
    e->during_message(msg);
  }
}

uint32_t TestElement::on_data(AustPad* pad, void* self) {
  auto* e = static_cast<TestElement*>(self);
  journal().push_back(std::string(e->core.getName().c_str()) + ":data " + std::to_string(pad->getCtrlInfo()));
  if (e->during_data) {
    e->during_data(pad);
  }
  return 0;
}

void StreamerTest::SetUp() {
  KernelTest::SetUp();
  journal().clear();
  before_clear() = nullptr;
  g_audio = {};
  board.itm().enable_for_test();
}

void StreamerTest::run_audio(std::function<void()> body, int log_mask) {
  run_kernel([body = std::move(body), log_mask] {
    zv_util_stdio_printf_init(zv_hal_itm_print);
    aust_set_log_lvl_mask(log_mask);
    // Must come before the audio task is created: that task has the higher priority and calls the
    // scheduler as soon as it runs.
    audio_event_init(wake);
    ASSERT_EQ(xTaskCreate(audio_task, "Audio", 1024, nullptr, kAudioPrio, &g_audio.tid), pdPASS);
    body();
    // A fatal assertion in body returns from body alone, so the audio task is still deleted.
    vTaskDelete(g_audio.tid);
  });
}

}  // namespace zv_test
