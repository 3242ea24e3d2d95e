// The element base: an element that overrides nothing passes every change,
// ignores every message and processes to 0; the trampolines forward what an
// element's own operations answer; destruction releases the own buffer only
// when it holds a payload, deletes it and the pads; the pad-count rules and
// their lines; elements on the C heap.
#include <string>
#include <vector>

#include "aust_msg_element.h"
#include "aust_pad.h"
#include "dtcm_buffer.h"
#include "element_fixture.h"

namespace {

using zv_test::Chain;
using zv_test::CountingBuffer;
using zv_test::deliver;
using zv_test::heap_counts;
using zv_test::journal;
using zv_test::process_on;
using zv_test::StreamerTest;

const aust_jump_table_t& J = g_aust_jump_table;

using Lines = std::vector<std::string>;

// Overrides all three operations: notes each call, answers as told.
class OwnElement : public MsgElement {
 public:
  explicit OwnElement(const char* name) { J.setName(this, aust::string(name)); }
  // The change is noted before it is answered, so a refused one appears in the journal as well.
  STATE_RETURN stateChange(STATE_CHANGE change) override {
    journal().push_back(std::string(zv_test::change_name(change)));
    return change == refuse ? CHANGE_FAIL : CHANGE_SUCCESS;
  }
  void msgHandler(AustMessage* msg) override { journal().push_back("msg " + std::to_string(J.getMsgID(msg))); }
  uint32_t process(AustPad* pad) override {
    journal().push_back("data " + std::to_string(pad->getCtrlInfo()));
    return result;
  }
  // Matches no real transition, so nothing is refused until a test sets one.
  STATE_CHANGE refuse = STATE_CHANGE_ERROR;
  uint32_t result = 0;
};

// Shows the pad-count check.
class PadElement : public MsgElement {
 public:
  using MsgElement::checkPads;
};

class MsgElementTest : public StreamerTest {};

TEST_F(MsgElementTest, AnElementOverridingNothingPassesEveryChangeIgnoresMessagesAndProcessesToZero) {
  run_audio([] {
    auto* up = new MsgElement();
    auto* bare = new MsgElement();
    {
      // The chain lives in an inner scope so that it is gone before its elements. It doesn't own
      // them: the test deletes them afterwards.
      Chain chain({up, bare});
      EXPECT_EQ(chain.set(STATE_PLAY), CHANGE_SUCCESS);
      EXPECT_EQ(bare->getState(), STATE_PLAY);
      for (int id : {MSG_NEED_DATA, MSG_SNIFFER_ACTIVATE, MSG_ALGO_BYPASS, MSG_ERROR}) {
        chain.publish(id, {{"16", "\x01"}});
      }
      CountingBuffer frame;
      EXPECT_EQ(process_on(bare, 0, &frame), 0u);
      EXPECT_EQ(frame.releases, 0);  // the base leaves an input alone
      EXPECT_EQ(chain.set(STATE_IDLE), CHANGE_SUCCESS);
      EXPECT_EQ(bare->getState(), STATE_IDLE);
    }
    delete bare;
    delete up;
  });
}

TEST_F(MsgElementTest, TheTrampolinesForwardTheOwnOperationsAndTheirResults) {
  run_audio([] {
    auto* e = new OwnElement("own");
    {
      Chain chain({e});
      e->refuse = READY_TO_PAUSE;
      EXPECT_EQ(chain.set(STATE_PLAY), CHANGE_FAIL);  // the refusal reaches the pipeline
      // PLAY is reached one step at a time. READY_TO_PAUSE is refused, so the pipeline undoes the
      // one step that succeeded, READY, and no PAUSE_TO_READY is sent for a state never entered.
      EXPECT_EQ(journal(), Lines({"IDLE_TO_READY", "READY_TO_PAUSE", "READY_TO_IDLE"}));
      EXPECT_EQ(e->getState(), STATE_IDLE);
      journal().clear();

      chain.publish(MSG_NEED_DATA);
      chain.publish(MSG_VAD_ACTIVE);
      EXPECT_EQ(journal(), Lines({"msg 0", "msg 9"}));
      journal().clear();

      // Bits are set in both the high and the low half, so a result cut to 16 bits or turned into
      // a plain success flag on the way would be noticed.
      e->result = 0x03001234u;
      AustPad pad(e, SINK_PAD, 0);
      pad.setCtrlInfo(77);
      EXPECT_EQ(J.process(e, &pad), 0x03001234u);
      EXPECT_EQ(journal(), Lines({"data 77"}));
    }
    delete e;
  });
}

TEST_F(MsgElementTest, DestructionReleasesTheOwnBufferOnlyWhenItHoldsAPayloadAndDeletesIt) {
  run_audio([] {
    for (const bool with_payload : {false, true}) {
      SCOPED_TRACE(with_payload ? "payload" : "no payload");
      // The counters are shared by all CountingBuffers, so they start from 0 for each of the two
      // runs.
      CountingBuffer::deletions() = 0;
      CountingBuffer::all_releases() = 0;
      const auto before = heap_counts();
      auto* e = new MsgElement();
      auto* b = new CountingBuffer();
      // The element owns the buffer from here on. It has to come from new, since the element's
      // destructor deletes it; the test must not.
      J.setBuffer(e, b);
      if (with_payload) {
        ASSERT_NE(J.require(b, 16), nullptr);
      }
      delete e;
      EXPECT_EQ(CountingBuffer::all_releases(), with_payload ? 1 : 0);
      EXPECT_EQ(CountingBuffer::deletions(), 1);
      EXPECT_EQ(heap_counts(), before);
    }
    // A DTCM block handed out and never released goes back with it.
    const auto before = heap_counts();
    auto* e = new MsgElement();
    auto* d = new DtcmBuffer();
    J.setBuffer(e, d);
    ASSERT_NE(J.require(d, 64), nullptr);
    delete e;
    EXPECT_EQ(heap_counts(), before);
  });
}

TEST_F(MsgElementTest, DestroyingAnElementDestroysItsPadsAndUnlinksTheirPeers) {
  run_audio([] {
    auto* up = new MsgElement();
    auto* e = new MsgElement();
    auto* down = new MsgElement();
    // Linking creates the pads: a src pad on the first element and a sink pad on the second. After
    // both links, e has one of each.
    ASSERT_EQ(J.linkElement(up, e), 0u);
    ASSERT_EQ(J.linkElement(e, down), 0u);
    const auto linked = heap_counts();
    delete e;
    // The baseline was taken after linking, and the element itself lies on the C heap, so the
    // growth of the scheduler heap comes from its pads.
    EXPECT_GT(heap_counts().scheduler_free, linked.scheduler_free);  // its two pads
    // The neighbours keep their own pads but lose the peer. A pointer left behind would lead to
    // freed memory when they are used or deleted later.
    EXPECT_EQ(up->getSrcPads().at(0)->getPeerPad(), nullptr);
    EXPECT_EQ(down->getSinkPads().at(0)->getPeerPad(), nullptr);
    delete down;
    delete up;
  });
}

TEST_F(MsgElementTest, ElementsComeFromTheCHeap) {
  run_audio([] {
    const auto before = heap_counts();
    auto* e = new MsgElement();
    const auto made = heap_counts();
    EXPECT_EQ(made.scheduler_free, before.scheduler_free);
    // At least the object's size: the allocator may add its own header and rounding, so an exact
    // match can't be asked for. The equality after delete is exact.
    EXPECT_GE(made.c_heap_used, before.c_heap_used + sizeof(MsgElement));
    delete e;
    EXPECT_EQ(heap_counts(), before);
  });
}

struct PadCase {
  int sinks;
  int srcs;
  MsgElement::PadRule sink_rule;
  MsgElement::PadRule src_rule;
  const char* line;  // nullptr: accepted
};

TEST_F(MsgElementTest, PadCountsAreCheckedSinkPadsFirstWithTheClassNameInFront) {
  // The row with 2 sinks and no src pad breaks both rules but expects one line, since the check
  // ends at the sink pads. With PADS_UNCHECKED, 3 sinks pass.
  const PadCase cases[] = {
      {1, 1, MsgElement::PADS_ONE, MsgElement::PADS_ONE, nullptr},
      {0, 1, MsgElement::PADS_ONE, MsgElement::PADS_ONE, "X should have only one sink pad"},
      {2, 0, MsgElement::PADS_ONE, MsgElement::PADS_ONE, "X should have only one sink pad"},
      {1, 2, MsgElement::PADS_ONE, MsgElement::PADS_ONE, "X should have only one src pad"},
      {1, 0, MsgElement::PADS_ONE, MsgElement::PADS_NONE, nullptr},
      {1, 1, MsgElement::PADS_ONE, MsgElement::PADS_NONE, "X shouldn't have src pad"},
      {1, 1, MsgElement::PADS_NONE, MsgElement::PADS_ONE, "X shouldn't have sink pad"},
      {3, 1, MsgElement::PADS_UNCHECKED, MsgElement::PADS_ONE, nullptr},
      {0, 0, MsgElement::PADS_NONE, MsgElement::PADS_NONE, nullptr},
  };
  run_audio([this, &cases] {
    for (const PadCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.sinks) + " sinks, " + std::to_string(c.srcs) + " srcs");
      board.itm().clear();
      PadElement e;
      std::vector<MsgElement*> peers;
      // Each peer adds one pad to e: the first c.sinks peers are linked in front of it, the others
      // behind. For {1, 2}, peer 0 makes the sink pad and peers 1 and 2 the src pads.
      for (int i = 0; i < c.sinks + c.srcs; i++) {
        peers.push_back(new MsgElement());
        if (i < c.sinks) {
          J.linkElement(peers.back(), &e);
        } else {
          J.linkElement(&e, peers.back());
        }
      }
      EXPECT_EQ(e.checkPads("X", c.sink_rule, c.src_rule), c.line == nullptr);
      // The whole log is compared, so an accepted count must stay silent and a refused one must
      // write exactly one line.
      EXPECT_EQ(log(), c.line ? Lines{c.line} : Lines{});
      // The peers go while e is still alive, which clears the peer pointers in its pads before e
      // itself is destroyed at the end of the round.
      for (MsgElement* p : peers) {
        delete p;
      }
    }
  });
}

}  // namespace
