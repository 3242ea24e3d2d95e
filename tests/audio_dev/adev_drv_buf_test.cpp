// DMA ping-pong placement and the interrupt/task handshake: the three areas
// in the shared section in their order, sizes padded to 64 and starts
// aligned to 32 with their log lines, arrays too small or outside the
// shared section refused, the placed region zeroed and cleaned, and every
// transition of both sides of the handshake.
#include <algorithm>
#include <cstring>

#include "adev_drv_buf.h"
#include "adev_fixture.h"
#include "hw/memory.h"
#include "sim/models/cache.h"

namespace {

using adev_test::AdevTest;

// The cast goes through uintptr_t because a pointer cannot be cast directly to a narrower integer
// on a 64-bit host. The 32-bit result compares directly with the addr field of a descriptor.
uint32_t addr_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

TEST(AdevDmaAreas, ThreeAlignedAreasInTheSharedSectionInOrder) {
  EXPECT_EQ(sizeof dma_rx_buf, 7680u);
  // Checking the first array is enough: 7680 is 240 x 32, so arrays laid end to end keep the same
  // alignment.
  EXPECT_EQ(addr_of(dma_rx_buf) % 32u, 0u);
  EXPECT_EQ(addr_of(dma_tx_buf), addr_of(dma_rx_buf) + 7680u);
  EXPECT_EQ(addr_of(dma_buf), addr_of(dma_tx_buf) + 7680u);
  EXPECT_GE(addr_of(dma_rx_buf), zv_mem_shared_begin());
  // The end of the shared section is exclusive, so the last area may finish exactly on it.
  EXPECT_LE(addr_of(dma_buf) + 7680u, zv_mem_shared_end());
}

TEST_F(AdevTest, PlacementPadsAlignsZeroesAndCleans) {
  struct Case {
    const char* what;
    uint32_t width, samples;
    uint32_t data_size, size;
    bool padded_log;
  };
  // data_size covers both halves: samples x slot bytes x 2, with a 24-bit slot taking 4 bytes. So
  // 10 samples give 10 x 4 x 2 = 80, padded to 128, and 200 one-byte samples give 400, padded to
  // 448 (7 x 64).
  const Case cases[] = {
      {"16-bit slots, 2 x 160", 16, 320, 1280, 1280, false},
      {"32-bit slots, 2 x 120", 32, 240, 1920, 1920, false},
      {"24-bit slots, 1 x 10", 24, 10, 80, 128, true},
      {"8-bit slots, 2 x 100", 8, 200, 400, 448, true},
  };
  run_adev([&] {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      // The fill is non-zero so that the zeroing shows, and so that the byte just past the region
      // reveals a write that runs over.
      std::memset(dma_rx_buf, 0xAA, sizeof dma_rx_buf);
      // Emptied just before the placement, so the ranges read back below come from this call
      // alone.
      board.cpu().clear_cache_ops();
      adev_drv_buf_t* b = adev_drv_buf_alloc_static(k.width, k.samples, dma_rx_buf, sizeof dma_rx_buf);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->data_size, k.data_size);
      EXPECT_EQ(b->size, k.size);
      EXPECT_EQ(b->addr, addr_of(dma_rx_buf));
      EXPECT_EQ(b->priv, 0u);
      const auto* bytes = reinterpret_cast<const uint8_t*>(dma_rx_buf);
      EXPECT_EQ(std::count(bytes, bytes + k.size, 0), static_cast<long>(k.size));
      EXPECT_EQ(bytes[k.size], 0xAA);  // nothing beyond the region
      const auto ranges = sim::cache_ranges(board.cpu().cache_ops());
      ASSERT_EQ(ranges.size(), 1u);
      EXPECT_EQ(ranges[0].kind, sim::CacheOpKind::DCleanLine);
      EXPECT_EQ(ranges[0].begin, b->addr);
      // The clean reaches to the padded size, not just data_size, since the padding was zeroed
      // too.
      EXPECT_EQ(ranges[0].end, b->addr + k.size);
      adev_drv_buf_free(b);
    }
    // A start off the 32-byte grid is moved up; the bytes skipped count
    // against the array.
    uint32_t* off = dma_rx_buf + 1;
    // The start is 4 bytes in, so 28 are skipped and 7676 - 28 = 7648 remain. 2 x 476 samples need
    // 952 x 4 x 2 = 7616 bytes, already a multiple of 64, and fit.
    adev_drv_buf_t* b = adev_drv_buf_alloc_static(32, 2 * 476, off, sizeof dma_rx_buf - 4u);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->addr, addr_of(dma_rx_buf) + 32u);
    EXPECT_EQ(b->size, 7616u);
    adev_drv_buf_free(b);
    // One more sample per channel needs 7632 bytes, which would fit in 7648; it is the padded
    // size, 7680, that is refused.
    b = adev_drv_buf_alloc_static(32, 2 * 477, off, sizeof dma_rx_buf - 4u);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->addr, 0u);  // 7680 bytes no longer fit after the 28 skipped
    adev_drv_buf_free(b);
  });
  EXPECT_TRUE(logged("[ADEV] PINGPONG size[80] must be multiple of 64, auto align to 128\r\n"));
  char line[160];
  // The expected line is built at run time because the array's address is not a fixed number.
  std::snprintf(line, sizeof line,
                "[ADEV] The static buffer address 0x%x is not aligned to 32, auto align to 0x%x\r\n",
                addr_of(dma_rx_buf) + 4u, addr_of(dma_rx_buf) + 32u);
  EXPECT_TRUE(logged(line));
}

