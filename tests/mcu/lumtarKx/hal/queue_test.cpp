// HAL queue: full, empty, wrap, in-place entries.
#include <cstring>

#include "board_fixture.h"
#include "cpu/cpu.h"
#include "zv_hal_queue.h"

namespace {

using zv_test::BoardTest;

// Checks a ring queue of 8-byte entries over a 64-byte buffer, which therefore holds eight. The
// fixture initialises a fresh queue for each test, and the test bodies compare the returned flags
// with the queue's length and its read and write indexes, which count bytes, not entries. Passing
// a null pointer moves an index without copying, so callers can fill or read the buffer directly.
struct Entry {
  uint32_t ptr;
  uint32_t len;
};

class QueueTest : public BoardTest {
 protected:
  uint8_t storage[64] = {};
  zv_hal_queue_t q{};
  void SetUp() override { zv_hal_queue_init(&q, storage, sizeof(Entry), sizeof storage); }
};

TEST_F(QueueTest, HoldsExactlyCapacityOverItemSize) {
  run_ok([&] {
    for (uint32_t i = 0; i < 8; ++i) {
      Entry e{i, i * 10};
      ASSERT_TRUE(zv_hal_queue_item_add(&q, &e, 1));
    }
    Entry extra{99, 99};
    EXPECT_FALSE(zv_hal_queue_item_add(&q, &extra, 1));
    EXPECT_EQ(q.ui32Length, 64u);
    // Eight adds of 8 bytes bring the index to 64, which wraps to 0. It now equals the read index,
    // as in an empty queue, so only the length tells full from empty.
    EXPECT_EQ(q.ui32WriteIndex, 0u);
    EXPECT_TRUE(zv_hal_queue_item_add(&q, &extra, 0));  // nothing to add
    Entry out[8];
    EXPECT_TRUE(zv_hal_queue_item_get(&q, out, 8));
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(out[i].ptr, i);
    }
    EXPECT_FALSE(zv_hal_queue_item_get(&q, out, 1));
    EXPECT_EQ(__get_PRIMASK(), 0u);
  });
}

TEST_F(QueueTest, RefusalsChangeNothing) {
  run_ok([&] {
    Entry e[3] = {{1, 1}, {2, 2}, {3, 3}};
    ASSERT_TRUE(zv_hal_queue_item_add(&q, e, 3));
    // Zeroed so that the check on out[0] proves a refused get copies nothing, not even the three
    // entries it could supply.
    Entry out[4] = {};
    EXPECT_FALSE(zv_hal_queue_item_get(&q, out, 4));
    EXPECT_EQ(q.ui32Length, 24u);
    EXPECT_EQ(q.ui32ReadIndex, 0u);
    EXPECT_EQ(out[0].ptr, 0u);
    Entry many[6] = {};
    // With 24 of 64 bytes used, five entries would fit; six are refused as a whole.
    EXPECT_FALSE(zv_hal_queue_item_add(&q, many, 6));
    EXPECT_EQ(q.ui32WriteIndex, 24u);
    // A count whose byte size wraps 32 bits is refused, not taken as small.
    EXPECT_FALSE(zv_hal_queue_item_add(&q, nullptr, 0x20000001u));
    // 0x20000001 x 8 is 8 in 32 bits, which the 24 stored bytes would satisfy.
    EXPECT_FALSE(zv_hal_queue_item_get(&q, nullptr, 0x20000001u));
    EXPECT_EQ(q.ui32Length, 24u);
  });
}

TEST_F(QueueTest, WrapsAndKeepsOrder) {
  run_ok([&] {
    uint32_t next_in = 0, next_out = 0;
    for (int round = 0; round < 20; ++round) {
      for (int k = 0; k < 5; ++k) {
        Entry e{next_in, ~next_in};
        ASSERT_TRUE(zv_hal_queue_item_add(&q, &e, 1));
        ++next_in;
      }
      for (int k = 0; k < 5; ++k) {
        Entry e{};
        ASSERT_TRUE(zv_hal_queue_item_get(&q, &e, 1));
        ASSERT_EQ(e.ptr, next_out);
        ASSERT_EQ(e.len, ~next_out);
        ++next_out;
      }
    }
    EXPECT_EQ(q.ui32Length, 0u);
    // 100 entries are 800 bytes, twelve laps of 64 plus 32, so both indexes stop at 32.
    EXPECT_EQ(q.ui32ReadIndex, q.ui32WriteIndex);
  });
}

TEST_F(QueueTest, EntriesWrittenAndReadInPlace) {
  run_ok([&] {
    Entry in_place{0xAB, 0xCD};
    std::memcpy(q.pui8Data + q.ui32WriteIndex, &in_place, sizeof in_place);
    ASSERT_TRUE(zv_hal_queue_item_add(&q, nullptr, 1));  // commit
    Entry seen;
    std::memcpy(&seen, q.pui8Data + q.ui32ReadIndex, sizeof seen);
    EXPECT_EQ(seen.ptr, 0xABu);
    ASSERT_TRUE(zv_hal_queue_item_get(&q, nullptr, 1));  // drop after reading in place
    EXPECT_EQ(q.ui32Length, 0u);
    EXPECT_EQ(q.ui32ReadIndex, 8u);
  });
}

}  // namespace
