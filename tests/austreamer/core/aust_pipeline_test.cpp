// The pipeline's state machine: ordered steps up and down, the roll-back
// after a refusal (CHANGE_ASYNC included) with its exact calls, logs and end
// states, the busy flag against re-entry, and late elements.
#include <memory>
#include <string>
#include <vector>

#include "lib_jumptable.h"
#include "streamer_fixture.h"

namespace {

using zv_test::change_name;
using zv_test::journal;
using zv_test::StreamerTest;
using zv_test::TestElement;

// The tests reach the pipeline only through this table, as a client of the library does. Elements
// are inspected directly through their core.
const aust_jump_table_t& J = g_aust_jump_table;

using Lines = std::vector<std::string>;

// "e1:IDLE_TO_READY", ... for each change, each element in order.
Lines calls(std::initializer_list<STATE_CHANGE> changes, std::initializer_list<const char*> names) {
  Lines out;
  // The change is the outer loop because the pipeline finishes a step on its elements before it
  // starts the next. Two changes and two names give e1:IDLE_TO_READY, e2:IDLE_TO_READY,
  // e1:READY_TO_PAUSE, e2:READY_TO_PAUSE.
  for (STATE_CHANGE c : changes) {
    for (const char* n : names) {
      out.push_back(std::string(n) + ":" + change_name(c));
    }
  }
  return out;
}

// The left side is taken by value, so it can be extended and returned while the caller's list
// stays as it was. The left operand must already be a Lines, which is why the expectations start
// with Lines{...} or a helper's result.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The step lines: the pipeline's, then each element's.
Lines steps(const char* from, const char* to, std::initializer_list<const char*> names) {
  // For "idle", "ready" and {"e1"} the result is "AustPipeline: state [idle]->[ready] <pipe>"
  // followed by the same text with <e1>.
  const std::string head = std::string("AustPipeline: state [") + from + "]->[" + to + "] <";
  Lines out{head + "pipe>"};
  for (const char* n : names) {
    out.push_back(head + n + ">");
  }
  return out;
}

class PipelineTest : public StreamerTest {
 protected:
  // A pipeline "pipe" with elements e1 .. en added in order.
  void build(int n) {
    // Creation reads the shared port table. The name set below is the one that steps() expects in
    // the pipeline's own lines.
    pipe = J.pipelineCreate(&port_func_tbl_ptr);
    // A failed ASSERT returns from this helper only, so the calling test would carry on with a
    // null pipe.
    ASSERT_NE(pipe, nullptr);
    J.setName(pipe, aust::string("pipe"));
    for (int i = 1; i <= n; i++) {
      const std::string name = "e" + std::to_string(i);
      // Elements live on the heap because the pipeline is handed the address of their core.
      // Growing the vector moves the pointers but not the elements.
      elements.push_back(std::make_unique<TestElement>(name.c_str()));
      J.addElement(pipe, &elements.back()->core);
    }
  }
  void destroy() {
    // The pipeline goes first, while the elements it was given still exist.
    J.pipelineDestroy(pipe);
    elements.clear();
  }
  // The index is 1-based to match the names: e(1) is elements[0], named "e1".
  TestElement& e(int i) { return *elements[i - 1]; }
  STATE state() {
    // STATE_MAX is no state a pipeline stands in, so a getState that writes nothing can't pass for
    // a real answer.
    STATE s = STATE_MAX;
    (void)J.getState(pipe, &s);
    return s;
  }

