// What the L2CAP and SDP fuzz targets share: the frames the layer sent
// (channel id, then payload), and the checks of the signalling it sends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern std::vector<std::vector<uint8_t>> g_sent;

namespace gapc_bt {
void l2cap_rx(uint8_t conidx, uint16_t cid, const uint8_t* p, uint16_t len);
void l2cap_link_down(uint8_t conidx);
void l2cap_init();
void sdp_init();
}  // namespace gapc_bt

// Every signalling frame the layer sends is whole commands, within the
// signalling MTU.
inline void check_sent()
{
    for (const auto& f : g_sent) {
        const uint16_t cid = static_cast<uint16_t>(f[0] | (f[1] << 8));
        if (f.size() - 2 > 672) {
            abort();
        }
        if (cid != 0x0001) {
            continue;
        }
        size_t i = 2;
        while (i < f.size()) {
            if (f.size() - i < 4) {
                abort();
            }
            const size_t len = static_cast<size_t>(f[i + 2] | (f[i + 3] << 8));
            if (len > f.size() - i - 4 || f[i + 1] == 0) {
                for (uint8_t b : f) {
                    fprintf(stderr, "%02X ", b);
                }
                fprintf(stderr, "<- malformed signalling sent\n");
                abort();
            }
            i += 4 + len;
        }
    }
}
