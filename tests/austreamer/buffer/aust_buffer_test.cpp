// The buffer classes each image holds, through the entry-point table's
// buffer slots: require, release, payload and size, block reuse, what each
// frees, the reframe ring's chunks across wraps, and Bluetooth packets
// returned exactly once.
#include <map>
#include <string>
#include <vector>

#include "dtcm_buffer.h"
#include "lib_jumptable.h"
#include "sram_buffer.h"
#include "streamer_fixture.h"
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "audio_bt_api.h"
#include "bt_buffer.h"
#include "extend_buffer.h"
#endif
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW) || defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
#include "empty_buffer.h"
#endif
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
#include "reframe_buffer.h"
#endif

namespace {

using zv_test::heap_counts;
using zv_test::hooks;
using zv_test::StreamerTest;

// Require, release, payload and size go through the table with the buffer as first argument, while
// calls such as setBuffer, append and create are made on the object itself.
const aust_jump_table_t& J = g_aust_jump_table;

using Lines = std::vector<std::string>;

// Test bodies that read log() capture this, because it is a member of the fixture; heap_counts()
// and hooks() are free functions and need no capture.
class BufferTest : public StreamerTest {};

// Heap counts are compared over stretches that log nothing: the board's
// capture of a log line takes C heap of its own.

TEST_F(BufferTest, ADtcmBlockIsHandedOutOnceAndReusedForTheSameSize) {
  run_audio([this] {
    // Taken before the object exists, so the comparison after the delete covers the object as well
    // as its block.
    const auto before = heap_counts();
    AustBuffer* b = new DtcmBuffer();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getType(), BUF_DTCM);
    EXPECT_EQ(J.payload(b), nullptr);
    EXPECT_EQ(J.size(b), 0);
    void* p = J.require(b, 160);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(J.payload(b), p);
    EXPECT_EQ(J.size(b), 160);
    const auto held = heap_counts();
    // The count is of free bytes, so it falls by the 160 bytes plus whatever the object and the
    // heap's own bookkeeping take; hence a bound and not an exact figure.
    EXPECT_LE(held.scheduler_free, before.scheduler_free - 160);
    J.release(b);
    EXPECT_EQ(J.payload(b), p);  // the block is kept
    EXPECT_EQ(J.require(b, 160), p);
    EXPECT_EQ(heap_counts(), held);  // no allocation for the same size
    // The block is still handed out here, as the last require had no release. The destructor frees
    // it all the same.
    delete b;
    EXPECT_EQ(heap_counts(), before);

    // From here on the scheduler heap alone is compared, because the refusals below are logged.
    const size_t free0 = heap_counts().scheduler_free;
    b = new DtcmBuffer();
    ASSERT_NE(J.require(b, 160), nullptr);
    EXPECT_EQ(J.require(b, 160), nullptr);  // not released yet
    // Without this release the next two calls would be refused as a used buffer, and the log would
    // not show the size check.
    J.release(b);
    EXPECT_EQ(J.require(b, 0), nullptr);
    EXPECT_EQ(J.require(b, -5), nullptr);
    void* q = J.require(b, 48);  // a new size: the old block goes first
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(J.size(b), 48);
    // held was taken with a 160 byte block in place. Had that block stayed beside the new 48 byte
    // one, less would be free now than then, not more.
    EXPECT_GT(heap_counts().scheduler_free, held.scheduler_free);
    J.release(b);
    EXPECT_EQ(J.require(b, 1 << 30), nullptr);
    // The allocation above was meant to fail, so the hook's record of it is set back to 0.
    hooks().malloc_failed = 0;
    // The 48 byte block was given up before the large allocation was tried, so a failure leaves
    // the buffer empty. It is not marked as handed out either: the 16 byte require below succeeds
    // without a release.
    EXPECT_EQ(J.payload(b), nullptr);
    EXPECT_EQ(J.size(b), 0);
    EXPECT_NE(J.require(b, 16), nullptr);
    delete b;
    EXPECT_EQ(heap_counts().scheduler_free, free0);
    EXPECT_EQ(log(), Lines({"[DTCM] Error: require used buffer", "[DTCM] Error: require memory size is 0",
                            "[DTCM] Error: require memory size is -5",
                            "[DTCM] Mem allocate failed, size 1073741824"}));
  });
}

