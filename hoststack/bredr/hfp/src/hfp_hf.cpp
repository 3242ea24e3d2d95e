// HFP hands-free unit: the service level connection and the gateway's
// results over the RFCOMM DLC (AT lines assembled, checked and parsed in
// on_line), the call controls, and the voice on the synchronous link
// paced by the gateway's packets.
#include "hfp_hf.h"

#include <stdio.h>
#include <string.h>

#include "bt_prf_util.h"
#include "gap.h"
#include "ke_event.h"
#include "l2cap_bt.h"
#include "prf.h"
#include "rfcomm.h"
#include "sco_bt.h"
#include "sdp_bt.h"
#include "zv_util_stdio.h"

namespace {

// Sizes the link table and every loop over it, so a conidx from 0 to 7 is a valid index.
// hfp_hf_add_profile accepts one less as the number of links.
constexpr uint8_t kMaxLinks = 8;
constexpr uint16_t kLineMax = 256;  // longest gateway line taken
// Counts the terminating NUL, so the longest command that can be queued is 39 characters with its
// carriage return.
constexpr uint8_t kCmdLen = 40;
constexpr uint8_t kCmdQueue = 6;
constexpr uint8_t kMaxInd = 20;
constexpr uint16_t kScoMax = 255;

// AG features (+BRSF bits).
constexpr uint32_t kAgThreeWay = 1u << 0;
// Each of these bits matters only together with the matching HFP_HF_FEAT_* bit of the unit:
// slc_next and sco_requested test both sides before they use a feature.
constexpr uint32_t kAgCodecNegotiation = 1u << 9;
constexpr uint32_t kAgHfIndicators = 1u << 10;
constexpr uint32_t kAgEscoS4 = 1u << 11;

// The order is the order of the set-up, and each value names the command whose OK is awaited. None
// has to stay the zero value because links are reset with memset, and a cleared link must count as
// having no set-up running.
enum class Step : uint8_t {
    None,  // no SLC set-up
    Brsf,
    Bac,
    CindTest,
    CindRead,
    Cmer,
    Chld,
    BindSet,
    BindTest,
    BindRead,
    Done,  // SLC established
};

// State of one gateway, indexed by conidx. It is zeroed as a whole when the DLC opens and when it
// ends, so zero must be a valid idle value for every member; the codec is the exception that
// rf_opened fills in afterwards.
struct Link {
    bool dlc;
    Step step;
    bool waiting;  // a command waits for its OK or ERROR
    uint32_t ag_features;
    uint8_t nb_ind;
    uint8_t ind_map[kMaxInd + 1];  // +CIND position (1-based) to info id, 0xFF unknown
    // Last known indicator values, indexed by info id and not by +CIND position. The ids
    // HFP_HF_INFO_SERVICE to HFP_HF_INFO_BATTERY are 0 to 6, hence seven entries; info_of returns
    // nothing else except 0xFF, which must be filtered out before indexing.
    uint8_t value[HFP_HF_INFO_BATTERY + 1];
    bool ag_battery_ind;
    bool battery_enabled;
    uint8_t codec;
    // Ring of commands not yet sent: q_head is the oldest and q_count the number held. A command
    // leaves the ring when it is handed to RFCOMM, so the one being answered takes no place here.
    char q[kCmdQueue][kCmdLen];
    uint8_t q_head;
    uint8_t q_count;
    char rx[kLineMax];
    uint16_t rx_len;
    bool rx_overflow;
    // Synchronous link.
    bool sco;
    uint16_t sco_hdl;
    uint16_t tx_len;
    // Uplink packets that may be sent now, 0 to 2. sco_received adds to it and run_job takes from
    // it.
    uint8_t tx_slots;
    bool tx_req;
    uint8_t dp_done;  // completions waiting: bit 0 setup, bit 1 remove
};

// Everything the unit keeps between calls. hfp_hf_reset clears it in one memset, which also drops
// the application's callbacks and the added flag.
struct Env {
    bool added;
    uint8_t nb_links;
    hfp_hf_cb_t cb;
    uint32_t features;
    uint8_t nb_codecs;
    uint8_t codecs[HFP_HF_CODECS_MAX];
    uint8_t mic_volume;
    uint8_t spk_volume;
    uint8_t battery;
    Link link[kMaxLinks];
    ke_defer_t job;
};

Env s_env;

// Gives the link only while its DLC is open; the range check comes first so that a conidx such as
// 0xFF never reaches the array.
Link* link_of(uint8_t conidx) { return conidx < kMaxLinks && s_env.link[conidx].dlc ? &s_env.link[conidx] : nullptr; }
// The gate of the public calls that act on one link: it gives NULL until the last set-up step is
// done, so an application command cannot slip in between the set-up commands.
Link* slc_of(uint8_t conidx)
{
    Link* p = link_of(conidx);
    return p != nullptr && p->step == Step::Done ? p : nullptr;
}

void report(uint8_t conidx, uint8_t info, uint8_t value)
{
    if (s_env.cb.cb_state_changed != nullptr) {
        s_env.cb.cb_state_changed(conidx, info, value);
    }
}

// Sends the oldest queued command unless one is still unanswered. It is called after queueing and
// after each final result, which keeps one command outstanding at a time and lets on_line match an
// OK or ERROR to it without any identifier.
void send_next(uint8_t conidx, Link* p)
{
    if (p->waiting || p->q_count == 0) {
        return;
    }
    const char* line = p->q[p->q_head];
    if (rfcomm::send(conidx, reinterpret_cast<const uint8_t*>(line), static_cast<uint16_t>(strlen(line))) !=
        GAP_ERR_NO_ERROR) {
        zv_util_stdio_printf("hfp: %s not sent to link %u\n", line, conidx);
    }
    p->q_head = static_cast<uint8_t>((p->q_head + 1) % kCmdQueue);
    p->q_count--;
    p->waiting = true;
}

// Queues one AT command line (ending with its carriage return).
uint16_t queue_line(uint8_t conidx, Link* p, const char* line)
{
    // This check is what keeps the strcpy below within its slot: the length must leave room for
    // the NUL.
    if (strlen(line) >= kCmdLen) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (p->q_count == kCmdQueue) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    // The free slot follows the last queued one and wraps around. With q_head 4 and three commands
    // held, (4 + 3) % 6 puts the new line in slot 1.
    strcpy(p->q[(p->q_head + p->q_count) % kCmdQueue], line);
    p->q_count++;
    send_next(conidx, p);
    return GAP_ERR_NO_ERROR;
}

// Formats and queues a command with at most one number. The formats without a %u simply ignore the
// argument, which is why it can default to 0.
uint16_t at(uint8_t conidx, Link* p, const char* fmt, unsigned a = 0)
{
    char line[kCmdLen];
    const int n = snprintf(line, sizeof(line), fmt, a);
    // snprintf returns the length it wanted to write, so a result of kCmdLen or more means the
    // line was cut. Such a line is refused, since a command without its end would merge with the
    // next one.
    return n <= 0 || n >= kCmdLen ? static_cast<uint16_t>(GAP_ERR_INVALID_PARAM) : queue_line(conidx, p, line);
}

uint16_t at_text(uint8_t conidx, Link* p, const char* prefix, const char* text, const char* suffix)
{
    char line[kCmdLen];
    const int n = snprintf(line, sizeof(line), "%s%s%s", prefix, text, suffix);
    return n <= 0 || n >= kCmdLen ? static_cast<uint16_t>(GAP_ERR_INVALID_PARAM) : queue_line(conidx, p, line);
}

// Writes the configured codecs as the comma-separated list of AT+BAC, in order of preference:
// codecs 1 and 2 give "1,2". The result is terminated even when no codec is written.
void codec_list(char* out, size_t size)
{
    size_t n = 0;
    for (uint8_t i = 0; i < s_env.nb_codecs && n + 3 < size; i++) {
        n += static_cast<size_t>(snprintf(out + n, size - n, i == 0 ? "%u" : ",%u", s_env.codecs[i]));
    }
    out[n < size ? n : size - 1] = '\0';
}

bool offers(uint8_t codec)
{
    for (uint8_t i = 0; i < s_env.nb_codecs; i++) {
        if (s_env.codecs[i] == codec) {
            return true;
        }
    }
    return false;
}

void send_bac(uint8_t conidx, Link* p)
{
    char list[16];
    codec_list(list, sizeof(list));
    at_text(conidx, p, "AT+BAC=", list, "\r");
}

// Ends the set-up. The step becomes Done before the report, so the application can already issue
// commands from inside the callback; those are then queued ahead of the volume commands below.
void slc_established(uint8_t conidx, Link* p)
{
    p->step = Step::Done;
    report(conidx, HFP_HF_INFO_SERVICE_LEVEL, 1);
    if ((s_env.features & HFP_HF_FEAT_REMOTE_VOLUME) != 0) {
        at(conidx, p, "AT+VGS=%u\r", s_env.spk_volume);
        at(conidx, p, "AT+VGM=%u\r", s_env.mic_volume);
    }
    // A call the gateway already had when the SLC came up.
    static const uint8_t kCallInfo[2] = {HFP_HF_INFO_CALL, HFP_HF_INFO_CALL_SETUP};
    // The +CIND? answer only fills value[] and reports nothing, so a running or incoming call is
    // announced here, after the service level itself. Zero values are not reported: they are the
    // idle state the application starts from.
    for (uint8_t info : kCallInfo) {
        if (p->value[info] != 0) {
            report(conidx, info, p->value[info]);
        }
    }
}

// The next step of the SLC set-up after an OK.
void slc_next(uint8_t conidx, Link* p)
{
    const uint32_t hf = s_env.features;
    switch (p->step) {
    case Step::Brsf:
        if ((hf & HFP_HF_FEAT_CODEC_NEGOTIATION) != 0 && (p->ag_features & kAgCodecNegotiation) != 0) {
            p->step = Step::Bac;
            send_bac(conidx, p);
            return;
        }
        [[fallthrough]];
    case Step::Bac:
        p->step = Step::CindTest;
        at(conidx, p, "AT+CIND=?\r");
        return;
    case Step::CindTest:
        p->step = Step::CindRead;
        at(conidx, p, "AT+CIND?\r");
        return;
    case Step::CindRead:
        p->step = Step::Cmer;
        at(conidx, p, "AT+CMER=3,0,0,1\r");
        return;
    case Step::Cmer:
        if ((hf & HFP_HF_FEAT_THREE_WAY) != 0 && (p->ag_features & kAgThreeWay) != 0) {
            p->step = Step::Chld;
            at(conidx, p, "AT+CHLD=?\r");
            return;
        }
        [[fallthrough]];
    case Step::Chld:
        if ((hf & HFP_HF_FEAT_HF_INDICATORS) != 0 && (p->ag_features & kAgHfIndicators) != 0) {
            p->step = Step::BindSet;
            at(conidx, p, "AT+BIND=2\r");
            return;
        }
        slc_established(conidx, p);
        return;
    case Step::BindSet:
        p->step = Step::BindTest;
        at(conidx, p, "AT+BIND=?\r");
        return;
    case Step::BindTest:
        p->step = Step::BindRead;
        at(conidx, p, "AT+BIND?\r");
        return;
    case Step::BindRead:
        // The volume commands go in first and the battery level follows them. battery_enabled is
        // known by now because the gateway's +BIND lines arrive before the OK that leads here.
        slc_established(conidx, p);
        if (p->battery_enabled) {
            at(conidx, p, "AT+BIEV=2,%u\r", s_env.battery);
        }
        return;
    default:
        return;
    }
}

// Numbers in a result: reads a decimal at *pp (advancing it); false when none.
bool number(const char** pp, unsigned* p_v)
{
    const char* s = *pp;
    while (*s == ' ') {
        s++;
    }
    if (*s < '0' || *s > '9') {
        return false;
    }
    unsigned v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10u + static_cast<unsigned>(*s - '0');
        // Checked after every digit, so v is at most 100000 before the next multiplication and
        // cannot wrap around, however many digits the gateway sends.
        if (v > 100000u) {
            return false;
        }
        s++;
    }
    *pp = s;
    *p_v = v;
    return true;
}

