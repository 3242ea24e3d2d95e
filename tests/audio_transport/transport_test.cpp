// The tool transport's framing on the sim board, seen through a capturing
// link endpoint attached with the test seam: fragment boundaries at the mtu,
// header bytes, the uplink batching cadence and its transaction ids, and the
// batch mends (unit 0, data larger than or not fitting the batch).
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "aust_port.h"
#include "kernel_fixture.h"
#include "transport.h"
#include "zv_hal_itm.h"
#include "zv_util_stdio.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One captured frame with its six-byte header decoded. Byte 0 holds the type above the module id;
// byte 1 holds the subtype in bits 0 to 3, pb in bits 4 and 5 and flush in bit 6; the transaction
// id and data length follow, low byte first. A second byte of 0x45 reads as subtype 5, pb 0, flush
// 1. pb is 0 for a whole message, 1 for the first fragment, 2 for a middle one and 3 for the last.
// The accessors do not check the length, so a frame needs at least six bytes.
struct Frame {
  std::string channel;
  Bytes bytes;
  uint8_t type() const { return bytes[0] >> 4; }
  uint8_t sub() const { return bytes[1] & 0x0F; }
  uint8_t pb() const { return (bytes[1] >> 4) & 3; }
  uint8_t flush() const { return (bytes[1] >> 6) & 1; }
  uint16_t trid() const { return static_cast<uint16_t>(bytes[2] | bytes[3] << 8); }
  uint16_t data_len() const { return static_cast<uint16_t>(bytes[4] | bytes[5] << 8); }
};

std::vector<Frame> g_frames;
// What both interrupt channels answer to a send. A test sets it to 0 to make them refuse; SetUp
// puts it back to 1.
uint32_t g_int_taken = 1;

// Copies the bytes, because the sender's buffer goes back to the heap after the send. A frame is
// recorded whatever result is returned, so refused frames appear in g_frames as well.
uint32_t capture(const char* channel, const uint8_t* data, uint32_t size, uint32_t result) {
  g_frames.push_back({channel, Bytes(data, data + size)});
  return result;
}

// The entries are matched to the struct's members by position, so their order matters. The lambdas
// capture nothing, which lets them convert to plain function pointers; that is why they reach the
// test through globals.
const link_layer_ep_t kLink = {
    [] { return 1024u; },
    [] { return 512u; },
    [](uint8_t* data, uint32_t size) {
      // Offers at most 40 bytes, each holding its own index, so a reader can check both the count
      // and the content.
      for (uint32_t i = 0; i < size && i < 40; i++) data[i] = static_cast<uint8_t>(i);
      return size < 40 ? size : 40u;
    },
    [](const uint8_t* d, uint32_t n) { return capture("int imt", d, n, g_int_taken); },
    [](const uint8_t* d, uint32_t n) { return capture("int auto", d, n, g_int_taken); },
    [](const uint8_t* d, uint32_t n) { return capture("bulk imt", d, n, 1); },
    [](const uint8_t* d, uint32_t n) { return capture("bulk auto", d, n, 1); },
};

// The step of 13 is odd, so values repeat only after 256 bytes and a shifted or swapped fragment
// shows up in a comparison. Seed 5 gives 5, 18, 31 and so on.
Bytes pattern(uint32_t n, uint8_t seed) {
  Bytes b(n);
  for (uint32_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(seed + i * 13);
  return b;
}

// The data of a frame, and checks every frame shares: the whole mtu buffer,
// module id 1, no CRC, zero bytes after the data.
Bytes data_of(const Frame& f, uint32_t mtu = 512) {
  // EXPECT is used because the function returns a value, where gtest's ASSERT macros do not
  // compile.
  EXPECT_EQ(f.bytes.size(), mtu);
  EXPECT_EQ(f.bytes[0] & 0x0F, 1);
  EXPECT_EQ(f.bytes[1] & 0x80, 0);
  // A first fragment carries the length of the whole message, not its own, and is full by
  // definition. For 507 bytes at mtu 512 it says 507 but holds 506; the last fragment says 1 and
  // holds 1.
  const uint32_t n = f.pb() == 1 ? mtu - 6 : f.data_len();
  EXPECT_EQ(Bytes(f.bytes.begin() + 6 + n, f.bytes.end()), Bytes(mtu - 6 - n, 0));
  return Bytes(f.bytes.begin() + 6, f.bytes.begin() + 6 + n);
}

class TransportTest : public zv_test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    board.itm().enable_for_test();
    g_frames.clear();
    g_int_taken = 1;
  }

  // Has to run inside run_kernel, before the first send. The endpoint is attached after
  // transport_init, and printing is routed to the ITM so that tests can read the log lines.
  static void start() {
    zv_util_stdio_printf_init(zv_hal_itm_print);
    aust_set_log_lvl_mask(255);
    transport_init(nullptr);
    transport_attach_link_layer_for_test(&kLink);
  }
};

