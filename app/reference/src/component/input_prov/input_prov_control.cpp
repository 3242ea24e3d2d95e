// The command channel input provider: commands from the host on logical
// channel 0x11 become inputs of the registered components; connection,
// audio and broadcast reports become events to the host.
#include "input_prov_control.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "bap.h"
#include "data_path_prov.h"
#include "gaf.h"
#include "ke_mem.h"
#include "output_prov.h"
#include "output_prov_audio.h"

namespace {

// The id this provider gives as the sender of its log lines and of its calls into the data path.
constexpr uint16_t kComponentId = INPUT_PROV_CONTROL_ID;
// Head room of a received message's buffer, and of an event's: room for a
// data path's own header in front of a host audio frame, for the event
// header in front of copied audio data.
constexpr uint16_t kRxHeadRoom = 5;
constexpr uint16_t kEventHeadRoom = 5;
// write_header's three bytes are taken from this room when the copied frame becomes an event.
constexpr uint16_t kAudioCopyHeadRoom = 10;
// Must not exceed kRxHeadRoom, because the reserve in handle_message takes it out of the room
// allocated at reception.
constexpr uint16_t kAudioFrameHeadRoom = 4;
// Every host audio frame opens with this many bytes of sequence number, low byte first.
constexpr uint16_t kSeqNumLen = 2;
// Metadata byte of a received buffer that keeps the message type.
constexpr uint32_t kMetaType = 0;
// The simulated caller of CALL in / out.
constexpr char kCallerUri[] = "tel:+10000000000";
constexpr char kCallerName[] = "Simulated caller";

// START's notice to the consumers: a narrow-band test stream.
constexpr input_prov_control_start_audio_t kStartAudio = {{0, 0, 0, 0, 0}, 200, 30, 7};

// The whole state of the channel, in the profile heap. It is null before a successful configure,
// and each interface function and transport callback returns early then; the helpers in between
// (LOG, notify, send_text_event, the commands) use it unchecked and must be reached through one of
// those.
input_prov_control_env_t* p_env;

// The buffers the state holds (the message being received, the events
// queued), noted outside it: a radio recovery empties the profile heap the
// state lives in but not the heap of the buffers, so the next configure
// releases them from here.
struct Held {
    // The head of the queue is enough: the links to the later events lie in the buffers
    // themselves, so the chain can still be walked when the list's own header is gone.
    co_buf_t* p_buf_in;
    co_list_hdr_t* p_first_out;
};
Held g_held;

// Has to follow every change of p_buf_in or queue_out. A stale copy would make the next configure
// release a buffer twice or miss one.
void note_held()
{
    g_held = {p_env->p_buf_in, co_list_pick(&p_env->queue_out)};
}

void release_held()
{
    if (g_held.p_buf_in != nullptr) {
        (void)co_buf_release(g_held.p_buf_in);
    }
    for (co_list_hdr_t* p = g_held.p_first_out; p != nullptr;) {
        // Read before the release, which may free the buffer and the link inside it.
        co_list_hdr_t* const p_next = p->next;
        (void)co_buf_release(reinterpret_cast<co_buf_t*>(p));
        p = p_next;
    }
    // Cleared so that a second configure without traffic in between releases nothing again.
    g_held = {nullptr, nullptr};
}

// Needs a non-null p_env. Without a bound output provider the line is dropped and its arguments
// are not evaluated.
#define LOG(...)                                                                    \
    do {                                                                            \
        if (p_env->p_output_intf != nullptr) {                                      \
            output_prov_print_debug(p_env->p_output_intf->output, kComponentId, __VA_ARGS__); \
        }                                                                           \
    } while (0)

void cb_sent(rwtl_itf_t* p_itf, rwtl_tx_client_t* p_client, uint16_t status);

// ---- sending events ---------------------------------------------------------------------------

void send_head()
{
    // There is one tx_client, so one event is in flight at a time, and it stays at the head of the
    // queue until cb_sent removes it. The loop ends when the transport accepts an event or the
    // queue is empty; with no transport to send through, it discards what is queued.
    while (co_list_hdr_t* p_head = co_list_pick(&p_env->queue_out)) {
        co_buf_t* const p_buf = reinterpret_cast<co_buf_t*>(p_head);
        rwtl_itf_t* const p_itf = p_env->p_tx_itf;
        if (p_itf != nullptr && p_itf->cb_send != nullptr) {
            p_env->tx_client.lc = INPUT_PROV_CONTROL_LC;
            p_env->tx_client.data_len = co_buf_data_len(p_buf);
            p_env->tx_client.p_data = co_buf_data(p_buf);
            if (p_itf->cb_send(p_itf, &p_env->tx_client) == RWTL_ERR_NO_ERROR) {
                return;  // cb_sent follows
            }
            // Refused (too long for the transport): no cb_sent will come, so
            // waiting for one would hold every later event back.
        }
        (void)co_list_pop_front(&p_env->queue_out);
        // The note is renewed before the release, so g_held does not name a buffer that is already
        // given back.
        note_held();
        (void)co_buf_release(p_buf);
    }
}

// Queues an event whose bytes (header included) are the buffer's data; the
// queue takes the caller's reference.
void queue_event(co_buf_t* p_buf)
{
    // Taken before the push. A queue that already holds something has its head in flight, and
    // cb_sent will go on to the next; sending here as well would reuse tx_client while the
    // transport works with it. Event A on an empty queue is sent at once, event B behind it just
    // waits.
    const bool was_empty = co_list_is_empty(&p_env->queue_out);
    co_list_push_back(&p_env->queue_out, &p_buf->hdr);
    note_held();
    if (was_empty) {
        send_head();
    }
}

// The length counts the payload without these three bytes and goes low byte first: 300 (0x012C) is
// written as 2C 01.
void write_header(uint8_t* p, uint8_t type, uint16_t length)
{
    p[0] = type;
    p[1] = (uint8_t)length;
    p[2] = (uint8_t)(length >> 8);
}

void cb_sent(rwtl_itf_t* p_itf, rwtl_tx_client_t* p_client, uint16_t status)
{
    (void)p_itf;
    (void)status;
    // A completion for a client other than the current state's is ignored: popping for it would
    // remove an event that has not been sent.
    if (p_env == nullptr || p_client != &p_env->tx_client) {
        return;
    }
    // The head is the event just completed, since nothing but the head is handed to the transport.
    // It leaves the queue whatever the status says; there is no second attempt.
    co_buf_t* const p_buf = reinterpret_cast<co_buf_t*>(co_list_pop_front(&p_env->queue_out));
    note_held();
    if (p_buf != nullptr) {
        (void)co_buf_release(p_buf);
    }
    send_head();
}

// Formats twice: once without a buffer to learn the length, then into a buffer of just that size
// behind the header. The text "3" becomes four bytes: type, 1, 0, '3'. A failed format, a text too
// long for the 16-bit sizes or a failed allocation sends nothing.
__attribute__((format(printf, 2, 3))) void send_text_event(uint8_t type, const char* p_format, ...)
{
    // The transport becomes known with the first message from the host; events before that are
    // dropped without being built.
    if (p_env->p_tx_itf == nullptr) {
        return;
    }
    va_list args;
    va_start(args, p_format);
    // The first vsnprintf uses up args, so the second needs a copy made beforehand. Both lists are
    // ended on every path from here.
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, p_format, args);
    va_end(args);
    co_buf_t* p_buf = nullptr;
    // One byte of tail room takes the zero the format ends with: the event
    // carries the text without it.
    if (n >= 0 && n <= (int)(UINT16_MAX - kEventHeadRoom - INPUT_PROV_CONTROL_HEADER_LEN - 1u) &&
        co_buf_alloc(&p_buf, kEventHeadRoom, (uint16_t)(n + INPUT_PROV_CONTROL_HEADER_LEN), 1) ==
            CO_BUF_ERR_NO_ERROR) {
        uint8_t* const p = co_buf_data(p_buf);
        write_header(p, type, (uint16_t)n);
        (void)vsnprintf(reinterpret_cast<char*>(p + INPUT_PROV_CONTROL_HEADER_LEN), (size_t)n + 1, p_format, again);
        queue_event(p_buf);
    }
    va_end(again);
}