// On a match *p_rest points behind the prefix and any spaces, into the same line buffer, so it is
// valid only as long as that line. On a mismatch *p_rest is left alone, which lets on_line try one
// prefix after another with the same variable.
bool starts(const char* line, const char* prefix, const char** p_rest)
{
    const size_t n = strlen(prefix);
    if (strncmp(line, prefix, n) != 0) {
        return false;
    }
    *p_rest = line + n;
    while (**p_rest == ' ') {
        (*p_rest)++;
    }
    return true;
}

// Turns an indicator name, given by start and length because it is not terminated, into an info
// id. Comparing the length as well keeps "call" from matching "callsetup".
uint8_t info_of(const char* name, size_t n)
{
    static const struct {
        const char* name;
        uint8_t info;
    } kNames[] = {{"service", HFP_HF_INFO_SERVICE}, {"call", HFP_HF_INFO_CALL},     {"callsetup", HFP_HF_INFO_CALL_SETUP},
                  {"call_setup", HFP_HF_INFO_CALL_SETUP}, {"callheld", HFP_HF_INFO_CALL_HELD},
                  {"signal", HFP_HF_INFO_SIGNAL},   {"roam", HFP_HF_INFO_ROAM},     {"battchg", HFP_HF_INFO_BATTERY}};
    for (const auto& k : kNames) {
        if (strlen(k.name) == n && strncmp(k.name, name, n) == 0) {
            return k.info;
        }
    }
    return 0xFF;
}

