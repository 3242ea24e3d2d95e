// The console output provider: one line per report behind the component's
// name, every report handed on to a chained provider; and the formatted
// print components use.
#include <string>
#include <vector>

#include "board_fixture.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "output_prov_console.h"
#include "zv_util_stdio.h"

namespace {

// Holds one element per print call, not per line, so the tests also see how a line is split into
// calls.
std::vector<std::string> g_prints;
// Copies the text at once, so the printing code may reuse its buffer after the call.
void capture(char* text) { g_prints.push_back(text); }

// What the chained provider received. The parameter is kept as the bare pointer, because the tests
// compare its identity rather than its content.
struct Forwarded {
    uint16_t component_id;
    uint16_t type;
    const void* p_param;
};
std::vector<Forwarded> g_forwarded;
void chained_output(uint16_t component_id, uint16_t type, const void* p_param)
{
    g_forwarded.push_back({component_id, type, p_param});
}
const output_prov_intf_t kChained = {chained_output};

// The component most tests report as; its name accounts for the "CONFIGURATION -> " in the
// expected lines.
constexpr uint16_t kConfiguration = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_CONFIGURATION);

class ConsoleTest : public zv_test::BoardTest {
 protected:
  // Runs body on the board with the provider configured and prints captured.
  void run(std::function<void()> body)
  {
      run_ok([body] {
          // Both logs are globals that outlive a test, so they are emptied before the provider can
          // print or forward anything.
          g_prints.clear();
          g_forwarded.clear();
          zv_util_stdio_printf_init(capture);
          ke_mem_init();
          // Comes after the print hook and the kernel memory are set up, so the provider and the
          // test body find both ready.
          output_prov_console_mediator_intf.configure(nullptr, nullptr);
          body();
      });
  }

  // What one report printed, each print call as it came.
  static std::vector<std::string> report(uint16_t component_id, uint16_t type, const void* p_param)
  {
      // Only the prints are cleared. Forwarded reports keep adding up over several calls within a
      // test, which is why the tests count them at the end.
      g_prints.clear();
      output_prov_console_intf.output(component_id, type, p_param);
      return g_prints;
  }
};

// The line end arrives as a print call of its own, so one report gives two elements. A provider
// that printed text and line end together would fail the comparisons.
std::vector<std::string> line(const std::string& text) { return {text, "\n"}; }

TEST_F(ConsoleTest, TheLineNamesTheReportingComponent)
{
    run([] {
        struct Case {
            uint16_t id;
            const char* name;
        };
        // The name depends on the type together with the subtype: the applets share one type and
        // the input providers another, yet each gets its own name.
        const Case cases[] = {
            {COMPONENT_ID_MEDIATOR, "MEDIATOR"},
            {kConfiguration, "CONFIGURATION"},
            {COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_HFP_HANDS_FREE), "HFP HANDS-FREE"},
            {COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_SPP), "SPP"},
            {COMPONENT_ID(COMPONENT_TYPE_INPUT_PROVIDER, INPUT_PROV_SUBTYPE_CONTROL), "APPLICATION CONTROL"},
            {COMPONENT_ID(COMPONENT_TYPE_INPUT_PROVIDER, INPUT_PROV_SUBTYPE_SIMU_BATTERY_LEVEL),
             "BATTERY LEVEL SIMULATOR"},
            {COMPONENT_ID(COMPONENT_TYPE_DATA_PATH_IN_PROVIDER, 0), "CONTROL IN"},
            {COMPONENT_ID(COMPONENT_TYPE_DATA_PATH_OUT_PROVIDER, DATA_PATH_PROV_SUBTYPE_OUT_CONTROL), "CONTROL OUT"},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(line(std::string(c.name) + " -> hello"), report(c.id, OUTPUT_TYPE_STRING, "hello")) << c.id;
        }
    });
}

