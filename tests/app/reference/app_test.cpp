// The application core: start, controller heartbeat, radio recovery.
#include <vector>

#include "app.h"
#include "app_fixture.h"
#include "hci.h"
#include "hw/reg.h"
#include "ke_mem.h"
#include "rwip.h"
#include "utils.h"
#include "zv_hal_ipc_mbox.h"
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
#include "prf.h"
#endif

namespace {

using zv_test::printed;
using zv_test::printed_text;

// Drives the application core against a simulated controller and checks its periodic version
// query, the fault raised when answers stop, and the recovery that follows. A board test runs its
// body inside run_app and calls start() first; then it silences the controller, resets the mailbox
// threshold or exhausts the heap, and lets ticks pass. run_until_fault stops at the fault and
// leaves it standing, while run_until lets the recovery run too. Results are read from the
// heartbeat's globals, the controller's command counts, the radio's boot count and the printed
// text. The profile table tests at the end need no board.
constexpr TickType_t kPeriod = APP_HEARTBEAT_PERIOD_MS;  // one tick is one millisecond here
constexpr char kNoResponse[] = "No response from BT Controller, maybe baseband did not work\n";
constexpr char kMailboxDead[] = "Read mailbox failed, maybe CM4 was not alive\n";
constexpr char kRecovering[] = "Recovering the radio subsystem...\n";

// Searches the whole text printed so far, not just what came since the last call, so an expected
// count covers the test from its start.
size_t count_of(const std::string& needle)
{
    size_t n = 0;
    const std::string all = printed_text();
    for (size_t pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + 1)) {
        n++;
    }
    return n;
}

bool fault_seen()
{
    return app_is_heartbeat_fault_detect();
}

class AppCoreTest : public zv_test::AppTest {
 protected:
  // The radio task loop without the recovery: what the fault leaves.
  static bool run_until_fault(TickType_t limit)
  {
      // The limit is relative, in ticks. The notify wait blocks for at most one tick, so time
      // moves on even when nothing wakes the task, and the flag is read again at the end to catch
      // a fault raised in the last pass.
      const TickType_t end = xTaskGetTickCount() + limit;
      while (!fault_seen() && xTaskGetTickCount() < end) {
          rwip_process();
          (void)xTaskNotifyWait(0, 0xFFFFFFFFu, nullptr, 1);
      }
      return fault_seen();
  }
};

TEST_F(AppCoreTest, StartClearsThePeersAndAnAnsweringControllerNeverFaults)
{
    run_app([this] {
        start();
        EXPECT_EQ(nullptr, utils_get_addr(0));
        EXPECT_TRUE(co_timer_is_armed(&app_heartbeat_timer.timer));
        EXPECT_EQ(0u, app_heartbeat_timeout_count);
        // Six expiries fall in this span; the extra 50 ticks give the sixth command time to be
        // answered before the counts are read.
        run_for(6 * kPeriod + 50);
        EXPECT_EQ(6u, ctrl.count(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE));
        EXPECT_EQ(0u, app_heartbeat_timeout_count);
        EXPECT_FALSE(app_is_heartbeat_fault_detect());
        EXPECT_EQ(0u, recoveries());
        EXPECT_FALSE(printed(kNoResponse));
    });
}

TEST_F(AppCoreTest, ASilentControllerFaultsOnceOnTheThirdExpiryAndTheHeartbeatStops)
{
    run_app([this] {
        start();
        // Silenced after start(), so the bring-up itself still gets its answers.
        ctrl.config().silent = true;
        ASSERT_TRUE(run_until_fault(4 * kPeriod));
        // Sent at 5 s and 10 s; the third expiry sees both unanswered. The
        // second waits in the host for the credit the first still holds.
        EXPECT_GE(xTaskGetTickCount(), 3 * kPeriod);
        // These are absolute tick counts, so whatever time start() took must also fit in the 20
        // ticks.
        EXPECT_LT(xTaskGetTickCount(), 3 * kPeriod + 20);
        // The count stays at 2, one for each unanswered command; the third expiry raises the fault
        // and sends nothing more.
        EXPECT_EQ(2u, app_heartbeat_timeout_count);
        EXPECT_EQ(1u, ctrl.count(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE));
        EXPECT_FALSE(co_timer_is_armed(&app_heartbeat_timer.timer));
        // Stopped: nothing more is sent nor printed until a recovery.
        for (int i = 0; i < 3 * (int)kPeriod; i++) {
            rwip_process();
            vTaskDelay(1);
        }
        EXPECT_EQ(1u, ctrl.count(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE));
        EXPECT_EQ(1u, count_of(kNoResponse));
        EXPECT_TRUE(app_is_heartbeat_fault_detect());
    });
}

