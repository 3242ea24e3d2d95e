// Start of the LE layers, in the order their HCI handlers are installed:
// the links take the advertising set's termination from the manager.
#include "hs_le.h"

#include "gapc_le_int.h"
#include "gapm_le.h"

extern "C" void hs_le_init(void)
{
    gapm_le_init();
    gapc_le_init();
}