TEST_F(ConsoleTest, AComponentWithoutANameGetsOneLineAndItsReportStillReachesTheChain)
{
    run([] {
        output_prov_console_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kChained);
        // Three ways to have no name: a type without names, a subtype past the named applets, and
        // a subtype past the single named output path. The message gives only the type, hence 4, 1
        // and 8.
        const uint16_t bond_provider = COMPONENT_ID(COMPONENT_TYPE_BOND_DATA_PROVIDER, 0);
        const uint16_t no_such_applet = COMPONENT_ID(COMPONENT_TYPE_APPLET, APPLET_SUBTYPE_NB);
        const uint16_t no_such_path = COMPONENT_ID(COMPONENT_TYPE_DATA_PATH_OUT_PROVIDER, 1);
        const uint8_t on = 1;
        EXPECT_EQ(line("Cannot print for component type 4"), report(bond_provider, OUTPUT_TYPE_ADVERTISING, &on));
        EXPECT_EQ(line("Cannot print for component type 1"), report(no_such_applet, OUTPUT_TYPE_STRING, "x"));
        EXPECT_EQ(line("Cannot print for component type 8"), report(no_such_path, OUTPUT_TYPE_STRING, "x"));
        // One forward for each report, although none of them could be printed under a name.
        ASSERT_EQ(3u, g_forwarded.size());
        EXPECT_EQ(bond_provider, g_forwarded[0].component_id);
        EXPECT_EQ(OUTPUT_TYPE_ADVERTISING, g_forwarded[0].type);
        EXPECT_EQ(&on, g_forwarded[0].p_param);
        EXPECT_EQ(no_such_applet, g_forwarded[1].component_id);
    });
}

TEST_F(ConsoleTest, EveryReportIsChainedUnchangedAlsoThoseThatPrintNothing)
{
    run([] {
        const char pin[] = "1234";
        EXPECT_TRUE(report(kConfiguration, OUTPUT_TYPE_PIN_CODE, pin).empty());
        // Relies on run() starting without a chained provider, even though the preceding test
        // bound one.
        EXPECT_TRUE(g_forwarded.empty());
        // Another bind type is not a further provider.
        output_prov_console_mediator_intf.bind(COMPONENT_TYPE_INPUT_PROVIDER, &kChained);
        (void)report(kConfiguration, OUTPUT_TYPE_STRING, "a");
        EXPECT_TRUE(g_forwarded.empty());
        output_prov_console_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kChained);
        EXPECT_TRUE(report(kConfiguration, OUTPUT_TYPE_PIN_CODE, pin).empty());
        EXPECT_EQ(line("CONFIGURATION -> b"), report(kConfiguration, OUTPUT_TYPE_STRING, "b"));
        // Two, not four: the reports made before the provider was bound are not delivered later.
        ASSERT_EQ(2u, g_forwarded.size());
        EXPECT_EQ(kConfiguration, g_forwarded[0].component_id);
        EXPECT_EQ(OUTPUT_TYPE_PIN_CODE, g_forwarded[0].type);
        // Compares addresses, so the chained provider must be given the caller's own pointer and
        // not a copy.
        EXPECT_EQ(pin, g_forwarded[0].p_param);
        EXPECT_EQ(OUTPUT_TYPE_STRING, g_forwarded[1].type);
    });
}

// One report and its line. Payloads are written as raw bytes, which suits records made of byte
// fields; printed records with wider fields are built as structs in ValuesWithTheirOwnRecords.
struct LineCase {
    uint16_t type;
    std::vector<uint8_t> payload;  // empty: the string text below is the payload
    const char* text;
    const char* expected;  // nullptr: nothing printed
};

const gap_addr_t kAddr = {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}};