TEST_F(BufferTest, AnSramBlockIsTheSameForTheSameSizeAndReleaseFreesIt) {
  run_audio([this] {
    {
      // The refusal comes first because it logs, and the captured line stays on the C heap. Taken
      // after it, before already includes that line, so both heaps can be compared exactly at the
      // end.
      SramBuffer refusing;
      void* p = J.require(&refusing, 8);
      EXPECT_EQ(J.require(&refusing, 0), nullptr);
      EXPECT_EQ(J.payload(&refusing), p);  // a refused size changes nothing
    }
    const auto before = heap_counts();
    auto* b = new SramBuffer();
    EXPECT_EQ(b->getType(), BUF_SRAM);
    void* p = J.require(b, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(J.require(b, 100), p);  // no handed-out flag
    EXPECT_EQ(J.size(b), 100);
    EXPECT_EQ(J.payload(b), p);
    // This block comes from the C heap, where a DTCM block comes from the scheduler heap.
    EXPECT_GE(heap_counts().c_heap_used, before.c_heap_used + 100);
    J.release(b);
    EXPECT_EQ(J.payload(b), nullptr);
    EXPECT_EQ(J.size(b), 0);
    ASSERT_NE(J.require(b, 30), nullptr);
    // A new size is granted with no release in between. The 30 byte block must go back at this
    // point, or the final heap comparison would fail.
    ASSERT_NE(J.require(b, 300), nullptr);
    b->try_free_payload();
    EXPECT_EQ(J.size(b), 0);
    ASSERT_NE(J.require(b, 20), nullptr);
    delete b;  // frees the block it holds
    EXPECT_EQ(heap_counts(), before);
    // The single line is from the refused size at the top; changing size and freeing log nothing.
    EXPECT_EQ(log(), Lines({"[SRAM] parameter of memory size is 0"}));
  });
}

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
TEST_F(BufferTest, AnExtendBufferReportsTheValidLengthAndKeepsItsBlockAcrossRelease) {
  run_audio([] {
    const auto before = heap_counts();
    auto* b = new ExtendBuffer();
    EXPECT_EQ(b->getType(), BUF_EXTEND);
    void* p = J.require(b, 120);
    ASSERT_NE(p, nullptr);
    // The buffer holds 120 bytes, but size() gives the length set by set_used_size, which is 0
    // until the producer sets it.
    EXPECT_EQ(J.size(b), 0);
    b->set_used_size(37);
    EXPECT_EQ(J.size(b), 37);
    J.release(b);
    // Release resets the valid length but not the block, so a reader sees no stale 37 bytes while
    // the next require for 120 gets the same address.
    EXPECT_EQ(J.size(b), 0);
    EXPECT_EQ(J.payload(b), p);
    EXPECT_EQ(J.require(b, 120), p);
    delete b;
    EXPECT_EQ(heap_counts(), before);
  });
}

// Counts returns per packet. Comparing the whole map catches a packet returned twice and also one
// returned too early, which would show up as an extra key.
std::map<uint8_t*, int> g_returned;

void count_return(uint8_t* pkt) { g_returned[pkt]++; }

TEST_F(BufferTest, EveryBluetoothPacketIsReturnedExactlyOnce) {
  run_audio([] {
    audio_register_bt_pkt_free_cb(count_return);
    static uint8_t pkt[3][40];
    // The handle is the packet's own address as an int. The callback receives it as a pointer
    // again, so the keys in g_returned can be compared with pkt directly.
    auto handle = [](uint8_t* p) { return static_cast<int>(reinterpret_cast<uintptr_t>(p)); };
    auto* b = new BtBuffer();
    EXPECT_EQ(b->getType(), BUF_BT);
    // Storage is never allocated here: packets come in through setBuffer, which takes the packet,
    // an offset, a length and a handle.
    EXPECT_EQ(J.require(b, 10), nullptr);
    b->setBuffer(pkt[0], 4, 20, handle(pkt[0]));
    EXPECT_EQ(J.payload(b), pkt[0] + 4);
    EXPECT_EQ(J.size(b), 20);
    b->setBuffer(pkt[1], 2, 30, handle(pkt[1]));  // the first goes back now
    EXPECT_EQ(g_returned, (std::map<uint8_t*, int>{{pkt[0], 1}}));
    J.release(b);
    J.release(b);  // nothing held any more
    EXPECT_EQ(J.payload(b), nullptr);
    EXPECT_EQ(J.size(b), 0);
    b->setBuffer(pkt[2], 0, 8, 0);  // no handle: nothing to give back
    J.release(b);
    // With a null packet the offset must not be added, or the payload would be address 6 instead
    // of null.
    b->setBuffer(nullptr, 6, 0, 0);
    EXPECT_EQ(J.payload(b), nullptr);
    b->setBuffer(pkt[2], 1, 8, handle(pkt[2]));
    delete b;  // returns the one it holds
    // The count of 1 for pkt[2] comes from the delete alone, since its earlier use had no handle.
    // The count of 1 for pkt[1] shows that the second release did nothing.
    EXPECT_EQ(g_returned, (std::map<uint8_t*, int>{{pkt[0], 1}, {pkt[1], 1}, {pkt[2], 1}}));

    // Without a callback the packet is left alone; the buffer still lets go.
    audio_unregister_bt_pkt_free_cb();
    BtBuffer c;
    c.setBuffer(pkt[0], 0, 4, handle(pkt[0]));
    J.release(&c);
    EXPECT_EQ(J.payload(&c), nullptr);
    EXPECT_EQ(g_returned[pkt[0]], 1);
  });
}
#endif

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW) || defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
TEST_F(BufferTest, AnEmptyBufferIsAlwaysEmpty) {
  run_audio([] {
    EmptyBuffer b;
    EXPECT_EQ(b.getType(), BUF_EMPTY);
    EXPECT_EQ(J.require(&b, 64), nullptr);
    J.release(&b);
    EXPECT_EQ(J.payload(&b), nullptr);
    EXPECT_EQ(J.size(&b), 0);
  });
}
#endif

