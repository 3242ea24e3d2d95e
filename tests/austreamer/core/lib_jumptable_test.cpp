// The entry-point table: its 30 slots in order in a section of their own,
// every entry's answer for a null object, the port-table checks of
// pipelineCreate and messageCreate, and the library information.
#include <stddef.h>

#include <string>
#include <vector>

#include "dtcm_buffer.h"
#include "lib_info.h"
#include "lib_jumptable.h"
#include "streamer_fixture.h"

// The linker supplies these two symbols for a section named aust_jump_table. Only their addresses
// mean anything, so they are declared as arrays of unknown length and never read through.
extern "C" const char __start_aust_jump_table[];
extern "C" const char __stop_aust_jump_table[];

namespace {

using zv_test::heap_counts;
using zv_test::StreamerTest;

const aust_jump_table_t& J = g_aust_jump_table;

// A field inserted, removed or moved shifts the offsets of those after it, so the number written
// beside each field pins its place in the table.
TEST(JumpTableLayout, ThirtySlotsInOrderAloneInTheirSection) {
// The byte offset over the pointer size gives the slot: with four-byte pointers getBus lies at
// offset 116, and 116 / 4 = 29.
#define SLOT(n, field) std::make_pair(n, offsetof(aust_jump_table_t, field) / sizeof(void*))
  const std::pair<size_t, size_t> slots[] = {
      SLOT(0, aust_get_compiling_date), SLOT(1, aust_get_sha1_id), SLOT(2, setProperty), SLOT(3, getPropertyValue),
      SLOT(4, getProperties),           SLOT(5, messageCreate),    SLOT(6, getMsgID),    SLOT(7, subscribe),
      SLOT(8, publish),                 SLOT(9, submit),           SLOT(10, setBufferRef), SLOT(11, getBuffer),
      SLOT(12, setCtrlInfo),            SLOT(13, require),         SLOT(14, release),    SLOT(15, payload),
      SLOT(16, size),                   SLOT(17, padDestroy),      SLOT(18, setName),    SLOT(19, getName),
      SLOT(20, setBuffer),              SLOT(21, linkElement),     SLOT(22, process),    SLOT(23, registerCallback),
      SLOT(24, pipelineCreate),         SLOT(25, pipelineDestroy), SLOT(26, setState),   SLOT(27, getState),
      SLOT(28, addElement),             SLOT(29, getBus),
  };
#undef SLOT
  for (const auto& [expected, actual] : slots) {
    EXPECT_EQ(actual, expected);
  }
  // 30 slots of 4 bytes make 120, so this holds only in a build with 32-bit pointers.
  EXPECT_EQ(sizeof(aust_jump_table_t), 120u);
  EXPECT_EQ(static_cast<const void*>(__start_aust_jump_table), static_cast<const void*>(&g_aust_jump_table));
  // With the start already equal to the table's address, a length of exactly 120 shows that
  // nothing else shares the section, before or after the table.
  EXPECT_EQ(__stop_aust_jump_table - __start_aust_jump_table, 120);
  // The table can be walked as a plain array because each slot is one pointer wide with no padding
  // between, as the offsets above have shown.
  const void* const* entries = reinterpret_cast<const void* const*>(&g_aust_jump_table);
  for (int i = 0; i < 30; i++) {
    EXPECT_NE(entries[i], nullptr) << i;
  }
}

TEST(JumpTableLayout, TheLibraryInformationReadsAsADateAndARevision) {
  // What a tool reading the information relies on: year-month-day
  // hour:minute:second, and 40 lower-case hexadecimal digits.
  const std::string date = J.aust_get_compiling_date();
  // The loop below judges each character by its index, which makes sense only at this exact
  // length, so a wrong one ends the test here.
  ASSERT_EQ(date.size(), 19u) << date;
  for (size_t i = 0; i < date.size(); i++) {
    // A '0' here stands for any digit: index 4 wants '-', index 10 a space and index 13 ':', while
    // index 5 falls through to the digit check.
    const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (expected == '0') {
      EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
    } else {
      EXPECT_EQ(date[i], expected) << date;
    }
  }
  const std::string sha = J.aust_get_sha1_id();
  EXPECT_EQ(sha.size(), 40u);
  EXPECT_EQ(sha.find_first_not_of("0123456789abcdef"), std::string::npos) << sha;
}

class JumpTableTest : public StreamerTest {};

TEST_F(JumpTableTest, EveryEntryAnswersANullObjectWithItsNullResult) {
  run_audio([this] {
    const auto before = heap_counts();
    EXPECT_FALSE(J.setProperty(nullptr, aust::string("k"), aust::string("v")));
    // The key is a temporary that dies at the end of this statement, so the returned reference
    // must not depend on it. It is kept to compare its address with getName's answer below.
    const aust::string& empty = J.getPropertyValue(nullptr, aust::string("k"));
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(J.getProperties(nullptr).empty());
    EXPECT_EQ(J.messageCreate(MSG_NEED_DATA, nullptr), nullptr);
    EXPECT_EQ(J.getMsgID(nullptr), -1);
    J.subscribe(nullptr, nullptr);
    J.publish(nullptr, nullptr);
    J.submit(nullptr);
    J.setBufferRef(nullptr, nullptr);
    EXPECT_EQ(J.getBuffer(nullptr), nullptr);
    J.setCtrlInfo(nullptr, 1);
    EXPECT_EQ(J.require(nullptr, 16), nullptr);
    J.release(nullptr);
    EXPECT_EQ(J.payload(nullptr), nullptr);
    EXPECT_EQ(J.size(nullptr), 0);
    J.padDestroy(nullptr);
    // Were this name kept anywhere, its storage would show in the heap comparison at the end.
    J.setName(nullptr, aust::string("a name long enough for the C heap"));
    const aust::string& name = J.getName(nullptr);
    EXPECT_EQ(&name, &empty);  // the shared empty string, safe to print
    EXPECT_STREQ(name.c_str(), "");
    J.setBuffer(nullptr, nullptr);
    // A real element on the other side of the refused calls, so that the last checks can show it
    // gained neither a bus nor a sink pad. It is still alive when the heaps are compared, so it
    // may hold no heap memory either.
    AustElement down(&port_func_tbl_ptr);
    EXPECT_EQ(J.linkElement(nullptr, &down), 1u);
    EXPECT_EQ(J.process(nullptr, nullptr), 4u);
    J.registerCallback(nullptr, AustElementCb_t{});
    EXPECT_EQ(J.pipelineCreate(nullptr), nullptr);
    J.pipelineDestroy(nullptr);
    EXPECT_EQ(J.setState(nullptr, STATE_PLAY), CHANGE_FAIL);
    // Set to a known state first, to show that the failing getState leaves the caller's variable
    // untouched.
    STATE s = STATE_PAUSE;
    EXPECT_EQ(J.getState(nullptr, &s), CHANGE_FAIL);
    EXPECT_EQ(s, STATE_PAUSE);
    J.addElement(nullptr, &down);
    EXPECT_EQ(J.getBus(nullptr), nullptr);
    EXPECT_EQ(down.getBus(), nullptr);
    EXPECT_TRUE(down.getSinkPads().empty());
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(heap_counts(), before);
  });
}

// Publishing hands the message over even when there is no bus, so m must not be used after that
// call. The long key puts property storage on the C heap, and the full comparison therefore covers
// both the message and its properties.
TEST_F(JumpTableTest, AMessagePublishedToNoBusIsFreedAsTheBusWouldHave) {
  run_audio([] {
    const auto before = heap_counts();
    AustMessage* m = J.messageCreate(MSG_PROMPT_START, &port_func_tbl_ptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(J.getMsgID(m), MSG_PROMPT_START);
    EXPECT_TRUE(J.getProperties(m).empty());
    EXPECT_TRUE(J.setProperty(m, aust::string("a key long enough for the C heap"), aust::string("1")));
    J.publish(nullptr, m);
    EXPECT_EQ(heap_counts(), before);
  });
}

// One port-table entry to knock out: its field name as the log prints it, and a function that
// nulls that field in a given table.
struct Entry {
  const char* name;
  void (*clear)(aust_port_func_tbl_t& t);
};

// The name is made from the field itself, so it can't drift from the field being cleared. The
// lambda captures nothing and so converts to the plain function pointer.
#define ENTRY(field) Entry{#field, [](aust_port_func_tbl_t& t) { t.field = nullptr; }}
// aust_log_printf is left out because without it no line could name the missing entry; that case
// has its own test below.
const Entry kPipelineEntries[] = {
    ENTRY(audio_event_callback_set), ENTRY(audio_event_callback_unset), ENTRY(audio_event_set),
    ENTRY(audio_event_clear),        ENTRY(aust_task_enter_critical),   ENTRY(aust_task_exit_critical),
    ENTRY(aust_alloc_dtcm_memory),   ENTRY(aust_free_dtcm_memory),      ENTRY(acore_dbgio_set),
    ENTRY(acore_dbgio_clear),
};
#undef ENTRY

// GoogleTest finds this by argument lookup and prints the field name for a failing parameter
// instead of its raw bytes.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.name; }

class PipelineCreateTest : public StreamerTest, public ::testing::WithParamInterface<Entry> {};

TEST_P(PipelineCreateTest, ANullEntryIsNamedAndNoPipelineIsMade) {
  const Entry& entry = GetParam();
  run_audio([this, &entry] {
    // A copy, so that clearing an entry leaves the shared table whole for the other tests.
    aust_port_func_tbl_t t = port_func_tbl_ptr;
    entry.clear(t);
    const size_t before = heap_counts().scheduler_free;  // the log's capture takes C heap
    EXPECT_EQ(J.pipelineCreate(&t), nullptr);
    EXPECT_EQ(heap_counts().scheduler_free, before);
    // The raw output is compared whole, so one missing entry must give exactly one line.
    EXPECT_EQ(board.itm().raw(), std::string("AustPipeline: port_func_tbl_ptr->") + entry.name + " is NULL\n");
    // The first missing entry in the order of the check is the one named.
    aust_port_func_tbl_t none = port_func_tbl_ptr;
    for (const Entry& e : kPipelineEntries) {
      e.clear(none);
    }
    // Drops the line from the first refusal, so that the next comparison sees only the second.
    board.itm().clear();
    EXPECT_EQ(J.pipelineCreate(&none), nullptr);
    EXPECT_EQ(board.itm().raw(), "AustPipeline: port_func_tbl_ptr->audio_event_callback_set is NULL\n");
  });
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, PipelineCreateTest, ::testing::ValuesIn(kPipelineEntries),
                         [](const ::testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

TEST_F(JumpTableTest, WithoutALogEntryNothingIsMadeAndNothingSaid) {
  run_audio([this] {
    aust_port_func_tbl_t t = port_func_tbl_ptr;
    t.aust_log_printf = nullptr;
    // A second gap that would otherwise be reported, to show that the refusal doesn't call the
    // missing log function.
    t.acore_dbgio_set = nullptr;
    EXPECT_EQ(J.pipelineCreate(&t), nullptr);
    // The allocator and its free are both present here, so it is the missing log entry alone that
    // makes messageCreate refuse.
    EXPECT_EQ(J.messageCreate(MSG_NEED_DATA, &t), nullptr);
    EXPECT_TRUE(board.itm().raw().empty());
  });
}

TEST_F(JumpTableTest, MessageCreateNeedsTheAllocatorAndItsFree) {
  run_audio([this] {
    aust_port_func_tbl_t no_alloc = port_func_tbl_ptr;
    no_alloc.aust_alloc_dtcm_memory = nullptr;
    no_alloc.aust_free_dtcm_memory = nullptr;
    // Both entries are missing but only the allocator is named in the output below: the check
    // stops at the first gap.
    EXPECT_EQ(J.messageCreate(MSG_NEED_DATA, &no_alloc), nullptr);
    aust_port_func_tbl_t no_free = port_func_tbl_ptr;
    no_free.aust_free_dtcm_memory = nullptr;
    EXPECT_EQ(J.messageCreate(MSG_NEED_DATA, &no_free), nullptr);
    // The rest of the table is not the message's business.
    aust_port_func_tbl_t bare = port_func_tbl_ptr;
    bare.audio_event_set = nullptr;
    bare.acore_dbgio_clear = nullptr;
    AustMessage* m = J.messageCreate(MSG_ERROR, &bare);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(J.getMsgID(m), MSG_ERROR);
    J.publish(nullptr, m);
    // The output gathered over the whole test: one line for each refusal and none for the message
    // made from the bare table.
    EXPECT_EQ(board.itm().raw(),
              "AustPipeline: port_func_tbl_ptr->aust_alloc_dtcm_memory is NULL\n"
              "AustPipeline: port_func_tbl_ptr->aust_free_dtcm_memory is NULL\n");
  });
}

TEST_F(JumpTableTest, TheBufferEntriesReachEachClassThroughItsVirtualSlots) {
  run_audio([] {
    DtcmBuffer b;
    void* p = J.require(&b, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(J.payload(&b), p);
    EXPECT_EQ(J.size(&b), 32);
    // A second require is refused while the block is out, even for the same size. After release
    // the same address comes back.
    EXPECT_EQ(J.require(&b, 32), nullptr);  // handed out
    J.release(&b);
    EXPECT_EQ(J.require(&b, 32), p);
  });
}

}  // namespace