// +CIND: ("service",(0,1)),("call",(0,1)),...
bool parse_cind_test(Link* p, const char* s)
{
    uint8_t count = 0;
    while (*s != '\0') {
        const char* q = strchr(s, '"');
        if (q == nullptr) {
            break;
        }
        const char* e = strchr(q + 1, '"');
        if (e == nullptr || count == kMaxInd) {
            return false;
        }
        // The index is raised before the store, so position 1 goes to ind_map[1] and entry 0 stays
        // unused. The check for kMaxInd above keeps the last store at ind_map[20].
        p->ind_map[++count] = info_of(q + 1, static_cast<size_t>(e - q - 1));
        // The first closing parenthesis after the name ends its value range. Searching on from
        // there finds the opening quote of the next name.
        const char* close = strchr(e, ')');
        if (close == nullptr) {
            return false;
        }
        s = close + 1;
    }
    if (count == 0) {
        return false;
    }
    p->nb_ind = count;
    return true;
}

void on_ciev(uint8_t conidx, Link* p, const char* s)
{
    unsigned ind = 0, value = 0;
    // The order of the tests matters: each part is read only if the one before it was there, so s
    // never runs past the NUL. "2,1" gives ind 2 and value 1; "2" stops at the missing comma. The
    // bounds on ind come last and protect the ind_map access below.
    if (!number(&s, &ind) || *s++ != ',' || !number(&s, &value) || *s != '\0' || ind == 0 || ind > p->nb_ind ||
        value > 255) {
        zv_util_stdio_printf("hfp: malformed +CIEV from link %u\n", conidx);
        return;
    }
    const uint8_t info = p->ind_map[ind];
    // The position exists in the gateway's list, but its name was not known: nothing to store or
    // report.
    if (info == 0xFF) {
        return;
    }
    p->value[info] = static_cast<uint8_t>(value);
    report(conidx, info, static_cast<uint8_t>(value));
}

void on_clip(uint8_t conidx, const char* s)
{
    if (*s != '"') {
        zv_util_stdio_printf("hfp: malformed +CLIP from link %u\n", conidx);
        return;
    }
    const char* e = strchr(s + 1, '"');
    unsigned type = 0;
    const char* t = e != nullptr ? e + 1 : nullptr;
    // Only the number and its type are needed, and further fields after the type are accepted
    // unread. For "123" in quotes followed by ,129 the length is e - s - 1 = 3 and the type 129;
    // both are held to 255 because the callback takes them as uint8_t.
    if (e == nullptr || *t++ != ',' || !number(&t, &type) || type > 255 || e - s - 1 > 255) {
        zv_util_stdio_printf("hfp: malformed +CLIP from link %u\n", conidx);
        return;
    }
    if (s_env.cb.cb_caller_id != nullptr) {
        s_env.cb.cb_caller_id(conidx, static_cast<uint8_t>(type), static_cast<uint8_t>(e - s - 1), s + 1);
    }
}