#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
// Copies a full chunk, whatever the fill level, because size() on a ring gives the chunk size.
// Callers check first that at least one chunk has been appended.
std::string chunk(AustBuffer* b) {
  return std::string(static_cast<const char*>(J.payload(b)), static_cast<size_t>(J.size(b)));
}

TEST_F(BufferTest, AReframeRingHandsOutChunksAsTheyFillAndRefusesAnAppendWithoutRoom) {
  run_audio([this] {
    ReframeBuffer b;
    EXPECT_EQ(b.getType(), BUF_REFRAME);
    // Three chunks of 4 bytes make 12 bytes of storage.
    ASSERT_EQ(b.create(4, 3), 0u);
    EXPECT_EQ(J.size(&b), 4);
    EXPECT_EQ(J.require(&b, 4), nullptr);
    ASSERT_EQ(b.append("ABCDEFGHIJ", 10), 0u);
    EXPECT_EQ(b.getUsedSize(), 10u);
    EXPECT_EQ(chunk(&b), "ABCD");
    J.release(&b);
    // A release drops exactly one chunk, so 10 bytes become 6 and the read position moves on to
    // EFGH.
    EXPECT_EQ(b.getUsedSize(), 6u);
    EXPECT_EQ(chunk(&b), "EFGH");
    ASSERT_EQ(b.append("KLmnop", 6), 0u);  // bytes 10 and 11, then 0 to 3
    EXPECT_EQ(b.getUsedSize(), 12u);
    // With all 12 bytes in use even one more is refused, and a refused append stores nothing.
    EXPECT_EQ(b.append("x", 1), 0x030000E2u);
    EXPECT_EQ(b.getUsedSize(), 12u);
    J.release(&b);
    // This chunk joins IJ from the first append with KL from the second: chunk borders do not
    // depend on how the data was appended.
    EXPECT_EQ(chunk(&b), "IJKL");
    J.release(&b);
    EXPECT_EQ(chunk(&b), "mnop");  // the wrapped bytes, whole at the start
    EXPECT_EQ(b.getUsedSize(), 4u);
    EXPECT_EQ(log(), Lines({"[REFRAME] append buffer doesn't have enough memory"}));
  });
}

