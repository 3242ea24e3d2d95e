/*
 * Runs one device element in a chain of its own, with a feeder before it and a catcher behind it
 * on request, and stands between it and the device layer. The linker's wrap option sends data
 * calls to the __wrap functions, which ask a scripted DataCalls record first and go on to the
 * __real functions only when it has no answer. The records are static, so SetUp resets them for
 * each test.
 */
#include "adev_element_line.h"

#include "config_manager.h"
#include "nvm_manager.h"

namespace adev_element_test {

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

// The wrappers' answer in place of the device layer, or none (-1).
int64_t answer(DataCalls& c) {
  // Busy answers come before failures. With busy = 2 and fail = 1, calls 1 and 2 get
  // ADEV_ERR_NO_DATA, call 3 gets fail_code and call 4 goes through, leaving calls = 4 and reached
  // = 1.
  c.calls++;
  if (c.busy > 0) {
    c.busy--;
    return ADEV_ERR_NO_DATA;
  }
  if (c.fail > 0) {
    c.fail--;
    return c.fail_code;
  }
  c.reached++;
  return -1;
}

}  // namespace

DataCalls& writes() {
  static DataCalls c;
  return c;
}

DataCalls& reads() {
  static DataCalls c;
  return c;
}

DeviceLine::DeviceLine(const char* type, zv_test::Chain::Format format, Props props, bool with_feed,
                       bool with_catch) {
  e = ElementFactory::getInstance().make(type, type);
  EXPECT_NE(e, nullptr);
  for (const auto& [key, value] : props) {
    zv_test::set_property(e, key, value);
  }
  chain = new zv_test::Chain({e}, format);
  if (with_feed) {
    feed = new zv_test::FeedElement("feed");
    J.addElement(chain->pipe, feed);
    EXPECT_EQ(J.linkElement(feed, e), 0u);
  }
  if (with_catch) {
    sink = new zv_test::CatchElement("catch");
    J.addElement(chain->pipe, sink);
    EXPECT_EQ(J.linkElement(e, sink), 0u);
  }
}

DeviceLine::~DeviceLine() {
  (void)chain->set(STATE_IDLE);
  // The chain is brought to IDLE and deleted before the elements it refers to, which belong to
  // this object.
  delete chain;
  delete sink;
  delete e;
  delete feed;
}

void DeviceLine::publish(int id, const Props& props) {
  AustMessage* msg = J.messageCreate(id, &port_func_tbl_ptr);
  ASSERT_NE(msg, nullptr);
  for (const auto& [key, value] : props) {
    zv_test::set_property(msg, key, value);
  }
  J.publish(J.getBus(chain->pipe), msg);
  zv_test::deliver();
}

void AdevElementTest::SetUp() {
  AdevTest::SetUp();
  writes() = DataCalls{};
  reads() = DataCalls{};
}

void AdevElementTest::expect_no_heap_growth_streaming(const std::function<void()>& cycle) {
  zv_test::KernelHooks& h = zv_test::hooks();
  // The kernel hooks note sleeps and wakeups in vectors. Room is reserved before the measurement,
  // and clear keeps it, so up to 4096 entries a cycle don't count as heap growth.
  h.sleeps.reserve(4096);
  h.wakeups.reserve(4096);
  expect_no_heap_growth([&] {
    h.sleeps.clear();
    h.wakeups.clear();
    cycle();
  });
}

void AdevElementTest::expect_refusals(const char* type, const std::vector<Refusal>& cases, bool with_feed,
                                      bool with_catch) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceLine l(type, c.format, c.props, with_feed, with_catch);
    board.itm().clear();
    EXPECT_EQ(l.set(STATE_READY), CHANGE_FAIL);
    EXPECT_TRUE(logged_line(c.line)) << log_text();
  }
}

void AdevElementTest::load_config() {
  audio_nvm_set_config_address(0x580000u);
  ASSERT_TRUE(audio_config_init());
}

}  // namespace adev_element_test

extern "C" {

uint32_t __real_adev_write_data(adev_ep_id_t ep, void* buf, uint32_t size);
uint32_t __wrap_adev_write_data(adev_ep_id_t ep, void* buf, uint32_t size) {
  const int64_t a = adev_element_test::answer(adev_element_test::writes());
  return a >= 0 ? static_cast<uint32_t>(a) : __real_adev_write_data(ep, buf, size);
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
uint32_t __real_adev_read_data(adev_ep_id_t ep, void* buf, uint32_t size);
uint32_t __wrap_adev_read_data(adev_ep_id_t ep, void* buf, uint32_t size) {
  const int64_t a = adev_element_test::answer(adev_element_test::reads());
  return a >= 0 ? static_cast<uint32_t>(a) : __real_adev_read_data(ep, buf, size);
}
#endif
}
