/*
 * Runs the parts that algorithm elements share: state changes, taps on pads, bypass, cost
 * accounting and control messages. A frame enters process, which taps the input and then either
 * forwards the input buffer itself or binds the element's own buffer to the output pad and calls
 * the derived algoProcess. That method hands its result to algoSubmit, which closes the
 * accounting, taps the output and submits. Messages only change flags, taps or configuration, and
 * their effect shows on later frames. The count of tapped pads is shared by all algorithm elements
 * and decides when the uplink stream stops.
 */
#include "aust_algo_element.h"

#include <stdlib.h>
#include <string.h>

#include "acore_dbgio.h"
#include "acore_msg_helper.h"
#include "audio_convert.h"
#include "aust_pad.h"
#include "aust_port.h"
#include "lib_jumptable.h"
#include "transport.h"

// One count for all elements together, moved by setTap; each tapped pad adds exactly one, so zero
// means that nobody is sending.
uint16_t AlgoElement::ch_count_ = 0;

namespace {

const aust_jump_table_t& J = g_aust_jump_table;

/* Bytes of the sniffer data message before its samples. */
constexpr uint32_t kSnifferHeaderSize = 18u;

struct McpsRow {
    uint8_t obj;
    uint8_t module;
    const char* name;
};

// An object without a row here, such as OBJ_ACORE_DSP_GAIN, resolves to MCPS_MAX and runs without
// accounting.
const McpsRow mcps_map[] = {
    {OBJ_ACORE_DSP_DRC_UL, MCPS_DRC_UL, "DRC_UL"},
    {OBJ_ACORE_DSP_DRC_DL, MCPS_DRC_DL, "DRC_DL"},
    {OBJ_ACORE_DSP_PEQ_UL, MCPS_PEQ_UL, "PEQ_UL"},
    {OBJ_ACORE_DSP_PEQ_DL, MCPS_PEQ_DL, "PEQ_DL"},
    {OBJ_ACORE_DSP_AEC, MCPS_AEC, "AEC"},
    {OBJ_ACORE_DSP_NS, MCPS_NS, "NS"},
    {OBJ_ACORE_DSP_MBDRC, MCPS_MBDRC, "MBDRC"},
    {OBJ_ACORE_DSP_WDRC, MCPS_WDRC, "WDRC"},
    {OBJ_ACORE_DSP_NNSE, MCPS_NNSE, "NNSE"},
    {OBJ_ACORE_DSP_WNR, MCPS_WNR, "WNR"},
    {OBJ_ACORE_DSP_CUSTOM, MCPS_CUSTOM, "CUSTOM"},
    {OBJ_ACORE_DSP_SUBBAND_AEC, MCPS_SUBBAND_AEC, "SBAEC"},
};

/* Sample bytes per value on the wire for a bit depth. */
uint32_t sample_width(uint8_t depth)
{
    if (depth == 16u) {
        return 2u;
    }
    // Every depth other than 16 and 24 takes the full four bytes; 8 does not get this far, as
    // stateChange refuses it.
    return depth == 24u ? 3u : 4u;
}

} // namespace

// MCPS_MAX means no accounting until IDLE_TO_READY finds a module. The object id stays 0 until a
// derived element sets its own, which must happen before stateChange looks it up.
AlgoElement::AlgoElement()
    : sample_rate_(0u),
      channels_(0u),
      sample_bit_depth_(24u),
      inst_size(0u),
      sniffer_active_(1u),
      bypass_(0u),
      vad_enable_(0u),
      vad_active_(0u),
      freq_in_(0u),
      freq_out_(0u),
      mcps_(0u),
      mcps_module_(MCPS_MAX),
      mcps_name_(nullptr),
      obj_(0)
{
}

AlgoElement::~AlgoElement()
{
    /* The pads go with the element base, after this: their taps leave the
       count first, or the uplink stream would keep counting channels that
       send nothing and never stop. */
    const uint16_t before = ch_count_;
    for (AustPad* pad : srcPads_) {
        setTap(pad, false);
    }
    for (AustPad* pad : sinkPads_) {
        setTap(pad, false);
    }
    // setTap only counts, so the stop is sent from here, and only when this element held the last
    // taps; taps of other elements keep the stream running.
    if (before != 0u && ch_count_ == 0u) {
        transport_stop_uplink_stream();
    }
}

uint32_t AlgoElement::getMcpsModuleByObjId(int obj, const char** name)
{
    for (const McpsRow& row : mcps_map) {
        if (row.obj == obj) {
            *name = row.name;
            return row.module;
        }
    }
    *name = nullptr;
    return MCPS_MAX;
}