TEST_F(TransportTest, AMessageIsCutIntoFramesAtTheMtuWithTheWholeLengthInTheFirst) {
  struct Case {
    uint32_t size;
    std::vector<std::pair<uint8_t, uint16_t>> frames;  // pb flag, data_len
  };
  // At mtu 512 a frame has room for 506 bytes. 506 and 1012 fill their frames exactly and must not
  // produce an empty extra one, 507 spills a single byte, and 0 still sends a header. 1500 splits
  // into 506, 506 and 488.
  const std::vector<Case> cases = {
      {506, {{0, 506}}},
      {0, {{0, 0}}},
      {507, {{1, 507}, {3, 1}}},
      {1000, {{1, 1000}, {3, 494}}},
      {1012, {{1, 1012}, {3, 506}}},
      {1500, {{1, 1500}, {2, 506}, {3, 488}}},
  };
  run_kernel([&] {
    start();
    // Read after start, so that what the transport allocates for itself is not taken for a leaked
    // frame buffer.
    const size_t heap = xPortGetFreeHeapSize();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.size);
      g_frames.clear();
      const Bytes msg = pattern(c.size, static_cast<uint8_t>(c.size));
      transport_send_internal(RSP, RSP_ERR_LEN, 0xBEEF, FLUSH_IMT, 512, msg.data(), c.size);
      ASSERT_EQ(g_frames.size(), c.frames.size());
      Bytes joined;
      for (size_t i = 0; i < c.frames.size(); i++) {
        const Frame& f = g_frames[i];
        EXPECT_EQ(f.channel, "int imt");
        EXPECT_EQ(f.pb(), c.frames[i].first);
        EXPECT_EQ(f.data_len(), c.frames[i].second);
        EXPECT_EQ(f.bytes[0], 0x11);  // module 1, RSP
        // The mask leaves out the pb bits, which differ between fragments and are checked above.
        EXPECT_EQ(f.bytes[1] & 0x4F, 0x45);  // RSP_ERR_LEN, flush
        EXPECT_EQ(f.trid(), 0xBEEF);
        const Bytes d = data_of(f);
        joined.insert(joined.end(), d.begin(), d.end());
      }
      EXPECT_EQ(joined, msg);
    }
    // Frame buffers go back to the heap; a size that data_len cannot carry
    // and an mtu without room for data send nothing.
    EXPECT_EQ(xPortGetFreeHeapSize(), heap);
    g_frames.clear();
    // One byte more than the 65535 that a 16-bit length can hold. Static storage keeps it off the
    // task's stack.
    static uint8_t big[65536];
    transport_send_internal(REQ, REQ_GENERIC, 1, FLUSH_AUTO, 512, big, sizeof big);
    // An mtu of 6 is used up by the header alone.
    transport_send_internal(REQ, REQ_GENERIC, 1, FLUSH_AUTO, 6, big, 1);
    EXPECT_TRUE(g_frames.empty());
    // Other types and flush settings choose the channel.
    transport_send_internal(NTF, NTF_BUF_CLEAN, 7, FLUSH_AUTO, 64, big, 0);
    transport_send_internal(ULS, ULS_GENERIC, 8, FLUSH_IMT, 64, big, 3);
    ASSERT_EQ(g_frames.size(), 2u);
    // The type picks the channel, interrupt for NTF and bulk for ULS, while the flush setting
    // picks its auto or imt variant and sets bit 6 of the second header byte.
    EXPECT_EQ(g_frames[0].channel, "int auto");
    EXPECT_EQ(g_frames[0].bytes.size(), 64u);
    EXPECT_EQ(g_frames[0].bytes[0], 0x21);
    EXPECT_EQ(g_frames[0].bytes[1], 0x03);
    EXPECT_EQ(g_frames[1].channel, "bulk imt");
    EXPECT_EQ(g_frames[1].bytes[1], 0x40);
  });
}

