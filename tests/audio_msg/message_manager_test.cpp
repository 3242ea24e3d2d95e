// The tuning message manager on the sim board with the configuration store
// under it: control requests and their exact responses and error pairs, the
// configuration read byte for byte, control-then-read round trips, requests
// that are checked against their real size before anything reads them, and
// the volume control's internal request.
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acore_msg_builder.h"
#include "audio_config/config_fixture.h"
#include "aust_mcps.h"
#include "aust_port.h"
#include "message_manager.h"
#include "nvm_manager.h"
#include "zv_hal_itm.h"
#include "zv_util_stdio.h"

namespace {

using zv_test::Bytes;
using zv_test::gain_record;
using zv_test::get16;
using zv_test::live_image;
using zv_test::Msg;
using zv_test::put16;
using zv_test::put32;
using zv_test::putf;
using zv_test::words;

// Address in the simulated MRAM that start() hands to the store, and where the save and reload
// tests inspect or plant the stored record.
constexpr uint32_t kRecord = zv_test::kConfigRecord;

// One call seen by handler(). The payload is held by value and the type has equality, so a test
// can compare the whole list of calls, their order included.
struct HandlerCall {
  uint8_t type;
  Bytes data;
  bool operator==(const HandlerCall&) const = default;
};
std::vector<HandlerCall> g_calls;
// What handler() returns on every call. A nonzero value stands for a refusal and can come back as
// the code of a response entry.
uint16_t g_handler_result;
// What the parameter check hook returns. It is a global because the hook is a plain function
// pointer and cannot capture a local.
int32_t g_check_result;

// Stands in for the tuning bridge: it records the call and answers with g_handler_result. The
// expected priv is the same constant that start() registers. The attribute is needed because
// builds for the CIS acceptor image never register the handler and would otherwise warn.
[[maybe_unused]] uint16_t handler(uint8_t type, uint8_t* data, uint32_t len, void* priv) {
  EXPECT_EQ(priv, reinterpret_cast<void*>(0xB1D));
  g_calls.push_back({type, Bytes(data, data + len)});
  return g_handler_result;
}

// Sends req from a heap block of exactly in_size bytes (so AddressSanitizer
// sees any read past it) and returns the response, freed as the transport
// would free it.
Bytes call(const Bytes& req, size_t in_size = SIZE_MAX, bool want_size = true) {
  // The default size means the whole request. A smaller in_size hands over a truncated message, as
  // when the length field promises more bytes than were received.
  if (in_size == SIZE_MAX) in_size = req.size();
  std::unique_ptr<uint8_t[]> exact(new uint8_t[in_size == 0 ? 1 : in_size]);
  if (!req.empty()) {
    std::memcpy(exact.get(), req.data(), std::min(in_size, req.size()));
  }
  // Both outputs start with values the callback must overwrite. With no response, out has to
  // become null and out_size 0; a callback that left them alone would fail here instead of passing
  // for an empty answer.
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  uint32_t out_size = 77;
  // The callback returns 0 even for requests it refuses, so a refusal shows up in these tests as
  // an empty response and a log line, not as a return code.
  EXPECT_EQ(request_callback(exact.get(), static_cast<uint32_t>(in_size), &out, want_size ? &out_size : nullptr,
                             nullptr),
            0);
  Bytes rsp;
  if (out != nullptr) {
    // A response cannot be delivered without a place for its size, so one that appears when no
    // size pointer was passed is a failure.
    EXPECT_TRUE(want_size);
    rsp.assign(out, out + out_size);
    free_callback(out);
  } else if (want_size) {
    EXPECT_EQ(out_size, 0u);
  }
  return rsp;
}

// The control response to a request of Msg::ctrl(robj, 0x5A).
Bytes ctrl_rsp(uint8_t robj, std::vector<std::pair<uint16_t, uint16_t>> entries) {
  // The length field counts what follows the first six bytes: four header bytes, the two-byte
  // count and four bytes for each entry. Two entries give 6 + 8 = 14 in the field and 20 bytes in
  // all.
  Bytes b{0, 12, 4, 0};
  put16(b, static_cast<uint16_t>(6 + 4 * entries.size()));
  b.insert(b.end(), {2, robj, 0x5A, 28});
  put16(b, static_cast<uint16_t>(entries.size()));
  for (auto [id, code] : entries) {
    put16(b, id);
    put16(b, code);
  }
  return b;
}

// A control request, its response entries and the handler calls it makes.
struct ControlCase {
  const char* what;
  Msg req;
  std::vector<std::pair<uint16_t, uint16_t>> entries;
  std::vector<HandlerCall> calls;
};

// Runs each case against the state the earlier ones left behind; only the list of handler calls is
// cleared, so writes to the store and g_handler_result carry over.
[[maybe_unused]] void check_control(const std::vector<ControlCase>& cases) {
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    const Bytes req = c.req.bytes();
    // Byte 6 of a request is the receiving object, which the response must name as its sender.
    EXPECT_EQ(call(req), ctrl_rsp(req[6], c.entries));
    EXPECT_EQ(g_calls, c.calls);
  }
}

// ---- the configuration read, built from the tables, independently of the firmware --------

struct PeqBand {
  uint16_t center;
  float gain, q;
  uint16_t type;
};
// Only the values that differ from band to band are tabled. The four g values pair by index with
// the inputs array given to drc_bands(), which is shared by all bands of one compressor.
struct DrcBand {
  int16_t mpo, g[4];
};

// The length is 8 bytes of head (id, length, count and a zero word) plus 14 per band: three 16-bit
// fields and two floats. Sixteen bands give 8 + 224 = 232.
void peq_block(Bytes& b, uint16_t id, const std::vector<PeqBand>& bands) {
  put16(b, id);
  put16(b, static_cast<uint16_t>(8 + 14 * bands.size()));
  put16(b, static_cast<uint16_t>(bands.size()));
  put16(b, 0);
  for (const PeqBand& x : bands) {
    put16(b, 1);
    put16(b, x.center);
    putf(b, x.gain);
    putf(b, x.q);
    put16(b, x.type);
  }
}

