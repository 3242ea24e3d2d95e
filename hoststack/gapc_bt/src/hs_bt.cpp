// Start of the BR/EDR layers: the scan activities, then the links.
#include "gapc_bt_int.h"
#include "hs_bt.h"

extern "C" void hs_bt_init(void)
{
    gapm_bt_init();
    gapc_bt::links_init();
}
