// The command channel input provider as the transport and its neighbours
// see it: messages handed to its receive client, the inputs its consumers
// get, the events it sends on a transport interface of the test's own, and
// what it prints through a recording output provider. Its state lies
// between guard bytes (the profile heap's allocation is wrapped at link
// time), so a copy that overruns a field of the state shows.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "bap.h"
#include "co_buf.h"
#include "data_path_prov.h"
#include "input_prov_control.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "output_prov_audio.h"

namespace {

// ---- the profile heap's allocation between guard bytes ----------------------------------------

constexpr uint32_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
struct Allocation {
    uint8_t* p = nullptr;
    uint32_t size = 0;
};
Allocation g_state;

}  // namespace

extern "C" void* __real_ke_malloc_user(uint32_t size, uint8_t type);
extern "C" void* __wrap_ke_malloc_user(uint32_t size, uint8_t type)
{
    if (type != KE_MEM_PROFILE) {
        return __real_ke_malloc_user(size, type);
    }
    auto* const p = static_cast<uint8_t*>(__real_ke_malloc_user(size + 2 * kGuard, type));
    if (p == nullptr) {
        return nullptr;
    }
    memset(p, kGuardByte, size + 2 * kGuard);
    g_state = {p + kGuard, size};
    return p + kGuard;
}