// Each property falls back to the present value, so a second call is harmless and an unset depth
// keeps the 24 of the constructor. The depth must match a listed string exactly; a refused one
// leaves the old depth in place.
bool AlgoElement::readStreamFormat(const char* prefix, bool accept8)
{
    sample_rate_ = decimalOr(pipelineProperty("sample-rate"), sample_rate_);
    channels_ = decimalOr(pipelineProperty("channels"), channels_);
    const aust::string& depth = pipelineProperty("sample-bit-depth");
    if (depth.empty()) {
        return true;
    }
    if ((accept8 && depth == "8") || depth == "16" || depth == "24" || depth == "32") {
        sample_bit_depth_ = (uint8_t)atoi(depth.c_str());
        return true;
    }
    aust_log_printf(AUST_LOG_ERR, "%s unsupported this sample-bit-depth %s\r\n", prefix, depth.c_str());
    return false;
}

// Derived hooks call this one first: it fills in the format and the flags, then runs the virtual
// getConfig, whose failure keeps the element in IDLE.
STATE_RETURN AlgoElement::handleIdleToReady()
{
    if (!readStreamFormat("AlgoElement", true)) {
        return CHANGE_FAIL;
    }
    vad_enable_ = decimalOr(property("vad-enable"), vad_enable_);
    freq_in_ = decimalOr(property("freq-in"), freq_in_);
    freq_out_ = decimalOr(property("freq-out"), freq_out_);
    return getConfig() ? CHANGE_SUCCESS : CHANGE_FAIL;
}

// The defaults from here on succeed and do nothing, so a derived element overrides only the steps
// it has work for.
bool AlgoElement::getConfig() { return true; }

bool AlgoElement::initAlgo() { return true; }

void AlgoElement::deinitAlgo() {}

STATE_RETURN AlgoElement::handleReadyToIdle() { return CHANGE_SUCCESS; }

STATE_RETURN AlgoElement::handleReadyToPause() { return initAlgo() ? CHANGE_SUCCESS : CHANGE_FAIL; }

STATE_RETURN AlgoElement::handlePauseToReady()
{
    deinitAlgo();
    return CHANGE_SUCCESS;
}

// IDLE_TO_READY runs the element's hook before the module lookup because the hook may set the
// object id. Accounting is switched on last, once nothing can fail any more, and READY_TO_IDLE
// switches it off again.
STATE_RETURN AlgoElement::stateChange(STATE_CHANGE change)
{
    switch (change) {
    case IDLE_TO_READY: {
        const STATE_RETURN hook = handleIdleToReady();
        /* The element's own hook may have read the format already (or not
           at all); the tap needs it, and cannot send 8-bit samples. */
        const bool format_ok = readStreamFormat("Sniffer", false);
        if (hook != CHANGE_SUCCESS || !format_ok) {
            /* The element stays in IDLE and gets no READY_TO_IDLE: nothing
               of the accounting is switched on for it. */
            mcps_module_ = MCPS_MAX;
            return CHANGE_FAIL;
        }
        mcps_module_ = getMcpsModuleByObjId(obj_, &mcps_name_);
        if (mcps_module_ != MCPS_MAX) {
            aust_mcps_module_enable(mcps_module_, true, mcps_name_);
            aust_mcps_set_algo_update_interval(1u);
        }
        return CHANGE_SUCCESS;
    }
    case READY_TO_PAUSE:
        return handleReadyToPause();
    case PAUSE_TO_READY:
        return handlePauseToReady();
    case READY_TO_IDLE:
        if (mcps_module_ != MCPS_MAX) {
            aust_mcps_module_enable(mcps_module_, false, mcps_name_);
        }
        return handleReadyToIdle();
    default:
        return CHANGE_SUCCESS;
    }
}

uint32_t AlgoElement::process(AustPad* pad)
{
    // Tapped before the count begins, so the cost of sending the tap is not charged to the
    // algorithm.
    sniffProcess(pad);
    if (mcps_module_ != MCPS_MAX) {
        aust_mcps_count_begin(mcps_module_);
    }
    // With "vad-enable" set, frames pass unprocessed until MSG_VAD_ACTIVE arrives, since
    // vad_active_ starts at 0; without it the VAD state has no influence.
    if (bypass_ != 0u || (vad_enable_ != 0u && vad_active_ == 0u)) {
        bypassProcess(pad);
        return 0u;
    }
    // Bound again for every frame, because a bypassed frame leaves the input buffer referenced on
    // the output pad.
    J.setBufferRef(out_pad_0_, buffer_);
    J.setCtrlInfo(out_pad_0_, pad->getCtrlInfo());
    return algoProcess(pad);
}