TEST_F(AdevTest, PlacementRefusesTooSmallOrForeignArrays) {
  // Aligned and, at 256 bytes, larger than the 64 requested from it below, so only its location
  // can be the reason for the refusal.
  alignas(32) static uint32_t outside[64];  // ordinary data, not the shared section
  run_adev([&] {
    adev_drv_buf_t* b = adev_drv_buf_alloc_static(32, 1000, dma_tx_buf, sizeof dma_tx_buf);
    // A refusal still returns a descriptor, with addr and size 0. A caller has to test addr, not
    // just the pointer, and still has to free the descriptor.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->addr, 0u);
    EXPECT_EQ(b->size, 0u);
    adev_drv_buf_free(b);
    b = adev_drv_buf_alloc_static(16, 16, outside, sizeof outside);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->addr, 0u);
    EXPECT_EQ(b->size, 0u);
    adev_drv_buf_free(b);
    adev_drv_buf_free(nullptr);
  });
  EXPECT_TRUE(logged(
      "[ADEV] allocate_align_buf_static fail, static buffer size 7680 is not enough for aligned size 8000\r\n"));
  char line[160];
  std::snprintf(line, sizeof line,
                "[ADEV] allocate_align_buf_static fail, buffer address 0x%x is out of range [0x%x, 0x%x]\r\n",
                addr_of(outside), static_cast<unsigned>(zv_mem_shared_begin()),
                static_cast<unsigned>(zv_mem_shared_end() - 1u));
  EXPECT_TRUE(logged(line));
}

TEST(AdevHandshake, EveryTransitionOfBothSides) {
  struct Step {
    bool interrupt;  // else the task side
    adev_drv_buf_state_t before, after;
    adev_drv_buf_result_t result;
  };
  // A completion leads to READY from each state listed, and its result tells what it found there.
  // The task side moves READY to COMPLETE and COMPLETE to WAIT, then stays in WAIT until a
  // completion. The value 7 is no named state: the interrupt resets it to READY, the task leaves
  // it alone.
  const Step steps[] = {
      {true, ADEV_DRV_BUF_STATE_READY, ADEV_DRV_BUF_STATE_READY, ADEV_BUF_UNDER_RUN},
      {true, ADEV_DRV_BUF_STATE_COMPLETE, ADEV_DRV_BUF_STATE_READY, ADEV_BUF_OK},
      {true, ADEV_DRV_BUF_STATE_WAIT, ADEV_DRV_BUF_STATE_READY, ADEV_BUF_WAIT_FOR_ACCESS},
      {true, static_cast<adev_drv_buf_state_t>(7), ADEV_DRV_BUF_STATE_READY, ADEV_BUF_OK},
      {false, ADEV_DRV_BUF_STATE_READY, ADEV_DRV_BUF_STATE_COMPLETE, ADEV_BUF_OK},
      {false, ADEV_DRV_BUF_STATE_COMPLETE, ADEV_DRV_BUF_STATE_WAIT, ADEV_BUF_WAIT_FOR_INTERRUPT},
      {false, ADEV_DRV_BUF_STATE_WAIT, ADEV_DRV_BUF_STATE_WAIT, ADEV_BUF_OVER_RUN},
      {false, static_cast<adev_drv_buf_state_t>(7), static_cast<adev_drv_buf_state_t>(7), ADEV_BUF_OK},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.interrupt ? "interrupt" : "task") << " from " << int(s.before));
    // A fresh copy per row keeps the rows independent of their order.
    adev_drv_buf_state_t state = s.before;
    adev_drv_buf_result_t r = s.interrupt ? adev_drv_buf_state_interrupt_arrive(&state)
                                          : adev_drv_buf_state_data_access(&state);
    EXPECT_EQ(r, s.result);
    EXPECT_EQ(state, s.after);
  }
  // A reader ahead of the DMA: take, too early (wait), the completion calls
  // it back, take again.
  adev_drv_buf_state_t state = ADEV_DRV_BUF_STATE_READY;
  // READY is also the starting state, so the first access succeeds before any completion.
  EXPECT_EQ(adev_drv_buf_state_data_access(&state), ADEV_BUF_OK);
  EXPECT_EQ(adev_drv_buf_state_data_access(&state), ADEV_BUF_WAIT_FOR_INTERRUPT);
  EXPECT_EQ(adev_drv_buf_state_data_access(&state), ADEV_BUF_OVER_RUN);
  EXPECT_EQ(adev_drv_buf_state_interrupt_arrive(&state), ADEV_BUF_WAIT_FOR_ACCESS);
  EXPECT_EQ(adev_drv_buf_state_data_access(&state), ADEV_BUF_OK);
  // Two completions without a read.
  EXPECT_EQ(adev_drv_buf_state_interrupt_arrive(&state), ADEV_BUF_OK);
  // The state was still READY, so the earlier half was never taken. It stays READY, and the next
  // access would succeed.
  EXPECT_EQ(adev_drv_buf_state_interrupt_arrive(&state), ADEV_BUF_UNDER_RUN);
  EXPECT_EQ(state, ADEV_DRV_BUF_STATE_READY);
}

}  // namespace
