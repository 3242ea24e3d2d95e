/*
 * Turns control messages and configuration changes into messages on the pipeline's bus, and
 * processes no audio itself. IDLE_TO_READY registers static callbacks with the element as their
 * private pointer, and each callback that needs the element casts that pointer back. Sniffer and
 * bypass pairs are grouped into one bus message, prompts become one message per record, and a
 * changed configuration record names the object it belongs to. s_registered remembers which
 * element the callbacks point to, so that its destructor can withdraw them.
 */
#include "aust_sniffer_element.h"

#include "acore_msg_helper.h"
#include "aust_port.h"
#include "config_manager.h"
#include "lib_jumptable.h"
#include "message_manager.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

/* An object byte of a pair already taken into an earlier pair's group. */
constexpr uint8_t kTaken = 0xFFu;

/* The element holding the manager's and the store's registrations, or null. */
SnifferElement* s_registered = nullptr;

/* value in decimal (the prompt's address and length are unsigned 32-bit). */
aust::string decimal(uint32_t value)
{
    // Ten characters fit the largest value, 4294967295. No terminator is needed because the length
    // is passed to the string.
    char text[10];
    size_t n = sizeof text;
    do {
        // Digits are filled in from the end: 507 writes 7, 0, 5 backwards and n ends at 7, leaving
        // three characters. The do-while lets 0 produce one digit.
        text[--n] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0u);
    return aust::string(text + n, sizeof text - n);
}

/* The object whose configuration a record belongs to. */
int object_of_record(uint32_t id)
{
    switch (id) {
    case SB_ID_GAIN:
        return OBJ_ACORE_DSP_GAIN;
    case SB_ID_PDM:
        return OBJ_ACORE_DSP_SRC;
    case SB_ID_SPK_ADAU1777:
    case SB_ID_SPK_SSM6515:
        return OBJ_ACORE_DSP_SINK;
    default:
        // An id without a case is not an error: notifyCbInternal() still publishes, with this
        // value as the key.
        return OBJ_ACORE_MAX;
    }
}

} // namespace

SnifferElement::SnifferElement() : frame_len_(0u), sample_rate_(0u), channels_(0u) {}

SnifferElement::~SnifferElement()
{
    /* Left registered, the manager and the store would call into freed
       memory. */
    if (s_registered == this) {
        registerHooks(nullptr);
    }
}

// A null element withdraws all three callbacks, as each function pointer then becomes null
// together with its private pointer.
void SnifferElement::registerHooks(SnifferElement* element)
{
    param_check_cb_t check = {element != nullptr ? checkAlgoParamCb : nullptr, element};
    config_notify_cb_t notify = {element != nullptr ? notifyCb : nullptr, element};
    (void)audio_message_register_message_handler(element != nullptr ? handleMessage : nullptr, element);
    (void)audio_config_register_param_check_cb(&check);
    (void)audio_config_register_notify_cb(&notify);
    // A later sniffer overwrites this, after which the destructor of the earlier one leaves the
    // hooks alone.
    s_registered = element;
}

STATE_RETURN SnifferElement::handleIdleToReady()
{
    setObject(OBJ_ACORE_DSP);
    if (AlgoElement::handleIdleToReady() != CHANGE_SUCCESS) {
        return CHANGE_FAIL;
    }
    if (!checkPads("SnifferElement", PADS_NONE, PADS_NONE)) {
        return CHANGE_FAIL;
    }
    frame_len_ = decimalOr(pipelineProperty("sample-number"), frame_len_);
    sample_rate_ = decimalOr(pipelineProperty("sample-rate"), sample_rate_);
    channels_ = decimalOr(pipelineProperty("channels"), channels_);
    // Registration comes last, so an element refused by the checks above is not registered by this
    // call.
    registerHooks(this);
    return CHANGE_SUCCESS;
}

STATE_RETURN SnifferElement::handleReadyToIdle()
{
    (void)AlgoElement::handleReadyToIdle();
    /* The manager and the store hold one registration each: this removes
       whichever sniffer holds them. */
    registerHooks(nullptr);
    // The step down succeeds whatever the base class returned.
    return CHANGE_SUCCESS;
}

uint32_t SnifferElement::algoProcess(AustPad*) { return 0u; }

uint16_t SnifferElement::handleMessage(uint8_t type, uint8_t* data, uint32_t len, void* priv)
{
    // priv is the element that registerHooks() passed along with this function.
    return static_cast<SnifferElement*>(priv)->handleMessageInteranl(type, data, len);
}

int32_t SnifferElement::checkAlgoParamCb(uint32_t id, const uint8_t*, uint32_t, void*)
{
    aust_log_printf(AUST_LOG_DEBUG, "SnifferElement: check subblock %d params\n", (int)id);
    // Each parameter block gets 0; the check only logs the id and does not look at the bytes.
    return 0;
}

void SnifferElement::notifyCb(uint32_t id, void* priv) { static_cast<SnifferElement*>(priv)->notifyCbInternal(id); }