// Only the first sink pad is forwarded. Its buffer goes on without a copy and is not released
// here, as the downstream element does that; input on another pad, or with no output pad, is
// released and ends here.
void AlgoElement::bypassProcess(AustPad* pad)
{
    AustBuffer* in = J.getBuffer(pad);
    if (pad->type == SINK_PAD && pad->index == 0u && out_pad_0_ != nullptr) {
        J.setBufferRef(out_pad_0_, in);
        if (mcps_module_ != MCPS_MAX) {
            aust_mcps_count_end(mcps_module_);
        }
        // The tap reads the buffer through the pad, so it has to follow setBufferRef and precede
        // submit.
        sniffProcess(out_pad_0_);
        J.submit(out_pad_0_);
    } else {
        J.release(in);
    }
}

// The way out for a processed frame. The count ends before the tap to leave the tap's cost out,
// and the tap comes before submit, after which the buffer belongs to the downstream element.
void AlgoElement::algoSubmit(AustPad* pad)
{
    if (mcps_module_ != MCPS_MAX) {
        aust_mcps_count_end(mcps_module_);
    }
    sniffProcess(pad);
    J.submit(pad);
}

void AlgoElement::sniffProcess(AustPad* pad)
{
    if (sniffer_active_ == 0u || pad->sniffer == 0u) {
        return;
    }
    // The value 1 silences the tap of that side: freq_in_ for sink pads, freq_out_ for source
    // pads.
    if (pad->type == SINK_PAD ? freq_in_ == 1u : freq_out_ == 1u) {
        return;
    }
    // Set for the duration of the tap; a return added before the matching clear would leave it
    // set.
    acore_dbgio_set(DBGIO_AUST_SNIFFER);
    AustBuffer* buffer = J.getBuffer(pad);
    const void* data = J.payload(buffer);
    const int size = J.size(buffer);
    if (ch_count_ != 0u) {
        snifferData(pad->type, pad->index, data, size);
    }
    acore_dbgio_clear(DBGIO_AUST_SNIFFER);
}

// Sends one message of 18 header bytes and the samples packed to the configured depth. For
// example, 240 floats at 24 bits give 720 sample bytes and a total of 738.
void AlgoElement::snifferData(uint8_t dir, uint8_t index, const void* data, int size)
{
    /* Whole floats only: a partial one would leave message bytes unwritten. */
    const uint32_t values = (data != nullptr && size > 0) ? (uint32_t)size / 4u : 0u;
    const uint32_t width = sample_width(sample_bit_depth_);
    const uint32_t n = values * width;
    const uint32_t total = kSnifferHeaderSize + n;
    // At 24 bits the limit is 21839 floats, exactly 65535 bytes in total; one more and the frame
    // is not sent.
    if (total > UINT16_MAX) {
        /* Its lengths are 16-bit fields. */
        aust_log_printf(AUST_LOG_ERR, "AlgoElement: sniffer data of %d bytes too large\r\n", size);
        return;
    }
    uint8_t* msg = (uint8_t*)aust_alloc_dtcm_memory(total);
    if (msg == nullptr) {
        aust_log_printf(AUST_LOG_ERR, "AlgoElement: allocate sniffer data notify msg memory fail, size %d\r\n",
                        (int)total);
        return;
    }
    acore_msg_fill_req_header((acore_msg_t*)msg, MSG_EP_AGENT_DSP, MSG_EP_AGENT_DSP, OBJ_ACORE_TOOL, (uint8_t)obj_,
                              0u, ACORE_MSG_ID_SNIFFER_DATA, (uint16_t)total);
    msg[10] = dir;
    msg[11] = index;
    // 0 for mono, 1 for any other channel count.
    msg[12] = channels_ != 1u ? 1u : 0u;
    msg[13] = sample_bit_depth_;
    acore_msg_wr16(msg + 14, (uint16_t)sample_rate_);
    acore_msg_wr16(msg + 16, (uint16_t)n);
    uint8_t* out = msg + kSnifferHeaderSize;
    for (uint32_t i = 0; i < values; i++) {
        float value;
        // Copied out bytewise, so the payload needs no float alignment.
        memcpy(&value, (const uint8_t*)data + 4u * i, sizeof value);
        // Starts at 0 so that the bytes are defined even if the conversion, whose result is
        // ignored, writes nothing. At 24 bits a sample 0x00123456 leaves as 56 34 12.
        int32_t sample = 0;
        (void)audio_convert_float_to_int32(&value, 1u, &sample, sizeof sample);
        /* Little-endian, the low bytes only: no saturation to the width. */
        for (uint32_t b = 0; b < width; b++) {
            *out++ = (uint8_t)((uint32_t)sample >> (8u * b));
        }
    }
    (void)transport_send_uplink_stream(msg, total, ch_count_);
    // Freed whatever the send returned; a message that was not sent is not repeated.
    aust_free_dtcm_memory(msg);
}

