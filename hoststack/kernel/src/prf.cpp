// Profile interface table of the BR/EDR images.
#include "prf.h"

extern "C" {

prf_itf_get_func_t prf_itf[PRF_ID_MAX];

const struct prf_task_cbs* prf_itf_get_by_task(uint8_t api_id)
{
    const uint8_t id = prf_id_get(api_id);
    if (id >= PRF_ID_MAX || prf_itf[id] == nullptr) {
        return nullptr;
    }
    return prf_itf[id]();
}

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