void on_bcs(uint8_t conidx, Link* p, const char* s)
{
    unsigned codec = 0;
    if (!number(&s, &codec) || *s != '\0') {
        zv_util_stdio_printf("hfp: malformed +BCS from link %u\n", conidx);
        return;
    }
    // The range is tested before the narrowing: 257 would otherwise become 1 and pass as an
    // offered codec.
    if (codec <= 255 && offers(static_cast<uint8_t>(codec))) {
        // Stored before the answer is queued, because sco_requested and sco_connected choose the
        // link parameters and the audio report from it.
        p->codec = static_cast<uint8_t>(codec);
        at(conidx, p, "AT+BCS=%u\r", codec);
    } else {
        // A codec we did not offer: the gateway gets our list again.
        zv_util_stdio_printf("hfp: codec %u selected by link %u is not offered\n", codec, conidx);
        send_bac(conidx, p);
    }
}

// +BIND: (1,2) to the test, +BIND: 2,1 to the read or unsolicited.
void on_bind(Link* p, const char* s)
{
    if (*s == '(') {
        unsigned id = 0;
        s++;
        while (number(&s, &id)) {
            if (id == 2) {
                p->ag_battery_ind = true;
            }
            if (*s != ',') {
                break;
            }
            s++;
        }
        return;
    }
    // Only indicator 2, the battery level, is followed. "2,1" enables it and "2,0" disables it; a
    // line for any other id changes nothing.
    unsigned id = 0, state = 0;
    if (number(&s, &id) && *s++ == ',' && number(&s, &state) && id == 2) {
        p->battery_enabled = state == 1;
    }
}

// Takes one terminated line without its line end. Final results come first, then the answers the
// set-up needs, and after the check for Done the unsolicited results. The application's callbacks
// may run from here, so the link can have ended by the time it returns.
void on_line(uint8_t conidx, Link* p, const char* line)
{
    const char* rest = nullptr;
    if (strcmp(line, "OK") == 0) {
        if (!p->waiting) {
            zv_util_stdio_printf("hfp: OK from link %u with no command waiting\n", conidx);
            return;
        }
        // Cleared before slc_next, as send_next would otherwise hold the next set-up command back.
        // The send_next below then does nothing during the set-up, and sends the next queued
        // command once the SLC is up.
        p->waiting = false;
        if (p->step != Step::Done && p->step != Step::None) {
            slc_next(conidx, p);
        }
        send_next(conidx, p);
        return;
    }
    if (strcmp(line, "ERROR") == 0 || starts(line, "+CME ERROR:", &rest)) {
        if (!p->waiting) {
            zv_util_stdio_printf("hfp: ERROR from link %u with no command waiting\n", conidx);
            return;
        }
        p->waiting = false;
        if (p->step != Step::Done && p->step != Step::None) {
            // The SLC cannot come up: what is queued goes with it.
            zv_util_stdio_printf("hfp: service level set-up with link %u refused\n", conidx);
            // With the step at None the DLC stays open, but no SLC exists on it: slc_of gives
            // NULL, and link_ended will not report service level 0 a second time.
            p->step = Step::None;
            p->q_count = 0;
            report(conidx, HFP_HF_INFO_SERVICE_LEVEL, 0);
            return;
        }
        // After the SLC is up, a refused command ends only itself and the queue goes on.
        send_next(conidx, p);
        return;
    }
    if (starts(line, "+BRSF:", &rest)) {
        unsigned v = 0;
        if (p->step != Step::Brsf || !number(&rest, &v) || *rest != '\0') {
            zv_util_stdio_printf("hfp: unexpected +BRSF from link %u\n", conidx);
            return;
        }
        p->ag_features = v;
        return;
    }
    if (starts(line, "+CIND:", &rest)) {
        // The same prefix answers both AT+CIND=? (names) and AT+CIND? (values), so only the step
        // tells how to read the line.
        if (p->step == Step::CindTest) {
            if (!parse_cind_test(p, rest)) {
                zv_util_stdio_printf("hfp: malformed indicator list from link %u\n", conidx);
                p->nb_ind = 0;
            }
            return;
        }
        if (p->step == Step::CindRead) {
            unsigned v = 0;
            // The values come in the order of the names. If positions 1 to 3 are service, call and
            // callsetup, "1,0,1" sets service to 1, call to 0 and callsetup to 1. A shorter list
            // ends the loop and leaves the remaining values as they were.
            for (uint8_t i = 1; i <= p->nb_ind && number(&rest, &v); i++) {
                if (p->ind_map[i] != 0xFF && v <= 255) {
                    p->value[p->ind_map[i]] = static_cast<uint8_t>(v);
                }
                if (*rest == ',') {
                    rest++;
                }
            }
            return;
        }
        zv_util_stdio_printf("hfp: unexpected +CIND from link %u\n", conidx);
        return;
    }
    // Handled ahead of the check for Done because it arrives both during the set-up and,
    // unsolicited, afterwards.
    if (starts(line, "+BIND:", &rest)) {
        on_bind(p, rest);
        return;
    }
    if (p->step != Step::Done) {
        // Nothing but the set-up's answers counts before the SLC.
        zv_util_stdio_printf("hfp: '%.20s' from link %u before the service level connection\n", line, conidx);
        return;
    }
    if (starts(line, "+CIEV:", &rest)) {
        on_ciev(conidx, p, rest);
    } else if (strcmp(line, "RING") == 0) {
        report(conidx, HFP_HF_INFO_RING, 1);
    } else if (starts(line, "+CLIP:", &rest)) {
        on_clip(conidx, rest);
    } else if (starts(line, "+VGS:", &rest) || starts(line, "+VGS=", &rest) || starts(line, "+VGM:", &rest) ||
               starts(line, "+VGM=", &rest)) {
        unsigned v = 0;
        if (!number(&rest, &v) || *rest != '\0' || v > 15) {
            zv_util_stdio_printf("hfp: malformed volume from link %u\n", conidx);
            return;
        }
        // The fourth character tells the two results apart: "+VGS" is the speaker, "+VGM" the
        // microphone.
        report(conidx, line[3] == 'S' ? HFP_HF_INFO_SPEAKER_VOLUME : HFP_HF_INFO_MICROPHONE_VOLUME, static_cast<uint8_t>(v));
    } else if (starts(line, "+BCS:", &rest)) {
        on_bcs(conidx, p, rest);
    } else if (starts(line, "+CHLD:", &rest) || starts(line, "+BSIR:", &rest) || starts(line, "+BVRA:", &rest) ||
               starts(line, "+CCWA:", &rest) || starts(line, "+BTRH:", &rest)) {
        // Results of features this unit does not follow.
    } else {
        zv_util_stdio_printf("hfp: unknown result '%.20s' from link %u\n", line, conidx);
    }
}