// ---- consumers --------------------------------------------------------------------------------

void notify(uint16_t type, const void* p)
{
    for (uint8_t i = 0; i < p_env->nb_components; i++) {
        p_env->components[i].cb_input(type, p);
    }
}

// ---- parsing ----------------------------------------------------------------------------------

struct Span {
    const char* p;
    uint16_t len;
};

// The words of a command, each in a field one byte longer than the widest
// word it may hold (the broadcast key), zero-terminated; a missing word is
// empty.
constexpr uint32_t kFieldSize = INPUT_PROV_CONTROL_BCAST_KEY_LEN + 1;

// Filled in two steps: split sets span and nb, fill_fields then sets field. Until the second step
// has run, field is uninitialised and word_is must not be used; the spans can be read after the
// first.
struct Words {
    Span span[INPUT_PROV_CONTROL_NB_WORDS];
    uint8_t nb;
    char field[INPUT_PROV_CONTROL_NB_WORDS][kFieldSize];
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Cuts the text at blanks without changing it. "SCAN start -n Bud" gives four words, word 0 being
// the command itself. Text behind the last word that fits in Words is left out, and a zero byte
// ends the text even when size goes further.
void split(const char* p_text, uint16_t size, Words& w)
{
    w.nb = 0;
    uint16_t i = 0;
    while (w.nb < INPUT_PROV_CONTROL_NB_WORDS) {
        while (i < size && is_blank(p_text[i])) {
            i++;
        }
        if (i == size) {
            break;
        }
        const uint16_t begin = i;
        while (i < size && !is_blank(p_text[i]) && p_text[i] != '\0') {
            i++;
        }
        w.span[w.nb++] = {p_text + begin, (uint16_t)(i - begin)};
        if (i < size && p_text[i] == '\0') {
            break;  // text ends at a zero byte
        }
    }
    // Missing words point to the end of the text with length 0, so pointer differences and copies
    // of zero bytes stay valid for them.
    for (uint8_t k = w.nb; k < INPUT_PROV_CONTROL_NB_WORDS; k++) {
        w.span[k] = {p_text + size, 0};
    }
}

// Widest word each position of a command may hold.
uint16_t word_len_max(uint8_t type, uint8_t idx)
{
    if (type == INPUT_PROV_CONTROL_BROADCAST && idx == 3) {
        return INPUT_PROV_CONTROL_BCAST_KEY_LEN;
    }
    if (type == INPUT_PROV_CONTROL_LISTEN && idx == 4) {
        return INPUT_PROV_CONTROL_BCAST_ID_LEN_MAX;
    }
    if (type == INPUT_PROV_CONTROL_LISTEN && idx == 5) {
        return INPUT_PROV_CONTROL_SYNC_BF_LEN_MAX;
    }
    return INPUT_PROV_CONTROL_WORD_LEN_MAX;
}

// Copies every word into its field; false (logged) when one does not fit.
bool fill_fields(uint8_t type, Words& w, uint8_t nb_checked)
{
    // Zeroing all the fields first terminates every copied word and makes the missing ones read as
    // empty strings.
    memset(w.field, 0, sizeof w.field);
    for (uint8_t k = 0; k < nb_checked && k < w.nb; k++) {
        const uint16_t max = word_len_max(type, k);
        // A long word refuses the whole command instead of being cut, so no consumer acts on a
        // shortened address or key.
        if (w.span[k].len > max) {
            LOG("Command refused: word %u is longer than %u characters", (unsigned)k, (unsigned)max);
            return false;
        }
        memcpy(w.field[k], w.span[k].p, w.span[k].len);
    }
    return true;
}

// Compares the whole word, case included; a word the command does not have matches nothing.
bool word_is(const Words& w, uint8_t idx, const char* p_word)
{
    return idx < w.nb && strcmp(w.field[idx], p_word) == 0;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// nb bytes from 2 x nb digits of a zero-terminated field: the first digit of
// a pair sets the byte to digit x 16, the second adds its value; anything
// else (the field's end included) contributes nothing.
void hex_to_bytes(const char* p_field, uint8_t* p_out, uint32_t nb)
{
    // Once the closing zero is met, the field is not read again, so a short field does not lead
    // the index past its end; the remaining bytes become 0.
    bool ended = false;
    for (uint32_t i = 0; i < nb; i++) {
        uint8_t byte = 0;
        for (uint32_t d = 0; d < 2; d++) {
            const char c = ended ? '\0' : p_field[2 * i + d];
            if (c == '\0') {
                ended = true;
                continue;
            }
            const int v = hex_value(c);
            if (v >= 0) {
                byte = d == 0 ? (uint8_t)(v * 16) : (uint8_t)(byte + v);
            }
        }
        p_out[i] = byte;
    }
}

// Decimal digits at the start of a field; stops at the first other
// character, saturates instead of wrapping.
uint32_t decimal(const char* p_field)
{
    uint32_t v = 0;
    for (const char* p = p_field; *p >= '0' && *p <= '9'; p++) {
        const uint32_t digit = (uint32_t)(*p - '0');
        // Tested before multiplying. At v = 429496729 a digit 5 still fits (4294967295), while for
        // a digit 6 the bound is 429496728 and v saturates. A saturated v stays so for all further
        // digits.
        v = v > (UINT32_MAX - digit) / 10u ? UINT32_MAX : v * 10u + digit;
    }
    return v;
}

// LISTEN and GET_STREAMS share this layout: word 1 the address, word 2 its type, word 3 the set
// id. A missing word gives zeros.
void adv_id_from(const Words& w, input_prov_adv_id_t& adv_id)
{
    hex_to_bytes(w.field[1], adv_id.addr, GAP_BD_ADDR_LEN);
    adv_id.addr_type = (uint8_t)decimal(w.field[2]);
    adv_id.adv_sid = (uint8_t)decimal(w.field[3]);
}

// ---- commands ---------------------------------------------------------------------------------

// SCAN start -n NAME: the name is the rest of the text after the "-n" word
// and the blank behind it, so it may hold blanks; it must fit a word's
// field.
bool scan_name_filter(const Words& w, const char* p_text, uint16_t size)
{
    // In "SCAN start -n My Buds" (21 bytes) the "-n" begins at 11, so the name starts at 11 + 2 +
    // 1 = 14 and is 7 long. If the text ends with "-n", the offset lies beyond size and the length
    // becomes 0, which is refused next.
    const uint32_t offset = (uint32_t)(w.span[2].p - p_text) + w.span[2].len + 1u;
    const uint16_t len = offset < size ? (uint16_t)(size - offset) : 0u;
    const char* const p_name = p_text + (offset < size ? offset : size);
    if (len == 0) {
        LOG("Scan for name: no name given");
        return false;
    }
    // A zero byte inside the name is refused too: the filter is later read up to its first zero
    // and would match only part of what was sent.
    if (len > INPUT_PROV_CONTROL_WORD_LEN_MAX || memchr(p_name, '\0', len) != nullptr) {
        LOG("Scan for name: the name is longer than %u characters", (unsigned)INPUT_PROV_CONTROL_WORD_LEN_MAX);
        return false;
    }
    // Cleared first, or a shorter name would keep the tail of the one before it.
    memset(p_env->scan_filter.device_name, 0, sizeof p_env->scan_filter.device_name);
    memcpy(p_env->scan_filter.device_name, p_name, len);
    p_env->status_bf |= INPUT_PROV_CONTROL_STATUS_FILTER_NAME;
    LOG("Scan for name: %s", p_env->scan_filter.device_name);
    return true;
}

void cmd_scan(Words& w, const char* p_text, uint16_t size)
{
    // Looks at the spans, because the fields are not filled yet and the answer decides how many
    // words fill_fields may check.
    const bool name_form = w.nb >= 3 && w.span[2].len == 2 && memcmp(w.span[2].p, "-n", 2) == 0;
    // The "-n" name is checked as a whole below, not as words.
    if (!fill_fields(INPUT_PROV_CONTROL_SCAN, w, name_form ? 3 : INPUT_PROV_CONTROL_NB_WORDS)) {
        return;
    }
    input_prov_type_scan_t scan = {0, nullptr, nullptr, 0};
    if (word_is(w, 1, "start")) {
        // Every start drops both earlier filters, so a plain "SCAN start" reports all devices and
        // at most one filter is set at a time.
        p_env->status_bf &= (uint8_t)~(INPUT_PROV_CONTROL_STATUS_FILTER_NAME | INPUT_PROV_CONTROL_STATUS_FILTER_ADDR);
        if (name_form) {
            if (!scan_name_filter(w, p_text, size)) {
                return;
            }
        } else if (word_is(w, 2, "-a") && w.nb >= 5) {
            gap_bdaddr_t& f = p_env->scan_filter.addr;
            hex_to_bytes(w.field[3], f.addr, GAP_BD_ADDR_LEN);
            f.addr_type = (uint8_t)decimal(w.field[4]);
            p_env->status_bf |= INPUT_PROV_CONTROL_STATUS_FILTER_ADDR;
            LOG("Scan for %02X:%02X:%02X:%02X:%02X:%02X (%d)", f.addr[0], f.addr[1], f.addr[2], f.addr[3],
                f.addr[4], f.addr[5], f.addr_type);
        }
        scan.action = INPUT_PROV_SCAN_START;
    } else if (word_is(w, 1, "stop")) {
        scan.action = INPUT_PROV_SCAN_STOP;
    } else {
        return;
    }
    // The consumers learn only the action. The filter stays in p_env and is applied later, when
    // scan reports come in through input_prov_control_mediator_control.
    notify(INPUT_TYPE_SCAN, &scan);
}

void cmd_disconnect(const Words& w)
{
    const char c = w.field[1][0];
    // A missing word has '\0' here, which would turn into index 208 (0 - 48 in eight bits). One
    // character is read, so the index is 0 to 9.
    if (c < '0' || c > '9') {
        LOG("DISCONNECT refused: no connection index");
        return;
    }
    const input_prov_type_disconnect_t disconnect = {(uint8_t)(c - '0')};
    notify(INPUT_TYPE_DISCONNECT, &disconnect);
}

void cmd_audio(const Words& w)
{
    if (!word_is(w, 1, "configure") || w.nb < 4) {
        return;
    }
    uint16_t context = 0;
    if (word_is(w, 2, "-m")) {
        context = 2;
    } else if (word_is(w, 2, "-c")) {
        context = 1;
    } else if (word_is(w, 2, "-r")) {
        context = 9;
    } else {
        return;
    }
    // The record points into the words' field, which input_prov_control_parse wipes after the
    // command: a consumer that needs the text later has to copy it.
    const input_prov_codec_configuration_t cfg = {context, w.field[3]};
    notify(INPUT_TYPE_CODEC_CONFIGURATION, &cfg);
}

void cmd_listen(const Words& w)
{
    if (word_is(w, 1, "stop")) {
        notify(INPUT_TYPE_SYNCHRONIZE_STOP, nullptr);
        return;
    }
    if (word_is(w, 1, "pause")) {
        notify(INPUT_TYPE_SYNCHRONIZE_PAUSE, nullptr);
        return;
    }
    // Whatever is neither "stop" nor "pause" is taken as a source: address, type, set id,
    // broadcast id and sync bits in words 1 to 5. Words that are missing leave zeros.
    input_prov_synchronize_source_t sync = {};
    adv_id_from(w, sync.adv_id);
    hex_to_bytes(w.field[4], sync.bcast_id, sizeof sync.bcast_id);
    sync.sync_bf = decimal(w.field[5]);
    notify(INPUT_TYPE_SYNCHRONIZE_SOURCE, &sync);
}

void cmd_broadcast(const Words& w)
{
    if (word_is(w, 1, "start")) {
        // This INPUT_TYPE_PLAY has no record, while MUSIC_PLAY passes a media record and the
        // mediator's start passes kStartAudio. A consumer of the type must allow for null.
        notify(INPUT_TYPE_PLAY, nullptr);
        return;
    }
    if (word_is(w, 1, "stop")) {
        notify(INPUT_TYPE_STOP, nullptr);
        return;
    }
    if (!word_is(w, 1, "configure")) {
        return;
    }
    input_prov_broadcast_code_t code = {};
    if (word_is(w, 2, "-k")) {
        // The exact length is required because hex_to_bytes would fill up a short key with zeros
        // and the stream would get a different key without notice.
        if (w.span[3].len != INPUT_PROV_CONTROL_BCAST_KEY_LEN) {
            LOG("BROADCAST refused: the key needs %u hex digits", (unsigned)INPUT_PROV_CONTROL_BCAST_KEY_LEN);
            return;
        }
        hex_to_bytes(w.field[3], code.code, sizeof code.code);
    } else if (word_is(w, 2, "-p")) {
        // A shorter code is allowed: code starts zeroed, so the bytes behind the text are 0.
        if (w.span[3].len > INPUT_PROV_CONTROL_BCAST_CODE_LEN) {
            LOG("BROADCAST refused: the code is longer than %u characters", (unsigned)INPUT_PROV_CONTROL_BCAST_CODE_LEN);
            return;
        }
        memcpy(code.code, w.field[3], w.span[3].len);
    } else {
        return;
    }
    // The consumers must take their copy during this call, as the record is cleared right after
    // it.
    notify(INPUT_TYPE_BROADCAST_CODE, &code);
    memset(&code, 0, sizeof code);
}

void cmd_call(const Words& w)
{
    // One simulated call exists, so accept and terminate both use the zero record and take no
    // index from the text.
    const input_prov_call_control_t control = {0, 0, 0};
    if (word_is(w, 1, "accept")) {
        notify(INPUT_TYPE_ACCEPT_CALL, &control);
    } else if (word_is(w, 1, "terminate")) {
        notify(INPUT_TYPE_TERMINATE_CALL, &control);
    } else if (word_is(w, 1, "in")) {
        const input_prov_incoming_call_t call = {INPUT_PROV_CALL_INFO_CCP, {kCallerUri, kCallerName}};
        notify(INPUT_TYPE_INCOMING_CALL, &call);
    } else if (word_is(w, 1, "out")) {
        const input_prov_outgoing_call_t call = {kCallerUri, kCallerName};
        notify(INPUT_TYPE_OUTGOING_CALL, &call);
    } else if (word_is(w, 1, "answer")) {
        const input_prov_call_answered_t answered = {0};
        notify(INPUT_TYPE_CALL_ANSWERED, &answered);
    }
}

void run_command(uint8_t type, Words& w, const char* p_text, uint16_t size)
{
    // SCAN is handled before the general word check, because a name with blanks or many words
    // would be refused there.
    if (type == INPUT_PROV_CONTROL_SCAN) {
        cmd_scan(w, p_text, size);
        return;
    }
    if (!fill_fields(type, w, INPUT_PROV_CONTROL_NB_WORDS)) {
        return;
    }
    const input_prov_audio_control_t media = {0, 0};
    switch (type) {
    case INPUT_PROV_CONTROL_CONNECT: {
        input_prov_type_connect_t connect = {};
        hex_to_bytes(w.field[1], connect.addr.addr, GAP_BD_ADDR_LEN);
        connect.addr.addr_type = (uint8_t)decimal(w.field[2]);
        notify(INPUT_TYPE_CONNECT, &connect);
        break;
    }
    case INPUT_PROV_CONTROL_DISCONNECT:
        cmd_disconnect(w);
        break;
    case INPUT_PROV_CONTROL_CANCEL:
        notify(INPUT_TYPE_CONNECT_CANCEL, nullptr);
        break;
    case INPUT_PROV_CONTROL_MUSIC_PLAY:
        notify(INPUT_TYPE_PLAY, &media);
        break;
    case INPUT_PROV_CONTROL_MUSIC_PAUSE:
        notify(INPUT_TYPE_PAUSE, &media);
        break;
    case INPUT_PROV_CONTROL_MUSIC_STOP:
        notify(INPUT_TYPE_STOP, &media);
        break;
    case INPUT_PROV_CONTROL_MUSIC_NEXT:
        notify(INPUT_TYPE_NEXT, &media);
        break;
    case INPUT_PROV_CONTROL_MUSIC_PREV:
        notify(INPUT_TYPE_PREVIOUS, &media);
        break;
    case INPUT_PROV_CONTROL_VOL_INC:
        notify(INPUT_TYPE_INCREASE, nullptr);
        break;
    case INPUT_PROV_CONTROL_VOL_DEC:
        notify(INPUT_TYPE_DECREASE, nullptr);
        break;
    // GET_APP and GET_ADDRESS are answered from the provider's own state; the consumers do not
    // hear of them.
    case INPUT_PROV_CONTROL_GET_APP:
        send_text_event(EVENT_GET_APP, "%s", p_env->app_name);
        break;
    case INPUT_PROV_CONTROL_AUDIO:
        cmd_audio(w);
        break;
    case INPUT_PROV_CONTROL_SCAN_SOURCE:
        if (word_is(w, 1, "start")) {
            notify(INPUT_TYPE_START_SCAN_SOURCE, nullptr);
        } else if (word_is(w, 1, "stop")) {
            // The same input as BROADCAST stop sends; the consumers cannot tell the two commands
            // apart.
            notify(INPUT_TYPE_STOP, nullptr);
        }
        break;
    case INPUT_PROV_CONTROL_GET_STREAMS: {
        input_prov_get_broadcast_source_info_t info = {};
        adv_id_from(w, info.adv_id);
        notify(INPUT_TYPE_GET_BROADCAST_SOURCE_INFO, &info);
        break;
    }
    case INPUT_PROV_CONTROL_LISTEN:
        cmd_listen(w);
        break;
    case INPUT_PROV_CONTROL_BROADCAST:
        cmd_broadcast(w);
        break;
    case INPUT_PROV_CONTROL_MUTE:
        notify(INPUT_TYPE_MUTE, nullptr);
        break;
    case INPUT_PROV_CONTROL_UNMUTE:
        notify(INPUT_TYPE_UNMUTE, nullptr);
        break;
    case INPUT_PROV_CONTROL_CALL:
        cmd_call(w);
        break;
    case INPUT_PROV_CONTROL_ON:
        notify(INPUT_TYPE_ON, nullptr);
        break;
    case INPUT_PROV_CONTROL_OFF:
        notify(INPUT_TYPE_OFF, nullptr);
        break;
    case INPUT_PROV_CONTROL_GET_ADDRESS: {
        // Zeros until the OUTPUT_TYPE_CONTROLLER_BD_ADDR report has arrived, since configure
        // clears the state.
        const uint8_t* const a = p_env->bd_addr.addr;
        send_text_event(EVENT_ADDRESS, "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        break;
    }
    case INPUT_PROV_CONTROL_REMOVE: {
        const input_prov_delete_bond_data_t remove = {0, 0};
        notify(INPUT_TYPE_DELETE_BOND_DATA, &remove);
        break;
    }
    case INPUT_PROV_CONTROL_ENABLE:
        if (word_is(w, 1, "2_channels")) {
            const uint8_t channels = 2;
            notify(INPUT_TYPE_AUDIO_CAP_CONFIGURATION, &channels);
        } else if (word_is(w, 1, "adv")) {
            notify(INPUT_TYPE_ADV_START, nullptr);
        }
        break;
    default:  // ALERT, TAG, AP, EXIT: nothing
        break;
    }
}

void input_prov_control_parse(uint8_t type, char* p_text, uint16_t size)
{
    Words w;
    split(p_text, size, w);
    // The type byte of the message header selects the command. Word 0 of the text is measured and
    // logged but not compared with anything.
    if (type >= INPUT_PROV_CONTROL_NB_COMMANDS) {
        // The command word as its field would hold it.
        const uint16_t len = w.span[0].len < INPUT_PROV_CONTROL_WORD_LEN_MAX ? w.span[0].len
                                                                             : INPUT_PROV_CONTROL_WORD_LEN_MAX;
        // Printed with a precision because the span has no closing zero.
        LOG("Unknown command: %.*s...", (int)len, w.span[0].p);
    } else {
        run_command(type, w, p_text, size);
    }
    // The text may carry a broadcast code: nothing of it stays behind.
    memset(w.field, 0, sizeof w.field);
    if (type != INPUT_PROV_CONTROL_EXIT) {
        memset(p_text, 0, size);
    }
}

// The text as the log shows it: all of it, except that BROADCAST stops in
// front of its fourth word, which may be a broadcast code.
uint16_t loggable_len(uint8_t type, const char* p_text, uint16_t size)
{
    if (type != INPUT_PROV_CONTROL_BROADCAST) {
        return size;
    }
    Words w;
    split(p_text, size, w);
    // For "BROADCAST configure -k KEY" this gives 23, so the log ends with the blank behind "-k".
    // With fewer than four words there is no code and the whole text is shown.
    return w.nb > 3 ? (uint16_t)(w.span[3].p - p_text) : size;
}

// ---- receiving --------------------------------------------------------------------------------

void handle_message()
{
    co_buf_t* const p_buf = p_env->p_buf_in;
    // Taken out of the state before anything is called, so that this function alone owns the
    // reference and a configure or a new header cannot release it as well.
    p_env->p_buf_in = nullptr;
    note_held();
    const uint8_t type = co_buf_metadata(p_buf)[kMetaType];
    const uint16_t size = co_buf_data_len(p_buf);
    if (type != INPUT_PROV_CONTROL_TYPE_AUDIO) {
        char* const p_text = reinterpret_cast<char*>(co_buf_data(p_buf));
        // Logged before parsing, since the parser clears the text.
        LOG("Received: %.*s", (int)loggable_len(type, p_text, size), p_text);
        input_prov_control_parse(type, p_text, size);
    } else if (size < kSeqNumLen) {
        LOG("Audio frame of %u bytes dropped: no sequence number", (unsigned)size);
    } else if ((p_env->status_bf & INPUT_PROV_CONTROL_STATUS_AUDIO_ACTIVE) != 0 && p_env->p_data_path_intf != nullptr) {
        const uint8_t* const p = co_buf_data(p_buf);
        // Low byte first: 34 12 is frame 0x1234. The two bytes also stay in the buffer, in front
        // of the frame.
        data_path_control_in_send_audio_t send = {(uint16_t)(p[0] | (p[1] << 8)), p_buf};
        // Extends the data by four bytes at the front, which the next line zeroes. When there is
        // no room, the frame is dropped.
        if (co_buf_head_reserve(p_buf, kAudioFrameHeadRoom) == CO_BUF_ERR_NO_ERROR) {
            memset(co_buf_data(p_buf), 0, kAudioFrameHeadRoom);
            p_env->p_data_path_intf->control(kComponentId, DATA_PATH_CONTROL_IN_SEND_AUDIO, &send);
        }
    }
    (void)co_buf_release(p_buf);
}

// Has the transport read past a payload of the given length and drop it.
// The largest length reads as "length unknown", on which the transport
// would look for the next packet inside the payload: it is read as one
// byte shorter, which the radio link, whose packets are far shorter, ends
// at the packet's end all the same.
rwtl_rx_next_t skip(uint16_t length)
{
    return {length == RWTL_LEN_UNKNOWN ? (uint16_t)(RWTL_LEN_UNKNOWN - 1u) : length, nullptr};
}

}  // namespace

extern "C" {

// The transport delivers a message in one of two ways. With RWTL_HEADER it gets back the length
// and the address for the payload and later reports RWTL_PAYLOAD; with RWTL_COMPLETE_MSG
// everything is there at once. Both end in handle_message, and p_buf_in carries the message
// between the two calls of the first way.
rwtl_rx_next_t input_prov_control_h4_msg_received(rwtl_itf_t* p_itf, uint8_t event, const uint8_t* p_hdr,
                                                  uint16_t data_len, uint8_t* p_data)
{
    const rwtl_rx_next_t done = {0, nullptr};
    if (p_env == nullptr) {
        return {RWTL_LEN_UNKNOWN, nullptr};
    }
    // Events go out on the transport that brought the latest message.
    p_env->p_tx_itf = p_itf;
    if (event == RWTL_PAYLOAD) {
        // The payload must lie in the buffer handed out for the header. One written to a buffer
        // that a configure has since released does not match and is not handled.
        if (p_env->p_buf_in != nullptr && p_data == co_buf_data(p_env->p_buf_in)) {
            handle_message();
        }
        return done;
    }
    if ((event != RWTL_HEADER && event != RWTL_COMPLETE_MSG) || p_hdr == nullptr) {
        return done;
    }
    if (p_env->p_buf_in != nullptr) {
        // A message whose payload never came.
        (void)co_buf_release(p_env->p_buf_in);
        p_env->p_buf_in = nullptr;
        note_held();
    }
    const uint8_t type = p_hdr[0];
    // Low byte first: E8 03 is 1000 bytes.
    const uint16_t length = (uint16_t)(p_hdr[1] | (p_hdr[2] << 8));
    // A header with length 0 is already the whole message: no payload event is waited for.
    const bool whole = event == RWTL_COMPLETE_MSG || length == 0;
    // Checked before the copy below, which reads the full announced length from p_data.
    if (whole && length != 0 && (p_data == nullptr || data_len < length)) {
        LOG("Message of type %u dropped: %u of its %u bytes", (unsigned)type, (unsigned)(p_data == nullptr ? 0 : data_len),
            (unsigned)length);
        return done;
    }
    co_buf_t* p_buf = nullptr;
    if (co_buf_alloc(&p_buf, kRxHeadRoom, length, 0) != CO_BUF_ERR_NO_ERROR) {
        // The payload's length is known: the transport reads past it and
        // stays in step. Dropped without its length, the message would make
        // the transport look for the next packet inside the payload, and the
        // host's bytes would be taken for packets of the radio link.
        LOG("Message of type %u dropped: no buffer for its %u bytes", (unsigned)type, (unsigned)length);
        // A whole message has its payload delivered already, so there is nothing to read past.
        return whole ? done : skip(length);
    }
    // Kept with the buffer, because handle_message gets no header and reads the type from here.
    co_buf_metadata(p_buf)[kMetaType] = type;
    p_env->p_buf_in = p_buf;
    note_held();
    if (!whole) {
        // The transport writes the payload straight into the buffer; no copy is needed this way.
        return {length, co_buf_data(p_buf)};
    }
    if (length != 0) {
        memcpy(co_buf_data(p_buf), p_data, length);
    }
    handle_message();
    return done;
}

rwtl_rx_client_t input_prov_control_h4_rx_client = {
    {nullptr}, input_prov_control_h4_msg_received, INPUT_PROV_CONTROL_LC, INPUT_PROV_CONTROL_HEADER_LEN, 0, nullptr};

void input_prov_control_mediator_configure(const void* p_cfg, component_cb_event cb_event)
{
    (void)cb_event;
    // Dropped first: the old state lies in a heap that may have been emptied, so its buffers are
    // released through g_held and not through p_env. If anything below fails, the provider simply
    // stays without state.
    p_env = nullptr;
    release_held();
    if (p_cfg == nullptr) {
        return;  // nothing to serve without the bound and the name
    }
    const input_prov_control_cfg_t* const p = static_cast<const input_prov_control_cfg_t*>(p_cfg);
    // The components array lies at the end of the record, so one allocation holds the state and a
    // slot for each bound component.
    const uint32_t size = sizeof(input_prov_control_env_t) + p->nb_bound_components * sizeof(input_prov_component_t);
    auto* const p_new = static_cast<input_prov_control_env_t*>(ke_malloc_user(size, KE_MEM_PROFILE));
    if (p_new == nullptr) {
        return;
    }
    // Gives the name its closing zero, as the copy below leaves the last byte alone, and starts
    // with no flags, no consumers and a zero address.
    memset(p_new, 0, size);
    // The record's name need not end within its field.
    memcpy(p_new->app_name, p->app_name, sizeof p_new->app_name - 1);
    p_new->nb_components_max = p->nb_bound_components;
    p_new->tx_client.cb_sent = cb_sent;
    p_new->tx_client.lc = INPUT_PROV_CONTROL_LC;
    co_list_init(&p_new->queue_out);
    p_new->p_tx_itf = nullptr;
    // Published once it is complete, so that no callback meets a half-filled state.
    p_env = p_new;
    (void)rwtl_rx_client_subscribe(&input_prov_control_h4_rx_client);
}

void input_prov_control_mediator_control(uint16_t type, const void* p)
{
    if (p_env == nullptr) {
        return;
    }
    switch (type) {
    case COMPONENT_CONTROL_START:
        LOG("Started");
        p_env->status_bf |= INPUT_PROV_CONTROL_STATUS_STARTED;
        // Reaches the consumers registered by now; one that registers later is not told.
        notify(INPUT_TYPE_PLAY, &kStartAudio);
        break;
    case COMPONENT_CONTROL_STOP:
        p_env->status_bf &= (uint8_t)~INPUT_PROV_CONTROL_STATUS_STARTED;
        break;
    case COMPONENT_CONTROL_SCAN: {
        const auto* const r = static_cast<const input_prov_type_connect_t*>(p);
        if (r == nullptr) {
            break;
        }
        // A report without a name pointer counts as nameless, whatever its length field says.
        const uint8_t name_length = r->p_name != nullptr ? r->name_length : 0;
        if ((p_env->status_bf & INPUT_PROV_CONTROL_STATUS_FILTER_NAME) != 0) {
            // The report's name must be the start of the filter's.
            const void* const p_zero = memchr(p_env->scan_filter.device_name, '\0', sizeof p_env->scan_filter.device_name);
            // Without a zero byte the name fills the whole array, and the array's size is its
            // length.
            const size_t filter_len = p_zero != nullptr ? (size_t)(static_cast<const char*>(p_zero) -
                                                                   p_env->scan_filter.device_name)
                                                        : sizeof p_env->scan_filter.device_name;
            // With the filter "My Buds" a report named "My" or "My Buds" passes. "My Buds 2" is
            // longer than the filter and is dropped, as is a report with no name.
            if (name_length == 0 || name_length > filter_len ||
                memcmp(r->p_name, p_env->scan_filter.device_name, name_length) != 0) {
                break;
            }
        } else if ((p_env->status_bf & INPUT_PROV_CONTROL_STATUS_FILTER_ADDR) != 0) {
            // Address and type must both match: the same six bytes as a public and as a random
            // address are different devices.
            if (memcmp(r->addr.addr, p_env->scan_filter.addr.addr, GAP_BD_ADDR_LEN) != 0 ||
                r->addr.addr_type != p_env->scan_filter.addr.addr_type) {
                break;
            }
        }
        const uint8_t* const a = r->addr.addr;
        send_text_event(EVENT_SCAN, "addr=%02x%02x%02x%02x%02x%02x type=%d name=%.*s", a[0], a[1], a[2], a[3], a[4],
                        a[5], r->addr.addr_type, (int)name_length, name_length != 0 ? r->p_name : "");
        break;
    }
    default:
        break;
    }
}

// Until these are bound, log lines and forwarded reports have nowhere to go and host audio frames
// are dropped.
void input_prov_control_mediator_bind(uint8_t type, const void* p_intf)
{
    if (p_env == nullptr) {
        return;
    }
    if (type == COMPONENT_TYPE_OUTPUT_PROVIDER) {
        p_env->p_output_intf = static_cast<const output_prov_intf_t*>(p_intf);
    } else if (type == COMPONENT_TYPE_DATA_PATH_IN_PROVIDER) {
        p_env->p_data_path_intf = static_cast<const data_path_prov_intf_t*>(p_intf);
    }
}

void input_prov_control_registrate(uint16_t component_id, input_prov_cb_input cb_input)
{
    // The null test here is what lets notify call every entry without looking.
    if (p_env == nullptr || cb_input == nullptr) {
        return;
    }
    // The array was allocated for exactly nb_components_max entries; one more would be written
    // behind the record.
    if (p_env->nb_components >= p_env->nb_components_max) {
        LOG("Registration of component %u refused: %u consumers at most", (unsigned)component_id,
            (unsigned)p_env->nb_components_max);
        return;
    }
    p_env->components[p_env->nb_components++] = {cb_input, component_id};
}

void input_prov_control_control(uint16_t component_id, uint8_t type, const void* p)
{
    (void)component_id;
    if (p_env == nullptr) {
        return;
    }
    if (type == INPUT_CONTROL_START_AUDIO) {
        const auto* const r = static_cast<const input_prov_control_start_audio_t*>(p);
        if (r != nullptr && r->codec_id[0] == GAF_CODEC_TYPE_LC3) {
            // This flag lets handle_message pass host frames on. The audio start and stop reports
            // in input_prov_control_output set and clear the same bit.
            p_env->status_bf |= INPUT_PROV_CONTROL_STATUS_AUDIO_ACTIVE;
            send_text_event(EVENT_AUDIO_START_IN, "lc3");
        }
    } else if (type == INPUT_CONTROL_STOP_AUDIO) {
        send_text_event(EVENT_AUDIO_STOP, "in");
        p_env->status_bf &= (uint8_t)~INPUT_PROV_CONTROL_STATUS_AUDIO_ACTIVE;
    }
}

// Turns reports of the application into events for the host and then hands each report, known type
// or not, to the bound output provider. A break in a case therefore gives up the event but not the
// forwarding.
void input_prov_control_output(uint16_t component_id, uint16_t type, const void* p_params)
{
    if (p_env == nullptr) {
        return;
    }
    switch (type) {
    case OUTPUT_TYPE_CONTROLLER_BD_ADDR:
        // The configuration applet reports the six address bytes alone (a
        // gap_addr_t): the controller's own address, public.
        if (p_params != nullptr) {
            memcpy(p_env->bd_addr.addr, static_cast<const gap_addr_t*>(p_params)->addr, sizeof p_env->bd_addr.addr);
            p_env->bd_addr.addr_type = GAP_ADDR_PUBLIC;
        }
        break;
    case OUTPUT_TYPE_CONNECTED:
        if (p_params != nullptr) {
            send_text_event(EVENT_CONNECT, "%d", static_cast<const output_type_connected_t*>(p_params)->conidx);
        }
        break;
    case OUTPUT_TYPE_DISCONNECTED:
        if (p_params != nullptr) {
            send_text_event(EVENT_DISCONNECT, "%d", static_cast<const output_type_disconnected_t*>(p_params)->conidx);
        }
        break;
    case OUTPUT_TYPE_AUDIO_START: {
        const auto* const r = static_cast<const output_type_audio_start_t*>(p_params);
        if (r != nullptr && r->codec_id[0] == GAF_CODEC_TYPE_LC3 && r->cfg != nullptr) {
            // The configuration is read as a bap_cfg_t only after the codec has been found to be
            // LC3.
            const bap_cfg_param_t& c = static_cast<const bap_cfg_t*>(r->cfg)->param;
            // The third number counts the bits set in the location field: 0x3 gives 2.
            send_text_event(EVENT_AUDIO_START_OUT, "lc3 %d %d %d", c.sampling_freq, c.frame_dur,
                            __builtin_popcount(c.location_bf));
            p_env->status_bf |= INPUT_PROV_CONTROL_STATUS_AUDIO_ACTIVE;
        }
        break;
    }
    case OUTPUT_TYPE_AUDIO_STOP:
        send_text_event(EVENT_AUDIO_STOP, "out");
        p_env->status_bf &= (uint8_t)~INPUT_PROV_CONTROL_STATUS_AUDIO_ACTIVE;
        break;
    case OUTPUT_TYPE_AUDIO_DATA: {
        const auto* const r = static_cast<const output_type_audio_data_t*>(p_params);
        co_buf_t* p_buf = nullptr;
        // An empty frame may come without data; a size with a null pointer is refused. The copy is
        // needed because the report passes a bare pointer, while the event waits in the queue
        // after this call returns.
        if (r == nullptr || (r->size != 0 && r->p_data == nullptr) ||
            co_buf_alloc(&p_buf, kAudioCopyHeadRoom, r->size, 0) != CO_BUF_ERR_NO_ERROR) {
            break;
        }
        if (r->size != 0) {
            memcpy(co_buf_data(p_buf), r->p_data, r->size);
        }
        // The buffer starts with one reference, released at the end of this case. Queueing
        // acquires a second one for the queue; without a transport, or without head room, the
        // release here frees the copy.
        if (p_env->p_tx_itf != nullptr && co_buf_head_reserve(p_buf, INPUT_PROV_CONTROL_HEADER_LEN) == CO_BUF_ERR_NO_ERROR) {
            write_header(co_buf_data(p_buf), EVENT_AUDIO_DATA, r->size);
            (void)co_buf_acquire(p_buf);
            queue_event(p_buf);
        }
        (void)co_buf_release(p_buf);
        break;
    }
    case OUTPUT_TYPE_AUDIO_BUFFER: {
        const auto* const r = static_cast<const output_type_audio_buffer_t*>(p_params);
        // Unlike AUDIO_DATA, the buffer itself is queued without a copy, with the event header
        // written into its head room. The queue acquires its own reference and the caller keeps
        // the one it has.
        co_buf_t* const p_buf = r != nullptr ? r->p_buf : nullptr;
        // A buffer still queued cannot be queued again (its list header is
        // in use).
        if (p_buf == nullptr || p_env->p_tx_itf == nullptr || co_list_find(&p_env->queue_out, &p_buf->hdr)) {
            break;
        }
        // Read before the reserve, which adds the header to the data: for a 60-byte frame the
        // length becomes 63, but the header must say 60.
        const uint16_t len = co_buf_data_len(p_buf);
        if (co_buf_head_reserve(p_buf, INPUT_PROV_CONTROL_HEADER_LEN) != CO_BUF_ERR_NO_ERROR) {
            break;
        }
        // When the reference cannot be had, the head room is given back, so the buffer goes on to
        // the output provider as it came.
        if (co_buf_acquire(p_buf) != CO_BUF_ERR_NO_ERROR) {
            (void)co_buf_head_release(p_buf, INPUT_PROV_CONTROL_HEADER_LEN);
            break;
        }
        write_header(co_buf_data(p_buf), EVENT_AUDIO_DATA, len);
        queue_event(p_buf);
        break;
    }
    case OUTPUT_TYPE_BROADCAST_SOURCE: {
        const auto* const r = static_cast<const output_type_broadcast_source_t*>(p_params);
        if (r == nullptr) {
            break;
        }
        // The name is printed by length because it need not be zero-terminated; a null name counts
        // as empty.
        const int name_len = r->p_name != nullptr ? (int)r->name_length : 0;
        // The first six bytes of adv_id are the address, the seventh is printed as its type and
        // the eighth as the set id.
        send_text_event(EVENT_SCAN_SOURCE, "addr=%02X%02X%02X%02X%02X%02X type=%d sid=%d bcast_id=%02X%02X%02X name=%.*s",
                        r->adv_id[0], r->adv_id[1], r->adv_id[2], r->adv_id[3], r->adv_id[4], r->adv_id[5],
                        r->adv_id[6], r->adv_id[7], r->bcast_id[0], r->bcast_id[1], r->bcast_id[2], name_len,
                        name_len != 0 ? r->p_name : "");
        break;
    }
    case OUTPUT_TYPE_BROADCAST_STREAM: {
        const auto* const r = static_cast<const output_type_broadcast_stream_t*>(p_params);
        if (r == nullptr || r->p_cfg == nullptr) {
            break;
        }
        const bap_cfg_param_t& c = static_cast<const bap_cfg_t*>(r->p_cfg)->param;
        send_text_event(EVENT_GET_STREAMS, "%d %d %d %d", r->stream_pos, c.sampling_freq, c.frame_dur, c.frame_octet);
        break;
    }
    default:
        break;
    }
    // Passed on with the original component id, so the output provider sees the reporter and not
    // this provider.
    if (p_env->p_output_intf != nullptr) {
        p_env->p_output_intf->output(component_id, type, p_params);
    }
}

const component_mediator_intf_t input_prov_control_mediator_intf = {
    input_prov_control_mediator_configure, input_prov_control_mediator_control, input_prov_control_mediator_bind};
const input_prov_intf_t input_prov_control_input_intf = {input_prov_control_registrate, input_prov_control_control};
// The provider also stands as an output provider: components report to it, and it passes the
// reports to the real one bound through the mediator interface.
const output_prov_intf_t input_prov_control_output_intf = {input_prov_control_output};

}  // extern "C"
