// The button and simulated battery providers on the simulated board: the
// board's two buttons are pads of the GPIO model driven by the test (a
// released button reads high through its pull-up), their lines wired as
// the vector table has them, the host stack's timers running as the radio
// task runs them. The test body is the radio task.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "co_timer.h"
#include "cpu/cpu.h"
#include "host_fixture.h"
#include "input_prov_button.h"
#include "input_prov_simu_battery_level.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "sim/models/gpio.h"

namespace {

constexpr uint32_t kPin[2] = {18, 52};
constexpr uint16_t kA2dp = 593;
constexpr uint16_t kHfp = 609;

struct Input {
    uint16_t who;
    uint16_t type;
    uint8_t value;
    bool operator==(const Input&) const = default;
};
void PrintTo(const Input& i, std::ostream* os) { *os << "{" << i.who << ", " << i.type << ", " << int(i.value) << "}"; }

std::vector<Input> g_inputs;
void cb_a2dp(uint16_t type, const void* p) { g_inputs.push_back({kA2dp, type, *static_cast<const uint8_t*>(p)}); }
void cb_hfp(uint16_t type, const void* p) { g_inputs.push_back({kHfp, type, *static_cast<const uint8_t*>(p)}); }

std::vector<uint8_t> g_printed_levels;
void record_output(uint16_t component_id, uint16_t type, const void* p)
{
    if (component_id == INPUT_PROV_SIMU_BATTERY_LEVEL_ID && type == OUTPUT_TYPE_BATTERY_LEVEL) {
        g_printed_levels.push_back(static_cast<const output_type_battery_level_t*>(p)->level);
    }
}
const output_prov_intf_t kOutput = {record_output};

class InputProvTest : public zv_test::HostStackTest {
 protected:
    sim::Gpio& gpio = board.add<sim::Gpio>(board);

    void SetUp() override
    {
        HostStackTest::SetUp();
        g_inputs.clear();
        g_printed_levels.clear();
        button_hw_env = {};
        gpio.set_input(kPin[0], true);
        gpio.set_input(kPin[1], true);
        wire_irq(56, zv_gpio0_001f_isr, 0x40);
        wire_irq(57, zv_gpio0_203f_isr, 0x40);
    }

    static uint32_t now_ms() { return static_cast<uint32_t>(co_time_get()); }
    static void run_ms(uint32_t ms)
    {
        const uint32_t end = now_ms() + ms;
        (void)run_until([end] { return now_ms() >= end; }, ms + 10);
    }

    // The host stack, the provider configured with both consumers (the
    // A2DP sink's started), as the dualmode_media_fw mediator leaves it.
    static void boot_buttons()
    {
        start_without_link();
        configure_buttons();
        // The host stack's clock past 0, which the debounce reads as no
        // earlier edge.
        run_ms(100);
    }
    static void configure_buttons()
    {
        const input_prov_button_cfg_t cfg = {kHfp};
        input_prov_button_mediator_intf.configure(&cfg, nullptr);
        input_prov_button_intf.registrate(kA2dp, cb_a2dp);
        input_prov_button_intf.registrate(kHfp, cb_hfp);
        control(COMPONENT_CONTROL_START, kA2dp);
    }
    static void control(uint16_t type, uint16_t id) { input_prov_button_mediator_intf.control(type, &id); }

