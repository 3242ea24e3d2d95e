/*
 * Linker wrappers around the element factory and the debug pin setter note what a device does
 * while it runs, and tests read those notes back to find elements, query their properties and
 * count pins. The notes live in function-local statics shared by the wrappers and the fixture, so
 * SetUp has to empty them before each test. The fixture also cuts played audio into per-channel
 * windows and compares heap counts across repeated cycles.
 */
#include "device_line.h"

#include <cmath>

#include "aust_element_factory.h"
#include "config_manager.h"
#include "kernel_fixture.h"
#include "lib_jumptable.h"
#include "nvm_manager.h"

namespace device_test {

// The pointers are not owned, and no entry goes away when its element is deleted, so look one up
// only while its graph lives. A later element of the same name replaces the earlier.
std::map<std::string, MsgElement*>& made() {
  static std::map<std::string, MsgElement*> m;
  return m;
}
std::set<std::string>& refused() {
  static std::set<std::string> r;
  return r;
}
std::array<int, DBGIO_MAX>& pin_sets() {
  static std::array<int, DBGIO_MAX> p{};
  return p;
}
std::function<void()>& on_need_data() {
  static std::function<void()> f;
  return f;
}
std::function<void()>& on_source_intake() {
  static std::function<void()> f;
  return f;
}

// at() throws for a name the factory has not made since the last clear.
std::string prop(const std::string& element, const char* key) {
  MsgElement* e = made().at(element);
  return std::string(g_aust_jump_table.getPropertyValue(e, aust::string(key)).c_str());
}

std::string pipeline_prop(const std::string& element, const char* key) {
  AustElement* p = made().at(element)->getPipeline();
  return std::string(g_aust_jump_table.getPropertyValue(p, aust::string(key)).c_str());
}

std::vector<std::vector<double>> DeviceTest::played(double rate, uint32_t skip_ms, uint32_t ms) {
  const sim::SampleStream& s = i2s.played();
  EXPECT_EQ(s.channels, 2u);
  // Whole samples per millisecond: at 16000 Hz this is 16, so skipping 100 ms and taking 300 ms
  // drops 1600 samples and keeps 4800.
  const size_t per_ms = static_cast<size_t>(rate / 1000.0);
  std::vector<std::vector<double>> out;
  for (uint32_t c = 0; c < 2; c++) {
    const std::vector<double> x = channel_of(s.samples, 2, c);
    // Each channel counts from its own first sound. Clamping to the size keeps the iterators
    // valid, and a short recording then fails the length check below.
    const size_t from = std::min(first_sound(x, 100.0) + skip_ms * per_ms, x.size());
    const size_t to = std::min(from + ms * per_ms, x.size());
    EXPECT_EQ(to - from, ms * per_ms) << "channel " << c << " played too short";
    out.emplace_back(x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(to));
  }
  return out;
}

void DeviceTest::SetUp() {
  AdevTest::SetUp();
  made().clear();
  refused().clear();
  pin_sets() = {};
  on_need_data() = nullptr;
  on_source_intake() = nullptr;
  zv_test::journal().reserve(4096);
  zv_test::hooks().sleeps.reserve(1 << 16);
  zv_test::hooks().wakeups.reserve(1 << 16);
}

void DeviceTest::load_config() {
  audio_nvm_set_config_address(0x580000u);
  ASSERT_TRUE(audio_config_init());
}

void DeviceTest::expect_no_leak(const std::function<void()>& cycle) {
  // Host records that grow with time run from the same start each time:
  // the kernel fixture's idle sleeps, what the I2S model played, the radio
  // core's record of the clock manager's requests, the speaker doubles'
  // journal and the
  // lines the print channel captured (the control's prints are captured
  // whatever the log mask), so the second run's take the place of the
  // first's.
  zv_test::KernelHooks& h = zv_test::hooks();
  // Clearing comes before the cycle, so at each count the records hold one run's entries.
  const auto run = [&] {
    h.sleeps.clear();
    h.wakeups.clear();
    i2s.clear_played();
    radio.forget_history();
    board.itm().clear();
    zv_test::journal().clear();
    cycle();
  };
  const int mask = aust_set_log_lvl_mask(0);
  run();
  board.cpu().clear_cache_ops();
  // Counted after a first run, so that allocations made once and kept do not show as a leak.
  const zv_test::HeapCounts before = zv_test::heap_counts();
  run();
  board.cpu().clear_cache_ops();
  EXPECT_EQ(zv_test::heap_counts(), before);
  aust_set_log_lvl_mask(mask);
}

}  // namespace device_test

// The factory's two-name make and the debug pins, seen on their way.
extern "C" {

MsgElement* __real__ZN14ElementFactory4makeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcEN4aust14heap_allocatorIcEEEES9_(
    ElementFactory* factory, const aust::string& type, const aust::string& name);
// The member function's object arrives as an explicit first parameter. Refusal goes by type,
// recording by name; a refused type never reaches the real factory.
MsgElement* __wrap__ZN14ElementFactory4makeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcEN4aust14heap_allocatorIcEEEES9_(
    ElementFactory* factory, const aust::string& type, const aust::string& name) {
  if (device_test::refused().count(std::string(type.c_str())) != 0) {
    return nullptr;
  }
  MsgElement* e =
      __real__ZN14ElementFactory4makeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcEN4aust14heap_allocatorIcEEEES9_(
          factory, type, name);
  if (e != nullptr) {
    device_test::made()[std::string(name.c_str())] = e;
  }
  return e;
}

void __real_acore_dbgio_set(uint8_t dbgio);
void __wrap_acore_dbgio_set(uint8_t dbgio) {
  if (dbgio < DBGIO_MAX) {
    device_test::pin_sets()[dbgio]++;
  }
  // The hook runs in the caller's context, before the real pin is set.
  if (dbgio == DBGIO_AUST_SCHEDULER && device_test::on_need_data()) {
    device_test::on_need_data()();
  }
  if (dbgio == DBGIO_AUST_LE_AUDIO_SRC && device_test::on_source_intake()) {
    device_test::on_source_intake()();
  }
  __real_acore_dbgio_set(dbgio);
}

}  // extern "C"
