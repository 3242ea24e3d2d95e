// The profile interface table and the reset of the profiles in it, apart
// from the task id lookup: the stack's reset reaches the table without
// needing the application's prf_id_get.
#include "prf.h"

extern "C" {

prf_itf_get_func_t prf_itf[PRF_ID_MAX];

void prf_reset_all(void)
{
    for (uint8_t id = 0; id < PRF_ID_MAX; id++) {
        const prf_task_cbs* p_cbs = prf_itf[id] != nullptr ? prf_itf[id]() : nullptr;
        if (p_cbs != nullptr && p_cbs->reset != nullptr) {
            p_cbs->reset();
        }
    }
}

}  // extern "C"