    void set(int button, bool pressed) { gpio.set_input(kPin[button], !pressed); }
    void hold(int button, uint32_t ms)
    {
        set(button, true);
        run_ms(ms);
        set(button, false);
    }
    // Long enough for the check after a release to report it.
    static void settle() { run_ms(250); }
};

TEST_F(InputProvTest, ThePinsAreInputsWithAPullUpInterruptingOnTheFallingEdge)
{
    run_host([this] {
        boot_buttons();
        for (const uint32_t pin : kPin) {
            EXPECT_EQ(gpio.pincfg(pin), INPUT_PROV_BUTTON_PINCFG);
            EXPECT_TRUE((gpio.int_enable(0, pin / 32) >> (pin % 32)) & 1u);
            EXPECT_TRUE(board.cpu().enabled(56 + pin / 32));
            EXPECT_EQ(board.cpu().priority(56 + pin / 32), 0x40);
        }
        // A second configure (a recovery) leaves the hardware set-up alone
        // and keeps the buttons working.
        configure_buttons();
        hold(1, 300);
        settle();
        EXPECT_EQ(g_inputs, (std::vector<Input>{{kA2dp, INPUT_TYPE_BUTTON_PRESS, 1}}));
    });
}

TEST_F(InputProvTest, APressIsReportedOnReleaseShortOrLongByItsLength)
{
    struct Case {
        uint32_t held_ms;
        uint16_t type;
    };
    const Case cases[] = {
        {150, INPUT_TYPE_BUTTON_PRESS},
        {1950, INPUT_TYPE_BUTTON_PRESS},
        {2100, INPUT_TYPE_BUTTON_LONG_PRESS},
        {5000, INPUT_TYPE_BUTTON_LONG_PRESS},
    };
    run_host([&] {
        boot_buttons();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.held_ms);
            g_inputs.clear();
            set(0, true);
            run_ms(c.held_ms);
            EXPECT_TRUE(g_inputs.empty()) << "reported before the release";
            set(0, false);
            settle();
            EXPECT_EQ(g_inputs, (std::vector<Input>{{kA2dp, c.type, 0}}));
            EXPECT_EQ(button_hw_env.buttons[0].state, BUTTON_HW_STATE_IDLE);
            EXPECT_FALSE(co_timer_is_armed(&button_hw_env.buttons[0].check_timer.timer));
        }
    });
}

TEST_F(InputProvTest, ABounceWithinTheDebounceTimeIsOnePress)
{
    run_host([this] {
        boot_buttons();
        // A touch too short for the interrupt to see it low (interrupts
        // masked meanwhile): the pad is high again when the handler reads
        // it; it falls again 15 ms later, a bounce.
        __disable_irq();
        set(0, true);
        set(0, false);
        __enable_irq();
        zv_test::burn(15 * sim::kMs);
        set(0, true);
        run_ms(300);
        EXPECT_EQ(button_hw_env.buttons[0].state, BUTTON_HW_STATE_IDLE) << "the edge 15 ms later counted";
        set(0, false);
        settle();
        EXPECT_TRUE(g_inputs.empty());

        // Two falls 15 ms apart: one press.
        run_ms(100);
        set(0, true);
        zv_test::burn(5 * sim::kMs);
        set(0, false);
        zv_test::burn(10 * sim::kMs);
        set(0, true);
        run_ms(300);
        set(0, false);
        settle();
        EXPECT_EQ(g_inputs, (std::vector<Input>{{kA2dp, INPUT_TYPE_BUTTON_PRESS, 0}}));
    });
}

TEST_F(InputProvTest, OnlyStartedConsumersHearAndTheMediatorMovesTheButtons)
{
    run_host([this] {
        boot_buttons();
        control(COMPONENT_CONTROL_STOP, kA2dp);
        hold(0, 200);
        settle();
        EXPECT_TRUE(g_inputs.empty());

        // An incoming call: the buttons go to the hands-free applet.
        control(COMPONENT_CONTROL_START, kA2dp);
        control(COMPONENT_CONTROL_STOP, kA2dp);
        control(COMPONENT_CONTROL_START, kHfp);
        control(COMPONENT_CONTROL_START, 1234);  // no such consumer: ignored
        hold(0, 200);
        settle();
        // Both started: registration order.
        control(COMPONENT_CONTROL_START, kA2dp);
        hold(1, 2500);
        settle();
        EXPECT_EQ(g_inputs, (std::vector<Input>{{kHfp, INPUT_TYPE_BUTTON_PRESS, 0},
                                                {kA2dp, INPUT_TYPE_BUTTON_LONG_PRESS, 1},
                                                {kHfp, INPUT_TYPE_BUTTON_LONG_PRESS, 1}}));
    });
}

TEST_F(InputProvTest, TheInterruptLeavesTheTimersToTheRadioTask)
{
    run_host([this] {
        boot_buttons();
        // The interrupt runs within a few instructions; the radio task has
        // not run since.
        set(0, true);
        zv_test::burn(10 * sim::kUs);
        EXPECT_EQ(button_hw_env.buttons[0].state, BUTTON_HW_STATE_PRESSED);
        EXPECT_FALSE(co_timer_is_armed(&button_hw_env.buttons[0].check_timer.timer));
        run_ms(1);
        EXPECT_TRUE(co_timer_is_armed(&button_hw_env.buttons[0].check_timer.timer));
        set(0, false);
        settle();
        EXPECT_EQ(g_inputs.size(), 1u);
    });
}