// The first call of a stream fixes the batch as the largest multiple of size times ch_num that
// fits in 506 bytes. 120 bytes on 2 channels make a unit of 240, so the batch is 480 and takes
// four calls.
TEST_F(TransportTest, TheUplinkStreamSendsOneFrameEachTimeTheBatchFillsWithRisingTransactionIds) {
  struct Case {
    uint32_t size;
    uint16_t ch_num;
    uint32_t batch;
    int calls_per_frame;
  };
  const std::vector<Case> cases = {
      {160, 1, 480, 3},  // unit 160: three fit in 506
      {120, 2, 480, 4},  // unit 240: batch 480, four calls of 120
      {100, 1, 500, 5},
      {253, 2, 506, 2},
  };
  run_kernel([&] {
    start();
    // Declared outside the loop because the ids carry on over a stopped stream: four cases of
    // three frames each use 0 to 11.
    uint16_t trid = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.size);
      g_frames.clear();
      Bytes sent;
      // Exactly three batches' worth, so nothing is left waiting when the stream stops and framed
      // can equal sent.
      for (int call = 1; call <= 3 * c.calls_per_frame; call++) {
        const Bytes block = pattern(c.size, static_cast<uint8_t>(call));
        sent.insert(sent.end(), block.begin(), block.end());
        EXPECT_EQ(transport_send_uplink_stream(block.data(), c.size, c.ch_num), 0);
        // The integer division gives the number of full batches so far: with three calls per
        // frame, calls 1 and 2 expect none, calls 3 to 5 expect one. A frame sent early or late
        // fails at that very call.
        EXPECT_EQ(g_frames.size(), static_cast<size_t>(call / c.calls_per_frame));
      }
      Bytes framed;
      for (const Frame& f : g_frames) {
        EXPECT_EQ(f.channel, "bulk auto");
        EXPECT_EQ(f.bytes[0], 0x41);
        EXPECT_EQ(f.bytes[1], 0x00);
        EXPECT_EQ(f.trid(), trid++);
        EXPECT_EQ(f.data_len(), c.batch);
        const Bytes d = data_of(f);
        framed.insert(framed.end(), d.begin(), d.end());
      }
      EXPECT_EQ(framed, sent);
      // The next stream fixes its own batch.
      transport_stop_uplink_stream();
    }
  });
}

TEST_F(TransportTest, UplinkDataThatDoesNotFitTheBatchFlushesItAndLargerDataGoesOnItsOwn) {
  run_kernel([] {
    start();
    const Bytes a = pattern(160, 1), b = pattern(200, 2), c = pattern(700, 3), d = pattern(160, 4);
    transport_send_uplink_stream(a.data(), 160, 1);  // batch 480
    transport_send_uplink_stream(a.data(), 160, 1);
    EXPECT_TRUE(g_frames.empty());
    transport_send_uplink_stream(b.data(), 200, 1);  // 320 + 200 > 480: the 320 go first
    ASSERT_EQ(g_frames.size(), 1u);
    EXPECT_EQ(g_frames[0].data_len(), 320u);
    transport_send_uplink_stream(c.data(), 700, 1);  // larger than the batch: the 200, then the 700
    ASSERT_EQ(g_frames.size(), 4u);
    // The 200 waiting bytes leave ahead of the larger block, which keeps the stream in order.
    EXPECT_EQ(data_of(g_frames[1]), b);
    EXPECT_EQ(g_frames[2].pb(), 1);
    EXPECT_EQ(g_frames[2].data_len(), 700u);
    EXPECT_EQ(g_frames[3].pb(), 3);
    // 700 - 506 = 194, the last fragment's own length.
    EXPECT_EQ(g_frames[3].data_len(), 194u);
    Bytes joined = data_of(g_frames[2]);
    const Bytes last = data_of(g_frames[3]);
    joined.insert(joined.end(), last.begin(), last.end());
    EXPECT_EQ(joined, c);
    EXPECT_EQ(g_frames[1].trid(), 1);
    EXPECT_EQ(g_frames[2].trid(), 2);  // both fragments of one message
    EXPECT_EQ(g_frames[3].trid(), 2);
    // The batch starts empty again.
    for (int i = 0; i < 3; i++) transport_send_uplink_stream(d.data(), 160, 1);
    ASSERT_EQ(g_frames.size(), 5u);
    EXPECT_EQ(g_frames[4].data_len(), 480u);
    EXPECT_EQ(g_frames[4].trid(), 3);

    // A unit above the batch limit: every call is a message of its own.
    transport_stop_uplink_stream();
    g_frames.clear();
    // 507 is one byte over the limit, so this call alone gives two frames. The 300 bytes that
    // follow fit one frame and leave at once instead of waiting for a batch.
    transport_send_uplink_stream(c.data(), 507, 1);
    transport_send_uplink_stream(c.data(), 300, 2);
    ASSERT_EQ(g_frames.size(), 3u);
    EXPECT_EQ(g_frames[0].data_len(), 507u);
    EXPECT_EQ(g_frames[2].pb(), 0);
    EXPECT_EQ(g_frames[2].data_len(), 300u);
  });
}

