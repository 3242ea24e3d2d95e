// Start of the LE layers, in the order their HCI handlers are installed:
// the links take the advertising set's termination from the manager.
#include "hs_le.h"

#include "gapc_le_int.h"
#include "gapm_le.h"
#include "iso_int.h"

extern "C" void bap_uc_srv_init(void);
extern "C" void bap_capa_srv_init(void);
extern "C" void gaf_adv_init(void);

extern "C" void hs_le_init(void)
{
    gapm_le_init();
    gapc_le_init();
    hl_isoohci_init();
    gaf_adv_init();
    bap_capa_srv_init();
    bap_uc_srv_init();
}
