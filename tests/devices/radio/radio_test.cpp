// The radio driver against the radio-core model: boot with a healthy, a
// silent, a late and a mute core; the shared-memory agreement per radio
// image; RF trim from OTP and from MRAM; the operating mode and the link
// rebuild; writes and system requests; what the receive task does with each
// kind of packet; deinit and a second init.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devices/radio/radio_fixture.h"
// (after FreeRTOS.h)
#include "zv_devices_Rqx_radio.h"
#include "zv_devices_Rqx_radio_private.h"
#include "zv_hal_clkmgr.h"
#include "zv_hal_pwrctrl.h"

namespace {

using zv_test::printed;
using zv_test::printed_text;
using zv_test::prints;
using zv_test::RadioBoardTest;

// The limits come from the driver's own header, so the length and agreement tests follow a build
// that changes them; kBufferSize also picks the window size below.
constexpr uint32_t kMaxPacket = ZV_DEVICES_Rqx_RADIO_MAX_PACKET_LEN;
constexpr uint32_t kBufferSize = ZV_DEVICES_Rqx_RADIO_IPC_BUFFER_SIZE;
// Buffers in each direction of the link once it is bound. The tests lean on the exact figure:
// eight unread writes fill the transmit ring so that a ninth finds no buffer, and six held packets
// leave two of the eight receive buffers.
constexpr unsigned int kDescriptors = 8;

// The window main hands the radio driver: 17952 bytes, 12320 in cis_acceptor_fw.
constexpr uint32_t kWindowWords = kBufferSize == 704 ? 3080 : 4488;
// The driver is given this address as a 32-bit number (see prepare()), so the array has to lie
// where the cast loses no address bits. Its size follows the buffer size: 3080 words for 704-byte
// buffers, otherwise 4488.
alignas(32) uint32_t g_pui32IpcShm[kWindowWords] ZV_SHARED_DATA;
uintptr_t window() { return reinterpret_cast<uintptr_t>(g_pui32IpcShm); }
uint32_t window_size() { return sizeof g_pui32IpcShm; }

// Module 0 (the H4 transport) as a test stands it in.
std::vector<std::vector<uint8_t>> g_h4;
// Raw pointers into the shared window, not copies. They are what a test hands to
// zv_devices_Rqx_radio_release_ipc_rx_buf later, and they mean something only while the link that
// delivered them is up.
std::vector<uint8_t*> g_h4_buffers;
// When true, h4_rx answers false, which tells the driver that the receiver keeps the buffer. It
// then stays out of the link until it is released by hand.
bool g_h4_keep = false;

// Copies the bytes before it returns, because a true answer gives the buffer back and the core may
// then write the next packet into it. The contents in g_h4 therefore stay valid, while the
// pointers in g_h4_buffers may not.
bool h4_rx(uint8_t* data, uint32_t len) {
  g_h4.emplace_back(data, data + len);
  g_h4_buffers.push_back(data);
  return !g_h4_keep;
}

// Adds the shared window and the module 0 receiver to the simulated board. A test adjusts the
// radio model first if it needs a special core, then calls init() from inside run_kernel, since
// the driver waits on the scheduler.
class RadioTest : public RadioBoardTest {
 protected:
  // The base set-up comes first: it hooks the mailbox interrupts, captures prints and installs a
  // default BTDM image, which a test may replace before it calls init().
  void SetUp() override {
    RadioBoardTest::SetUp();
    for (uint32_t& w : g_pui32IpcShm) {
      w = 0xDEADBEEFu;  // nothing may rely on the window starting cleared
    }
    // These are globals and outlive the fixture object, so packets or the keep flag of one test
    // would otherwise show up in the next.
    g_h4.clear();
    g_h4_buffers.clear();
    g_h4_keep = false;
  }