uint16_t SnifferElement::handleMessageInteranl(uint8_t type, uint8_t* data, uint32_t len)
{
    switch (type) {
    case MSG_SNIFFER:
        publishPairs(MSG_SNIFFER_ACTIVATE, true, data, len);
        return 0u;
    case MSG_BYPASS:
        publishPairs(MSG_ALGO_BYPASS, false, data, len);
        return 0u;
    case MSG_PROMPT:
        publishPrompts(data, len);
        return 0u;
    default:
        // Only an unhandled type returns 1. A handled type returns 0 even when its data is null or
        // too short to hold anything.
        return 1u;
    }
}

// Groups the value bytes by object, in input order, as one property per object. The bytes
// 5,1,7,0,5,2 give object 5 the value bytes 1,2 and object 7 the byte 0. The caller's data is
// changed on the way, since grouped object bytes are overwritten. Null data or fewer than two
// bytes still publishes a message, with no properties.
void SnifferElement::publishPairs(int msg_id, bool sniffer, uint8_t* data, uint32_t len)
{
    const int level = sniffer ? AUST_LOG_DEBUG : AUST_LOG_INFO;
    aust_task_enter_critical();
    AustMessage* msg = J.messageCreate(msg_id, getPortFuncTbl());
    aust_task_exit_critical();
    /* Whole pairs only: a trailing odd byte has no value to read. */
    const uint32_t pairs_end = data != nullptr ? len & ~1u : 0u;
    for (uint32_t i = 0; i < pairs_end; i += 2u) {
        const uint8_t obj = data[i];
        // This also skips a pair that arrives with 0xFF as its object, so that number cannot be
        // used for one.
        if (obj == kTaken) {
            continue;
        }
        /* A counted byte string: a zero value byte is a value like any
           other. */
        aust::string value(1u, (char)data[i + 1u]);
        aust_log_printf(level, sniffer ? "SnifferElement: obj[%d] sniffer %d" : "SnifferElement: obj[%d] algo bypass %d",
                        obj, data[i + 1u]);
        for (uint32_t j = i + 2u; j < pairs_end; j += 2u) {
            if (data[j] == obj) {
                value.push_back((char)data[j + 1u]);
                aust_log_printf(level, " %d", data[j + 1u]);
                // Without this mark the outer loop would reach the pair again and set the object's
                // property a second time, with only the later values.
                data[j] = kTaken;
            }
        }
        aust_log_printf(level, "\n");
        // The critical section covers just the property call, leaving the scan and the logging
        // outside it.
        aust_task_enter_critical();
        (void)J.setProperty(msg, decimalKey(obj), value);
        aust_task_exit_critical();
    }
    J.publish(bus_, msg);
}

void SnifferElement::publishPrompts(const uint8_t* data, uint32_t len)
{
    if (data == nullptr) {
        return;
    }
    /* Whole records only: a trailing part of one holds no complete prompt. */
    for (uint32_t off = 0; off + SNIFFER_PROMPT_RECORD_SIZE <= len; off += SNIFFER_PROMPT_RECORD_SIZE) {
        // The fields lie at offsets 0, 1, 2, 4, 6 and 10, the last being 32 bits wide, so a record
        // needs at least 14 bytes.
        const uint8_t* r = data + off;
        const uint32_t type = r[0];
        const uint32_t index = r[1];
        const uint32_t frequency = acore_msg_rd16(r + 2);
        const uint32_t duration = acore_msg_rd16(r + 4);
        const uint32_t address = acore_msg_rd32(r + 6);
        const uint32_t length = acore_msg_rd32(r + 10);
        aust_log_printf(AUST_LOG_INFO,
                        "SnifferElement: prompt type=%d index=%d frequency=%dHz duration=%dms address=0x%x length=%d\r\n",
                        (int)type, (int)index, (int)frequency, (int)duration, (unsigned)address, (int)length);
        const struct {
            const char* key;
            uint32_t value;
        } fields[] = {{"type", type},         {"index", index},     {"frequency", frequency},
                      {"duration", duration}, {"address", address}, {"length", length}};
        aust_task_enter_critical();
        // A new message is made for each record, so two records publish two prompts in input
        // order.
        AustMessage* msg = J.messageCreate(MSG_PROMPT_START, getPortFuncTbl());
        for (const auto& f : fields) {
            (void)J.setProperty(msg, aust::string(f.key), decimal(f.value));
        }
        aust_task_exit_critical();
        // Publishing waits until the message has all its fields and the critical section has
        // ended.
        J.publish(bus_, msg);
    }
}

void SnifferElement::notifyCbInternal(uint32_t id)
{
    // Only the object reaches the bus, as a key with an empty value; the record id appears in the
    // log alone.
    const int obj = object_of_record(id);
    aust_task_enter_critical();
    AustMessage* msg = J.messageCreate(MSG_ALGO_PARAM_UPDATE, getPortFuncTbl());
    (void)J.setProperty(msg, decimalKey(obj), aust::string());
    aust_task_exit_critical();
    aust_log_printf(AUST_LOG_INFO, "SnifferElement: notify obj %d subblock %d\n", obj, (int)id);
    J.publish(bus_, msg);
}