TEST_F(AppCoreTest, AnswersWithAnErrorStatusDoNotCountAsAnswers)
{
    run_app([this] {
        start();
        ctrl.set_status(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE, HCI_ERR_COMMAND_DISALLOWED);
        ASSERT_TRUE(run_until_fault(4 * kPeriod));
        // The status is printed in decimal: 12 is 0x0C, command disallowed. An error answer still
        // returns the command credit, so here both commands reach the controller and two lines
        // appear.
        EXPECT_EQ(2u, count_of("Unexpected status 12 of opcode 0x1001\n"));
        EXPECT_EQ(1u, count_of(kNoResponse));
    });
}

// The inbound mailbox threshold the radio link set up is 1; a reset
// mailbox reads 0.
struct ThresholdCase {
    uint32_t threshold;
    bool fault;
};

class MailboxThresholdTest : public AppCoreTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(MailboxThresholdTest, OnlyAThresholdOf1To31IsHealthy)
{
    const ThresholdCase c = GetParam();
    run_app([this, c] {
        start();
        // Written after start(), as the link set-up would otherwise put its own threshold back.
        hw_reg_modify32(ZV_HAL_IPC_MBOX_D2MIT, ZV_HAL_IPC_MBOX_THRESHOLD_Msk, c.threshold);
        // Long enough for the first expiry alone, which is why a healthy mailbox shows exactly one
        // command below.
        const bool fault = run_until_fault(kPeriod + 50);
        EXPECT_EQ(c.fault, fault);
        EXPECT_EQ(c.fault, printed(kMailboxDead));
        // A dead mailbox is declared on the first expiry, before any command.
        EXPECT_EQ(c.fault ? 0u : 1u, ctrl.count(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE));
    });
}

// 0 lies just below the accepted range; 1 and 31 are its two ends.
INSTANTIATE_TEST_SUITE_P(Thresholds, MailboxThresholdTest,
                         ::testing::Values(ThresholdCase{0, true}, ThresholdCase{1, false},
                                           ThresholdCase{31, false}));

TEST_F(AppCoreTest, AFailedSendIsPrintedAndRetriedWithoutCounting)
{
    run_app([this] {
        start();
        // No command buffer to be had: every send in this span fails.
        std::vector<void*> held;
        // Blocks of 8 bytes also use up small gaps, so nothing is left from which a command could
        // be built.
        while (void* p = ke_malloc_user(8, KE_MEM_KE_MSG)) {
            held.push_back(p);
        }
        run_for(3 * kPeriod + 50);
        EXPECT_EQ(3u, count_of("Send HCI test cmd failed, status 72\n"));
        EXPECT_EQ(0u, app_heartbeat_timeout_count);
        EXPECT_FALSE(app_is_heartbeat_fault_detect());
        for (void* p : held) {
            ke_free(p);
        }
        // The 50 spare ticks of the previous span carry over: this one ends 50 ticks after the
        // fourth expiry, so one command has been sent and answered.
        run_for(kPeriod);
        EXPECT_EQ(1u, ctrl.count(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE));
        EXPECT_EQ(0u, app_heartbeat_timeout_count);
    });
}

