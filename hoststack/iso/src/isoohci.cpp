// ISO output data paths: HCI ISO data from the controller, one complete SDU
// per packet, handed to the object attached to its stream.
#include <string.h>

#include "data_path.h"
#include "gap.h"
#include "h4tl.h"
#include "hci.h"
#include "hl_hci.h"
#include "hs_le_bytes.h"
#include "iso_int.h"

using namespace hs_le;

namespace {

// Keeps a small table of streams by connection handle and passes arriving SDUs to the object
// attached to their handle. The HCI layer asks iso_header for a buffer, then iso_received parses
// the packet and copies the SDU into memory the object supplies. Packets share one receive buffer,
// so each is copied out before iso_received returns. hl_isoohci_init must run first, since it
// marks the slots free.
constexpr uint8_t kPbComplete = 0x2;
constexpr uint16_t kSduMax = 512;
// Lies above the 12-bit handle mask, so no received packet can match a free slot, and looking it
// up finds one.
constexpr uint16_t kInvalidHdl = 0xFFFF;

struct Stream {
    uint16_t conhdl;  // kInvalidHdl when free
    bool up;
    uint16_t max_sdu;
    data_path_t* p_dp;
};

Stream g_streams[HL_ISOOHCI_STREAMS_MAX];
// Time stamp, sequence number, SDU header and the SDU, as they arrive.
uint8_t g_rx[8 + kSduMax];
uint32_t g_rx_count;
uint32_t g_drop_count;

Stream* find(uint16_t conhdl)
{
    for (Stream& s : g_streams) {
        if (s.conhdl == conhdl) {
            return &s;
        }
    }
    return nullptr;
}

Stream* find_or_add(uint16_t conhdl)
{
    Stream* s = find(conhdl);
    if (s == nullptr) {
        s = find(kInvalidHdl);
        if (s != nullptr) {
            *s = Stream{conhdl, false, 0, nullptr};
        }
    }
    return s;
}

rwtl_rx_next_t iso_header(uint8_t type, const uint8_t* p_hdr, uint16_t length)
{
    (void)type;
    (void)p_hdr;
    // Up to 520 bytes fit: 8 of header and 512 of SDU. A longer packet is counted here and
    // refused.
    if (length > sizeof g_rx) {
        g_drop_count++;
        return rwtl_rx_next_t{0, nullptr};
    }
    return rwtl_rx_next_t{length, g_rx};
}

void iso_received(uint8_t type, const uint8_t* p_hdr, uint16_t length, uint8_t* p_data)
{
    (void)type;
    // Handle, boundary flag and time stamp flag share this word: 0x6010 gives handle 0x010, pb 2
    // and ts 1.
    const uint16_t hf = get16(p_hdr);
    const uint16_t conhdl = hf & HCI_HANDLE_MASK;
    const uint8_t pb = (uint8_t)((hf >> 12) & 0x3);
    const bool ts = ((hf >> 14) & 0x1) != 0;
    const uint16_t hdr = ts ? 8 : 4;
    Stream* const s = find(conhdl);
    // The length test must come before the header is read and before length - hdr, which would
    // wrap on a shorter packet.
    if (s == nullptr || s->p_dp == nullptr || pb != kPbComplete || length < hdr) {
        g_drop_count++;
        return;
    }
    uint32_t ref_time = ts ? get32(p_data) : 0;
    // The SDU header is the last two header bytes: 0x0064 means status 0 and 100 bytes, so with a
    // time stamp length must be 108.
    const uint16_t sdu_hdr = get16(&p_data[hdr - 2]);
    uint16_t sdu_len = sdu_hdr & 0x0FFF;
    uint8_t status = (uint8_t)(sdu_hdr >> 14);
    if (status > HCI_ISO_PKT_STAT_FLAG_LOST || hdr + sdu_len != length) {
        // A header that disagrees with the packet: the data is not trusted.
        status = HCI_ISO_PKT_STAT_FLAG_INVALID;
        sdu_len = (uint16_t)(length - hdr);
    }
    if (status == HCI_ISO_PKT_STAT_FLAG_LOST) {
        sdu_len = 0;
    }
    data_path_t* const dp = s->p_dp;
    // Starts at zero, so an object that leaves it unset gets no bytes copied.
    uint16_t room = 0;
    uint8_t* const dst = dp->p_cb->cb_sdu_get(dp, &ref_time, &room);
    if (dst == nullptr) {
        g_drop_count++;
        return;
    }
    if (sdu_len > room) {
        // Cut to the room given, and marked so that nobody plays it as whole.
        sdu_len = room;
        status = HCI_ISO_PKT_STAT_FLAG_INVALID;
    }
    memcpy(dst, &p_data[hdr], sdu_len);
    g_rx_count++;
    dp->p_cb->cb_sdu_done(dp, sdu_len, ref_time, dst, status);
}

const hl_hci_data_client_t g_iso_client = {iso_header, iso_received};

}  // namespace

extern "C" {

uint16_t hl_isoohci_out_data_path_set(data_path_t* p_dp, uint16_t conhdl, uint16_t max_sdu)
{
    if (conhdl > 0x0EFF || (p_dp != nullptr && (p_dp->p_cb == nullptr || p_dp->p_cb->cb_sdu_get == nullptr ||
                                                 p_dp->p_cb->cb_sdu_done == nullptr))) {
        return GAP_ERR_INVALID_PARAM;
    }
    if (p_dp == nullptr) {
        Stream* const s = find(conhdl);
        if (s != nullptr) {
            s->p_dp = nullptr;
            // A live stream keeps its slot so that an object can be attached again;
            // iso_stream_down frees it.
            if (!s->up) {
                s->conhdl = kInvalidHdl;
            }
        }
        return GAP_ERR_NO_ERROR;
    }
    Stream* const s = find_or_add(conhdl);
    if (s == nullptr) {
        return GAP_ERR_INSUFF_RESOURCES;
    }
    s->p_dp = p_dp;
    s->max_sdu = max_sdu;
    return GAP_ERR_NO_ERROR;
}

uint32_t hl_isoohci_rx_count(void) { return g_rx_count; }
uint32_t hl_isoohci_drop_count(void) { return g_drop_count; }

void iso_stream_up(uint16_t conhdl, uint16_t iso_interval)
{
    (void)iso_interval;
    Stream* const s = find_or_add(conhdl);
    if (s != nullptr) {
        s->up = true;
    }
}

void iso_stream_down(uint16_t conhdl)
{
    Stream* const s = find(conhdl);
    if (s == nullptr) {
        return;
    }
    data_path_t* const dp = s->p_dp;
    *s = Stream{kInvalidHdl, false, 0, nullptr};
    // Detached before the object hears of it, so it may free itself.
    if (dp != nullptr && dp->p_cb->cb_destroy != nullptr) {
        dp->p_cb->cb_destroy(dp, 0);
    }
}

void hl_isoohci_init(void)
{
    // A zeroed table would not do: each slot would claim handle 0 and none would be found free.
    // Attached objects are dropped without cb_destroy.
    for (Stream& s : g_streams) {
        s = Stream{kInvalidHdl, false, 0, nullptr};
    }
    g_rx_count = 0;
    g_drop_count = 0;
    (void)hl_hci_data_client_set(H4TL_TYPE_ISO, &g_iso_client);
}

}  // extern "C"