// Covers the text of each kind and also how its bytes are read. The same byte 0xFD prints as -3
// for bass, which is signed, and as 253 for sensitivity, which is not. An advertising state of
// 0x80 still reads as started, so any nonzero value counts and not just 1.
TEST_F(ConsoleTest, EachKindPrintsItsLine)
{
    run([] {
        // In the two-byte records the printed value is the second byte: {0, 80} gives 80% and
        // {0xFF, 9} gives volume 9. The alert is the exception, since its first byte picks the
        // wording, and an unknown alert type such as 2 prints nothing at all. The mediator name is
        // the one line without the component's name in front.
        const LineCase cases[] = {
            {OUTPUT_TYPE_STRING, {}, "text", "CONFIGURATION -> text"},
            {OUTPUT_TYPE_DEVICE_NAME, {}, "ZELVANE_AUDIO", "CONFIGURATION -> Device name = ZELVANE_AUDIO"},
            {OUTPUT_TYPE_MEDIATOR_NAME, {}, "BTDM", "Application Name : BTDM"},
            {OUTPUT_TYPE_CONTROLLER_BD_ADDR, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}, nullptr,
             "CONFIGURATION -> Controller BD Address = 0x0123456789AB"},
            {OUTPUT_TYPE_ADV_REPORT_BD_ADDR, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}, nullptr,
             "CONFIGURATION -> ADV_REPORT BD Address = 0x0123456789AB"},
            {OUTPUT_TYPE_BATTERY_LEVEL, {0, 80}, nullptr, "CONFIGURATION -> Battery Level = 80%"},
            {OUTPUT_TYPE_DEVICE_DISCOVERED, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 1}, nullptr,
             "CONFIGURATION -> Found Device = 0x01:23:45:67:89:AB (1)"},
            {OUTPUT_TYPE_CONNECTED, {0}, nullptr, "CONFIGURATION -> Connection established"},
            {OUTPUT_TYPE_DISCONNECTED, {0}, nullptr, "CONFIGURATION -> Disconnected"},
            {OUTPUT_TYPE_PAIRED, {0}, nullptr, "CONFIGURATION -> Paired"},
            {OUTPUT_TYPE_ADVERTISING, {0}, nullptr, "CONFIGURATION -> Advertising stopped"},
            {OUTPUT_TYPE_ADVERTISING, {1}, nullptr, "CONFIGURATION -> Advertising started"},
            {OUTPUT_TYPE_ADVERTISING, {0x80}, nullptr, "CONFIGURATION -> Advertising started"},
            {OUTPUT_TYPE_SCANNING, {0}, nullptr, "CONFIGURATION -> Scanning stopped"},
            {OUTPUT_TYPE_INQUIRY, {2}, nullptr, "CONFIGURATION -> Inquiry started"},
            {OUTPUT_TYPE_INQUIRY_SCAN, {0}, nullptr, "CONFIGURATION -> Inquiry Scan stopped"},
            {OUTPUT_TYPE_PAGE, {1}, nullptr, "CONFIGURATION -> Page started"},
            {OUTPUT_TYPE_PAGE_SCAN, {1}, nullptr, "CONFIGURATION -> Page Scan started"},
            {OUTPUT_TYPE_PIN_CODE, {}, "0000", nullptr},
            {OUTPUT_TYPE_ALERT, {OUTPUT_TYPE_ALERT_IMMEDIATE, 2}, nullptr,
             "CONFIGURATION -> Immediate alert with level 2"},
            {OUTPUT_TYPE_ALERT, {OUTPUT_TYPE_ALERT_LINK_LOSS, 1}, nullptr,
             "CONFIGURATION -> Link loss alert with level 1"},
            {OUTPUT_TYPE_ALERT, {2, 1}, nullptr, nullptr},
            {OUTPUT_TYPE_TEMPERATURE_TYPE, {0, 3}, nullptr, "CONFIGURATION -> Temperature Type = 3"},
            {OUTPUT_TYPE_MANUFACTURER_NAME, {}, "M", "CONFIGURATION -> Manufacturer Name = M"},
            {OUTPUT_TYPE_MODEL_NUMBER, {}, "N", "CONFIGURATION -> Model Number = N"},
            {OUTPUT_TYPE_SERIAL_NUMBER, {}, "S", "CONFIGURATION -> Serial Number = S"},
            {OUTPUT_TYPE_HW_REVISION, {}, "H", "CONFIGURATION -> HW Revision = H"},
            {OUTPUT_TYPE_FW_REVISION, {}, "F", "CONFIGURATION -> FW Revision = F"},
            {OUTPUT_TYPE_SW_REVISION, {}, "W", "CONFIGURATION -> SW Revision = W"},
            {OUTPUT_TYPE_VOLUME, {0xFF, 9}, nullptr, "CONFIGURATION -> Volume = 9"},
            {OUTPUT_TYPE_MICROPHONE_VOLUME, {0, 15}, nullptr, "CONFIGURATION -> Microphone Volume = 15"},
            {OUTPUT_TYPE_AUDIO_STATE, {200}, nullptr, "CONFIGURATION -> Audio State = 200"},
            {OUTPUT_TYPE_BASS, {0xFD}, nullptr, "CONFIGURATION -> Bass = -3"},
            {OUTPUT_TYPE_TREBLE, {4}, nullptr, "CONFIGURATION -> Treble = 4"},
            {OUTPUT_TYPE_SENSITIVITY, {0xFD}, nullptr, "CONFIGURATION -> Sensitivity = 253"},
            {OUTPUT_TYPE_PRESET, {}, "Jazz", "CONFIGURATION -> Preset = Jazz"},
            {OUTPUT_TYPE_MUTE, {0, 1}, nullptr, "CONFIGURATION -> Mute = 1"},
            {OUTPUT_TYPE_RING_ALERT, {0}, nullptr, "CONFIGURATION -> Ring alert"},
            {OUTPUT_TYPE_VALID_RANGE, {0, 0, 0, 0}, nullptr, nullptr},
            {OUTPUT_TYPE_AUDIO_DATA, {0, 0, 0, 0}, nullptr, nullptr},
            {OUTPUT_TYPE_ATTENTION, {1}, nullptr, nullptr},
        };
        for (const LineCase& c : cases) {
            // An empty payload selects the text, so a kind that takes bytes needs at least one
            // even if its value is not printed, as with the {0] for a connection; otherwise a null
            // pointer would be reported.
            const void* p = c.payload.empty() ? static_cast<const void*>(c.text) : c.payload.data();
            // A kind that prints nothing must not print a bare line end either, so the expected
            // list is empty rather than line("").
            const std::vector<std::string> expected =
                c.expected != nullptr ? line(c.expected) : std::vector<std::string>{};
            EXPECT_EQ(expected, report(kConfiguration, c.type, p)) << c.type;
        }
    });
}

