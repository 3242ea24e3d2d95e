// The kernel heap (first fit, coalescing, alignment, statistics, exhaustion)
// and the stack measures of tasks.
#include <string.h>

#include <string>
#include <vector>

#include "kernel_fixture.h"

namespace {

using zv_test::hooks;
using zv_test::KernelTest;

class HeapTest : public KernelTest {};

TEST_F(HeapTest, EachImageHasItsHeapSize) {
  const std::string image = ZV_IMAGE_NAME;
  const size_t expected = image == "cis_acceptor_fw" ? 65536 : image == "dualmode_media_fw" ? 122880 : 98304;
  EXPECT_EQ((size_t)configTOTAL_HEAP_SIZE, expected);
  run_kernel([expected] {
    // Everything is free but what the kernel took: 8 bytes of end marker and
    // the blocks (header included) of the three tasks and the timer queue.
    EXPECT_LT(xPortGetFreeHeapSize(), expected);
    EXPECT_GT(xPortGetFreeHeapSize(), expected - 8 * 1024);
  });
}

TEST_F(HeapTest, BlocksAreAlignedAndDistinct) {
  run_kernel([] {
    std::vector<uint8_t*> blocks;
    for (size_t size = 1; size <= 40; size++) {
      auto* p = static_cast<uint8_t*>(pvPortMalloc(size));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << size;
      memset(p, static_cast<int>(size), size);
      blocks.push_back(p);
    }
    for (size_t i = 0; i < blocks.size(); i++) {
      for (size_t j = 0; j <= i; j++) {
        EXPECT_EQ(blocks[i][j], i + 1) << "block " << i << " overwritten";
      }
    }
    for (uint8_t* p : blocks) {
      vPortFree(p);
    }
  });
}

TEST_F(HeapTest, FreedNeighboursMergeAndTheFirstFitIsTaken) {
  run_kernel([] {
    const size_t free0 = xPortGetFreeHeapSize();
    void* a = pvPortMalloc(1000);
    void* b = pvPortMalloc(1000);
    void* c = pvPortMalloc(1000);
    void* guard = pvPortMalloc(16);
    ASSERT_TRUE(a && b && c && guard);
    EXPECT_EQ(free0 - xPortGetFreeHeapSize(), 3 * 1008u + 24u);  // header and rounding
    vPortFree(b);
    EXPECT_EQ(pvPortMalloc(900), b);  // the first hole that fits, split
    // Freed out of order, a, b and c become one block again.
    vPortFree(a);
    vPortFree(c);
    vPortFree(b);
    void* big = pvPortMalloc(3000);
    EXPECT_EQ(big, a);
    vPortFree(big);
    vPortFree(guard);
    EXPECT_EQ(xPortGetFreeHeapSize(), free0);
    EXPECT_LE(xPortGetMinimumEverFreeHeapSize(), free0 - 3 * 1008u - 24u);
  });
}

TEST_F(HeapTest, ExhaustionReturnsNullAndCallsTheHook) {
  run_kernel([] {
    std::vector<void*> blocks;
    for (;;) {
      void* p = pvPortMalloc(4096);
      if (p == nullptr) {
        break;
      }
      blocks.push_back(p);
    }
    EXPECT_EQ(hooks().malloc_failed, 1);
    EXPECT_LT(xPortGetFreeHeapSize(), 4096u + 8u);
    EXPECT_EQ(xPortGetMinimumEverFreeHeapSize(), xPortGetFreeHeapSize());
    // Out of heap, a task cannot be created, and nothing is left allocated.
    const size_t left = xPortGetFreeHeapSize();
    EXPECT_EQ(xTaskCreate([](void*) {}, "Late", 1024, nullptr, 1, nullptr), errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY);
    EXPECT_EQ(xPortGetFreeHeapSize(), left);
    EXPECT_EQ(pvPortMalloc(static_cast<size_t>(-1)), nullptr);  // no wrap of the size arithmetic
    EXPECT_EQ(pvPortMalloc(0), nullptr);                        // not an exhaustion
    EXPECT_EQ(hooks().malloc_failed, 3);
    for (void* p : blocks) {
      vPortFree(p);
    }
    hooks().malloc_failed = 0;
  });
}

TEST_F(HeapTest, FreeingABlockTwiceIsAnAssertion) {
  std::string msg = assert_message([] {
    void* p = pvPortMalloc(32);
    vPortFree(p);
    vPortFree(p);
  });
  EXPECT_NE(msg.find("kBlockAllocatedBit"), std::string::npos) << msg;
}

// ---- stacks ----------------------------------------------------------------------

TaskHandle_t g_shallow;
TaskHandle_t g_deep;

// Touches about bytes of the calling task's stack.
__attribute__((noinline)) void use_stack(size_t bytes) {
  volatile char* buf = static_cast<volatile char*>(__builtin_alloca(bytes));
  for (size_t i = 0; i < bytes; i += 64) {
    buf[i] = 1;
  }
}

TEST_F(HeapTest, AStackHighWaterMarkFallsWithTheStackUsed) {
  run_kernel([] {
    ASSERT_EQ(xTaskCreate([](void*) { vTaskSuspend(nullptr); }, "Shallow", 512, nullptr, 3, &g_shallow), pdPASS);
    ASSERT_EQ(xTaskCreate(
                  [](void*) {
                    use_stack(24 * 1024);
                    vTaskSuspend(nullptr);
                  },
                  "Deep", 512, nullptr, 3, &g_deep),
              pdPASS);
    const UBaseType_t shallow = uxTaskGetStackHighWaterMark(g_shallow);
    const UBaseType_t deep = uxTaskGetStackHighWaterMark(g_deep);
    EXPECT_LE(shallow, 512u);
    EXPECT_GT(shallow, 400u);
    // 24 KB of host stack stand for 24 KB / 128 = 192 words.
    EXPECT_LT(deep, shallow - 150);
    EXPECT_GT(uxTaskGetStackHighWaterMark(nullptr), 0u);
    vTaskDelete(g_shallow);
    vTaskDelete(g_deep);
  });
}

TEST_F(HeapTest, AStackOverrunIsReportedAtTheNextSwitch) {
  run_kernel([] {
    ASSERT_EQ(xTaskCreate(
                  [](void*) {
                    use_stack(40 * 1024);  // 256 words stand for 32 KB of host stack
                    vTaskSuspend(nullptr);
                  },
                  "Greedy", 256, nullptr, 3, &g_deep),
              pdPASS);
    EXPECT_EQ(hooks().stack_overflows, std::vector<std::string>({"Greedy"}));
    EXPECT_EQ(uxTaskGetStackHighWaterMark(g_deep), 0u);
    hooks().stack_overflows.clear();
    vTaskDelete(g_deep);
  });
}

}  // namespace
