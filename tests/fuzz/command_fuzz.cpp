// libFuzzer target of the command channel's intake: whatever a host sends on
// logical channel 0x11 (text commands of any type, binary audio frames, any
// length) reaches the command channel input provider through the kit's H4
// transport and its receive client, on the LE host stack of cis_acceptor_fw
// (le_host_harness.h), with two consumers registered, a console that keeps
// the provider's log lines and a data path that takes host audio frames.
//
// Input: byte 0 the set-up (bit 0: audio active, so 0xFF frames go to the
// data path; bit 1: the controller address reported; bits 2-7: the link hands
// the bytes over in pieces of 1 + 4 * n); then messages as the wire carries
// them after the channel byte (type, length little-endian, payload). A
// length beyond the input leaves the last message waiting for its bytes.
//
// Checks, beside the sanitizers: every consumer's parameter block holds
// what its type says (texts end within their fields); a broadcast code never
// shows in a log line; every buffer the provider took is back once its
// state is dropped; the kit idles after each message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "co_buf.h"
#include "data_path_prov.h"
#include "gaf.h"
#include "input_prov_control.h"
#include "ke_mem.h"
#include "le_host_harness.h"
#include "output_prov.h"

using namespace fuzz_host;

namespace {

std::vector<std::string> g_log;
void console(uint16_t component_id, uint16_t type, const void* p)
{
    if (type == OUTPUT_TYPE_STRING) {
        CHECK(p != nullptr);
        const char* const s = static_cast<const char*>(p);
        CHECK(memchr(s, '\0', OUTPUT_PROV_PRINT_DEBUG_SIZE) != nullptr);
        if (component_id == INPUT_PROV_CONTROL_ID) {
            g_log.emplace_back(s);
        }
    }
}
const output_prov_intf_t kConsole = {console};

// The broadcast codes the consumers were given while the current message
// was handled.
std::vector<std::vector<uint8_t>> g_codes;

void text_within(const char* p, size_t field)
{
    CHECK(p != nullptr);
    CHECK(memchr(p, '\0', field) != nullptr);
}

void consumer(uint16_t type, const void* p)
{
    switch (type) {
    case INPUT_TYPE_CODEC_CONFIGURATION:
        CHECK(p != nullptr);
        text_within(static_cast<const input_prov_codec_configuration_t*>(p)->p_cfg, INPUT_PROV_CONTROL_BCAST_KEY_LEN + 1);
        break;
    case INPUT_TYPE_BROADCAST_CODE: {
        CHECK(p != nullptr);
        const auto* c = static_cast<const input_prov_broadcast_code_t*>(p);
        g_codes.emplace_back(c->code, c->code + INPUT_PROV_BROADCAST_CODE_LEN);
        break;
    }
    case INPUT_TYPE_INCOMING_CALL: {
        const auto* c = static_cast<const input_prov_incoming_call_t*>(p);
        text_within(c->info_ccp.p_uri, 64);
        text_within(c->info_ccp.p_friendly_name, 64);
        break;
    }
    case INPUT_TYPE_SCAN: {
        const auto* s = static_cast<const input_prov_type_scan_t*>(p);
        CHECK(s->action == INPUT_PROV_SCAN_START || s->action == INPUT_PROV_SCAN_STOP);
        break;
    }
    case INPUT_TYPE_DISCONNECT:
        CHECK(static_cast<const input_prov_type_disconnect_t*>(p)->conidx <= 9);
        break;
    default:
        break;
    }
}

int g_frames;
void data_path(uint16_t component_id, uint16_t type, const void* p)
{
    CHECK(component_id == INPUT_PROV_CONTROL_ID);
    CHECK(type == DATA_PATH_CONTROL_IN_SEND_AUDIO);
    const auto* s = static_cast<const data_path_control_in_send_audio_t*>(p);
    CHECK(s != nullptr && s->p_buf != nullptr);
    // The frame with 4 bytes of head room in front: sequence number first.
    CHECK(co_buf_data_len(s->p_buf) >= 2 + 4);
    const uint8_t* d = co_buf_data(s->p_buf) + 4;
    CHECK(s->seq_num == (uint16_t)(d[0] | (d[1] << 8)));
    g_frames++;
}
const data_path_prov_intf_t kDataPath = {data_path};

std::string hex(const std::vector<uint8_t>& b, const char* fmt)
{
    std::string s;
    char two[3];
    for (uint8_t v : b) {
        snprintf(two, sizeof two, fmt, v);
        s += two;
    }
    return s;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the command's fourth word (the code of BROADCAST configure) starts,
// split as the provider splits (blanks between words, a zero byte ends the
// text); the text's end when it has fewer words.
size_t fourth_word(const std::string& text)
{
    size_t i = 0;
    for (int word = 0; word < 4; word++) {
        while (i < text.size() && blank(text[i])) {
            i++;
        }
        if (i == text.size() || word == 3) {
            return i;
        }
        while (i < text.size() && !blank(text[i]) && text[i] != '\0') {
            i++;
        }
        if (i < text.size() && text[i] == '\0') {
            return text.size();
        }
    }
    return i;
}

// A code given to the consumers never shows in the log: the received text
// is logged only up to the word that holds it, and no other line names it.
void code_not_logged(const std::vector<uint8_t>& code, const std::string& text)
{
    static const std::string kReceived = "Received: ";
    const std::string forms[] = {hex(code, "%02X"), hex(code, "%02x")};
    for (const std::string& l : g_log) {
        if (l.compare(0, kReceived.size(), kReceived) == 0) {
            CHECK(l.size() - kReceived.size() <= fourth_word(text));
            continue;
        }
        for (const std::string& f : forms) {
            CHECK(l.find(f) == std::string::npos);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t setup = data[0];
    const size_t piece = 1u + 4u * (setup >> 2);
    data++;
    size--;
    start(Setup::None, nullptr);
    static const input_prov_control_cfg_t cfg = {2, "fuzz command channel"};
    input_prov_control_mediator_configure(&cfg, nullptr);
    input_prov_control_mediator_bind(COMPONENT_TYPE_OUTPUT_PROVIDER, &kConsole);
    input_prov_control_mediator_bind(COMPONENT_TYPE_DATA_PATH_IN_PROVIDER, &kDataPath);
    input_prov_control_registrate(1, consumer);
    input_prov_control_registrate(2, consumer);
    input_prov_control_registrate(3, consumer);  // beyond the bound: refused
    if ((setup & 1u) != 0) {
        const input_prov_control_start_audio_t lc3 = {{GAF_CODEC_TYPE_LC3, 0, 0, 0, 0}, 10000, 40, 3};
        input_prov_control_control(1, INPUT_CONTROL_START_AUDIO, &lc3);
    }
    if ((setup & 2u) != 0) {
        const gap_bdaddr_t addr = {{1, 2, 3, 4, 5, 6}, 0};
        input_prov_control_output(1, OUTPUT_TYPE_CONTROLLER_BD_ADDR, &addr);
    }
    const uint32_t baseline = ke_mem_used(KE_MEM_KE_MSG);
    g_frames = 0;

    while (size >= INPUT_PROV_CONTROL_HEADER_LEN) {
        const size_t len = data[1] | (data[2] << 8);
        const size_t n = INPUT_PROV_CONTROL_HEADER_LEN + (len < size - INPUT_PROV_CONTROL_HEADER_LEN
                                                              ? len
                                                              : size - INPUT_PROV_CONTROL_HEADER_LEN);
        Bytes msg{INPUT_PROV_CONTROL_LC};
        msg.insert(msg.end(), data, data + n);
        const std::string text(reinterpret_cast<const char*>(data + INPUT_PROV_CONTROL_HEADER_LEN),
                               n - INPUT_PROV_CONTROL_HEADER_LEN);
        g_log.clear();
        g_codes.clear();
        for (size_t at = 0; at < msg.size(); at += piece) {
            to_host(msg.data() + at, msg.size() - at < piece ? msg.size() - at : piece);
        }
        for (const std::vector<uint8_t>& code : g_codes) {
            code_not_logged(code, text);
        }
        if (getenv("FUZZ_LOG") != nullptr) {
            for (const std::string& l : g_log) {
                fprintf(stderr, "command: %s\n", l.c_str());
            }
        }
        data += n;
        size -= n;
    }
    advance_ms(100);
    // Dropping the state gives back the message being received and the
    // events still queued.
    input_prov_control_mediator_configure(nullptr, nullptr);
    CHECK(ke_mem_used(KE_MEM_KE_MSG) == baseline);
    return 0;
}