TEST_F(ConsoleTest, ValuesWithTheirOwnRecords)
{
    run([] {
        // The value is in hundredths of a degree: 2350 splits into 23 and 50.
        output_type_temperature_t t = {0, 2350};
        EXPECT_EQ(line("CONFIGURATION -> Temperature = 23.50"), report(kConfiguration, OUTPUT_TYPE_TEMPERATURE, &t));
        // The whole degrees are shown as 8 bits: 256.07 degrees reads 0.07.
        t.temperature = 25607;
        // 25607 splits into 256 and 7. 256 cut to 8 bits is 0, and the fraction is padded to two
        // digits.
        EXPECT_EQ(line("CONFIGURATION -> Temperature = 0.07"), report(kConfiguration, OUTPUT_TYPE_TEMPERATURE, &t));

        // 300 does not fit in 8 bits, so this shows that the interval is printed at its full
        // width, unlike the whole degrees above.
        const output_type_measurement_interval_t interval = {0, 300};
        EXPECT_EQ(line("CONFIGURATION -> Measurement Interval = 300s"),
                  report(kConfiguration, OUTPUT_TYPE_MEASUREMENT_INTERVAL, &interval));

        // The number type comes first in the record but is printed last, in brackets.
        const output_type_calling_identification_t caller = {129, "+4912345"};
        EXPECT_EQ(line("CONFIGURATION -> Phone number: +4912345 (129)"),
                  report(kConfiguration, OUTPUT_TYPE_CALLING_IDENTIFICATION, &caller));

        // Single-digit fields are padded to two digits, so month 3 prints as 03 and second 1 as
        // 01.
        const component_time_t time = {2026, 3, 7, 9, 5, 1};
        EXPECT_EQ(line("CONFIGURATION -> Time = 2026/03/07 - 09:05:01"), report(kConfiguration, OUTPUT_TYPE_TIME, &time));
    });
}

// 16-bit medical floats: mantissa in bits 0-11, exponent in bits 12-15.
constexpr uint16_t medfloat(int mantissa, int exponent)
{
    // The masks keep the low bits of negative values in two's complement: a mantissa of -25
    // becomes 0xFE7 and an exponent of -1 becomes 0xF, together 0xFFE7. The mantissa must lie
    // within -2048 to 2047 or it loses bits.
    return (uint16_t)(((exponent & 0xF) << 12) | (mantissa & 0xFFF));
}

