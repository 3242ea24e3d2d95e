// The audio device elements on the sim board with the I2S and PDM models:
// an element made by the factory in a pipeline with a stream format, fed by
// a test element (playback) or caught by one (capture), and the device
// layer's data calls seen through link-time wrappers that can answer in
// place of the drivers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "adev_fixture.h"
#include "aust_element_factory.h"
#include "element_fixture.h"

namespace adev_element_test {

using Props = std::vector<std::pair<std::string, std::string>>;

// What the wrappers of adev_write_data and adev_read_data do: the next
// `busy` calls answer ADEV_ERR_NO_DATA, then the next `fail` calls answer
// fail_code; the rest reach the device layer. Calls that reach it are
// counted.
struct DataCalls {
  int busy = 0;
  int fail = 0;
  uint32_t fail_code = 0x04000007u;
  int reached = 0;
  int calls = 0;
};
DataCalls& writes();
DataCalls& reads();

// A pipeline of the stream format holding the element the factory makes of
// type, with its properties, and test elements around it: a feeder into
// its sink pad (with_feed) and a catcher on its source pad (with_catch).
struct DeviceLine {
  DeviceLine(const char* type, zv_test::Chain::Format format, Props props, bool with_feed, bool with_catch);
  ~DeviceLine();
  DeviceLine(const DeviceLine&) = delete;
  DeviceLine& operator=(const DeviceLine&) = delete;

  STATE_RETURN set(STATE s) { return chain->set(s); }
  // Publishes a message on the pipeline's bus and lets the audio task
  // deliver it.
  void publish(int id, const Props& props = {});

  MsgElement* e = nullptr;
  zv_test::FeedElement* feed = nullptr;
  zv_test::CatchElement* sink = nullptr;
  zv_test::Chain* chain = nullptr;
};

// A configuration the element refuses at READY, with the line it logs.
struct Refusal {
  const char* name;
  zv_test::Chain::Format format;
  Props props;
  const char* line;
};

// The device fixture with the configuration store loaded from its defaults
// (the MRAM record is empty).
class AdevElementTest : public adev_test::AdevTest {
 protected:
  void SetUp() override;
  static void load_config();
  // expect_no_heap_growth for cycles that let time pass: the kernel
  // fixture's record of idle sleeps (host memory) is kept from growing.
  void expect_no_heap_growth_streaming(const std::function<void()>& cycle);
  // Each case's element of type (linked as DeviceLine links it) fails
  // IDLE_TO_READY logging its line.
  void expect_refusals(const char* type, const std::vector<Refusal>& cases, bool with_feed, bool with_catch);
  // The log line as printed (the "\r\n" ending added).
  bool logged_line(const std::string& line) { return logged(line + "\r\n"); }
};

}  // namespace adev_element_test