// Copies what it still needs and clears the link before any report. A callback that calls back
// into the unit therefore finds no SLC, and the later sco_disconnected for the same handle finds
// no synchronous link and does not report the end of audio again.
void link_ended(uint8_t conidx, Link* p)
{
    const bool slc_started = p->step != Step::None;
    const uint8_t call = p->value[HFP_HF_INFO_CALL];
    const uint8_t setup = p->value[HFP_HF_INFO_CALL_SETUP];
    const bool sco = p->sco;
    const uint16_t hdl = p->sco_hdl;
    memset(p, 0, sizeof(*p));
    if (sco) {
        sco_bt_disconnect(hdl, 0x13);
        report(conidx, HFP_HF_INFO_AUDIO, HFP_HF_AUDIO_NONE);
    }
    if (slc_started) {
        // Calls in progress are closed for the application first, so that service level 0 is the
        // last report of this link.
        if (call != 0) {
            report(conidx, HFP_HF_INFO_CALL, 0);
        }
        if (setup != 0) {
            report(conidx, HFP_HF_INFO_CALL_SETUP, 0);
        }
        report(conidx, HFP_HF_INFO_SERVICE_LEVEL, 0);
    }
}

void rf_opened(uint8_t conidx)
{
    Link* p = &s_env.link[conidx];
    memset(p, 0, sizeof(*p));
    p->dlc = true;
    p->codec = HFP_HF_CODEC_CVSD;
    p->step = Step::Brsf;
    // The mask keeps the local option bits such as HFP_HF_FEAT_CVSD_BY_HOST off the air: features
    // 0x10000081 are sent as 0x081, that is AT+BRSF=129.
    at(conidx, p, "AT+BRSF=%u\r", s_env.features & 0x0FFFu);
}

void rf_received(uint8_t conidx, const uint8_t* p_data, uint16_t len)
{
    Link* p = link_of(conidx);
    if (p == nullptr) {
        return;
    }
    // RFCOMM data need not match line borders, so characters are collected across calls until a
    // line end. The link is looked up again for each byte because on_line may run a callback that
    // ends it, and the rest of the data must then be ignored.
    for (uint16_t i = 0; i < len && link_of(conidx) == p; i++) {
        const char c = static_cast<char>(p_data[i]);
        // Results are framed by CR LF on both sides. Either character ends a line, and the empty
        // lines this produces are skipped through rx_len being 0.
        if (c == '\r' || c == '\n') {
            if (p->rx_overflow) {
                zv_util_stdio_printf("hfp: line over %u bytes from link %u, dropped\n", kLineMax, conidx);
            } else if (p->rx_len != 0) {
                p->rx[p->rx_len] = '\0';
                on_line(conidx, p, p->rx);
            }
            p->rx_len = 0;
            p->rx_overflow = false;
            continue;
        }
        // Keeps the last byte of rx free for the terminator. The flag stays set until the next
        // line end, so the tail of an overlong line is not taken for a line of its own.
        if (c == '\0' || p->rx_len == kLineMax - 1) {
            p->rx_overflow = true;  // a NUL cannot be in a result either
            continue;
        }
        p->rx[p->rx_len++] = c;
    }
}

void rf_closed(uint8_t conidx)
{
    if (conidx < kMaxLinks) {
        link_ended(conidx, &s_env.link[conidx]);
    }
}

const rfcomm::Callbacks kRfCbs = {rf_opened, rf_received, rf_closed};

// Deferred work: packet requests with a slot and data path completions.
void run_job(ke_defer_t*)
{
    for (uint8_t conidx = 0; conidx < kMaxLinks; conidx++) {
        Link* p = &s_env.link[conidx];
        while (p->dp_done != 0) {
            const uint8_t proc = (p->dp_done & 1) != 0 ? HFP_HF_PROC_ID_SETUP_AUDIO_DATA_PATH
                                                        : HFP_HF_PROC_ID_REMOVE_AUDIO_DATA_PATH;
            // The bit is cleared before the callback, so a data path request made from inside it
            // is not lost. Setup is completed ahead of removal when both wait.
            p->dp_done = static_cast<uint8_t>(p->dp_done & ~(proc == HFP_HF_PROC_ID_SETUP_AUDIO_DATA_PATH ? 1 : 2));
            if (s_env.cb.cb_cmp_evt != nullptr) {
                s_env.cb.cb_cmp_evt(conidx, proc, GAP_ERR_NO_ERROR);
            }
        }
        if (!p->sco || !p->tx_req || p->tx_slots == 0) {
            continue;
        }
        // The request and the slot are used up before the provider is asked; clearing tx_req
        // afterwards would wipe out a request made from inside the callback. The slot is spent
        // even if the provider has nothing to send.
        p->tx_req = false;
        p->tx_slots--;
        uint8_t buf[kScoMax] = {};
        uint16_t size = p->tx_len;
        // Handle and size are taken before the callback, and sco is tested again after it, because
        // the provider may have caused the link to go down.
        const uint16_t hdl = p->sco_hdl;
        // The provider may ask for the next packet from inside: that only
        // marks the request, served on a later pass.
        if (s_env.cb.cb_prepare_audio_packet != nullptr && s_env.cb.cb_prepare_audio_packet(conidx, buf, &size) &&
            p->sco && size != 0 && size <= p->tx_len) {
            sco_bt_send(hdl, buf, static_cast<uint8_t>(size));
        }
    }
}