  AustPipeline* pipe = nullptr;
  std::vector<std::unique_ptr<TestElement>> elements;
};

TEST_F(PipelineTest, PlayFromIdleStepsEveryElementUpInOrderAndIdleTakesThemDownInTheSameOrder) {
  run_audio([this] {
    build(3);
    EXPECT_EQ(J.setState(pipe, STATE_PLAY), CHANGE_SUCCESS);
    EXPECT_EQ(journal(), calls({IDLE_TO_READY, READY_TO_PAUSE, PAUSE_TO_PLAY}, {"e1", "e2", "e3"}));
    // The start value differs from the expected one, so the check below proves that getState wrote
    // it.
    STATE s = STATE_IDLE;
    EXPECT_EQ(J.getState(pipe, &s), CHANGE_SUCCESS);
    EXPECT_EQ(s, STATE_PLAY);
    for (int i = 1; i <= 3; i++) {
      EXPECT_EQ(e(i).core.getState(), STATE_PLAY);
    }
    // One request line is followed by three blocks of four lines, the pipeline's and then those of
    // its three elements: 13 lines in all.
    EXPECT_EQ(log(), Lines{"AustPipeline: set state to [play]"} + steps("idle", "ready", {"e1", "e2", "e3"}) +
                         steps("ready", "pause", {"e1", "e2", "e3"}) + steps("pause", "play", {"e1", "e2", "e3"}));

    // Both records are emptied so that the second half compares the way down alone.
    journal().clear();
    board.itm().clear();
    EXPECT_EQ(J.setState(pipe, STATE_IDLE), CHANGE_SUCCESS);
    // The way down also runs e1, e2, e3. An element can't count on those added after it being
    // stopped first.
    EXPECT_EQ(journal(), calls({PLAY_TO_PAUSE, PAUSE_TO_READY, READY_TO_IDLE}, {"e1", "e2", "e3"}));
    EXPECT_EQ(log(), Lines{"AustPipeline: set state to [idle]"} + steps("play", "pause", {"e1", "e2", "e3"}) +
                         steps("pause", "ready", {"e1", "e2", "e3"}) + steps("ready", "idle", {"e1", "e2", "e3"}));
    EXPECT_EQ(state(), STATE_IDLE);
    destroy();
  });
}

// An answer planted in one element for one change. The element number is 1-based, as for e().
struct Refusal {
  int element;
  STATE_CHANGE change;
  STATE_RETURN answer;
};

struct RefusalCase {
  const char* name;
  STATE start;
  STATE target;
  std::vector<Refusal> refusals;
  Lines calls;             // after the start was reached
  // The forward step lines and the "set state to" line are absent here although the roll-back's
  // step lines appear. The mask passed to run_audio lets through the latter but not the former.
  Lines logs;              // levels 0 to 6
  std::vector<STATE> end;  // the pipeline's, then each element's
};


// A step calls only elements that stand in its start state, and that rule explains the lists. When
// e3 refuses READY_TO_PAUSE, e4 is never asked; the roll-back then takes e1 and e2 from PAUSE to
// READY, and all four from READY to IDLE. In the last case e1 also refuses to leave PAUSE during
// the roll-back, so READY_TO_IDLE passes it by and it ends in PAUSE while the pipeline reports
// IDLE.
const RefusalCase kRefusals[] = {
    {"ThirdOfFourRefusesReadyToPause",
     STATE_IDLE,
     STATE_PLAY,
     {{3, READY_TO_PAUSE, CHANGE_FAIL}},
     calls({IDLE_TO_READY}, {"e1", "e2", "e3", "e4"}) + calls({READY_TO_PAUSE}, {"e1", "e2", "e3"}) +
         calls({PAUSE_TO_READY}, {"e1", "e2"}) + calls({READY_TO_IDLE}, {"e1", "e2", "e3", "e4"}),
     Lines{"AustPipeline: <e3> state change error [ready]->[pause]", "AustPipeline: state go back to [idle]"} +
         steps("pause", "ready", {"e1", "e2"}) + steps("ready", "idle", {"e1", "e2", "e3", "e4"}),
     {STATE_IDLE, STATE_IDLE, STATE_IDLE, STATE_IDLE, STATE_IDLE}},
    {"AsyncCountsAsARefusal",
     STATE_IDLE,
     STATE_PLAY,
     {{2, PAUSE_TO_PLAY, CHANGE_ASYNC}},
     calls({IDLE_TO_READY, READY_TO_PAUSE}, {"e1", "e2", "e3", "e4"}) + calls({PAUSE_TO_PLAY}, {"e1", "e2"}) +
         calls({PLAY_TO_PAUSE}, {"e1"}) + calls({PAUSE_TO_READY, READY_TO_IDLE}, {"e1", "e2", "e3", "e4"}),
     Lines{"AustPipeline: <e2> state change error [pause]->[play]", "AustPipeline: state go back to [idle]"} +
         steps("play", "pause", {"e1"}) + steps("pause", "ready", {"e1", "e2", "e3", "e4"}) +
         steps("ready", "idle", {"e1", "e2", "e3", "e4"}),
     {STATE_IDLE, STATE_IDLE, STATE_IDLE, STATE_IDLE, STATE_IDLE}},
    {"ARefusalOnTheWayDownGoesBackUpToPlay",
     STATE_PLAY,
     STATE_IDLE,
     {{2, PAUSE_TO_READY, CHANGE_FAIL}},
     calls({PLAY_TO_PAUSE}, {"e1", "e2", "e3", "e4"}) + calls({PAUSE_TO_READY}, {"e1", "e2"}) +
         calls({READY_TO_PAUSE}, {"e1"}) + calls({PAUSE_TO_PLAY}, {"e1", "e2", "e3", "e4"}),
     Lines{"AustPipeline: <e2> state change error [pause]->[ready]", "AustPipeline: state go back to [play]"} +
         steps("ready", "pause", {"e1"}) + steps("pause", "play", {"e1", "e2", "e3", "e4"}),
     {STATE_PLAY, STATE_PLAY, STATE_PLAY, STATE_PLAY, STATE_PLAY}},
    {"ARefusalInTheRollBackIsLoggedAndTheOthersGoOn",
     STATE_IDLE,
     STATE_PLAY,
     {{3, READY_TO_PAUSE, CHANGE_FAIL}, {1, PAUSE_TO_READY, CHANGE_FAIL}},
     calls({IDLE_TO_READY}, {"e1", "e2", "e3", "e4"}) + calls({READY_TO_PAUSE}, {"e1", "e2", "e3"}) +
         calls({PAUSE_TO_READY}, {"e1", "e2"}) + calls({READY_TO_IDLE}, {"e2", "e3", "e4"}),
     Lines{"AustPipeline: <e3> state change error [ready]->[pause]", "AustPipeline: state go back to [idle]"} +
         Lines{"AustPipeline: state [pause]->[ready] <pipe>", "AustPipeline: state [pause]->[ready] <e1>",
               "AustPipeline: <e1> state change error [pause]->[ready]", "AustPipeline: state [pause]->[ready] <e2>"} +
         steps("ready", "idle", {"e2", "e3", "e4"}),
     {STATE_IDLE, STATE_PAUSE, STATE_IDLE, STATE_IDLE, STATE_IDLE}},
};

// GoogleTest finds this by its argument's type and prints the case name instead of the object's
// raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public PipelineTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RollsBackWithTheExactCallsLogsAndEndStates) {
  const RefusalCase& c = GetParam();
  run_audio(
      [this, &c] {
        build(4);
        ASSERT_EQ(J.setState(pipe, c.start), CHANGE_SUCCESS);
        // The refusals are planted only after the start state is reached, so the climb to it can't
        // be refused.
        for (const Refusal& r : c.refusals) {
          e(r.element).answer[r.change] = r.answer;
        }
        // Only the journal needs clearing. Under this mask a successful climb to the start logs
        // nothing.
        journal().clear();
        EXPECT_EQ(J.setState(pipe, c.target), CHANGE_FAIL);
        EXPECT_EQ(journal(), c.calls);
        EXPECT_EQ(log(), c.logs);
        STATE s = STATE_MAX;
        // A completed roll-back still counts as a failed change: the state is the start again, but
        // the result stays CHANGE_FAIL.
        EXPECT_EQ(J.getState(pipe, &s), CHANGE_FAIL);
        std::vector<STATE> end{s};
        for (int i = 1; i <= 4; i++) {
          end.push_back(e(i).core.getState());
        }
        EXPECT_EQ(end, c.end);
        destroy();
      },
      127);
}