namespace {

bool guards_intact()
{
    for (uint32_t i = 0; i < kGuard; i++) {
        if (g_state.p[-1 - (int)i] != kGuardByte || g_state.p[g_state.size + i] != kGuardByte) {
            return false;
        }
    }
    return true;
}

// ---- neighbours --------------------------------------------------------------------------------

std::vector<std::string> g_log;  // the provider's own lines
std::vector<uint16_t> g_forwarded;
void console(uint16_t component_id, uint16_t type, const void* p)
{
    if (type == OUTPUT_TYPE_STRING && component_id == INPUT_PROV_CONTROL_ID) {
        g_log.push_back(static_cast<const char*>(p));
    } else {
        g_forwarded.push_back(type);
    }
}
const output_prov_intf_t kConsole = {console};

bool logged(const std::string& text)
{
    for (const std::string& l : g_log) {
        if (l.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// What a consumer received: the input type and the parameter block's bytes
// (strings behind pointers are taken as text).
struct Input {
    uint16_t type;
    std::vector<uint8_t> block;
    std::string text;
};
std::vector<Input> g_inputs;
std::vector<Input> g_inputs2;

std::vector<uint8_t> bytes(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(b, b + n);
}

Input describe(uint16_t type, const void* p)
{
    Input in{type, {}, {}};
    if (p == nullptr) {
        return in;
    }
    switch (type) {
    case INPUT_TYPE_CONNECT:
        in.block = bytes(p, sizeof(gap_bdaddr_t));
        break;
    case INPUT_TYPE_DISCONNECT:
        in.block = bytes(p, 1);
        break;
    case INPUT_TYPE_SCAN:
        in.block = {static_cast<const input_prov_type_scan_t*>(p)->action};
        break;
    case INPUT_TYPE_PLAY:
    case INPUT_TYPE_PAUSE:
    case INPUT_TYPE_STOP:
    case INPUT_TYPE_NEXT:
    case INPUT_TYPE_PREVIOUS:
        in.block = bytes(p, 2);
        break;
    case INPUT_TYPE_CODEC_CONFIGURATION: {
        const auto* c = static_cast<const input_prov_codec_configuration_t*>(p);
        in.block = {(uint8_t)c->context};
        in.text = c->p_cfg;
        break;
    }
    case INPUT_TYPE_GET_BROADCAST_SOURCE_INFO:
        in.block = bytes(p, sizeof(input_prov_adv_id_t));
        break;
    case INPUT_TYPE_SYNCHRONIZE_SOURCE: {
        const auto* s = static_cast<const input_prov_synchronize_source_t*>(p);
        in.block = bytes(&s->adv_id, sizeof s->adv_id);
        in.block.insert(in.block.end(), s->bcast_id, s->bcast_id + 3);
        in.text = std::to_string(s->sync_bf);
        break;
    }
    case INPUT_TYPE_BROADCAST_CODE:
        in.block = bytes(p, INPUT_PROV_BROADCAST_CODE_LEN);
        break;
    case INPUT_TYPE_INCOMING_CALL: {
        const auto* c = static_cast<const input_prov_incoming_call_t*>(p);
        in.block = {c->info_type_bf};
        in.text = std::string(c->info_ccp.p_uri) + "|" + c->info_ccp.p_friendly_name;
        break;
    }
    case INPUT_TYPE_OUTGOING_CALL: {
        const auto* c = static_cast<const input_prov_outgoing_call_t*>(p);
        in.text = std::string(c->p_uri) + "|" + c->p_friendly_name;
        break;
    }
    case INPUT_TYPE_ACCEPT_CALL:
    case INPUT_TYPE_TERMINATE_CALL:
        in.block = bytes(p, sizeof(input_prov_call_control_t));
        break;
    case INPUT_TYPE_CALL_ANSWERED:
    case INPUT_TYPE_AUDIO_CAP_CONFIGURATION:
        in.block = bytes(p, 1);
        break;
    case INPUT_TYPE_DELETE_BOND_DATA:
        in.block = bytes(p, sizeof(input_prov_delete_bond_data_t));
        break;
    default:
        in.block = {0xEE};  // a block where none was expected
        break;
    }
    return in;
}

void consumer(uint16_t type, const void* p) { g_inputs.push_back(describe(type, p)); }
void consumer2(uint16_t type, const void* p) { g_inputs2.push_back(describe(type, p)); }

// The transport interface events leave on: each send recorded, completed
// only when the test says so.
struct Sent {
    uint8_t lc;
    std::vector<uint8_t> data;
};
std::vector<Sent> g_sent;
rwtl_tx_client_t* g_in_flight;
uint16_t g_refuse_longer_than = 0xFFFF;
uint16_t fake_send(rwtl_itf_t*, rwtl_tx_client_t* p_client)
{
    if (p_client->data_len > g_refuse_longer_than) {
        return RWTL_ERR_TOO_LONG;
    }
    g_sent.push_back({p_client->lc, bytes(p_client->p_data, p_client->data_len)});
    g_in_flight = p_client;
    return RWTL_ERR_NO_ERROR;
}
rwtl_itf_t g_itf = {fake_send};

// Reports the send in flight done; false when none was.
bool complete_send()
{
    rwtl_tx_client_t* const c = g_in_flight;
    if (c == nullptr) {
        return false;
    }
    g_in_flight = nullptr;
    c->cb_sent(&g_itf, c, 0);
    return true;
}

struct Event {
    uint8_t type;
    std::string text;
    bool operator==(const Event&) const = default;
};
void PrintTo(const Event& e, std::ostream* os) { *os << "{" << int(e.type) << ", \"" << e.text << "\"}"; }

// Every event sent, each completed at once.
std::vector<Event> events()
{
    std::vector<Event> out;
    size_t i = 0;
    do {
        for (; i < g_sent.size(); i++) {
            const auto& d = g_sent[i].data;
            EXPECT_EQ(g_sent[i].lc, INPUT_PROV_CONTROL_LC);
            EXPECT_GE(d.size(), 3u);
            EXPECT_EQ(d.size() - 3, (size_t)(d[1] | (d[2] << 8)));
            out.push_back({d[0], std::string(d.begin() + 3, d.end())});
        }
    } while (complete_send());
    g_sent.clear();
    return out;
}

// ---- the host's side of the channel ----------------------------------------------------------

std::vector<uint8_t> header(uint8_t type, size_t len) { return {type, (uint8_t)len, (uint8_t)(len >> 8)}; }

// One message as the transport delivers it: header, then payload.
void send(uint8_t type, const std::string& text)
{
    const auto hdr = header(type, text.size());
    rwtl_rx_next_t next = input_prov_control_h4_msg_received(&g_itf, RWTL_HEADER, hdr.data(), 0, nullptr);
    if (text.empty()) {
        EXPECT_EQ(next.data_len, 0u);
        return;
    }
    ASSERT_EQ(next.data_len, text.size());
    ASSERT_NE(next.p_data, nullptr);
    memcpy(next.p_data, text.data(), text.size());
    next = input_prov_control_h4_msg_received(&g_itf, RWTL_PAYLOAD, hdr.data(), (uint16_t)text.size(), next.p_data);
    EXPECT_EQ(next.data_len, 0u);
}

std::vector<uint8_t> frame(uint8_t type, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> hdr = header(type, payload.size());
    hdr.insert(hdr.end(), payload.begin(), payload.end());
    return hdr;
}

class InputProvControlTest : public zv_test::BoardTest {
 protected:
  input_prov_control_cfg_t cfg = {1, "ZELVANE_AUDIO"};

  // Runs body with the provider configured and bound to the recording
  // console, consumer registered; then checks the guards and that every
  // buffer went back.
  void run(std::function<void()> body, bool with_consumer = true)
  {
      run_ok([&] {
          reset_records();
          ke_mem_init();
          const uint32_t baseline = ke_mem_used(KE_MEM_KE_MSG);
          input_prov_control_mediator_intf.configure(&cfg, nullptr);
          input_prov_control_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kConsole);
          if (with_consumer) {
              input_prov_control_input_intf.registrate(0x21, consumer);
          }
          body();
          (void)events();
          EXPECT_TRUE(guards_intact());
          EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), baseline);
      });
  }

  static void reset_records()
  {
      g_log.clear();
      g_forwarded.clear();
      g_inputs.clear();
      g_inputs2.clear();
      g_sent.clear();
      g_in_flight = nullptr;
      g_refuse_longer_than = 0xFFFF;
      g_state = {};
  }
};

// ---- configuration and registration ------------------------------------------------------------

TEST_F(InputProvControlTest, ANullConfigurationLeavesTheProviderWithoutStateAndInert)
{
    run_ok([] {
        reset_records();
        ke_mem_init();
        input_prov_control_mediator_intf.configure(nullptr, nullptr);
        EXPECT_EQ(g_state.p, nullptr);
        input_prov_control_mediator_intf.bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kConsole);
        input_prov_control_input_intf.registrate(0x21, consumer);
        const auto hdr = header(INPUT_PROV_CONTROL_GET_APP, 0);
        const rwtl_rx_next_t next = input_prov_control_h4_msg_received(&g_itf, RWTL_HEADER, hdr.data(), 0, nullptr);
        EXPECT_EQ(next.data_len, RWTL_LEN_UNKNOWN);
        EXPECT_EQ(next.p_data, nullptr);
        input_prov_control_output_intf.output(33, OUTPUT_TYPE_CONNECTED, "\0");
        input_prov_control_mediator_intf.control(COMPONENT_CONTROL_START, nullptr);
        EXPECT_TRUE(g_sent.empty());
        EXPECT_TRUE(g_inputs.empty());
        EXPECT_TRUE(g_log.empty());
    });
}