void schedule() { ke_defer(&s_env.job, run_job); }

uint8_t conidx_of_sco(uint16_t hdl)
{
    for (uint8_t i = 0; i < kMaxLinks; i++) {
        if (s_env.link[i].sco && s_env.link[i].sco_hdl == hdl) {
            return i;
        }
    }
    return 0xFF;
}

// Answers the gateway's request for a synchronous link, either with a rejection or with parameters
// that fit the selected codec. One such link per gateway is taken, and only with the SLC up.
void sco_requested(uint8_t conidx, uint8_t link_type, void*)
{
    Link* p = slc_of(conidx);
    if (p == nullptr || p->sco) {
        sco_bt_reject(conidx, 0x0D);  // limited resources: no SLC for it
        return;
    }
    const bool host_cvsd = (s_env.features & HFP_HF_FEAT_CVSD_BY_HOST) != 0;
    sco_bt_params_t prm = {8000, 8000, 0xFFFF, static_cast<uint16_t>(host_cvsd ? 0x0063 : 0x0060), 0xFF, 0x0004};
    if (link_type != 0 && p->codec == HFP_HF_CODEC_MSBC) {
        prm = {8000, 8000, 0x000D, 0x0063, 0x02, 0x0388};  // T2
    } else if (link_type != 0) {
        const bool s4 = (s_env.features & HFP_HF_FEAT_ESCO_S4) != 0 && (p->ag_features & kAgEscoS4) != 0;
        // The voice setting is carried over from the defaults above, so the choice between
        // host-coded and controller-coded CVSD holds here too. The list is evaluated before the
        // assignment, so it still reads the old value. The S4 parameters need the feature on both
        // sides.
        prm = {8000, 8000, static_cast<uint16_t>(s4 ? 0x000C : 0x000A), prm.voice_setting,
               static_cast<uint8_t>(s4 ? 0x02 : 0x01), 0x0388};
    } else if (p->codec == HFP_HF_CODEC_MSBC) {
        sco_bt_reject(conidx, 0x0D);  // mSBC needs eSCO
        return;
    }
    sco_bt_accept(conidx, &prm);
}

void sco_connected(uint8_t conidx, uint16_t hdl, uint16_t status, uint8_t, uint16_t, uint16_t tx_len, void*)
{
    Link* p = slc_of(conidx);
    // The SLC may have ended between the acceptance and this event. The link is then up with
    // nobody to use it, so it is disconnected.
    if (status != GAP_ERR_NO_ERROR || p == nullptr) {
        zv_util_stdio_printf("hfp: synchronous link to link %u not up (0x%x)\n", conidx, status);
        if (status == GAP_ERR_NO_ERROR) {
            sco_bt_disconnect(hdl, 0x13);
        }
        return;
    }
    p->sco = true;
    p->sco_hdl = hdl;
    // Limits the size to what run_job's buffer holds and what fits the uint8_t length of
    // sco_bt_send.
    p->tx_len = tx_len > kScoMax ? kScoMax : tx_len;
    // Starting with no slots means that nothing is sent before the gateway's first packet arrives.
    p->tx_slots = 0;
    p->tx_req = false;
    report(conidx, HFP_HF_INFO_AUDIO, p->codec == HFP_HF_CODEC_MSBC ? HFP_HF_AUDIO_MSBC : HFP_HF_AUDIO_CVSD);
}

void sco_disconnected(uint8_t conidx, uint16_t hdl, uint16_t, void*)
{
    Link* p = conidx < kMaxLinks ? &s_env.link[conidx] : nullptr;
    if (p == nullptr || !p->sco || p->sco_hdl != hdl) {
        return;
    }
    p->sco = false;
    p->tx_req = false;
    report(conidx, HFP_HF_INFO_AUDIO, HFP_HF_AUDIO_NONE);
}

void sco_received(uint8_t conidx, uint16_t hdl, const uint8_t* p_data, uint8_t len, uint8_t, void*)
{
    const uint8_t idx = conidx_of_sco(hdl);
    if (idx == 0xFF || idx != conidx) {
        return;
    }
    Link* p = &s_env.link[idx];
    if (s_env.cb.cb_audio_packet_recv != nullptr) {
        s_env.cb.cb_audio_packet_recv(conidx, len, p_data);
    }
    // Each packet in opens one slot out; two at most, so a late provider
    // does not send a burst.
    if (p->sco && p->tx_slots < 2) {
        p->tx_slots++;
    }
    if (p->sco && p->tx_req) {
        schedule();
    }
}

const sco_bt_cb_t kScoCbs = {sco_requested, sco_connected, sco_disconnected, sco_received};