// The case name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(PipelineTest, TheCurrentStateIsASuccessThatTouchesNothingAndATargetAbovePlayFailsSilently) {
  run_audio([this] {
    build(2);
    // This refusal leaves the pipeline in IDLE with CHANGE_FAIL as its last result, a mix that the
    // calls below must not alter.
    e(2).answer[IDLE_TO_READY] = CHANGE_FAIL;
    EXPECT_EQ(J.setState(pipe, STATE_READY), CHANGE_FAIL);
    journal().clear();
    board.itm().clear();
    EXPECT_EQ(J.setState(pipe, STATE_IDLE), CHANGE_SUCCESS);
    EXPECT_EQ(J.setState(pipe, STATE_MAX), CHANGE_FAIL);
    // A number well outside the enumeration is turned down just like STATE_MAX, with no call and
    // no log line.
    EXPECT_EQ(J.setState(pipe, static_cast<STATE>(200)), CHANGE_FAIL);
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(log().empty());
    STATE s = STATE_MAX;
    EXPECT_EQ(J.getState(pipe, &s), CHANGE_FAIL);  // still the last change that ran
    EXPECT_EQ(s, STATE_IDLE);
    destroy();
  });
}

TEST_F(PipelineTest, ACallWhileAChangeRunsIsRefusedAsBusyAndEveryElementIsPendingMeanwhile) {
  run_audio(
      [this] {
        build(3);
        std::vector<std::string> seen;
        // The hook runs inside the element's change, so its calls re-enter the pipeline halfway
        // through a step. It acts on a single change to keep the record to five entries.
        e(2).during_change = [&](STATE_CHANGE change) {
          if (change != READY_TO_PAUSE) {
            return;
          }
          STATE s = STATE_MAX;
          const STATE_RETURN r = J.getState(pipe, &s);
          seen.push_back("getState " + std::to_string(r) + " in " + std::to_string(s));
          seen.push_back("setState " + std::to_string(J.setState(pipe, STATE_IDLE)));
          // e1 has already made this change and e3 has not yet been asked, but both are pending as
          // well: the flag covers the whole request, not one element's turn.
          for (int i = 1; i <= 3; i++) {
            seen.push_back("pending " + std::to_string(e(i).core.getStateChangePending()));
          }
        };
        // The refused inner request leaves the outer one alone, which still runs through to PLAY.
        EXPECT_EQ(J.setState(pipe, STATE_PLAY), CHANGE_SUCCESS);
        EXPECT_EQ(seen, std::vector<std::string>({"getState 1 in 1", "setState 2", "pending 1", "pending 1",
                                                  "pending 1"}));
        EXPECT_EQ(log(), std::vector<std::string>({"AustPipeline: setState Sync busy"}));
        for (int i = 1; i <= 3; i++) {
          EXPECT_FALSE(e(i).core.getStateChangePending());
        }
        STATE s = STATE_IDLE;
        EXPECT_EQ(J.getState(pipe, &s), CHANGE_SUCCESS);
        EXPECT_EQ(s, STATE_PLAY);
        destroy();
      },
      127);
}