// Emits 17 bands of 26 bytes: an enable word, four fixed or per-band words and four input and gain
// pairs. The first of the four words rises by 500 a band, from 0 to 8000.
void drc_bands(Bytes& b, const DrcBand* bands, const int16_t* inputs) {
  for (int n = 0; n < 17; n++) {
    put16(b, 1);
    // The explicit int keeps the element types of the braced list equal, which the range loop
    // needs to deduce it. Negative values then go out in two's complement, so -18 is sent as
    // 0xFFEE.
    for (int v : {500 * n, int(bands[n].mpo), 20, 200}) put16(b, static_cast<uint16_t>(v));
    for (int k = 0; k < 4; k++) {
      put16(b, static_cast<uint16_t>(inputs[k]));
      put16(b, static_cast<uint16_t>(bands[n].g[k]));
    }
  }
}

// Builds the whole answer by hand in the order the firmware sends it. The length at bytes 4 and 5
// starts as zero and is filled in last; the count of 19 is written up front, so adding or removing
// a block here means changing it too.
Bytes expected_default_read() {
  Bytes b{0, 12, 4, 0, 0, 0, 2, 16, 0x5A, 30};
  put16(b, 19);
  // Covers blocks made of 16-bit words only, with the 4-byte block header counted in the length:
  // five words give 14. Blocks holding floats or single bytes are written out separately.
  auto simple = [&](uint16_t id, std::initializer_list<uint16_t> ws) {
    put16(b, id);
    put16(b, static_cast<uint16_t>(4 + 2 * ws.size()));
    for (uint16_t w : ws) put16(b, w);
  };
  simple(0x00, {1, 384, 0, 0, 1});
  simple(0x38, {1, 2});
  simple(0x10, {1, 10});
  simple(0x30, {1, 3, 4, static_cast<uint16_t>(-10), 1});
  put16(b, 0x40), put16(b, 14), put16(b, 1), put16(b, 2), putf(b, 0.02f), put16(b, 30);
  simple(0x20, {1, 10, 110, static_cast<uint16_t>(-10), static_cast<uint16_t>(-30), 102});
  simple(0x88, {1, 10, 110, static_cast<uint16_t>(-6), static_cast<uint16_t>(-60), 102});
  simple(0x08, {1, 10, 200, 15000});
  put16(b, 0x98), put16(b, 10), put16(b, 1), putf(b, 3.0f);
  // The first band has its own gain and q; the fifteen added by the loop differ only in their
  // center, giving the 16 bands of a 232-byte block.
  std::vector<PeqBand> ul{{60, 0.0f, 0.7f, 0}};
  for (uint16_t f : {100, 200, 400, 800, 1400, 2000, 2500, 5500, 5700, 6000, 6200, 6500, 7000, 7400, 7800}) {
    ul.push_back({f, 2.0f, 2.5f, 0});
  }
  peq_block(b, 0x18, ul);
  peq_block(b, 0x80, {{4000, 8.5f, 3.0f, 2},  {5000, -15.0f, 1.0f, 0}, {400, -8.5f, 1.0f, 0},
                      {200, -5.0f, 1.0f, 0},  {1000, -5.0f, 1.0f, 0},  {3500, -3.5f, 1.0f, 0},
                      {2300, 3.5f, 5.0f, 0},  {4000, 2.0f, 1.0f, 0},   {3200, -2.0f, 3.0f, 0},
                      {7000, 3.0f, 2.0f, 0},  {5800, -1.0f, 10.0f, 0}, {5200, -3.0f, 10.0f, 0},
                      {2700, 1.5f, 15.0f, 0}, {2520, 2.0f, 15.0f, 0},  {1760, -2.0f, 5.0f, 0},
                      {5500, -1.0f, 15.0f, 0}});
  static const DrcBand mb[17] = {
      {109, {-18, -10, -7, -27}}, {109, {3, 14, 23, -2}},   {109, {8, 20, 28, 1}},    {111, {13, 23, 34, 7}},
      {122, {17, 30, 40, 13}},    {115, {18, 32, 40, 14}},  {116, {15, 28, 38, 15}},  {111, {15, 28, 30, 12}},
      {108, {6, 26, 28, 9}},      {105, {6, 24, 25, 5}},    {104, {3, 24, 23, 2}},    {103, {0, 17, 19, -2}},
      {103, {-2, 8, 10, -6}},     {104, {-9, 4, 4, -16}},   {105, {-17, -6, -6, -26}}, {107, {-25, -16, -15, -35}},
      {90, {-33, -25, -25, -45}}};
  static const DrcBand wd[17] = {
      {109, {-18, -10, -7, -27}}, {105, {6, 14, 24, 10}},  {110, {8, 20, 30, 15}},  {120, {9, 13, 27, 27}},
      {120, {7, 20, 32, 27}},     {122, {8, 28, 25, 24}},  {116, {12, 25, 24, 25}}, {111, {11, 25, 25, 22}},
      {108, {12, 23, 23, 19}},    {105, {15, 20, 20, 15}}, {104, {15, 20, 16, 22}}, {103, {10, 17, 12, 18}},
      {103, {7, 8, 10, 16}},      {104, {5, 4, 4, 16}},    {105, {1, 1, 1, 1}},     {107, {1, 1, 1, 1}},
      {90, {1, 1, 1, -45}}};
  static const int16_t mb_in[4] = {90, 65, 50, 0}, wd_in[4] = {90, 75, 65, 45};
  // The head is 12 bytes (id, length, count, one word, one float), so 17 bands give 12 + 442 =
  // 454. The block after it has two more words in its head, hence 16 + 442 = 458.
  put16(b, 0x90), put16(b, 12 + 26 * 17), put16(b, 17), put16(b, static_cast<uint16_t>(-140)), putf(b, 1.0f);
  drc_bands(b, mb, mb_in);
  put16(b, 0x94), put16(b, 16 + 26 * 17), put16(b, 17), put16(b, static_cast<uint16_t>(-130)), putf(b, 1.0f);
  put16(b, 0), put16(b, 1);
  drc_bands(b, wd, wd_in);
  simple(0xA8, {1});
  // These three carry single bytes and have odd lengths of 7, 9 and 5, so some of the blocks after
  // the first start at odd offsets. No padding may be added between them.
  b.insert(b.end(), {0x00, 0xE2, 0, 7, 22, 0, 3});
  b.insert(b.end(), {0x00, 0xE4, 0, 9, 0, 15, 0, 0, 16});
  b.insert(b.end(), {0x00, 0xE3, 0, 5, 16});
  simple(0x28, {1});
  simple(0x44, {1, 640, 160, 1, 1});
  // 1547 bytes in total leave 1541 after the first six, which is 0x0605: 6 in byte 4 and 5 in byte
  // 5.
  b[4] = static_cast<uint8_t>((b.size() - 6) >> 8);
  b[5] = static_cast<uint8_t>(b.size() - 6);
  return b;
}

