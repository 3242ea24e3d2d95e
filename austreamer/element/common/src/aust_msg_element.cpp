/*
 * Connects the core's plain callback record to the virtual operations of an element. The
 * constructor registers three trampolines with the object as their argument, and each casts it
 * back and calls the override. The helpers give subclasses pad checks, property reads and message
 * keys.
 */
#include "aust_msg_element.h"

#include <stdlib.h>

#include "aust_port.h"
#include "lib_jumptable.h"

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

/* The core's callbacks: each gets the element as its argument. */
STATE_RETURN state_change(STATE_CHANGE change, void* element)
{
    // The cast from void* is valid only because the constructor registers a MsgElement pointer;
    // the trampolines must get exactly that type back.
    return static_cast<MsgElement*>(element)->stateChange(change);
}

void msg_process(AustMessage* msg, void* element) { static_cast<MsgElement*>(element)->msgHandler(msg); }

uint32_t data_process(AustPad* pad, void* element) { return static_cast<MsgElement*>(element)->process(pad); }

/* The level 3 line of a broken pad rule, or none. */
bool pads_ok(const char* cls, const PadVector& pads, MsgElement::PadRule rule, const char* kind)
{
    // Zero pads break PADS_ONE just as two do; PADS_UNCHECKED matches neither test and passes.
    if (rule == MsgElement::PADS_ONE && pads.size() != 1u) {
        aust_log_printf(AUST_LOG_ERR, "%s should have only one %s pad\r\n", cls, kind);
        return false;
    }
    if (rule == MsgElement::PADS_NONE && !pads.empty()) {
        aust_log_printf(AUST_LOG_ERR, "%s shouldn't have %s pad\r\n", cls, kind);
        return false;
    }
    return true;
}

} // namespace

MsgElement::MsgElement() : AustElement(&port_func_tbl_ptr)
{
    J.registerCallback(this, AustElementCb_t{state_change, msg_process, data_process, this});
}

MsgElement::~MsgElement()
{
    if (AustBuffer* buffer = buffer_) {
        /* A buffer that never held a payload has nothing to give back. */
        if (J.payload(buffer) != nullptr) {
            J.release(buffer);
        }
        delete buffer;
        // Cleared so that the core part, destroyed later, finds no pointer to the deleted buffer.
        J.setBuffer(this, nullptr);
    }
    J.padDestroy(this);
}

// noexcept makes a new-expression test for null and skip the constructor when malloc fails.
void* MsgElement::operator new(size_t size) noexcept { return malloc(size); }

void MsgElement::operator delete(void* ptr) noexcept { free(ptr); }

STATE_RETURN MsgElement::stateChange(STATE_CHANGE) { return CHANGE_SUCCESS; }

void MsgElement::msgHandler(AustMessage*) {}

uint32_t MsgElement::process(AustPad*) { return 0u; }

bool MsgElement::checkPads(const char* cls, PadRule sink, PadRule src)
{
    return pads_ok(cls, sinkPads_, sink, "sink") && pads_ok(cls, srcPads_, src, "src");
}

const aust::string& MsgElement::property(const char* key) { return J.getPropertyValue(this, aust::string(key)); }

const aust::string& MsgElement::pipelineProperty(const char* key)
{
    return J.getPropertyValue(pipeline_, aust::string(key));
}

aust::string MsgElement::decimalKey(int key)
{
    // Room for the longest result, -2147483648, which takes 11 characters. Digits fill from the
    // end: -305 leaves n at 8 and yields 4 characters.
    char text[12];
    size_t n = sizeof text;
    /* The magnitude of the most negative int only exists unsigned. */
    uint32_t magnitude = key < 0 ? 0u - (uint32_t)key : (uint32_t)key;
    // The body runs at least once, so key 0 gives "0" and not an empty string.
    do {
        text[--n] = (char)('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    if (key < 0) {
        text[--n] = '-';
    }
    return aust::string(text + n, sizeof text - n);
}
