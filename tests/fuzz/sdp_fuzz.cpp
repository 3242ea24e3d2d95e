// libFuzzer target of the SDP server's intake: requests from a peer on an
// open SDP channel (search, attribute, search attribute, with any
// continuation state, and whatever else a peer sends), over the records a
// device of this system adds, with the firmware's own L2CAP and SDP sources
// built by clang over one established link.
//
// Input: a sequence of requests, each a u16 little-endian length (a length
// past the input takes what is left) and the PDU's bytes. Every answer is
// checked: one PDU per request, its parameter length its size, within the
// channel's MTU.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "l2cap_sdp_fuzz.h"
#include "sdp_bt.h"

namespace {

// The SDP channel opened by the peer (its cid 0x0040) and configured both
// ways; the layer's local cid is 0x0040.
void open_sdp()
{
    const uint8_t con[] = {0x02, 0x01, 0x04, 0x00, 0x01, 0x00, 0x40, 0x00};
    const uint8_t cfg_rsp[] = {0x05, 0x01, 0x06, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00};
    const uint8_t cfg_req[] = {0x04, 0x02, 0x08, 0x00, 0x40, 0x00, 0x00, 0x00, 0x01, 0x02, 0x30, 0x00};
    gapc_bt::l2cap_rx(0, 0x0001, con, sizeof con);
    gapc_bt::l2cap_rx(0, 0x0001, cfg_rsp, sizeof cfg_rsp);
    gapc_bt::l2cap_rx(0, 0x0001, cfg_req, sizeof cfg_req);  // the peer takes 48 bytes
}

void add_records()
{
    static const uint8_t kSink[] = {0x35, 0x2A, 0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x0B, 0x09, 0x00, 0x04,
                                    0x35, 0x10, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x19, 0x35, 0x06, 0x19,
                                    0x00, 0x19, 0x09, 0x01, 0x03, 0x09, 0x00, 0x09, 0x35, 0x08, 0x35, 0x06, 0x19,
                                    0x11, 0x0D, 0x09, 0x01, 0x03};
    static const uint8_t kNamed[] = {0x35, 0x17, 0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x1E, 0x09, 0x01,
                                     0x00, 0x25, 0x0A, 'H', 'a', 'n', 'd', 's', 'f', 'r', 'e', 'e', '!'};
    uint32_t h = 0;
    if (sdp_bt_add_record(kSink, sizeof kSink, &h) != 0 || sdp_bt_add_record(kNamed, sizeof kNamed, &h) != 0) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gapc_bt::l2cap_init();
    gapc_bt::sdp_init();
    add_records();
    open_sdp();
    size_t i = 0;
    while (i + 2 <= size) {
        size_t len = static_cast<size_t>(data[i] | (data[i + 1] << 8));
        i += 2;
        if (len > size - i) {
            len = size - i;
        }
        g_sent.clear();
        gapc_bt::l2cap_rx(0, 0x0040, &data[i], static_cast<uint16_t>(len));
        i += len;
        size_t answers = 0;
        for (const auto& f : g_sent) {
            if (f[0] != 0x40 || f[1] != 0x00) {
                continue;
            }
            answers++;
            const size_t n = f.size() - 2;
            if (n > 48 || (n >= 5 && static_cast<size_t>((f[5] << 8) | f[6]) != n - 5)) {
                abort();
            }
        }
        if (answers > 1 || (answers == 0 && len >= 5 && len <= 672)) {
            // A PDU with a header is answered once, a shorter one never (nor one
            // above the channel's MTU, which L2CAP drops).
            for (size_t k = 0; k < len; k++) {
                fprintf(stderr, "%02X ", data[i - len + k]);
            }
            fprintf(stderr, "<- answered %zu times\n", answers);
            abort();
        }
    }
    check_sent();
    return 0;
}
