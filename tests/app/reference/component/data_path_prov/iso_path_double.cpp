#include "iso_path_double.h"

#include <algorithm>

namespace dp_test {

std::map<uint16_t, Attached> g_attached;
uint16_t g_attach_status;

uint8_t* receive(uint16_t conhdl, const std::vector<uint8_t>& sdu, uint8_t status, int claim)
{
    data_path_t* const p_dp = g_attached.at(conhdl).p_dp;
    uint32_t ref = 0;
    uint16_t room = 0;
    uint8_t* const p = p_dp->p_cb->cb_sdu_get(p_dp, &ref, &room);
    const uint16_t n = std::min<uint16_t>(room, static_cast<uint16_t>(sdu.size()));
    std::copy(sdu.begin(), sdu.begin() + n, p);
    const uint16_t len = claim >= 0 ? static_cast<uint16_t>(claim) : status == HCI_ISO_PKT_STAT_FLAG_LOST ? 0 : n;
    p_dp->p_cb->cb_sdu_done(p_dp, len, 1000, p, status);
    return p;
}

}  // namespace dp_test

extern "C" uint16_t hl_isoohci_out_data_path_set(data_path_t* p_dp, uint16_t conhdl, uint16_t max_sdu)
{
    using namespace dp_test;
    // A null object detaches. This comes before the g_attach_status check, so a forced failure
    // does not block a detach.
    if (p_dp == nullptr) {
        g_attached.erase(conhdl);
        return 0;
    }
    if (g_attach_status != 0) {
        return g_attach_status;
    }
    g_attached[conhdl] = {p_dp, max_sdu};
    return 0;
}
