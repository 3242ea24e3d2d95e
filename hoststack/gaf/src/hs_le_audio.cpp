// Start of the LE Audio layers, after the LE links whose observers they add.
#include "hs_le_audio.h"

#include "iso_int.h"

extern "C" void bap_uc_srv_init(void);
extern "C" void bap_capa_srv_init(void);
extern "C" void gaf_adv_init(void);

extern "C" void hs_le_audio_init(void)
{
    hl_isoohci_init();
    gaf_adv_init();
    bap_capa_srv_init();
    bap_uc_srv_init();
}
