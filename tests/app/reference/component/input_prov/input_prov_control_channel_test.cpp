// The command channel as its host sees it, at the host stack kit's level:
// the provider over the real H4 transport and radio link, the image board's
// command host (sim/image/command_host.h) on the radio core's controller
// model sending the commands and printing the events; the LE connection
// applet consumes the provider's inputs and reports through its output
// interface, with the LE Audio phone on the link.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "applet_fixture.h"
#include "applet_le_connection.h"
#include "input_prov_control.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "sim/image/command_host.h"

namespace {

using zv_test::AppletTest;
using zv_test::rec;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kId = INPUT_PROV_CONTROL_ID;

struct HostEvent {
    uint8_t type;
    std::string text;
    bool operator==(const HostEvent&) const = default;
};
void PrintTo(const HostEvent& e, std::ostream* os) { *os << "{" << int(e.type) << ", \"" << e.text << "\"}"; }

class CommandChannelTest : public AppletTest {
 protected:
    std::vector<HostEvent> heard;
    sim::CommandHost host;
    char* printed_text = nullptr;
    size_t printed_size = 0;
    std::FILE* out = nullptr;

    void SetUp() override
    {
        AppletTest::SetUp();
        out = open_memstream(&printed_text, &printed_size);
        host.attach(board, ctrl, out);
    }

    void TearDown() override
    {
        std::fclose(out);
        std::free(printed_text);
        AppletTest::TearDown();
    }

    // What the host printed so far.
    std::string host_lines()
    {
        std::fflush(out);
        return std::string(printed_text, printed_size);
    }