TEST_F(PipelineTest, AnElementAddedPastIdleTakesPartOnlyFromIdle) {
  run_audio([this] {
    build(1);
    ASSERT_EQ(J.setState(pipe, STATE_READY), CHANGE_SUCCESS);
    // The new element starts in IDLE while the pipeline is in READY. READY_TO_PAUSE and the way
    // down pass it by, and it joins at the next IDLE_TO_READY.
    TestElement late("late");
    J.addElement(pipe, &late.core);
    // The bus and the pipeline pointer are set on adding, whether or not the element can take part
    // in steps yet.
    EXPECT_EQ(late.core.getBus(), J.getBus(pipe));
    EXPECT_EQ(late.core.getPipeline(), pipe);
    journal().clear();
    ASSERT_EQ(J.setState(pipe, STATE_PAUSE), CHANGE_SUCCESS);
    ASSERT_EQ(J.setState(pipe, STATE_IDLE), CHANGE_SUCCESS);
    ASSERT_EQ(J.setState(pipe, STATE_READY), CHANGE_SUCCESS);
    EXPECT_EQ(journal(), std::vector<std::string>({"e1:READY_TO_PAUSE", "e1:PAUSE_TO_READY", "e1:READY_TO_IDLE",
                                                   "e1:IDLE_TO_READY", "late:IDLE_TO_READY"}));
    ASSERT_EQ(J.setState(pipe, STATE_IDLE), CHANGE_SUCCESS);
    J.addElement(pipe, nullptr);
    EXPECT_EQ(log().back(), "AustPipeline: element is NULL");
    // The late element is a local of this lambda, so the pipeline must be gone before the lambda
    // ends.
    destroy();
    // The elements outlive their pipeline untouched.
    EXPECT_EQ(late.core.getState(), STATE_IDLE);
    EXPECT_EQ(late.core.getName(), "late");
  });
}

}  // namespace
