// The streamer on the sim board: the test body runs as a task below an audio
// task that runs the audio event scheduler loop, as the images do; logs go to
// the ITM. Helpers count both heaps, record what the core asks of the event
// scheduler, and give elements whose callbacks write a journal.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "aust_element.h"
#include "aust_port.h"
#include "kernel_fixture.h"

namespace zv_test {

// What the two heaps hold: bytes free on the scheduler heap, bytes allocated
// on the C heap (the sanitizer's count, or the C library's without it, whose
// per-thread cache must then be off: GLIBC_TUNABLES, set by the suites'
// CMake). The board's capture of each log line takes C heap of its own, so
// counts are compared over stretches that log nothing.
struct HeapCounts {
  size_t scheduler_free = 0;
  size_t c_heap_used = 0;
  bool operator==(const HeapCounts&) const = default;
};
HeapCounts heap_counts();
std::ostream& operator<<(std::ostream& os, const HeapCounts& c);

// The journal the test elements, the recording table and the tests write.
std::vector<std::string>& journal();

// A port table like the images' own whose event entries first note the call
// in the journal ("set 4", "clear 4", "cb_set 4", "cb_unset 4"),
// then forward it. before_clear() runs inside a clear before it forwards: a
// publisher preempting delivery there.
aust_port_func_tbl_t recording_table(uint32_t event_id);
std::function<void()>& before_clear();

// An element that shows the shortcuts to its first two output pads.
class ProbeElement : public AustElement {
 public:
  using AustElement::AustElement;
  AustPad* out0() const { return out_pad_0_; }
  AustPad* out1() const { return out_pad_1_; }
};

// An element whose callbacks write "<name>:<change>", "<name>:msg <id>" and
// "<name>:data <ctrl info>" to the journal; by default every change succeeds
// and processing returns 0.
class TestElement {
 public:
  explicit TestElement(const char* name, aust_port_func_tbl_t* tbl = &port_func_tbl_ptr);
  ProbeElement core;
  std::map<STATE_CHANGE, STATE_RETURN> answer;        // answers other than CHANGE_SUCCESS
  std::function<void(STATE_CHANGE)> during_change;    // run inside the state-change callback
  std::function<void(AustMessage*)> during_message;   // run inside the message callback
  std::function<void(AustPad*)> during_data;          // run inside the data callback

 private:
  static STATE_RETURN on_change(STATE_CHANGE change, void* self);
  static void on_message(AustMessage* msg, void* self);
  static uint32_t on_data(AustPad* pad, void* self);
};

const char* change_name(STATE_CHANGE change);

class StreamerTest : public KernelTest {
 protected:
  void SetUp() override;
  // Runs body as a task of priority 2 while the audio task (priority 3) runs
  // the scheduler loop, with this log mask.
  void run_audio(std::function<void()> body, int log_mask = 0xFF);
  const std::vector<std::string>& log() { return board.itm().lines(); }
};

constexpr UBaseType_t kAudioPrio = 3;

}  // namespace zv_test