// The sub-block with id in a read response, or empty.
Bytes find_block(const Bytes& rsp, uint16_t id) {
  // Blocks start right after the 12-byte header, whose last two bytes are the count. The walk
  // trusts the count and the lengths it finds, so rsp must be a complete read response. With a
  // repeated id the first block is returned.
  size_t at = 12;
  for (unsigned i = 0; i < get16(&rsp[10]); i++) {
    const uint16_t len = get16(&rsp[at + 2]);
    if (get16(&rsp[at]) == id) {
      return Bytes(rsp.begin() + at, rsp.begin() + at + len);
    }
    at += len;
  }
  return {};
}

// A sub-block as a read response carries it: header then payload.
Bytes sub_block(uint16_t id, const Bytes& payload) {
  Bytes b;
  put16(b, id);
  put16(b, static_cast<uint16_t>(4 + payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Shared set-up for the manager tests. Each test calls start() inside run_kernel(), since bringing
// up the manager and the store is part of what runs on the simulated board, and checks the log
// once the kernel run is over.
class MessageManagerTest : public zv_test::ConfigBoardTest {
 protected:
  void SetUp() override {
    ConfigBoardTest::SetUp();
    // The handler's record and both result values are globals that outlive a fixture object, so
    // they are reset here to keep one test from influencing the next.
    g_calls.clear();
    g_handler_result = 0;
    g_check_result = 0;
  }

  // The audio set-up's part: logging, the manager, the store from erased
  // MRAM, and the tuning bridge's handler.
  static void start(bool with_store = true) {
    // Printing is set up first so that the lines logged while the store loads are captured; the
    // stream callback test expects them at the head of its log.
    zv_util_stdio_printf_init(zv_hal_itm_print);
    aust_set_log_lvl_mask(127);
    // A failed ASSERT returns from start() only, and the calling test goes on.
    ASSERT_TRUE(audio_message_init());
    // The address must be set before the store is initialised, because initialisation loads the
    // record found there.
    audio_nvm_set_config_address(kRecord);
    if (with_store) {
      ASSERT_TRUE(audio_config_init());
    }
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    // Left out for the CIS acceptor image, as are the tests that depend on the handler being
    // called.
    ASSERT_TRUE(audio_message_register_message_handler(handler, reinterpret_cast<void*>(0xB1D)));
#endif
  }

  void expect_log(const std::string& line) { EXPECT_TRUE(board.itm().contains(line)) << line; }
};

TEST_F(MessageManagerTest, AReadOfTheConfigurationGivesEveryBlockOfTheDefaultsByteForByte) {
  run_kernel([] {
    start();
    const Bytes rsp = call(Msg::read().id(ACORE_BLOCK_CONFIG).bytes());
    // The sum is 12 bytes of header, 112 for the nine blocks ahead of the equalisers, 2 x 232, 454
    // + 458 for the compressors and 47 for the six small blocks at the end.
    EXPECT_EQ(rsp.size(), 1547u);
    EXPECT_EQ(rsp, expected_default_read());
    EXPECT_EQ(find_block(rsp, 0x18).size(), 232u);
    EXPECT_EQ(find_block(rsp, 0x90).size(), 454u);
    EXPECT_EQ(find_block(rsp, 0x94).size(), 458u);
    // Ids other than 0xF0 and 0xF1 are passed over.
    const Bytes none = call(Msg::read().id(0x0098).id(0x1234).bytes());
    // With nothing to return the answer is still a complete header: length 6 and a count of 0.
    EXPECT_EQ(none, (Bytes{0, 12, 4, 0, 0, 6, 2, 16, 0x5A, 30, 0, 0}));
  });
}

TEST_F(MessageManagerTest, AReadOfTheCycleCountsGivesEveryModuleWithItsObject) {
  run_kernel([] {
    start();
    // start() has set the mask to 127, so the wider one has to come after it; the MCPS lines
    // checked at the end are looked for under this mask.
    aust_set_log_lvl_mask(255);
    aust_mcps_module_enable(MCPS_PEQ_UL, true, "peq");
    aust_mcps.mcps[MCPS_PEQ_UL].mcps = 0x01020304;  // nothing computes the figure in the system
    const Bytes rsp = call(Msg::read().id(ACORE_BLOCK_MCPS).bytes());
    // The single block is 150 bytes: 4 of header, a 2-byte count and 24 entries of 6 bytes, each
    // an object id and a 32-bit figure.
    Bytes expected{0, 12, 4, 0, 0, 6 + 150, 2, 16, 0x5A, 30, 0, 1, 0x00, 0xF1, 0, 150, 0, 24};
    // Indexed by module number. Object 27 is repeated for a run of modules, so the position in the
    // list, not the object, tells entries apart.
    const uint8_t objs[24] = {16, 27, 13, 8, 14, 11, 12, 9, 10, 17, 7, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 26};
    for (int m = 0; m < 24; m++) {
      put16(expected, objs[m]);
      put32(expected, m == MCPS_PEQ_UL ? 0x01020304u : 0u);
    }
    EXPECT_EQ(rsp, expected);
  });
  expect_log("msg_mgmt: MCPS[0]: undefined 0M");
  // 16909060 is 0x01020304 in decimal. Four different bytes make a wrong byte order visible in
  // both the response and the log.
  expect_log("msg_mgmt: MCPS[5]: peq 16909060M");
  expect_log("msg_mgmt: MCPS[23]: undefined 0M");
}

TEST_F(MessageManagerTest, ParameterBlocksWriteTheirRecordsLittleEndianWithOtherBytesZero) {
  run_kernel([] {
    start();
    // Requests are big-endian and records little-endian, so the values are picked to show the
    // swap: 0.125 is 0x3E000000 and is stored as 0, 0, 0, 0x3E; -45 is 0xFFD3 and is stored as
    // 0xD3, 0xFF.
    Bytes fbf = words({1, 4});
    putf(fbf, 0.125f);
    put16(fbf, static_cast<uint16_t>(-45));
    Bytes gain = words({1});
    putf(gain, -27.5f);
    const Bytes rsp = call(Msg::ctrl(16)
                               .block(0x0000, words({0, 512, 48, 1, 3}))
                               .block(0x0030, words({1, 2, static_cast<uint16_t>(-3), 4, 0}))
                               .block(0x0040, fbf)
                               .block(0x0098, gain)
                               .block(0x00E2, Bytes{0x1F, 1, 5})
                               .block(0x00E3, Bytes{0x2A})
                               .block(0x00E4, Bytes{1, 2, 3, 4, 5})
                               .bytes());
    EXPECT_EQ(rsp, ctrl_rsp(16, {}));
    // Pads the expected head with zeros to the 20 bytes of a record, so stray bytes behind the
    // written fields fail the comparison too.
    auto rec = [](std::initializer_list<uint8_t> head) {
      Bytes r(head);
      r.resize(20, 0);
      return r;
    };
    EXPECT_EQ(zv_test::live_record(SB_ID_AEC), rec({0, 0, 0, 2, 48, 0, 1, 0, 3, 0}));
    EXPECT_EQ(zv_test::live_record(SB_ID_WNR), rec({1, 0, 2, 0, 0xFD, 0xFF, 4, 0, 0, 0}));
    EXPECT_EQ(zv_test::live_record(SB_ID_FBF), rec({1, 0, 4, 0, 0, 0, 0, 0x3E, 0xD3, 0xFF}));
    EXPECT_EQ(zv_test::live_record(SB_ID_GAIN), rec({1, 0, 0, 0, 0xDC, 0xC1}));
    EXPECT_EQ(zv_test::live_record(SB_ID_PDM), rec({0x1F, 1, 5}));
    EXPECT_EQ(zv_test::live_record(SB_ID_SPK_SSM6515), rec({0x2A}));
    EXPECT_EQ(zv_test::live_record(SB_ID_SPK_ADAU1777), rec({1, 2, 3, 4, 5}));
  });
  expect_log("msg_mgmt: pn_robj:16 pn_length:");
  expect_log("msg_mgmt: AEC enable=0 filter_len=512 fixed_delay=48 nlp_enable=1 nlp_level=3");
  expect_log("msg_mgmt: Gain enable=1 gain=-27.50");
  expect_log("msg_mgmt: PDM gain=0x1f, High Pass Filter Enable=1, High Pass Filter Cut Off Coefficient=5");
  expect_log("msg_mgmt: Speaker Volume=0x2a");
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
// In a request to the whole DSP an error entry starts with the id of the failing block. An unknown
// id comes back as its own code, while a refused bypass carries the handler's result. Sniffer
// switches become pairs of object and value.
TEST_F(MessageManagerTest, DspWideControlAnswersWithThePairsOfTheBlocksThatFailed) {
  Bytes gain = words({1});
  putf(gain, 6.5f);
  const std::vector<ControlCase> cases = {
      {"gain then its sniffer switch", Msg::ctrl(16).block(0x0098, gain).sw(0x0099, 1), {}, {{MSG_SNIFFER, {7, 1}}}},
      {"an unknown block", Msg::ctrl(16).sw(0x0055, 0), {{0x0055, 0x0055}}, {}},
      {"a bypass switch is not DSP-wide", Msg::ctrl(16).sw(0x0003, 1), {{0x0003, 0x0003}}, {}},
      {"the beamformer has no DSP-wide sniffer", Msg::ctrl(16).sw(0x0041, 1), {{0x0041, 0x0041}}, {}},
      {"sniffers are collected into one call",
       Msg::ctrl(16).sw(0x0001, 1).sw(0x00A1, 0).sw(0x00D9, 2).sw(0x0045, 1),
       {},
       {{MSG_SNIFFER, {13, 1, 21, 0, 25, 2, 26, 1}}}},
      {"whole-DSP bypass", Msg::ctrl(16).sw(0x00F2, 1), {{0x00F2, 9}}, {{MSG_BYPASS, {16, 1}}}},
      {"a count of 0", Msg::ctrl(16), {}, {}},
      {"tool control without a record", Msg::ctrl(16).sw(0x00E1, 1), {}, {}},
  };
  run_kernel([&] {
    start();
    // The handler refuses every call in this table, yet only the bypass case expects an entry.
    // That pins down that a refused sniffer call is not reported in a DSP-wide request.
    g_handler_result = 9;
    check_control(cases);
    // The first case wrote this gain. It is still there although the handler refused the sniffer
    // call of the same request.
    EXPECT_EQ(zv_test::live_record(SB_ID_GAIN), gain_record(6.5f));
  });
}

// Here an error entry starts with the object id instead: a block that does not belong gives
// {object, block id}, so {13, 0x0010}. A refused block does not hold back the others, as the mixer
// case shows with one call made and one entry returned.
TEST_F(MessageManagerTest, ObjectControlTakesOnlyTheObjectsOwnBlocksAndAnswersWithTheObjectId) {
  const std::vector<ControlCase> cases = {
      {"AEC bypass", Msg::ctrl(13).sw(0x0003, 1), {}, {{MSG_BYPASS, {13, 1}}}},
      {"AEC sniffer", Msg::ctrl(13).sw(0x0001, 0), {}, {{MSG_SNIFFER, {13, 0}}}},
      {"another algorithm's block", Msg::ctrl(13).block(0x0010, words({1, 2})), {{13, 0x0010}}, {}},
      {"the beamformer's own sniffer", Msg::ctrl(20).sw(0x0041, 1), {}, {{MSG_SNIFFER, {20, 1}}}},
      {"the mixer's sniffer only", Msg::ctrl(21).sw(0x00A1, 1).sw(0x00A3, 1), {{21, 0x00A3}},
       {{MSG_SNIFFER, {21, 1}}}},
      {"the custom sniffer", Msg::ctrl(25).sw(0x00D9, 1), {}, {{MSG_SNIFFER, {25, 1}}}},
      {"object 15: no effect", Msg::ctrl(15).sw(0x0055, 1).sw(0x0003, 1), {}, {}},
      {"object 3: no effect", Msg::ctrl(3).sw(0x0001, 1), {}, {}},
  };
  run_kernel([&] {
    start();
    check_control(cases);
    // A refusal of the handler is the object's code.
    g_handler_result = 4;
    EXPECT_EQ(call(Msg::ctrl(24).sw(0x0033, 1).bytes()), ctrl_rsp(24, {{24, 4}}));
  });
}

// Both limits drop the surplus silently: the response has no entry for the third prompt or the
// 41st sniffer switch.
TEST_F(MessageManagerTest, TwoPromptsAndFortySnifferPairsArePassedOnAndFurtherOnesSkipped) {
  run_kernel([] {
    start();
    Msg prompts = Msg::ctrl(16);
    for (uint8_t p = 1; p <= 3; p++) prompts.block(0x00E0, Bytes(14, p));
    EXPECT_EQ(call(prompts.bytes()), ctrl_rsp(16, {}));
    // Expected payload of the single prompt call: the first two 14-byte prompts back to back,
    // fourteen 1s and then fourteen 2s.
    Bytes two(14, 1);
    two.resize(28, 2);
    EXPECT_EQ(g_calls, (std::vector<HandlerCall>{{MSG_PROMPT, two}}));

    g_calls.clear();
    Msg sniffers = Msg::ctrl(16);
    for (int i = 0; i < 41; i++) sniffers.sw(0x0099, static_cast<uint8_t>(i));
    EXPECT_EQ(call(sniffers.bytes()), ctrl_rsp(16, {}));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].data.size(), 80u);
    // The 40 pairs fill 80 bytes, so the last one is at 78 and 79. Its value 39 belongs to the
    // fortieth switch, which shows that the earliest ones are kept.
    EXPECT_EQ(g_calls[0].data[78], 7);
    EXPECT_EQ(g_calls[0].data[79], 39);
  });
}

TEST_F(MessageManagerTest, ACheckHookRefusalIsTheBlocksCodeAndChangesNothing) {
  run_kernel([] {
    start();
    // The lambda has no captures so that it converts to the function pointer in the structure; it
    // reads the global for its answer.
    param_check_cb_t check{[](uint32_t, const uint8_t*, uint32_t, void*) { return g_check_result; }, nullptr};
    ASSERT_TRUE(audio_config_register_param_check_cb(&check));
    g_check_result = 5;
    Bytes gain = words({1});
    putf(gain, 1.0f);
    // The block has its full size for one band, so it passes the length check and the refusal can
    // only come from the hook.
    Bytes wdrc = words({1, 0, 0, 0, 0, 1});  // one band after a 12-byte head
    wdrc.resize(12 + 26, 0);
    EXPECT_EQ(call(Msg::ctrl(16).block(0x0098, gain).block(0x0094, wdrc).bytes()),
              ctrl_rsp(16, {{0x0098, 5}, {0x0094, 5}}));
    // The same refusal in a request to object 7 is reported under the object id, not under 0x0098.
    EXPECT_EQ(call(Msg::ctrl(7).block(0x0098, gain).bytes()), ctrl_rsp(7, {{7, 5}}));
    EXPECT_EQ(live_image(), zv_test::default_image());
  });
  expect_log("cfg_mgmt: check subblock 9 param failed, error: 5");
  expect_log("msg_mgmt: WDRC update failed : 5");
}
#endif  // the message handler

TEST_F(MessageManagerTest, BlocksShorterThanTheirFieldsOrWithTooManyBandsGiveAnErrorAndChangeNothing) {
  // Makes a payload that announces n bands but holds have of them, all zero. The head and band
  // sizes are in bytes and leave out the 4-byte block header, so the PEQ head is 4 here and 8 in
  // the block length.
  auto bands = [](uint16_t n, size_t head, size_t band, size_t have) {
    Bytes b = words({n});
    b.resize(head + band * have, 0);
    return b;
  };
  struct Case {
    uint16_t id;
    Bytes payload;
  };
  const std::vector<Case> cases = {
      {0x0098, Bytes(5, 1)},                 // gain: 6 bytes of fields
      {0x0000, Bytes(9, 1)},                 // AEC: 10
      {0x0044, Bytes(9, 1)},                 // subband AEC
      {0x0020, Bytes(11, 1)},                // DRC: 12
      {0x00A8, Bytes(1, 1)},                 // IIR: 2
      {0x00E2, Bytes(2, 1)},                 // PDM: 3
      {0x00E3, Bytes()},                     // speaker: 1
      {0x00E4, Bytes(4, 1)},                 // codec: 5
      {0x0018, Bytes(3, 0)},                 // PEQ: shorter than its head
      {0x0018, bands(17, 4, 14, 17)},        // PEQ: 17 bands of 16
      {0x0080, bands(2, 4, 14, 1)},          // PEQ: 2 bands announced, 1 there
      {0x0090, bands(18, 8, 26, 18)},        // MBDRC: 18 of 17
      {0x0090, bands(1, 8, 26, 0)},          // MBDRC: band missing
      {0x0094, bands(66, 12, 26, 66)},       // WDRC: 66 of 65
      {0x0094, bands(0x0101, 12, 26, 1)},    // WDRC: low byte 1, count 257
      {0x0099, Bytes()},                     // sniffer switch without its byte
      {0x00E0, Bytes(13, 1)},                // prompt: 14 bytes
      {0x00F0, Bytes()},                     // config without its value
      {0x00F2, Bytes()},                     // bypass without its value
  };
  run_kernel([&] {
    start();
    Msg all = Msg::ctrl(16);
    std::vector<std::pair<uint16_t, uint16_t>> expected;
    // All the faulty blocks travel in one request, which also shows that a refused block does not
    // stop the walk. The limit of 20 matches the number of entries a response reports; the 19 rows
    // stay below it, and further rows would need it.
    for (const Case& c : cases) {
      all.block(c.id, c.payload);
      if (expected.size() < 20) expected.emplace_back(c.id, 0xFFFF);
    }
    EXPECT_EQ(call(all.bytes()), ctrl_rsp(16, expected));
    EXPECT_EQ(live_image(), zv_test::default_image());
    EXPECT_TRUE(g_calls.empty());
    // The same check in a request to one object.
    EXPECT_EQ(call(Msg::ctrl(13).block(0x0003, {}).block(0x0000, Bytes(3, 0)).bytes()),
              ctrl_rsp(13, {{13, 0xFFFF}, {13, 0xFFFF}}));
    // Object 1 differs from object 13 above: its error entry names the block, 0x00D0, and not the
    // object.
    EXPECT_EQ(call(Msg::ctrl(1).block(0x00D0, Bytes(1, 0)).bytes()), ctrl_rsp(1, {{0x00D0, 0xFFFF}}));
  });
}

TEST_F(MessageManagerTest, MoreThanTwentyFailingBlocksReportTheFirstTwenty) {
  run_kernel([] {
    start();
    Msg req = Msg::ctrl(16);
    std::vector<std::pair<uint16_t, uint16_t>> first;
    // The ids run from 0x0100 to 0x0118 and the reported ones end at 0x0113. The response holds 12
    // + 20 x 4 = 92 bytes, while the log still gives the full count of 25.
    for (uint16_t i = 0; i < 25; i++) {
      req.sw(static_cast<uint16_t>(0x0100 + i), 0);
      if (i < 20) first.emplace_back(0x0100 + i, 0x0100 + i);
    }
    EXPECT_EQ(call(req.bytes()), ctrl_rsp(16, first));
  });
  expect_log("msg_mgmt: num_of_subblocks 25");
}

TEST_F(MessageManagerTest, EqualisersAndCompressorsWrittenThenReadGiveBackWhatWasWritten) {
  run_kernel([] {
    start();
    // PEQ UL: three bands, the middle one off; is_right_ear 1 is not kept.
    Bytes peq = words({3, 1});
    // Every field depends on n, so swapped bands or fields cannot cancel out. Band 2, for example,
    // has center 1002, gain -3.0, q 2.5 and type 2.
    for (uint16_t n = 0; n < 3; n++) {
      put16(peq, n == 1 ? 0 : 1);
      put16(peq, static_cast<uint16_t>(1000 + n));
      putf(peq, -1.5f * n);
      putf(peq, 0.5f + n);
      put16(peq, n);
    }
    // MBDRC: two bands.
    Bytes mbdrc = words({2, static_cast<uint16_t>(-120)});
    putf(mbdrc, 0.75f);
    for (uint16_t n = 0; n < 2; n++) {
      put16(mbdrc, 1);
      // Twelve words after the enable word make up the 26-byte band. Band 0 starts at -3, so
      // negative values make the round trip as well.
      for (uint16_t k = 0; k < 12; k++) put16(mbdrc, static_cast<uint16_t>(100 * n + k - 3));
    }
    // WDRC: all 65 bands, band 63 off and band 64 on; is_right_ear 1 not kept.
    Bytes wdrc = words({65, static_cast<uint16_t>(-100)});
    putf(wdrc, 2.0f);
    put16(wdrc, 1);
    put16(wdrc, 0);
    for (uint16_t n = 0; n < 65; n++) {
      put16(wdrc, n == 63 ? 0 : 1);
      for (uint16_t k = 0; k < 12; k++) put16(wdrc, static_cast<uint16_t>(n * 16 + k));
    }
    EXPECT_EQ(call(Msg::ctrl(16).block(0x0018, peq).block(0x0090, mbdrc).block(0x0094, wdrc).bytes()),
              ctrl_rsp(16, {}));

    const Bytes rsp = call(Msg::read().id(ACORE_BLOCK_CONFIG).bytes());
    Bytes peq_back = peq;
    // Byte 3 of the payload is the low byte of the second word, the ear flag that was sent as 1
    // and reads back as 0. In the WDRC payload the flag follows the count, a word and a float,
    // which puts its low byte at 9.
    peq_back[3] = 0;
    EXPECT_EQ(find_block(rsp, 0x0018), sub_block(0x0018, peq_back));
    EXPECT_EQ(find_block(rsp, 0x0090), sub_block(0x0090, mbdrc));
    Bytes wdrc_back = wdrc;
    wdrc_back[9] = 0;
    EXPECT_EQ(find_block(rsp, 0x0094), sub_block(0x0094, wdrc_back));
    // Each changed block is taken out at its default size and put back at its new one: PEQ 8 + 3 x
    // 14 = 50, MBDRC 12 + 2 x 26 = 64 and WDRC 16 + 65 x 26 = 1706, for a total of 2223.
    EXPECT_EQ(rsp.size(), 1547u - 232 + 50 - 454 + 64 - 458 + 4 + 12 + 65 * 26);

    // The records themselves: masks, counts, the ear flag written as 0.
    EXPECT_EQ(zv_test::live_record(SB_ID_PEQ_UL), (Bytes{5, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const Bytes w = zv_test::live_record(SB_ID_WDRC);
    // Eight little-endian bytes hold the switches of bands 0 to 63; band 63 is off, so the last of
    // them is 0x7F. Band 64 does not fit there and has byte 8 to itself, followed by the count.
    EXPECT_EQ(Bytes(w.begin(), w.begin() + 10),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 65}));
    EXPECT_EQ(Bytes(w.begin() + 16, w.end()), (Bytes{0, 0, 0, 0}));
    const Bytes knee64 = zv_test::live_record(SB_ID_WDRC_KNEE_64);
    EXPECT_EQ(knee64[0] | knee64[1] << 8, 64 * 16 + 4);  // input_0 of band 64
  });
}

TEST_F(MessageManagerTest, AReadThatWouldPassFourKilobytesLeavesOutTheBlocksThatDoNotFit) {
  run_kernel([] {
    start();
    const Bytes rsp = call(Msg::read().id(0xF0).id(0xF0).id(0xF0).bytes());
    // Two whole reads (12 + 2 x 1535), then the third without both
    // compressors, whose blocks would pass 4096 bytes.
    EXPECT_EQ(rsp.size(), 12u + 2 * 1535 + 1535 - 454 - 458);
    // The count covers only the blocks that were really sent, so a reader can walk the response
    // without knowing that two are absent.
    EXPECT_EQ(get16(&rsp[10]), 19 + 19 + 17);
    EXPECT_EQ(get16(&rsp[4]), rsp.size() - 6);
  });
  expect_log("msg_mgmt: Rsp data exceed max size 4096, ignore subblock 144");
  expect_log("msg_mgmt: Rsp data exceed max size 4096, ignore subblock 148");
}

TEST_F(MessageManagerTest, ConfigBlocksResetToTheDefaultsOrSaveToMramAndReportAFailedSave) {
  // The capture is needed for the fixture's rom and board members.
  run_kernel([&] {
    start();
    call(Msg::ctrl(16).block(0x0010, words({0, 99})).bytes());
    // Without a real change first, the reset below would pass even if it did nothing.
    ASSERT_NE(live_image(), zv_test::default_image());
    // The value 1 restores the defaults in the live image only; the ROM call count stays at 0, so
    // the stored record is not touched.
    EXPECT_EQ(call(Msg::ctrl(16).sw(0x00F0, 1).bytes()), ctrl_rsp(16, {}));
    EXPECT_EQ(live_image(), zv_test::default_image());
    EXPECT_EQ(rom.calls(), 0u);

    call(Msg::ctrl(16).block(0x0010, words({0, 99})).bytes());
    // The value 0 saves, with a single ROM call.
    EXPECT_EQ(call(Msg::ctrl(16).sw(0x00F0, 0).bytes()), ctrl_rsp(16, {}));
    EXPECT_EQ(rom.calls(), 1u);
    // The record starts with a 4-byte header whose upper half is the length: 4336 is 0x10F0. The
    // image follows directly at offset 4.
    EXPECT_EQ(board.mram().word(kRecord), 0x10F00000u);  // {type 0, len 4336}
    EXPECT_EQ(std::memcmp(board.mram().at(kRecord + 4), live_image().data(), 4336), 0);

    // Values other than 0 and 1 are accepted without an error, and here 2 causes no further ROM
    // call.
    EXPECT_EQ(call(Msg::ctrl(16).sw(0x00F0, 2).bytes()), ctrl_rsp(16, {}));
    EXPECT_EQ(rom.calls(), 1u);
    // The ROM's own error number is not passed on: failure 3 is answered with 0xFFFF.
    rom.set_failure(3);
    EXPECT_EQ(call(Msg::ctrl(16).sw(0x00F0, 0).bytes()), ctrl_rsp(16, {{0x00F0, 0xFFFF}}));
  });
  expect_log("cfg_mgmt: save all subblocks");
  expect_log("cfg_mgmt: reset all subblocks");
}

TEST_F(MessageManagerTest, AStoredRecordWithTooManyBandsIsNotReadBack) {
  Bytes image = zv_test::default_image();
  // Records of 20 bytes start 12 bytes into the image. The offsets 4 and 9 within them are where
  // the round trip test finds the PEQ and WDRC counts.
  image[12 + 20 * SB_ID_PEQ_UL + 4] = 200;   // band_num
  image[12 + 20 * SB_ID_WDRC + 9] = 66;      // band_num
  // A valid header for 4336 bytes, little-endian, so the record is loaded and only the band counts
  // are wrong. Header and image take 4340 bytes and are padded to 4352, a multiple of 16.
  Bytes r{0, 0, 0xF0, 0x10};
  r.insert(r.end(), image.begin(), image.end());
  r.resize(4352, 0);
  // Must be in MRAM before start(), which loads it.
  ASSERT_TRUE(board.mram().program(kRecord, r.data(), r.size()));
  run_kernel([] {
    start();
    const Bytes rsp = call(Msg::read().id(ACORE_BLOCK_CONFIG).bytes());
    // Only the two bad blocks are left out of the usual 19; the other equaliser is still returned.
    EXPECT_EQ(get16(&rsp[10]), 17);
    EXPECT_EQ(rsp.size(), 1547u - 232 - 458);
    EXPECT_TRUE(find_block(rsp, 0x0018).empty());
    EXPECT_EQ(find_block(rsp, 0x0080).size(), 232u);
  });
  expect_log("msg_mgmt: PEQ_UL stored band count invalid, ignore subblock 24");
  expect_log("msg_mgmt: WDRC stored band count invalid, ignore subblock 148");
}

TEST_F(MessageManagerTest, RequestsAreCheckedAgainstTheirRealSizeBeforeAnythingReadsThem) {
  // A valid 22-byte request that sets a gain of 2.0. Most faulty cases are made from it by
  // changing one number, so a check that let one through would show as a changed live image.
  const Msg gain = Msg::ctrl(16).block(0x0098, Bytes{0, 1, 0x40, 0, 0, 0});
  const Bytes ok = gain.bytes();
  struct Case {
    const char* what;
    Bytes req;
    size_t in_size;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0, "msg_mgmt: request of 0 bytes too short"},
      {"a header without its count", Bytes(ok.begin(), ok.begin() + 11), 11,
       "msg_mgmt: request of 11 bytes too short"},
      {"pn_length past the buffer", ok, ok.size() - 1, "msg_mgmt: request of 21 bytes, message length 22 invalid"},
      {"pn_length below the count", gain.bytes_with(5, 1), ok.size(),
       "msg_mgmt: request of 22 bytes, message length 11 invalid"},
      {"a count past the blocks", gain.bytes_with(16, 2), ok.size(), "AcoreHelper: acore_msg_validate_sb total_len 10"},
      {"a block length past the message",
       [&] { Bytes b = ok; b[15] = 200; return b; }(), ok.size(), "AcoreHelper: acore_msg_validate_sb total_len 200"},
      {"a read of the wrong length", [] { Bytes b = Msg::read().id(0xF0).bytes(); b.push_back(0); b[5]++; return b; }(),
       15, "msg_mgmt: handle_hw_read_request 29 validate failed"},
      {"a read count past the message", Msg::read().id(0xF0).bytes_with(8, 40), 14,
       "msg_mgmt: handle_hw_read_request 29 validate failed"},
  };
  run_kernel([&] {
    start();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      board.itm().clear();
      EXPECT_TRUE(call(c.req, c.in_size).empty());
      // Holds after each case because the refusal comes before a single block is applied, even
      // when the block itself is well formed.
      EXPECT_EQ(live_image(), zv_test::default_image());
      EXPECT_TRUE(board.itm().contains(c.log)) << c.log;
    }
    // A buffer longer than the message is fine: the message's length counts.
    Bytes longer = ok;
    // The length field still says 16, so the message ends after 22 bytes and the 0xEE filler must
    // not be taken for further blocks.
    longer.resize(64, 0xEE);
    EXPECT_EQ(call(longer), ctrl_rsp(16, {}));
    // Besides confirming the write, this leaves the image different from the defaults, which the
    // ignored reset further down relies on.
    EXPECT_NE(live_image(), zv_test::default_image());
    // Reads are answered only to the DSP and only with both outputs; other
    // message ids are ignored.
    EXPECT_TRUE(call(Msg::read(13).id(0xF0).bytes()).empty());
    EXPECT_TRUE(call(Msg::read().id(0xF0).bytes(), SIZE_MAX, false).empty());
    // The body is a request to reset to the defaults with its message id changed from 27 to 56.
    // Had it been carried out, the image would equal the defaults again and the next comparison
    // would fail.
    Bytes other = Msg::ctrl(16).sw(0x00F0, 1).bytes();
    other[9] = 56;
    EXPECT_TRUE(call(other).empty());
    EXPECT_NE(live_image(), zv_test::default_image());
    EXPECT_TRUE(g_calls.empty());
  });
}

TEST_F(MessageManagerTest, TheVolumeControlsInternalRequestGoesThroughAudioMessageSend) {
  run_kernel([] {
    start();
    // The 22-byte request of the volume control: device 4 to 4, object 1 to
    // the gain object, one gain block of -27 dB, no response.
    uint8_t* msg = static_cast<uint8_t*>(aust_alloc_dtcm_memory(22));
    ASSERT_NE(msg, nullptr);
    // Eighteen bytes here and four of gain make 22. The length field is 16, and the block length
    // of 10 covers its header, the enable word and the float.
    Bytes b{0, 4, 4, 0, 0, 16, 7, 1, 0, 27, 0, 1, 0, 0x98, 0, 10, 0, 1};
    put32(b, std::bit_cast<uint32_t>(-27.0f));
    std::memcpy(msg, b.data(), 22);
    EXPECT_EQ(audio_message_send(msg, 22), 0);
    // The buffer remains the caller's after the send, which frees it here. The gain is checked
    // only afterwards, so the record must not depend on the message memory.
    aust_free_dtcm_memory(msg);
    EXPECT_EQ(zv_test::live_record(SB_ID_GAIN), gain_record(-27.0f));
  });
  expect_log("msg_mgmt: pn_robj:7 pn_length:16");
  expect_log("msg_mgmt: Gain enable=1 gain=-27.0");  // the print engine's form of a whole number
}

TEST_F(MessageManagerTest, UserControlAndRequestsWithoutAStoreChangeNothingAndAnswerEmpty) {
  run_kernel([] {
    // The manager runs without audio_config_init(), so there is no store behind it.
    start(false);
    EXPECT_EQ(call(Msg::ctrl(1).block(0x00D0, Bytes{1, 2}).sw(0x0055, 0).bytes()), ctrl_rsp(1, {{0x0055, 0x0055}}));
    Bytes gain = words({1});
    putf(gain, 2.0f);
    // A gain write, a save and a reset all come back without an error entry, so an empty response
    // does not prove that something was stored.
    EXPECT_EQ(call(Msg::ctrl(16).block(0x0098, gain).sw(0x00F0, 0).sw(0x00F0, 1).bytes()), ctrl_rsp(16, {}));
    EXPECT_EQ(call(Msg::read().id(0xF0).bytes()), (Bytes{0, 12, 4, 0, 0, 6, 2, 16, 0x5A, 30, 0, 0}));
  });
  EXPECT_EQ(rom.calls(), 0u);
}

TEST_F(MessageManagerTest, StreamCallbacksCheckTheTestPatternAndReadTheDownlinkThroughTheTransport) {
  run_kernel([] {
    start();
    const uint8_t good[4] = {0, 1, 2, 3};
    // Starts at 1 instead of 0 but counts on without a gap, so it causes the start failure and no
    // continuity failure.
    const uint8_t late[2] = {1, 2};
    // Has the right first byte and three breaks. The step from 255 back to 0 counts as one of
    // them.
    const uint8_t broken[6] = {0, 1, 3, 4, 255, 0};
    EXPECT_EQ(uplink_stream_start_callback(good, 4, nullptr), 0);
    EXPECT_EQ(uplink_stream_start_callback(late, 2, nullptr), 0);
    EXPECT_EQ(uplink_stream_stop_callback(broken, 6, nullptr), 0);
    EXPECT_EQ(uplink_stream_stop_callback(nullptr, 0, nullptr), 0);
    EXPECT_EQ(downlink_stream_start_callback(nullptr), 0);
    EXPECT_EQ(downlink_stream_stop_callback(nullptr), 0);
    free_callback(nullptr);
  });
  // Compares the complete log, so the calls expected to stay quiet, such as the good pattern and
  // the null buffer of size 0, are checked as well. A new line logged during start() would have to
  // be added here.
  EXPECT_EQ(board.itm().lines(), std::vector<std::string>({
                                     "cfg_mgmt: load config, size 0",
                                     "cfg_mgmt: reset all subblocks",
                                     "msg_mgmt: uplink_stream_start_callback verify start failed",
                                     // 1 to 3, 4 to 255, and 255 to 0
                                     "msg_mgmt: uplink_stream_stop_callback verify continuity failed",
                                     "msg_mgmt: uplink_stream_stop_callback verify continuity failed",
                                     "msg_mgmt: uplink_stream_stop_callback verify continuity failed",
                                     "msg_mgmt: dls buffer not enough, read 0",
                                 }));
}

}  // namespace