TEST_F(AppCoreTest, TheRecoveryRebuildsTheLinkAndForgetsTheApplicationsState)
{
    run_app([this] {
        start();
        const uint32_t boots = radio.boots();
        const gap_addr_t addr = {{1, 2, 3, 4, 5, 6}};
        utils_add_peer(0, &addr, GAP_ADDR_PUBLIC, true);
        // Left allocated on purpose: the recovery must empty the profile heap, and the zero usage
        // checked below depends on it.
        ASSERT_NE(nullptr, ke_malloc_user(64, KE_MEM_PROFILE));
        ctrl.config().silent = true;
        // The fault comes at the third period, so a limit of four leaves one for the recovery to
        // finish.
        ASSERT_TRUE(run_until([] { return recoveries() == 1; }, 4 * kPeriod));
        EXPECT_EQ(1u, count_of(kRecovering));
        EXPECT_FALSE(app_is_heartbeat_fault_detect());
        EXPECT_EQ(boots + 1, radio.boots());
        EXPECT_EQ(0u, ke_mem_used(KE_MEM_PROFILE));
        EXPECT_EQ(nullptr, utils_get_addr(0));
        EXPECT_TRUE(co_timer_is_armed(&app_heartbeat_timer.timer));
        EXPECT_EQ(0u, app_heartbeat_timeout_count);

        // The controller answers again: the rebuilt link carries the
        // heartbeat and no further fault comes.
        ctrl.config().silent = false;
        // The controller model's count runs on across the recovery, so the later check compares
        // against this value.
        const size_t sent = ctrl.count(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE);
        run_for(4 * kPeriod + 50);
        EXPECT_EQ(sent + 4, ctrl.count(HCI_RD_LOCAL_VER_INFO_CMD_OPCODE));
        EXPECT_EQ(0u, app_heartbeat_timeout_count);
        EXPECT_EQ(1u, recoveries());
    });
}

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
TEST_F(AppCoreTest, TheMediatorStartsAtTheStartAndAgainAfterEveryRecoveryWithTheDataPathResetBeforeTheRadio)
{
    run_app([this] {
        start();
        const uint32_t boots = radio.boots();
        ASSERT_EQ(1u, zv_test::core_calls().size());
        EXPECT_EQ('M', zv_test::core_calls()[0].what);
        ctrl.config().silent = true;
        ASSERT_TRUE(run_until([] { return recoveries() == 1; }, 4 * kPeriod));
        // The streams stop while the old link still stands; the components
        // are rebuilt on the new one, over an empty profile heap.
        ASSERT_EQ(3u, zv_test::core_calls().size());
        EXPECT_EQ('R', zv_test::core_calls()[1].what);
        // The boot count recorded with each call proves the order: the reset still sees the old
        // count, the restarted mediator one more. With 1 boot at the start, the calls carry 1 and
        // then 2.
        EXPECT_EQ(boots, zv_test::core_calls()[1].boots);
        EXPECT_EQ('M', zv_test::core_calls()[2].what);
        EXPECT_EQ(boots + 1, zv_test::core_calls()[2].boots);
    });
}
#endif

TEST_F(AppCoreTest, AControllerThatStaysSilentIsRecoveredOnEveryFault)
{
    run_app([this] {
        start();
        ctrl.config().silent = true;
        // Each fault takes three periods from a fresh heartbeat, so the second comes at about six;
        // seven leaves a margin.
        ASSERT_TRUE(run_until([] { return recoveries() == 2; }, 7 * kPeriod));
        EXPECT_EQ(2u, count_of(kRecovering));
        EXPECT_EQ(2u, count_of(kNoResponse));
    });
}

TEST_F(AppCoreTest, ARecoveryRequestWithoutAFaultDoesNothing)
{
    run_app([this] {
        start();
        const uint32_t boots = radio.boots();
        app_recover_rss_request();
        // An unchanged boot count shows that the request returned without restarting the radio.
        EXPECT_EQ(boots, radio.boots());
        EXPECT_FALSE(printed(kRecovering));
    });
}

#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
TEST(AppProfileIdTest, OnlyTheImagesProfilesMap)
{
    // Covers each value a uint8_t task id can take. The counter is wider, since a uint8_t would
    // wrap at 255 and the loop would never end.
    for (uint32_t id = 0; id < 256; id++) {
        uint8_t expected = PRF_ID_INVALID;
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
        if (id == TASK_ID_A2DP_SINK) {
            expected = PRF_ID_A2DP_SINK;
        } else if (id == TASK_ID_AVRCP) {
            expected = PRF_ID_AVRCP;
        }
#endif
        if (id == TASK_ID_HFP_HF) {
            expected = PRF_ID_HFP_HF;
        }
        EXPECT_EQ(expected, prf_id_get((uint8_t)id)) << id;
    }
}

// The recovery resets the profiles through the table: each of the image's
// profiles is in it, and nothing else.
TEST(AppProfileIdTest, TheTableHoldsTheImagesProfileGetters)
{
    // The table is global and may hold entries from earlier code, so it is emptied to show just
    // what the call below adds.
    for (prf_itf_get_func_t& f : prf_itf) {
        f = nullptr;
    }
    app_add_prf_task_inf();
    for (uint32_t id = 0; id < PRF_ID_MAX; id++) {
        bool expected = id == PRF_ID_HFP_HF;
#if defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
        expected = expected || id == PRF_ID_A2DP_SINK || id == PRF_ID_AVRCP;
#endif
        // An assertion that ends the test, because the getter is called next and must not be null.
        ASSERT_EQ(expected, prf_itf[id] != nullptr) << id;
        if (expected) {
            const prf_task_cbs* p_cbs = prf_itf[id]();
            ASSERT_NE(p_cbs, nullptr) << id;
            // The getter must sit in the slot of its own id; a swapped pair would pass the null
            // checks but fail here.
            EXPECT_EQ(p_cbs->prf_id, id);
            EXPECT_NE(p_cbs->reset, nullptr);
        }
    }
}
#endif

}  // namespace