    // The provider configured as the image's mediator configures it, bound
    // to the recording console; the LE connection applet takes its inputs
    // and reports through it.
    void boot_channel()
    {
        boot();
        static const input_prov_control_cfg_t kCfg = {1, "ZELVANE_AUDIO"};
        input_prov_control_mediator_intf.configure(&kCfg, nullptr);
        input_prov_control_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &zv_test::kOutput);
        applet_le_connection_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &input_prov_control_output_intf);
        applet_le_connection_mediator_intf.bind(COMPONENT_TYPE_INPUT_PROVIDER, &input_prov_control_input_intf);
    }

    void host_sends(const std::string& spec)
    {
        sim::CommandHost::Command c;
        std::string error;
        ASSERT_TRUE(sim::CommandHost::parse(spec, c, error)) << error;
        host.send(c);
    }

    // A frame whatever its type and bytes.
    void host_sends_raw(const Bytes& frame) { ctrl.send_raw(frame); }

    bool hear(size_t n)
    {
        return run_until([this, n] {
            heard.clear();
            for (const Bytes& p : host.received()) {
                EXPECT_GE(p.size(), 4u);
                EXPECT_EQ(p.size() - 4, (size_t)(p[2] | (p[3] << 8)));
                heard.push_back({p[1], std::string(p.begin() + 4, p.end())});
            }
            return heard.size() >= n;
        });
    }

    static bool logged_anywhere(const std::string& text)
    {
        for (const zv_test::Output& o : rec.outputs) {
            if (o.type == OUTPUT_TYPE_STRING && o.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(CommandChannelTest, AHostGetsItsAnswersAndTheRefusalsAndNothingLeaks)
{
    run_host([this] {
        boot_channel();
        const uint32_t baseline = ke_mem_used(KE_MEM_KE_MSG);

        host_sends("GET_APP");
        ASSERT_TRUE(hear(1));
        EXPECT_EQ(heard[0], (HostEvent{EVENT_GET_APP, "ZELVANE_AUDIO"}));
        EXPECT_TRUE(printed(kId, "Received: GET_APP"));

        // The controller's address as the configuration applet reports it.
        host_sends("GET_ADDRESS");
        ASSERT_TRUE(hear(2));
        EXPECT_EQ(heard[1], (HostEvent{EVENT_ADDRESS, "000000000000"}));
        gap_addr_t addr = {};
        memcpy(addr.addr, ctrl.state().bd_addr.data(), 6);
        input_prov_control_output_intf.output(65, OUTPUT_TYPE_CONTROLLER_BD_ADDR, &addr);
        host_sends("GET_ADDRESS");
        ASSERT_TRUE(hear(3));
        EXPECT_EQ(heard[2], (HostEvent{EVENT_ADDRESS, "0102030405C0"}));

        // The phone connects; the host disconnects it.
        phone().connect();
        ASSERT_TRUE(hear(4));
        EXPECT_EQ(heard[3], (HostEvent{EVENT_CONNECT, "0"}));
        mark();
        host_sends("DISCONNECT 0");
        ASSERT_TRUE(hear(5));
        EXPECT_EQ(heard[4], (HostEvent{EVENT_DISCONNECT, "0"}));
        const auto d = sent(0x0406);
        ASSERT_EQ(1u, d.size());
        EXPECT_EQ((Bytes{0x40, 0x00, 0x13}), d[0]);
        // The reports still reach the console behind the provider.
        EXPECT_EQ(1u, count_outputs(33, OUTPUT_TYPE_CONNECTED));
        EXPECT_EQ(1u, count_outputs(33, OUTPUT_TYPE_DISCONNECTED));

        // Refusals: the host hears nothing, the log says why.
        mark();
        host_sends_raw({INPUT_PROV_CONTROL_LC, 0x1D, 7, 0, 'F', 'O', 'O', ' ', 'b', 'a', 'r'});
        host_sends("DISCONNECT");
        host_sends("CONNECT 112233445566778899AABBCCDDEEFF 0");
        host_sends("SCAN start -n " + std::string(40, 'N'));
        host_sends_raw({INPUT_PROV_CONTROL_LC, INPUT_PROV_CONTROL_TYPE_AUDIO, 0x01, 0x00, 0x07});
        host_sends("BROADCAST configure -p hushhush");
        // A last command that answers, so everything before it was handled.
        host_sends("GET_APP");
        ASSERT_TRUE(hear(6));
        EXPECT_EQ(heard.size(), 6u);
        EXPECT_TRUE(printed(kId, "Unknown command: FOO..."));
        EXPECT_TRUE(printed(kId, "DISCONNECT refused: no connection index"));
        EXPECT_TRUE(printed(kId, "Command refused: word 1 is longer than 19 characters"));
        EXPECT_TRUE(printed(kId, "Scan for name: the name is longer than 19 characters"));
        EXPECT_TRUE(printed(kId, "Audio frame of 1 bytes dropped: no sequence number"));
        EXPECT_TRUE(printed(kId, "Received: BROADCAST configure -p "));
        EXPECT_FALSE(logged_anywhere("hushhush"));
        EXPECT_TRUE(sent(0x0406).empty());
        EXPECT_TRUE(sent(0x2043).empty());  // no connection was started

        run_for(5);
        EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), baseline);
        EXPECT_EQ(host_lines(),
                  "host> GET_APP\nhost< EVENT_GET_APP ZELVANE_AUDIO\n"
                  "host> GET_ADDRESS\nhost< EVENT_ADDRESS 000000000000\n"
                  "host> GET_ADDRESS\nhost< EVENT_ADDRESS 0102030405C0\n"
                  "host< EVENT_CONNECT 0\n"
                  "host> DISCONNECT 0\nhost< EVENT_DISCONNECT 0\n"
                  "host> DISCONNECT\n"
                  "host> CONNECT 112233445566778899AABBCCDDEEFF 0\n"
                  "host> SCAN start -n " + std::string(40, 'N') + "\n"
                  "host> BROADCAST configure -p hushhush\n"
                  "host> GET_APP\nhost< EVENT_GET_APP ZELVANE_AUDIO\n");
    });
}

}  // namespace
