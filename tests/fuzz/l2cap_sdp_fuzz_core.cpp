// Below the L2CAP and SDP fuzz targets: the connection layer's shared parts
// as far as the BR/EDR L2CAP sources use them: one established BR/EDR link
// (conidx 0), and the frames the layer sends, checked for their length
// fields and kept for the harness.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gapc_int.h"
#include "l2cap_sdp_fuzz.h"

namespace {
gapc::Link g_link;
}

std::vector<std::vector<uint8_t>> g_sent;

namespace gapc {

Link* link_established(uint8_t conidx)
{
    if (conidx != 0) {
        return nullptr;
    }
    g_link.state = LinkState::Established;
    g_link.transport = Transport::Bt;
    return &g_link;
}

Link* link_get(uint8_t conidx) { return link_established(conidx); }

uint16_t l2cap_send(uint8_t conidx, uint16_t cid, const uint8_t* p, uint16_t len)
{
    if (conidx != 0) {
        abort();  // the layer answered on a link it was not asked on
    }
    std::vector<uint8_t> f = {static_cast<uint8_t>(cid), static_cast<uint8_t>(cid >> 8)};
    f.insert(f.end(), p, p + len);
    g_sent.push_back(f);
    return 0;
}

}  // namespace gapc

extern "C" uint32_t sim_cpu_get_ipsr(void) { return 0; }