// Builds the hands-free service record and registers it. The attributes are written in ascending
// id order, as SDP requires, so a new one has to go in at its place. Each seq_open needs its
// seq_close, since overflow() also reports a sequence left open.
uint16_t add_sdp_record(const hfp_hf_cfg_t* p_cfg)
{
    using namespace bt_prf;
    uint8_t rec[120];
    SdpWriter w(rec, sizeof(rec));
    w.seq_open();
    w.attr(kAttrServiceClassIdList);
    w.seq_open();
    w.uuid16(0x111E);  // hands-free
    w.uuid16(0x1203);  // generic audio
    w.seq_close();
    w.attr(kAttrProtocolDescriptorList);
    w.seq_open();
    w.seq_open();
    w.uuid16(kUuidL2cap);
    w.seq_close();
    w.seq_open();
    w.uuid16(kUuidRfcomm);
    w.u8(HFP_HF_RFCOMM_CHANNEL);
    w.seq_close();
    w.seq_close();
    sdp_public_browse_group(w);
    sdp_language_base(w);
    sdp_profile_descriptor(w, 0x111E, 0x0108);
    if (p_cfg->p_service_name != nullptr) {
        w.attr(kAttrServiceName);
        w.text(p_cfg->p_service_name);
    }
    // The record's features: BRSF bits 0-4, wide band speech at bit 5.
    w.attr(kAttrSupportedFeatures);
    // Features 0x97 with wide band speech give 0x17 | 0x20 = 0x37: codec negotiation (bit 7) is
    // masked out, as the record has its own bit layout from bit 5 on.
    w.u16(static_cast<uint16_t>((p_cfg->features & 0x1F) | (p_cfg->wide_band_speech ? 0x20 : 0)));
    w.seq_close();
    if (w.overflow()) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    uint32_t handle = 0;
    return sdp_bt_add_record(rec, w.len(), &handle);
}

void hfp_hf_reset(void)
{
    // The deferred job's node lies inside s_env, so it is cancelled before the memory is cleared.
    ke_defer_cancel(&s_env.job);
    memset(&s_env, 0, sizeof(s_env));
    rfcomm::reset();
}

const prf_task_cbs kItf = {PRF_ID_HFP_HF, hfp_hf_reset};

