// libFuzzer target of the BR/EDR L2CAP intake: signalling frames from a
// peer (connect, configure, disconnect, echo, information, responses,
// rejects) and data frames on any channel id, with the firmware's own
// L2CAP and SDP sources built by clang over one established link.
//
// Input: a sequence of frames, each a byte choosing the channel (even:
// the signalling channel; odd: the channel id 0x0040 + byte / 2, where the
// SDP server and a test protocol answer), a u16 little-endian length (a
// length past the input takes what is left) and the frame's bytes. A
// trailing byte with bit 0 set loses the link at the end. Every frame the
// layer sends back is checked for whole commands within the MTU.
#include <cstddef>
#include <cstdint>

#include "l2cap_bt.h"
#include "l2cap_sdp_fuzz.h"

namespace {

void received(uint8_t, uint16_t, const uint8_t*, uint16_t, void*) {}
const l2cap_bt_chan_cb_t kProto = {nullptr, nullptr, nullptr, received, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_sent.clear();
    gapc_bt::l2cap_init();
    gapc_bt::sdp_init();
    (void)l2cap_bt_register(0x1001, 100, &kProto, nullptr);
    uint16_t cid = 0;
    if (size > 0 && (data[0] & 0x80) != 0) {
        (void)l2cap_bt_connect(0, 0x1001, &cid);  // one of our own, waiting for its response
    }
    size_t i = 0;
    while (i + 3 <= size) {
        const uint8_t sel = data[i];
        size_t len = static_cast<size_t>(data[i + 1] | (data[i + 2] << 8));
        i += 3;
        if (len > size - i) {
            len = size - i;
        }
        const uint16_t chan = (sel & 1) == 0 ? 0x0001 : static_cast<uint16_t>(0x0040 + (sel >> 1));
        gapc_bt::l2cap_rx(0, chan, &data[i], static_cast<uint16_t>(len));
        i += len;
    }
    if (size > 0 && (data[size - 1] & 1) != 0) {
        gapc_bt::l2cap_link_down(0);
    }
    check_sent();
    return 0;
}
