// The host stack's heaps, kernel events, deferred jobs and buffers on the
// simulated core (they mask interrupts), without the scheduler.
#include <cstring>
#include <vector>

#include "board_fixture.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include "co_buf.h"
#include "ke_event.h"
#include "ke_mem.h"
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "prf.h"

// The application's mapping, as the BR/EDR images have it for the HFP unit.
extern "C" uint8_t prf_id_get(uint8_t api_id) { return api_id == TASK_ID_HFP_HF ? PRF_ID_HFP_HF : PRF_ID_INVALID; }
#endif

namespace {

using zv_test::BoardTest;

// Checks the heaps through their byte counts, and the events and jobs through the order in which
// handlers append to a shared list. A test body first calls ke_mem_init or ke_event_init, because
// the counts and pending bits it compares start from an empty state. The buffer tests build on the
// heap ones: a co_buf is a block of the KE_MEM_KE_MSG heap, so ke_mem_used shows whether its last
// release gave the memory back. Expected sizes rest on an 8-byte block header and on rounding up
// to 8 bytes.
class HostKernelTest : public BoardTest {};

TEST_F(HostKernelTest, HeapRunsDryThenServesAgainOnceBlocksAreFreed) {
  run_ok([] {
    ke_mem_init();
    for (uint8_t heap : {KE_MEM_ENV, KE_MEM_KE_MSG, KE_MEM_PROFILE}) {
      std::vector<void*> blocks;
      // Allocates until the heap refuses, so what is left at the end is less than one more
      // 112-byte block.
      while (void* p = ke_malloc_user(100, heap)) {
        EXPECT_TRUE(ke_is_in_heap(heap, p));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        std::memset(p, 0xA5, 100);  // the whole block is usable (ASan would see an overrun)
        blocks.push_back(p);
      }
      // 100 bytes round up to 104, plus the 8-byte header.
      EXPECT_EQ(blocks.size(), ke_mem_size(heap) / 112);
      EXPECT_EQ(ke_malloc_user(ke_mem_size(heap), heap), nullptr);
      // Freed in a scattered order, the blocks merge back into one.
      for (size_t i = 0; i < blocks.size(); i += 2) {
        // Freeing the even blocks first leaves gaps with used neighbours, so little can merge yet.
        // The odd blocks freed next have to join the free space on both sides.
        ke_free(blocks[i]);
      }
      for (size_t i = 1; i < blocks.size(); i += 2) {
        ke_free(blocks[i]);
      }
      EXPECT_EQ(ke_mem_used(heap), 0u);
      // The largest request a heap can serve is its size less one header. It succeeds only if the
      // free space is a single block again, which a used count of 0 alone would not prove.
      void* whole = ke_malloc_user(ke_mem_size(heap) - 8, heap);
      EXPECT_NE(whole, nullptr);
      ke_free(whole);
    }
  });
}

// Under AddressSanitizer only the bytes asked for of an allocated block are
// addressable: an overrun into the rounding, the next block's header or a
// free block, and a use after the free, are reported.
TEST_F(HostKernelTest, OnlyTheBytesAskedForOfAKitBlockAreAddressable) {
#if defined(__SANITIZE_ADDRESS__)
  run_ok([] {
    ke_mem_init();
    auto poisoned = [](const void* p) { return __asan_address_is_poisoned(p) != 0; };
    for (uint8_t heap : {KE_MEM_ENV, KE_MEM_KE_MSG, KE_MEM_PROFILE}) {
      // 13 is not a multiple of 8, so this block has 3 bytes of rounding to check, while the
      // 8-byte one has none and ends right at the free space.
      auto* a = static_cast<uint8_t*>(ke_malloc_user(13, heap));
      auto* b = static_cast<uint8_t*>(ke_malloc_user(8, heap));
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(b, a + 16 + 8);  // 13 rounds up to 16, then b's header
      EXPECT_FALSE(poisoned(a));
      EXPECT_FALSE(poisoned(a + 12));
      EXPECT_TRUE(poisoned(a + 13));  // the rounding
      EXPECT_TRUE(poisoned(a + 16));  // b's header
      EXPECT_TRUE(poisoned(b - 1));
      EXPECT_FALSE(poisoned(b + 7));
      EXPECT_TRUE(poisoned(b + 8));  // the free rest of the heap
      ke_free(a);
      EXPECT_TRUE(poisoned(a));
      // A new block in the old place is addressable again, as far as asked.
      auto* c = static_cast<uint8_t*>(ke_malloc_user(16, heap));
      // The request for 16 bytes fits exactly into the gap a left (13 rounded up to 16), and the
      // heap takes that gap before the free space behind b.
      ASSERT_EQ(c, a);
      EXPECT_FALSE(poisoned(c + 15));
      EXPECT_TRUE(poisoned(c + 16));
      ke_free(b);
      ke_free(c);
      EXPECT_EQ(ke_mem_used(heap), 0u);
    }
    // A reset heap forgets its blocks: none of them is addressable.
    auto* p = static_cast<uint8_t*>(ke_malloc_user(32, KE_MEM_PROFILE));
    ASSERT_NE(p, nullptr);
    // p is deliberately not freed: the reset alone has to make it unaddressable.
    app_rwip_profile_heap_reset();
    EXPECT_TRUE(poisoned(p));
  });
#else
  GTEST_SKIP() << "no AddressSanitizer in this build";
#endif
}

TEST_F(HostKernelTest, HighWaterMarkKeepsTheMostEverUsed) {
  run_ok([] {
    ke_mem_init();
    // The mark outlives ke_mem_init, as the end of this test checks, so reading 0 here also needs
    // a start without marks from earlier use.
    EXPECT_EQ(ke_mem_max_used(KE_MEM_ENV), 0u);
    void* a = ke_malloc_user(100, KE_MEM_ENV);
    void* b = ke_malloc_user(100, KE_MEM_ENV);
    ke_free(a);
    EXPECT_EQ(ke_mem_used(KE_MEM_ENV), 112u);
    // Both blocks were held at once: 2 * (104 + 8) = 224. Freeing a lowers the use to 112 but not
    // the mark.
    EXPECT_EQ(ke_mem_max_used(KE_MEM_ENV), 224u);
    void* c = ke_malloc_user(16, KE_MEM_ENV);
    EXPECT_EQ(ke_mem_max_used(KE_MEM_ENV), 224u);  // 136 bytes now, below the mark
    ke_free(b);
    ke_free(c);
    void* p = ke_malloc_user(200, KE_MEM_PROFILE);
    (void)p;
    // Neither the profile reset nor a new ke_mem_init may lower a mark: the profile heap keeps 200
    // + 8 = 208.
    app_rwip_profile_heap_reset();
    ke_mem_init();
    EXPECT_EQ(ke_mem_max_used(KE_MEM_PROFILE), 208u);
    EXPECT_EQ(ke_mem_max_used(KE_MEM_ENV), 224u);
    EXPECT_EQ(ke_mem_max_used(KE_MEM_KE_MSG), 0u);
    // KE_MEM_BLOCK_MAX is no heap, and asking for its mark gives 0.
    EXPECT_EQ(ke_mem_max_used(KE_MEM_BLOCK_MAX), 0u);
  });
}

TEST_F(HostKernelTest, BadRequestsGetNull) {
  run_ok([] {
    ke_mem_init();
    EXPECT_EQ(ke_malloc_user(0, KE_MEM_ENV), nullptr);
    EXPECT_EQ(ke_malloc_user(16, KE_MEM_BLOCK_MAX), nullptr);
    EXPECT_EQ(ke_malloc_user(ke_mem_size(KE_MEM_ENV) + 1, KE_MEM_ENV), nullptr);
  });
}

TEST_F(HostKernelTest, ProfileHeapResetFreesItsBlocksOnly) {
  run_ok([] {
    ke_mem_init();
    void* env = ke_malloc_user(64, KE_MEM_ENV);
    // The pointers are dropped on purpose, since the reset has to reclaim blocks nobody frees.
    while (ke_malloc_user(200, KE_MEM_PROFILE) != nullptr) {
    }
    EXPECT_NE(ke_mem_used(KE_MEM_PROFILE), 0u);
    app_rwip_profile_heap_reset();
    EXPECT_EQ(ke_mem_used(KE_MEM_PROFILE), 0u);
    EXPECT_NE(ke_malloc_user(ke_mem_size(KE_MEM_PROFILE) - 8, KE_MEM_PROFILE), nullptr);
    // The environment block is untouched by the reset: 64 bytes plus the 8-byte header.
    EXPECT_EQ(ke_mem_used(KE_MEM_ENV), 72u);
    ke_free(env);
  });
}

TEST_F(HostKernelTest, FreeingTwiceOrAForeignPointerStops) {
  EXPECT_NE(assert_message([] {
              ke_mem_init();
              void* p = ke_malloc_user(8, KE_MEM_KE_MSG);
              ke_free(p);
              ke_free(p);
            }).find("not allocated"),
            std::string::npos);
  EXPECT_NE(assert_message([] {
              static uint8_t elsewhere[16];
              ke_mem_init();
              // The offset of 8 keeps the place where a block header would lie inside the array.
              ke_free(elsewhere + 8);
            }).find("from no heap"),
            std::string::npos);
}

// Ids in the order their handlers ran. It is global because the handlers are lambdas without
// captures, and the tests using it clear it first.
std::vector<int> g_ran;

TEST_F(HostKernelTest, EventsRunLowestFirstUntilTheirHandlerClearsThem) {
  run_ok([] {
    ke_event_init();
    g_ran.clear();
    // Registered before event 0, so that the order seen later comes from the event numbers and not
    // from the registration.
    ASSERT_EQ(ke_event_callback_set(KE_EVENT_APP_2, [] { g_ran.push_back(2); ke_event_clear(KE_EVENT_APP_2); }),
              KE_EVENT_OK);
    ASSERT_EQ(ke_event_callback_set(KE_EVENT_APP_0, [] { g_ran.push_back(0); }), KE_EVENT_OK);
    EXPECT_EQ(ke_event_callback_set(KE_EVENT_MAX, [] {}), KE_EVENT_FAIL);
    EXPECT_EQ(ke_event_callback_set(KE_EVENT_APP_1, nullptr), KE_EVENT_FAIL);
    ke_event_set(KE_EVENT_APP_2);
    ke_event_set(KE_EVENT_APP_0);
    // One bit per pending event: bits 0 and 2 give 1 + 4 = 5.
    EXPECT_EQ(ke_event_get_all(), 0x5u);
    // One pass runs a pending event once. Event 0 stays set after its handler, yet 2 still gets
    // its turn and the call returns.
    ke_event_schedule();
    EXPECT_EQ(g_ran, (std::vector<int>{0, 2}));
    // Event 0's handler left it set: it runs again; 2 does not.
    ke_event_schedule();
    EXPECT_EQ(g_ran, (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(ke_event_get(KE_EVENT_APP_0), 1u);
    // Event 0 is still pending here, as its handler never clears it; the flush drops it.
    ke_event_flush();
    EXPECT_EQ(ke_event_get_all(), 0u);
    // An event without a handler is dropped, or the host task would never sleep.
    ke_event_set(KE_EVENT_APP_1);
    ke_event_schedule();
    EXPECT_EQ(ke_event_get(KE_EVENT_APP_1), 0u);
  });
}

struct Job {
  // Must stay the first member: the callback gets a pointer to this field and casts it to the
  // whole Job.
  ke_defer_t job;
  int id;
};
Job g_jobs[3];

TEST_F(HostKernelTest, DeferredJobsRunOnceInOrderAndCanBeCancelled) {
  run_ok([] {
    ke_event_init();
    g_ran.clear();
    auto cb = [](ke_defer_t* j) { g_ran.push_back(reinterpret_cast<Job*>(j)->id); };
    for (int i = 0; i < 3; i++) {
      g_jobs[i] = Job{{}, i};
      ke_defer(&g_jobs[i].job, cb);
    }
    ke_defer(&g_jobs[0].job, cb);  // already queued: stays first, runs once
    ke_defer_cancel(&g_jobs[1].job);
    // Jobs 0 and 2 are still queued after the cancel, so the event that runs them has to stay set.
    EXPECT_EQ(ke_event_get(KE_EVENT_KE_DEFER), 1u);
    ke_event_schedule();
    EXPECT_EQ(g_ran, (std::vector<int>{0, 2}));
    EXPECT_EQ(ke_event_get(KE_EVENT_KE_DEFER), 0u);
    // A cancelled job can be queued again. The flush then discards it, so the next pass adds
    // nothing to the list.
    ke_defer(&g_jobs[1].job, cb);
    ke_defer_flush();
    ke_event_schedule();
    EXPECT_EQ(g_ran, (std::vector<int>{0, 2}));
  });
}

TEST_F(HostKernelTest, BufferLivesUntilItsLastReference) {
  run_ok([] {
    ke_mem_init();
    co_buf_t* buf = nullptr;
    ASSERT_EQ(co_buf_alloc(&buf, 10, 100, 4), CO_BUF_ERR_NO_ERROR);
    // The data starts behind 48 bytes of buffer management and the 10 bytes of head room, at
    // offset 58.
    EXPECT_EQ(co_buf_data(buf), reinterpret_cast<uint8_t*>(buf) + 48 + 10);
    EXPECT_EQ(co_buf_ref_cnt(buf), 1u);
    const uint32_t used = ke_mem_used(KE_MEM_KE_MSG);
    // Head, data and tail take 10 + 100 + 4 = 114 bytes. This is only a lower bound, as the heap
    // adds its header and rounding.
    EXPECT_GE(used, 48u + 114u);
    EXPECT_EQ(co_buf_acquire(buf), CO_BUF_ERR_NO_ERROR);
    EXPECT_EQ(co_buf_release(buf), CO_BUF_ERR_NO_ERROR);
    EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), used);  // one holder left
    EXPECT_EQ(co_buf_release(buf), CO_BUF_ERR_NO_ERROR);
    EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), 0u);
  });
}