TEST_F(InputProvControlTest, TheStateHoldsItsConsumersAndANameWithoutItsZeroIsCutToTheField)
{
    // A name that fills the record's field without a terminating zero, with
    // more text behind it.
    struct {
        input_prov_control_cfg_t cfg;
        char behind[8];
    } record;
    record.cfg.nb_bound_components = 2;
    memset(record.cfg.app_name, 'N', sizeof record.cfg.app_name);
    memcpy(record.behind, "OVERRUN", 8);
    run_ok([&] {
        reset_records();
        ke_mem_init();
        input_prov_control_mediator_intf.configure(&record.cfg, nullptr);
        EXPECT_EQ(g_state.size, 132u + 8u * 2u);
        send(INPUT_PROV_CONTROL_GET_APP, "GET_APP");
        EXPECT_EQ(events(), (std::vector<Event>{{EVENT_GET_APP, std::string(39, 'N')}}));
        EXPECT_TRUE(guards_intact());
    });
}

TEST_F(InputProvControlTest, RegistrationsBeyondTheBoundAreRefusedAndTheOthersServedInOrder)
{
    run([] {
        input_prov_control_input_intf.registrate(0x31, consumer2);  // one too many
        EXPECT_TRUE(logged("Registration of component 49 refused: 1 consumers at most"));
        send(INPUT_PROV_CONTROL_MUTE, "MUTE");
        ASSERT_EQ(g_inputs.size(), 1u);
        EXPECT_EQ(g_inputs[0].type, INPUT_TYPE_MUTE);
        EXPECT_TRUE(g_inputs2.empty());
    });
    cfg.nb_bound_components = 2;
    run([] {
        input_prov_control_input_intf.registrate(0x31, consumer2);
        send(INPUT_PROV_CONTROL_MUTE, "MUTE");
        EXPECT_EQ(g_inputs.size(), 1u);
        EXPECT_EQ(g_inputs2.size(), 1u);
    });
}

// ---- the command table -------------------------------------------------------------------------

struct CommandCase {
    const char* name;
    uint8_t type;
    std::string text;
    std::vector<Input> inputs;  // empty: the command does nothing
};

std::vector<uint8_t> media() { return {0, 0}; }

class InputProvControlCommandTest : public InputProvControlTest,
                                    public ::testing::WithParamInterface<CommandCase> {};

TEST_P(InputProvControlCommandTest, ConsumersGetTheCommandsInput)
{
    const CommandCase c = GetParam();
    run([&c] {
        send(c.type, c.text);
        ASSERT_EQ(g_inputs.size(), c.inputs.size());
        for (size_t i = 0; i < c.inputs.size(); i++) {
            EXPECT_EQ(g_inputs[i].type, c.inputs[i].type);
            EXPECT_EQ(g_inputs[i].block, c.inputs[i].block);
            EXPECT_EQ(g_inputs[i].text, c.inputs[i].text);
        }
        EXPECT_TRUE(g_sent.empty());
    });
}