TEST_F(BufferTest, ChunksOfAReframeRingContinueTheStreamAcrossManyWraps) {
  run_audio([] {
    ReframeBuffer b;
    ASSERT_EQ(b.create(6, 4), 0u);
    // Appends of varying size; each chunk taken as soon as it is whole.
    std::string sent, taken;
    uint8_t next = 0;
    // At most 5 bytes are left over before each append and the longest is 18, so at most 23 of the
    // 24 bytes are needed and no append is refused.
    for (uint32_t n : {5u, 1u, 7u, 11u, 3u, 9u, 13u, 2u, 17u, 4u, 6u, 8u, 10u, 12u, 14u, 16u, 18u, 5u, 1u}) {
      std::string data;
      for (uint32_t i = 0; i < n; i++) {
        // The letters repeat after 26 bytes and the ring after 24, so a byte left from the
        // previous lap differs from the one expected in its place. The lengths add up to 162, so
        // next does not overflow.
        data.push_back(static_cast<char>('A' + next++ % 26));
      }
      ASSERT_EQ(b.append(data.data(), n), 0u);
      sent += data;
      while (b.getUsedSize() >= 6u) {
        taken += chunk(&b);
        J.release(&b);
      }
    }
    EXPECT_GT(sent.size(), 6u * 4u * 5u);  // the ring wrapped several times
    EXPECT_EQ(taken, sent.substr(0, sent.size() - sent.size() % 6u));
  });
}

TEST_F(BufferTest, AOneChunkRingReadsWithinItsStorageAndAReleaseBeyondWhatIsUsedIsRefused) {
  run_audio([] {
    const size_t before = heap_counts().scheduler_free;
    {
      ReframeBuffer b;
      ASSERT_EQ(b.create(8, 1), 0u);
      void* start = J.payload(&b);
      for (const char* frame : {"01234567", "abcdefgh", "ABCDEFGH"}) {
        ASSERT_EQ(b.append(frame, 8), 0u);
        EXPECT_EQ(b.append("z", 1), 0x030000E2u);
        EXPECT_EQ(chunk(&b), frame);
        J.release(&b);
        // With a single chunk the read position must return to the start on every release;
        // otherwise the payload would point just past the 8 bytes of storage.
        EXPECT_EQ(J.payload(&b), start);
        EXPECT_EQ(b.getUsedSize(), 0u);
      }
      J.release(&b);  // nothing appended: refused
      EXPECT_EQ(b.getUsedSize(), 0u);
      ASSERT_EQ(b.append("0123", 4), 0u);
      J.release(&b);  // less than a chunk: refused
      // Taking 8 from the 4 bytes in use would bring the count below zero, so the partial chunk
      // stays until it is filled.
      EXPECT_EQ(b.getUsedSize(), 4u);
    }
    EXPECT_EQ(heap_counts().scheduler_free, before);
  });
}

TEST_F(BufferTest, AReframeBufferRefusesBadArgumentsAndACreateReplacesTheRing) {
  run_audio([this] {
    const size_t before = heap_counts().scheduler_free;
    {
      ReframeBuffer b;
      // Before create there is no ring: size and used size give 0 and append gives an error, each
      // with a log line, while the release below is ignored silently.
      EXPECT_EQ(J.size(&b), 0);
      EXPECT_EQ(b.getUsedSize(), 0u);
      EXPECT_EQ(b.append("ab", 2), 0x030000E1u);
      J.release(&b);
      EXPECT_EQ(b.create(0, 3), 0x030000E0u);
      EXPECT_EQ(b.create(4, 0), 0x030000E0u);
      ASSERT_EQ(b.create(4, 3), 0u);
      EXPECT_EQ(b.append(nullptr, 2), 0x030000E1u);
      EXPECT_EQ(b.append("ab", 0), 0x030000E1u);
      const size_t one_ring = heap_counts().scheduler_free;
      ASSERT_EQ(b.create(4, 3), 0u);  // the first ring went back
      EXPECT_EQ(heap_counts().scheduler_free, one_ring);
      EXPECT_EQ(b.create(60000, 3), 0x030000E0u);
      hooks().malloc_failed = 0;
      // The old ring was given up before the 180000 bytes were asked for, so after the failed
      // create the buffer has no ring at all and reports size 0.
      EXPECT_EQ(J.size(&b), 0);
    }
    EXPECT_EQ(heap_counts().scheduler_free, before);
    EXPECT_EQ(log(), Lines({"[REFRAME] get buffer size failed", "[REFRAME] get used buffer size failed",
                            "[REFRAME] append buffer failed", "[REFRAME] creat buffer failed",
                            "[REFRAME] creat buffer failed", "[REFRAME] append buffer failed",
                            "[REFRAME] append buffer failed", "[REFRAME] Mem allocate failed, size 180000",
                            "[REFRAME] creat buffer failed", "[REFRAME] get buffer size failed"}));
  });
}
#endif

}  // namespace
