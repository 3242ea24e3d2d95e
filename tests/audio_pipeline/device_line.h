// The profiles' audio devices on the sim board: the device layer and an
// audio task (adev_fixture.h), the configuration store loaded from its
// defaults, and link-time wrappers that show what a device builds: every
// element the factory makes (by element name; a type can be refused, as if
// the image could not make it) and every debug pin the devices set (with a
// hook at the start of the need-data handler, where a test can play the
// Bluetooth side in step with the audio clock, and one inside a packet
// source's intake).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "acore_dbgio.h"
#include "adev_fixture.h"
#include "aust_msg_element.h"
#include "element_fixture.h"
#include "tone_check.h"

namespace device_test {

// Elements the factory made since the last clear, by element name.
std::map<std::string, MsgElement*>& made();
// Element types the factory refuses (it gives null).
std::set<std::string>& refused();
// Sets of each debug pin.
std::array<int, DBGIO_MAX>& pin_sets();
// Runs at every start of a need-data handler (the scheduler pin set).
std::function<void()>& on_need_data();
// Runs inside a packet source's intake (its source pin set), where the
// packet is being handed to the element.
std::function<void()>& on_source_intake();

// A property of a made element, or of its pipeline.
std::string prop(const std::string& element, const char* key);
std::string pipeline_prop(const std::string& element, const char* key);


class DeviceTest : public adev_test::AdevTest {
 protected:
  void SetUp() override;
  static void load_config();
  // Both channels that I2S 0 played at rate, each from skip_ms after its
  // first sound, for ms.
  std::vector<std::vector<double>> played(double rate, uint32_t skip_ms, uint32_t ms);
  // Runs cycle twice, logging nothing, and expects the second run to leave
  // both heaps as it found them (the print channel's captured lines of the
  // first run are let go before it).
  void expect_no_leak(const std::function<void()>& cycle);
};

}  // namespace device_test