  // Describes the window (as main does) and registers module 0.
  static void prepare() {
    // ASSERT_EQ can be used only in a function that returns void, which is why these two steps are
    // apart from init(), which returns the driver's status.
    const zv_devices_Rqx_radio_ipc_shm_t shm = {static_cast<uint32_t>(window()), window_size()};
    ASSERT_EQ(zv_devices_Rqx_radio_ipc_shm_init(&shm), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
    ASSERT_EQ(zv_devices_Rqn_radio_ipc_register_rx_cback(h4_rx, ZV_DEVICES_Rqx_RADIO_MODULE_RADIO),
              ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
  }

  // The window has to be described before the driver starts, as its address and size go into the
  // agreement sent to the core. Repeating prepare() after a deinit is accepted, as the recovery
  // tests show.
  static zv_devices_Rqx_radio_status_e init() {
    prepare();
    return zv_devices_Rqx_radio_init();
  }

  // Lets the radio core and the receive task do their part.
  static void settle(TickType_t ticks = 5) { vTaskDelay(ticks); }

  void expect_link_up() {
    EXPECT_TRUE(radio.running());
    EXPECT_TRUE(radio.link().bound());
    // The streamed text is evaluated only when the expectation fails, that is when the list has an
    // entry, so front() is not called on an empty list. The radio model and its link keep separate
    // fault lists, and both must be empty.
    EXPECT_TRUE(radio.link_faults().empty()) << radio.link_faults().front();
    EXPECT_TRUE(radio.link().faults().empty()) << radio.link().faults().front();
  }
};

TEST_F(RadioTest, AHealthyCoreBootsAgreesTheWindowBindsAndGetsItsMode) {
  run_kernel(
      [this] {
        // Taken before the driver allocates anything and compared after deinit: whatever the
        // driver takes from the FreeRTOS heap and does not give back makes the two figures differ.
        const size_t heap_before = xPortGetFreeHeapSize();
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) << printed_text();
        expect_link_up();
        EXPECT_EQ(radio.boots(), 1u);
        // The BTDM image reads the buffer size: the five-word agreement.
        EXPECT_EQ(radio.shm_config(), (std::vector<uint32_t>{static_cast<uint32_t>(window()), window_size(),
                                                             kBufferSize}));
        // The raw mailbox message: an identifier, the number of payload words, then the payload
        // that shm_config() shows by itself. Here 3 payload words make 5 in total. Counting the
        // identifier 0xA870 is how later tests tell how often the link was built.
        EXPECT_EQ(radio.messages()[0], (std::vector<uint32_t>{0xA870u, 3u, static_cast<uint32_t>(window()),
                                                              window_size(), kBufferSize}));
        EXPECT_EQ(radio.link().current().descriptors, kDescriptors);
        // Whole-list comparison, so an extra print or another order fails too. The type is byte 1
        // of the image's first word (0x00010300 gives 3), and version 0x01020003 reads as 1.2.3.
        EXPECT_EQ(prints(), (std::vector<std::string>{"CM4 Image Type:    0x03 (BTDM)\n",
                                                      "CM4 Image Version: 1.2.3\n",
                                                      "CM4 image installed at: 0x00500000 - 0x0057FFFF\n",
                                                      "Radio core boots successfully and IPC is bound\n"}));
        // No trim in storage: nothing sent; no crystal user: NP.
        EXPECT_TRUE(radio.rf_trim().empty());
        EXPECT_EQ(radio.opmodes(), std::vector<uint8_t>({ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP}));
        // Interrupts 17 and 18 are the mailbox message and error handlers hooked up by the board
        // fixture. The equal numbers here and for the task below mean opposite things: a lower
        // number is more urgent for the NVIC, a higher one for a FreeRTOS task.
        EXPECT_EQ(NVIC_GetPriority(17), 4u);
        EXPECT_EQ(NVIC_GetPriority(18), 4u);
        EXPECT_EQ(uxTaskPriorityGet(ipcCb.rxTaskHandle), 4u);
        EXPECT_EQ(zv_devices_Rqx_radio_deinit(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        EXPECT_EQ(radio.state(), sim::RadioCore::State::Off);
        EXPECT_EQ(xPortGetFreeHeapSize(), heap_before);  // nothing left behind
      },
      3);
}

TEST_F(RadioTest, ARunningCoreAndAHeldCrystalGiveNpXo) {
  run_kernel(
      [this] {
        // Booted already (the driver's boot answers 3) with the crystal in use.
        ASSERT_EQ(zv_hal_pwrctrl_rss_bootup(), 0u);
        ASSERT_EQ(zv_hal_clkmgr_initialize(), 0u);
        // The crystal has to be held before init(), because the driver chooses the operating mode
        // while it starts. With a user present it sends NP_XO as its single mode request instead
        // of NP.
        ASSERT_EQ(zv_hal_clkmgr_clock_request(ZV_HAL_CLKMGR_CLK_ID_XTAL_HS, ZV_HAL_CLKMGR_USER_ID_I2S0), 0u);
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) << printed_text();
        // The one boot is the one made by hand above; init() took the running core as it was and
        // did not boot it again.
        EXPECT_EQ(radio.boots(), 1u);
        EXPECT_EQ(radio.opmodes(), std::vector<uint8_t>({ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP_XO}));
      },
      3);
}

// One radio image record and what the driver must make of it: the length of the first mailbox
// message and a piece of the text it prints.
struct ImageCase {
  const char* name;
  uint32_t word0;
  uint32_t version;
  uint32_t words;  // of the agreement
  // Empty means that no "CM4 Image" line may appear at all, rather than that the text is not
  // checked.
  const char* line;
};

class RadioImageTest : public RadioTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(RadioImageTest, TheAgreementHasTheBufferSizeOnlyForImagesThatReadIt) {
  const ImageCase c = GetParam();
  // Replaces the record that SetUp installed. It has to happen before init(), which reads the
  // record to choose the form of the agreement.
  radio_image(c.word0, c.version);
  run_kernel(
      [this, c] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) << printed_text();
        EXPECT_EQ(radio.messages()[0].size(), c.words);
        // The count word leaves out itself and the identifier: a five-word message says 3, a
        // four-word one says 2.
        EXPECT_EQ(radio.messages()[0][1], c.words - 2);
        if (c.line[0] != '\0') {
          EXPECT_TRUE(printed(c.line)) << printed_text();
        } else {
          EXPECT_FALSE(printed("CM4 Image")) << printed_text();
        }
      },
      3);
}

// The pairs pin down the rule. BLE changes between 1.2.0 (four words) and 1.2.1 (five); BTDM gets
// five words already at 1.0.0; XtalHF_only stays at four even at version 9. The last record
// differs from a BTDM one in bit 16 of its first word, which is clear, so its type is not used and
// nothing is printed.
INSTANTIATE_TEST_SUITE_P(
    Images, RadioImageTest,
    ::testing::Values(ImageCase{"Btdm", 0x00010300u, 0x01000000u, 5, "0x03 (BTDM)"},
                      ImageCase{"BleNewer", 0x00010200u, 0x01020001u, 5, "0x02 (BLE)"},
                      ImageCase{"BleUpTo1_2_0", 0x00010200u, 0x01020000u, 4, "CM4 Image Version: 1.2.0\n"},
                      ImageCase{"XtalOnly", 0x00010100u, 0x09000000u, 4, "0x01 (XtalHF_only)"},
                      ImageCase{"UnknownType", 0x00010700u, 0x01000000u, 4, "0x07 (Unknown)"},
                      ImageCase{"NoValidRecord", 0x00000300u, 0x01000000u, 4, ""}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST_F(RadioTest, ASilentCoreIsTriedFiveTimesAndFails) {
  // The core powers up but does not signal that it is ready, so each boot attempt runs into its
  // own time limit.
  radio.config().raise_ipcinit = false;
  run_kernel(
      [this] {
        // Simulated time in nanoseconds. One attempt is 60000 x 9541.25 ns, about 572.5 ms, and
        // five make about 2.862 s; the 20 ms tolerance is far below one attempt, so a missing or
        // an extra try fails the check.
        const sim::Time t0 = board.now();
        EXPECT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_ERROR);
        // Five boots, each waiting 60000 steps of the 10 us delay (305 passes
        // at 96 MHz) and a read, each powered off again.
        EXPECT_NEAR(static_cast<double>(board.now() - t0), 5 * 60000 * (9531.25 + 10), 20e6);
        EXPECT_EQ(radio.boots(), 5u);
        // Five failed attempts give a single line, and none of the image lines: those are printed
        // only once the core has booted.
        EXPECT_EQ(prints(), std::vector<std::string>({"RSS bootup failure, ui32Status = 0x04\n"}));
        // Nothing was set up, so the tear-down has nothing to end.
        EXPECT_EQ(zv_devices_Rqx_radio_deinit(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        // The core comes back to life: a second start succeeds.
        radio.config().raise_ipcinit = true;
        prints().clear();
        EXPECT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) << printed_text();
        expect_link_up();
      },
      3);
}

TEST_F(RadioTest, ACoreThatDoesNotAnswerTheAgreementTimesOut) {
  run_kernel(
      [this] {
        // The core boots and signals as usual but leaves the agreement unanswered, so this test
        // reaches the second wait of the start, not the boot loop.
        radio.config().answer_requests = false;
        const sim::Time t0 = board.now();
        EXPECT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_TIMEOUT);
        EXPECT_TRUE(printed("IPC Share memory configuration failed, status 2\n"));
        // 49999 polls of the 10 us delay after the boot.
        EXPECT_GT(board.now() - t0, 49999 * 9531 * sim::kNs);
        // 49999 x 9531 ns is about 476.5 ms. The window of 20 ms above it leaves room for the boot
        // and the work around the polls, but not for a second round of waiting.
        EXPECT_LT(board.now() - t0, 49999 * 9531 * sim::kNs + 20 * sim::kMs);
        // A recovery: deinit, then init with a core that answers again.
        EXPECT_EQ(zv_devices_Rqx_radio_deinit(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        radio.config().answer_requests = true;
        EXPECT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) << printed_text();
        expect_link_up();
        // Deinit switched the core off, so the second start is a full boot and not an attach to a
        // running core.
        EXPECT_EQ(radio.boots(), 2u);
      },
      3);
}

TEST_F(RadioTest, ALateAgreementWithinTheWaitStillBinds) {
  // 300 ms is inside the wait of about 476.5 ms that the test above measures, so the answer
  // arrives while the driver still polls. A shorter wait in the driver would fail here first.
  radio.config().answer = 300 * sim::kMs;
  run_kernel([this] { EXPECT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) << printed_text(); }, 3);
}

TEST_F(RadioTest, ACoreThatNeverAnnouncesTheEndpointEndsTheWaitForTheBind) {
  // The agreement is answered but the endpoint never shows up on the link. This is the third wait
  // of the start, and it is counted in scheduler ticks rather than in polls.
  radio.link().announce = false;
  run_kernel(
      [this] {
        const TickType_t t0 = xTaskGetTickCount();
        EXPECT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_TIMEOUT);
        // A lower bound only: booting and agreeing the window also take time before the 1000-tick
        // wait begins.
        EXPECT_GE(xTaskGetTickCount() - t0, 1000u);
        EXPECT_TRUE(printed("IPC endpoint bind timed out\n"));
        EXPECT_FALSE(printed("Radio core boots successfully"));
        EXPECT_EQ(zv_devices_Rqx_radio_deinit(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
      },
      3);
}

TEST_F(RadioTest, RecoveryEndsTheLinkAndBuildsItAgain) {
  run_kernel(
      [this] {
        const size_t heap_before = xPortGetFreeHeapSize();
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        // Checked inside the loop, the heap figure names the life that leaked. The start plus
        // three rebuilds give the four boots and four agreements expected at the end.
        for (int life = 0; life < 3; life++) {
          ASSERT_EQ(zv_devices_Rqx_radio_deinit(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) << life;
          EXPECT_EQ(xPortGetFreeHeapSize(), heap_before) << life;
          // Calls the driver directly instead of init(), so the window is not described again: the
          // description given before the first start has to survive deinit.
          ASSERT_EQ(zv_devices_Rqx_radio_init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) << printed_text();
          expect_link_up();
          const uint8_t cmd[] = {0x01, 0x03, 0x0C, 0x00};  // HCI reset
          EXPECT_EQ(zv_devices_Rqx_radio_write(cmd, sizeof cmd), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
          // A successful write only says that the packet was queued. The core reads it in its own
          // time, so h4_received() may be looked at only after this delay.
          settle();
          EXPECT_EQ(radio.h4_received().back(), std::vector<uint8_t>(cmd, cmd + sizeof cmd));
        }
        EXPECT_EQ(radio.boots(), 4u);
        EXPECT_EQ(radio.count(0xA870u), 4u);
      },
      3);
}

TEST_F(RadioTest, AKickStillQueuedAtTheTimerServiceRunsBeforeItsEventGroupGoes) {
  run_kernel(
      [this] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        // The kick is taken by the mailbox interrupt and handed to the timer
        // service, which (at this task's priority) has not run it yet.
        ASSERT_TRUE(radio.send({0xA869u}));
        // Lets the pending mailbox interrupt run here, so that its deferred work is already queued
        // when deinit starts. Without it the interrupt could come later and the case would not
        // arise.
        sim_cpu_interrupt_point();
        EXPECT_EQ(zv_devices_Rqx_radio_deinit(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        // The event group's memory, taken again at once, must stay as written
        // when the timer service runs whatever it still holds.
        std::vector<uint8_t*> blocks;
        // Eight blocks make it likely that one of them reuses the memory that deinit has just
        // freed. They are cleared so that a single bit set by a late callback shows.
        for (int i = 0; i < 8; i++) {
          blocks.push_back(static_cast<uint8_t*>(pvPortMalloc(48)));
          std::memset(blocks.back(), 0, 48);
        }
        // Blocks this task so that the timer service gets the processor; without the delay the
        // blocks would be checked before any leftover work had run.
        vTaskDelay(2);
        for (uint8_t* block : blocks) {
          EXPECT_EQ(std::count(block, block + 48, 0), 48);
          vPortFree(block);
        }
      },
      3);
}

// ---- RF trim ----------------------------------------------------------------------------------

std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& words) {
  // Takes the words in the host's byte order. On a little-endian host byte 0 is the low byte of
  // the first word, so index 1 below means bits 8 to 15 of word 0.
  std::vector<uint8_t> b(words.size() * 4);
  std::memcpy(b.data(), words.data(), b.size());
  return b;
}

// Each word is the one before with every byte raised by one: 0x04030201, 0x05040302, and so on.
// Neighbouring words therefore differ in all four bytes, and a shifted or swapped record cannot
// compare equal.
std::vector<uint32_t> counting_words(uint32_t n, uint32_t seed) {
  std::vector<uint32_t> w(n);
  for (uint32_t i = 0; i < n; i++) {
    w[i] = seed + i * 0x01010101u;
  }
  return w;
}

TEST_F(RadioTest, TheTrimRecordComesFromOtpWithTheChipRevisionInByteOne) {
  // 56 words are the whole record, 224 bytes; they go to words 604 to 659 of the OTP space.
  const std::vector<uint32_t> record = counting_words(56, 0x04030201u);
  for (uint32_t i = 0; i < record.size(); i++) {
    info.set(sim::InfoSpace::Space::Otp, 604 + i, {record[i]});
  }
  run_kernel(
      [this, &record] {
        ASSERT_EQ(zv_hal_pwrctrl_periph_enable(ZV_HAL_PWRCTRL_PERIPH_OTP), 0u);
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) << printed_text();
        std::vector<uint8_t> expected = bytes_of(record);
        // The counting pattern had 0x02 here. The driver overwrites just this byte, so the other
        // 223 must arrive as stored.
        expected[1] = 0x11;  // the chip revision register's low byte
        EXPECT_EQ(radio.rf_trim(), expected);
        EXPECT_TRUE(printed("set_rftrim_req ui32Status = 0x00\n"));
        ASSERT_GE(radio.system_requests().size(), 1u);
        // The trim goes out ahead of the operating mode, as the first system request after the
        // link is bound.
        const std::vector<uint8_t>& req = radio.system_requests()[0];
        EXPECT_EQ(req.size(), 228u);
        // The header is the packet type, the opcode and a 16-bit length with the low byte first.
        // The length covers only what follows the header: 224 bytes of record plus 4 make the 228
        // above.
        EXPECT_EQ(std::vector<uint8_t>(req.begin(), req.begin() + 4), std::vector<uint8_t>({0xE0, 5, 224, 0}));
      },
      3);
}

// One MRAM record and whether the driver may send it. No OTP record is set up in these cases, so
// the driver has to fall back to MRAM.
struct TrimCase {
  const char* name;
  uint32_t version;  // MRAM INFO1 word 1220
  uint32_t flags;    // word 1228
  bool sent;
};

class RadioTrimTest : public RadioTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(RadioTrimTest, WithoutAnOtpRecordTheMramRecordIsUsedForNewerTrims) {
  const TrimCase c = GetParam();
  // The record lies in two pieces in MRAM, 36 words from 1244 and 20 words from 1324. Together
  // they have the 56 words of the OTP form. Different seeds show a piece taken from the wrong
  // place.
  const std::vector<uint32_t> head = counting_words(36, 0x44332211u);
  const std::vector<uint32_t> tail = counting_words(20, 0x88776655u);
  info.set(sim::InfoSpace::Space::Mram, 1220, {c.version});
  info.set(sim::InfoSpace::Space::Mram, 1228, {c.flags});
  for (uint32_t i = 0; i < head.size(); i++) {
    info.set(sim::InfoSpace::Space::Mram, 1244 + i, {head[i]});
  }
  for (uint32_t i = 0; i < tail.size(); i++) {
    info.set(sim::InfoSpace::Space::Mram, 1324 + i, {tail[i]});
  }
  run_kernel(
      [this, c, &head, &tail] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) << printed_text();
        if (!c.sent) {
          EXPECT_TRUE(radio.rf_trim().empty());
          EXPECT_FALSE(printed("set_rftrim_req"));
          return;
        }
        std::vector<uint32_t> words = head;
        // Three words do not come from the stored record. For the second of them only the low byte
        // changes: head[2] is 0x46352413 and becomes 0x463524A0.
        words[1] = 0x47C00u;                          // xoconfig: the board's
        words[2] = (head[2] & ~0xFFu) | 0xA0u;        // osctrim: the board's frequency trim, low byte
        words[3] = 344400u;                           // rtune
        // The tail follows the head directly in the request; the gap between words 1279 and 1324
        // in storage is not sent.
        words.insert(words.end(), tail.begin(), tail.end());
        std::vector<uint8_t> expected = bytes_of(words);
        expected[1] = 0x11;
        EXPECT_EQ(radio.rf_trim(), expected);
      },
      3);
}

// Version 1 is not sent whatever its flags say, version 3 is sent with no flag set, and version 2
// depends on them: 0x4 allows it, 0x3 does not.
INSTANTIATE_TEST_SUITE_P(Versions, RadioTrimTest,
                         ::testing::Values(TrimCase{"Version1", 1, 0xC, false},
                                           TrimCase{"Version2WithoutFlags", 2, 0x3, false},
                                           TrimCase{"Version2WithFlag2", 2, 0x4, true},
                                           TrimCase{"Version3", 3, 0, true}),
                         [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

// ---- writes and system requests -----------------------------------------------------------------

TEST_F(RadioTest, WritesCarryOnePacketEachUpToTheLargest) {
  run_kernel(
      [this] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        std::vector<uint8_t> largest(kMaxPacket, 0x5A);
        largest[0] = 0x02;  // ACL
        EXPECT_EQ(zv_devices_Rqx_radio_write(largest.data(), kMaxPacket), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        settle();
        ASSERT_FALSE(radio.h4_received().empty());
        EXPECT_EQ(radio.h4_received().back(), largest);
        // One byte over the limit, in a buffer that really is that long, so the driver refuses the
        // length and nothing could be read past the end.
        std::vector<uint8_t> too_long(kMaxPacket + 1, 0x02);
        EXPECT_EQ(zv_devices_Rqx_radio_write(too_long.data(), kMaxPacket + 1),
                  ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG);
        EXPECT_EQ(zv_devices_Rqx_radio_write(nullptr, 4), ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG);
        EXPECT_EQ(zv_devices_Rqx_radio_write(largest.data(), 0), ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG);
        // Three bytes are less than the four-byte header of a system request, so there is no
        // complete length field to read.
        EXPECT_EQ(zv_devices_Rqx_radio_write_sync(largest.data(), 3), ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG);
        // Writes while the core reads nothing fill the ring; the next one
        // waits for a buffer and gives up with a clear line.
        radio.link().consume = false;
        // The earlier packet was read before the core stopped, so all eight buffers are free when
        // this loop starts, and it uses up exactly those.
        for (unsigned int i = 0; i < kDescriptors; i++) {
          EXPECT_EQ(zv_devices_Rqx_radio_write(largest.data(), 8), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS) << i;
        }
        EXPECT_EQ(zv_devices_Rqx_radio_write(largest.data(), 8), ZV_DEVICES_Rqx_RADIO_STATUS_ERROR);
        EXPECT_TRUE(printed("ipc_service_get_tx_buffer failed with ret -105\n"));
      },
      3, 3600 * sim::kSec);
}

TEST_F(RadioTest, ASystemRequestWaitsForItsAnswerAndOneAtATime) {
  run_kernel(
      [this] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        radio.config().system_answer = 50 * sim::kMs;
        // These two are static because the other task's function is a lambda without captures, the
        // kind that converts to a plain function pointer; it can reach static objects but not the
        // locals of this one.
        static const uint8_t kReadReg[] = {0xE0, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        static zv_devices_Rqx_radio_status_e second;
        TaskHandle_t other;
        // A second request while the first waits is refused at once.
        ASSERT_EQ(xTaskCreate(
                      [](void*) {
                        // Ten ticks put the second request well inside the 50 ms that the first
                        // one waits for its answer.
                        vTaskDelay(10);
                        second = zv_devices_Rqx_radio_write_sync(kReadReg, sizeof kReadReg);
                        // A FreeRTOS task function must not return. The task parks itself here and
                        // is deleted by the test once its result has been read.
                        vTaskSuspend(nullptr);
                      },
                      "Other", 512, nullptr, 3, &other),
                  pdPASS);
        const TickType_t t0 = xTaskGetTickCount();
        EXPECT_EQ(zv_devices_Rqx_radio_write_sync(kReadReg, sizeof kReadReg), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        EXPECT_GE(xTaskGetTickCount() - t0, 50u);
        // Valid to read now: the first request took at least 50 ticks, and the other task had its
        // refusal after about ten.
        EXPECT_EQ(second, ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_OPERATION);
        EXPECT_TRUE(printed("Read remote reg 0x00000000, value: 0x00000000\n"));
        vTaskDelete(other);
      },
      3);
}

TEST_F(RadioTest, AnUnansweredRequestTimesOutAndItsLateAnswerIsNotTakenForTheNext) {
  run_kernel(
      [this] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        // Longer than the driver's limit of 1000 ticks, so the request is given up first and the
        // answer arrives about 200 ms afterwards.
        radio.config().system_answer = 1200 * sim::kMs;
        const uint8_t set_np_xo[] = {0xE0, 0, 1, 0, 2};
        const TickType_t t0 = xTaskGetTickCount();
        EXPECT_EQ(zv_devices_Rqx_radio_write_sync(set_np_xo, sizeof set_np_xo), ZV_DEVICES_Rqx_RADIO_STATUS_TIMEOUT);
        EXPECT_EQ(xTaskGetTickCount() - t0, 1000u);
        EXPECT_TRUE(printed("The peer device is unresponsive, opcode 0x00\n"));
        vTaskDelay(300);  // the late answer arrives; nothing awaits it
        // 0xffff stands for no request outstanding. The late answer is reported and dropped
        // instead of being stored for the next caller.
        EXPECT_TRUE(printed("Invalid system response, expected 0xffff but received 0x00\n"));
        radio.config().answer_system = false;
        // The core answers nothing from here on. Had the late answer been kept, this request with
        // the same opcode would succeed; it has to time out.
        EXPECT_EQ(zv_devices_Rqx_radio_write_sync(set_np_xo, sizeof set_np_xo), ZV_DEVICES_Rqx_RADIO_STATUS_TIMEOUT);
      },
      3);
}

TEST_F(RadioTest, AnAnswerWithAnotherOpcodeIsReportedAndTheRequestTimesOut) {
  run_kernel(
      [this] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        // The core replies in time, but under opcode 2 while the request used opcode 0. Only a
        // matching opcode may wake the waiting caller.
        radio.config().system_answer_opcode = 2;
        const uint8_t set_np[] = {0xE0, 0, 1, 0, 1};
        EXPECT_EQ(zv_devices_Rqx_radio_write_sync(set_np, sizeof set_np), ZV_DEVICES_Rqx_RADIO_STATUS_TIMEOUT);
        EXPECT_TRUE(printed("Invalid system response, expected 0x00 but received 0x02\n"));
        // The stray answer is still decoded by its own opcode, so its register-write line is
        // printed although the request it interrupted fails.
        EXPECT_TRUE(printed("Write remote reg 0x00000000 status 0\n"));
      },
      3);
}

TEST_F(RadioTest, ModesAreCheckedAndOffRebuildsTheLinkOnTheWayBack) {
  run_kernel(
      [this] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        EXPECT_EQ(zv_devices_Rqx_radio_set_rss_opmode(ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_INVALID),
                  ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG);
        // NP is the mode that init() already chose, and asking for the current mode again is
        // refused rather than repeated.
        EXPECT_EQ(zv_devices_Rqx_radio_set_rss_opmode(ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP),
                  ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_OPERATION);
        // XO_CP_OFF: the core sleeps; leaving it rebuilds the link.
        EXPECT_EQ(zv_devices_Rqx_radio_set_rss_opmode(ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_XO_CP_OFF),
                  ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        EXPECT_EQ(zv_devices_Rqx_radio_set_rss_opmode(ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP),
                  ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS)
            << printed_text();
        // One agreement from init() and one from leaving XO_CP_OFF. The core was not booted for
        // that; the boot count below reaches 2 only through OFF.
        EXPECT_EQ(radio.count(0xA870u), 2u);
        expect_link_up();
        // OFF powers the radio domain down; NP brings it up, boots the core
        // and rebuilds the link.
        EXPECT_EQ(zv_devices_Rqx_radio_set_rss_opmode(ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_OFF),
                  ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        EXPECT_EQ(radio.state(), sim::RadioCore::State::Off);
        EXPECT_EQ(zv_devices_Rqx_radio_set_rss_opmode(ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP),
                  ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS)
            << printed_text();
        expect_link_up();
        EXPECT_EQ(radio.boots(), 2u);
        // The core's own record of the requests. The two refused calls are missing from it, and
        // OFF is in it, so the core is told before its power goes.
        EXPECT_EQ(radio.opmodes(),
                  std::vector<uint8_t>({ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP, ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_XO_CP_OFF,
                                        ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP, ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_OFF,
                                        ZV_DEVICES_Rqx_RADIO_RSS_OPMODE_NP}));
      },
      3);
}

// ---- the receive task ------------------------------------------------------------------------

TEST_F(RadioTest, PacketsReachModuleZeroInOrderAndAKeptBufferComesBackOnRelease) {
  run_kernel(
      [this] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        const unsigned int posted = radio.link().host_buffers_available();
        EXPECT_EQ(posted, kDescriptors);
        // From now on module 0 holds on to what it receives, so the packets of the burst use up
        // posted buffers one by one.
        g_h4_keep = true;
        // Seven packets fit into the eight posted buffers without any release. Besides the H4
        // types 0x02, 0x04 and 0x05, types 0x00, 0x10 and 0x11 also go to module 0; 0x06 is the
        // trace type that the driver handles itself.
        const std::vector<std::vector<uint8_t>> burst = {
            {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}, {0x02, 0x01, 0x20, 0x02, 0x00, 0xAA, 0xBB},
            {0x05, 0x01, 0x00, 0x01, 0x00, 0x77}, {0x10, 0x01, 0x02}, {0x11, 0x0C, 0x00, 0x00}, {0x00, 0x09}, {0x06}};
        for (const auto& p : burst) {
          ASSERT_TRUE(radio.send_packet(p));
        }
        settle();
        // A one-byte trace packet is printed as malformed, not passed on.
        EXPECT_EQ(g_h4, std::vector<std::vector<uint8_t>>(burst.begin(), burst.end() - 1));
        EXPECT_TRUE(printed("Malformed controller debug trace packet\n"));
        // Six packets are held and the trace packet's buffer went back at once, which leaves 8 - 6
        // = 2.
        EXPECT_EQ(radio.link().host_buffers_available(), posted - (burst.size() - 1));
        // Released from the test's task long after the callback returned: the pointer the callback
        // was given is all that a release needs.
        for (uint8_t* buf : g_h4_buffers) {
          EXPECT_EQ(zv_devices_Rqx_radio_release_ipc_rx_buf(buf), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        }
        settle();
        EXPECT_EQ(radio.link().host_buffers_available(), posted);
      },
      3);
}

TEST_F(RadioTest, WithTheEchoModeAnH4PacketComesBackUnchanged) {
  radio.config().h4_echo = true;
  run_kernel(
      [this] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        // The packet makes a full round: out through write, back from the core, and through the
        // receive task to h4_rx. One entry in g_h4 also shows that it was delivered once.
        const uint8_t cmd[] = {0x01, 0x01, 0x10, 0x00};  // HCI Read Local Version
        EXPECT_EQ(zv_devices_Rqx_radio_write(cmd, sizeof cmd), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        settle();
        ASSERT_EQ(g_h4.size(), 1u);
        EXPECT_EQ(g_h4[0], std::vector<uint8_t>(cmd, cmd + sizeof cmd));
      },
      3);
}

// A packet from the core and the exact prints it must cause, one list entry per print call and in
// order. An empty list means that the packet is dropped without a word.
struct PacketCase {
  const char* name;
  std::vector<uint8_t> packet;
  std::vector<std::string> lines;
};

// Builds a trace packet of 13 bytes before the value: type 0x06, kind 1, four zero bytes, the
// stamp with its low byte first, 56, the identifier and the value type. The value is appended
// unchecked, so a case can make it too short on purpose.
std::vector<uint8_t> custom_trace(uint32_t stamp, uint8_t id, uint8_t value_type, std::vector<uint8_t> value) {
  std::vector<uint8_t> p = {0x06, 1, 0, 0, 0, 0};
  for (int i = 0; i < 4; i++) {
    p.push_back(static_cast<uint8_t>(stamp >> (8 * i)));
  }
  // 56 marks a custom trace. With 55 in this place, as in the OtherTraceKind case, nothing is
  // printed.
  p.push_back(56);
  p.push_back(id);
  p.push_back(value_type);
  p.insert(p.end(), value.begin(), value.end());
  return p;
}

// Frames a body as an answer from the core: type 0xE1, the opcode and the body's length with the
// low byte first. A body of three bytes gives a packet of 7, the length that the malformed-answer
// line reports.
std::vector<uint8_t> response(uint8_t opcode, std::vector<uint8_t> body) {
  std::vector<uint8_t> p = {0xE1, opcode, static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

std::vector<uint8_t> mem_dump_response() {
  // Status 0, address 0x20001000 with its low byte first, and a size of 18. The data field is 128
  // bytes long whatever the size, so the body has 134 bytes, and only the first 18 may be printed.
  std::vector<uint8_t> body = {0, 0x00, 0x10, 0x00, 0x20, 18};
  for (int i = 0; i < 128; i++) {
    body.push_back(static_cast<uint8_t>(i));
  }
  return response(3, body);
}

class RadioPacketTest : public RadioTest, public ::testing::WithParamInterface<PacketCase> {};

// Cases for packets that the driver deals with by itself: besides the prints, each must leave
// module 0 untouched and give its buffer back. No request is waiting in these cases, so an answer
// first causes the line that expects 0xffff.
TEST_P(RadioPacketTest, TheReceiveTaskPrintsWhatTheDriverOwnsAndReleasesIt) {
  const PacketCase c = GetParam();
  run_kernel(
      [this, &c] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        const unsigned int posted = radio.link().host_buffers_available();
        // Drops the lines of the start, since the comparison below covers the complete list.
        prints().clear();
        ASSERT_TRUE(radio.send_packet(c.packet));
        settle();
        EXPECT_EQ(prints(), c.lines);
        EXPECT_TRUE(g_h4.empty());
        EXPECT_EQ(radio.link().host_buffers_available(), posted);  // released
      },
      3);
}

// 0x05000003 stamps of 312.5 us are 26214400937.5 us: 7 h 16 min 54 s 400 ms 937 us.
INSTANTIATE_TEST_SUITE_P(
    Packets, RadioPacketTest,
    ::testing::Values(
        PacketCase{"UnknownType", {20, 1, 2}, {"Unknown IPC packet type!\n"}},
        PacketCase{"TypeAfterTheCommandChannel", {18, 1, 2}, {"Unknown IPC packet type!\n"}},
        PacketCase{"TraceAck", {0x06, 3, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}, {"Hci config trace ack, bitmap:0x12345678\n"}},
        PacketCase{"ShortTraceAck", {0x06, 3, 0, 0, 0, 0, 0x78, 0x56, 0x34}, {"Malformed controller debug trace ack\n"}},
        PacketCase{"ShortTrace", {0x06, 1, 0, 0, 0, 0, 1, 2, 3, 4}, {"Malformed controller debug trace payload\n"}},
        PacketCase{"OtherTraceKind", {0x06, 1, 0, 0, 0, 0, 1, 2, 3, 4, 55, 1, 1, 9}, {}},
        PacketCase{"ShortCustomTrace", {0x06, 1, 0, 0, 0, 0, 1, 2, 3, 4, 56, 1}, {"Malformed controller custom trace payload\n"}},
        PacketCase{"CustomTraceU8", custom_trace(0x05000003, 0x2A, 1, {0x9C}),
                   {"[07:16:54:400.937] Custom data: id 0x2a, 0x0000009c\n"}},
        PacketCase{"CustomTraceU32", custom_trace(2, 7, 3, {0x01, 0x02, 0x03, 0x04}),
                   {"[00:00:00:000.625] Custom data: id 0x7, 0x04030201\n"}},
        PacketCase{"CustomTraceShortValue", custom_trace(2, 7, 2, {0x01}),
                   {"Malformed controller custom trace payload\n", "[00:00:00:000.625] Custom data: id 0x7, 0x00000000\n"}},
        PacketCase{"UnknownTraceType", {0x06, 9, 0}, {"Unknown controller debug trace packet type: 0x09\n"}},
        PacketCase{"ReadRegister", response(1, {0, 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A}),
                   {"Invalid system response, expected 0xffff but received 0x01\n",
                    "Read remote reg 0x12345678, value: 0x9abcdef0\n"}},
        PacketCase{"ReadRegisterFails", response(1, {3, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}),
                   {"Invalid system response, expected 0xffff but received 0x01\n",
                    "Read remote reg 0x12345678 fails, status 3\n"}},
        PacketCase{"ShortReadRegister", response(1, {0, 0x78, 0x56}),
                   {"Invalid system response, expected 0xffff but received 0x01\n",
                    "Malformed system response, opcode 0x01, length 7\n"}},
        PacketCase{"WriteMemory", response(4, {5}),
                   {"Invalid system response, expected 0xffff but received 0x04\n",
                    "Write remote mem 0x00000000 status 5\n"}},
        PacketCase{"SetModeAnswer", response(0, {0}), {"Invalid system response, expected 0xffff but received 0x00\n"}},
        PacketCase{"ShortSystemMessage", {0xE1, 1}, {"Malformed system message, length 2\n"}},
        PacketCase{"Notification", {0xE2, 0x40, 0, 0}, {"Invalid system response, expected 0xffff but received 0x40\n"}}),
    [](const ::testing::TestParamInfo<PacketCase>& info) { return std::string(info.param.name); });

TEST_F(RadioTest, AMemoryReadIsDumpedSixteenBytesALine) {
  run_kernel(
      [this] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        prints().clear();
        ASSERT_TRUE(radio.send_packet(mem_dump_response()));
        settle();
        // 18 bytes: a line break after the byte at index 16.
        std::string dump = "Invalid system response, expected 0xffff but received 0x03\n"
                           "Read remote mem 0x20001000, size 18, data: \n";
        for (int i = 0; i < 18; i++) {
          // Room for two hex digits, the space and the terminating zero.
          char b[4];
          std::snprintf(b, sizeof b, "%02X ", i);
          dump += b;
          if (i == 16) {
            dump += "\n";
          }
        }
        dump += "\n";
        // Compares the joined text, so it does not matter over how many print calls the driver
        // spreads the dump.
        EXPECT_EQ(printed_text(), dump);
      },
      3);
}

TEST_F(RadioTest, ReleaseAcceptsOnlyPointersInTheWindow) {
  run_kernel(
      [this] {
        ASSERT_EQ(init(), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        // Makes pointers from plain numbers, since the addresses tried here lie on and outside the
        // edges of the array. They are only passed on, not read through.
        auto at = [](uintptr_t addr) { return reinterpret_cast<uint8_t*>(addr); };
        EXPECT_EQ(zv_devices_Rqx_radio_release_ipc_rx_buf(nullptr), ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG);
        EXPECT_EQ(zv_devices_Rqx_radio_release_ipc_rx_buf(at(window() - 1)), ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG);
        EXPECT_EQ(zv_devices_Rqx_radio_release_ipc_rx_buf(at(window() + window_size() + 1)),
                  ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG);
        // Just past the end passes the range check; the IPC layer refuses a
        // buffer that is not held with a line of its own.
        EXPECT_EQ(zv_devices_Rqx_radio_release_ipc_rx_buf(at(window() + window_size())),
                  ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        EXPECT_TRUE(printed("release of a buffer not held refused"));
        // Module 2 is out of range, while a null callback for module 0 is accepted and, as the end
        // of the test shows, does not remove the registered one.
        EXPECT_EQ(zv_devices_Rqn_radio_ipc_register_rx_cback(h4_rx, 2), ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG);
        EXPECT_EQ(zv_devices_Rqn_radio_ipc_register_rx_cback(nullptr, 0), ZV_DEVICES_Rqx_RADIO_STATUS_SUCCESS);
        EXPECT_EQ(zv_devices_Rqx_radio_ipc_shm_init(nullptr), ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG);
        EXPECT_EQ(zv_devices_Rqx_radio_set_rftrim_req(nullptr), ZV_DEVICES_Rqx_RADIO_STATUS_INVALID_ARG);
        // The null callback left module 0 in place.
        ASSERT_TRUE(radio.send_packet({0x04, 0x01}));
        settle();
        // The release refused above and the rejected calls have not disturbed the link: a packet
        // sent afterwards still arrives, exactly once.
        EXPECT_EQ(g_h4.size(), 1u);
      },
      3);
}

}  // namespace