INSTANTIATE_TEST_SUITE_P(
    Commands, InputProvControlCommandTest,
    ::testing::Values(
        CommandCase{"ScanStart", 0, "scan start", {{INPUT_TYPE_SCAN, {1}, ""}}},
        CommandCase{"ScanStop", 0, "scan stop", {{INPUT_TYPE_SCAN, {2}, ""}}},
        CommandCase{"ScanOther", 0, "scan go", {}},
        // The command word is not compared: dispatch is by type alone.
        CommandCase{"Connect", 1, "x AABBCCDDEEFF 1", {{INPUT_TYPE_CONNECT, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 1}, ""}}},
        CommandCase{"ConnectLowerCaseAndStrayCharacters", 1, "CONNECT a1bg0c0d0e0f 0",
                    {{INPUT_TYPE_CONNECT, {0xA1, 0xB0, 0x0C, 0x0D, 0x0E, 0x0F, 0}, ""}}},
        CommandCase{"Disconnect", 2, "DISCONNECT 3", {{INPUT_TYPE_DISCONNECT, {3}, ""}}},
        CommandCase{"DisconnectWithoutIndex", 2, "DISCONNECT", {}},
        CommandCase{"DisconnectWithoutDigit", 2, "DISCONNECT x", {}},
        CommandCase{"Cancel", 3, "CANCEL", {{INPUT_TYPE_CONNECT_CANCEL, {}, ""}}},
        CommandCase{"Play", 4, "MUSIC_PLAY", {{INPUT_TYPE_PLAY, media(), ""}}},
        CommandCase{"Pause", 5, "MUSIC_PAUSE", {{INPUT_TYPE_PAUSE, media(), ""}}},
        CommandCase{"Stop", 6, "MUSIC_STOP", {{INPUT_TYPE_STOP, media(), ""}}},
        CommandCase{"Next", 7, "MUSIC_NEXT", {{INPUT_TYPE_NEXT, media(), ""}}},
        CommandCase{"Prev", 8, "MUSIC_PREV", {{INPUT_TYPE_PREVIOUS, media(), ""}}},
        CommandCase{"VolInc", 9, "VOL_INC", {{INPUT_TYPE_INCREASE, {}, ""}}},
        CommandCase{"VolDec", 10, "VOL_DEC", {{INPUT_TYPE_DECREASE, {}, ""}}},
        CommandCase{"Alert", 11, "ALERT", {}},
        CommandCase{"AudioMedia", 13, "AUDIO configure -m 48_2", {{INPUT_TYPE_CODEC_CONFIGURATION, {2}, "48_2"}}},
        CommandCase{"AudioConversational", 13, "AUDIO configure -c 16_2", {{INPUT_TYPE_CODEC_CONFIGURATION, {1}, "16_2"}}},
        CommandCase{"AudioLive", 13, "AUDIO configure -r 24_2", {{INPUT_TYPE_CODEC_CONFIGURATION, {9}, "24_2"}}},
        CommandCase{"AudioWithoutConfiguration", 13, "AUDIO configure -m", {}},
        CommandCase{"AudioOtherFlag", 13, "AUDIO configure -x 48_2", {}},
        CommandCase{"ScanSourceStart", 14, "SCAN_SOURCE start", {{INPUT_TYPE_START_SCAN_SOURCE, {}, ""}}},
        CommandCase{"ScanSourceStop", 14, "SCAN_SOURCE stop", {{INPUT_TYPE_STOP, {}, ""}}},
        CommandCase{"GetStreams", 15, "GET_STREAMS 010203040506 1 4",
                    {{INPUT_TYPE_GET_BROADCAST_SOURCE_INFO, {1, 2, 3, 4, 5, 6, 1, 4}, ""}}},
        CommandCase{"Listen", 16, "LISTEN 010203040506 0 2 A1B2C3 12345678",
                    {{INPUT_TYPE_SYNCHRONIZE_SOURCE, {1, 2, 3, 4, 5, 6, 0, 2, 0xA1, 0xB2, 0xC3}, "12345678"}}},
        CommandCase{"ListenStop", 16, "LISTEN stop", {{INPUT_TYPE_SYNCHRONIZE_STOP, {}, ""}}},
        CommandCase{"ListenPause", 16, "LISTEN pause", {{INPUT_TYPE_SYNCHRONIZE_PAUSE, {}, ""}}},
        CommandCase{"ListenBroadcastIdTooLong", 16, "LISTEN 010203040506 0 2 A1B2C3D 1", {}},
        CommandCase{"ListenSyncTooLong", 16, "LISTEN 010203040506 0 2 A1B2C3 123456789", {}},
        CommandCase{"BroadcastStart", 17, "BROADCAST start", {{INPUT_TYPE_PLAY, {}, ""}}},
        CommandCase{"BroadcastStop", 17, "BROADCAST stop", {{INPUT_TYPE_STOP, {}, ""}}},
        CommandCase{"BroadcastKey", 17, "BROADCAST configure -k 00112233445566778899aabbccddeeff",
                    {{INPUT_TYPE_BROADCAST_CODE,
                      {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
                      ""}}},
        CommandCase{"BroadcastKeyShort", 17, "BROADCAST configure -k 00112233", {}},
        CommandCase{"BroadcastKeyLong", 17, "BROADCAST configure -k 00112233445566778899aabbccddeeff0", {}},
        CommandCase{"BroadcastCode", 17, "BROADCAST configure -p secret",
                    {{INPUT_TYPE_BROADCAST_CODE, {'s', 'e', 'c', 'r', 'e', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""}}},
        CommandCase{"BroadcastCodeTooLong", 17, "BROADCAST configure -p 0123456789abcdefg", {}},
        CommandCase{"Mute", 18, "MUTE", {{INPUT_TYPE_MUTE, {}, ""}}},
        CommandCase{"Unmute", 19, "UNMUTE", {{INPUT_TYPE_UNMUTE, {}, ""}}},
        CommandCase{"CallAccept", 20, "CALL accept", {{INPUT_TYPE_ACCEPT_CALL, {0, 0, 0}, ""}}},
        CommandCase{"CallTerminate", 20, "CALL terminate", {{INPUT_TYPE_TERMINATE_CALL, {0, 0, 0}, ""}}},
        CommandCase{"CallIn", 20, "CALL in", {{INPUT_TYPE_INCOMING_CALL, {2}, "tel:+10000000000|Simulated caller"}}},
        CommandCase{"CallOut", 20, "CALL out", {{INPUT_TYPE_OUTGOING_CALL, {}, "tel:+10000000000|Simulated caller"}}},
        CommandCase{"CallAnswer", 20, "CALL answer", {{INPUT_TYPE_CALL_ANSWERED, {0}, ""}}},
        CommandCase{"CallNotExact", 20, "CALL accepted", {}},
        CommandCase{"On", 21, "ON", {{INPUT_TYPE_ON, {}, ""}}},
        CommandCase{"Off", 22, "OFF", {{INPUT_TYPE_OFF, {}, ""}}},
        CommandCase{"Tag", 23, "TAG", {}},
        CommandCase{"Ap", 24, "AP", {}},
        CommandCase{"Remove", 26, "REMOVE", {{INPUT_TYPE_DELETE_BOND_DATA, {0, 0}, ""}}},
        CommandCase{"EnableTwoChannels", 27, "ENABLE 2_channels", {{INPUT_TYPE_AUDIO_CAP_CONFIGURATION, {2}, ""}}},
        CommandCase{"EnableAdv", 27, "ENABLE adv", {{INPUT_TYPE_ADV_START, {}, ""}}},
        CommandCase{"Exit", 28, "EXIT", {}},
        CommandCase{"Unknown", 29, "FOO bar", {}},
        // Words beyond their 19-character field refuse the command.
        CommandCase{"WordTooLong", 1, "CONNECT AABBCCDDEEFF00112233 1", {}},
        CommandCase{"CommandWordTooLong", 18, "MUTEMUTEMUTEMUTEMUTE", {}},
        CommandCase{"WordOfNineteen", 18, "MUTEMUTEMUTEMUTEMUT", {{INPUT_TYPE_MUTE, {}, ""}}}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST_F(InputProvControlTest, RefusalsAndUnknownCommandsAreLoggedAndNothingElseHappens)
{
    run([] {
        send(0x1D, "FOO bar");
        EXPECT_TRUE(logged("Unknown command: FOO..."));
        send(0x1D, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        EXPECT_TRUE(logged("Unknown command: ABCDEFGHIJKLMNOPQRS..."));
        send(INPUT_PROV_CONTROL_DISCONNECT, "DISCONNECT");
        EXPECT_TRUE(logged("DISCONNECT refused: no connection index"));
        send(INPUT_PROV_CONTROL_CONNECT, "CONNECT AABBCCDDEEFF00112233 1");
        EXPECT_TRUE(logged("Command refused: word 1 is longer than 19 characters"));
        EXPECT_TRUE(g_inputs.empty());
        EXPECT_TRUE(g_sent.empty());
    });
}

// ---- receiving ----------------------------------------------------------------------------------

TEST_F(InputProvControlTest, MessagesArriveInHeaderPayloadAndCompleteModes)
{
    run([] {
        // Header, then payload into the buffer the provider named.
        send(INPUT_PROV_CONTROL_DISCONNECT, "DISCONNECT 1");
        // Header and payload in one call.
        const std::string text = "DISCONNECT 2";
        const auto hdr = header(INPUT_PROV_CONTROL_DISCONNECT, text.size());
        std::vector<uint8_t> payload(text.begin(), text.end());
        rwtl_rx_next_t next = input_prov_control_h4_msg_received(&g_itf, RWTL_COMPLETE_MSG, hdr.data(),
                                                                 (uint16_t)payload.size(), payload.data());
        EXPECT_EQ(next.data_len, 0u);
        // A header whose length is zero is the whole message.
        send(INPUT_PROV_CONTROL_CANCEL, "");
        ASSERT_EQ(g_inputs.size(), 3u);
        EXPECT_EQ(g_inputs[0].block, std::vector<uint8_t>{1});
        EXPECT_EQ(g_inputs[1].block, std::vector<uint8_t>{2});
        EXPECT_EQ(g_inputs[2].type, INPUT_TYPE_CONNECT_CANCEL);
        // Other events, and a payload that is not the one asked for, end the
        // message without effect.
        next = input_prov_control_h4_msg_received(&g_itf, 7, hdr.data(), 0, nullptr);
        EXPECT_EQ(next.data_len, 0u);
        next = input_prov_control_h4_msg_received(&g_itf, RWTL_PAYLOAD, hdr.data(), 4, payload.data());
        EXPECT_EQ(next.data_len, 0u);
        EXPECT_EQ(g_inputs.size(), 3u);
    });
}

TEST_F(InputProvControlTest, ACompleteMessageShorterThanItsHeaderIsDropped)
{
    run([] {
        const auto hdr = header(INPUT_PROV_CONTROL_DISCONNECT, 40);
        std::vector<uint8_t> payload = {'D', ' ', '1'};
        const rwtl_rx_next_t next =
            input_prov_control_h4_msg_received(&g_itf, RWTL_COMPLETE_MSG, hdr.data(), 3, payload.data());
        EXPECT_EQ(next.data_len, 0u);
        EXPECT_TRUE(logged("Message of type 2 dropped: 3 of its 40 bytes"));
        EXPECT_TRUE(g_inputs.empty());
    });
}

// More than the buffers hold: the transport is told to read past exactly
// the payload, so that none of the host's bytes are taken for a packet of
// the link, and the next message is served.
TEST_F(InputProvControlTest, AMessageWithoutABufferIsSkippedByItsLength)
{
    run([] {
        const auto hdr = header(INPUT_PROV_CONTROL_DISCONNECT, 0xF000);
        rwtl_rx_next_t next = input_prov_control_h4_msg_received(&g_itf, RWTL_HEADER, hdr.data(), 0, nullptr);
        EXPECT_EQ(next.data_len, 0xF000u);
        EXPECT_EQ(next.p_data, nullptr);
        EXPECT_TRUE(logged("Message of type 2 dropped: no buffer for its 61440 bytes"));
        // The largest length would read as "length unknown", on which the
        // transport looks for the next packet inside the payload.
        const auto longest = header(INPUT_PROV_CONTROL_GET_APP, 0xFFFF);
        next = input_prov_control_h4_msg_received(&g_itf, RWTL_HEADER, longest.data(), 0, nullptr);
        EXPECT_EQ(next.data_len, 0xFFFEu);
        EXPECT_EQ(next.p_data, nullptr);
        std::vector<uint8_t> payload(0xF000, 'D');
        next = input_prov_control_h4_msg_received(&g_itf, RWTL_COMPLETE_MSG, hdr.data(), 0xF000, payload.data());
        EXPECT_EQ(next.data_len, 0u);
        send(INPUT_PROV_CONTROL_DISCONNECT, "DISCONNECT 1");
        ASSERT_EQ(g_inputs.size(), 1u);
        EXPECT_EQ(g_inputs[0].block, std::vector<uint8_t>{1});
    });
}

TEST_F(InputProvControlTest, TheReceivedTextIsPrintedBoundedByItsLength)
{
    run([] {
        // The heap block the message will land in held other text before.
        co_buf_t* p_old = nullptr;
        ASSERT_EQ(co_buf_alloc(&p_old, 5, 200, 0), 0);
        memset(co_buf_data(p_old) - 5, 'Z', 205);
        (void)co_buf_release(p_old);
        send(INPUT_PROV_CONTROL_MUTE, "MUTE");
        EXPECT_EQ(g_log, (std::vector<std::string>{"Received: MUTE"}));
    });
}

TEST_F(InputProvControlTest, ABroadcastCodeNeverReachesTheLog)
{
    run([] {
        send(INPUT_PROV_CONTROL_BROADCAST, "BROADCAST configure -k 00112233445566778899aabbccddeeff");
        send(INPUT_PROV_CONTROL_BROADCAST, "BROADCAST configure -p mysecret");
        send(INPUT_PROV_CONTROL_BROADCAST, "BROADCAST configure -p 0123456789abcdefXYZ");
        ASSERT_EQ(g_inputs.size(), 2u);
        for (const std::string& l : g_log) {
            EXPECT_EQ(l.find("0011"), std::string::npos) << l;
            EXPECT_EQ(l.find("mysecret"), std::string::npos) << l;
            EXPECT_EQ(l.find("0123"), std::string::npos) << l;
        }
        EXPECT_TRUE(logged("Received: BROADCAST configure -k "));
    });
}

TEST_F(InputProvControlTest, ANameLongerThanItsFieldIsRefusedAndNothingBesideTheFieldChanges)
{
    run([] {
        const std::string long_name(60, 'L');
        send(INPUT_PROV_CONTROL_SCAN, "scan start -n " + long_name);
        EXPECT_TRUE(logged("Scan for name: the name is longer than 19 characters"));
        EXPECT_TRUE(g_inputs.empty());
        // The consumer table behind the filter is whole: commands still reach it.
        send(INPUT_PROV_CONTROL_SCAN, "scan start -n " + std::string(19, 'M'));
        EXPECT_TRUE(logged("Scan for name: " + std::string(19, 'M')));
        ASSERT_EQ(g_inputs.size(), 1u);
        EXPECT_EQ(g_inputs[0].type, INPUT_TYPE_SCAN);
        // "-n" at the end of the text, and a command word shorter than "scan".
        send(INPUT_PROV_CONTROL_SCAN, "scan start -n");
        send(INPUT_PROV_CONTROL_SCAN, "x start -n");
        EXPECT_TRUE(logged("Scan for name: no name given"));
        EXPECT_EQ(g_inputs.size(), 1u);
    });
}

TEST_F(InputProvControlTest, TheNameFilterPassesReportsWhoseNameStartsTheFilter)
{
    run([] {
        send(INPUT_PROV_CONTROL_SCAN, "scan start -n AB");
        EXPECT_TRUE(logged("Scan for name: AB"));
        send(INPUT_PROV_CONTROL_GET_ADDRESS, "GET_ADDRESS");  // names the interface
        (void)events();
        const input_prov_type_connect_t abc = {{{1, 2, 3, 4, 5, 6}, 0}, "ABC", 3};
        const input_prov_type_connect_t a = {{{0xA1, 2, 3, 4, 5, 0xF6}, 1}, "A", 1};
        const input_prov_type_connect_t none = {{{1, 2, 3, 4, 5, 6}, 0}, nullptr, 0};
        input_prov_control_mediator_intf.control(COMPONENT_CONTROL_SCAN, &abc);
        input_prov_control_mediator_intf.control(COMPONENT_CONTROL_SCAN, &none);
        input_prov_control_mediator_intf.control(COMPONENT_CONTROL_SCAN, &a);
        EXPECT_EQ(events(), (std::vector<Event>{{EVENT_SCAN, "addr=a102030405f6 type=1 name=A"}}));
        // The address filter compares address and type.
        send(INPUT_PROV_CONTROL_SCAN, "scan start -a 010203040506 0");
        EXPECT_TRUE(logged("Scan for 01:02:03:04:05:06 (0)"));
        input_prov_control_mediator_intf.control(COMPONENT_CONTROL_SCAN, &a);
        input_prov_control_mediator_intf.control(COMPONENT_CONTROL_SCAN, &none);
        // Without a filter every report passes.
        send(INPUT_PROV_CONTROL_SCAN, "scan start");
        input_prov_control_mediator_intf.control(COMPONENT_CONTROL_SCAN, &abc);
        EXPECT_EQ(events(), (std::vector<Event>{{EVENT_SCAN, "addr=010203040506 type=0 name="},
                                                {EVENT_SCAN, "addr=010203040506 type=0 name=ABC"}}));
    });
}

// ---- audio frames from the host ----------------------------------------------------------------

struct DataPathCall {
    uint16_t component_id;
    uint16_t type;
    uint16_t seq_num;
    std::vector<uint8_t> data;
};
std::vector<DataPathCall> g_dp;
void data_path_control(uint16_t component_id, uint16_t type, const void* p)
{
    const auto* s = static_cast<const data_path_control_in_send_audio_t*>(p);
    g_dp.push_back({component_id, type, s->seq_num, bytes(co_buf_data(s->p_buf), co_buf_data_len(s->p_buf))});
}
const data_path_prov_intf_t kDataPath = {data_path_control};

void send_frame(const std::vector<uint8_t>& payload)
{
    const auto f = frame(INPUT_PROV_CONTROL_TYPE_AUDIO, payload);
    std::vector<uint8_t> data(f.begin() + 3, f.end());
    (void)input_prov_control_h4_msg_received(&g_itf, RWTL_COMPLETE_MSG, f.data(), (uint16_t)data.size(),
                                             data.data());
}

TEST_F(InputProvControlTest, HostAudioFramesReachTheDataPathOnlyWhileAudioIsActive)
{
    run([] {
        g_dp.clear();
        input_prov_control_mediator_intf.bind(COMPONENT_TYPE_DATA_PATH_IN_PROVIDER, &kDataPath);
        send_frame({0x34, 0x12, 0xAA, 0xBB});  // no audio start yet: dropped
        EXPECT_TRUE(g_dp.empty());
        const input_prov_control_start_audio_t lc3 = {{GAF_CODEC_TYPE_LC3, 0, 0, 0, 0}, 10000, 40, 3};
        input_prov_control_input_intf.control(0x21, INPUT_CONTROL_START_AUDIO, &lc3);
        send_frame({0x34, 0x12, 0xAA, 0xBB});
        send_frame({0x01});  // shorter than its sequence number
        EXPECT_TRUE(logged("Audio frame of 1 bytes dropped: no sequence number"));
        input_prov_control_input_intf.control(0x21, INPUT_CONTROL_STOP_AUDIO, nullptr);
        send_frame({0x35, 0x12, 0xCC});
        ASSERT_EQ(g_dp.size(), 1u);
        EXPECT_EQ(g_dp[0].component_id, INPUT_PROV_CONTROL_ID);
        EXPECT_EQ(g_dp[0].type, DATA_PATH_CONTROL_IN_SEND_AUDIO);
        EXPECT_EQ(g_dp[0].seq_num, 0x1234u);
        // Four bytes of head room in front of the frame as it came.
        EXPECT_EQ(g_dp[0].data, (std::vector<uint8_t>{0, 0, 0, 0, 0x34, 0x12, 0xAA, 0xBB}));
        EXPECT_EQ(events(), (std::vector<Event>{{EVENT_AUDIO_START_IN, "lc3"}, {EVENT_AUDIO_STOP, "in"}}));
    });
}

// ---- events ---------------------------------------------------------------------------------

TEST_F(InputProvControlTest, EventsWaitForTheHostsFirstMessageAndReportsGoOnToTheConsole)
{
    run([] {
        const output_type_connected_t c = {0};
        input_prov_control_output_intf.output(33, OUTPUT_TYPE_CONNECTED, &c);
        EXPECT_TRUE(g_sent.empty());
        EXPECT_EQ(g_forwarded, std::vector<uint16_t>{OUTPUT_TYPE_CONNECTED});
        send(INPUT_PROV_CONTROL_GET_ADDRESS, "GET_ADDRESS");
        // As the configuration applet reports it: the six bytes alone.
        const gap_addr_t addr = {{0x01, 0x02, 0x03, 0x04, 0x05, 0xC0}};
        input_prov_control_output_intf.output(65, OUTPUT_TYPE_CONTROLLER_BD_ADDR, &addr);
        send(INPUT_PROV_CONTROL_GET_ADDRESS, "GET_ADDRESS");
        send(INPUT_PROV_CONTROL_GET_APP, "GET_APP");
        EXPECT_EQ(events(), (std::vector<Event>{{EVENT_ADDRESS, "000000000000"},
                                                {EVENT_ADDRESS, "0102030405C0"},
                                                {EVENT_GET_APP, "ZELVANE_AUDIO"}}));
    });
}

TEST_F(InputProvControlTest, OneEventIsInFlightAtATimeInQueueOrder)
{
    run([] {
        send(INPUT_PROV_CONTROL_GET_APP, "GET_APP");
        const output_type_connected_t c = {1};
        const output_type_disconnected_t d = {1};
        input_prov_control_output_intf.output(33, OUTPUT_TYPE_CONNECTED, &c);
        input_prov_control_output_intf.output(33, OUTPUT_TYPE_DISCONNECTED, &d);
        ASSERT_EQ(g_sent.size(), 1u);  // the first, waiting for its completion
        ASSERT_TRUE(complete_send());
        ASSERT_EQ(g_sent.size(), 2u);
        EXPECT_EQ(g_sent[1].data, frame(EVENT_CONNECT, {'1'}));
        // A completion of another client is not this provider's.
        rwtl_tx_client_t other = {};
        g_in_flight->cb_sent(&g_itf, &other, 0);
        EXPECT_EQ(g_sent.size(), 2u);
        EXPECT_EQ(events(), (std::vector<Event>{{EVENT_GET_APP, "ZELVANE_AUDIO"},
                                                {EVENT_CONNECT, "1"},
                                                {EVENT_DISCONNECT, "1"}}));
        EXPECT_EQ(g_forwarded, (std::vector<uint16_t>{OUTPUT_TYPE_CONNECTED, OUTPUT_TYPE_DISCONNECTED}));
    });
}

TEST_F(InputProvControlTest, AnEventTheTransportRefusesDoesNotHoldTheNextBack)
{
    run([] {
        send(INPUT_PROV_CONTROL_GET_APP, "GET_APP");
        (void)events();
        g_refuse_longer_than = 100;
        std::vector<uint8_t> big(200, 0x55);
        const output_type_audio_data_t data = {(uint16_t)big.size(), big.data(), 7};
        input_prov_control_output_intf.output(8, OUTPUT_TYPE_AUDIO_DATA, &data);
        const output_type_connected_t c = {0};
        input_prov_control_output_intf.output(33, OUTPUT_TYPE_CONNECTED, &c);
        EXPECT_EQ(events(), (std::vector<Event>{{EVENT_CONNECT, "0"}}));
    });
}

TEST_F(InputProvControlTest, AudioAndBroadcastReportsBecomeTheirEvents)
{
    run([] {
        g_dp.clear();
        input_prov_control_mediator_intf.bind(COMPONENT_TYPE_DATA_PATH_IN_PROVIDER, &kDataPath);
        send(INPUT_PROV_CONTROL_GET_APP, "GET_APP");
        (void)events();
        bap_cfg_t cfg = {};
        cfg.param.location_bf = 0x3;
        cfg.param.sampling_freq = 8;
        cfg.param.frame_dur = 1;
        cfg.param.frame_octet = 100;
        const output_type_audio_start_t start = {{GAF_CODEC_TYPE_LC3, 0, 0, 0, 0}, 0, &cfg};
        input_prov_control_output_intf.output(8, OUTPUT_TYPE_AUDIO_START, &start);
        send_frame({0x01, 0x00, 0x42});  // audio is active now
        EXPECT_EQ(g_dp.size(), 1u);
        const uint8_t pcm[] = {1, 2, 3};
        const output_type_audio_data_t data = {3, pcm, 9};
        input_prov_control_output_intf.output(8, OUTPUT_TYPE_AUDIO_DATA, &data);
        co_buf_t* p_buf = nullptr;
        ASSERT_EQ(co_buf_alloc(&p_buf, 3, 2, 0), 0);
        co_buf_data(p_buf)[0] = 0x77;
        co_buf_data(p_buf)[1] = 0x88;
        const output_type_audio_buffer_t buffer = {p_buf};
        input_prov_control_output_intf.output(8, OUTPUT_TYPE_AUDIO_BUFFER, &buffer);
        input_prov_control_output_intf.output(8, OUTPUT_TYPE_AUDIO_STOP, nullptr);
        const output_type_broadcast_source_t source = {{1, 2, 3, 4, 5, 6, 1, 3}, {0xAB, 0xCD, 0xEF}, 3, "BIGxx"};
        input_prov_control_output_intf.output(0x31, OUTPUT_TYPE_BROADCAST_SOURCE, &source);
        const output_type_broadcast_stream_t stream = {2, &cfg};
        input_prov_control_output_intf.output(0x31, OUTPUT_TYPE_BROADCAST_STREAM, &stream);
        EXPECT_EQ(events(),
                  (std::vector<Event>{{EVENT_AUDIO_START_OUT, "lc3 8 1 2"},
                                      {EVENT_AUDIO_DATA, "\x01\x02\x03"},
                                      {EVENT_AUDIO_DATA, "\x77\x88"},
                                      {EVENT_AUDIO_STOP, "out"},
                                      {EVENT_SCAN_SOURCE, "addr=010203040506 type=1 sid=3 bcast_id=ABCDEF name=BIG"},
                                      {EVENT_GET_STREAMS, "2 8 1 100"}}));
        EXPECT_EQ(co_buf_ref_cnt(p_buf), 1u);  // the provider's reference went back
        (void)co_buf_release(p_buf);
        send_frame({0x02, 0x00, 0x42});  // audio stopped: dropped
        EXPECT_EQ(g_dp.size(), 1u);
    });
}

TEST_F(InputProvControlTest, TheConfigureOfARadioRecoveryReleasesWhatTheLostStateHeld)
{
    run_ok([this] {
        reset_records();
        ke_mem_init();
        const uint32_t baseline = ke_mem_used(KE_MEM_KE_MSG);
        input_prov_control_mediator_intf.configure(&cfg, nullptr);
        send(INPUT_PROV_CONTROL_GET_APP, "GET_APP");
        const output_type_connected_t c = {0};
        input_prov_control_output_intf.output(33, OUTPUT_TYPE_CONNECTED, &c);  // queued behind the first
        // A header whose payload never comes.
        const auto hdr = header(INPUT_PROV_CONTROL_MUTE, 4);
        ASSERT_EQ(input_prov_control_h4_msg_received(&g_itf, RWTL_HEADER, hdr.data(), 0, nullptr).data_len, 4u);
        EXPECT_GT(ke_mem_used(KE_MEM_KE_MSG), baseline);
        // The recovery: the transport forgets its clients, the profile heap
        // is emptied, the mediator configures again.
        g_in_flight = nullptr;
        app_rwip_profile_heap_reset();
        input_prov_control_mediator_intf.configure(&cfg, nullptr);
        EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), baseline);
        // The new state serves as the first did.
        send(INPUT_PROV_CONTROL_GET_APP, "GET_APP");
        EXPECT_EQ(g_sent.back().data, frame(EVENT_GET_APP, {'Z', 'E', 'L', 'V', 'A', 'N', 'E', '_', 'A', 'U', 'D', 'I', 'O'}));
        ASSERT_TRUE(complete_send());
        EXPECT_EQ(ke_mem_used(KE_MEM_KE_MSG), baseline);
    });
}

TEST_F(InputProvControlTest, StartLogsAndTellsTheConsumersToPlay)
{
    run([] {
        input_prov_control_mediator_intf.control(COMPONENT_CONTROL_START, nullptr);
        EXPECT_TRUE(logged("Started"));
        ASSERT_EQ(g_inputs.size(), 1u);
        EXPECT_EQ(g_inputs[0].type, INPUT_TYPE_PLAY);
        input_prov_control_mediator_intf.control(COMPONENT_CONTROL_STOP, nullptr);
        input_prov_control_mediator_intf.control(COMPONENT_CONTROL_RESTART, nullptr);
        EXPECT_EQ(g_inputs.size(), 1u);
    });
}

}  // namespace