TEST_F(HostKernelTest, BufferReferenceCountStopsAtItsLimit) {
  run_ok([] {
    ke_mem_init();
    co_buf_t* buf = nullptr;
    ASSERT_EQ(co_buf_alloc(&buf, 0, 1, 0), CO_BUF_ERR_NO_ERROR);
    // Starts at 1 because the allocation already holds the first reference.
    for (unsigned i = 1; i < CO_BUF_REF_MAX; i++) {
      ASSERT_EQ(co_buf_acquire(buf), CO_BUF_ERR_NO_ERROR);
    }
    EXPECT_EQ(co_buf_acquire(buf), CO_BUF_ERR_RESOURCE_IN_USE);
    // Exactly CO_BUF_REF_MAX releases empty the buffer, so the refused acquire must not have
    // changed the count.
    for (unsigned i = 0; i < CO_BUF_REF_MAX; i++) {
      ASSERT_EQ(co_buf_release(buf), CO_BUF_ERR_NO_ERROR);
    }
    EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), 0u);
    EXPECT_EQ(co_buf_acquire(nullptr), CO_BUF_ERR_INVALID_PARAM);
    EXPECT_EQ(co_buf_release(nullptr), CO_BUF_ERR_INVALID_PARAM);
  });
}

TEST_F(HostKernelTest, BufferBordersMoveWithinTheRoom) {
  run_ok([] {
    ke_mem_init();
    co_buf_t* buf = nullptr;
    ASSERT_EQ(co_buf_alloc(&buf, 5, 20, 3), CO_BUF_ERR_NO_ERROR);
    uint8_t* const data = co_buf_data(buf);
    struct Case {
      uint8_t (*op)(co_buf_t*, uint16_t);
      uint16_t len;
      uint8_t result;
      // The borders expected after the call. Their sum stays 5 + 20 + 3 = 28, since the calls only
      // move room between head, data and tail.
      uint16_t head, data_len, tail;
    };
    // The rows build on each other: a row starts from the borders the one before it left, so their
    // order matters. A refused row repeats the previous borders, as a failed call may not move
    // anything: with 2 bytes of head left, reserving 3 fails and 2, 23, 3 stay.
    const Case cases[] = {
        {co_buf_head_reserve, 3, CO_BUF_ERR_NO_ERROR, 2, 23, 3},   // a 3-byte header in front
        {co_buf_head_reserve, 3, CO_BUF_ERR_INVALID_PARAM, 2, 23, 3},
        {co_buf_head_release, 4, CO_BUF_ERR_NO_ERROR, 6, 19, 3},
        {co_buf_tail_release, 9, CO_BUF_ERR_NO_ERROR, 6, 10, 12},  // trimmed to a short SDU
        {co_buf_tail_release, 11, CO_BUF_ERR_INVALID_PARAM, 6, 10, 12},
        {co_buf_tail_reserve, 12, CO_BUF_ERR_NO_ERROR, 6, 22, 0},
        {co_buf_tail_reserve, 1, CO_BUF_ERR_INVALID_PARAM, 6, 22, 0},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(c.op(buf, c.len), c.result);
      EXPECT_EQ(co_buf_head_len(buf), c.head);
      EXPECT_EQ(co_buf_data_len(buf), c.data_len);
      EXPECT_EQ(co_buf_tail_len(buf), c.tail);
    }
    // The head grew from 5 to 6 over the whole run, so the data begins one byte later than at
    // first.
    EXPECT_EQ(co_buf_data(buf), data + 1);
    EXPECT_EQ(co_buf_release(buf), CO_BUF_ERR_NO_ERROR);
  });
}