// Counts only real changes: enabling a tapped pad again, or disabling an untapped one, leaves
// ch_count_ alone, which keeps it from drifting or going below zero.
void AlgoElement::setTap(AustPad* pad, bool on)
{
    if (on && pad->sniffer == 0u) {
        ch_count_++;
    } else if (!on && pad->sniffer != 0u) {
        ch_count_--;
    }
    pad->sniffer = on ? 1u : 0u;
}

void AlgoElement::msgHandler(AustMessage* msg)
{
    switch (J.getMsgID(msg)) {
    case MSG_SNIFFER_ACTIVATE:
        applySnifferRequest(msg);
        break;
    case MSG_ALGO_PARAM_UPDATE:
        reloadConfig();
        break;
    case MSG_ALGO_BYPASS:
        applyBypassRequest(msg);
        break;
    case MSG_VAD_ACTIVE:
        vad_active_ = 1u;
        break;
    case MSG_VAD_INACTIVE:
        vad_active_ = 0u;
        break;
    default:
        break;
    }
}

// Each value byte is one descriptor: bit 0 enables, bit 1 selects source pads, bits 2 to 5 hold
// the pad index. So 0x07 taps source pad 1 and 0x06 removes that tap.
void AlgoElement::applySnifferRequest(AustMessage* msg)
{
    const aust::string& value = J.getPropertyValue(msg, decimalKey(obj_));
    const char* name = J.getName(this).c_str();
    // Walks the counted length, not up to a terminator: 0x00 is a valid descriptor, which turns
    // off the tap of sink pad 0.
    for (const char c : value) {
        const uint8_t descriptor = (uint8_t)c;
        const bool enable = (descriptor & 1u) != 0u;
        const uint8_t dir = (descriptor >> 1) & 1u;
        const uint8_t index = (descriptor >> 2) & 0x0Fu;
        const PadVector& pads = dir != 0u ? srcPads_ : sinkPads_;
        if (index >= pads.size()) {
            aust_log_printf(AUST_LOG_ERR, "AlgoElement: Error: %s sniffer index exceeds max %d\r\n", name,
                            (int)pads.size() - 1);
            // Only this descriptor is skipped; those after it still apply.
            continue;
        }
        setTap(pads[index], enable);
        if (ch_count_ == 0u) {
            transport_stop_uplink_stream();
        }
        aust_log_printf(AUST_LOG_INFO, "AlgoElement: %s sniffer enable=%d dir=%d index=%d channel count=%d\r\n", name,
                        enable ? 1 : 0, dir, index, ch_count_);
    }
}

void AlgoElement::reloadConfig()
{
    if (!getConfig()) {
        // Without a new configuration the running algorithm is left undisturbed.
        return;
    }
    /* Only a running algorithm restarts: its state exists from READY_TO_PAUSE
       to PAUSE_TO_READY, and one made below PAUSE would outlive the stream. */
    const STATE state = getState();
    if (state == STATE_PAUSE || state == STATE_PLAY) {
        deinitAlgo();
        (void)initAlgo();
    }
}

// Only the first byte of a value counts, non-zero meaning bypass. The element's own key wins over
// the one for the whole DSP, so a message can bypass everything and still exempt single elements.
void AlgoElement::applyBypassRequest(AustMessage* msg)
{
    const aust::string& own = J.getPropertyValue(msg, decimalKey(obj_));
    if (!own.empty()) {
        bypass_ = (uint8_t)own[0];
        aust_log_printf(AUST_LOG_INFO, "AlgoElement: %s bypass=%d\n", J.getName(this).c_str(), bypass_);
        return;
    }
    const aust::string& dsp = J.getPropertyValue(msg, decimalKey(OBJ_ACORE_DSP));
    if (!dsp.empty()) {
        bypass_ = (uint8_t)dsp[0];
        aust_log_printf(AUST_LOG_INFO, "AlgoElement: DSP %s bypass=%d\n", J.getName(this).c_str(), bypass_);
    }
}