TEST_F(ConsoleTest, MedicalFloatsPrintTheirDigitsWhereTheyFit)
{
    run([] {
        struct Case {
            uint16_t value;
            const char* text;
        };
        // The exponent moves the decimal point: 1684 with -2 gives 16.84. 12 with -2 would need a
        // zero before the point and gives no digits. With positive exponents zeros are appended:
        // 1234 with 2 gives the six digits 123400, while 1234 with 3 would need seven and gives
        // none. An empty text still leaves the label and the unit, as in "Pulse Rate = BPM".
        const Case cases[] = {
            {medfloat(72, 0), "72"},      {medfloat(725, -1), "72.5"}, {medfloat(1684, -2), "16.84"},
            {medfloat(1234, -3), "1.234"}, {medfloat(12, -2), ""},     {medfloat(12, -3), ""},
            {medfloat(5, 2), "500"},       {medfloat(1234, 2), "123400"}, {medfloat(1234, 3), ""},
            {medfloat(-5, 0), "-5"},       {medfloat(-25, -1), "-2.5"},
        };
        // Each value goes through two kinds, so both must format it the same way and differ only
        // in label and unit.
        for (const Case& c : cases) {
            EXPECT_EQ(line(std::string("CONFIGURATION -> Pulse Rate = ") + c.text + "BPM"),
                      report(kConfiguration, OUTPUT_TYPE_PULSE_RATE, &c.value))
                << std::hex << c.value;
            EXPECT_EQ(line(std::string("CONFIGURATION -> SpO2 = ") + c.text + "%"),
                      report(kConfiguration, OUTPUT_TYPE_SPO2, &c.value))
                << std::hex << c.value;
        }
    });
}

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
TEST_F(ConsoleTest, ABroadcastSourceIsPrintedWithItsCountedName)
{
    run([] {
        // The reports below use the bare number 66, which means a broadcast source only in this
        // image. The assertion stops the build if the kinds are renumbered.
        static_assert(OUTPUT_TYPE_BROADCAST_SOURCE == 66 && OUTPUT_TYPE_AUDIO_QOS == 71);
        const char name[] = {'S', 'r', 'c', 'X'};  // not terminated: three of them count
        output_type_broadcast_source_t source = {{0}, {0xAB, 0x01, 0x7F}, 3, name};
        EXPECT_EQ(line("CONFIGURATION -> Broadcast Source found: Name = Src, Broadcast ID = AB:01:7F"),
                  report(kConfiguration, 66, &source));
        // The length alone decides: the name pointer still points at characters, but a length of 0
        // prints the placeholder.
        source.name_length = 0;
        EXPECT_EQ(line("CONFIGURATION -> Broadcast Source found: Name = No name, Broadcast ID = AB:01:7F"),
                  report(kConfiguration, 66, &source));
    });
}
#else
TEST_F(ConsoleTest, KindSixtySixIsTheAttentionAndPrintsNothing)
{
    run([] {
        // The number that means a broadcast source in the CIS acceptor image is the attention
        // here, so it must not be printed as a source.
        static_assert(OUTPUT_TYPE_ATTENTION == 66 && OUTPUT_TYPE_AUDIO_QOS == 69);
        const uint8_t payload[8] = {1};
        EXPECT_TRUE(report(kConfiguration, 66, payload).empty());
    });
}
#endif

// ---- the formatted print ------------------------------------------------------------------

TEST_F(ConsoleTest, TheFormattedPrintReportsAStringCutTo119Characters)
{
    run([] {
        output_prov_console_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kChained);
        // Static, because the probe below has to convert to a plain function pointer and therefore
        // cannot capture locals.
        static std::string seen;
        static const output_prov_intf_t probe = {[](uint16_t id, uint16_t type, const void* p) {
            // Copied during the call, so the check does not depend on how long the formatted text
            // stays valid afterwards.
            seen = static_cast<const char*>(p);
            // Hands the report to the console provider, so the same print is also seen as a line
            // and on the chain.
            output_prov_console_output(id, type, p);
        }};
        output_prov_print_debug(probe.output, kConfiguration, "Configuration %s", "OK");
        EXPECT_EQ("Configuration OK", seen);
        // Checked before the second print, because these prints do not go through report() and
        // nothing clears the list between them.
        EXPECT_EQ(line("CONFIGURATION -> Configuration OK"), g_prints);
        const std::string long_text(200, 'x');
        output_prov_print_debug(probe.output, kConfiguration, "%s", long_text.c_str());
        EXPECT_EQ(std::string(119, 'x'), seen);
        // Both prints reached the chain, and the cut one is still an ordinary string report.
        ASSERT_EQ(2u, g_forwarded.size());
        EXPECT_EQ(OUTPUT_TYPE_STRING, g_forwarded[1].type);
    });
}

}  // namespace
