// Objects, elements and pads: insert-only properties, callbacks, linking, the
// synchronous depth-first pad hop with its control word, pad destruction and
// the allocator balance of a whole graph.
#include <algorithm>
#include <string>
#include <vector>

#include "aust_pad.h"
#include "dtcm_buffer.h"
#include "lib_jumptable.h"
#include "streamer_fixture.h"

namespace {

using zv_test::heap_counts;
using zv_test::journal;
using zv_test::ProbeElement;
using zv_test::StreamerTest;
using zv_test::TestElement;

const aust_jump_table_t& J = g_aust_jump_table;

// The string is a temporary that dies at the end of the full expression. References kept from
// getPropertyValue(S(...)) hold because they refer to the stored value or the shared empty string,
// not to the key passed in.
aust::string S(const char* s) { return aust::string(s); }

class ObjectTest : public StreamerTest {};

TEST_F(ObjectTest, PropertiesAreInsertOnlyAndAMissingKeyGivesTheOneEmptyString) {
  run_audio([] {
    // Properties belong to the base class, so a message stands in for any object. This form of new
    // takes the function table, and the object must go back through aust::destroy with the same
    // table.
    AustObject* obj = new (&port_func_tbl_ptr) AustMessage(&port_func_tbl_ptr, MSG_NEED_DATA);
    const auto before = heap_counts();
    EXPECT_TRUE(obj->setProperty(S("sample-rate"), S("48000")));
    const auto with_one = heap_counts();
    // The first value wins: a second insert under the same key returns false and 48000 stays.
    EXPECT_FALSE(obj->setProperty(S("sample-rate"), S("16000")));
    // The refused node went back to the scheduler heap.
    EXPECT_EQ(heap_counts(), with_one);
    EXPECT_LT(with_one.scheduler_free, before.scheduler_free);
    EXPECT_FALSE(obj->setProperty(S(""), S("x")));
    EXPECT_TRUE(obj->setProperty(S("a-key-longer-than-the-inline-store"), S("and a value as long as that")));
    // An empty value is accepted where an empty key is not, so an empty result from a lookup does
    // not prove that the key is absent.
    EXPECT_TRUE(obj->setProperty(S("channels"), S("")));

    EXPECT_EQ(obj->getPropertyValue(S("sample-rate")), "48000");
    EXPECT_EQ(obj->getPropertyValue(S("a-key-longer-than-the-inline-store")), "and a value as long as that");
    std::vector<std::string> keys;
    for (const auto& [k, v] : obj->getProperties()) {
      keys.emplace_back(k.c_str());
    }
    // Iteration follows key order, not the order of insertion.
    EXPECT_EQ(keys, std::vector<std::string>({"a-key-longer-than-the-inline-store", "channels", "sample-rate"}));

    const aust::string& missing = obj->getPropertyValue(S("gain"));
    EXPECT_TRUE(missing.empty());
    // Addresses are compared because any two empty strings are equal by value. The key here is a
    // stored key less its last letter, so a lookup that matched prefixes would be caught.
    EXPECT_EQ(&obj->getPropertyValue(S("sample-rat")), &missing);
    EXPECT_EQ(&obj->getPropertyValue(S("")), &missing);
    EXPECT_EQ(&J.getPropertyValue(obj, S("gain")), &missing);
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    // The overload for plain C strings must find the same stored string as the one taking
    // aust::string, and must treat a null pointer as a missing key.
    EXPECT_EQ(&obj->getPropertyValue("sample-rate"), &obj->getPropertyValue(S("sample-rate")));
    EXPECT_EQ(&obj->getPropertyValue("sample-rates"), &missing);
    EXPECT_EQ(&obj->getPropertyValue(static_cast<const char*>(nullptr)), &missing);
#endif
    // Cast back to the type it was created as, so that destroy works on the whole message and not
    // just its base.
    aust::destroy(static_cast<AustMessage*>(obj), &port_func_tbl_ptr);
  });
}

TEST_F(ObjectTest, AnElementWithoutCallbacksSucceedsEveryChangeAndProcessesToZero) {
  run_audio([] {
    AustElement e(&port_func_tbl_ptr);
    // Steps through the changes by numeric value, so a change numbered outside these two ends
    // would not be covered.
    for (int c = IDLE_TO_READY; c <= READY_TO_IDLE; c++) {
      EXPECT_EQ(e.stateChange(static_cast<STATE_CHANGE>(c)), CHANGE_SUCCESS);
    }
    EXPECT_EQ(e.process(nullptr), 0u);
    e.msgHandler(nullptr);
    // Every change was run above, yet the state is still idle: stateChange reports the callback's
    // result and does not move the state itself.
    EXPECT_EQ(e.getState(), STATE_IDLE);
    EXPECT_FALSE(e.getStateChangePending());
    EXPECT_TRUE(e.getName().empty());
  });
}

TEST_F(ObjectTest, RegisteringAgainReplacesTheCallbacks) {
  run_audio([] {
    TestElement a("a");
    // The fields are the state change, message and data callbacks, then the argument handed to
    // them. The argument carries the number 77, which comes back as the result of process.
    a.core.registerCallback(AustElementCb_t{nullptr, nullptr, [](AustPad*, void* arg) {
                                              return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
                                            },
                                            reinterpret_cast<void*>(77)});
    EXPECT_EQ(a.core.process(nullptr), 77u);
    // The new state callback is null, so the default success applies. The empty journal shows that
    // the callbacks TestElement had registered are gone, not merely added to.
    EXPECT_EQ(a.core.stateChange(IDLE_TO_READY), CHANGE_SUCCESS);
    EXPECT_TRUE(journal().empty());
  });
}

TEST_F(ObjectTest, LinkingGivesEachLinkAPairOfPeeredPadsInLinkOrder) {
  run_audio([this] {
    TestElement a("A"), b("B"), c("C");
    EXPECT_EQ(a.core.linkElement(&b.core), 0u);
    EXPECT_EQ(a.core.linkElement(&c.core), 0u);
    // Linking the same two elements again is not an error and does not reuse the first pair.
    EXPECT_EQ(a.core.linkElement(&b.core), 0u);  // a second, parallel pair

    const PadVector& out = a.core.getSrcPads();
    ASSERT_EQ(out.size(), 3u);
    ASSERT_EQ(b.core.getSinkPads().size(), 2u);
    ASSERT_EQ(c.core.getSinkPads().size(), 1u);
    EXPECT_EQ(a.core.out0(), out[0]);
    EXPECT_EQ(a.core.out1(), out[1]);
    // A's outputs follow the order of the link calls, B, C, B, so the third one pairs with B's
    // second input.
    const AustPad* expect_peer[] = {b.core.getSinkPads()[0], c.core.getSinkPads()[0], b.core.getSinkPads()[1]};
    for (size_t i = 0; i < out.size(); i++) {
      EXPECT_EQ(out[i]->getPeerPad(), expect_peer[i]) << i;
      EXPECT_EQ(expect_peer[i]->getPeerPad(), out[i]) << i;
      EXPECT_EQ(out[i]->type, SRC_PAD);
      // The index is the position in the owner's own list, so the two ends of a link can differ:
      // A's output 2 is peered with B's input 1.
      EXPECT_EQ(out[i]->index, i);
      EXPECT_EQ(out[i]->getOwner(), &a.core);
      EXPECT_EQ(out[i]->sniffer, 0u);
      EXPECT_EQ(out[i]->getBuffer(), nullptr);
      EXPECT_EQ(out[i]->getCtrlInfo(), 0u);
    }
    EXPECT_EQ(b.core.getSinkPads()[1]->index, 1u);
    EXPECT_EQ(b.core.getSinkPads()[1]->type, SINK_PAD);
    EXPECT_EQ(b.core.getSinkPads()[1]->getOwner(), &b.core);

    // A null target returns 1 and is refused before a pad is made, so the source list keeps its
    // three entries.
    EXPECT_EQ(a.core.linkElement(nullptr), 1u);
    EXPECT_EQ(a.core.getSrcPads().size(), 3u);
    EXPECT_EQ(log(), std::vector<std::string>({"AustElement: A links NULL"}));
  });
}

// A table whose debug-pin entries write the journal.
aust_port_func_tbl_t pin_table() {
  // Works on a copy, so the shared table keeps its own pin functions for other tests.
  aust_port_func_tbl_t t = port_func_tbl_ptr;
  t.dbgio_dataflow = 5;
  t.acore_dbgio_set = [](uint8_t id) { journal().push_back("pin " + std::to_string(id) + " up"); };
  t.acore_dbgio_clear = [](uint8_t id) { journal().push_back("pin " + std::to_string(id) + " down"); };
  return t;
}

TEST_F(ObjectTest, SubmitRunsTheChainDepthFirstWithTheBufferAndControlWord) {
  run_audio([] {
    // Declared before the elements so that it outlives them; they go on using it until they are
    // destroyed.
    aust_port_func_tbl_t tbl = pin_table();
    TestElement a("A", &tbl), b("B", &tbl), c("C", &tbl), d("D", &tbl);
    ASSERT_EQ(a.core.linkElement(&b.core), 0u);
    ASSERT_EQ(b.core.linkElement(&c.core), 0u);
    ASSERT_EQ(b.core.linkElement(&d.core), 0u);
    // No memory is ever required for this buffer. The hop passes the pointer along and does not
    // look at the payload.
    DtcmBuffer frame;
    AustBuffer* seen_by_c = nullptr;
    c.during_data = [&](AustPad* pad) { seen_by_c = J.getBuffer(pad); };
    // B forwards the buffer it got to both outputs, each with its own word.
    b.during_data = [&](AustPad* pad) {
      AustPad* out0 = b.core.out0();
      AustPad* out1 = b.core.out1();
      J.setBufferRef(out0, J.getBuffer(pad));
      J.setCtrlInfo(out0, pad->getCtrlInfo() + 1);
      J.submit(out0);
      // Each pad holds its own buffer reference and control word, so setting them on the first
      // output does nothing for the second.
      J.setBufferRef(out1, J.getBuffer(pad));
      J.setCtrlInfo(out1, pad->getCtrlInfo() + 2);
      J.submit(out1);
      // Written after both submits, so its place in the journal shows that they returned only once
      // C and D had finished.
      journal().push_back("B returns");
    };
    AustPad* a_out = a.core.out0();
    J.setBufferRef(a_out, &frame);
    J.setCtrlInfo(a_out, 40);
    J.submit(a_out);
    journal().push_back("A returns");

    EXPECT_EQ(seen_by_c, &frame);
    EXPECT_EQ(a_out->getBuffer(), &frame);  // the sender keeps its own reference
    EXPECT_EQ(a_out->getCtrlInfo(), 40u);
    // Each hop lowers and raises the pin, runs the receiver and lowers the pin again. C and D run
    // inside B's hop with 40 + 1 and 40 + 2 as their words, so B's own closing edge comes after "B
    // returns". For the rest of B's callback the pin is already low, because the inner hops
    // lowered it.
    EXPECT_EQ(journal(), std::vector<std::string>({"pin 5 down", "pin 5 up", "B:data 40",  //
                                                   "pin 5 down", "pin 5 up", "C:data 41", "pin 5 down",
                                                   "pin 5 down", "pin 5 up", "D:data 42", "pin 5 down",
                                                   "B returns", "pin 5 down", "A returns"}));
  });
}

TEST_F(ObjectTest, SubmitWithoutABufferOrAPeerLogsOnceAndDeliversNothing) {
  run_audio([this] {
    TestElement a("A"), b("B");
    ASSERT_EQ(a.core.linkElement(&b.core), 0u);
    AustPad* out = a.core.out0();
    // The peer is in place here and just the buffer is absent; the second submit below has a
    // buffer but no peer. Each check is thus reached by itself.
    J.submit(out);
    DtcmBuffer frame;
    J.setBufferRef(out, &frame);
    // B's pads go: A's output loses its peer instead of keeping a freed one.
    J.padDestroy(&b.core);
    EXPECT_TRUE(b.core.getSinkPads().empty());
    EXPECT_EQ(out->getPeerPad(), nullptr);
    J.submit(out);
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(log(), std::vector<std::string>({"AustPad[A] buffer is not set", "AustPad: set peer pad first"}));
  });
}

TEST_F(ObjectTest, DestroyingAnElementUnlinksTheNeighboursOfItsPads) {
  run_audio([] {
    TestElement a("A"), c("C");
    // On the heap so that it can go while both neighbours still exist.
    auto* b = new TestElement("B");
    ASSERT_EQ(a.core.linkElement(&b->core), 0u);
    ASSERT_EQ(b->core.linkElement(&c.core), 0u);
    delete b;
    // The neighbours keep their own pads and lose just the peer pointer. Left in place, it would
    // refer to a freed pad when A and C are destroyed.
    EXPECT_EQ(a.core.getSrcPads()[0]->getPeerPad(), nullptr);
    EXPECT_EQ(c.core.getSinkPads()[0]->getPeerPad(), nullptr);
    EXPECT_EQ(a.core.out0(), a.core.getSrcPads()[0]);
  });
}

// A plain counter in place of the journal, whose strings would upset the C heap comparison.
uint32_t g_messages;

void count_message(AustMessage*, void*) { g_messages++; }

TEST_F(ObjectTest, AWholeGraphLeavesBothHeapsAsTheyWereOnceDestroyed) {
  run_audio(
      [] {
        const auto before = heap_counts();
        {
          // Plain elements (no journal, which would stay on the C heap), with
          // names and properties long enough to need the C heap.
          ProbeElement src(&port_func_tbl_ptr), mid(&port_func_tbl_ptr), sink(&port_func_tbl_ptr);
          AustPipeline* p = J.pipelineCreate(&port_func_tbl_ptr);
          ASSERT_NE(p, nullptr);
          J.setName(p, S("a-pipeline-whose-name-is-long"));
          for (ProbeElement* e : {&src, &mid, &sink}) {
            // With a null state callback each element accepts the changes that setState asks for.
            J.registerCallback(e, AustElementCb_t{nullptr, count_message, nullptr, nullptr});
            J.setName(e, S("an-element-whose-name-is-long"));
            J.addElement(p, e);
            EXPECT_TRUE(J.setProperty(e, S("a-long-property-key-of-the-element"), S("with its long value")));
          }
          EXPECT_TRUE(J.setProperty(p, S("sample-rate"), S("48000")));
          ASSERT_EQ(J.linkElement(&src, &mid), 0u);
          ASSERT_EQ(J.linkElement(&mid, &sink), 0u);
          ASSERT_EQ(J.setState(p, STATE_PLAY), CHANGE_SUCCESS);
          for (int i = 0; i < 3; i++) {
            AustMessage* m = J.messageCreate(MSG_NEED_DATA, &port_func_tbl_ptr);
            J.setProperty(m, S("a-message-key-long-enough"), S("and its value, long as well"));
            // These three must be delivered before the scheduler is suspended below, or they would
            // be freed with the queue and the final count would fall short of 9.
            J.publish(J.getBus(p), m);
          }
          // Two more stay queued until the pipeline goes.
          vTaskSuspendAll();
          J.publish(J.getBus(p), J.messageCreate(MSG_NEED_DATA, &port_func_tbl_ptr));
          J.publish(J.getBus(p), J.messageCreate(MSG_NEED_DATA, &port_func_tbl_ptr));
          // Taken at the fullest point, with two messages queued, to show that the graph draws on
          // both heaps; otherwise the balance at the end would prove little.
          const auto during = heap_counts();
          EXPECT_LT(during.scheduler_free, before.scheduler_free);
          EXPECT_GT(during.c_heap_used, before.c_heap_used);
          ASSERT_EQ(J.setState(p, STATE_IDLE), CHANGE_SUCCESS);
          J.pipelineDestroy(p);
          // Resumed only after the pipeline is gone. Earlier, the audio task could deliver the two
          // queued messages and the count would reach 15 instead of 9.
          xTaskResumeAll();
        }
        // Compared outside the inner block, once the three elements have been destroyed with their
        // pads, names and properties.
        EXPECT_EQ(heap_counts(), before);
        EXPECT_EQ(g_messages, 9u);  // three delivered messages, three elements each
      },
      0);
}

}  // namespace