// Only dialling characters reach the gateway: nothing that ends or adds
// an AT command.
bool dial_chars(const char* s, size_t n, bool digits_only)
{
    if (n == 0) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        const char c = s[i];
        const bool digit = c >= '0' && c <= '9';
        // strchr also finds the terminator of its string, so a NUL would count as allowed without
        // the separate test. Characters such as ';' and the carriage return are refused, which
        // keeps a number from ending the dial command early.
        if (!digit && (digits_only || strchr("*#+ABCD", c) == nullptr || c == '\0')) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

uint16_t hfp_hf_add_profile(const hfp_hf_cfg_t* p_cfg, uint8_t nb_links, const hfp_hf_cb_t* p_cb)
{
    if (s_env.added) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (p_cfg == nullptr || nb_links == 0 || nb_links > kMaxLinks - 1 || p_cfg->nb_codecs == 0 ||
        p_cfg->nb_codecs > HFP_HF_CODECS_MAX || p_cfg->codecs[0] != HFP_HF_CODEC_CVSD ||
        !bt_prf::name_fits(p_cfg->p_service_name, HFP_HF_NAME_LEN_MAX)) {
        return GAP_ERR_INVALID_PARAM;
    }
    hfp_hf_reset();
    uint16_t status = rfcomm::init(&kRfCbs, HFP_HF_RFCOMM_CHANNEL, nb_links);
    if (status == GAP_ERR_NO_ERROR) {
        status = add_sdp_record(p_cfg);
    }
    if (status != GAP_ERR_NO_ERROR) {
        return status;
    }
    // Set only once RFCOMM and the record are both in place, so a call that failed does not block
    // a later one.
    s_env.added = true;
    s_env.nb_links = nb_links;
    s_env.features = p_cfg->features;
    s_env.nb_codecs = p_cfg->nb_codecs;
    memcpy(s_env.codecs, p_cfg->codecs, p_cfg->nb_codecs);
    // These replace whatever the default volume calls set earlier, so those calls take effect only
    // after the profile is added.
    s_env.mic_volume = 7;
    s_env.spk_volume = 7;
    if (p_cb != nullptr) {
        s_env.cb = *p_cb;
    }
    sco_bt_set_callbacks(&kScoCbs, nullptr);
    return GAP_ERR_NO_ERROR;
}

uint16_t hfp_hf_set_default_microphone_volume(uint8_t volume)
{
    if (volume > 15) {
        return GAP_ERR_INVALID_PARAM;
    }
    s_env.mic_volume = volume;
    return GAP_ERR_NO_ERROR;
}

uint16_t hfp_hf_set_default_speaker_volume(uint8_t volume)
{
    if (volume > 15) {
        return GAP_ERR_INVALID_PARAM;
    }
    s_env.spk_volume = volume;
    return GAP_ERR_NO_ERROR;
}

uint16_t hfp_hf_set_microphone_volume(uint8_t conidx, uint8_t volume)
{
    Link* p = slc_of(conidx);
    if (p == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    return volume > 15 ? static_cast<uint16_t>(GAP_ERR_INVALID_PARAM) : at(conidx, p, "AT+VGM=%u\r", volume);
}

uint16_t hfp_hf_set_speaker_volume(uint8_t conidx, uint8_t volume)
{
    Link* p = slc_of(conidx);
    if (p == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    return volume > 15 ? static_cast<uint16_t>(GAP_ERR_INVALID_PARAM) : at(conidx, p, "AT+VGS=%u\r", volume);
}

uint16_t hfp_hf_answer_call(uint8_t conidx)
{
    Link* p = slc_of(conidx);
    return p == nullptr ? static_cast<uint16_t>(GAP_ERR_NOT_FOUND) : at(conidx, p, "ATA\r");
}

uint16_t hfp_hf_reject_call(uint8_t conidx)
{
    Link* p = slc_of(conidx);
    return p == nullptr ? static_cast<uint16_t>(GAP_ERR_NOT_FOUND) : at(conidx, p, "AT+CHUP\r");
}

uint16_t hfp_hf_hang_up_call(uint8_t conidx)
{
    Link* p = slc_of(conidx);
    return p == nullptr ? static_cast<uint16_t>(GAP_ERR_NOT_FOUND) : at(conidx, p, "AT+CHUP\r");
}

uint16_t hfp_hf_initiate_outgoing_call(uint8_t conidx, const hfp_hf_outgoing_call_t* p_call)
{
    Link* p = slc_of(conidx);
    if (p == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    if (p_call == nullptr) {
        return GAP_ERR_INVALID_PARAM;
    }
    // Redial needs no number, so the number field is not looked at.
    if (p_call->type == HFP_HF_CALL_REDIAL) {
        return at(conidx, p, "AT+BLDN\r");
    }
    // The field has no terminator when all 24 characters are used, hence the bounded length and a
    // copy one byte longer. "123" becomes ATD123; and the same digits as a memory location
    // ATD>123; each with a carriage return.
    const size_t n = bt_prf::bounded_len(p_call->number, HFP_HF_NUMBER_LEN_MAX);
    char number[HFP_HF_NUMBER_LEN_MAX + 1];
    memcpy(number, p_call->number, n);
    number[n] = '\0';
    if ((p_call->type != HFP_HF_CALL_NUMBER && p_call->type != HFP_HF_CALL_MEMORY) ||
        !dial_chars(number, n, p_call->type == HFP_HF_CALL_MEMORY)) {
        return GAP_ERR_INVALID_PARAM;
    }
    return at_text(conidx, p, p_call->type == HFP_HF_CALL_MEMORY ? "ATD>" : "ATD", number, ";\r");
}

uint16_t hfp_hf_enable_calling_line_notification(uint8_t conidx, uint8_t enable)
{
    Link* p = slc_of(conidx);
    return p == nullptr ? static_cast<uint16_t>(GAP_ERR_NOT_FOUND) : at(conidx, p, "AT+CLIP=%u\r", enable != 0 ? 1u : 0u);
}

uint16_t hfp_hf_send_battery_level(uint8_t level)
{
    if (level > 100) {
        return GAP_ERR_INVALID_PARAM;
    }
    // Stored whether or not a link wants it now: slc_next sends this value at the end of a later
    // set-up.
    s_env.battery = level;
    for (uint8_t conidx = 0; conidx < kMaxLinks; conidx++) {
        Link* p = slc_of(conidx);
        if (p != nullptr && p->battery_enabled) {
            at(conidx, p, "AT+BIEV=2,%u\r", level);
        }
    }
    return GAP_ERR_NO_ERROR;
}

uint16_t hfp_hf_send_audio_packet_req(uint8_t conidx)
{
    Link* p = slc_of(conidx);
    if (p == nullptr || !p->sco) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // A flag and not a count: several requests before the packet goes out ask for just one.
    // Without a free slot nothing is scheduled here; sco_received does it when the next packet
    // comes in.
    p->tx_req = true;
    if (p->tx_slots != 0) {
        schedule();
    }
    return GAP_ERR_NO_ERROR;
}

uint16_t hfp_hf_setup_audio_data_path(uint8_t conidx, uint8_t direction, uint8_t dp_id, const uint8_t* p_codec_id,
                                      uint32_t controller_delay_us, uint8_t codec_cfg_len, const uint8_t* p_codec_cfg)
{
    (void)p_codec_id;
    (void)controller_delay_us;
    (void)codec_cfg_len;
    (void)p_codec_cfg;
    Link* p = slc_of(conidx);
    if (p == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    if (direction > HFP_HF_DP_SETUP_RECEIVE) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (dp_id != HFP_HF_DP_ID_HCI) {
        return GAP_ERR_NOT_SUPPORTED;
    }
    // There is nothing to configure for the one path, so only the completion is noted. Repeated
    // requests before the job runs share the one bit and get a single completion.
    p->dp_done |= 1;
    schedule();
    return GAP_ERR_NO_ERROR;
}

uint16_t hfp_hf_remove_audio_data_path(uint8_t conidx, uint8_t direction_bf)
{
    Link* p = slc_of(conidx);
    if (p == nullptr) {
        return GAP_ERR_NOT_FOUND;
    }
    // The directions are a bit field here, unlike at setup: 1, 2 or 3 for both are valid.
    if (direction_bf == 0 || (direction_bf & ~(HFP_HF_DP_REMOVE_SEND | HFP_HF_DP_REMOVE_RECEIVE)) != 0) {
        return GAP_ERR_INVALID_PARAM;
    }
    p->dp_done |= 2;
    schedule();
    return GAP_ERR_NO_ERROR;
}

uint16_t hfp_hf_get_audio_tx_size(void)
{
    // Takes no conidx: with several synchronous links up, the size is that of the lowest index.
    for (const Link& l : s_env.link) {
        if (l.sco) {
            return l.tx_len;
        }
    }
    return 0;
}

const struct prf_task_cbs* hfp_hf_prf_itf_get(void) { return &kItf; }

}  // extern "C"
