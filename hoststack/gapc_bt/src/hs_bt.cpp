// Start of the BR/EDR layers: the scan activities, the links, L2CAP, the
// SDP server on it, the synchronous links.
#include "gapc_bt_int.h"
#include "hs_bt.h"

extern "C" void hs_bt_init(bool reset)
{
    gapm_bt_init();
    gapc_bt::links_init();
    gapc_bt::l2cap_init();
    gapc_bt::sdp_init();
    gapc_bt::sco_init(reset);
}