TEST_F(HostKernelTest, BufferAllocationFailsCleanlyWhenTheHeapIsFull) {
  run_ok([] {
    ke_mem_init();
    std::vector<co_buf_t*> held;
    co_buf_t* buf = nullptr;
    while (co_buf_alloc(&buf, 0, 500, 0) == CO_BUF_ERR_NO_ERROR) {
      held.push_back(buf);
    }
    // The failed call has to overwrite buf, which otherwise would still point to the last buffer
    // held.
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(co_buf_alloc(&buf, 0, 500, 0), CO_BUF_ERR_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(co_buf_alloc(nullptr, 0, 1, 0), CO_BUF_ERR_INVALID_PARAM);
    // 0xFFFF + 1 is 65536, one more than 16 bits can hold. The heap is full here, so the parameter
    // error also shows that the sizes are checked before memory is asked for.
    EXPECT_EQ(co_buf_alloc(&buf, 0xFFFF, 1, 0), CO_BUF_ERR_INVALID_PARAM);
    for (co_buf_t* b : held) {
      EXPECT_EQ(co_buf_release(b), CO_BUF_ERR_NO_ERROR);
    }
    EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), 0u);
  });
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
// Only its address matters here: the lookup has to return this very object.
const prf_task_cbs g_hfp = {64, nullptr};

TEST(HostProfileTableTest, TaskIdsReachTheProfileTheApplicationMappedThemTo) {
  // The table is indexed by profile id and holds functions that return the callbacks. The lookup
  // turns the task id into that index through prf_id_get above, which knows only TASK_ID_HFP_HF.
  prf_itf[PRF_ID_HFP_HF] = [] { return &g_hfp; };
  EXPECT_EQ(prf_itf_get_by_task(TASK_ID_HFP_HF), &g_hfp);
  EXPECT_EQ(prf_itf_get_by_task(TASK_ID_A2DP_SINK), nullptr);  // not mapped
  prf_itf[PRF_ID_HFP_HF] = nullptr;
  EXPECT_EQ(prf_itf_get_by_task(TASK_ID_HFP_HF), nullptr);  // mapped, not linked
}
#endif

}  // namespace
