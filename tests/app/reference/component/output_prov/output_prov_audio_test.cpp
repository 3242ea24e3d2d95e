// The audio output provider: each audio kind becomes one call on the bound
// application table, kinds without an entry (or before a table) do nothing,
// and the per-image start rules hold.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output_prov.h"
#include "output_prov_audio.h"

namespace {

// The table entries below are plain function pointers and cannot carry state, so what they were
// called with is collected here. The log outlives a test, and each test clears it before it sends
// output.
std::vector<std::string> g_calls;
void push(const std::string& s) { g_calls.push_back(s); }

// Sets each entry in the table's positional order. Each handler turns its arguments into text, so
// a call that is missing, repeated, out of order or given the wrong value shows up as a plain
// string difference.
const output_prov_audio_itf_t kFull = {
    [](uint8_t profile, uint8_t codec) { push("start " + std::to_string(profile) + " " + std::to_string(codec)); },
    [](uint16_t size, const uint8_t* p, uint16_t seq) {
        // Only the first payload byte is read, so a packet sent through this table needs at least
        // one; 0xAB is logged as 171.
        push("packet " + std::to_string(size) + " " + std::to_string(p[0]) + " " + std::to_string(seq));
    },
    [](uint8_t volume) { push("volume " + std::to_string(volume)); },
    [] { push("end"); },
    [](uint32_t pd, uint32_t intv) { push("qos " + std::to_string(pd) + " " + std::to_string(intv)); },
    [](uint16_t id, uint8_t codec, uint32_t dir, const void* cfg) {
        // The configuration pointer is read as a single character, which shows that the pointer
        // itself came through.
        push("config " + std::to_string(id) + " " + std::to_string(codec) + " " + std::to_string(dir) + " " +
             *static_cast<const char*>(cfg));
    },
    [](uint32_t dir) { push("config_delete " + std::to_string(dir)); },
};

// Every audio kind once; what the table was called with.
std::vector<std::string> every_kind()
{
    g_calls.clear();
    const uint8_t data[] = {0xAB};
    const char cfg = 'c';
    // Only the 9 is expected to reach the volume entry; the leading 0xFF appears in no expected
    // call.
    const output_type_volume_t volume = {0xFF, 9};
    const output_type_audio_config_t config = {6, OUTPUT_AUDIO_DIR_OUTPUT, &cfg};
    const output_type_audio_config_delete_t del = {OUTPUT_AUDIO_DIR_INPUT};
    const output_type_audio_data_t packet = {57, data, 3};
    const output_type_audio_qos_t qos = {40000, 10000};
    const output_type_audio_start_t voice = {{2, 0, 0, 0, 0}, 0, nullptr};
    output_prov_audio_intf.output(273, OUTPUT_TYPE_VOLUME, &volume);
    // The component ID 305 matters for this kind alone: it comes back as the first argument of the
    // config entry.
    output_prov_audio_intf.output(305, OUTPUT_TYPE_AUDIO_CONFIG, &config);
    output_prov_audio_intf.output(305, OUTPUT_TYPE_AUDIO_CONFIG_DELETE, &del);
    output_prov_audio_intf.output(305, OUTPUT_TYPE_AUDIO_DATA, &packet);
    output_prov_audio_intf.output(305, OUTPUT_TYPE_AUDIO_QOS, &qos);
    output_prov_audio_intf.output(305, OUTPUT_TYPE_AUDIO_START, &voice);
    output_prov_audio_intf.output(305, OUTPUT_TYPE_AUDIO_STOP, nullptr);
    // Kinds the provider does not handle, with payloads it must not read.
    output_prov_audio_intf.output(305, OUTPUT_TYPE_STRING, nullptr);
    output_prov_audio_intf.output(305, OUTPUT_TYPE_AUDIO_BUFFER, nullptr);
    return g_calls;
}

std::vector<std::string> expected_every_kind()
{
    // The order follows the output calls in every_kind(), and the numbers follow its records: 171
    // is 0xAB, and the directions come out as 1 for output and 0 for input.
    std::vector<std::string> v = {"volume 9", "config 305 6 1 c", "config_delete 0", "packet 57 171 3",
                                  "qos 40000 10000"};
#if !defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    v.push_back("start 64 2");
#endif
    v.push_back("end");
    return v;
}

// Has to stay ahead of the tests that bind a table, since nothing here unbinds one and googletest
// runs a suite in definition order by default.
TEST(OutputProvAudio, NothingHappensBeforeATableIsBound)
{
    EXPECT_TRUE(every_kind().empty());
}

TEST(OutputProvAudio, EachKindCallsItsEntryOnce)
{
    output_prov_audio_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROV_AUDIO, &kFull);
    EXPECT_EQ(expected_every_kind(), every_kind());
}

TEST(OutputProvAudio, OtherBindTypesAndNullLeaveTheTable)
{
    output_prov_audio_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROV_AUDIO, &kFull);
    // All entries are null, so if either of the next two binds took effect the expected calls
    // would go missing.
    const output_prov_audio_itf_t empty = {};
    output_prov_audio_mediator_intf.bind(COMPONENT_TYPE_INPUT_PROV_AUDIO, &empty);
    output_prov_audio_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROV_AUDIO, nullptr);
    EXPECT_EQ(expected_every_kind(), every_kind());
    // Binding again replaces the whole table.
    output_prov_audio_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROV_AUDIO, &empty);
    EXPECT_TRUE(every_kind().empty());
}

TEST(OutputProvAudio, NullEntriesAreSkipped)
{
    output_prov_audio_itf_t only_volume = {};
    only_volume.volume = kFull.volume;
    output_prov_audio_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROV_AUDIO, &only_volume);
    EXPECT_EQ(std::vector<std::string>{"volume 9"}, every_kind());
}

TEST(OutputProvAudio, StartPicksTheProfileByCodingFormat)
{
    output_prov_audio_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROV_AUDIO, &kFull);
    struct Case {
        uint8_t coding_format;
        uint8_t a2dp_codec;
        const char* call;  // "" none
    };
#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
    const Case cases[] = {{3, 0, ""}, {2, 0, ""}, {5, 0, ""}};
#elif defined(ZV_IMAGE_HANDSFREE_FW)
    // Coding format 3 starts nothing in this image. The others are reported under profile 64 with
    // the coding format itself as the codec: {5, 7} gives "start 64 5", and the 7 is not used.
    const Case cases[] = {{3, 0, ""}, {2, 0, "start 64 2"}, {5, 7, "start 64 5"}};
#else
    // For coding format 3 the codec comes from the A2DP field, so {3, 2} gives "start 61 2". For
    // the others that field is ignored and the coding format is passed on.
    const Case cases[] = {{3, 0, "start 61 0"}, {3, 2, "start 61 2"}, {2, 0, "start 64 2"}, {5, 7, "start 64 5"}};
#endif
    for (const Case& c : cases) {
        g_calls.clear();
        const output_type_audio_start_t start = {{c.coding_format, 0, 0, 0, 0}, c.a2dp_codec, nullptr};
        output_prov_audio_intf.output(0, OUTPUT_TYPE_AUDIO_START, &start);
        // No call means an empty list, which is not equal to a list holding one empty string.
        const std::vector<std::string> want =
            std::string(c.call).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call};
        EXPECT_EQ(want, g_calls) << "coding format " << int(c.coding_format);
    }
}

}  // namespace