TEST_F(TransportTest, AnUplinkUnitOfZeroIsRefusedAndTheNextCallStartsTheStream) {
  run_kernel([] {
    start();
    const Bytes a = pattern(250, 9);
    // Either factor makes the unit 0: no channels here, no data in the next call.
    transport_send_uplink_stream(a.data(), 250, 0);
    transport_send_uplink_stream(a.data(), 0, 2);
    EXPECT_TRUE(g_frames.empty());
    transport_send_uplink_stream(a.data(), 250, 2);  // unit 500
    transport_send_uplink_stream(a.data(), 250, 2);
    ASSERT_EQ(g_frames.size(), 1u);
    EXPECT_EQ(g_frames[0].data_len(), 500u);
    // The refused calls used up no transaction id, and the batch of 500 comes from the first
    // accepted call.
    EXPECT_EQ(g_frames[0].trid(), 0);
  });
  // Compares the whole log, so each refusal must print one line and the accepted calls none.
  EXPECT_EQ(board.itm().lines(), std::vector<std::string>({"transport: uplink stream unit of 0 refused",
                                                           "transport: uplink stream unit of 0 refused"}));
}

TEST_F(TransportTest, FramesTheInterruptChannelRefusesAreKeptOnThePendingList) {
  run_kernel([] {
    start();
    g_int_taken = 0;
    const Bytes msg = pattern(600, 5);
    transport_send_internal(NTF, NTF_GENERIC, 3, FLUSH_AUTO, 512, msg.data(), 600);
    // The bulk channel's refusals are not kept.
    transport_send_internal(ULS, ULS_GENERIC, 4, FLUSH_AUTO, 512, msg.data(), 10);
  });
  // 600 bytes make two interrupt frames, and the ten-byte uplink message adds the third.
  ASSERT_EQ(g_frames.size(), 3u);
  const std::vector<std::string>& lines = board.itm().lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    // The address in the middle varies from run to run, so only the ends are compared. The closing
    // 512 is the whole padded frame, not its data length.
    EXPECT_TRUE(line.starts_with("transport: enqueue INT list 0x")) << line;
    EXPECT_TRUE(line.ends_with(" 512")) << line;
  }
  EXPECT_NE(lines[0], lines[1]);  // two copies
}

TEST_F(TransportTest, WithoutALinkNothingIsSentAndTheDownlinkReadsNothing) {
  run_kernel([] {
    // Repeats the setup by hand because start would attach the endpoint.
    zv_util_stdio_printf_init(zv_hal_itm_print);
    transport_init(nullptr);
    const size_t heap = xPortGetFreeHeapSize();
    const Bytes a = pattern(160, 1);
    // Six blocks of 160 fill the 480-byte batch twice, so the sending path is reached without a
    // link and must still give back its memory.
    for (int i = 0; i < 6; i++) transport_send_uplink_stream(a.data(), 160, 1);
    transport_stop_uplink_stream();
    EXPECT_EQ(xPortGetFreeHeapSize(), heap);
    uint8_t buf[64];
    EXPECT_EQ(transport_dls_read_data(buf, sizeof buf), 0u);
    transport_attach_link_layer_for_test(&kLink);
    // The buffer has room for 64 bytes, but the endpoint supplies 40 and the count returned is
    // what was read.
    EXPECT_EQ(transport_dls_read_data(buf, sizeof buf), 40u);
    EXPECT_EQ(buf[39], 39);
  });
  // Checked after the late attach: data from before the link existed is dropped, not held back and
  // sent.
  EXPECT_TRUE(g_frames.empty());
}

}  // namespace
