// The scoped interrupt masks, and the board fixture's check that catches a
// critical section left open.
#include <gtest/gtest-spi.h>

#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "cpu/cpu.h"
#include "cpu/irq_guard.h"

namespace {

std::vector<std::string> g_log;

void isr20() { g_log.push_back("irq20"); }
void isr40() { g_log.push_back("irq40"); }

class IrqGuardTest : public zv_test::BoardTest {
 protected:
  // Line 5 at priority 0x20, line 7 at 0x40, both enabled.
  void SetUp() override {
    g_log.clear();
    board.cpu().set_irq_handler(5, isr20);
    board.cpu().set_irq_handler(7, isr40);
    NVIC_SetPriority(5, 0x2);
    NVIC_SetPriority(7, 0x4);
    NVIC_EnableIRQ(5);
    NVIC_EnableIRQ(7);
  }
};

// Leaves its section by the path given: 0 early, 1 from a loop, 2 at the end.
int masked_section(int path, uint32_t* primask_inside) {
  zv::PrimaskGuard masked;
  *primask_inside = __get_PRIMASK();
  if (path == 0) {
    return 0;
  }
  for (int i = 0; i < 3; i++) {
    if (path == 1 && i == 1) {
      return 1;
    }
  }
  return 2;
}

TEST_F(IrqGuardTest, PrimaskIsRestoredOnEveryPathAndAPendingLineRunsThen) {
  run_ok([] {
    for (int path = 0; path < 3; path++) {
      g_log.clear();
      uint32_t inside = 0;
      NVIC_SetPendingIRQ(7);  // taken at once: nothing masked yet
      EXPECT_EQ(g_log.size(), 1u);
      {
        zv::PrimaskGuard outer;
        NVIC_SetPendingIRQ(5);
        EXPECT_EQ(masked_section(path, &inside), path);
        EXPECT_EQ(inside, 1u);
        // A nested section leaves the outer one's mask in place.
        EXPECT_EQ(__get_PRIMASK(), 1u) << "path " << path;
        EXPECT_EQ(g_log.size(), 1u);
      }
      EXPECT_EQ(__get_PRIMASK(), 0u) << "path " << path;
      EXPECT_EQ(g_log, std::vector<std::string>({"irq40", "irq20"})) << "path " << path;
    }
  });
}

TEST_F(IrqGuardTest, BasepriHoldsOffLessUrgentLinesAndNeverLowersTheMask) {
  run_ok([] {
    {
      zv::BasepriGuard section(0x30);
      EXPECT_EQ(__get_BASEPRI(), 0x30u);
      NVIC_SetPendingIRQ(7);
      NVIC_SetPendingIRQ(5);
      EXPECT_EQ(g_log, std::vector<std::string>({"irq20"}));
      {
        // A section asking for less inside one that masks more keeps the more.
        zv::BasepriGuard inner(0x50);
        EXPECT_EQ(__get_BASEPRI(), 0x30u);
      }
      {
        zv::BasepriGuard inner(0x10);
        EXPECT_EQ(__get_BASEPRI(), 0x10u);
      }
      EXPECT_EQ(__get_BASEPRI(), 0x30u);
      EXPECT_EQ(g_log.size(), 1u);
    }
    EXPECT_EQ(__get_BASEPRI(), 0u);
    EXPECT_EQ(g_log, std::vector<std::string>({"irq20", "irq40"}));
  });
}

// One whole test of the board fixture (set-up, body, tear-down, the fixture
// going), run inside another test so that its failures can be caught.
class OneBoardTest : public zv_test::BoardTest {
 public:
  explicit OneBoardTest(std::function<void()> body) : body_(std::move(body)) {}
  static void run(std::function<void()> body) {
    OneBoardTest t(std::move(body));
    t.SetUp();
    t.TestBody();
    t.TearDown();
  }

 private:
  void TestBody() override { run_ok(body_); }
  std::function<void()> body_;
};

TEST(BoardFixture, FailsATestThatLeavesPrimaskSet) {
  EXPECT_NONFATAL_FAILURE(OneBoardTest::run([] { __disable_irq(); }), "PRIMASK");
}

TEST(BoardFixture, FailsATestThatLeavesBasepriRaised) {
  EXPECT_NONFATAL_FAILURE(OneBoardTest::run([] { __set_BASEPRI(0x30); }), "BASEPRI");
}

TEST(BoardFixture, PassesATestWhoseSectionsAllClosed) {
  OneBoardTest::run([] {
    zv::PrimaskGuard masked;
    zv::BasepriGuard section(0x30);
  });
}

}  // namespace