TEST_F(InputProvTest, ARecoveryDuringAPressLeavesNoButtonStuck)
{
    run_host([this] {
        boot_buttons();
        set(0, true);
        set(1, true);
        run_ms(300);
        // The recovery's reset disarms every timer and empties the profile
        // heap; the mediator configures the provider again.
        co_timer_reset();
        app_rwip_profile_heap_reset();
        configure_buttons();
        set(0, false);
        set(1, false);
        settle();
        EXPECT_TRUE(g_inputs.empty());
        for (const button_hw_info_t& b : button_hw_env.buttons) {
            EXPECT_EQ(b.state, BUTTON_HW_STATE_IDLE);
        }
        hold(0, 200);
        hold(1, 200);
        settle();
        EXPECT_EQ(g_inputs, (std::vector<Input>{{kA2dp, INPUT_TYPE_BUTTON_PRESS, 0},
                                                {kA2dp, INPUT_TYPE_BUTTON_PRESS, 1}}));
    });
}

// ---- simulated battery level ----------------------------------------------------------

std::vector<uint8_t> g_levels;
void cb_level(uint16_t type, const void* p)
{
    if (type == INPUT_TYPE_BATTERY_LEVEL) {
        g_levels.push_back(*static_cast<const uint8_t*>(p));
    }
}

TEST_F(InputProvTest, TheBatteryLevelSweepsAndTurnsAtEitherEnd)
{
    struct Case {
        input_prov_simu_battery_level_cfg_t cfg;
        uint32_t period_ms;
        std::vector<uint8_t> levels;  // GET before START, START, then one per period
    };
    const Case cases[] = {
        {{100, 10}, 10000, {99, 99, 98, 97}},
        {{2, 1}, 1000, {1, 1, 0, 1, 2}},
        {{99, 1}, 1000, {98, 98, 97}},
        // Outside the range: held to it; an interval of 0 is 1 s.
        {{0, 0}, 1000, {1, 1, 2, 3}},
        {{200, 1}, 1000, {99, 99, 98}},
    };
    run_host([&] {
        start_without_link();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(c.cfg.level) << "/" << int(c.cfg.intv_s));
            g_levels.clear();
            g_printed_levels.clear();
            app_rwip_profile_heap_reset();
            input_prov_simu_battery_level_mediator_intf.configure(&c.cfg, nullptr);
            input_prov_simu_battery_level_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kOutput);
            input_prov_simu_battery_level_intf.registrate(kHfp, cb_level);
            input_prov_simu_battery_level_intf.control(kHfp, INPUT_CONTROL_GET, nullptr);
            input_prov_simu_battery_level_mediator_intf.control(COMPONENT_CONTROL_START, nullptr);
            run_ms(c.period_ms * static_cast<uint32_t>(c.levels.size() - 2) + c.period_ms / 2);
            input_prov_simu_battery_level_mediator_intf.control(COMPONENT_CONTROL_STOP, nullptr);
            run_ms(2 * c.period_ms);
            EXPECT_EQ(g_levels, c.levels);
            EXPECT_EQ(g_printed_levels, std::vector<uint8_t>(c.levels.begin() + 2, c.levels.end()));
        }
    });
}

TEST_F(InputProvTest, TheBatteryLevelStaysInRangeOverFullSweeps)
{
    run_host([] {
        start_without_link();
        const input_prov_simu_battery_level_cfg_t cfg = {100, 1};
        input_prov_simu_battery_level_mediator_intf.configure(&cfg, nullptr);
        input_prov_simu_battery_level_intf.registrate(kHfp, cb_level);
        g_levels.clear();
        // Stopped, each GET advances: 450 steps are more than two sweeps.
        for (int i = 0; i < 450; i++) {
            input_prov_simu_battery_level_intf.control(kHfp, INPUT_CONTROL_GET, nullptr);
        }
        ASSERT_EQ(g_levels.size(), 450u);
        for (size_t i = 1; i < g_levels.size(); i++) {
            EXPECT_LE(g_levels[i], 100);
            EXPECT_EQ(std::abs(int(g_levels[i]) - int(g_levels[i - 1])), 1) << i;
        }
        EXPECT_EQ(g_levels[99], 0);
        EXPECT_EQ(g_levels[199], 100);
    });
}

}  // namespace
