// A2DP sink: the AVDTP acceptor of one SBC stream endpoint and its media
// channel. Every peer command is checked in handle_command before the
// stream changes; the stream's state lives in one record (one stream at a
// time, on the link that configured it).
#include "a2dp_sink.h"

#include <string.h>

#include "bt_prf_util.h"
#include "gap.h"
#include "l2cap_bt.h"
#include "prf.h"
#include "sdp_bt.h"
#include "zv_util_stdio.h"

using bt_prf::Reader;

namespace {

// Sizes the link table: conidx 0 to 7 are accepted by link_of, while a2dp_sink_add_profile allows
// at most 7 links to be served at once.
constexpr uint8_t kMaxLinks = 8;  // conidx values served
constexpr uint16_t kLocalMtu = 1024;
// The one endpoint's id. On the wire a SEID sits in the upper six bits of its byte, so 1 travels
// as 0x04; hence the shifts by 2 throughout.
constexpr uint8_t kSeid = 1;

// AVDTP signal ids.
enum : uint8_t {
    kSigDiscover = 0x01,
    kSigGetCapabilities = 0x02,
    kSigSetConfiguration = 0x03,
    kSigGetConfiguration = 0x04,
    kSigReconfigure = 0x05,
    kSigOpen = 0x06,
    kSigStart = 0x07,
    kSigClose = 0x08,
    kSigSuspend = 0x09,
    kSigAbort = 0x0A,
    kSigSecurityControl = 0x0B,
    kSigGetAllCapabilities = 0x0C,
    kSigDelayReport = 0x0D,
};

// Message types.
enum : uint8_t { kMsgCommand = 0, kMsgGeneralReject = 1, kMsgAccept = 2, kMsgReject = 3 };

// AVDTP error codes, then the A2DP codec ones.
enum : uint8_t {
    kErrBadLength = 0x11,
    kErrBadAcpSeid = 0x12,
    kErrSepInUse = 0x13,
    kErrSepNotInUse = 0x14,
    kErrBadServCategory = 0x17,
    kErrBadPayloadFormat = 0x18,
    kErrNotSupportedCommand = 0x19,
    kErrInvalidCapabilities = 0x1A,
    kErrBadMediaTransportFormat = 0x23,
    kErrUnsupportedConfiguration = 0x29,
    kErrBadState = 0x31,
    kErrNotSupportedCodecType = 0xC2,
    kErrInvalidSamplingFreq = 0xC3,
    kErrNotSupportedSamplingFreq = 0xC4,
    kErrInvalidChannelMode = 0xC5,
    kErrNotSupportedChannelMode = 0xC6,
    kErrInvalidSubbands = 0xC7,
    kErrNotSupportedSubbands = 0xC8,
    kErrInvalidAllocation = 0xC9,
    kErrNotSupportedAllocation = 0xCA,
    kErrInvalidMinBitpool = 0xCB,
    kErrNotSupportedMinBitpool = 0xCC,
    kErrInvalidMaxBitpool = 0xCD,
    kErrNotSupportedMaxBitpool = 0xCE,
    kErrInvalidBlockLength = 0xDD,
};

// Service categories.
enum : uint8_t {
    kCatMediaTransport = 1,
    kCatMediaCodec = 7,
    kCatDelayReporting = 8,
};

// The usual path is Idle, Configured, Opening, Open, Streaming, with SUSPEND leading back to Open.
// Idle has to stay the first value, because the records are cleared with memset and a zeroed
// stream must read as idle.
enum class St : uint8_t {
    Idle,
    Configured,
    Opening,  // OPEN accepted, the media channel not up yet
    Open,
    Streaming,
    Closing,  // CLOSE accepted, waiting for the media channel to go
};

// One entry per conidx, in use exactly while sig_cid is not zero. The cmd_ fields hold our one
// outstanding command, so that handle_response can match the answer to it.
struct Link {
    uint16_t sig_cid;  // 0: none
    // Label of the last command we sent, 0 to 15. It is separate from the peer's labels, which are
    // only echoed back in answers.
    uint8_t tx_label;
    bool cmd_pending;  // our command waiting for its answer
    uint8_t cmd_label;
    uint8_t cmd_signal;
};

// The other fields mean something only while state is not Idle. Since there is one record for all
// links, code acting for a link asks stream_of first, then looks at the state.
struct Stream {
    St state;
    uint8_t conidx;
    uint8_t remote_seid;
    // Zero until the media channel is up, which is how CLOSE and l2c_accept tell whether there is
    // one.
    uint16_t media_cid;
    bool delay_reporting;
    // A START has been reported to the application and not answered yet; the state stays Open
    // meanwhile. start_label keeps the label that the late answer must carry.
    bool start_pending;
    uint8_t start_label;
    // Limits the log to one line for media packets that arrive outside streaming; each accepted
    // start arms it again.
    bool drop_logged;
    uint8_t codec;
    // The codec element exactly as the peer sent it, kept beside the decoded cfg so that
    // GET_CONFIGURATION can return the same bytes.
    uint8_t codec_info[A2DP_CODEC_INFO_LEN_MAX];
    uint8_t codec_info_len;
    a2dp_codec_cfg_info_t cfg;
};

// All of the sink's state. A zeroed record means no profile, no endpoint, no links and no
// callbacks, which is what a2dp_sink_reset relies on.
struct Env {
    bool added;
    bool sep_added;
    uint8_t nb_links;
    a2dp_sink_cb_t cb;
    a2dp_sbc_capa_t capa;
    Link link[kMaxLinks];
    Stream stream;
};

Env s_env;

// NULL for a conidx outside the table.
Link* link_of(uint8_t conidx) { return conidx < kMaxLinks ? &s_env.link[conidx] : nullptr; }

// Counts the links that have a signalling channel; a media channel does not add to the number.
uint8_t links_in_use()
{
    uint8_t n = 0;
    for (const Link& l : s_env.link) {
        n = static_cast<uint8_t>(n + (l.sig_cid != 0));
    }
    return n;
}

// Clearing the lowest set bit leaves zero only for a single choice: 0x04 & 0x03 is 0 and passes,
// 0x06 & 0x05 is 0x04 and fails. Zero is refused separately.
bool single_bit(uint8_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Sends one complete signalling PDU. It does nothing once the signalling channel is gone, so an
// answer made late needs no check by its caller. p must hold at least two bytes, as the log reads
// the signal id from p[1]. A failed send is logged and not retried.
void send_sig(uint8_t conidx, const uint8_t* p, uint16_t len)
{
    Link* p_link = link_of(conidx);
    if (p_link == nullptr || p_link->sig_cid == 0) {
        return;
    }
    const uint16_t status = l2cap_bt_send(conidx, p_link->sig_cid, p, len);
    if (status != GAP_ERR_NO_ERROR) {
        zv_util_stdio_printf("a2dp: signal 0x%02x to link %u not sent (0x%x)\n", p[1], conidx, status);
    }
}

// Builds an accept from the command's own label and signal, by which the peer matches it. Up to 32
// parameter bytes fit, and a longer list sends nothing; the longest answer built here, a
// configuration or capability list, takes 12.
void send_accept(uint8_t conidx, uint8_t label, uint8_t signal, const uint8_t* p_params = nullptr,
                 uint16_t len = 0)
{
    uint8_t pdu[2 + 32];
    if (len > sizeof(pdu) - 2) {
        return;
    }
    pdu[0] = static_cast<uint8_t>((label << 4) | kMsgAccept);
    pdu[1] = signal;
    if (len != 0) {
        memcpy(pdu + 2, p_params, len);
    }
    send_sig(conidx, pdu, static_cast<uint16_t>(2 + len));
}

// A reject carries the error alone, or behind a service category or an
// ACP SEID, as the signal's format has it.
void send_reject(uint8_t conidx, uint8_t label, uint8_t signal, uint8_t error, bool with_first = false,
                 uint8_t first = 0)
{
    // With a leading byte the PDU is four bytes long, for example header, signal, category 7,
    // error; without it the error directly follows the signal and the length is three.
    uint8_t pdu[4] = {static_cast<uint8_t>((label << 4) | kMsgReject), signal};
    uint16_t len = 2;
    if (with_first) {
        pdu[len++] = first;
    }
    pdu[len++] = error;
    send_sig(conidx, pdu, len);
}

// The answer to a signal id this side does not know. It has no error code, only the header and the
// signal id.
void send_general_reject(uint8_t conidx, uint8_t label, uint8_t signal)
{
    const uint8_t pdu[2] = {static_cast<uint8_t>((label << 4) | kMsgGeneralReject), signal};
    send_sig(conidx, pdu, sizeof(pdu));
}

// Capabilities of the endpoint (the delay reporting category only for
// GET_ALL_CAPABILITIES).
uint16_t write_capabilities(uint8_t* p, bool all)
{
    // Writes 10 bytes, or 12 with delay reporting; p must have room for them.
    const a2dp_sbc_capa_t& c = s_env.capa;
    uint16_t n = 0;
    p[n++] = kCatMediaTransport;
    p[n++] = 0;
    p[n++] = kCatMediaCodec;
    // Media type, codec type and the four SBC bytes that follow.
    p[n++] = 6;
    p[n++] = 0x00;  // audio
    p[n++] = A2DP_CODEC_SBC;
    // The bit sets are numbered so that they only need shifting into place: 48000 and 44100 Hz
    // (0x03) with joint and stereo (0x03) give 0x33.
    p[n++] = static_cast<uint8_t>((c.sampling_freq_bf << 4) | (c.channel_mode_bf & 0x0F));
    p[n++] = static_cast<uint8_t>((c.block_length_bf << 4) | ((c.subbands_bf & 0x03) << 2) | (c.alloc_method_bf & 0x03));
    p[n++] = c.min_bitpool;
    p[n++] = c.max_bitpool;
    if (all) {
        p[n++] = kCatDelayReporting;
        p[n++] = 0;
    }
    return n;
}

// The SBC codec information element checked against the endpoint; 0 when
// it is one configuration the endpoint supports, else the A2DP error.
uint8_t check_sbc(const uint8_t* info, a2dp_sbc_cfg_info_t* p_out)
{
    // Reads the four SBC bytes. For example 0x21 0x15 means 44100 Hz, joint stereo, 16 blocks, 8
    // subbands, loudness. Each field is first tested for being exactly one choice and then against
    // the endpoint, since the two failures have different error codes. p_out is written only when
    // everything has passed.
    const a2dp_sbc_capa_t& c = s_env.capa;
    const uint8_t freq = info[0] >> 4;
    const uint8_t mode = info[0] & 0x0F;
    const uint8_t blocks = info[1] >> 4;
    const uint8_t subbands = (info[1] >> 2) & 0x03;
    const uint8_t alloc = info[1] & 0x03;
    const uint8_t min_bp = info[2];
    const uint8_t max_bp = info[3];
    if (!single_bit(freq)) {
        return kErrInvalidSamplingFreq;
    }
    if ((freq & c.sampling_freq_bf) == 0) {
        return kErrNotSupportedSamplingFreq;
    }
    if (!single_bit(mode)) {
        return kErrInvalidChannelMode;
    }
    if ((mode & c.channel_mode_bf) == 0) {
        return kErrNotSupportedChannelMode;
    }
    // Block length has one error code for both failures, so the two tests are joined.
    if (!single_bit(blocks) || (blocks & c.block_length_bf) == 0) {
        return kErrInvalidBlockLength;
    }
    if (!single_bit(subbands)) {
        return kErrInvalidSubbands;
    }
    if ((subbands & c.subbands_bf) == 0) {
        return kErrNotSupportedSubbands;
    }
    if (!single_bit(alloc)) {
        return kErrInvalidAllocation;
    }
    if ((alloc & c.alloc_method_bf) == 0) {
        return kErrNotSupportedAllocation;
    }
    if (min_bp < 2 || min_bp > 250) {
        return kErrInvalidMinBitpool;
    }
    // The configured range must lie inside the endpoint's own: with an endpoint of 2..53, a
    // request for 2..64 fails on its maximum.
    if (min_bp < c.min_bitpool) {
        return kErrNotSupportedMinBitpool;
    }
    if (max_bp < min_bp || max_bp > 250) {
        return kErrInvalidMaxBitpool;
    }
    if (max_bp > c.max_bitpool) {
        return kErrNotSupportedMaxBitpool;
    }
    // The tables are indexed by bit position, so their order follows the A2DP_SBC_* capability
    // bits. The single_bit checks above also keep zero away from __builtin_ctz, whose result is
    // undefined for it.
    static const uint32_t kFreq[4] = {48000, 44100, 32000, 16000};  // bit 0..3
    static const uint8_t kMode[4] = {A2DP_SBC_CHANNEL_MODE_JOINT, A2DP_SBC_CHANNEL_MODE_STEREO,
                                     A2DP_SBC_CHANNEL_MODE_DUAL, A2DP_SBC_CHANNEL_MODE_MONO};
    static const uint8_t kBlocks[4] = {16, 12, 8, 4};
    p_out->sampling_frequency = kFreq[__builtin_ctz(freq)];
    p_out->channel_mode = kMode[__builtin_ctz(mode)];
    p_out->num_channels = p_out->channel_mode == A2DP_SBC_CHANNEL_MODE_MONO ? 1 : 2;
    p_out->block_length = kBlocks[__builtin_ctz(blocks)];
    p_out->subbands = subbands == A2DP_SBC_SUBBANDS_8 ? 8 : 4;
    p_out->alloc_method = alloc == A2DP_SBC_ALLOC_LOUDNESS ? A2DP_SBC_ALLOC_METHOD_LOUDNESS : A2DP_SBC_ALLOC_METHOD_SNR;
    p_out->min_bitpool = min_bp;
    p_out->max_bitpool = max_bp;
    return 0;
}

// A configuration (SET_CONFIGURATION's or RECONFIGURE's capabilities).
struct Config {
    uint8_t codec_info[A2DP_CODEC_INFO_LEN_MAX];
    uint8_t codec_info_len;
    bool has_codec;
    bool has_transport;
    bool delay_reporting;
    a2dp_codec_cfg_info_t cfg;
};

// Parses and checks a list of capabilities; 0 when it is acceptable, else
// the error with *p_cat the category it concerns. reconfigure allows only
// the media codec category.
uint8_t parse_config(const uint8_t* p, uint16_t len, bool reconfigure, Config* p_out, uint8_t* p_cat)
{
    // Clears the has_ flags, which the checks after the loop use to find a missing category.
    memset(p_out, 0, sizeof(*p_out));
    Reader r(p, len);
    *p_cat = 0;
    while (r.left() != 0) {
        const uint8_t cat = r.u8();
        const uint8_t clen = r.u8();
        const uint8_t* v = r.bytes(clen);
        *p_cat = cat;
        // One check covers the three reads, and it comes before v is used. The category is stored
        // first, so that the reject for a cut-off element still names it.
        if (!r.ok()) {
            return kErrBadLength;
        }
        switch (cat) {
        case kCatMediaTransport:
            if (reconfigure) {
                return kErrInvalidCapabilities;
            }
            if (clen != 0) {
                return kErrBadMediaTransportFormat;
            }
            p_out->has_transport = true;
            break;
        case kCatMediaCodec:
            // A second codec element is refused instead of replacing the first. The lower bound of
            // 2 makes v[0] and v[1] readable.
            if (p_out->has_codec || clen < 2 || clen > A2DP_CODEC_INFO_LEN_MAX + 2u) {
                return kErrBadPayloadFormat;
            }
            if ((v[0] >> 4) != 0x00) {  // not audio
                return kErrInvalidCapabilities;
            }
            // Tested before the exact length, so another codec with a longer element gets the
            // codec type error and not a format error.
            if (v[1] != A2DP_CODEC_SBC) {
                return kErrNotSupportedCodecType;
            }
            // Two type bytes plus the four SBC bytes.
            if (clen != 6) {
                return kErrBadPayloadFormat;
            }
            if (const uint8_t err = check_sbc(v + 2, &p_out->cfg.sbc); err != 0) {
                return err;
            }
            memcpy(p_out->codec_info, v + 2, 4);
            p_out->codec_info_len = 4;
            p_out->has_codec = true;
            break;
        case kCatDelayReporting:
            if (reconfigure) {
                return kErrInvalidCapabilities;
            }
            if (clen != 0) {
                return kErrBadPayloadFormat;
            }
            p_out->delay_reporting = true;
            break;
        case 2:  // reporting
        case 3:  // recovery
        case 4:  // content protection
        case 5:  // header compression
        case 6:  // multiplexing
            // Known categories that this endpoint does not offer: in a RECONFIGURE they are out of
            // place, in a SET_CONFIGURATION they are unsupported.
            return reconfigure ? kErrInvalidCapabilities : kErrUnsupportedConfiguration;
        default:
            return kErrBadServCategory;
        }
    }
    // The list itself was well formed but named no codec; the error points at the missing
    // category. An empty list ends here too.
    if (!p_out->has_codec) {
        *p_cat = kCatMediaCodec;
        return kErrInvalidCapabilities;
    }
    // RECONFIGURE keeps the transport set up earlier, so only a first configuration has to name
    // it.
    if (!reconfigure && !p_out->has_transport) {
        *p_cat = kCatMediaTransport;
        return kErrInvalidCapabilities;
    }
    *p_cat = 0;
    return 0;
}

// The stream ends (whatever ended it): idle first, so a callback that
// calls back in sees it idle; closed reported once.
void end_stream(bool close_media)
{
    Stream& s = s_env.stream;
    // Makes a second call harmless, so each way a stream can end may call this without asking
    // whether another already did.
    if (s.state == St::Idle) {
        return;
    }
    // Copied out first, because the record is wiped before the disconnect and the callback need
    // them.
    const uint8_t conidx = s.conidx;
    const uint16_t media = s.media_cid;
    // Our delay report belonged to the stream: an answer that never came
    // must not hold the next stream's report back.
    if (Link* p_link = link_of(conidx); p_link != nullptr) {
        p_link->cmd_pending = false;
    }
    memset(&s, 0, sizeof(s));
    s.state = St::Idle;
    // Matches no link, as link 0 is a valid conidx and would otherwise look like the owner.
    s.conidx = 0xFF;
    // When the close of this channel is reported later, l2c_closed no longer finds a stream for
    // it, so the application is not told twice.
    if (close_media && media != 0) {
        l2cap_bt_disconnect(conidx, media);
    }
    if (s_env.cb.cb_stream_closed != nullptr) {
        s_env.cb.cb_stream_closed(conidx, kSeid);
    }
}

// True only for the link that configured the stream; the state test alone would let another link
// act on it.
bool stream_of(uint8_t conidx) { return s_env.stream.state != St::Idle && s_env.stream.conidx == conidx; }

// Completes a START, either at once when there is no start callback or from
// a2dp_sink_stream_start_req_reply. The state changes before the accept goes out, so on_media
// takes the packets that follow it.
void accept_start(uint8_t conidx)
{
    Stream& s = s_env.stream;
    s.start_pending = false;
    s.state = St::Streaming;
    s.drop_logged = false;
    send_accept(conidx, s.start_label, kSigStart);
    if (s_env.cb.cb_stream_started != nullptr) {
        s_env.cb.cb_stream_started(conidx, kSeid);
    }
}

void on_set_configuration(uint8_t conidx, uint8_t label, Reader& r)
{
    // SET_CONFIGURATION names our endpoint first and then the peer's; the capability list is
    // whatever is left in the reader.
    const uint8_t acp = r.u8() >> 2;
    const uint8_t intseid = r.u8() >> 2;
    if (!r.ok()) {
        // Errors that concern no category are sent with category 0.
        send_reject(conidx, label, kSigSetConfiguration, kErrBadLength, true, 0);
        return;
    }
    if (acp != kSeid || !s_env.sep_added) {
        send_reject(conidx, label, kSigSetConfiguration, kErrBadAcpSeid, true, 0);
        return;
    }
    // Applies to the link that owns the stream as well: a configured stream is changed by
    // RECONFIGURE, or ended first. A stream in Closing still counts as in use.
    if (s_env.stream.state != St::Idle) {
        send_reject(conidx, label, kSigSetConfiguration, kErrSepInUse, true, 0);
        return;
    }
    // Valid SEIDs run from 1 to 62 (0x3E).
    if (intseid == 0 || intseid > 0x3E) {
        send_reject(conidx, label, kSigSetConfiguration, kErrBadPayloadFormat, true, 0);
        return;
    }
    Config cfg;
    uint8_t cat = 0;
    const uint8_t err = parse_config(r.here(), r.left(), false, &cfg, &cat);
    if (err != 0) {
        send_reject(conidx, label, kSigSetConfiguration, err, true, cat);
        return;
    }
    // The application is asked while the record is still untouched, so its refusal leaves the
    // endpoint idle with nothing to undo.
    if (s_env.cb.cb_stream_configure != nullptr) {
        const uint8_t app = s_env.cb.cb_stream_configure(conidx, kSeid, A2DP_CODEC_SBC, &cfg.cfg);
        if (app != 0) {
            send_reject(conidx, label, kSigSetConfiguration, app, true, kCatMediaCodec);
            return;
        }
    }
    Stream& s = s_env.stream;
    // Also resets media_cid, start_pending and drop_logged, so nothing of an earlier stream
    // carries over.
    memset(&s, 0, sizeof(s));
    s.state = St::Configured;
    s.conidx = conidx;
    s.remote_seid = intseid;
    s.delay_reporting = cfg.delay_reporting;
    s.codec = A2DP_CODEC_SBC;
    memcpy(s.codec_info, cfg.codec_info, cfg.codec_info_len);
    s.codec_info_len = cfg.codec_info_len;
    s.cfg = cfg.cfg;
    // The accept goes out before the callback, so a delay report sent from inside the callback
    // follows it on the channel.
    send_accept(conidx, label, kSigSetConfiguration);
    if (s_env.cb.cb_stream_configured != nullptr) {
        s_env.cb.cb_stream_configured(conidx, kSeid, s.codec, &s.cfg, false);
    }
}

void on_reconfigure(uint8_t conidx, uint8_t label, Reader& r)
{
    const uint8_t acp = r.u8() >> 2;
    if (!r.ok()) {
        send_reject(conidx, label, kSigReconfigure, kErrBadLength, true, 0);
        return;
    }
    if (acp != kSeid || !s_env.sep_added) {
        send_reject(conidx, label, kSigReconfigure, kErrBadAcpSeid, true, 0);
        return;
    }
    if (!stream_of(conidx)) {
        send_reject(conidx, label, kSigReconfigure, kErrSepNotInUse, true, 0);
        return;
    }
    // Allowed only with the media channel up and the stream not running; a streaming source has to
    // suspend first.
    if (s_env.stream.state != St::Open) {
        send_reject(conidx, label, kSigReconfigure, kErrBadState, true, 0);
        return;
    }
    Config cfg;
    uint8_t cat = 0;
    const uint8_t err = parse_config(r.here(), r.left(), true, &cfg, &cat);
    if (err != 0) {
        send_reject(conidx, label, kSigReconfigure, err, true, cat);
        return;
    }
    if (s_env.cb.cb_stream_configure != nullptr) {
        const uint8_t app = s_env.cb.cb_stream_configure(conidx, kSeid, A2DP_CODEC_SBC, &cfg.cfg);
        if (app != 0) {
            send_reject(conidx, label, kSigReconfigure, app, true, kCatMediaCodec);
            return;
        }
    }
    // Only the codec part is replaced. The peer's SEID, the media channel and the delay reporting
    // choice stay as SET_CONFIGURATION and OPEN left them.
    Stream& s = s_env.stream;
    memcpy(s.codec_info, cfg.codec_info, cfg.codec_info_len);
    s.codec_info_len = cfg.codec_info_len;
    s.cfg = cfg.cfg;
    send_accept(conidx, label, kSigReconfigure);
    if (s_env.cb.cb_stream_configured != nullptr) {
        s_env.cb.cb_stream_configured(conidx, kSeid, s.codec, &s.cfg, true);
    }
}

// START and SUSPEND name a list of endpoints: every one must be ours and
// in the state the signal needs; the reject names the first that is not.
bool check_seid_list(uint8_t conidx, uint8_t label, uint8_t signal, Reader& r, St need)
{
    // Returns true only when the whole list passed, and then the caller sends the answer; on false
    // the one reject has already gone out.
    if (r.left() == 0) {
        send_reject(conidx, label, signal, kErrBadLength, true, 0);
        return false;
    }
    while (r.left() != 0) {
        const uint8_t raw = r.u8();
        const uint8_t seid = raw >> 2;
        if (seid != kSeid || !s_env.sep_added) {
            // The byte is echoed unshifted, since the reject carries the SEID in the same upper
            // six bits: 0x08 asks for endpoint 2 and comes back as 0x08.
            send_reject(conidx, label, signal, kErrBadAcpSeid, true, raw);
            return false;
        }
        // A START waiting for the application refuses a second one, whose label would otherwise
        // overwrite the first.
        if (!stream_of(conidx) || s_env.stream.state != need || s_env.stream.start_pending) {
            send_reject(conidx, label, signal, kErrBadState, true, raw);
            return false;
        }
    }
    return true;
}

// A command that names one endpoint: 0 when it is ours, else the error.
uint8_t one_seid(Reader& r)
{
    const uint8_t seid = r.u8() >> 2;
    // The command must be exactly one byte long: both an empty one and one with extra bytes are
    // length errors.
    if (!r.ok() || r.left() != 0) {
        return kErrBadLength;
    }
    return seid == kSeid && s_env.sep_added ? 0 : kErrBadAcpSeid;
}

void handle_command(uint8_t conidx, uint8_t label, uint8_t signal, Reader& r)
{
    // This is the one stream, whichever link sent the command, so the cases that change it check
    // stream_of before they trust its state.
    Stream& s = s_env.stream;
    uint8_t buf[32];
    switch (signal) {
    case kSigDiscover:
        if (r.left() != 0) {
            send_reject(conidx, label, signal, kErrBadLength);
            return;
        }
        // Before an endpoint is added the accept carries an empty list.
        if (!s_env.sep_added) {
            send_accept(conidx, label, signal);
            return;
        }
        // Gives 0x04 for a free endpoint and 0x06 for one in use, on any link.
        buf[0] = static_cast<uint8_t>((kSeid << 2) | (s.state != St::Idle ? 0x02 : 0x00));
        buf[1] = 0x08;  // audio, sink
        send_accept(conidx, label, signal, buf, 2);
        return;
    case kSigGetCapabilities:
    case kSigGetAllCapabilities:
        if (const uint8_t err = one_seid(r); err != 0) {
            send_reject(conidx, label, signal, err);
            return;
        }
        send_accept(conidx, label, signal, buf, write_capabilities(buf, signal == kSigGetAllCapabilities));
        return;
    case kSigSetConfiguration:
        on_set_configuration(conidx, label, r);
        return;
    case kSigGetConfiguration: {
        if (const uint8_t err = one_seid(r); err != 0) {
            send_reject(conidx, label, signal, err);
            return;
        }
        if (!stream_of(conidx)) {
            send_reject(conidx, label, signal, kErrSepNotInUse);
            return;
        }
        uint16_t n = 0;
        buf[n++] = kCatMediaTransport;
        buf[n++] = 0;
        buf[n++] = kCatMediaCodec;
        // For SBC this is 2 + 4 = 6, the same length as in the capabilities.
        buf[n++] = static_cast<uint8_t>(2 + s.codec_info_len);
        buf[n++] = 0x00;
        buf[n++] = s.codec;
        memcpy(buf + n, s.codec_info, s.codec_info_len);
        n = static_cast<uint16_t>(n + s.codec_info_len);
        if (s.delay_reporting) {
            buf[n++] = kCatDelayReporting;
            buf[n++] = 0;
        }
        send_accept(conidx, label, signal, buf, n);
        return;
    }
    case kSigReconfigure:
        on_reconfigure(conidx, label, r);
        return;
    case kSigOpen:
        if (const uint8_t err = one_seid(r); err != 0) {
            send_reject(conidx, label, signal, err);
            return;
        }
        // Another link's OPEN is refused as a bad state, just like one that comes at the wrong
        // moment.
        if (!stream_of(conidx) || s.state != St::Configured) {
            send_reject(conidx, label, signal, kErrBadState);
            return;
        }
        // l2c_accept lets the media channel in only in this state, so it is set before the peer
        // can learn that OPEN was accepted.
        s.state = St::Opening;
        send_accept(conidx, label, signal);
        return;
    case kSigStart:
        if (!check_seid_list(conidx, label, signal, r, St::Open)) {
            return;
        }
        // Both are stored before the callback runs, because the application may answer from inside
        // it and the reply function needs them.
        s.start_pending = true;
        s.start_label = label;
        if (s_env.cb.cb_stream_start_req == nullptr) {
            accept_start(conidx);
        } else {
            s_env.cb.cb_stream_start_req(conidx, kSeid);
        }
        return;
    case kSigSuspend:
        if (!check_seid_list(conidx, label, signal, r, St::Streaming)) {
            return;
        }
        // The media channel stays up, so the source can start again without another OPEN.
        s.state = St::Open;
        send_accept(conidx, label, signal);
        if (s_env.cb.cb_stream_suspended != nullptr) {
            s_env.cb.cb_stream_suspended(conidx, kSeid);
        }
        return;
    case kSigClose:
        if (const uint8_t err = one_seid(r); err != 0) {
            send_reject(conidx, label, signal, err);
            return;
        }
        if (!stream_of(conidx) || (s.state != St::Open && s.state != St::Streaming && s.state != St::Opening)) {
            send_reject(conidx, label, signal, kErrBadState);
            return;
        }
        send_accept(conidx, label, signal);
        // In Opening the media channel never came up, so there is no channel close to wait for and
        // the stream ends at once.
        if (s.media_cid == 0) {
            end_stream(false);
        } else {
            // The source releases the media channel; the stream ends with it.
            s.state = St::Closing;
            // A reply the application gives after this finds nothing pending and gets
            // GAP_ERR_COMMAND_DISALLOWED.
            s.start_pending = false;
        }
        return;
    case kSigAbort:
        // ABORT has no reject: a bad one is dropped.
        if (one_seid(r) != 0 || !stream_of(conidx)) {
            zv_util_stdio_printf("a2dp: ABORT from link %u for no stream, dropped\n", conidx);
            return;
        }
        send_accept(conidx, label, signal);
        // Unlike CLOSE, ABORT does not wait for the source: the sink drops the media channel
        // itself, and it is valid in every state but Idle.
        end_stream(true);
        return;
    case kSigSecurityControl:
        send_reject(conidx, label, signal, kErrNotSupportedCommand);
        return;
    case kSigDelayReport:
        // Delay reports go from a sink to a source, never the other way.
        send_reject(conidx, label, signal, kErrNotSupportedCommand, true, r.left() != 0 ? r.u8() : 0);
        return;
    default:
        send_general_reject(conidx, label, signal);
        return;
    }
}

void handle_response(uint8_t conidx, uint8_t label, uint8_t msg, uint8_t signal, Reader& r)
{
    Link* p_link = link_of(conidx);
    // The label and the signal must both match the outstanding command. An answer to a delay
    // report whose stream has ended is dropped here, since end_stream cleared the flag.
    if (!p_link->cmd_pending || p_link->cmd_label != label || p_link->cmd_signal != signal) {
        zv_util_stdio_printf("a2dp: unexpected response 0x%02x from link %u, dropped\n", signal, conidx);
        return;
    }
    // Cleared before the callback, so that the application may send its next report from inside
    // it.
    p_link->cmd_pending = false;
    if (msg == kMsgAccept) {
        return;
    }
    uint8_t error = kErrNotSupportedCommand;  // a general reject names none
    if (msg == kMsgReject) {
        // DELAYREPORT's reject: ACP SEID, error code.
        r.u8();
        error = r.u8();
        if (!r.ok()) {
            zv_util_stdio_printf("a2dp: short reject from link %u\n", conidx);
            error = kErrBadLength;
        }
    }
    if (s_env.cb.cb_cmd_rejected != nullptr) {
        s_env.cb.cb_cmd_rejected(conidx, signal, error);
    }
}

void on_signalling(uint8_t conidx, const uint8_t* p_data, uint16_t len)
{
    if (len < 2) {
        zv_util_stdio_printf("a2dp: signalling packet of %u bytes from link %u, dropped\n", len, conidx);
        return;
    }
    // Splits the header byte: 0x10 0x06 is label 1, a single packet, a command, signal 6 (OPEN).
    const uint8_t label = p_data[0] >> 4;
    const uint8_t pkt_type = (p_data[0] >> 2) & 0x03;
    const uint8_t msg = p_data[0] & 0x03;
    if (pkt_type != 0) {
        // Every signal fits our MTU: fragmented signalling is not taken.
        zv_util_stdio_printf("a2dp: fragmented signalling from link %u, dropped\n", conidx);
        return;
    }
    // The signal id is six bits wide; the upper two bits are reserved and ignored.
    const uint8_t signal = p_data[1] & 0x3F;
    Reader r(p_data + 2, static_cast<uint16_t>(len - 2));
    // Accepts, rejects and general rejects alike are answers to a command of ours.
    if (msg == kMsgCommand) {
        handle_command(conidx, label, signal, r);
    } else {
        handle_response(conidx, label, msg, signal, r);
    }
}

void on_media(uint8_t conidx, const uint8_t* p_data, uint16_t len)
{
    Stream& s = s_env.stream;
    // Packets can still be on their way after a SUSPEND or a CLOSE; they are dropped here without
    // disturbing the stream.
    if (s.state != St::Streaming) {
        if (!s.drop_logged) {
            zv_util_stdio_printf("a2dp: media packet while not streaming, dropped\n");
            s.drop_logged = true;
        }
        return;
    }
    Reader r(p_data, len);
    // The first byte holds the RTP version (2 bits), the padding and extension flags and the CSRC
    // count; the second holds the marker and the payload type.
    const uint8_t b0 = r.u8();
    const uint8_t b1 = r.u8();
    a2dp_media_header_t hdr;
    hdr.seq_num = r.u16();
    hdr.timestamp = r.u32();
    hdr.ssrc = r.u32();
    hdr.payload_type = b1 & 0x7F;
    hdr.marker = (b1 & 0x80) != 0;
    // The low four bits count four-byte entries: a first byte of 0x82 means 8 bytes to skip.
    r.bytes(static_cast<uint16_t>((b0 & 0x0F) * 4));  // CSRC list
    // A header extension starts with a 16-bit id and a 16-bit length in four-byte words; the id is
    // skipped.
    if ((b0 & 0x10) != 0) {
        r.u16();
        r.bytes(static_cast<uint16_t>(r.u16() * 4));
    }
    uint16_t payload = r.left();
    // The last byte tells how many padding bytes there are, itself included: 100 bytes left with a
    // last byte of 4 make a payload of 96. A count larger than what is left gives 0, which the
    // next check refuses.
    if ((b0 & 0x20) != 0 && r.ok() && payload != 0) {
        const uint8_t pad = p_data[len - 1];
        payload = pad <= payload ? static_cast<uint16_t>(payload - pad) : 0;
    }
    // The reads above are judged together here, before any of their values reaches the
    // application. Only version 2 is taken, and a packet without payload counts as malformed.
    if (!r.ok() || (b0 >> 6) != 2 || payload == 0) {
        zv_util_stdio_printf("a2dp: malformed media packet of %u bytes from link %u, dropped\n", len, conidx);
        return;
    }
    if (s_env.cb.cb_media_packet != nullptr) {
        // here() still points at the first byte after the header, as padding was only taken off
        // the length.
        s_env.cb.cb_media_packet(conidx, kSeid, &hdr, payload, r.here());
    }
}

bool l2c_accept(uint8_t conidx, uint16_t psm, void*)
{
    (void)psm;
    Link* p_link = link_of(conidx);
    if (p_link == nullptr) {
        return false;
    }
    // Both kinds of channel arrive on the same PSM, so order tells them apart: a link's first
    // channel is signalling. Links that already have one do not count against themselves here.
    if (p_link->sig_cid == 0) {
        return links_in_use() < s_env.nb_links;
    }
    // The second channel of a link is the media channel of the stream it opened.
    return stream_of(conidx) && s_env.stream.state == St::Opening && s_env.stream.media_cid == 0;
}

void l2c_opened(uint8_t conidx, uint16_t cid, uint16_t psm, uint16_t peer_mtu, bool initiator, void*)
{
    (void)psm;
    (void)peer_mtu;
    (void)initiator;
    Link* p_link = link_of(conidx);
    if (p_link == nullptr) {
        return;
    }
    // Follows the same rule as l2c_accept. Clearing the entry makes a new connection start without
    // a pending command from the last one.
    if (p_link->sig_cid == 0) {
        memset(p_link, 0, sizeof(*p_link));
        p_link->sig_cid = cid;
        return;
    }
    Stream& s = s_env.stream;
    // Checked again because the stream may have changed since the channel was accepted, for
    // instance through an ABORT. Such a channel has no owner and is closed below.
    if (stream_of(conidx) && s.state == St::Opening && s.media_cid == 0) {
        s.media_cid = cid;
        s.state = St::Open;
        if (s_env.cb.cb_stream_opened != nullptr) {
            s_env.cb.cb_stream_opened(conidx, kSeid, s.remote_seid);
        }
        return;
    }
    zv_util_stdio_printf("a2dp: unexpected channel 0x%04x from link %u, closed\n", cid, conidx);
    l2cap_bt_disconnect(conidx, cid);
}

void l2c_received(uint8_t conidx, uint16_t cid, const uint8_t* p_data, uint16_t len, void*)
{
    Link* p_link = link_of(conidx);
    if (p_link == nullptr) {
        return;
    }
    // Data on any other channel is ignored, which includes a media channel whose stream has
    // already ended.
    if (cid == p_link->sig_cid) {
        on_signalling(conidx, p_data, len);
    } else if (stream_of(conidx) && cid == s_env.stream.media_cid) {
        on_media(conidx, p_data, len);
    }
}

void l2c_closed(uint8_t conidx, uint16_t cid, uint16_t reason, void*)
{
    (void)reason;
    Link* p_link = link_of(conidx);
    if (p_link == nullptr) {
        return;
    }
    if (cid == p_link->sig_cid) {
        // Cleared before the stream ends, so that anything the closed callback tries to send meets
        // no signalling channel. The stream cannot go on without signalling, so its media channel
        // is dropped too.
        memset(p_link, 0, sizeof(*p_link));
        if (stream_of(conidx)) {
            end_stream(true);
        }
    } else if (stream_of(conidx) && cid == s_env.stream.media_cid) {
        // The channel is already gone, so it must not be disconnected again. This ends the stream
        // in any state, whether or not a CLOSE came before.
        s_env.stream.media_cid = 0;
        end_stream(false);
    }
}

const l2cap_bt_chan_cb_t kL2capCbs = {l2c_accept, l2c_opened, nullptr, l2c_received, l2c_closed};

uint16_t add_sdp_record(const a2dp_sink_cfg_t* p_cfg)
{
    using namespace bt_prf;
    // Has to hold the fixed attributes and two names of up to 48 characters.
    uint8_t rec[160];
    SdpWriter w(rec, sizeof(rec));
    w.seq_open();
    w.attr(kAttrServiceClassIdList);
    w.seq_open();
    w.uuid16(0x110B);  // audio sink
    w.seq_close();
    w.attr(kAttrProtocolDescriptorList);
    // The outer sequence holds one inner sequence per protocol layer, lowest first: L2CAP with its
    // PSM, then AVDTP with its version, 1.3.
    w.seq_open();
    w.seq_open();
    w.uuid16(kUuidL2cap);
    w.u16(L2CAP_PSM_AVDTP);
    w.seq_close();
    w.seq_open();
    w.uuid16(0x0019);  // AVDTP
    w.u16(0x0103);
    w.seq_close();
    w.seq_close();
    sdp_public_browse_group(w);
    sdp_language_base(w);
    sdp_profile_descriptor(w, 0x110D, 0x0103);  // advanced audio distribution
    if (p_cfg != nullptr && p_cfg->p_service_name != nullptr) {
        w.attr(kAttrServiceName);
        w.text(p_cfg->p_service_name);
    }
    if (p_cfg != nullptr && p_cfg->p_provider_name != nullptr) {
        w.attr(kAttrProviderName);
        w.text(p_cfg->p_provider_name);
    }
    w.attr(kAttrSupportedFeatures);
    w.u16(0x0001);  // headphone
    w.seq_close();
    // Asked once at the end; a record that did not fit is not registered.
    if (w.overflow()) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    uint32_t handle = 0;
    return sdp_bt_add_record(rec, w.len(), &handle);
}

// Also the reset entry of the profile table. It forgets a running stream without reporting it
// closed, and the profile and its endpoint have to be added again afterwards.
void a2dp_sink_reset(void)
{
    memset(&s_env, 0, sizeof(s_env));
    s_env.stream.conidx = 0xFF;
}

const prf_task_cbs kItf = {PRF_ID_A2DP_SINK, a2dp_sink_reset};

}  // namespace

extern "C" {

uint16_t a2dp_sink_add_profile(const a2dp_sink_cfg_t* p_cfg, uint8_t nb_links, const a2dp_sink_cb_t* p_cb)
{
    if (s_env.added) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    // Accepts 1 to 7 links. The names are checked here, before anything is registered.
    if (nb_links == 0 || nb_links > kMaxLinks - 1 ||
        (p_cfg != nullptr && (!bt_prf::name_fits(p_cfg->p_service_name, A2DP_NAME_LEN_MAX) ||
                              !bt_prf::name_fits(p_cfg->p_provider_name, A2DP_NAME_LEN_MAX)))) {
        return GAP_ERR_INVALID_PARAM;
    }
    a2dp_sink_reset();
    uint16_t status = l2cap_bt_register(L2CAP_PSM_AVDTP, kLocalMtu, &kL2capCbs, nullptr);
    if (status == GAP_ERR_NO_ERROR) {
        status = add_sdp_record(p_cfg);
    }
    if (status != GAP_ERR_NO_ERROR) {
        return status;
    }
    // Set only after both registrations succeeded; until then the endpoint cannot be added.
    s_env.added = true;
    s_env.nb_links = nb_links;
    // The table is copied, so the caller's may go away. Without one every slot stays NULL from the
    // reset, and configurations and starts are accepted unasked.
    if (p_cb != nullptr) {
        s_env.cb = *p_cb;
    }
    return GAP_ERR_NO_ERROR;
}

uint16_t a2dp_sink_add_sbc_stream_endpoint(const a2dp_sbc_capa_t* p_capa, uint8_t* p_seid)
{
    if (!s_env.added) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (s_env.sep_added) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    // Only the bits that have a meaning count: a frequency set of 0x10 has none of them and is
    // refused as empty. min_bitpool may equal max_bitpool, which allows a single value.
    if (p_capa == nullptr || p_seid == nullptr || (p_capa->sampling_freq_bf & 0x0F) == 0 ||
        (p_capa->channel_mode_bf & 0x0F) == 0 || (p_capa->block_length_bf & 0x0F) == 0 ||
        (p_capa->subbands_bf & 0x03) == 0 || (p_capa->alloc_method_bf & 0x03) == 0 || p_capa->min_bitpool < 2 ||
        p_capa->max_bitpool > 250 || p_capa->min_bitpool > p_capa->max_bitpool) {
        return GAP_ERR_INVALID_PARAM;
    }
    s_env.capa = *p_capa;
    // From here on DISCOVER lists the endpoint and the other commands find it.
    s_env.sep_added = true;
    *p_seid = kSeid;
    return GAP_ERR_NO_ERROR;
}

uint16_t a2dp_sink_stream_start_req_reply(uint8_t conidx, uint8_t accept)
{
    Stream& s = s_env.stream;
    if (!stream_of(conidx) || !s.start_pending) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (accept == A2DP_START_ACCEPT) {
        accept_start(conidx);
    } else {
        // The stream stays Open after a refusal, so the source may send START again later.
        s.start_pending = false;
        send_reject(conidx, s.start_label, kSigStart, kErrBadState, true, kSeid << 2);
    }
    return GAP_ERR_NO_ERROR;
}

uint16_t a2dp_sink_send_delay_report(uint8_t conidx, uint16_t delay)
{
    Stream& s = s_env.stream;
    // Not allowed once CLOSE was accepted, though the stream still exists until its media channel
    // goes.
    if (!stream_of(conidx) || s.state == St::Closing) {
        return GAP_ERR_COMMAND_DISALLOWED;
    }
    if (!s.delay_reporting) {
        return GAP_ERR_NOT_SUPPORTED;
    }
    Link* p_link = link_of(conidx);
    // One command at a time per link, because only one label and signal are remembered for the
    // answer.
    if (p_link->cmd_pending) {
        return GAP_ERR_BUSY;
    }
    // Counts up and wraps from 15 to 0, the label being four bits wide.
    p_link->tx_label = static_cast<uint8_t>((p_link->tx_label + 1) & 0x0F);
    uint8_t pdu[5] = {static_cast<uint8_t>((p_link->tx_label << 4) | kMsgCommand), kSigDelayReport,
                      static_cast<uint8_t>(s.remote_seid << 2)};
    // Big-endian on the wire: 150 ms is a delay of 1500 and goes out as 0x05 0xDC.
    bt_prf::put_be16(pdu + 3, delay);
    const uint16_t status = l2cap_bt_send(conidx, p_link->sig_cid, pdu, sizeof(pdu));
    if (status != GAP_ERR_NO_ERROR) {
        return status;
    }
    // Set only after the send succeeded; a command that never left would get no answer and would
    // hold back later reports until the stream ended.
    p_link->cmd_pending = true;
    p_link->cmd_label = p_link->tx_label;
    p_link->cmd_signal = kSigDelayReport;
    return GAP_ERR_NO_ERROR;
}

const struct prf_task_cbs* a2dp_sink_prf_itf_get(void) { return &kItf; }

}  // extern "C"
